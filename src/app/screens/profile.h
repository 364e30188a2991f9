#pragma once

namespace zuvek {
class Launcher;
}

// The signed-in user's account.
namespace zuvek::screens::profile {

void render(Launcher& app);

}  // namespace zuvek::screens::profile
