#pragma once

#include <QImage>
#include <QSize>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The picture cache's file rules and picture work, without widgets. The cache folder is flat:
// a downloaded picture is stored under the base name of its server path, and each size asked
// for gets a copy named "{w}x{h}_{basename}". Both picture loaders share these names.
namespace zuvek::imaging {

// The part of a server path after its last "/" or "\".
std::string base_name(std::string_view server_path);
// "{w}x{h}_{basename}", for example "60x60_abc.png".
std::string resized_name(QSize size, std::string_view base);

struct CachePaths {
    std::string base_name;
    std::filesystem::path source;   // the download, byte for byte
    std::filesystem::path resized;  // the copy at the size asked for
};

// What a picture request finds in the cache folder.
enum class CacheState {
    no_picture,   // no server path, or one whose base name cannot be a cache file
    ready,        // the copy of this size exists
    missing,      // neither the source file nor the copy
    source_only,  // the source file without a copy of this size
};

struct Lookup {
    CacheState state = CacheState::no_picture;
    CachePaths paths;  // empty for no_picture
};

// The cache files of `server_path` at `size`, or nothing when the path names no file that may
// live in the cache folder: an empty base name, "." or "..", or one that could leave the folder
// on Windows (a drive or stream colon).
std::optional<CachePaths> cache_paths(const std::filesystem::path& cache_dir,
                                      std::string_view server_path, QSize size);
Lookup look_up(const std::filesystem::path& cache_dir,
               const std::optional<std::string>& server_path, QSize size);

// The 150 by 150 default avatar on a transparent background.
QImage draw_default_avatar();
// Draws the default avatar and stores it as PNG at `file`; throws when it cannot be saved.
void save_default_avatar(const std::filesystem::path& file);

// Starts the image library; the program calls it on its main thread before any worker exists.
// The library's start writes process-wide state (the environment, the C library's file table),
// which on Windows races every thread reading it. Later calls do nothing; throws with the
// library's message when it cannot start (a resize then tries again).
void start_vips();

// Decodes `source`, scales it to exactly `size` with the Lanczos filter (width and height
// independently) and stores it at `target` in the format its extension names. Thread-safe;
// throws with the image library's message when decoding, scaling or saving fails.
void resize_to_file(const std::filesystem::path& source, const std::filesystem::path& target,
                    QSize size);

// Decodes `file` and, when its size differs, scales it to `size` with nearest-neighbour
// sampling. The file may be replaced while it is read. Throws, naming the file, when it cannot be
// read, and with the decoder's message when it is no picture.
QImage load_at_size(const std::filesystem::path& file, QSize size);
// What a loader shows for a file it cannot read: opaque dark grey (40, 40, 40).
QImage unreadable_picture(QSize size);

// Who asked for a picture: work still waiting for its turn when every one of its requesters
// has expired is no longer wanted. Any thread may test one.
using Requester = std::weak_ptr<const void>;
// The requester of a caller that waits for no widget of its own: it never expires.
Requester anyone();

// The source files a loader is downloading, each with those who asked for it. The test-and-add
// on the UI thread and the removal by the worker that finished are atomic with respect to one
// another.
class InFlightSet {
  public:
    // Adds `file` for `requester` and returns true; when `file` is in the set already, adds
    // `requester` to those waiting for it and returns false.
    bool try_add(const std::filesystem::path& file, const Requester& requester = anyone());
    // Whether someone who asked for `file` has not expired yet.
    bool wanted(const std::filesystem::path& file) const;
    void remove(const std::filesystem::path& file);
    bool contains(const std::filesystem::path& file) const;
    bool empty() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, std::vector<Requester>> files_;
};

// Takes a download's file out of its in-flight set when the worker ends, however it ends.
class LeaveInFlightSet {
  public:
    LeaveInFlightSet(InFlightSet& set, std::filesystem::path file)
        : set_(set), file_(std::move(file)) {}
    ~LeaveInFlightSet() { set_.remove(file_); }
    LeaveInFlightSet(const LeaveInFlightSet&) = delete;
    LeaveInFlightSet& operator=(const LeaveInFlightSet&) = delete;

  private:
    InFlightSet& set_;
    std::filesystem::path file_;
};

}  // namespace zuvek::imaging
