#include "core/cache_trim.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/https_server.h"

#ifdef _WIN32
// After the test support, whose socket headers must come before it.
#include <windows.h>
#endif

namespace zuvek {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

const fs::path CACHE = "cache";

// Creation times come from the kernel clock in steps of a few milliseconds; a pause between
// files keeps their order unambiguous.
void create_in_order(const std::vector<fs::path>& files) {
    for (const auto& file : files) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

Names files_in(const fs::path& folder) {
    Names names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            names.insert(fs::relative(entry.path(), folder).generic_string());
    }
    return names;
}

std::vector<fs::path> in_cache(const std::vector<std::string>& names) {
    std::vector<fs::path> paths;
    for (const auto& name : names)
        paths.push_back(CACHE / name);
    return paths;
}

// Newest modification time on the oldest files, so only creation time can give the right order.
void reverse_modification_times(const std::vector<fs::path>& files) {
    auto stamp = fs::file_time_type::clock::now();
    for (const auto& file : files) {
        fs::last_write_time(file, stamp);
        stamp -= std::chrono::hours(1);
    }
}

#ifdef _WIN32
// A file that cannot be deleted while it is held open without delete sharing.
class ImmutableFile {
  public:
    explicit ImmutableFile(const fs::path& path)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~ImmutableFile() {
        if (ok())
            CloseHandle(handle_);
    }
    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};
#else
// A file that not even its owner can delete while the flag is set.
class ImmutableFile {
  public:
    explicit ImmutableFile(fs::path path) : path_(std::move(path)) { ok_ = set_flag(true); }
    ~ImmutableFile() {
        if (ok_)
            set_flag(false);
    }
    bool ok() const { return ok_; }

  private:
    bool set_flag(bool on) {
        const int fd = open(path_.c_str(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return done;
    }

    fs::path path_;
    bool ok_ = false;
};
#endif

class CleanCacheTest : public ::testing::Test {
  protected:
    test::TempWorkDir work_dir;
    test::ConsoleCapture console;
};

struct UntouchedCase {
    const char* name;
    std::vector<std::string> files;  // below "cache", in creation order
};

class CleanCacheUntouched : public CleanCacheTest,
                            public ::testing::WithParamInterface<UntouchedCase> {};

TEST_P(CleanCacheUntouched, DeletesNothingAndPrintsNothing) {
    create_in_order(in_cache(GetParam().files));
    fs::create_directories(CACHE);
    const Names before = files_in(CACHE);

    clean_cache(5);

    EXPECT_EQ(files_in(CACHE), before);
    EXPECT_TRUE(console.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanCacheUntouched,
    ::testing::Values(
        UntouchedCase{"empty", {}},
        UntouchedCase{"five_pictures", {"a.jpg", "b.png", "c.jpeg", "d.png", "e.jpg"}},
        UntouchedCase{"other_files_do_not_count",
                      {"a.jpg", "b.png", "c.jpeg", "d.png", "e.jpg", "notes.txt", "f.gif", "g.webp",
                       "h.jpg.bak", "sub/i.png", "sub/j.jpg", "sub/deeper/k.png"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CleanCacheTest, MissingFolderIsLeftMissing) {
    clean_cache(5);

    EXPECT_FALSE(fs::exists(CACHE));
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(CleanCacheTest, DeletesTheOldestByCreationTime) {
    if (test::running_under_wine())
        GTEST_SKIP() << "wine reports a file's last modification as its creation time";
    // Creation order differs from name order and from the extension groups.
    const auto pictures =
        in_cache({"h.png", "b.jpeg", "g.jpg", "a.png", "f.jpg", "c.jpeg", "e.png", "d.jpg"});
    create_in_order(pictures);
    create_in_order(in_cache({"0.txt", "sub/1.png"}));
    reverse_modification_times(pictures);

    clean_cache(5);

    EXPECT_EQ(files_in(CACHE),
              (Names{"a.png", "f.jpg", "c.jpeg", "e.png", "d.jpg", "0.txt", "sub/1.png"}));
    EXPECT_EQ(console.lines(), std::vector<std::string>{"[Cache] Очищено старых картинок: 3"});
}

TEST_F(CleanCacheTest, SkipsAPictureThatCannotBeDeleted) {
    create_in_order(
        in_cache({"a.png", "b.jpg", "c.jpeg", "d.png", "e.png", "f.png", "g.jpg", "h.png"}));
    ImmutableFile locked(CACHE / "b.jpg");
    if (!locked.ok())
        GTEST_SKIP() << "this file system cannot make a file undeletable";

    clean_cache(5);

    EXPECT_EQ(files_in(CACHE), (Names{"b.jpg", "d.png", "e.png", "f.png", "g.jpg", "h.png"}));
    EXPECT_EQ(console.lines(), std::vector<std::string>{"[Cache] Очищено старых картинок: 2"});
}

}  // namespace
}  // namespace zuvek
