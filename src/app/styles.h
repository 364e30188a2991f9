#pragma once

#include <QFont>

namespace zuvek {

struct FontStyle {
    const char* family;
    int point_size;
    bool bold;

    QFont qfont() const {
        QFont font(family, point_size);
        font.setBold(bold);
        return font;
    }
};

// The palette and fonts every widget takes its look from. Colours used in one place only are
// written where they are used.
class Styles {
  public:
    static constexpr const char* BG = "#121212";
    static constexpr const char* FG = "#E0E0E0";
    static constexpr const char* BTN = "#1E1E1E";
    static constexpr const char* ACCENT = "#4CAF50";
    static constexpr const char* PLACEHOLDER = "#757575";
    static constexpr const char* RED = "#F44336";
    static constexpr const char* DISABLED_BG = "#1E1E1E";
    static constexpr const char* DISABLED_FG = "#555555";
    static constexpr const char* CARD = "#3B4252";
    // The frame of the control that has the keyboard focus: light on every button colour.
    static constexpr const char* FOCUS = "#FFFFFF";

    static constexpr FontStyle FONT{"Segoe UI", 14, false};
    static constexpr FontStyle FONT_SMALL{"Segoe UI", 11, false};
    static constexpr FontStyle FONT_BIG{"Segoe UI", 20, true};
};

}  // namespace zuvek
