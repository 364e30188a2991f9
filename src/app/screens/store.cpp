#include "app/screens/store.h"

#include "app/screens/title_frame.h"

namespace zuvek::screens::store {

void render(Launcher& app) {
    render_title_frame(app, "Магазин");
}

}  // namespace zuvek::screens::store
