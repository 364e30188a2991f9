#pragma once

namespace zuvek {
class Launcher;
}

// Registration with e-mail confirmation.
namespace zuvek::screens::register_ {

void render(Launcher& app);

}  // namespace zuvek::screens::register_
