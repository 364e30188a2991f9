#include "store/files.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "store/crypto.h"

namespace zuvek::store {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPublicFolder = "storage";

bool is_generated_name(std::string_view name) {
    return !name.empty() && name.find_first_of("/\\") == std::string_view::npos && name != "." &&
           name != "..";
}

bool is_inside(const fs::path& base, const fs::path& candidate) {
    auto [base_end, candidate_at] =
        std::mismatch(base.begin(), base.end(), candidate.begin(), candidate.end());
    return base_end == base.end() && candidate_at != candidate.end();
}

}  // namespace

FileStore::FileStore(fs::path root) : root_(fs::absolute(std::move(root))) {
    for (auto kind : {FileKind::Cover, FileKind::Avatar, FileKind::Package})
        fs::create_directories(folder_of(kind));
    fs::create_directories(root_ / "uploads");
    fs::create_directories(outbox_folder());
    fs::create_directories(launcher_builds_folder());
}

fs::path FileStore::launcher_builds_folder() const {
    return root_ / kPublicFolder / "launcher" / "builds";
}

fs::path FileStore::folder_of(FileKind kind) const {
    switch (kind) {
        case FileKind::Cover:
            return root_ / kPublicFolder / "covers";
        case FileKind::Avatar:
            return root_ / kPublicFolder / "avatars";
        case FileKind::Package:
            return root_ / "packages";
    }
    throw std::logic_error("unknown file kind");
}

fs::path FileStore::temporary_file() const {
    return root_ / "uploads" / (random_hex(16) + ".part");
}

std::string FileStore::new_name(std::string_view extension) {
    return random_hex(16) + std::string(extension);
}

void FileStore::place(const fs::path& file, FileKind kind, std::string_view name) const {
    fs::rename(file, path_of(kind, name));
}

std::string FileStore::keep(const fs::path& file, FileKind kind, std::string_view extension) const {
    std::string name = new_name(extension);
    place(file, kind, name);
    return name;
}

std::string FileStore::write(std::string_view content, FileKind kind,
                             std::string_view extension) const {
    fs::path temporary = temporary_file();
    {
        std::ofstream out(temporary, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out)
            throw std::runtime_error("cannot write " + temporary.string());
    }
    return keep(temporary, kind, extension);
}

fs::path FileStore::path_of(FileKind kind, std::string_view stored_name) const {
    if (!is_generated_name(stored_name))
        throw std::logic_error("not a stored file name");
    return folder_of(kind) / stored_name;
}

std::string FileStore::public_path(FileKind kind, std::string_view stored_name) {
    if (kind == FileKind::Package)
        throw std::logic_error("packages are not public");
    std::string folder = kind == FileKind::Cover ? "covers" : "avatars";
    return std::string(kPublicFolder) + "/" + folder + "/" + std::string(stored_name);
}

void FileStore::remove(FileKind kind, std::string_view stored_name) const noexcept {
    if (!is_generated_name(stored_name))
        return;
    std::error_code ignored;
    fs::remove(folder_of(kind) / stored_name, ignored);
}

std::size_t FileStore::remove_uploads() const {
    std::size_t removed = 0;
    for (const auto& entry : fs::directory_iterator(root_ / "uploads"))
        removed += fs::remove_all(entry.path());
    return removed;
}

std::size_t FileStore::remove_unnamed(FileKind kind, const std::set<std::string>& named) const {
    std::size_t removed = 0;
    for (const auto& entry : fs::directory_iterator(folder_of(kind)))
        if (!named.contains(entry.path().filename().string()))
            removed += fs::remove_all(entry.path());
    return removed;
}

std::optional<fs::path> FileStore::resolve_public(std::string_view path) const {
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::error_code error;
    const fs::path base = fs::canonical(root_ / kPublicFolder, error);
    if (error)
        return std::nullopt;
    const fs::path target = fs::canonical(base / fs::path(path).relative_path(), error);
    if (error || !is_inside(base, target) || !fs::is_regular_file(target, error))
        return std::nullopt;
    return target;
}

}  // namespace zuvek::store
