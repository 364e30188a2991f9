#pragma once

#include <vector>

#include "core/records.h"

class QLabel;
class QWidget;

namespace zuvek {
class Launcher;
}

// The user's games as a scrolling grid of cards: install, update and start them.
namespace zuvek::screens::library {

// Draws the frame and a loading label, then loads the library on a worker.
void render(Launcher& app);

// UI thread, while `body` still exists. Hides `loading_label` (when there is one) and draws the
// cards of `games` into `body`.
void draw_library(Launcher& app, QWidget* body, QLabel* loading_label,
                  const std::vector<api::GameRecord>& games);

}  // namespace zuvek::screens::library
