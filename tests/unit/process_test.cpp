#include "platform/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/https_server.h"
#include "support/start_recorder.h"

namespace {

namespace fs = std::filesystem;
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

TEST(StartDetached, FailuresCarryTheSystemReason) {
    zuvek::test::TempWorkDir work;
    write_start_recorder(fs::absolute("plain"), fs::absolute("marker"), false);
    const std::vector<std::pair<fs::path, std::string>> cases = {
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

TEST(StartGameExecutable, WindowsExecutablesWithoutTheExecuteBitGoThroughWine) {
    zuvek::test::TempWorkDir work;
    fs::create_directories("bin");
    fs::create_directories("Game");
    write_start_recorder(fs::absolute("bin/wine"), fs::absolute("wine-marker"));
    write_start_recorder(fs::absolute("Game/Game.EXE"), fs::absolute("game-marker"), false);
    ScopedPath path(fs::absolute("bin").string() + ":/usr/bin:/bin");
    zuvek::platform::start_game_executable(fs::absolute("Game/Game.EXE"), fs::absolute("Game"));
    EXPECT_EQ(wait_for_start_record("wine-marker"),
              (std::vector<std::string>{fs::absolute("Game").string(),
                                        fs::absolute("Game/Game.EXE").string(), "fd-closed"}));
    EXPECT_EQ(zuvek::platform::find_on_path("wine"), fs::absolute("bin/wine"));
}

TEST(StartGameExecutable, ExecutablesWithTheBitStartDirectlyOthersFailWithoutWine) {
    zuvek::test::TempWorkDir work;
    fs::create_directories("bin");
    fs::create_directories("Game");
    write_start_recorder(fs::absolute("bin/wine"), fs::absolute("wine-marker"));
    write_start_recorder(fs::absolute("Game/game.exe"), fs::absolute("game-marker"));
    ScopedPath path(fs::absolute("bin").string() + ":/usr/bin:/bin");
    zuvek::platform::start_game_executable(fs::absolute("Game/game.exe"), fs::absolute("Game"));
    EXPECT_EQ(wait_for_start_record("game-marker").front(), fs::absolute("Game").string());
    EXPECT_FALSE(fs::exists("wine-marker"));

    write_start_recorder(fs::absolute("Game/other.exe"), fs::absolute("other-marker"), false);
    ScopedPath without_wine("/usr/bin:/bin");
    if (!zuvek::platform::find_on_path("wine").empty())
        GTEST_SKIP() << "a real wine is installed";
    EXPECT_THROW(zuvek::platform::start_game_executable(fs::absolute("Game/other.exe"),
                                                        fs::absolute("Game")),
                 std::system_error);
}

}  // namespace
