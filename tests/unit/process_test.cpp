#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "platform/executable.h"
#include "support/https_server.h"
#include "support/start_recorder.h"
#include "support/update_fixtures.h"

#ifndef _WIN32
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <thread>
#endif

namespace {

namespace fs = std::filesystem;

// Quoting, the working folder and the arguments, with the probe as the started program.
TEST(StartDetached, GivesTheProgramItsFolderAndItsWordsUnchanged) {
    zuvek::test::TempWorkDir work;
    fs::create_directories("game folder");
    const auto program = fs::absolute("game folder") / zuvek::platform::program_file_name("run me");
    fs::copy_file(zuvek::test::probe_program(), program);
    const std::vector<std::string> words = {"one arg", "two", "", "quote \"inside\"", "tail\\"};
    zuvek::platform::start_detached(program, words, fs::absolute("game folder"));
    auto record = zuvek::test::wait_for_probe_record(fs::absolute("game folder"));
    ASSERT_FALSE(record.empty()) << "the program did not run";
    EXPECT_EQ(record["cwd"], std::vector<std::string>{fs::absolute("game folder").string()});
    EXPECT_EQ(record["arg"], words);
}

#ifdef _WIN32

// What these tests start are shell scripts, and what they check (descriptors, child processes,
// execute bits, wine from the PATH) exists on POSIX systems only.
TEST(StartDetached, RunsInTheGivenFolderWithoutOurFilesAndIsNotOurChild) {
    GTEST_SKIP() << "POSIX descriptors and child processes; the started program is a shell script";
}
TEST(StartDetached, FailuresCarryTheSystemReason) {
    GTEST_SKIP() << "POSIX error texts and execute bits; the started program is a shell script";
}
TEST(StartDetached, WithoutCloseRangeTheProgramStillInheritsNoDescriptor) {
    GTEST_SKIP()
        << "close_range and descriptors are POSIX; Windows starts without inherited handles";
}
TEST(StartGameExecutable, TheFirstBytesDecideHowAProgramStarts) {
    GTEST_SKIP() << "on Windows every game executable is started directly";
}

#else
using zuvek::test::wait_for_start_record;
using zuvek::test::write_start_recorder;

class ScopedPath {
  public:
    explicit ScopedPath(const std::string& value) : previous_(std::getenv("PATH")) {
        setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", previous_.c_str(), 1); }

  private:
    std::string previous_;
};

TEST(StartDetached, RunsInTheGivenFolderWithoutOurFilesAndIsNotOurChild) {
    zuvek::test::TempWorkDir work;
    fs::create_directories("game folder");
    const int inherited = ::open(".", O_RDONLY);  // deliberately without close-on-exec
    ASSERT_GE(inherited, 0);
    write_start_recorder(fs::absolute("game folder/run me"), fs::absolute("marker"), true,
                         inherited);
    zuvek::platform::start_detached(fs::absolute("game folder/run me"), {"one arg", "two"},
                                    fs::absolute("game folder"));
    ::close(inherited);
    EXPECT_EQ(wait_for_start_record("marker"),
              (std::vector<std::string>{fs::absolute("game folder").string(), "one arg two",
                                        "fd-closed"}));
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // nothing left for us to reap
    EXPECT_EQ(errno, ECHILD);
}

// From here on close_range fails with ENOSYS for the calling thread and all it starts, as on a
// kernel before 5.9. False where the system allows no such filter.
bool refuse_close_range_on_this_thread() {
#ifdef __NR_close_range
    sock_filter rules[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(std::size(rules)), rules};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    return false;
#endif
}

TEST(StartDetached, WithoutCloseRangeTheProgramStillInheritsNoDescriptor) {
    zuvek::test::TempWorkDir work;
    const int low = ::open(".", O_RDONLY);  // deliberately without close-on-exec
    ASSERT_GE(low, 0);
    const int high = ::fcntl(low, F_DUPFD, 900);
    ASSERT_GE(high, 900);
    write_start_recorder(fs::absolute("run me"), fs::absolute("marker"), true, high);

    bool refused = false;
    std::string failure;
    // The filter stays with the thread that set it, so the test's other threads keep the call.
    std::thread starter([&] {
        refused = refuse_close_range_on_this_thread();
        try {
            if (refused)
                zuvek::platform::start_detached(fs::absolute("run me"), {}, work.path());
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    starter.join();
    ::close(high);
    ::close(low);
    if (!refused)
        GTEST_SKIP() << "this system lets no thread filter its system calls";
    ASSERT_EQ(failure, "");
    EXPECT_EQ(wait_for_start_record("marker"),
              (std::vector<std::string>{work.path().string(), "", "fd-closed"}));
}

TEST(StartDetached, FailuresCarryTheSystemReason) {
    zuvek::test::TempWorkDir work;
    write_start_recorder(fs::absolute("plain"), fs::absolute("marker"), false);
    const std::vector<std::pair<fs::path, std::string> > cases = {
        {fs::absolute("missing"), "No such file or directory"},
        {fs::absolute("plain"), "Permission denied"},
    };
    for (const auto& [program, reason] : cases) {
        try {
            zuvek::platform::start_detached(program, {}, fs::absolute("."));
            ADD_FAILURE() << program << " started";
        } catch (const std::system_error& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(program.string()), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(zuvek::platform::start_detached("/bin/true", {}, fs::absolute("no such folder")),
                 std::system_error);
}

struct StartRuleCase {
    std::string label;
    std::function<void(const fs::path& program)> write;  // the game's program, without execute bit
    bool executable_bit;
    bool wine_on_path;
    std::string started;  // "directly", "wine", or the text the failure must hold
    std::string marker;   // what the program writes into its folder when it runs directly
};

void write_windows_program(const fs::path& program) {
    std::ofstream(program, std::ios::binary) << std::string("MZ\x90\0\3\0\0\0", 8) << "PE";
}

void copy_probe(const fs::path& program) {
    fs::copy_file(zuvek::test::probe_program(), program);
}

TEST(StartGameExecutable, TheFirstBytesDecideHowAProgramStarts) {
    const auto script = [](const fs::path& program) {
        write_start_recorder(program, program.parent_path() / "script-marker", false);
    };
    const auto text = [](const fs::path& program) {
        std::ofstream(program) << "just a text file\n";
    };
    const std::vector<StartRuleCase> cases = {
        {"Windows program", write_windows_program, false, true, "wine", ""},
        {"Windows program with the execute bit", write_windows_program, true, true, "wine", ""},
        {"ELF program", copy_probe, false, true, "directly", "probe_record.txt"},
        {"script", script, false, true, "directly", "script-marker"},
        {"text file", text, false, true, "не является программой", ""},
        {"Windows program, wine missing", write_windows_program, false, false,
         "нужен wine, а он не установлен", ""},
    };
    for (const auto& c : cases) {
        zuvek::test::TempWorkDir work;
        fs::create_directories("bin");
        fs::create_directories("Game");
        const auto program = fs::absolute("Game/Game.exe");
        c.write(program);
        fs::permissions(program, c.executable_bit ? fs::perms::owner_all
                                                  : fs::perms::owner_read | fs::perms::owner_write);
        if (c.wine_on_path)  // a stand-in that records how it was started
            write_start_recorder(fs::absolute("bin/wine"), fs::absolute("wine-marker"));
        ScopedPath path(fs::absolute("bin").string() + (c.wine_on_path ? ":/usr/bin:/bin" : ""));

        std::string failure;
        try {
            zuvek::platform::start_game_executable(program, fs::absolute("Game"));
        } catch (const std::exception& e) {
            failure = e.what();
        }

        if (c.started == "wine") {
            EXPECT_EQ(failure, "") << c.label;
            EXPECT_EQ(wait_for_start_record("wine-marker"),
                      (std::vector<std::string>{fs::absolute("Game").string(), program.string(),
                                                "fd-closed"}))
                << c.label;
        } else if (c.started == "directly") {
            EXPECT_EQ(failure, "") << c.label;
            EXPECT_FALSE(wait_for_start_record(fs::path("Game") / c.marker).empty()) << c.label;
            EXPECT_FALSE(fs::exists("wine-marker")) << c.label;
            EXPECT_EQ(::access(program.c_str(), X_OK), 0) << c.label;
        } else {
            EXPECT_NE(failure.find(c.started), std::string::npos) << c.label << ": " << failure;
            EXPECT_NE(failure.find(program.string()), std::string::npos) << c.label;
            EXPECT_FALSE(fs::exists("wine-marker")) << c.label;
        }
    }
}

#endif

}  // namespace
