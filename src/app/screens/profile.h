#pragma once

#include <QPointer>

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
// UI thread, once the account is there; nothing when the user has left the screen.
void draw_profile_ui(Launcher& app, const QPointer<QFrame>& container,
                     const QPointer<QLabel>& loading_lbl, const api::UserRecord& user_data);

}  // namespace zuvek::screens::profile
