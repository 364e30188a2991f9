#include "app/screens/register.h"

#include "app/screens/title_frame.h"

namespace zuvek::screens::register_ {

void render(Launcher& app) {
    render_title_frame(app, "Регистрация");
}

}  // namespace zuvek::screens::register_
