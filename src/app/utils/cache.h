#pragma once

#include <QPixmap>
#include <QSize>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// The source files this loader is downloading (a set of its own: the cover loader keeps another).
imaging::InFlightSet& _loading_files();

// The download's limits; tests shorten them. Shipped: 10 s to connect, 10 s without data.
imaging::FetchLimits fetch_limits();
void set_fetch_limits(imaging::FetchLimits limits);

// What both loaders share.

using StartWork = std::function<void(const imaging::CachePaths&)>;
// The request: makes sure the folder and the default avatar exist, starts the loader's
// download (unless `loading` already holds the source file) or resize as the cache requires,
// and returns the file to show now: the copy when it is ready, otherwise the default avatar.
std::filesystem::path picture_for_request(const std::optional<std::string>& avatar_path, QSize size,
                                          imaging::InFlightSet& loading,
                                          const StartWork& start_download,
                                          const StartWork& start_resize);
// The resize step: silent when the source file is gone, otherwise one console line beginning
// with `tag`. Returns whether the copy was written.
bool resize_with_report(const std::filesystem::path& local_path,
                        const std::filesystem::path& local_resized_path, QSize size,
                        std::string_view tag);
// Loading: a failure prints `failure_prefix` and the failure's text, and gives dark grey.
QPixmap load_or_unreadable(const std::filesystem::path& path, QSize size,
                           std::string_view failure_prefix);

}  // namespace zuvek::cache
