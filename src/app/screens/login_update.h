#pragma once

class QPushButton;

namespace zuvek {
class Launcher;
}

namespace zuvek::screens::login {

// The login screen's update button: after a confirmation starts the updater program with the
// build address attached to `button_obj` and the launcher's path, then destroys the window so
// that the updater can replace the launcher.
void perform_update(Launcher& app, QPushButton* button_obj);

}  // namespace zuvek::screens::login
