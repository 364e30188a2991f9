#pragma once

namespace zuvek {
class Launcher;
}

// The store's catalogue.
namespace zuvek::screens::store {

void render(Launcher& app);

}  // namespace zuvek::screens::store
