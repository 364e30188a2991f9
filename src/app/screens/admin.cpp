#include "app/screens/admin.h"

#include "app/screens/title_frame.h"

namespace zuvek::screens::admin {

void render(Launcher& app) {
    render_title_frame(app, "Админ-панель");
}

}  // namespace zuvek::screens::admin
