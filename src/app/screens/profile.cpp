#include "app/screens/profile.h"

#include "app/screens/title_frame.h"

namespace zuvek::screens::profile {

void render(Launcher& app) {
    render_title_frame(app, "Профиль");
}

}  // namespace zuvek::screens::profile
