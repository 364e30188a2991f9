#pragma once

#include <QString>
#include <optional>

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

}  // namespace zuvek::navbar
