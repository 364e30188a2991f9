#include "app/launcher.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "app/state.h"
#include "gui_support/dialog_recorder.h"
#include "gui_support/qt_print.h"
#include "gui_support/screen_test.h"
#include "gui_support/ui_wait.h"
#include "support/files.h"
#include "support/https_server.h"

namespace zuvek {
namespace {

namespace fs = std::filesystem;

using LauncherTest = test::OfflineWindowTest;

std::vector<std::string> lines_starting(const std::vector<std::string>& lines,
                                        const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (line.starts_with(prefix))
            found.push_back(line);
    }
    return found;
}

TEST_F(LauncherTest, OpensTheLoginScreenInATitledWindowOf900By600) {
    EXPECT_EQ(app->windowTitle(), "Зувек Лаунчер");
    EXPECT_EQ(app->size(), QSize(900, 600));
    EXPECT_NE(app->findChild<QPushButton*>("login_button"), nullptr);
}

TEST_F(LauncherTest, LogPrintsAndAppendsTimeStampedLines) {
    app->_log("Запуск игры: Тест");
    app->_log("second");

    const std::regex stamped(R"(\[\d\d:\d\d:\d\d\] (.*))");
    const auto printed = lines_starting(console.lines(), "[");
    std::vector<std::string> logged;
    for (const auto& line : printed) {
        std::smatch match;
        if (std::regex_match(line, match, stamped))
            logged.push_back(line);
    }
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_TRUE(logged[0].ends_with("] Запуск игры: Тест"));
    EXPECT_TRUE(logged[1].ends_with("] second"));
    EXPECT_EQ(test::read_file("library/launcher_debug.log"),
              logged[0] + test::LOG_LINE_END + logged[1] + test::LOG_LINE_END);
}

TEST_F(LauncherTest, LogThatCannotWriteItsFileStillPrintsAndCarriesOn) {
    test::write_file("library", "not a folder");

    ASSERT_NO_THROW(app->_log("message"));
    ASSERT_NO_THROW(app->_log("again"));

    // The login screen's version check prints lines of its own meanwhile.
    const std::string failure = "Не удалось записать лог: ";
    std::vector<std::string> lines;
    for (const auto& line : console.lines()) {
        if (line.ends_with("] message") || line.ends_with("] again") || line.starts_with(failure))
            lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[\d\d:\d\d:\d\d\] message)")));
    EXPECT_TRUE(lines[1].starts_with(failure) && lines[1].size() > failure.size()) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\[\d\d:\d\d:\d\d\] again)")));
    EXPECT_TRUE(lines[3].starts_with(failure)) << lines[3];
    EXPECT_EQ(test::read_file("library"), "not a folder");
}

TEST_F(LauncherTest, LogoutSignsOutAndShowsTheLoginScreenEveryTime) {
    for (int round = 0; round < 2; ++round) {
        state::set_user({{"username", "player"}});
        state::set_is_admin(true);
        state::set_games({api::GameRecord{}});
        app->library_screen();
        ASSERT_EQ(app->findChild<QPushButton*>("login_button"), nullptr);

        app->logout();

        EXPECT_TRUE(state::user().is_null());
        EXPECT_FALSE(state::is_admin());
        EXPECT_TRUE(state::games().empty());
        EXPECT_NE(app->findChild<QPushButton*>("login_button"), nullptr);
    }
    EXPECT_EQ(lines_starting(console.lines(), "[Launcher]"),
              std::vector<std::string>(2, "[Launcher] Выход из аккаунта..."));
}

TEST_F(LauncherTest, PostedClosuresRunOneAtATimeInOrder) {
    std::vector<std::string> order;
    app->post_to_ui([&] {
        order.push_back("first begins");
        // Posted now, while a nested loop runs as it does under a modal dialog.
        app->post_to_ui([&] { order.push_back("posted inside first"); });
        QEventLoop modal;
        QTimer::singleShot(50, &modal, &QEventLoop::quit);
        modal.exec();
        order.push_back("first ends");
    });
    std::thread([poster = app->ui_poster(), &order] {
        poster->post([&order] { order.push_back("from a worker"); });
    }).join();

    ASSERT_TRUE(test::wait_until([&] { return order.size() == 4; }));

    EXPECT_EQ(order, (std::vector<std::string>{"first begins", "first ends", "from a worker",
                                               "posted inside first"}));
}

TEST_F(LauncherTest, ClosuresPostedToAClosedWindowAreDropped) {
    UiPosterPtr poster = app->ui_poster();
    auto ran = std::make_shared<std::atomic<int>>(0);
    poster->post([ran] { ++*ran; });
    EXPECT_TRUE(poster->alive());

    std::atomic<bool> stop = false;
    std::thread worker([poster, ran, &stop] {
        while (!stop)
            poster->post([ran] { ++*ran; });
    });
    delete app.data();
    stop = true;
    worker.join();
    poster->post([ran] { ++*ran; });
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    EXPECT_FALSE(poster->alive());
    EXPECT_EQ(*ran, 0);
}

}  // namespace
}  // namespace zuvek
