#include "app/components/button.h"

#include <gtest/gtest.h>
#include <QEnterEvent>
#include <QPushButton>
#include <QTest>

#include <functional>

#include "app/styles.h"
#include "gui_support/qt_print.h"
#include "gui_support/widget_look.h"

namespace zuvek {
namespace {

void pointer_enters(QWidget* widget) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(widget, &enter);
}

void pointer_leaves(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

struct FactoryCase {
    const char* name;
    std::function<QPushButton*(QWidget*, std::function<void()>)> make;
    QString rest, hover, pressed, pressed_text;
};
void PrintTo(const FactoryCase& param, std::ostream* out) {
    *out << param.name;
}

class ButtonFactoryTest : public ::testing::TestWithParam<FactoryCase> {
  protected:
    QWidget parent;
    int clicks = 0;
    QPushButton* button = GetParam().make(&parent, [this] { ++clicks; });

    void SetUp() override {
        button->resize(160, 40);
        parent.show();
    }
};

TEST_P(ButtonFactoryTest, LightsUpUnderThePointerAndWhenPressed) {
    EXPECT_EQ(test::background_of(button), QColor(GetParam().rest));
    EXPECT_TRUE(test::shows_color(button, QColor(Styles::FG)));
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(button->font().family(), "Segoe UI");
    EXPECT_EQ(button->font().pointSize(), 14);

    pointer_enters(button);
    EXPECT_EQ(test::background_of(button), QColor(GetParam().hover));
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(test::background_of(button), QColor(GetParam().pressed));
    EXPECT_TRUE(test::shows_color(button, QColor(GetParam().pressed_text)));
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    pointer_leaves(button);
    EXPECT_EQ(test::background_of(button), QColor(GetParam().rest));

    button->setEnabled(false);
    pointer_enters(button);
    EXPECT_EQ(test::background_of(button), QColor(GetParam().hover));
    pointer_leaves(button);
    EXPECT_EQ(test::background_of(button), QColor(GetParam().rest));
}

INSTANTIATE_TEST_SUITE_P(
    Factories, ButtonFactoryTest,
    ::testing::Values(FactoryCase{"create",
                                  [](QWidget* parent, std::function<void()> cmd) {
                                      return button::create(parent, "Войти", std::move(cmd));
                                  },
                                  Styles::BTN, Styles::ACCENT, Styles::ACCENT, Styles::FG},
                      FactoryCase{"create_with_hover_colour",
                                  [](QWidget* parent, std::function<void()> cmd) {
                                      return button::create(parent, "Назад", std::move(cmd),
                                                            "#2196F3");
                                  },
                                  Styles::BTN, "#2196F3", "#2196F3", Styles::FG},
                      FactoryCase{"create_danger",
                                  [](QWidget* parent, std::function<void()> cmd) {
                                      return button::create_danger(parent, "Отклонить",
                                                                   std::move(cmd));
                                  },
                                  Styles::BTN, "#D32F2F", "#B71C1C", "#FFFFFF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ButtonFactory, CreatedDisabledIsGreyInertAndIgnoresThePointer) {
    QWidget parent;
    int clicks = 0;
    QPushButton* button = button::create(
        &parent, "Куплено", [&] { ++clicks; }, Styles::ACCENT, true);
    button->resize(160, 40);
    parent.show();

    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(test::background_of(button), QColor(Styles::DISABLED_BG));
    EXPECT_TRUE(test::shows_color(button, QColor(Styles::DISABLED_FG)));
    EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
    pointer_enters(button);
    EXPECT_EQ(test::background_of(button), QColor(Styles::DISABLED_BG));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
}

}  // namespace
}  // namespace zuvek
