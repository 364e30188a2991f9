// The real modal boxes, file chooser and entry menus, as a Russian-speaking user meets them.

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <memory>

#include "app/launcher.h"
#include "app/styles.h"
#include "app/translation.h"
#include "app/utils/errors.h"
#include "gui_support/qt_print.h"
#include "gui_support/screen_test.h"
#include "support/https_server.h"

namespace zuvek {
namespace {

// A test that ended the application (an in-process update does) leaves every later modal loop
// of this process returning at once; the application's own loop, run once, clears that.
void allow_modal_loops() {
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// Runs `call`, which opens a modal window, and hands that window to `inspect` once it is up;
// `inspect` must close it. A window that never comes up fails the test instead of hanging.
void with_modal_window(const std::function<void()>& call,
                       const std::function<void(QWidget*)>& inspect) {
    allow_modal_loops();
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window)
            window = QApplication::activePopupWidget();
        if (!window || seen)
            return;
        seen = true;
        inspect(window);
    });
    poll.start();
    call();
    EXPECT_TRUE(seen) << "no modal window came up";
}

QStringList button_texts(QMessageBox* box) {
    QStringList texts;
    for (QAbstractButton* button : box->buttons())
        texts << button->text();
    texts.sort();
    return texts;
}

// Qt's Russian texts for the whole application while the test runs, or none at all.
class TranslationScope {
  public:
    explicit TranslationScope(bool loaded) {
        translator_.reset(loaded ? translation::install_qt_russian()
                                 : translation::install_qt_russian(empty_folder_.path()));
    }
    bool loaded() const { return translator_ != nullptr; }

  private:
    QTemporaryDir empty_folder_;
    std::unique_ptr<QTranslator> translator_;
};

enum class Box { question, error, info };

struct BoxCase {
    const char* name;
    Box box;
    bool translated;
    QStringList buttons;  // sorted
};
void PrintTo(const BoxCase& param, std::ostream* out) {
    *out << param.name;
}

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {
  protected:
    MessageBoxTest() { errors::set_dialog_handler(nullptr); }
    test::ConsoleCapture console;
};

// Answers with the last button in the box's own order, as a click would.
TEST_P(MessageBoxTest, StandardButtonsReadRussian) {
    const BoxCase& c = GetParam();
    TranslationScope translation(c.translated);
    ASSERT_EQ(translation.loaded(), c.translated);
    QStringList shown;
    QString title;
    bool answer = true;
    with_modal_window(
        [&] {
            switch (c.box) {
                case Box::question:
                    answer = errors::ask_yes_no("Удаление аккаунта", "Вы точно?");
                    break;
                case Box::error:
                    errors::show_error("Ошибка", "Не удалось");
                    break;
                case Box::info:
                    errors::show_info("Готово", "Сделано");
                    break;
            }
        },
        [&](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            ASSERT_NE(box, nullptr);
            shown = button_texts(box);
            title = box->windowTitle();
            QAbstractButton* no = box->button(QMessageBox::No);
            (no ? no : box->buttons().front())->click();
        });
    EXPECT_EQ(shown, c.buttons);
    EXPECT_FALSE(title.isEmpty());
    if (c.box == Box::question) {
        EXPECT_FALSE(answer) << "«Нет» answers no";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageBoxTest,
    ::testing::Values(BoxCase{"question_translated", Box::question, true, {"Да", "Нет"}},
                      BoxCase{"question_without_translation", Box::question, false, {"Да", "Нет"}},
                      BoxCase{"error_translated", Box::error, true, {"OK"}},
                      BoxCase{"error_without_translation", Box::error, false, {"OK"}},
                      BoxCase{"info_translated", Box::info, true, {"OK"}},
                      BoxCase{"info_without_translation", Box::info, false, {"OK"}}),
    [](const auto& info) { return std::string(info.param.name); });

class RealDialogTest : public ::testing::Test {
  protected:
    RealDialogTest() { errors::set_dialog_handler(nullptr); }
    test::ConsoleCapture console;
};

TEST_F(RealDialogTest, YesAnswersYes) {
    bool answer = false;
    with_modal_window([&] { answer = errors::ask_yes_no("Подтверждение", "Одобрить?"); },
                      [](QWidget* window) {
                          qobject_cast<QMessageBox*>(window)->button(QMessageBox::Yes)->click();
                      });
    EXPECT_TRUE(answer);
}

// A server's detail is shown as it came, tags and all.
TEST_F(RealDialogTest, ServerTextIsShownAsPlainText) {
    const QString detail = "<b>x</b> <img src=\"https://example.invalid/a.png\">";
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    int shown_width = 0;
    int literal_width = 0;
    with_modal_window([&] { errors::show_error("Ошибка", detail); },
                      [&](QWidget* window) {
                          auto* box = qobject_cast<QMessageBox*>(window);
                          auto* text = box->findChild<QLabel*>("qt_msgbox_label");
                          shown = text->text();
                          format = text->textFormat();
                          shown_width = text->sizeHint().width();
                          literal_width = text->fontMetrics().horizontalAdvance("<b>x</b>");
                          box->button(QMessageBox::Ok)->click();
                      });
    EXPECT_EQ(shown, detail);
    EXPECT_EQ(format, Qt::PlainText);
    // Rendered as markup, only a bold "x" and a picture would take room.
    EXPECT_GE(shown_width, literal_width);
}

TEST_F(RealDialogTest, FileChooserSpeaksRussianWithTheTranslation) {
    TranslationScope translation(true);
    ASSERT_TRUE(translation.loaded());
    QStringList buttons;
    QStringList captions;
    QString chosen = "not cancelled";
    with_modal_window(
        [&] {
            chosen = errors::choose_open_file("Выберите аватар", {"Картинки", {"*.png"}});
        },
        [&](QWidget* window) {
            auto* chooser = qobject_cast<QFileDialog*>(window);
            ASSERT_NE(chooser, nullptr) << "the chooser is not Qt's own dialog";
            for (QPushButton* button :
                 chooser->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>())
                buttons << button->text();
            for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
                captions << chooser->findChild<QLabel*>(name)->text();
            chooser->reject();
        });
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"&Открыть", "Отмена"}));
    EXPECT_EQ(captions, (QStringList{"Перейти к:", "&Имя файла:", "Типы файлов:"}));
    EXPECT_TRUE(chosen.isEmpty());
}

// An entry's right-click menu, opened as a right click opens it: it pops up and stays open.
class EntryMenuTest : public test::OfflineWindowTest {
  protected:
    static QMenu* open_menu(QLineEdit* field) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                field->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(field, &event);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* menu = qobject_cast<QMenu*>(window); menu && menu->isVisible())
                return menu;
        }
        return nullptr;
    }

    static QStringList texts_of(const QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                texts << action->text().section('\t', 0, 0);
        }
        return texts;
    }
};

TEST_F(EntryMenuTest, RightClickMenuIsDarkAndRussian) {
    TranslationScope translation(true);
    ASSERT_TRUE(translation.loaded());
    app->show();
    auto* field = app->findChild<QLineEdit*>("login_entry");
    ASSERT_NE(field, nullptr);
    QMenu* menu = open_menu(field);
    ASSERT_NE(menu, nullptr);
    const QStringList texts = texts_of(menu);
    const QPalette palette = menu->palette();
    menu->close();
    for (const char* expected : {"&Копировать", "В&ставить", "Выделить всё"})
        EXPECT_TRUE(texts.contains(expected)) << texts.join(", ").toStdString();
    EXPECT_EQ(palette.color(QPalette::Window), QColor(Styles::BTN));
    EXPECT_EQ(palette.color(QPalette::WindowText), QColor(Styles::FG));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text), QColor(Styles::DISABLED_FG));
}

}  // namespace
}  // namespace zuvek
