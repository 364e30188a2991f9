#include "app/components/clipboard.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTest>
#include <QTextEdit>

#include <memory>

#include "gui_support/qt_print.h"

namespace zuvek {
namespace {

// The text box under test, whichever kind it is.
struct TextBox {
    virtual ~TextBox() = default;
    virtual QWidget* widget() = 0;
    virtual QString text() const = 0;
    // Sets `text` and selects `selected_length` characters from its start, cursor at the end
    // of the selection.
    virtual void set(const QString& text, int selected_length) = 0;
};

struct LineEntry : TextBox {
    QLineEdit edit;
    QWidget* widget() override { return &edit; }
    QString text() const override { return edit.text(); }
    void set(const QString& text, int selected_length) override {
        edit.setText(text);
        edit.setSelection(0, selected_length);
    }
};

template <typename Editor>
struct MultiLine : TextBox {
    Editor edit;
    QWidget* widget() override { return &edit; }
    QString text() const override { return edit.toPlainText(); }
    void set(const QString& text, int selected_length) override {
        edit.setPlainText(text);
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(0);
        cursor.setPosition(selected_length, QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
    }
};

struct KeyCase {
    const char* name;
    int key;
    QString text;  // what the key sends in the active layout
    Qt::KeyboardModifiers modifiers;
    QString expected_text;       // of "мир дверь" with "мир" selected
    QString expected_clipboard;  // starting from "вставка"
    int shortcut_runs = 0;       // of window shortcuts on the same keys: none when stopped
};

void PrintTo(const KeyCase& key, std::ostream* out) {
    *out << key.name;
}

enum class Kind { line, plain_text, rich_text };

std::unique_ptr<TextBox> make(Kind kind) {
    switch (kind) {
        case Kind::line:
            return std::make_unique<LineEntry>();
        case Kind::plain_text:
            return std::make_unique<MultiLine<QPlainTextEdit>>();
        case Kind::rich_text:
            break;
    }
    return std::make_unique<MultiLine<QTextEdit>>();
}

std::string case_name(Kind kind, const KeyCase& key) {
    const char* kinds[] = {"entry", "plain_text_box", "text_box"};
    return std::string(kinds[static_cast<int>(kind)]) + "_" + key.name;
}

class ClipboardShortcutsTest : public ::testing::TestWithParam<std::tuple<Kind, KeyCase>> {};

TEST_P(ClipboardShortcutsTest, ActsOnceAndStopsTheKey) {
    const auto& [kind, key] = GetParam();
    clipboard::install_shortcuts();
    QWidget window;
    std::unique_ptr<TextBox> box = make(kind);
    box->widget()->setParent(&window);
    int shortcut_runs = 0;
    for (const char* sequence : {"Ctrl+C", "Ctrl+V", "Ctrl+X", "Ctrl+Shift+C", "Ctrl+С", "Ctrl+М",
                                 "Ctrl+Х", "Ctrl+Ч", "Ctrl+Shift+С"}) {
        auto* shortcut = new QShortcut(QKeySequence(sequence), &window);
        shortcut->setContext(Qt::ApplicationShortcut);
        QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcut_runs; });
    }
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    box->widget()->setFocus();
    box->set("мир дверь", 3);
    QApplication::clipboard()->setText("вставка");

    QTest::sendKeyEvent(QTest::Click, box->widget(), Qt::Key(key.key), key.text, key.modifiers);

    EXPECT_EQ(box->text(), key.expected_text);
    EXPECT_EQ(QApplication::clipboard()->text(), key.expected_clipboard);
    EXPECT_EQ(shortcut_runs, key.shortcut_runs);
}

constexpr auto CTRL = Qt::ControlModifier;
const Qt::KeyboardModifiers CTRL_SHIFT = Qt::ControlModifier | Qt::ShiftModifier;
const QString COPIED = "мир", UNCHANGED = "мир дверь", PASTED = "вставка дверь", CUT = " дверь",
              CLIPBOARD = "вставка";

INSTANTIATE_TEST_SUITE_P(
    Keys, ClipboardShortcutsTest,
    ::testing::Combine(
        ::testing::Values(Kind::line, Kind::plain_text, Kind::rich_text),
        ::testing::Values(
            KeyCase{"latin_copy", Qt::Key_C, "\x03", CTRL, UNCHANGED, COPIED},
            KeyCase{"latin_paste", Qt::Key_V, "\x16", CTRL, PASTED, CLIPBOARD},
            KeyCase{"latin_cut", Qt::Key_X, "\x18", CTRL, CUT, COPIED},
            KeyCase{"latin_copy_shift", Qt::Key_C, "C", CTRL_SHIFT, UNCHANGED, COPIED},
            KeyCase{"cyrillic_es_copies", 0x0421, "с", CTRL, UNCHANGED, COPIED},
            KeyCase{"cyrillic_capital_es_copies", 0x0421, "С", CTRL_SHIFT, UNCHANGED, COPIED},
            KeyCase{"cyrillic_em_pastes", 0x041C, "м", CTRL, PASTED, CLIPBOARD},
            KeyCase{"cyrillic_capital_em_pastes", 0x041C, "М", CTRL_SHIFT, PASTED, CLIPBOARD},
            KeyCase{"cyrillic_ha_cuts", 0x0425, "х", CTRL, CUT, COPIED},
            KeyCase{"cyrillic_capital_ha_cuts", 0x0425, "Х", CTRL_SHIFT, CUT, COPIED},
            KeyCase{"cyrillic_che_on_the_x_key_does_nothing", 0x0427, "ч", CTRL, UNCHANGED,
                    CLIPBOARD, 1},
            KeyCase{"cyrillic_es_without_ctrl_types", 0x0421, "с", Qt::NoModifier, "с дверь",
                    CLIPBOARD})),
    [](const auto& info) { return case_name(std::get<0>(info.param), std::get<1>(info.param)); });

}  // namespace
}  // namespace zuvek
