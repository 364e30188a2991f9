#pragma once

#include <QPointer>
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

// UI thread. Hides `loading_label` and draws the cards of `games` into `body`; nothing once
// `body` is gone (the user has left the screen).
void draw_library(Launcher& app, const QPointer<QWidget>& body,
                  const QPointer<QLabel>& loading_label, const std::vector<api::GameRecord>& games);

}  // namespace zuvek::screens::library
