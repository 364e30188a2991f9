#pragma once

#include <QString>
#include <optional>
#include <string>

class QLineEdit;

namespace zuvek {
class Launcher;
}

// Registration with e-mail confirmation, in two steps on one screen: the account form, then
// the code the server e-mailed.
namespace zuvek::screens::register_ {

enum class Step { register_, verify };

// What the first step hands to the second, as sent to the server.
struct UserData {
    std::string email;
    std::string username;
};

// Clears the window and draws `step`. The verify step works on `user_data`; without it there
// is no address to confirm, and the first step is drawn instead.
void render(Launcher& app, Step step = Step::register_,
            const std::optional<UserData>& user_data = std::nullopt);

// Puts `placeholder_text` into the entry in grey whatever it holds; focusing the entry while it
// holds exactly the placeholder empties it, and leaving it empty shows the placeholder again.
void add_placeholder(QLineEdit* entry_widget, const QString& placeholder_text);

}  // namespace zuvek::screens::register_
