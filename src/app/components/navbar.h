#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "app/components/label.h"

namespace zuvek {
class Launcher;
}

// The strip across the top of the signed-in screens: a title at the left, navigation at the right.
namespace zuvek::navbar {

// Draws the bar as the next row of `app`'s screen. `show_back` gives the back bar (title and
// "Назад"); otherwise the full bar with a button to every other area. `title` nothing on the full
// bar shows "Библиотека — {username}". `active_page` "library" leaves out "Библиотека".
void render(Launcher& app, bool show_back = false, std::optional<QString> title = {},
            std::optional<QString> active_page = {});

struct BarButton {
    QString text;
    std::function<void()> action;
};
// The strip itself, as the next row of `app`'s screen: `title` at the left and `buttons` packed
// against the right edge, the first one rightmost. Screens with a top bar of their own (the
// store) draw it with this.
void render_strip(Launcher& app, const label::ServerText& title,
                  const std::vector<BarButton>& buttons);

}  // namespace zuvek::navbar
