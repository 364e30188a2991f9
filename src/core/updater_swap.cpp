#include "core/updater_swap.h"

#include <system_error>

#include "core/console.h"
#include "platform/utf8_path.h"

namespace zuvek::updater {

namespace fs = std::filesystem;

BuildSwap::BuildSwap(std::vector<fs::path> targets) : targets_(targets.begin(), targets.end()) {}

BuildSwap::~BuildSwap() {
    if (!kept_)
        undo();
}

void BuildSwap::add_folder(const fs::path& folder) {
    make_folders(folder);
}

void BuildSwap::add_file(const fs::path& target, const std::function<void(OutputFile&)>& write) {
    make_folders(target.parent_path());
    auto out =
        create_temporary_file(target.parent_path(), random_temporary_name,
                              [this](const fs::path& name) { return targets_.contains(name); });
    added_.push_back({target, out.path()});
    write(out);
}

void BuildSwap::move(const fs::path& from, const fs::path& to) {
    fs::rename(from, to);
    moves_.emplace_back(from, to);
}

void BuildSwap::put_in_place() {
    for (const auto& file : added_) {
        try {
            put_in_place(file);
        } catch (const fs::filesystem_error& e) {
            throw fs::filesystem_error("cannot write file", file.target, e.code());
        }
    }
}

void BuildSwap::keep() {
    kept_ = true;
    for (const auto& file : set_aside_) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

void BuildSwap::make_folders(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (auto f = folder; f.has_relative_path() && !fs::exists(f); f = f.parent_path())
        missing.push_back(f);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (fs::create_directory(*it))
            made_folders_.push_back(*it);
    }
    if (!fs::is_directory(folder)) {
        throw fs::filesystem_error("cannot create directory", folder,
                                   std::make_error_code(std::errc::not_a_directory));
    }
}

// The name is taken by an empty file until the old file is renamed over it.
fs::path BuildSwap::reserve_temporary_name(const fs::path& folder) {
    auto reserved =
        create_temporary_file(folder, random_temporary_name,
                              [this](const fs::path& name) { return targets_.contains(name); });
    reserved.close();
    set_aside_.push_back(reserved.path());
    return reserved.path();
}

// Only files are moved aside: a folder in the way may hold what the user keeps there.
void BuildSwap::put_in_place(const Added& file) {
    const auto status = fs::symlink_status(file.target);
    if (fs::is_directory(status)) {
        throw fs::filesystem_error("cannot write a file over a folder", file.target,
                                   std::make_error_code(std::errc::is_a_directory));
    }
    if (fs::exists(status))
        move(file.target, reserve_temporary_name(file.target.parent_path()));
    move(file.temporary, file.target);
}

// A file that cannot go back stays where it was moved, and the console says where it is.
void BuildSwap::undo() noexcept {
    std::set<fs::path> not_back;
    for (auto it = moves_.rbegin(); it != moves_.rend(); ++it) {
        std::error_code error;
        fs::rename(it->second, it->first, error);
        if (error) {
            not_back.insert(it->second);
            console::print_line("ВНИМАНИЕ: Не удалось вернуть на место " + utf8_path(it->first) +
                                " из " + utf8_path(it->second) + ": " + error.message());
        }
    }
    if (!moves_.empty() && not_back.empty())
        console::print_line("Предыдущая версия восстановлена.");
    std::error_code ignored;
    for (const auto& file : added_)
        fs::remove(file.temporary, ignored);
    for (const auto& file : set_aside_) {
        if (!not_back.contains(file))
            fs::remove(file, ignored);
    }
    for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it)
        fs::remove(*it, ignored);
}

}  // namespace zuvek::updater
