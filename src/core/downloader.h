#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/http/client.h"
#include "core/ui_poster.h"

// Streams a download into a folder on a worker, reports progress on the UI thread, and turns
// the downloaded package into the folder's content.
namespace zuvek::downloader {

using ProgressCallback = std::function<void(const std::string& text)>;
using ErrorCallback = std::function<void(const std::string& text)>;
using FinishedCallback = std::function<void()>;

inline constexpr std::size_t CHUNK_SIZE = 16384;
inline constexpr const char* UNPACKING_TEXT = "⚙️ Распаковка архива...";
inline constexpr const char* UNSUPPORTED_FORMAT_TEXT =
    "Неподдерживаемый формат файла игры. Ожидалось .zip или .exe.";

// The file name a "Content-Disposition" value gives, with the characters that are unsafe in a
// file name replaced by "_"; `fallback` (likewise cleaned) when it names no usable file.
std::string filename_from_content_disposition(std::string_view header, const std::string& fallback);

// "⏬ 12.5/80.0MB (15%) | 3.2MB/s" with a known total, "⏬ 12.5 MB | 3.2 MB/s" without.
std::string progress_text(std::uint64_t downloaded, std::optional<std::uint64_t> total,
                          double speed_mb_per_s);

// Counts the body as it arrives: speed over windows of at least 0.5 s, and a progress text when
// more than 0.2 s have passed since the last one (the first chunk always gets one).
class ProgressMeter {
  public:
    using Clock = std::chrono::steady_clock;

    ProgressMeter(std::optional<std::uint64_t> total, Clock::time_point start);
    // Returns the text to show after a chunk of `size` bytes arrived at `now`, if one is due.
    std::optional<std::string> add_chunk(std::size_t size, Clock::time_point now);
    std::uint64_t downloaded() const { return downloaded_; }

  private:
    std::optional<std::uint64_t> total_;
    std::uint64_t downloaded_ = 0;
    Clock::time_point sample_time_;
    std::uint64_t sample_bytes_ = 0;
    double speed_ = 0.0;
    std::optional<Clock::time_point> last_text_time_;
};

// What a download leaves free on the disk it writes to, at the least.
inline constexpr std::uintmax_t FREE_SPACE_RESERVE = 256 * 1024 * 1024;

// Writes the body into `game_dir` (created when missing) under the name the response gives,
// and returns the file's path. Throws on a broken transfer, a malformed "content-length" or a
// file-system failure; a partly written file stays. Where the next bytes (or the announced
// length, before anything is written) would leave less than FREE_SPACE_RESERVE free, as the
// unpacking environment's free_space tells, it stops with not_enough_space_text instead, the
// reserve counted in what is needed, and removes the file.
std::filesystem::path save_file(http::StreamedResponse& response, const std::string& filename,
                                const std::filesystem::path& game_dir,
                                const ProgressCallback& progress_callback = {});

// One download on its own worker: save_file, then process_game_file. Callbacks run on the UI
// thread through `tk_app`, and only while the window exists.
class BackgroundDownloader : public std::enable_shared_from_this<BackgroundDownloader> {
  public:
    BackgroundDownloader(std::unique_ptr<http::StreamedResponse> response, std::string filename,
                         std::filesystem::path game_dir, UiPosterPtr tk_app,
                         FinishedCallback on_finished, ErrorCallback on_error,
                         ProgressCallback on_progress);
    void start();

  private:
    void run();
    void progress_bridge(const std::string& text) const;
    void post_if_alive(std::function<void()> fn) const;

    std::unique_ptr<http::StreamedResponse> response_;
    std::string filename_;
    std::filesystem::path game_dir_;
    UiPosterPtr tk_app_;
    FinishedCallback on_finished_;
    ErrorCallback on_error_;
    ProgressCallback on_progress_;
};

void start_download(std::unique_ptr<http::StreamedResponse> response, const std::string& filename,
                    const std::filesystem::path& game_dir, UiPosterPtr tk_app,
                    FinishedCallback on_finished = {}, ErrorCallback on_error = {},
                    ProgressCallback on_progress = {});

// A ".zip" (any case) is unpacked into `target_dir`, deleted, and a single wrapping folder is
// dissolved; an ".exe" stays; anything else is deleted and fails with UNSUPPORTED_FORMAT_TEXT.
void process_game_file(const std::filesystem::path& file_path,
                       const std::filesystem::path& target_dir);

// The name _safe_extract_zip gives an entry from its stored bytes `raw`, which the archive flags
// as UTF-8 or not: read as UTF-8 or code page 437, with backslashes as "/" and every run of
// slashes as one.
std::string zip_entry_name(std::string_view raw, bool flagged_utf8);

// Where an entry of that name lands below `base`, an absolute real path: the real path of the
// two joined, when that is `base` itself or lies inside it; nothing for a name that leaves
// `base` or starts with a drive letter. Throws std::filesystem::filesystem_error when the
// system cannot resolve the path, as for a name too long for it.
std::optional<std::filesystem::path> zip_entry_target(const std::filesystem::path& base,
                                                      std::string_view name);

// Unpacks every entry whose path stays inside `extract_to`; others are skipped with a
// "[Security]" line. Entries are streamed to disk and their CRC checked. Throws on an
// unreadable archive, on entries that share bytes or reach past the data, and on too little free
// space (NOT_ENOUGH_SPACE_TEXT), all before anything is written; and on an entry that cannot be
// read or written, with that entry's failure: the entries before it stay written, and every path
// of a later entry is left as it was.
void _safe_extract_zip(const std::filesystem::path& zip_path,
                       const std::filesystem::path& extract_to);

// "Недостаточно места на диске: нужно {needed} МБ, свободно {available} МБ", in whole MiB, the need
// rounded up and the free space down, so that the two never read alike.
std::string not_enough_space_text(std::uintmax_t needed_bytes, std::uintmax_t available_bytes);

// What the unpacking asks of the system, replaceable by tests. An empty member keeps its default:
// the free bytes of the file system holding an existing folder; names for temporary files, one
// per call, random; writer threads chosen from the machine.
struct UnpackingEnvironment {
    std::function<std::uintmax_t(const std::filesystem::path& folder)> free_space = {};
    std::function<std::string()> temporary_name = {};
    unsigned writer_threads = 0;
};
// Takes effect for the extractions started after it, and for every later look at free space.
void set_unpacking_environment(UnpackingEnvironment environment);
// The free bytes of the file system holding the existing `folder`, through that environment.
std::uintmax_t free_space(const std::filesystem::path& folder);

}  // namespace zuvek::downloader
