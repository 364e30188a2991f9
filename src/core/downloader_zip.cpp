#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/console.h"
#include "core/downloader.h"
#include "core/output_file.h"
#include "core/text.h"
#include "core/zip_layout.h"
#include "core/zip_reader.h"
#include "platform/utf8_path.h"

namespace zuvek::downloader {
namespace {

namespace fs = std::filesystem;

constexpr unsigned MAX_WRITER_THREADS = 4;
constexpr std::uintmax_t MIB = 1 << 20;

// Paths compared as the system spells them.
using PathSet = std::unordered_set<fs::path::string_type>;

[[noreturn]] void fail(const std::string& what, const std::string& reason) {
    throw std::runtime_error(what + ": " + reason);
}

std::unique_ptr<ZipReader> open_archive(const std::filesystem::path& zip_path) {
    try {
        return std::make_unique<ZipReader>(zip_path);
    } catch (const std::runtime_error& e) {
        fail("Не удалось открыть архив " + utf8_path(zip_path), e.what());
    }
}

// The stored name as libzip reads it: raw bytes, and whether the archive flags them as UTF-8.
std::string entry_name(const ZipReader& archive, std::uint64_t index) {
    const auto raw = archive.name(index, ZIP_FL_ENC_RAW);
    const bool flagged_utf8 = raw == archive.name(index, ZIP_FL_ENC_STRICT);  // libzip converts
                                                                              // every unflagged
                                                                              // high byte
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

// ---- What the unpacking asks of the system ----

std::mutex environment_mutex;
UnpackingEnvironment environment_overrides;

UnpackingEnvironment current_environment() {
    std::lock_guard lock(environment_mutex);
    auto environment = environment_overrides;
    if (!environment.free_space) {
        environment.free_space = [](const fs::path& folder) { return fs::space(folder).available; };
    }
    if (!environment.temporary_name)
        environment.temporary_name = random_temporary_name;
    if (environment.writer_threads == 0) {
        environment.writer_threads =
            std::min(MAX_WRITER_THREADS, std::max(1u, std::thread::hardware_concurrency()));
    }
    return environment;
}

// ---- Refusing archives that claim more than they hold ----

[[noreturn]] void refuse(const std::string& reason) {
    throw std::runtime_error("Архив отклонён: " + reason);
}

std::string_view up_to_nul(std::string_view name) {
    return name.substr(0, name.find('\0'));
}

// libzip reads an entry by its Unicode Path field's name when it takes the field, and by the
// stored name otherwise.
bool named_alike(const zip_layout::EntryExtent& entry, std::string_view libzip_name) {
    return up_to_nul(entry.raw_name) == libzip_name ||
           (entry.unicode_name && up_to_nul(*entry.unicode_name) == libzip_name);
}

// Entries that share bytes or reach past the data unpack to far more than the archive holds:
// fifty directory records pointing at one entry write that entry fifty times. Our own reading of
// the offsets must name the same entries as libzip's, or it would check another archive.
void refuse_lying_archive(const fs::path& zip_path, const ZipReader& archive) {
    const auto layout = zip_layout::read_layout(zip_path, archive.start());
    const auto& entries = layout.entries;
    if (entries.size() != archive.size())
        refuse("оглавление читается неоднозначно");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const char* raw = zip_get_name(archive.handle(), i, ZIP_FL_ENC_RAW);
        if (!raw || !named_alike(entries[i], raw))
            refuse("оглавление читается неоднозначно");
        if (entries[i].end > layout.data_end)
            refuse("запись " + entry_name(archive, i) + " выходит за пределы данных архива");
    }
    std::vector<std::size_t> by_offset(entries.size());
    std::iota(by_offset.begin(), by_offset.end(), 0);
    std::stable_sort(by_offset.begin(), by_offset.end(), [&](std::size_t a, std::size_t b) {
        return entries[a].begin < entries[b].begin;
    });
    for (std::size_t k = 1; k < by_offset.size(); ++k) {
        const auto earlier = std::min(by_offset[k - 1], by_offset[k]);
        const auto later = std::max(by_offset[k - 1], by_offset[k]);
        if (entries[by_offset[k]].begin < entries[by_offset[k - 1]].end)
            refuse("записи " + entry_name(archive, earlier) + " и " + entry_name(archive, later) +
                   " занимают одни и те же байты архива");
    }
}

// ---- The plan: every entry as a one-at-a-time extraction would treat it ----

struct Step {
    enum class Kind { skip, folder, file };

    Step(Kind kind, std::uint64_t index, std::string name, fs::path target = {},
         std::uint64_t size = 0)
        : kind(kind),
          index(index),
          name(std::move(name)),
          target(std::move(target)),
          size(size),
          done(kind != Kind::file) {}

    Kind kind;
    std::uint64_t index;
    std::string name;
    fs::path target;
    std::uint64_t size;
    // Its folders would be made where an earlier entry writes a file, so it must not start
    // before that entry is in place.
    bool waits_for_earlier = false;

    // Filled in by the writer; read under the extraction's lock once `done`.
    bool done;
    fs::path temporary;
    std::exception_ptr failure;
};

// The folders between `base` (left out) and `folder` (included), innermost first.
std::vector<fs::path> folders_below(const fs::path& base, fs::path folder) {
    std::vector<fs::path> folders;
    for (; folder.native().size() > base.native().size() && is_within(base, folder);
         folder = folder.parent_path()) {
        folders.push_back(folder);
    }
    return folders;
}

std::vector<Step> plan_steps(const ZipReader& archive, const fs::path& base) {
    std::vector<Step> steps;
    PathSet earlier_files;
    for (std::uint64_t index = 0; index < archive.size(); ++index) {
        auto name = entry_name(archive, index);
        const auto target = zip_entry_target(base, name);
        if (!target) {
            steps.emplace_back(Step::Kind::skip, index, std::move(name));
        } else if (name.ends_with('/')) {
            steps.emplace_back(Step::Kind::folder, index, std::move(name), *target);
        } else {
            Step step{Step::Kind::file, index, std::move(name), *target, archive.entry_size(index)};
            for (const auto& folder : folders_below(base, target->parent_path()))
                step.waits_for_earlier =
                    step.waits_for_earlier || earlier_files.contains(folder.native());
            earlier_files.insert(target->native());
            steps.push_back(std::move(step));
        }
    }
    return steps;
}

void require_free_space(const std::vector<Step>& steps, fs::path folder,
                        const UnpackingEnvironment& environment) {
    // The sizes are the archive's claims, so their sum must not wrap round to a small one.
    constexpr auto MOST = std::numeric_limits<std::uintmax_t>::max();
    std::uintmax_t needed = 0;
    for (const auto& step : steps) {
        if (step.kind == Step::Kind::file)
            needed = step.size > MOST - needed ? MOST : needed + step.size;
    }
    if (needed == 0)
        return;
    while (!fs::exists(folder) && folder.has_relative_path())
        folder = folder.parent_path();
    const auto available = environment.free_space(folder);
    if (needed > available)
        throw std::runtime_error(not_enough_space_text(needed, available));
}

// ---- Writing ----

// Makes the folders the entries need and remembers the ones it made, so that folders made ahead
// for entries an earlier failure cancels can be taken away again.
class FolderMaker {
  public:
    explicit FolderMaker(fs::path base) : base_(std::move(base)) {}

    void make(const fs::path& folder) {
        std::lock_guard lock(mutex_);
        if (known_.contains(folder.native()))
            return;
        std::vector<fs::path> missing;
        for (auto f = folder; f.has_relative_path() && !fs::exists(f); f = f.parent_path())
            missing.push_back(f);
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (fs::create_directory(*it))
                made_.push_back(*it);
        }
        if (!fs::is_directory(folder)) {
            throw fs::filesystem_error("cannot create directory", folder,
                                       std::make_error_code(std::errc::file_exists));
        }
        known_.insert(folder.native());
    }

    // Removes, deepest first, the folders it made inside the base that `kept` does not hold.
    // A folder that is not empty stays.
    void take_back(const PathSet& kept) {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            if (is_within(base_, *it) && *it != base_ && !kept.contains(it->native())) {
                std::error_code ignored;
                fs::remove(*it, ignored);
            }
        }
    }

  private:
    fs::path base_;
    std::mutex mutex_;
    PathSet known_;
    std::vector<fs::path> made_;
};

// Writes the file entries on a few threads, each reading the archive through a handle of its own,
// into temporary files, and puts every entry in place in central-directory order. The first
// failure in that order ends the extraction: the entries before it are in place, the temporary
// files and the folders made ahead for later entries are removed.
class Extraction {
  public:
    Extraction(fs::path base, std::vector<Step> steps, UnpackingEnvironment environment)
        : base_(std::move(base)),
          steps_(std::move(steps)),
          environment_(std::move(environment)),
          folders_(base_) {
        for (std::size_t position = 0; position < steps_.size(); ++position) {
            if (steps_[position].kind == Step::Kind::file)
                file_positions_.push_back(position);
            if (steps_[position].kind != Step::Kind::skip)
                planned_targets_.insert(steps_[position].target.native());
        }
    }

    void run(const ZipReader& open_archive) {
        {
            std::unique_lock lock(mutex_);
            put_ready_steps_in_place(lock);
        }
        const auto threads =
            std::min<std::size_t>(environment_.writer_threads, file_positions_.size());
        std::vector<std::thread> helpers;
        for (std::size_t i = 1; i < threads; ++i)
            helpers.emplace_back([this, &open_archive] { work(open_archive, false); });
        work(open_archive, true);
        for (auto& helper : helpers)
            helper.join();
        if (cursor_ == steps_.size())
            return;
        clean_up_from(cursor_);
        std::rethrow_exception(steps_[cursor_].failure);
    }

  private:
    // Every thread but the first reads through a handle of its own, opened when it first needs
    // one.
    void work(const ZipReader& shared, bool first) {
        std::unique_ptr<ZipReader> own;
        const ZipReader* archive = first ? &shared : nullptr;
        zip_decoding::EntryDecoder decoder;
        for (auto i = next_++; i < file_positions_.size(); i = next_++) {
            const auto position = file_positions_[i];
            if (position > first_failure_)
                return;
            std::exception_ptr failure;
            try {
                if (steps_[position].waits_for_earlier && !wait_for_turn(position))
                    return;
                if (!archive)
                    archive = (own = shared.reopen()).get();
                write(steps_[position], *archive, decoder);
            } catch (...) {
                failure = std::current_exception();
            }
            finish(position, failure);
        }
    }

    // Whether every earlier entry is in place; false when an earlier one failed.
    bool wait_for_turn(std::size_t position) {
        std::unique_lock lock(mutex_);
        turn_.wait(lock, [&] { return cursor_ == position || first_failure_ < position; });
        return cursor_ == position;
    }

    // File-system failures name the entry's target rather than a folder or temporary file on
    // the way, so that the text tells which entry could not be written.
    void write(Step& step, const ZipReader& archive, zip_decoding::EntryDecoder& decoder) {
        try {
            write_temporary(step, archive, decoder);
        } catch (const fs::filesystem_error& e) {
            if (e.path1() == step.target)
                throw;
            throw fs::filesystem_error("cannot write file", step.target, e.code());
        }
    }

    void write_temporary(Step& step, const ZipReader& archive,
                         zip_decoding::EntryDecoder& decoder) {
        // A file entry naming the extraction folder itself would put its temporary file beside
        // the folder.
        if (step.target == base_) {
            throw fs::filesystem_error("cannot write an entry over a folder", step.target,
                                       std::make_error_code(std::errc::is_a_directory));
        }
        folders_.make(step.target.parent_path());
        auto out = create_temporary_file(
            step.target.parent_path(), [this] { return next_temporary_name(); },
            [this](const fs::path& name) { return planned_targets_.contains(name.native()); });
        step.temporary = out.path();
        try {
            archive.write_entry(step.index, step.name, out, decoder);
            out.close();
            archive.keep_execute_bits(step.index, step.temporary);
        } catch (...) {
            discard_temporary(step);
            throw;
        }
    }

    std::string next_temporary_name() {
        std::lock_guard lock(names_mutex_);
        return environment_.temporary_name();
    }

    static void discard_temporary(Step& step) {
        std::error_code ignored;
        fs::remove(step.temporary, ignored);
        step.temporary.clear();
    }

    void finish(std::size_t position, std::exception_ptr failure) {
        std::unique_lock lock(mutex_);
        steps_[position].done = true;
        steps_[position].failure = std::move(failure);
        if (steps_[position].failure)
            note_failure(position);
        put_ready_steps_in_place(lock);
    }

    void note_failure(std::size_t position) {
        first_failure_ = std::min<std::size_t>(first_failure_, position);
        turn_.notify_all();
    }

    // Advances through the finished steps in order, as far as the first one not finished or
    // failed. One thread at a time does it, without the lock while it renames, so that writers
    // finishing meanwhile only mark their step and go on; the one advancing reaches theirs.
    void put_ready_steps_in_place(std::unique_lock<std::mutex>& lock) {
        if (advancing_)
            return;
        advancing_ = true;
        while (cursor_ < steps_.size() && steps_[cursor_].done) {
            auto& step = steps_[cursor_];
            if (!step.failure) {
                lock.unlock();
                std::exception_ptr failure;
                try {
                    put_in_place(step);
                } catch (...) {
                    failure = std::current_exception();
                }
                lock.lock();
                step.failure = std::move(failure);
            }
            if (step.failure) {
                note_failure(cursor_);
                break;
            }
            ++cursor_;
            turn_.notify_all();
        }
        advancing_ = false;
    }

    void put_in_place(Step& step) {
        switch (step.kind) {
            case Step::Kind::skip:
                console::print_line("[Security] Пропуск опасного пути в архиве: " + step.name);
                return;
            case Step::Kind::folder:
                folders_.make(step.target);
                return;
            case Step::Kind::file:
                if (fs::is_directory(step.target)) {
                    throw fs::filesystem_error("cannot write an entry over a folder", step.target,
                                               std::make_error_code(std::errc::is_a_directory));
                }
                std::error_code error;
                fs::rename(step.temporary, step.target, error);
                if (error)
                    throw fs::filesystem_error("cannot write file", step.target, error);
                step.temporary.clear();
                return;
        }
    }

    // After every writer has ended: what the steps from `failed` on wrote goes again.
    void clean_up_from(std::size_t failed) {
        PathSet kept;
        for (std::size_t position = 0; position < steps_.size(); ++position) {
            auto& step = steps_[position];
            if (position >= failed && !step.temporary.empty())
                discard_temporary(step);
            if (position > failed || step.kind == Step::Kind::skip)
                continue;
            const auto own_folder =
                step.kind == Step::Kind::folder ? step.target : step.target.parent_path();
            for (const auto& folder : folders_below(base_, own_folder))
                kept.insert(folder.native());
        }
        folders_.take_back(kept);
    }

    const fs::path base_;
    std::vector<Step> steps_;
    UnpackingEnvironment environment_;
    FolderMaker folders_;
    std::vector<std::size_t> file_positions_;
    PathSet planned_targets_;
    std::mutex names_mutex_;
    std::atomic<std::size_t> next_ = 0;
    std::atomic<std::size_t> first_failure_ = std::numeric_limits<std::size_t>::max();
    std::mutex mutex_;
    std::condition_variable turn_;
    std::size_t cursor_ = 0;  // the first step not in place; under mutex_
    bool advancing_ = false;  // under mutex_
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
    const auto environment = current_environment();
    const auto archive = open_archive(zip_path);
    refuse_lying_archive(zip_path, *archive);
    const auto base = fs::weakly_canonical(fs::absolute(extract_to));
    auto steps = plan_steps(*archive, base);
    require_free_space(steps, base, environment);
    Extraction(base, std::move(steps), environment).run(*archive);
}

std::string not_enough_space_text(std::uintmax_t needed_bytes, std::uintmax_t available_bytes) {
    const auto needed = needed_bytes / MIB + (needed_bytes % MIB != 0);
    return "Недостаточно места на диске: нужно " + std::to_string(needed) + " МБ, свободно " +
           std::to_string(available_bytes / MIB) + " МБ";
}

void set_unpacking_environment(UnpackingEnvironment environment) {
    std::lock_guard lock(environment_mutex);
    environment_overrides = std::move(environment);
}

std::uintmax_t free_space(const std::filesystem::path& folder) {
    return current_environment().free_space(folder);
}

}  // namespace zuvek::downloader
