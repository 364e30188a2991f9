#include "app/post_to.h"

#include <gtest/gtest.h>
#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/components/container.h"
#include "app/launcher.h"
#include "app/utils/screen_loader.h"
#include "gui_support/dialog_recorder.h"
#include "gui_support/qt_print.h"
#include "gui_support/screen_test.h"
#include "gui_support/ui_wait.h"
#include "support/https_server.h"

namespace zuvek {
namespace {

using PostToTest = test::OfflineWindowTest;

TEST_F(PostToTest, ClosuresOfADestroyedWidgetAreDroppedAndTheRestKeepTheirOrder) {
    auto* kept = new QLabel(app.data());
    auto* destroyed = new QLabel(app.data());
    std::vector<std::string> order;
    std::thread([ui = app->ui_poster(), kept = QPointer(kept), destroyed = QPointer(destroyed),
                 &order] {
        post_to(*ui, kept, [&order](QLabel&) { order.push_back("kept 1"); });
        post_to(*ui, destroyed, [&order](QLabel&) { order.push_back("destroyed"); });
        ui->post([&order] { order.push_back("plain"); });
        post_to(*ui, kept, [&order](QLabel& label) {
            label.setText("reached");
            order.push_back("kept 2");
        });
    }).join();
    delete destroyed;

    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_EQ(order, (std::vector<std::string>{"kept 1", "plain", "kept 2"}));
    EXPECT_EQ(kept->text(), "reached");
}

TEST_F(PostToTest, WhileAliveCallbackPassesItsArgumentsUntilTheWidgetIsGone) {
    auto* label = new QLabel(app.data());
    auto set_text = while_alive(QPointer(label), [](QLabel& shown, const std::string& text) {
        shown.setText(QString::fromStdString(text));
    });
    set_text("first");
    EXPECT_EQ(label->text(), "first");
    delete label;
    set_text("after");  // would write into freed memory
}

// A screen's body with its loading label, as the data screens draw them.
struct LoadingScreen {
    QFrame* body;
    QLabel* loading_label;
};

LoadingScreen add_loading_screen(Launcher& app) {
    app.clear();
    auto* body = new QFrame(&app);
    body->setLayout(new QVBoxLayout);
    app.screen_layout()->addWidget(body, 1);
    return {body, container::add_message(body, "Загрузка...")};
}

using screen_loader::Failure;

struct LeavingCase {
    const char* name;
    Failure::Dialog dialog;
    std::size_t dialogs_after_leaving;
};

void PrintTo(const LeavingCase& param, std::ostream* out) {
    *out << param.name;
}

class LoaderLeavingTest : public PostToTest, public ::testing::WithParamInterface<LeavingCase> {};

TEST_P(LoaderLeavingTest, LoadThatEndsAfterTheUserLeftTouchesNoWidgetOfTheScreen) {
    for (const bool fails : {false, true}) {
        const LoadingScreen screen = add_loading_screen(*app);
        auto gate = std::make_shared<test::Gate>();
        auto loaded = std::make_shared<std::atomic<bool>>(false);
        auto drawn = std::make_shared<std::atomic<int>>(0);
        screen_loader::load_threaded(
            *app, screen.body, screen.loading_label,
            [gate, loaded, fails] {
                gate->wait();
                *loaded = true;
                if (fails)
                    throw std::runtime_error("нет связи");
                return 1;
            },
            [drawn](Launcher&, QFrame*, QLabel*, int) { ++*drawn; },
            {Failure::Label::remove, "Ошибка", GetParam().dialog, {}, "Не загрузилось"});
        app->clear();
        gate->release();
        // The worker posts right after its load has ended.
        ASSERT_TRUE(test::wait_until([&] { return loaded->load(); }));
        QTest::qWait(100);
        ASSERT_TRUE(test::wait_for_posted(*app));

        EXPECT_EQ(*drawn, 0) << fails;
        EXPECT_EQ(dialogs.count(), fails ? GetParam().dialogs_after_leaving : 0u);
        EXPECT_TRUE(app->screen_layout()->parentWidget()->findChildren<QWidget*>().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, LoaderLeavingTest,
                         ::testing::Values(LeavingCase{"only_on_its_screen",
                                                       Failure::Dialog::while_body_exists, 0},
                                           LeavingCase{"always", Failure::Dialog::always, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PostToTest, LoaderFailureStepsComeInOrderWithTheTextThatWasCaught) {
    for (const auto how : {Failure::Label::hide, Failure::Label::remove}) {
        const LoadingScreen screen = add_loading_screen(*app);
        QPointer<QLabel> loading = screen.loading_label;
        bool label_gone_at_dialog = false;
        bool message_shown_at_dialog = true;
        dialogs.on_dialog([&](const test::RecordedDialog&) {
            label_gone_at_dialog = !loading || loading->isHidden();
            message_shown_at_dialog = shows_visible_label("Не загрузилось");
        });
        const std::size_t before = dialogs.count();
        screen_loader::load_threaded(
            *app, screen.body, screen.loading_label,
            []() -> int { throw std::runtime_error("нет связи"); },
            [](Launcher&, QFrame*, QLabel*, int) { FAIL() << "drawn after a failure"; },
            {how, "Ошибка", Failure::Dialog::while_body_exists, {}, "Не загрузилось"});
        ASSERT_TRUE(test::wait_until([&] { return dialogs.count() == before + 1; }));
        ASSERT_TRUE(test::wait_for_posted(*app));

        EXPECT_EQ(dialogs.dialogs().back(), (test::RecordedDialog{"error", "Ошибка", "нет связи"}));
        EXPECT_TRUE(label_gone_at_dialog);
        EXPECT_FALSE(message_shown_at_dialog);
        EXPECT_TRUE(shows_visible_label("Не загрузилось"));
        EXPECT_EQ(loading.isNull(), how == Failure::Label::remove);
    }
}

}  // namespace
}  // namespace zuvek
