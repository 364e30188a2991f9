#pragma once

#include <QString>

namespace zuvek {
class Launcher;
}

namespace zuvek::screens {

// Clears the window and draws only a screen's title, for screens that show nothing else yet.
void render_title_frame(Launcher& app, const QString& title);

}  // namespace zuvek::screens
