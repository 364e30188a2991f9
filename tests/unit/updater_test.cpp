#include "core/updater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "support/files.h"
#include "support/https_server.h"
#include "support/update_fixtures.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace zuvek;
using test::ZipMember;

const std::string EXIT_PROMPT = "Нажмите Enter для выхода...";

class UpdaterRun : public ::testing::Test {
  protected:
    // Handlers are registered before the server starts, at the first run.
    void serve(const std::string& path, std::string body, std::string type = "application/zip") {
        server.server().Get(path, [body, type](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, type);
        });
    }

    std::vector<std::string> run(const std::vector<std::string>& args) {
        if (!server_started)
            server.start();
        server_started = true;
        updater::Options options{&input, &errors, std::chrono::milliseconds(0)};
        outcome = updater::run(args, options);
        return console.lines();
    }

    std::string url(const std::string& path) const { return server.origin() + path; }

    std::vector<std::string> header() const {
        return {"--- ОБНОВЛЕНИЕ ---", "Папка лаунчера: " + fs::absolute(folder).string(),
                "Ожидаемый файл лаунчера: launcher"};
    }

    // The line after the one the routine's waits consumed.
    std::string next_input_line() {
        std::string line;
        std::getline(input, line);
        return line;
    }

    test::HttpsServer server;
    test::UseServer use_server{server};
    // A build without a key takes builds unsigned; SignedUpdaterRun below checks signatures.
    test::UseUpdateKey no_key{""};
    test::TempWorkDir work;
    test::ConsoleCapture console;
    std::istringstream input{"\nsecond line\n"};
    std::ostringstream errors;
    fs::path folder = work.path() / "app";
    fs::path launcher = folder / "launcher";
    bool server_started = false;
    updater::Outcome outcome;

    void SetUp() override {
        fs::create_directories(folder);
        test::write_file(launcher, "old build");
    }
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> slice(const std::vector<std::string>& lines, std::size_t from,
                               std::size_t count) {
    from = std::min(from, lines.size());
    count = std::min(count, lines.size() - from);
    return {lines.begin() + long(from), lines.begin() + long(from + count)};
}

std::vector<std::string> tail(const std::vector<std::string>& lines, std::size_t count) {
    return slice(lines, lines.size() - std::min(count, lines.size()), count);
}

TEST_F(UpdaterRun, FewerThanTwoArgumentsOnlyAskForEnter) {
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {url("/build.zip")}}) {
        test::ConsoleCapture capture;
        std::istringstream one_answer("\nsecond line\n");
        updater::Options options{&one_answer, &errors, std::chrono::milliseconds(0)};
        EXPECT_EQ(updater::main(args, options), 0);
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{"Error: Missing arguments.", EXIT_PROMPT}));
        std::string rest;
        std::getline(one_answer, rest);
        EXPECT_EQ(rest, "second line") << "the wait reads exactly one line";
    }
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(test::read_file(launcher), "old build");
}

// Inside a launcher without a terminal there is nobody to press Enter: the wait ends at once
// and ends its line.
TEST_F(UpdaterRun, WithoutInputWaitsEndAtOnce) {
    updater::Options options{nullptr, &errors, std::chrono::milliseconds(0)};
    updater::main({}, options);
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"Error: Missing arguments.", EXIT_PROMPT, ""}));
}

TEST_F(UpdaterRun, MissingBuildIsCriticalAndLeavesLauncherAlone) {
    auto lines = run({url("/builds/missing.zip"), launcher.string()});

    auto expected = header();
    expected.push_back("Скачивание обновления с " + url("/builds/missing.zip") + "...");
    EXPECT_EQ(slice(lines, 0, 4), expected);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(lines[4].starts_with("КРИТИЧЕСКАЯ ОШИБКА: 404")) << lines[4];
    EXPECT_EQ(lines[5], EXIT_PROMPT);
    EXPECT_NE(errors.str().find("404"), std::string::npos) << "diagnostics go to the error stream";
    EXPECT_EQ(next_input_line(), "second line");
    EXPECT_EQ(test::read_file(launcher), "old build");
    EXPECT_FALSE(fs::exists(folder / "launcher.old"));
}

TEST_F(UpdaterRun, BodyThatIsNotZipStopsBeforeTheLauncherIsTouched) {
    const std::vector<std::pair<std::string, std::string>> bodies = {
        {"/page", "<html><body>Not here</body></html>"}, {"/empty", ""}};
    for (const auto& [path, body] : bodies)
        serve(path, body, "text/html");
    for (const auto& [path, body] : bodies) {
        test::ConsoleCapture capture;
        run({url(path), launcher.string()});
        auto expected = header();
        expected.insert(expected.end(),
                        {"Скачивание обновления с " + url(path) + "...", "Скачивание завершено.",
                         "ОШИБКА: Скачанный файл не ZIP!", "Нажмите Enter..."});
        EXPECT_EQ(capture.lines(), expected) << path;
        EXPECT_EQ(test::read_file(folder / "update.zip"), body);
        EXPECT_EQ(test::read_file(launcher), "old build");
    }
}

TEST_F(UpdaterRun, LauncherInsideAFolderIsNotFoundBeforeAnythingMoves) {
    serve("/build.zip", test::make_zip({{"build/", ""}, {"build/launcher", "new", true}}));
    auto lines = run({url("/build.zip"), launcher.string()});

    auto expected = header();
    expected.insert(expected.end(),
                    {"Скачивание обновления с " + url("/build.zip") + "...",
                     "Скачивание завершено.", "ОШИБКА: Файл launcher НЕ НАЙДЕН в папке!",
                     "Проверьте, что внутри ZIP архива лежит файл с именем 'launcher', а не папка "
                     "или другое имя.",
                     EXIT_PROMPT});
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(test::read_file(launcher), "old build");
    EXPECT_FALSE(fs::exists(folder / "launcher.old"));
    EXPECT_FALSE(fs::exists(folder / "build"));
    EXPECT_TRUE(fs::exists(folder / "update.zip"));
}

std::vector<std::string> names(const test::FolderContent& content) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : content)
        names.push_back(name + " (" + std::to_string(bytes.size()) + " bytes)");
    return names;
}

// Whatever is wrong with a build, the launcher folder is as it was before the run, and the old
// launcher starts.
TEST_F(UpdaterRun, ABadBuildLeavesTheOldBuildInPlaceAndStarting) {
    const auto old_launcher = test::read_file(test::probe_program());
    struct Case {
        std::string label;
        std::vector<ZipMember> members;
        std::function<void()> prepare;
        std::string failure;  // its console line, after "ОШИБКА: " or "КРИТИЧЕСКАЯ ОШИБКА: "
        // The beginnings of the lines of the steps taken before the failure, the old build's
        // return among them.
        std::vector<std::string> lines_before_it = {};
    };
    const std::string backup_line = "Старый файл переименован в: launcher.old";
    const std::string restored_line = "Предыдущая версия восстановлена.";
    const std::vector<Case> cases = {
        {"no launcher",
         {{"readme.txt", "new notes"}, {"support.dat", "new support"}},
         [] {},
         "Файл launcher НЕ НАЙДЕН в папке!"},
        {"a damaged launcher",
         {{"launcher", "the damaged new launcher", true, true}, {"support.dat", "new support"}},
         [] {},
         "launcher: CRC error"},
        {"a damaged member after the launcher",
         {{"launcher", "new launcher", true},
          {"support.dat", "new support"},
          {"data/readme.txt", "damaged notes of the new build", false, true}},
         [] {},
         "data/readme.txt: CRC error"},
        {"a member below a file of the old build",
         {{"launcher", "new launcher", true}, {"support.dat/x", "new support"}},
         [] {},
         "не удалось записать: " + (fs::absolute(folder) / "support.dat" / "x").string()},
        {"a member over a folder",
         {{"launcher", "new launcher", true},
          {"support.dat", "new support"},
          {"saves", "a file where the player's saves are"}},
         [this] { test::write_file(folder / "saves" / "slot1", "saved game"); },
         "не удалось записать: " + (fs::absolute(folder) / "saves").string(),
         {backup_line, "Распаковка архива...", restored_line}},
        {"a backup that cannot be made, then a member over a folder",
         {{"launcher", "new launcher", true},
          {"support.dat", "new support"},
          {"saves", "a file where the player's saves are"}},
         [this] {
             test::write_file(folder / "saves" / "slot1", "saved game");
             fs::create_directories(folder / "launcher.old");
             test::write_file(folder / "launcher.old" / "kept", "in the way");
         },
         "не удалось записать: " + (fs::absolute(folder) / "saves").string(),
         {"ВНИМАНИЕ: Не удалось переименовать старый файл: ", "Распаковка архива...",
          restored_line}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.label);
        const auto path = "/build" + std::to_string(i) + ".zip";
        serve(path, test::make_zip(c.members));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.label);
        test::remove_folder(folder);
        fs::create_directories(folder / "saves");
        test::write_file(launcher, old_launcher);
        fs::permissions(launcher, fs::perms(0755));
        test::write_file(folder / "support.dat", "old support");
        c.prepare();
        const auto before = test::folder_content(folder);
        test::ConsoleCapture capture;

        const auto url_of_case = url("/build" + std::to_string(i) + ".zip");
        run({url_of_case, launcher.string()});

        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(outcome.failure, c.failure);
        const auto lines = capture.lines();
        const auto downloaded = std::find(lines.begin(), lines.end(), "Скачивание завершено.");
        const auto failed = std::find_if(downloaded, lines.end(), [&](const std::string& line) {
            return line == "ОШИБКА: " + c.failure || line == "КРИТИЧЕСКАЯ ОШИБКА: " + c.failure;
        });
        ASSERT_NE(failed, lines.end()) << testing::PrintToString(lines);
        const std::vector<std::string> steps(downloaded + 1, failed);
        EXPECT_TRUE(std::equal(steps.begin(), steps.end(), c.lines_before_it.begin(),
                               c.lines_before_it.end(),
                               [](const std::string& line, const std::string& beginning) {
                                   return line.starts_with(beginning);
                               }))
            << testing::PrintToString(steps);
        auto after = test::folder_content(folder);
        EXPECT_TRUE(after.erase("update.zip"));
        EXPECT_TRUE(after == before) << "now: " << testing::PrintToString(names(after));
        if (!platform::WINDOWS) {
            EXPECT_EQ(fs::status(launcher).permissions() & fs::perms::all, fs::perms(0755));
        }

        EXPECT_NO_THROW(platform::start_in_new_console(launcher));
        EXPECT_FALSE(test::wait_for_probe_record(folder, std::chrono::seconds(5)).empty())
            << "the old launcher starts";
        fs::remove(folder / "probe_record.txt");
    }
}

TEST_F(UpdaterRun, MembersAreWrittenInsideTheLauncherFolderWhateverTheirNames) {
    fs::path deep = work.path() / "deep" / "app";
    fs::create_directories(deep);
    serve("/build.zip",
          test::make_zip({{"../../a", "A"},
                          {"C:/b", "B"},
                          {"\\\\share\\c", "C"},
                          {"/abs/./d", "D"},
                          {"e/../f", "F"},
                          {"launcher", test::read_file(test::probe_program()), true}}));
    auto lines = run({url("/build.zip"), (deep / "launcher").string()});

    for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
             {"a", "A"}, {"b", "B"}, {"c", "C"}, {"abs/d", "D"}, {"e/f", "F"}}) {
        ASSERT_TRUE(fs::exists(deep / name)) << name;
        EXPECT_EQ(test::read_file(deep / name), content) << name;
    }
    for (const auto& outside : {work.path() / "a", work.path() / "deep" / "a", fs::path("/abs")}) {
        EXPECT_FALSE(fs::exists(outside)) << outside;
    }
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("Старый файл");
    })) << "nothing to back up without a launcher file";
    EXPECT_TRUE(contains(lines, "Распаковка завершено."));
    EXPECT_EQ(lines.back(), "Очистка завершена.");
    EXPECT_FALSE(test::wait_for_probe_record(deep).empty());
}

TEST_F(UpdaterRun, LeftOversOfAnEarlierRunAreReplaced) {
    const auto new_launcher = test::read_file(test::probe_program());
    serve("/build.zip",
          test::make_zip({{"launcher", new_launcher, true}, {"readme.txt", "new build notes"}}));
    test::write_file(folder / "update.zip", "stale download");
    test::write_file(folder / "launcher.old", "older build");

    auto lines = run({url("/build.zip"), launcher.string()});

    EXPECT_TRUE(contains(lines, "Старый файл переименован в: launcher.old"));
    EXPECT_TRUE(contains(lines, " -> launcher.old"));
    EXPECT_EQ(lines.back(), "Очистка завершена.");
    EXPECT_EQ(test::read_file(launcher), new_launcher);
    EXPECT_EQ(test::read_file(folder / "readme.txt"), "new build notes");
    EXPECT_FALSE(fs::exists(folder / "update.zip"));
    EXPECT_FALSE(fs::exists(folder / "launcher.old"));
}

TEST_F(UpdaterRun, SuccessfulRunStartsTheNewLauncherAndCleansUp) {
    serve("/builds/new.zip",
          test::make_zip({{"launcher", test::read_file(test::probe_program()), true},
                          {"data/", ""},
                          {"data/readme.txt", "notes"}}));
    server.server().Get("/latest", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/builds/new.zip");
    });
    auto lines = run({url("/latest"), "app/launcher", "ignored third argument"});

    EXPECT_EQ(slice(lines, 0, 3), header());
    EXPECT_TRUE(contains(lines, "Старый файл переименован в: launcher.old"));
    EXPECT_TRUE(contains(lines, " -> launcher"));
    EXPECT_TRUE(contains(lines, " -> data"));
    EXPECT_EQ(tail(lines, 3),
              (std::vector<std::string>{"УСПЕХ: Файл launcher найден. Запускаю...",
                                        "Очистка временных файлов...", "Очистка завершена."}));
    EXPECT_FALSE(fs::exists(folder / "update.zip"));
    EXPECT_FALSE(fs::exists(folder / "launcher.old"));
    EXPECT_EQ(test::read_file(folder / "data" / "readme.txt"), "notes");

    auto record = test::wait_for_probe_record(folder);
    ASSERT_FALSE(record.empty()) << "the new launcher was not started";
    EXPECT_EQ(record["cwd"], std::vector<std::string>{fs::current_path().string()});
    EXPECT_TRUE(record["arg"].empty());

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/builds/new.zip");
    EXPECT_FALSE(requests[1].has_header("Authorization"));
    EXPECT_EQ(requests[1].header("User-Agent").find("ZuvekLauncher"), std::string::npos);
}

// The console is the program's report; the launcher running the routine learns the ending here.
TEST_F(UpdaterRun, EveryEndingTellsWhetherTheNewBuildWasStarted) {
    serve("/page", "<html>Not here</html>", "text/html");
    serve("/nested.zip", test::make_zip({{"build/launcher", "new", true}}));
    serve("/good.zip",
          test::make_zip({{"launcher", test::read_file(test::probe_program()), true}}));
    struct Case {
        std::vector<std::string> args;
        bool succeeded;
        std::string failure;  // the beginning of its text
    };
    const std::vector<Case> cases = {
        {{}, false, "Error: Missing arguments."},
        {{url("/missing.zip"), launcher.string()}, false, "404 Client Error: Not Found"},
        {{url("/page"), launcher.string()}, false, "Скачанный файл не ZIP!"},
        {{url("/nested.zip"), launcher.string()}, false, "Файл launcher НЕ НАЙДЕН в папке!"},
        {{url("/good.zip"), launcher.string()}, true, ""},
    };
    for (const auto& c : cases) {
        const auto lines = run(c.args);
        EXPECT_EQ(outcome.succeeded, c.succeeded) << testing::PrintToString(c.args);
        EXPECT_TRUE(outcome.failure.starts_with(c.failure)) << outcome.failure;
        EXPECT_EQ(outcome.failure.empty(), c.succeeded) << outcome.failure;
    }
    EXPECT_FALSE(test::wait_for_probe_record(folder).empty());
}

TEST_F(UpdaterRun, OnlyHttpsUrlsAreDownloaded) {
    std::string plain = "http://127.0.0.1:" + std::to_string(server.port()) + "/build.zip";
    auto lines = run({plain, launcher.string()});

    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(slice(lines, 0, 3), header());
    EXPECT_TRUE(lines[3].starts_with("КРИТИЧЕСКАЯ ОШИБКА: ")) << lines[3];
    EXPECT_NE(lines[3].find(plain), std::string::npos);
    EXPECT_EQ(lines[4], EXIT_PROMPT);
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_FALSE(fs::exists(folder / "update.zip"));
}

TEST_F(UpdaterRun, RedirectOffTlsIsRefused) {
    httplib::Server plain;
    plain.Get("/build.zip", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(test::make_zip({{"launcher", "new"}}), "application/zip");
    });
    int plain_port = plain.bind_to_any_port("127.0.0.1");
    std::thread plain_thread([&] { plain.listen_after_bind(); });
    while (!plain.is_running())
        std::this_thread::yield();
    std::string plain_url = "http://127.0.0.1:" + std::to_string(plain_port) + "/build.zip";
    server.server().Get("/build.zip", [plain_url](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(plain_url);
    });

    auto lines = run({url("/build.zip"), launcher.string()});
    plain.stop();
    plain_thread.join();

    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(lines[4].starts_with("КРИТИЧЕСКАЯ ОШИБКА: ")) << lines[4];
    EXPECT_NE(lines[4].find(plain_url), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "update.zip"));
    EXPECT_EQ(test::read_file(launcher), "old build");
}

// A build is code the launcher will run: it comes from the store's own origin or not at all.
TEST_F(UpdaterRun, BuildsFromAnotherOriginAreRefusedUnasked) {
    const std::string other = test::loopback_origin("https", server.port() + 1);
    const std::vector<std::string> elsewhere = {server.origin() + "@other.example/build.zip",
                                                other + "/build.zip",
                                                "https://other.example/build.zip"};
    for (const auto& build_url : elsewhere) {
        SCOPED_TRACE(build_url);
        test::ConsoleCapture capture;
        run({build_url, launcher.string()});
        const auto lines = capture.lines();
        auto expected = header();
        expected.push_back("КРИТИЧЕСКАЯ ОШИБКА: обновление скачивается только с сервера магазина " +
                           server.origin() + ", а не с " + build_url);
        expected.push_back(EXIT_PROMPT);
        EXPECT_EQ(slice(lines, 0, 5), expected);
    }
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(test::read_file(launcher), "old build");
}

TEST_F(UpdaterRun, ARedirectToAnotherOriginIsNotFollowed) {
    test::HttpsServer elsewhere;
    elsewhere.server().Get("/build.zip", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(test::make_zip({{"launcher", "a build from elsewhere", true}}),
                        "application/zip");
    });
    elsewhere.start();
    // The other server's certificate is trusted too, so only the origin rule can refuse it.
    const auto both_cas = work.path() / "both-cas.pem";
    test::write_file(both_cas,
                     test::read_file(server.ca_file()) + test::read_file(elsewhere.ca_file()));
    test::UseServer both{server.origin(), both_cas};
    const std::string target = elsewhere.origin() + "/build.zip";
    server.server().Get("/build.zip", [target](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(target);
    });

    const auto lines = run({url("/build.zip"), launcher.string()});

    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(lines[4].starts_with("КРИТИЧЕСКАЯ ОШИБКА: ")) << lines[4];
    EXPECT_NE(lines[4].find(target), std::string::npos) << lines[4] << " " << target;
    EXPECT_EQ(elsewhere.request_count(), 0u);
    EXPECT_FALSE(fs::exists(folder / "update.zip"));
    EXPECT_EQ(test::read_file(launcher), "old build");
}

TEST_F(UpdaterRun, ClosingLauncherKeepsTheFileStepsFromStarting) {
    serve("/build.zip", test::make_zip({{"launcher", test::read_file(test::probe_program()), true},
                                        {"readme.txt", "notes"}}));
    auto held = updater::hold_back_file_steps();
    std::thread routine([&] { run({url("/build.zip"), launcher.string()}); });

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!console.contains("Скачивание завершено.") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(console.contains("Скачивание завершено."));
    EXPECT_FALSE(console.contains("Распаковка архива..."));
    EXPECT_EQ(test::read_file(launcher), "old build");

    held.unlock();
    routine.join();
    EXPECT_TRUE(console.contains("Распаковка завершено."));
    EXPECT_TRUE(fs::exists(folder / "readme.txt"));
}

// The program itself: lines on standard output, diagnostics on the error stream, a closed
// standard input ends every wait, and the exit status is 0 whichever way the run ends.
TEST_F(UpdaterRun, ProgramEndsWithStatusZeroOnEveryPath) {
    server.start();
    server_started = true;
    const std::vector<std::string> store = {"ZUVEK_CA_BUNDLE=" + server.ca_file().string(),
                                            "ZUVEK_BASE_URL=" + server.origin()};
    struct Case {
        std::vector<std::string> args;
        std::string expected_out;
    };
    const std::vector<Case> cases = {
        {{}, "Error: Missing arguments.\n" + EXIT_PROMPT + "\n"},
        {{url("/builds/missing.zip"), launcher.string()}, "КРИТИЧЕСКАЯ ОШИБКА: 404"},
        {{"http://insecure.example/l.zip", launcher.string()}, "КРИТИЧЕСКАЯ ОШИБКА: "},
        {{"https://other.example/l.zip", launcher.string()},
         "КРИТИЧЕСКАЯ ОШИБКА: обновление скачивается только с сервера магазина " + server.origin() +
             ", а не с https://other.example/l.zip\n"},
    };
    for (const auto& c : cases) {
        auto result = test::run_program(test::updater_program(), c.args, store);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_NE(result.out.find(c.expected_out), std::string::npos) << result.out;
        EXPECT_TRUE(result.out.ends_with(EXIT_PROMPT + "\n")) << result.out;
    }
    EXPECT_EQ(test::read_file(launcher), "old build");
}

// A launcher built with the store's key, with builds that carry their signature beside them.
class SignedUpdaterRun : public UpdaterRun {
  protected:
    // `archive` at `path`, and at `path` + ".sig" the `signature` file, or nothing.
    void serve_build(const std::string& path, const std::string& archive,
                     const std::optional<std::string>& signature) {
        serve(path, archive);
        if (signature)
            serve(path + ".sig", *signature, "text/plain");
    }

    test::UseUpdateKey key{test::update_signing_key().public_key_base64()};
    const std::string build = test::make_zip(
        {{"launcher", test::read_file(test::probe_program()), true}, {"data/readme.txt", "notes"}});
};

const std::string SIGNATURE_REFUSED = "подпись обновления не подтверждена";

TEST_F(SignedUpdaterRun, ABuildWithTheStoresSignatureUpdates) {
    // Redirected, as a store may send the newest build's address on: the signature lies beside
    // the archive where the download ended.
    serve_build("/builds/new.zip", build, test::update_signature(build) + "\n");
    server.server().Get("/latest", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/builds/new.zip");
    });

    const auto lines = run({url("/latest"), launcher.string()});

    EXPECT_TRUE(outcome.succeeded) << outcome.failure;
    auto expected = header();
    expected.insert(expected.end(),
                    {"Скачивание обновления с " + url("/latest") + "...", "Скачивание завершено.",
                     "Проверка подписи обновления с " + url("/builds/new.zip.sig") + "...",
                     "Подпись обновления подтверждена."});
    EXPECT_EQ(slice(lines, 0, expected.size()), expected);
    EXPECT_EQ(lines.back(), "Очистка завершена.");
    EXPECT_EQ(test::read_file(launcher), test::read_file(test::probe_program()));
    EXPECT_EQ(test::read_file(folder / "data" / "readme.txt"), "notes");
    EXPECT_FALSE(test::wait_for_probe_record(folder).empty());
}

// Whatever is wrong with the signature, the launcher folder stays as it was, byte for byte, and
// nothing of the archive is kept.
TEST_F(SignedUpdaterRun, ABuildWithoutTheStoresSignatureIsRefusedAndNothingChanges) {
    auto tampered = build;
    tampered[tampered.size() / 2] ^= 0x01;
    const auto other_build = test::make_zip({{"launcher", "another build", true}});
    const auto good = test::update_signature(build);
    struct Case {
        std::string label;
        std::string archive;
        std::optional<std::string> signature;
        std::string reason;  // the beginning of the console's reason
    };
    const std::vector<Case> cases = {
        {"a tampered byte", tampered, good, "подпись не подходит к архиву"},
        {"another build's signature", build, test::update_signature(other_build),
         "подпись не подходит к архиву"},
        {"a signature by another key", build, tls::SigningKey::generate().sign_base64(build),
         "подпись не подходит к архиву"},
        {"no signature", build, std::nullopt, "файл подписи не скачан: 404 Client Error"},
        {"a truncated signature", build, good.substr(0, good.size() / 2),
         "файл подписи не содержит подписи Ed25519 в base64"},
        {"a signature that is no base64", build, std::string(88, '*'),
         "файл подписи не содержит подписи Ed25519 в base64"},
        {"a signature file far too long", build, std::string(4096, 'A'),
         "файл подписи не скачан: он длиннее 1024 байт"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        serve_build("/build" + std::to_string(i) + ".zip", cases[i].archive, cases[i].signature);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.label);
        const auto before = test::folder_content(folder);
        test::ConsoleCapture capture;
        input.clear();
        input.str("\n");

        run({url("/build" + std::to_string(i) + ".zip"), launcher.string()});

        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(outcome.failure, SIGNATURE_REFUSED);
        const auto lines = capture.lines();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_TRUE(lines[lines.size() - 3].starts_with("Проверка не пройдена: " + c.reason))
            << testing::PrintToString(lines);
        EXPECT_EQ(tail(lines, 2),
                  (std::vector<std::string>{"ОШИБКА: " + SIGNATURE_REFUSED, EXIT_PROMPT}));
        EXPECT_TRUE(test::folder_content(folder) == before)
            << "now: " << testing::PrintToString(names(test::folder_content(folder)));
    }
}

// The program, as the login screen starts it, trusts the key it was built with: the tests'.
TEST_F(SignedUpdaterRun, TheUpdaterProgramTakesOnlyBuildsSignedWithItsBuiltInKey) {
    ASSERT_EQ(test::update_signing_key().public_key_base64(), test::built_in_update_key())
        << "the tests need a build configured by scripts/build, with the tests' update key";
    serve_build("/other-key.zip", build, tls::SigningKey::generate().sign_base64(build));
    serve_build("/signed.zip", build, test::update_signature(build));
    server.start();
    server_started = true;
    const std::vector<std::string> store = {"ZUVEK_CA_BUNDLE=" + server.ca_file().string(),
                                            "ZUVEK_BASE_URL=" + server.origin()};

    auto refused = test::run_program(test::updater_program(),
                                     {url("/other-key.zip"), launcher.string()}, store);
    EXPECT_NE(refused.out.find("ОШИБКА: " + SIGNATURE_REFUSED + "\n"), std::string::npos)
        << refused.out;
    EXPECT_EQ(test::read_file(launcher), "old build");
    EXPECT_FALSE(fs::exists(folder / "update.zip"));

    auto updated =
        test::run_program(test::updater_program(), {url("/signed.zip"), launcher.string()}, store);
    EXPECT_NE(updated.out.find("Подпись обновления подтверждена.\n"), std::string::npos)
        << updated.out;
    EXPECT_EQ(test::read_file(launcher), test::read_file(test::probe_program()));
    EXPECT_FALSE(test::wait_for_probe_record(folder).empty());
}

TEST(UpdaterUrl, OnlyHttpsWithAHostPasses) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://store.example/builds/l.zip", true},
        {"HTTPS://store.example/x", true},
        {"https://127.0.0.1:8443", true},
        {"http://store.example/builds/l.zip", false},
        {"ftp://store.example/l.zip", false},
        {"file:///etc/passwd", false},
        {"/storage/launcher/builds/l.zip", false},
        {"https://", false},
        {"https:///x", false},
        {"", false},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(updater::is_https_url(url), expected) << url;
}

TEST(UpdaterUrl, OnlyTheStoresOwnOriginIsTheStore) {
    const std::string store = "https://store.example:8443";
    const std::vector<std::pair<std::string, bool>> cases = {
        {store + "/builds/l.zip", true},
        {store, true},
        {"HTTPS://STORE.example:8443/x", true},
        {store + "@other.example/x.zip", false},
        {store + ".other.example/x.zip", false},
        {store + "0/x.zip", false},
        {"https://store.example/x.zip", false},
        {"https://store.example:8444/x.zip", false},
        {"http://store.example:8443/x.zip", false},
        {"https://other.example/x.zip", false},
        {"https://user@store.example:8443/x.zip", true},
        {"//store.example:8443/x.zip", false},
        {"/builds/l.zip", false},
        {"", false},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(updater::is_store_url(url, store), expected) << url;
    EXPECT_TRUE(updater::is_store_url("https://store.example:443/x", "https://store.example"))
        << "the scheme's own port is the port of an origin that names none";
}

TEST(UpdaterMemberPath, NamesBecomePathsBelowTheFolder) {
    using Parts = std::vector<std::string>;
    struct Case {
        std::string name;
        Parts posix;
        Parts windows;
    };
    const std::vector<Case> cases = {
        {"launcher", {"launcher"}, {"launcher"}},
        {"a/b/c.txt", {"a", "b", "c.txt"}, {"a", "b", "c.txt"}},
        {"a\\b", {"a", "b"}, {"a", "b"}},
        {"a/../b", {"a", "b"}, {"a", "b"}},
        {"../../x", {"x"}, {"x"}},
        {"./a//b/", {"a", "b"}, {"a", "b"}},
        {"x/./../.", {"x"}, {"x"}},
        {"/etc/passwd", {"etc", "passwd"}, {"etc", "passwd"}},
        {"C:/x", {"x"}, {"x"}},
        {"C:x", {"x"}, {"x"}},
        {"c:\\win\\x", {"win", "x"}, {"win", "x"}},
        {"\\\\share\\x", {"x"}, {"x"}},
        {"//server/share/x", {"share", "x"}, {"share", "x"}},
        {"ab:c", {"ab:c"}, {"ab_c"}},
        {"what?.txt...", {"what?.txt..."}, {"what_.txt"}},
        {"<>|\"*", {"<>|\"*"}, {"_____"}},
        {"dir./...", {"dir.", "..."}, {"dir"}},
        {"", {}, {}},
        {"..", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updater::member_path_parts(c.name, false), c.posix) << c.name;
        EXPECT_EQ(updater::member_path_parts(c.name, true), c.windows) << c.name;
    }
}

}  // namespace
