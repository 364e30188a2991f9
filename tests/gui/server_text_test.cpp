#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>

#include <functional>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "app/state.h"
#include "gui_support/qt_print.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"
#include "pictures.h"
#include "publishing.h"
#include "support/files.h"
#include "support/picture_server.h"
#include "support/zip_builder.h"

// What the server sends is drawn as the plain text it is: markup stays visible text, direction
// controls cannot reorder it, and a title of any length keeps its card small. Screen readers
// and tool tips get the text as sent.
namespace zuvek {
namespace {

using test::json;

constexpr char16_t RLO = u'\u202E';

QString with_rlo(const QString& before, const QString& after) {
    return before + QChar(RLO) + after;
}

// The label whose row (its parent) also holds the caption `caption`: the profile's values.
QLabel* value_beside(const QObject* root, const QString& caption) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() != caption)
            continue;
        for (QLabel* value : label->parentWidget()->findChildren<QLabel*>()) {
            if (value != label)
                return value;
        }
    }
    return nullptr;
}

QLabel* named(const QObject* root, const char* name) {
    return root->findChild<QLabel*>(name);
}

const QString TITLE = with_rlo("Игра", "exe.txt");
const QString MARKUP_TITLE = "<b>Жирная</b>";
const QString LOGIN = "<u>marina</u>";
const QString EMAIL = with_rlo("marina", "moc.elpmaxe@");
const QString PUBLISHED_TITLE = with_rlo("Star", "");
const QString VERSION = "<s>1.0</s>";
const QString PENDING_TITLE = "<b>S</b>";
const QString FILE_NAME = with_rlo("star", "piz.exe");

json game_record(long long id, const QString& title) {
    return {{"id", id},
            {"title", title.toStdString()},
            {"version", "1.0"},
            {"price", 100},
            {"cover_path", nullptr}};
}

struct LabelCase {
    const char* name;
    std::function<void(Launcher&)> open;
    std::function<QLabel*(const Launcher&)> find;
    QString as_sent;
    // What the user reads on the screen.
    QString drawn;
};

void PrintTo(const LabelCase& param, std::ostream* out) {
    *out << param.name;
}

const std::vector<LabelCase> LABELS = {
    {"library_title", [](Launcher& app) { app.library_screen(); },
     [](const Launcher& app) { return named(&app, "library_card_title"); }, TITLE, "Играexe.txt"},
    {"store_title", [](Launcher& app) { app.store_screen(); },
     [](const Launcher& app) { return named(&app, "card_title"); }, MARKUP_TITLE, MARKUP_TITLE},
    {"profile_login", [](Launcher& app) { app.profile_screen(); },
     [](const Launcher& app) { return value_beside(&app, "Логин:"); }, LOGIN, LOGIN},
    {"profile_email", [](Launcher& app) { app.profile_screen(); },
     [](const Launcher& app) { return value_beside(&app, "Email:"); }, EMAIL, "marinamoc.elpmaxe@"},
    {"dashboard_title_and_version", [](Launcher& app) { app.submission_screen(); },
     [](const Launcher& app) { return named(&app, "card_title"); },
     PUBLISHED_TITLE + " (v" + VERSION + ")", "Star (v<s>1.0</s>)"},
    {"moderation_title", [](Launcher& app) { app.admin_screen(); },
     [](const Launcher& app) { return named(&app, "title_line"); }, PENDING_TITLE + " (ID: 7)",
     PENDING_TITLE + " (ID: 7)"},
    {"moderation_file_name", [](Launcher& app) { app.admin_screen(); },
     [](const Launcher& app) { return named(&app, "file_line"); }, "Файл: " + FILE_NAME,
     "Файл: starpiz.exe"},
};

// A signed-in window whose server sends markup and direction controls on every screen.
class ServerTextTest : public test::PublishingTest {
  protected:
    void SetUp() override {
        // What the test has set by the time the screen asks.
        on_get("/library/", [this](const auto& request, auto& response) {
            test::reply_json(200, library)(request, response);
        });
        on_get("/games/", [this](const auto& request, auto& response) {
            test::reply_json(200, catalogue)(request, response);
        });
        on_get("/users/me/", test::reply_json(200, {{"id", 42},
                                                    {"username", LOGIN.toStdString()},
                                                    {"email", EMAIL.toStdString()},
                                                    {"created_at", "2024-03-05T14:07:09"}}));
        on_get("/games/my/published",
               test::reply_json(200, json::array({{{"id", 1},
                                                   {"title", PUBLISHED_TITLE.toStdString()},
                                                   {"version", VERSION.toStdString()}}})));
        on_get("/submissions/", test::reply_json(200, json::array()));
        on_get("/admin/submissions/",
               test::reply_json(200, json::array({{{"id", 7},
                                                   {"title", PENDING_TITLE.toStdString()},
                                                   {"file_name", FILE_NAME.toStdString()},
                                                   {"file_size_mb", 12.5},
                                                   {"created_at", "2024-03-05T14:07:09"}}})));
    }

    QFrame* card_of(const char* card_name, const QString& title) const {
        for (QFrame* card : app->findChildren<QFrame*>(card_name)) {
            if (card->accessibleName() == title)
                return card;
        }
        return nullptr;
    }

    json library = json::array({game_record(1, TITLE)});
    json catalogue = json::array({game_record(1, MARKUP_TITLE)});
};

class ServerLabelTest : public ServerTextTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(ServerLabelTest, IsDrawnAsPlainTextAndReadAsSent) {
    show_screen(GetParam().open);
    QLabel* label = GetParam().find(*app);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(test::picture_of(label), test::plain_text_picture(label, GetParam().drawn));
    QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(label);
    EXPECT_EQ(readable->text(QAccessible::Name), GetParam().as_sent);
    EXPECT_TRUE(label->toolTip().isEmpty()) << "the text is not shortened";
}

INSTANTIATE_TEST_SUITE_P(Screens, ServerLabelTest, ::testing::ValuesIn(LABELS),
                         [](const ::testing::TestParamInfo<LabelCase>& info) {
                             return std::string(info.param.name);
                         });

// The override would draw the title as "Играtxt.exe"; the isolate alone does not stop it.
TEST_F(ServerTextTest, AnOverrideCannotTurnTheTitleRound) {
    show_screen([](Launcher& app) { app.library_screen(); });
    QLabel* title = named(app.data(), "library_card_title");
    ASSERT_NE(title, nullptr);
    EXPECT_NE(test::picture_of(title), test::plain_text_picture(title, "Играtxt.exe"));
    EXPECT_EQ(test::picture_of(title), test::plain_text_picture(title, "Играexe.txt"));
}

// Rich text would load a local picture named by the title and show it in the card.
TEST_F(ServerTextTest, ATitleNamingALocalPictureShowsTheNameNotThePicture) {
    test::write_file("red.png", test::encode_picture(Qt::red, QSize(60, 20)));
    const QString title = R"(<img src="red.png">)";
    library = json::array({game_record(1, title)});
    show_screen([](Launcher& app) { app.library_screen(); });
    QLabel* label = named(app.data(), "library_card_title");
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(test::shows_color(label, Qt::red));
    EXPECT_EQ(test::picture_of(label), test::plain_text_picture(label, title));
}

// Laid out whole, a 1 MB title blocked the window and grew its card to thousands of lines.
TEST_F(ServerTextTest, AHugeTitleKeepsItsCardAsSmallAsAThreeLineTitle) {
    QString huge;
    while (huge.size() < (1 << 20))
        huge += "слово ";
    const QString long_title = huge.left(300);
    library = json::array({game_record(1, huge), game_record(2, long_title)});
    catalogue = library;
    for (const auto& [screen, card_name, title_name] :
         {std::tuple{"library", "library_card", "library_card_title"},
          std::tuple{"store", "store_card", "card_title"}}) {
        show_screen([screen](Launcher& app) {
            screen == std::string("library") ? app.library_screen() : app.store_screen();
        });
        QFrame* huge_card = card_of(card_name, huge);
        QFrame* long_card = card_of(card_name, long_title);
        ASSERT_NE(huge_card, nullptr) << screen;
        ASSERT_NE(long_card, nullptr) << screen;
        QLabel* huge_label = huge_card->findChild<QLabel*>(title_name);
        QLabel* long_label = long_card->findChild<QLabel*>(title_name);
        const int line = huge_label->fontMetrics().lineSpacing();
        EXPECT_GE(huge_label->height(), 3 * line) << screen;
        EXPECT_LT(huge_label->height(), 4 * line) << screen;
        EXPECT_EQ(huge_label->size(), long_label->size()) << screen;
        EXPECT_EQ(huge_card->height(), long_card->height()) << screen;
        EXPECT_TRUE(huge_label->text().endsWith(QString("…") + QChar(0x2069))) << screen;
        EXPECT_EQ(QAccessible::queryAccessibleInterface(huge_label)->text(QAccessible::Name), huge)
            << screen;
        EXPECT_EQ(huge_label->toolTip(), huge) << screen;
        EXPECT_EQ(app->minimumSize(), QSize(0, 0)) << screen;
        keep_picture((std::string(screen) + "-huge-title").c_str());
    }
}

QLabel* shown_tip() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "qtooltip_label" && widget->isVisible())
            return qobject_cast<QLabel*>(widget);
    }
    return nullptr;
}

TEST_F(ServerTextTest, TheOfferedVersionIsPlainTextToo) {
    const QString version = with_rlo("<b>2.0</b>", "x");
    version_handler = test::reply_json(200, {{"latest_version", version.toStdString()}});
    open_window();
    QLabel* status = named(app.data(), "status_label");
    // Laid out again for its new text.
    ASSERT_TRUE(test::wait_until([&] {
        return test::read_text(status) != "Проверка обновлений..." && status->toolTip().isEmpty();
    }));
    EXPECT_EQ(test::read_text(status), "Доступна версия: " + version);

    EXPECT_EQ(test::picture_of(status),
              test::plain_text_picture(status, "Доступна версия: <b>2.0</b>x"));
}

// Qt reads a tool tip that looks like markup as rich text, pictures included.
TEST_F(ServerTextTest, TheToolTipOfAShortenedTitleIsPlainTextToo) {
    test::write_file("red.png", test::encode_picture(Qt::red, QSize(60, 20)));
    const QString title = R"(<img src="red.png"> и очень длинное название, которое никак не )"
                          "помещается в три строки карточки библиотеки, сколько ни старайся";
    library = json::array({game_record(1, title)});
    show_screen([](Launcher& app) { app.library_screen(); });
    QLabel* label = named(app.data(), "library_card_title");
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(label->toolTip(), title);

    QHelpEvent event(QEvent::ToolTip, label->rect().center(),
                     label->mapToGlobal(label->rect().center()));
    QApplication::sendEvent(label, &event);
    ASSERT_TRUE(test::wait_until([] { return shown_tip() != nullptr; }));
    QLabel* tip = shown_tip();
    QTextDocument read;
    read.setHtml(tip->text());
    EXPECT_EQ(read.toPlainText().remove(QChar(0x2068)).remove(QChar(0x2069)), title);
    EXPECT_FALSE(test::shows_color(tip, Qt::red));
}

}  // namespace
}  // namespace zuvek
