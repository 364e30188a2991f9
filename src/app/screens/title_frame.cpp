#include "app/screens/title_frame.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/components/label.h"
#include "app/launcher.h"

namespace zuvek::screens {

void render_title_frame(Launcher& app, const QString& title) {
    app.clear();
    app.add_to_screen(label::create(&app, title, Styles::ACCENT, Styles::FONT_BIG), 30, 30);
    app.screen_layout()->addStretch();
}

}  // namespace zuvek::screens
