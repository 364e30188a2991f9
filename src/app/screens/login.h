#pragma once

#include <QPointer>
#include <QString>
#include <string>

#include "core/ui_poster.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zuvek {
class Launcher;
}

// The login screen, the first screen at start-up and after every sign-out, with the launcher's
// update status line and update offer; and the password-recovery screens.
namespace zuvek::screens::login {

void render(Launcher& app);

// Shows `placeholder_text` in grey while the entry is empty and unfocused. The placeholder is
// real content: readers treat an entry holding exactly it as empty.
void add_placeholder(QLineEdit* entry_widget, const QString& placeholder_text);

// Worker body: asks the server for its launcher version and fills the status line, and shows
// the update button when the server offers another version. Widgets that are gone by then are
// left alone.
void check_update_background(UiPosterPtr ui, QPointer<QPushButton> update_btn,
                             QPointer<QLabel> status_lbl);

// Password recovery: the first screen asks for the e-mail address the server sends a code to;
// the second takes that code and the new password for `email_address`.
void open_forgot_password_screen(Launcher& app);
void open_reset_password_screen(Launcher& app, const std::string& email_address);

}  // namespace zuvek::screens::login
