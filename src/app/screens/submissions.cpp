#include "app/screens/submissions.h"

#include "app/screens/title_frame.h"

namespace zuvek::screens::submissions {

void render(Launcher& app) {
    render_title_frame(app, "Центр разработчика");
}

}  // namespace zuvek::screens::submissions
