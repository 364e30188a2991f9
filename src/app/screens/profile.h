#pragma once

#include "core/records.h"

class QFrame;
class QLabel;

namespace zuvek {
class Launcher;
}

// The signed-in user's account as the server knows it, with the avatar change and the
// account's deletion.
namespace zuvek::screens::profile {

// Clears the window, draws the back bar, the header and a loading label and fetches the account.
void render(Launcher& app);
// UI thread, once the account is there, while `container` still exists. Hides `loading_lbl`
// (when there is one).
void draw_profile_ui(Launcher& app, QFrame* container, QLabel* loading_lbl,
                     const api::UserRecord& user_data);

}  // namespace zuvek::screens::profile
