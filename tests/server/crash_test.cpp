#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/http/client.h"
#include "raw_connection.h"
#include "store_fixture.h"
#include "support/https_server.h"

extern char** environ;

namespace zuvek::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The real zuvek-store-server program on a data folder, its output in a file.
class ServerProgram {
  public:
    // `kill_at`: the step of a change at which the program kills itself as kill -9 would.
    ServerProgram(const fs::path& data, const fs::path& log, const std::string& kill_at = "")
        : log_(log) {
        fs::remove(log_);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string program = ZUVEK_STORE_SERVER_PROGRAM;
        std::vector<std::string> arguments{program, "--port", "0", "--data", data.string()};
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables;
        for (char** variable = environ; *variable; ++variable)
            if (!std::string_view(*variable).starts_with("ZUVEK_STORE_KILL_AT="))
                variables.emplace_back(*variable);
        if (!kill_at.empty())
            variables.push_back("ZUVEK_STORE_KILL_AT=" + kill_at);
        std::vector<char*> envp;
        for (auto& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        port_ = wait_for_port();
    }

    ~ServerProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    int port() const { return port_; }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

    void kill_hard() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Whether the program was killed by SIGKILL (its own, at the step it was told).
    bool was_killed() {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_)
            return false;
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

  private:
    int wait_for_port() const {
        const std::regex listening(R"(Слушает https://127\.0\.0\.1:(\d+))");
        for (int i = 0; pid_ > 0 && i < 600; ++i) {
            std::ifstream in(log_);
            std::stringstream text;
            text << in.rdbuf();
            std::smatch match;
            const std::string output = text.str();
            if (std::regex_search(output, match, listening))
                return std::stoi(match[1]);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    }

    fs::path log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

std::vector<std::string> query(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                if (const auto* text = sqlite3_column_text(statement, 0))
                    rows.emplace_back(reinterpret_cast<const char*>(text));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string sign_in(const std::string& origin, const fs::path& ca) {
    UseServer trust(origin, ca);
    http::Client client;
    auto response = client.send(http::Request::json(
        "POST", origin + "/users/login/", R"({"login": "player", "password": "player123"})"));
    return json::parse(response.body, nullptr, false).value("access_token", "");
}

http::Response send_as_player(const ServerProgram& server, const fs::path& data,
                              http::Request request) {
    UseServer trust(server.origin(), data / "tls" / "ca.pem");
    http::Client client;
    request.headers.emplace_back("Authorization",
                                 "Bearer " + sign_in(server.origin(), data / "tls" / "ca.pem"));
    try {
        return client.send(request);
    } catch (const std::exception&) {
        return {};  // the program died while it answered
    }
}

http::Response submit_game(const ServerProgram& server, const fs::path& data,
                           const fs::path& scratch) {
    std::ofstream(scratch / "game.zip") << "PK\x03\x04 not much of a game";
    std::ofstream(scratch / "cover.png") << png_picture();
    http::Request request;
    request.method = "POST";
    request.url = server.origin() + "/submissions/";
    request.multipart = http::Multipart()
                            .add_text("title", "Crash Test")
                            .add_text("description", "d")
                            .add_text("price", "0")
                            .add_text("version", "1.0")
                            .add_file("file", scratch / "game.zip", "game.zip")
                            .add_file("cover", scratch / "cover.png", "cover.png");
    return send_as_player(server, data, std::move(request));
}

http::Response change_avatar(const ServerProgram& server, const fs::path& data,
                             const fs::path& picture) {
    http::Request request;
    request.method = "PUT";
    request.url = server.origin() + "/profile/avatar";
    request.multipart = http::Multipart().add_file("file", picture, "me.png");
    return send_as_player(server, data, std::move(request));
}

std::string player_avatar(const fs::path& data) {
    const auto avatar =
        query(data / "store.db", "SELECT avatar_file FROM users WHERE username = 'player'");
    return avatar.empty() ? "" : avatar.front();
}

// Starts a game upload that announces far more than it sends; returns once its file is being
// written into uploads/.
std::unique_ptr<RawConnection> start_upload(int port, const fs::path& data,
                                            const std::string& token) {
    auto connection = std::make_unique<RawConnection>(port, data / "tls" / "ca.pem");
    std::string form;
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"title", "Crash Test"}, {"description", "d"}, {"price", "0"}, {"version", "1.0"}})
        form += "--cut\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
                "\r\n";
    form +=
        "--cut\r\nContent-Disposition: form-data; name=\"file\"; filename=\"crash.zip\"\r\n\r\n";
    form += "PK" + std::string(1 << 20, 'x');
    connection->send("POST /submissions/ HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " +
                     token +
                     "\r\nContent-Type: multipart/form-data; boundary=cut\r\n"
                     "Content-Length: " +
                     std::to_string(64 << 20) + "\r\n\r\n" + form);
    for (int i = 0; i < 200 && files_in(data / "uploads").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return connection;
}

// Every stored picture and package has its row, every row its file.
void expect_rows_and_files_agree(const fs::path& data) {
    const fs::path database = data / "store.db";
    const std::pair<const char*, const char*> stores[] = {
        {"packages", "SELECT package_file FROM games UNION SELECT package_file FROM submissions"},
        {"storage/covers", "SELECT cover_file FROM games UNION SELECT cover_file FROM submissions"},
        {"storage/avatars", "SELECT avatar_file FROM users WHERE avatar_file IS NOT NULL"}};
    for (const auto& [folder, sql] : stores) {
        const auto named = query(database, sql);
        EXPECT_EQ(files_in(data / folder), std::set<std::string>(named.begin(), named.end()))
            << folder;
    }
}

TEST(CrashTest, AfterAKillDuringAnUploadTheNextStartLeavesNoStrayFileAndASoundDatabase) {
    const fs::path scratch = make_temp_folder("zuvek-crash");
    const fs::path data = scratch / "data";
    const fs::path log = scratch / "server.log";
    {
        ServerProgram server(data, log);
        ASSERT_GT(server.port(), 0);
        const std::string token = sign_in(server.origin(), data / "tls" / "ca.pem");
        ASSERT_FALSE(token.empty());
        auto upload = start_upload(server.port(), data, token);
        ASSERT_FALSE(files_in(data / "uploads").empty());
        server.kill_hard();
    }
    // What a crash between storing a file and committing its row left in older versions.
    const std::string orphan = std::string(32, 'f');
    for (const char* folder : {"packages", "storage/covers", "storage/avatars"})
        std::ofstream(data / folder / (orphan + ".bin")) << "stray";

    ServerProgram server(data, log);
    ASSERT_GT(server.port(), 0);
    EXPECT_TRUE(files_in(data / "uploads").empty());
    expect_rows_and_files_agree(data);
    const fs::path database = data / "store.db";
    EXPECT_EQ(query(database, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(query(database, "SELECT title FROM submissions WHERE title = 'Crash Test'").size(),
              0u);
    // And it serves as before.
    EXPECT_FALSE(sign_in(server.origin(), data / "tls" / "ca.pem").empty());
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

TEST(CrashTest, AKillBeforeASubmissionsRowIsCommittedLeavesNeitherRowNorFiles) {
    const fs::path scratch = make_temp_folder("zuvek-crash");
    const fs::path data = scratch / "data";
    const fs::path log = scratch / "server.log";
    {
        ServerProgram server(data, log, "submission-files-placed");
        ASSERT_GT(server.port(), 0);
        submit_game(server, data, scratch);
        ASSERT_TRUE(server.was_killed()) << "the program never reached the step";
    }
    ServerProgram server(data, log);
    ASSERT_GT(server.port(), 0);
    EXPECT_TRUE(
        query(data / "store.db", "SELECT id FROM submissions WHERE title = 'Crash Test'").empty());
    expect_rows_and_files_agree(data);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

// The earlier avatar was acknowledged: until the new one's row is committed it is the one that
// counts, and afterwards the new one.
TEST(CrashTest, AKillDuringAnAvatarChangeKeepsTheAvatarTheRowNames) {
    for (const auto& [step, new_one_counts] :
         {std::pair{"avatar-placed", false}, std::pair{"avatar-committed", true}}) {
        const fs::path scratch = make_temp_folder("zuvek-crash");
        const fs::path data = scratch / "data";
        const fs::path log = scratch / "server.log";
        std::ofstream(scratch / "first.png") << png_picture();
        std::ofstream(scratch / "second.png") << png_picture();
        std::string first;
        {
            ServerProgram server(data, log);
            ASSERT_EQ(change_avatar(server, data, scratch / "first.png").status, 200) << step;
            first = player_avatar(data);
        }
        {
            ServerProgram server(data, log, step);
            change_avatar(server, data, scratch / "second.png");
            ASSERT_TRUE(server.was_killed()) << step;
        }
        ServerProgram server(data, log);
        ASSERT_GT(server.port(), 0);
        const std::string named = player_avatar(data);
        EXPECT_EQ(named != first, new_one_counts) << step;
        EXPECT_EQ(files_in(data / "storage/avatars"), std::set<std::string>{named}) << step;
        expect_rows_and_files_agree(data);
        UseServer trust(server.origin(), data / "tls" / "ca.pem");
        http::Client client;
        http::Request picture;
        picture.url = server.origin() + "/storage/avatars/" + named;
        EXPECT_EQ(client.send(picture).status, 200) << step;
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }
}

}  // namespace
}  // namespace zuvek::test
