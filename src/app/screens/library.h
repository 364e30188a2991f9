#pragma once

namespace zuvek {
class Launcher;
}

// The user's games: install, update and start them.
namespace zuvek::screens::library {

void render(Launcher& app);

}  // namespace zuvek::screens::library
