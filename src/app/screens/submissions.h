#pragma once

namespace zuvek {
class Launcher;
}

// The developer dashboard and the game submission form.
namespace zuvek::screens::submissions {

void render(Launcher& app);

}  // namespace zuvek::screens::submissions
