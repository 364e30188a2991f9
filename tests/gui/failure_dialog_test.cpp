#include <gtest/gtest.h>
#include <QRegularExpression>

#include "app/launcher.h"
#include "gui_support/qt_print.h"
#include "gui_support/ui_wait.h"
#include "publishing.h"

// A dialog that quotes the JSON reader says first, in Russian, what its words mean.
namespace zuvek {
namespace {

class FailureDialogTest : public test::PublishingTest {};

TEST_F(FailureDialogTest, AnAnswerThatIsNoJsonIsToldInRussian) {
    on_get("/library/", test::reply(200, "<html>Bad gateway</html>", "text/html"));
    open_window();
    app->library_screen();
    ASSERT_TRUE(wait_for_dialogs());
    const auto shown = dialogs.dialogs().front();
    EXPECT_EQ(shown.title, "Ошибка загрузки");
    EXPECT_TRUE(QRegularExpression(
                    R"(^Ответ сервера не читается \(\[json\.exception\.parse_error\.\d+\] .+\)$)")
                    .match(shown.message)
                    .hasMatch())
        << shown.message.toStdString();
}

}  // namespace
}  // namespace zuvek
