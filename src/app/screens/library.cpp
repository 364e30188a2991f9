#include "app/screens/library.h"

#include "app/screens/title_frame.h"

namespace zuvek::screens::library {

void render(Launcher& app) {
    render_title_frame(app, "Библиотека");
}

}  // namespace zuvek::screens::library
