#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/console.h"
#include "core/downloader.h"
#include "core/output_file.h"
#include "core/text.h"
#include "platform/utf8_path.h"

namespace zuvek::downloader {
namespace {

constexpr std::size_t COPY_BUFFER_SIZE = 1 << 18;

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

[[noreturn]] void fail(const std::string& what, const std::string& reason) {
    throw std::runtime_error(what + ": " + reason);
}

Archive open_archive(const std::filesystem::path& zip_path) {
    int code = 0;
    zip_t* archive = zip_open(utf8_path(zip_path).c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        fail("Не удалось открыть архив " + utf8_path(zip_path), reason);
    }
    return Archive(archive);
}

// The stored name as libzip reads it: raw bytes, and whether the archive flags them as UTF-8.
std::string entry_name(zip_t* archive, zip_uint64_t index) {
    const char* raw_name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    const char* strict_name = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
    if (!raw_name || !strict_name)
        fail("Не удалось прочитать имя в архиве", zip_strerror(archive));
    const std::string_view raw = raw_name;
    const bool flagged_utf8 = raw == strict_name;  // libzip converts every unflagged high byte
    return zip_entry_name(raw, flagged_utf8);
}

std::string with_single_slashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    for (auto at = name.find("//"); at != std::string::npos; at = name.find("//", at)) {
        name.erase(at, 1);
    }
    return name;
}

// "C:/x" names another drive on Windows; it is refused everywhere so that an archive unpacks
// alike on every system.
bool starts_with_drive(std::string_view name) {
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

bool is_within(const std::filesystem::path& base, const std::filesystem::path& target) {
    return std::mismatch(base.begin(), base.end(), target.begin(), target.end()).first ==
           base.end();
}

// A program packed on Unix keeps the execute bits it was stored with, as unzip keeps them, so
// that it can be started; nothing else of the stored mode is taken over.
void keep_execute_bits(zip_t* archive, zip_uint64_t index, const std::filesystem::path& file) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 ||
        system != ZIP_OPSYS_UNIX)
        return;
    constexpr zip_uint32_t EXECUTE_BITS = 0111;
    const auto execute = static_cast<std::filesystem::perms>((attributes >> 16) & EXECUTE_BITS);
    if (execute != std::filesystem::perms::none)
        std::filesystem::permissions(file, execute, std::filesystem::perm_options::add);
}

// Streams the entry through libzip, which checks the CRC at its end, into a temporary file
// renamed over the target only when the entry was read whole. The job number keeps the
// temporary names of entries written at once apart.
void write_entry(zip_t* archive, zip_uint64_t index, const std::filesystem::path& target,
                 std::vector<char>& buffer, std::size_t job) {
    // A file entry that names the extraction folder itself, or a folder made for an earlier
    // entry, cannot be written; for the folder itself the temporary file would lie outside it.
    if (std::filesystem::is_directory(target)) {
        throw std::filesystem::filesystem_error("cannot write an entry over a folder", target,
                                                std::make_error_code(std::errc::is_a_directory));
    }
    Entry entry(zip_fopen_index(archive, index, 0));
    if (!entry)
        fail("Не удалось открыть файл в архиве", zip_strerror(archive));
    auto partial = target;
    partial += ".zuvek-partial-" + std::to_string(job);
    try {
        OutputFile out(partial);
        for (;;) {
            const auto read = zip_fread(entry.get(), buffer.data(), buffer.size());
            if (read < 0)
                fail("Повреждённый файл в архиве " + utf8_path(target.filename()),
                     zip_file_strerror(entry.get()));
            if (read == 0)
                break;
            out.write(std::string_view(buffer.data(), static_cast<std::size_t>(read)));
        }
        out.close();
        keep_execute_bits(archive, index, partial);
        std::filesystem::rename(partial, target);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw;
    }
}

// One file entry to write: its index in the archive and where it goes.
struct FileJob {
    zip_uint64_t index;
    std::filesystem::path target;
};

// Goes through the entries in central-directory order: reads each name, skips the ones that
// would land outside `base` with a "[Security]" line, creates folders, and returns the file
// entries to write. A target named twice is written once, from its last entry, as the later
// entry would have overwritten the earlier one.
std::vector<FileJob> plan_entries(zip_t* archive, const std::filesystem::path& base) {
    std::vector<FileJob> jobs;
    std::unordered_map<std::string, std::size_t> last_job_for_target;
    const auto count = zip_get_num_entries(archive, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const auto name = entry_name(archive, index);
        const auto target = zip_entry_target(base, name);
        if (!target) {
            console::print_line("[Security] Пропуск опасного пути в архиве: " + name);
            continue;
        }
        if (name.ends_with('/')) {
            std::filesystem::create_directories(*target);
            continue;
        }
        std::filesystem::create_directories(target->parent_path());
        last_job_for_target[target->string()] = jobs.size();
        jobs.push_back({static_cast<zip_uint64_t>(index), *target});
    }
    std::vector<FileJob> unique;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (last_job_for_target[jobs[i].target.string()] == i)
            unique.push_back(std::move(jobs[i]));
    }
    return unique;
}

// Writes the jobs on a few threads, each reading the archive through a handle of its own.
// The first failure in archive order is passed on once the entries being written have ended;
// no further entry is started after it.
class ParallelWriter {
  public:
    ParallelWriter(const std::filesystem::path& zip_path, const std::vector<FileJob>& jobs)
        : zip_path_(zip_path), jobs_(jobs) {}

    void run(zip_t* open_archive) {
        const auto threads = thread_count();
        std::vector<std::thread> helpers;
        for (unsigned i = 1; i < threads; ++i) {
            helpers.emplace_back([this] { work(nullptr); });
        }
        work(open_archive);
        for (auto& helper : helpers)
            helper.join();
        if (failure_)
            std::rethrow_exception(failure_);
    }

  private:
    unsigned thread_count() const {
        constexpr unsigned MAX_THREADS = 4;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        return static_cast<unsigned>(std::min<std::size_t>({MAX_THREADS, cores, jobs_.size()}));
    }

    void work(zip_t* archive) {
        Archive own;
        std::vector<char> buffer(COPY_BUFFER_SIZE);
        for (auto position = next_++; position < jobs_.size() && !stop_; position = next_++) {
            try {
                if (!archive)
                    archive = (own = open_archive(zip_path_)).get();
                write_entry(archive, jobs_[position].index, jobs_[position].target, buffer,
                            position);
            } catch (...) {
                fail(position, std::current_exception());
            }
        }
    }

    void fail(std::size_t position, std::exception_ptr failure) {
        std::lock_guard lock(mutex_);
        stop_ = true;
        if (!failure_ || position < failure_position_) {
            failure_ = std::move(failure);
            failure_position_ = position;
        }
    }

    const std::filesystem::path& zip_path_;
    const std::vector<FileJob>& jobs_;
    std::atomic<std::size_t> next_ = 0;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::exception_ptr failure_;
    std::size_t failure_position_ = 0;
};

}  // namespace

// A name stored without the flag whose bytes are valid UTF-8 was written by an archiver that did
// not set it, so its UTF-8 reading is the intended one; other unflagged bytes are code page 437.
// A flagged name whose characters all exist in code page 437 is read again from those bytes when
// they form UTF-8.
std::string zip_entry_name(std::string_view raw, bool flagged_utf8) {
    if (!flagged_utf8) {
        return with_single_slashes(text::is_valid_utf8(raw) ? std::string(raw)
                                                            : text::cp437_to_utf8(raw));
    }
    const auto reencoded = text::utf8_to_cp437(raw);
    return with_single_slashes(reencoded && text::is_valid_utf8(*reencoded) ? *reencoded
                                                                            : std::string(raw));
}

std::optional<std::filesystem::path> zip_entry_target(const std::filesystem::path& base,
                                                      std::string_view name) {
    if (starts_with_drive(name))
        return std::nullopt;
    auto target = std::filesystem::weakly_canonical(base / path_from_utf8(name));
    if (!is_within(base, target))
        return std::nullopt;
    return target;
}

void _safe_extract_zip(const std::filesystem::path& zip_path,
                       const std::filesystem::path& extract_to) {
    const auto archive = open_archive(zip_path);
    const auto base = std::filesystem::weakly_canonical(std::filesystem::absolute(extract_to));
    const auto jobs = plan_entries(archive.get(), base);
    ParallelWriter(zip_path, jobs).run(archive.get());
}

}  // namespace zuvek::downloader
