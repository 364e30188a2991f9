#include "app/launcher_update.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/launcher.h"
#include "core/config.h"
#include "gui_support/dialog_recorder.h"
#include "gui_support/qt_print.h"
#include "gui_support/screen_test.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"
#include "platform/executable.h"
#include "platform/utf8_path.h"
#include "support/files.h"
#include "support/https_server.h"
#include "support/update_fixtures.h"
#include "support/zip_builder.h"

namespace zuvek {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The server announces the version this launcher already has.
std::string current_version_answer() {
    return json{{"latest_version", config::LAUNCHER_VERSION}}.dump();
}

const std::string VERSION_PATH = "/launcher/version/";

// A running launcher whose executable is a file of the test's own, with a server that gives
// the version answers queued for it (the last one repeats).
class LauncherUpdateTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        fs::create_directories(folder);
        test::write_file(launcher_file, "old build");
        platform::override_executable_path(launcher_file);
        version_handler = [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            auto [status, body] = answers.size() > 1 ? answers.front() : answers.back();
            if (answers.size() > 1)
                answers.erase(answers.begin());
            res.status = status;
            res.set_content(body, "application/json");
        };
    }

    void TearDown() override {
        ScreenTest::TearDown();
        platform::override_executable_path(std::nullopt);
    }

    void answer_versions(std::vector<std::pair<int, std::string>> queued) {
        std::lock_guard lock(mutex);
        answers = std::move(queued);
    }

    std::string url(const std::string& path) const { return server.origin() + path; }

    // Opens the window with the login check finding the launcher current and every later version
    // request offering 1.0.75, whose build is `body` with `signature` beside it (nothing: no
    // signature file); returns the build's address.
    std::string offer_build(std::string body, std::string type,
                            std::optional<std::string> signature) {
        const std::string build_url = url("/builds/new.zip");
        server.server().Get("/builds/new.zip",
                            [body, type](const httplib::Request&, httplib::Response& res) {
                                res.set_content(body, type);
                            });
        if (signature) {
            server.server().Get("/builds/new.zip.sig",
                                [signature](const httplib::Request&, httplib::Response& res) {
                                    res.set_content(*signature, "text/plain");
                                });
        }
        answer_versions(
            {{200, current_version_answer()},
             {200, json{{"latest_version", "1.0.75"}, {"download_url", build_url}}.dump()}});
        open_window();
        return build_url;
    }

    // The same, signed with the tests' key.
    std::string offer_build(const std::string& body, std::string type) {
        return offer_build(body, std::move(type), test::update_signature(body));
    }

    // A gated route starts the update, whose `failure` is printed and shown (in the dialog as
    // `shown`, when that is given), and the launcher stays as it was.
    void expect_failed_update_shown(const std::string& failure, std::string shown = {}) {
        if (shown.empty())
            shown = failure;
        QPointer<QPushButton> login_button = app->findChild<QPushButton*>("login_button");

        app->store_screen();

        // The loop ends with 2 once the dialog is there; the launcher quitting would end it with 0.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (dialogs.count() > 0)
                loop.exit(2);
        });
        poll.start(5);
        QTimer::singleShot(std::chrono::seconds(30), &loop, [&loop] { loop.exit(1); });
        EXPECT_EQ(loop.exec(), 2);

        EXPECT_EQ(dialogs.dialogs(),
                  (std::vector<test::RecordedDialog>{
                      {"error", "Ошибка обновления",
                       QString::fromStdString("Не удалось обновиться: " + shown)}}));
        EXPECT_TRUE(app) << "the window must stay";
        EXPECT_TRUE(login_button) << "and keep its screen";
        EXPECT_FALSE(BackgroundUpdater::running());
        EXPECT_TRUE(console.contains("[BackgroundUpdater] Ошибка при обновлении: " + failure));
        EXPECT_EQ(test::read_file(launcher_file), "old build");
        EXPECT_FALSE(fs::exists(folder / "launcher.old"));
    }

    fs::path folder = work_dir.path() / "app";
    fs::path launcher_file = folder / "launcher";
    test::UseUpdateKey update_key{test::update_signing_key().public_key_base64()};
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> answers{{200, current_version_answer()}};
};

// Whether `expected` appear in `lines` in this order, other lines between them allowed.
bool in_order(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    auto next = expected.begin();
    for (const auto& line : lines) {
        if (next != expected.end() && line == *next)
            ++next;
    }
    return next == expected.end();
}

TEST_F(LauncherUpdateTest, VersionAnswersDecideOutdatedAndTheBuildAddress) {
    open_window();
    const std::string built = config::BASE_URL() + "/storage/launcher/builds/zuvek_launcher_";
    struct Case {
        int status;
        std::string body;
        bool outdated;
        std::optional<std::string> download_url;
    };
    const std::vector<Case> cases = {
        {200, current_version_answer(), false, built + config::LAUNCHER_VERSION + ".zip"},
        {200, R"({"latest_version":"1.0.75","download_url":"https://cdn.example/l.zip"})", true,
         "https://cdn.example/l.zip"},
        {200, R"({"latest_version":"1.0.75","download_url":null})", true, built + "1.0.75.zip"},
        // The server names its builds by their path, as the login offer reads them too.
        {200, R"({"latest_version":"1.0.76","download_url":"/builds/l.zip"})", true,
         config::BASE_URL() + "/builds/l.zip"},
        {200, R"({"latest_version":"1.0.73"})", true, built + "1.0.73.zip"},
        {200, R"({"latest_version":""})", false, std::nullopt},
        {200, R"({"latest_version":null})", false, std::nullopt},
        {200, R"({"download_url":"https://cdn.example/l.zip"})", false, std::nullopt},
        {200, R"([1, 2])", false, {}},
        {500, R"({"detail":"down"})", false, {}},
    };
    for (const auto& c : cases) {
        answer_versions({{c.status, c.body}});
        EXPECT_EQ(app->_is_launcher_outdated(), c.outdated) << c.body;
        if (c.outdated || c.download_url) {
            EXPECT_EQ(app->_get_download_url(), c.download_url) << c.body;
        }
    }
}

TEST_F(LauncherUpdateTest, UnreachableServerLeavesGatedRoutesOpen) {
    test::UseServer offline{"https://127.0.0.1:1", server.ca_file()};
    app = new Launcher;
    EXPECT_FALSE(app->_is_launcher_outdated());
    EXPECT_FALSE(app->_check_update_required());
    EXPECT_EQ(dialogs.count(), 0u);
    EXPECT_FALSE(console.contains("[Launcher] Инициализация фонового обновления..."));
}

TEST_F(LauncherUpdateTest, OutdatedRouteUpdatesInProcessThenEndsTheLoop) {
    const std::string build_url =
        offer_build(test::make_zip({{"launcher", test::read_file(test::probe_program()), true}}),
                    "application/zip");
    QPointer<QPushButton> login_button = app->findChild<QPushButton*>("login_button");

    app->store_screen();
    EXPECT_TRUE(login_button) << "the route must leave the current screen";
    EXPECT_TRUE(app->_check_update_required()) << "a second gated route while the update runs";
    EXPECT_EQ(requests_to(VERSION_PATH), 3u) << "the second route asks nothing";

    QEventLoop loop;
    QTimer::singleShot(std::chrono::seconds(30), &loop, [&loop] { loop.exit(1); });
    EXPECT_EQ(loop.exec(), 0) << "the update did not end the event loop";

    EXPECT_TRUE(login_button);
    EXPECT_EQ(dialogs.count(), 0u);
    auto lines = console.lines();
    EXPECT_TRUE(in_order(
        lines, {"[Launcher] Инициализация фонового обновления...",
                "[BackgroundUpdater] Запуск процесса обновления с " + build_url + "...",
                "--- ОБНОВЛЕНИЕ ---", "Скачивание завершено.", "Подпись обновления подтверждена.",
                "Старый файл переименован в: launcher.old",
                "УСПЕХ: Файл launcher найден. Запускаю...", "Очистка завершена."}))
        << testing::PrintToString(lines);
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "[Launcher] Инициализация фонового обновления..."),
        1);
    auto record = test::wait_for_probe_record(folder);
    ASSERT_FALSE(record.empty()) << "the new launcher was not started";
    EXPECT_EQ(record["cwd"], std::vector<std::string>{fs::current_path().string()});
}

// The routine reports these failures on its console and returns; nobody reads that console.
TEST_F(LauncherUpdateTest, AnInProcessUpdateWhoseDownloadIsNoArchiveIsShownAndTheLauncherStays) {
    offer_build("<html><body>Not here</body></html>", "text/html");
    expect_failed_update_shown("Скачанный файл не ZIP!");
}

TEST_F(LauncherUpdateTest, AnInProcessUpdateWithADamagedLauncherIsShownAndTheLauncherStays) {
    offer_build(test::make_zip({{"launcher", "a new launcher, damaged on the way", true, true}}),
                "application/zip");
    expect_failed_update_shown(
        "launcher: CRC error",
        "launcher: Архив повреждён: контрольная сумма не сходится (CRC error)");
}

// A build the store did not sign is not taken on the gate's road either: the user is told, and
// the launcher stays as it was.
TEST_F(LauncherUpdateTest, AnInProcessUpdateWithoutTheStoresSignatureIsShownAndTheLauncherStays) {
    const auto build = test::make_zip({{"launcher", test::read_file(test::probe_program()), true}});
    offer_build(build, "application/zip", tls::SigningKey::generate().sign_base64(build));
    const auto before = test::folder_content(folder);
    expect_failed_update_shown("подпись обновления не подтверждена");
    EXPECT_TRUE(test::folder_content(folder) == before);
    EXPECT_TRUE(test::wait_for_probe_record(folder, std::chrono::milliseconds(500)).empty());
}

// Without a key built in, a build is taken as the store sends it.
TEST_F(LauncherUpdateTest, WithoutAKeyAnUnsignedBuildUpdatesInProcess) {
    test::UseUpdateKey no_key{""};
    offer_build(test::make_zip({{"launcher", test::read_file(test::probe_program()), true}}),
                "application/zip", std::nullopt);

    app->store_screen();
    QEventLoop loop;
    QTimer::singleShot(std::chrono::seconds(30), &loop, [&loop] { loop.exit(1); });
    EXPECT_EQ(loop.exec(), 0) << "the update did not end the event loop";

    EXPECT_EQ(dialogs.count(), 0u);
    EXPECT_FALSE(console.contains("Подпись обновления подтверждена."));
    EXPECT_EQ(requests_to("/builds/new.zip.sig"), 0u);
    EXPECT_FALSE(test::wait_for_probe_record(folder).empty()) << "the new launcher was not started";
}

TEST_F(LauncherUpdateTest, OutdatedWithoutVersionAtTheSecondRequestShowsAnError) {
    answer_versions(
        {{200, current_version_answer()}, {200, R"({"latest_version":"1.0.75"})"}, {200, R"({})"}});
    open_window();
    QPointer<QPushButton> login_button = app->findChild<QPushButton*>("login_button");

    app->profile_screen();

    EXPECT_TRUE(login_button);
    EXPECT_EQ(dialogs.dialogs(),
              (std::vector<test::RecordedDialog>{
                  {"error", "Ошибка", "Не удалось получить ссылку на обновление."}}));
    EXPECT_FALSE(console.contains("[Launcher] Инициализация фонового обновления..."));
    EXPECT_FALSE(BackgroundUpdater::running());
    EXPECT_EQ(test::read_file(launcher_file), "old build");
}

// A path glued to the origin can name another host; a build from there is never fetched.
TEST_F(LauncherUpdateTest, AGatedRouteRefusesABuildFromAnotherOrigin) {
    server.server().Get("/x.zip", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(test::make_zip({{"launcher", "a build", true}}), "application/zip");
    });
    open_window();
    // The test server answers to its other loopback name too, under which it is another origin.
    const std::string other_host = test::LOOPBACK_HOST == std::string(test::LOOPBACK_ADDRESS)
                                       ? "localhost"
                                       : test::LOOPBACK_ADDRESS;
    const std::string by_name = other_host + ":" + std::to_string(server.port());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"@" + by_name + "/x.zip", config::BASE_URL() + "@" + by_name + "/x.zip"},
        {"https://" + by_name + "/x.zip", "https://" + by_name + "/x.zip"},
        {"@other.example/x.zip", config::BASE_URL() + "@other.example/x.zip"},
        {"https://other.example/x.zip", "https://other.example/x.zip"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [download_url, refused] = cases[i];
        SCOPED_TRACE(download_url);
        answer_versions(
            {{200, json{{"latest_version", "1.0.75"}, {"download_url", download_url}}.dump()}});
        QPointer<QPushButton> login_button = app->findChild<QPushButton*>("login_button");

        app->store_screen();

        EXPECT_TRUE(login_button) << "the route must leave the current screen";
        ASSERT_EQ(dialogs.count(), i + 1);
        EXPECT_EQ(
            dialogs.dialogs().back(),
            (test::RecordedDialog{"error", "Ошибка", "Не удалось получить ссылку на обновление."}));
        EXPECT_TRUE(console.contains("[Update] Ссылка на обновление отклонена: " + refused));
        EXPECT_FALSE(BackgroundUpdater::running());
    }
    EXPECT_FALSE(console.contains("[Launcher] Инициализация фонового обновления..."));
    EXPECT_EQ(requests_to("/x.zip"), 0u);
    EXPECT_EQ(test::read_file(launcher_file), "old build");
}

TEST(PreviousBuildRemoval, RemovesTheBackupBesideTheExecutableAtStartUp) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& backup)> prepare;
        std::string line_prefix;  // empty: nothing printed
        bool backup_left;
    };
    const std::vector<Case> cases = {
        {"backup file", [](const fs::path& b) { test::write_file(b, "previous build"); },
         "[System] Старый файл launcher.old успешно удален.", false},
        {"no backup", [](const fs::path&) {}, "", false},
        {"backup that cannot be removed",
         [](const fs::path& b) {
             fs::create_directories(b);
             test::write_file(b / "inside", "x");
         },
         "[System] Не удалось удалить старый файл: ", true},
    };
    for (const auto& c : cases) {
        test::TempWorkDir work;
        test::ConsoleCapture console;
        fs::path backup = work.path() / "launcher.old";
        c.prepare(backup);
        platform::override_executable_path(work.path() / "launcher");

        remove_previous_executable();

        platform::override_executable_path(std::nullopt);
        auto lines = console.lines();
        if (c.line_prefix.empty()) {
            EXPECT_TRUE(lines.empty()) << c.name;
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_TRUE(lines[0].starts_with(c.line_prefix)) << c.name << ": " << lines[0];
        }
        EXPECT_EQ(fs::exists(backup), c.backup_left) << c.name;
    }
}

// The login screen's offer, for a server at 1.0.75 with a build path below its origin.
class LoginUpdateTest : public LauncherUpdateTest {
  protected:
    void SetUp() override {
        LauncherUpdateTest::SetUp();
        answer_versions({{200, R"({"latest_version":"1.0.75","download_url":"/builds/new.zip"})"}});
        open_window();
        update_button = app->findChild<QPushButton*>("update_button");
        ASSERT_TRUE(update_button);
        ASSERT_TRUE(test::wait_until([this] { return !update_button->isHidden(); }));
    }

    QPointer<QPushButton> update_button;
    const QString offer_text =
        QString("🚀 Доступно обновление! (v%1 → v1.0.75)").arg(config::LAUNCHER_VERSION);
    const test::RecordedDialog question{"question", "Обновление",
                                        "Скачать обновление лаунчера? Приложение закроется."};
};

TEST_F(LoginUpdateTest, AnsweringNoKeepsTheOffer) {
    dialogs.queue_answer(false);
    update_button->click();

    EXPECT_EQ(dialogs.dialogs(), std::vector<test::RecordedDialog>{question});
    EXPECT_EQ(update_button->text(), offer_text);
    EXPECT_TRUE(update_button->isEnabled());
    EXPECT_TRUE(test::wait_for_posted(*app));
    EXPECT_TRUE(app);
}

TEST_F(LoginUpdateTest, MissingUpdaterIsReportedWithItsPathAndTheButtonComesBack) {
    dialogs.queue_answer(true);
    update_button->click();

    const std::string name = platform::program_file_name("updater");
    const QString updater = QString::fromStdString(utf8_path(folder / name));
    EXPECT_EQ(
        dialogs.dialogs(),
        (std::vector<test::RecordedDialog>{
            question,
            {"error", "Ошибка",
             QString::fromStdString("Файл " + name + " не найден!\nИскал по пути: ") + updater}}));
    EXPECT_EQ(update_button->text(), "Обновить");
    EXPECT_TRUE(update_button->isEnabled());
    EXPECT_TRUE(app);
}

TEST_F(LoginUpdateTest, UpdaterIsStartedWithTheBuildAndLauncherPathsAndTheWindowGoes) {
    fs::copy_file(test::probe_program(), folder / platform::program_file_name("updater"));
    dialogs.queue_answer(true);
    update_button->click();

    EXPECT_EQ(update_button->text(), "Запуск обновления...");
    EXPECT_FALSE(update_button->isEnabled());
    EXPECT_TRUE(test::wait_until([this] { return app.isNull(); })) << "the window stays";
    auto record = test::wait_for_probe_record(folder);
    ASSERT_FALSE(record.empty()) << "the updater was not started";
    EXPECT_EQ(record["arg"], (std::vector<std::string>{config::BASE_URL() + "/builds/new.zip",
                                                       launcher_file.string()}));
    EXPECT_EQ(record["cwd"], std::vector<std::string>{fs::current_path().string()});
    EXPECT_EQ(dialogs.dialogs(), std::vector<test::RecordedDialog>{question});
}

TEST_F(LauncherUpdateTest, TheLoginOfferRefusesABuildFromAnotherOrigin) {
    answer_versions(
        {{200, R"({"latest_version":"1.0.75","download_url":"@other.example/x.zip"})"}});
    fs::copy_file(test::probe_program(), folder / platform::program_file_name("updater"));
    open_window();
    QPointer<QPushButton> update_button = app->findChild<QPushButton*>("update_button");
    ASSERT_TRUE(test::wait_until([&] { return !update_button->isHidden(); }));

    update_button->click();

    EXPECT_EQ(dialogs.dialogs(),
              (std::vector<test::RecordedDialog>{
                  {"error", "Ошибка", "Не удалось получить ссылку на обновление."}}));
    EXPECT_TRUE(console.contains("[Update] Ссылка на обновление отклонена: " + config::BASE_URL() +
                                 "@other.example/x.zip"));
    EXPECT_TRUE(test::wait_for_posted(*app));
    EXPECT_TRUE(app) << "the window stays";
    EXPECT_TRUE(test::wait_for_probe_record(folder, std::chrono::milliseconds(500)).empty())
        << "the updater must not start";
}

TEST(LoginUpdateOffer, BuildAddressThatIsNotHttpsIsNotOffered) {
    httplib::Server plain;
    plain.Get(VERSION_PATH, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"latest_version":"1.0.75","download_url":"/builds/new.zip"})",
                        "application/json");
    });
    plain.set_keep_alive_max_count(1);  // no idle connection holds stop() back
    int port = plain.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { plain.listen_after_bind(); });
    while (!plain.is_running())
        std::this_thread::yield();
    test::UseServer insecure{"http://127.0.0.1:" + std::to_string(port), ""};
    test::DialogRecorder dialogs;
    QPointer<Launcher> app = new Launcher;

    auto* status = app->findChild<QLabel*>("status_label");
    EXPECT_TRUE(test::wait_until([status] {
        return test::read_text(status) == "Доступна версия: 1.0.75";
    })) << test::read_text(status).toStdString();
    EXPECT_TRUE(app->findChild<QPushButton*>("update_button")->isHidden());

    delete app.data();
    plain.stop();
    listener.join();
}

}  // namespace
}  // namespace zuvek
