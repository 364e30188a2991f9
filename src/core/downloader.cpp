#include "core/downloader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "core/console.h"
#include "core/output_file.h"
#include "core/text.h"
#include "core/worker.h"
#include "platform/utf8_path.h"

namespace zuvek::downloader {
namespace {

constexpr double MEBIBYTE = 1048576.0;
constexpr auto SPEED_WINDOW = std::chrono::milliseconds(500);
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(200);
// How many bytes a download writes between two looks at the free space.
constexpr std::uintmax_t SPACE_CHECK_STEP = 4 * 1024 * 1024;

bool is_quote(char c) {
    return c == '"' || c == '\'';
}

// How far each optional part after "filename=" may reach at `pos`, longest first and always
// ending with 0: an opening quote, "UTF-8" with its own optional quote, one more quote.
std::vector<std::size_t> optional_part_lengths(std::string_view header, std::size_t pos, int part) {
    const auto quote_at = [&](std::size_t p) { return p < header.size() && is_quote(header[p]); };
    if (part == 1) {
        if (header.substr(pos, 5) != "UTF-8")
            return {0};
        return quote_at(pos + 5) ? std::vector<std::size_t>{6, 5, 0}
                                 : std::vector<std::size_t>{5, 0};
    }
    return quote_at(pos) ? std::vector<std::size_t>{1, 0} : std::vector<std::size_t>{0};
}

// Tries the optional parts present before absent, as a backtracking matcher does, and returns
// the first non-empty value: characters up to ";" or a quote.
std::optional<std::string_view> value_after(std::string_view header, std::size_t pos, int part) {
    if (part == 3) {
        const auto end = std::min(header.find_first_of(";\"'", pos), header.size());
        if (end == pos)
            return std::nullopt;
        return header.substr(pos, end - pos);
    }
    for (const auto length : optional_part_lengths(header, pos, part)) {
        if (auto value = value_after(header, pos + length, part + 1))
            return value;
    }
    return std::nullopt;
}

// The leftmost "filename[*]=" parameter that carries a value.
std::optional<std::string_view> disposition_value(std::string_view header) {
    constexpr std::string_view word = "filename";
    for (auto at = header.find(word); at != std::string_view::npos;
         at = header.find(word, at + 1)) {
        auto pos = at + word.size();
        if (pos < header.size() && header[pos] == '*')
            ++pos;
        if (pos >= header.size() || header[pos] != '=')
            continue;
        if (auto value = value_after(header, pos + 1, 0))
            return value;
    }
    return std::nullopt;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view value) {
    std::string bytes;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size() && hex_digit(value[i + 1]) >= 0 &&
            hex_digit(value[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_digit(value[i + 1]) * 16 + hex_digit(value[i + 2]));
            i += 2;
        } else {
            bytes += value[i];
        }
    }
    return text::repair_utf8(bytes);
}

// A NUL would cut the name short where the file system reads it, so it goes too.
std::string replace_unsafe_characters(std::string name) {
    std::replace_if(
        name.begin(), name.end(),
        [](char c) {
            return c == '\0' || std::string_view("<>:\"/\\|?*;").find(c) != std::string_view::npos;
        },
        '_');
    return name;
}

bool names_a_file(const std::string& name) {
    return !name.empty() && name != "." && name != "..";
}

std::optional<std::uint64_t> content_length(const http::Headers& headers) {
    const auto found = headers.find("content-length");
    if (found == headers.end() || found->second.empty())
        return std::nullopt;
    const auto value = text::parse_integer(found->second);
    if (!value) {
        throw std::runtime_error("Некорректный заголовок content-length: '" + found->second + "'");
    }
    if (*value <= 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(*value);
}

std::string header_value(const http::Headers& headers, const std::string& name) {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

std::string format(const char* pattern, auto... values) {
    char buffer[128];
    const int length = std::snprintf(buffer, sizeof buffer, pattern, values...);
    return std::string(buffer, static_cast<std::size_t>(std::max(length, 0)));
}

bool ends_with_ignoring_case(const std::string& text, std::string_view suffix) {
    if (text.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<long>(suffix.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

void move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::filesystem::exists(std::filesystem::symlink_status(to))) {
        throw std::filesystem::filesystem_error("cannot move", from, to,
                                                std::make_error_code(std::errc::file_exists));
    }
    std::filesystem::rename(from, to);
}

std::vector<std::filesystem::path> list_folder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        entries.push_back(entry.path());
    }
    return entries;
}

// An archive that wraps everything in one folder unpacks as that folder's content.
void dissolve_single_wrapping_folder(const std::filesystem::path& target_dir) {
    try {
        const auto entries = list_folder(target_dir);
        if (entries.size() != 1 || !std::filesystem::is_directory(entries.front()))
            return;
        const auto& wrapper = entries.front();
        for (const auto& inner : list_folder(wrapper)) {
            move_without_replacing(inner, target_dir / inner.filename());
        }
        std::filesystem::remove(wrapper);
    } catch (const std::exception& e) {
        console::print_line(
            std::string("[Downloader] Не удалось автоматически развернуть вложенную папку: ") +
            e.what());
    }
}

// A download that would leave its disk (nearly) full.
class DiskFullError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Keeps a download from filling its disk: it looks at the free space every SPACE_CHECK_STEP
// bytes and stops before the next bytes would leave less than FREE_SPACE_RESERVE free.
class DiskSpaceGuard {
  public:
    DiskSpaceGuard(std::filesystem::path folder, std::optional<std::uint64_t> total)
        : folder_(std::move(folder)), total_(total) {}

    // Refuses an announced length that cannot fit before anything is written.
    void check_announced_length() const {
        if (!total_)
            return;
        const auto available = free_space(folder_);
        if (available < FREE_SPACE_RESERVE || available - FREE_SPACE_RESERVE < *total_)
            fail(*total_, available);
    }

    // Before `size` bytes are written after the `written` ones.
    void make_room(std::uint64_t size, std::uint64_t written) {
        if (size <= allowance_) {
            allowance_ -= size;
            return;
        }
        const auto available = free_space(folder_);
        if (available < FREE_SPACE_RESERVE || available - FREE_SPACE_RESERVE < size) {
            const auto announced_rest = total_ && *total_ > written ? *total_ - written : 0;
            fail(std::max(size, announced_rest), available);
        }
        allowance_ = std::min(available - FREE_SPACE_RESERVE - size, SPACE_CHECK_STEP);
    }

  private:
    [[noreturn]] static void fail(std::uint64_t still_to_come, std::uintmax_t available) {
        throw DiskFullError(not_enough_space_text(FREE_SPACE_RESERVE + still_to_come, available));
    }

    std::filesystem::path folder_;
    std::optional<std::uint64_t> total_;
    std::uintmax_t allowance_ = 0;  // bytes that may be written before the next look
};

void write_body(http::StreamedResponse& response, const std::filesystem::path& path,
                std::optional<std::uint64_t> total, DiskSpaceGuard& space,
                const ProgressCallback& progress_callback) {
    ProgressMeter meter(total, ProgressMeter::Clock::now());
    OutputFile file(path);
    std::string chunk;
    chunk.reserve(CHUNK_SIZE);
    for (bool more = true; more;) {
        chunk.clear();
        more = response.read_chunk(chunk, CHUNK_SIZE);
        if (chunk.empty())
            continue;
        space.make_room(chunk.size(), meter.downloaded());
        file.write(chunk);
        const auto text = meter.add_chunk(chunk.size(), ProgressMeter::Clock::now());
        if (text && progress_callback)
            progress_callback(*text);
    }
    file.close();
}

}  // namespace

std::string filename_from_content_disposition(std::string_view header,
                                              const std::string& fallback) {
    if (header.find("filename=") != std::string_view::npos) {
        if (const auto value = disposition_value(header)) {
            auto name = replace_unsafe_characters(percent_decode(*value));
            if (names_a_file(name))
                return name;
        }
    }
    return replace_unsafe_characters(fallback);
}

std::string progress_text(std::uint64_t downloaded, std::optional<std::uint64_t> total,
                          double speed_mb_per_s) {
    const double downloaded_mb = static_cast<double>(downloaded) / MEBIBYTE;
    if (total && *total > 0) {
        const double total_mb = static_cast<double>(*total) / MEBIBYTE;
        const auto percent = static_cast<long long>(static_cast<double>(downloaded) /
                                                    static_cast<double>(*total) * 100.0);
        return format("⏬ %.1f/%.1fMB (%lld%%) | %.1fMB/s", downloaded_mb, total_mb, percent,
                      speed_mb_per_s);
    }
    return format("⏬ %.1f MB | %.1f MB/s", downloaded_mb, speed_mb_per_s);
}

ProgressMeter::ProgressMeter(std::optional<std::uint64_t> total, Clock::time_point start)
    : total_(total), sample_time_(start) {}

std::optional<std::string> ProgressMeter::add_chunk(std::size_t size, Clock::time_point now) {
    downloaded_ += size;
    if (now - sample_time_ >= SPEED_WINDOW) {
        const std::chrono::duration<double> window = now - sample_time_;
        speed_ = static_cast<double>(downloaded_ - sample_bytes_) / MEBIBYTE / window.count();
        sample_time_ = now;
        sample_bytes_ = downloaded_;
    }
    if (last_text_time_ && now - *last_text_time_ <= PROGRESS_INTERVAL)
        return std::nullopt;
    last_text_time_ = now;
    return progress_text(downloaded_, total_, speed_);
}

std::filesystem::path save_file(http::StreamedResponse& response, const std::string& filename,
                                const std::filesystem::path& game_dir,
                                const ProgressCallback& progress_callback) {
    std::filesystem::create_directories(game_dir);
    const auto name = filename_from_content_disposition(
        header_value(response.headers(), "Content-Disposition"), filename);
    const auto path = game_dir / path_from_utf8(name);
    const auto total = content_length(response.headers());
    DiskSpaceGuard space(game_dir, total);
    space.check_announced_length();
    try {
        write_body(response, path, total, space, progress_callback);
    } catch (const DiskFullError&) {
        // What was written could not be used, and it is what fills the disk.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
    return path;
}

BackgroundDownloader::BackgroundDownloader(std::unique_ptr<http::StreamedResponse> response,
                                           std::string filename, std::filesystem::path game_dir,
                                           UiPosterPtr tk_app, FinishedCallback on_finished,
                                           ErrorCallback on_error, ProgressCallback on_progress)
    : response_(std::move(response)),
      filename_(std::move(filename)),
      game_dir_(std::move(game_dir)),
      tk_app_(std::move(tk_app)),
      on_finished_(std::move(on_finished)),
      on_error_(std::move(on_error)),
      on_progress_(std::move(on_progress)) {}

void BackgroundDownloader::start() {
    start_worker([self = shared_from_this()] { self->run(); });
}

void BackgroundDownloader::run() {
    try {
        const auto path = save_file(*response_, filename_, game_dir_,
                                    [this](const std::string& text) { progress_bridge(text); });
        response_.reset();  // hands the connection back before the long unpacking
        progress_bridge(UNPACKING_TEXT);
        process_game_file(path, game_dir_);
        if (on_finished_)
            post_if_alive(on_finished_);
    } catch (const std::exception& e) {
        if (on_error_)
            post_if_alive([on_error = on_error_, text = std::string(e.what())] { on_error(text); });
    }
}

void BackgroundDownloader::progress_bridge(const std::string& text) const {
    if (on_progress_)
        post_if_alive([on_progress = on_progress_, text] { on_progress(text); });
}

void BackgroundDownloader::post_if_alive(std::function<void()> fn) const {
    if (tk_app_ && tk_app_->alive())
        tk_app_->post(std::move(fn));
}

void start_download(std::unique_ptr<http::StreamedResponse> response, const std::string& filename,
                    const std::filesystem::path& game_dir, UiPosterPtr tk_app,
                    FinishedCallback on_finished, ErrorCallback on_error,
                    ProgressCallback on_progress) {
    std::make_shared<BackgroundDownloader>(std::move(response), filename, game_dir,
                                           std::move(tk_app), std::move(on_finished),
                                           std::move(on_error), std::move(on_progress))
        ->start();
}

void process_game_file(const std::filesystem::path& file_path,
                       const std::filesystem::path& target_dir) {
    const auto name = utf8_path(file_path);
    if (ends_with_ignoring_case(name, ".zip")) {
        _safe_extract_zip(file_path, target_dir);
        std::error_code error;
        if (!std::filesystem::remove(file_path, error) && error) {
            console::print_line("[Downloader] Не удалось удалить временный zip-архив: " +
                                error.message());
        }
        dissolve_single_wrapping_folder(target_dir);
        return;
    }
    if (ends_with_ignoring_case(name, ".exe"))
        return;
    std::error_code ignored;
    std::filesystem::remove(file_path, ignored);
    throw std::runtime_error(UNSUPPORTED_FORMAT_TEXT);
}

}  // namespace zuvek::downloader
