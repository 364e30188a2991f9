#pragma once

namespace zuvek {
class Launcher;
}

// The moderation panel for administrators.
namespace zuvek::screens::admin {

void render(Launcher& app);

}  // namespace zuvek::screens::admin
