#pragma once

#include <QPixmap>
#include <QSize>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/worker.h"
#include "imaging/imaging.h"
#include "imaging/picture_fetch.h"

// The picture cache every picture loader shares, and the loader that never refreshes a screen:
// get_photo_image answers at once and leaves the real picture on disk for the next request.
namespace zuvek::cache {

inline constexpr const char* CACHE_DIR = "cache";
inline constexpr const char* DEFAULT_FILENAME = "default_avatar.png";

// Creates the cache folder with its parents when it is missing; throws when it cannot.
void _ensure_dir();
// The default avatar's path, drawn first when the file is missing. Does not create the folder;
// throws when the picture cannot be saved.
std::filesystem::path _generate_default_avatar();
// Where the default avatar lies, drawn or not.
std::filesystem::path default_avatar_path();

// UI thread. The cached copy of `avatar_path` at exactly `size` when it is on disk; otherwise
// the default avatar at `size`, after starting the download or resize that makes the copy.
QPixmap get_photo_image(const std::optional<std::string>& avatar_path,
                        QSize size = QSize(150, 150));

// Worker bodies.
void _background_fetch_and_resize(const std::string& avatar_path,
                                  const std::filesystem::path& local_path,
                                  const std::filesystem::path& local_resized_path, QSize size);
void _background_resize_only(const std::filesystem::path& local_path,
                             const std::filesystem::path& local_resized_path, QSize size);

// The picture at `path` at exactly `size`; an opaque dark-grey one when it cannot be read.
QPixmap _load_and_resize_safe(const std::filesystem::path& path, QSize size);

// What each picture loader keeps for itself, and what both do alike. Each loader has one: its
// in-flight set `_loading_files` (the source files it is downloading, apart from the other
// loader's) and its download limits. Their downloads and resizes share a few picture workers.
class PictureLoader {
  public:
    explicit PictureLoader(imaging::FetchLimits shipped) : limits_(shipped) {}
    PictureLoader(const PictureLoader&) = delete;
    PictureLoader& operator=(const PictureLoader&) = delete;

    imaging::InFlightSet& _loading_files() { return loading_files_; }
    imaging::FetchLimits fetch_limits() const { return limits_.get(); }
    // Tests shorten them.
    void set_fetch_limits(imaging::FetchLimits limits) { limits_.set(limits); }

    using Work = std::function<void(const imaging::CachePaths&)>;
    // UI thread. Makes sure the folder and the default avatar exist, queues the download
    // (unless this loader is downloading the source file already) or the resize that the cache
    // needs, and returns the file to show now: the copy when it is ready, otherwise the default
    // avatar. Work whose requesters have all expired by its turn is skipped; a skipped download
    // leaves the in-flight set, so a later request fetches the picture again.
    std::filesystem::path request(const std::optional<std::string>& avatar_path, QSize size,
                                  const imaging::Requester& requester, Work download, Work resize);

  private:
    imaging::InFlightSet loading_files_;
    imaging::FetchLimitsSetting limits_;
};

// The few workers that both loaders' downloads and resizes share.
WorkerPool& picture_workers();

// get_photo_image's own. Shipped limits: 10 s to connect, 10 s without data.
PictureLoader& photo_loader();

// The resize step: silent when the source file is gone, otherwise one console line beginning
// with `tag`. Returns whether the copy was written.
bool resize_with_report(const std::filesystem::path& local_path,
                        const std::filesystem::path& local_resized_path, QSize size,
                        std::string_view tag);
// Loading: a failure prints `failure_prefix` and the failure's text, and gives dark grey.
QPixmap load_or_unreadable(const std::filesystem::path& path, QSize size,
                           std::string_view failure_prefix);

}  // namespace zuvek::cache
