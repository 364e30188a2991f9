#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "platform/executable.h"
#include "platform/process.h"
#include "support/files.h"
#include "support/https_server.h"
#include "support/update_fixtures.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace zuvek;

TEST(ConsoleStart, StartsDetachedInItsOwnSessionWithNothingInherited) {
    test::TempWorkDir work;
    fs::create_directories("bin");
    const auto probe = fs::path("bin") / platform::program_file_name("probe");
    fs::copy_file(test::probe_program(), probe);
#ifndef _WIN32
    int inheritable = open("/dev/null", O_RDONLY);  // no close-on-exec on purpose
    ASSERT_GE(inheritable, 0);
#endif

    platform::start_in_new_console(probe, {"one", "two words"});
#ifndef _WIN32
    close(inheritable);
#endif

    auto record = test::wait_for_probe_record(work.path() / "bin");
    ASSERT_FALSE(record.empty()) << "the program did not run";
    EXPECT_EQ(record["cwd"], std::vector<std::string>{fs::current_path().string()});
    EXPECT_EQ(record["session_leader"], std::vector<std::string>{"yes"});
    EXPECT_EQ(record["arg"], (std::vector<std::string>{"one", "two words"}));
    EXPECT_EQ(record["fd"], (std::vector<std::string>{"0", "1", "2"}));
}

TEST(ConsoleStart, ProgramThatCannotStartIsReported) {
    test::TempWorkDir work;
    test::write_file("not_a_program", "plain text");
    for (const char* program : {"absent", "not_a_program"}) {
        EXPECT_THROW(platform::start_in_new_console(program), std::system_error) << program;
    }
}

}  // namespace
