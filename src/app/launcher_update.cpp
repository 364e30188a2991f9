#include "app/launcher.h"

namespace zuvek {

void remove_previous_executable() {}

bool Launcher::_check_update_required() {
    return false;
}

}  // namespace zuvek
