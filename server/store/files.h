#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The data folder's files. Every stored file gets a name the server makes up; names that come
// with uploads are metadata only and never become paths.
namespace zuvek::store {

enum class FileKind {
    Cover,    // storage/covers, public
    Avatar,   // storage/avatars, public
    Package,  // packages: games and submissions, handed out only to those allowed
};

class FileStore {
  public:
    // Creates the folders below `root` when missing.
    explicit FileStore(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path database_file() const { return root_ / "store.db"; }
    std::filesystem::path outbox_folder() const { return root_ / "outbox"; }
    std::filesystem::path tls_folder() const { return root_ / "tls"; }
    std::filesystem::path launcher_builds_folder() const;

    // A fresh, not yet existing file in the upload folder.
    std::filesystem::path temporary_file() const;
    // A fresh generated name ending in `extension` (".png", ".zip", ...); nothing is created.
    static std::string new_name(std::string_view extension);
    // Moves `file` into the folder of `kind` under `name`, a generated one.
    void place(const std::filesystem::path& file, FileKind kind, std::string_view name) const;
    // Moves `file` into the folder of `kind` under a new name and returns that name.
    std::string keep(const std::filesystem::path& file, FileKind kind,
                     std::string_view extension) const;
    // Writes `content` as a new file of `kind`; returns its generated name.
    std::string write(std::string_view content, FileKind kind, std::string_view extension) const;

    std::filesystem::path path_of(FileKind kind, std::string_view stored_name) const;
    // The picture's path as clients join it to the origin: "storage/covers/<name>".
    static std::string public_path(FileKind kind, std::string_view stored_name);
    // Removes a stored file; a missing one is fine.
    void remove(FileKind kind, std::string_view stored_name) const noexcept;

    // What a run that ended abruptly left behind: everything in the upload folder, and the files
    // of `kind` that no database row names (`named`). Returns how many files were removed.
    std::size_t remove_uploads() const;
    std::size_t remove_unnamed(FileKind kind, const std::set<std::string>& named) const;

    // The regular file that `path` below "/storage/" names, or nothing when it names none or
    // would leave the storage folder (through "..", a link or anything else).
    std::optional<std::filesystem::path> resolve_public(std::string_view path) const;

  private:
    std::filesystem::path folder_of(FileKind kind) const;
    std::filesystem::path root_;
};

}  // namespace zuvek::store
