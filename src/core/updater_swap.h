#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "core/output_file.h"

namespace zuvek::updater {

// A new build put in the place of the old one so that the old one can always come back. Every
// file of the new build is first written whole under a temporary name beside its place; only
// then are old files moved aside and the new ones renamed into their places. Until keep(),
// destroying the swap moves every file back where it was and removes what the swap made, so
// that a failure at any step leaves the old build as it was; the console says when files moved
// back.
class BuildSwap {
  public:
    // `targets`: every path the new build writes, never taken as a temporary name.
    explicit BuildSwap(std::vector<std::filesystem::path> targets);
    ~BuildSwap();
    BuildSwap(const BuildSwap&) = delete;
    BuildSwap& operator=(const BuildSwap&) = delete;

    // Makes `folder` and its missing parents.
    void add_folder(const std::filesystem::path& folder);
    // Makes the folders `target` needs, then has `write` fill and close a temporary file for it.
    // Throws what `write` and the file system throw.
    void add_file(const std::filesystem::path& target,
                  const std::function<void(OutputFile&)>& write);
    // Renames `from` to `to` at once.
    void move(const std::filesystem::path& from, const std::filesystem::path& to);
    // Renames every added file into its place, in the order added, moving an old file there
    // aside first. Throws std::filesystem::filesystem_error naming the target that could not be
    // written, a folder in its way among them.
    void put_in_place();
    // The new build stays: the old files moved aside are removed.
    void keep();

  private:
    struct Added {
        std::filesystem::path target;
        std::filesystem::path temporary;
    };

    void make_folders(const std::filesystem::path& folder);
    std::filesystem::path reserve_temporary_name(const std::filesystem::path& folder);
    void put_in_place(const Added& file);
    void undo() noexcept;

    std::set<std::filesystem::path> targets_;
    std::vector<std::filesystem::path> made_folders_;
    std::vector<Added> added_;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves_;  // in order
    std::vector<std::filesystem::path> set_aside_;
    bool kept_ = false;
};

}  // namespace zuvek::updater
