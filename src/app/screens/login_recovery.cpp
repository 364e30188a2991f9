#include "app/screens/login.h"
#include "app/screens/title_frame.h"

namespace zuvek::screens::login {

void open_forgot_password_screen(Launcher& app) {
    render_title_frame(app, "Восстановление пароля");
}

}  // namespace zuvek::screens::login
