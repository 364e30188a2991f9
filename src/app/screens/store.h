#pragma once

#include <vector>

#include "core/records.h"

class QFrame;
class QLabel;
class QPushButton;

namespace zuvek {
class Launcher;
}

// The store's catalogue: a scrolling grid of cards, each with its cover, title, price and a buy
// button that adds the game to the user's library at once.
namespace zuvek::screens::store {

// Clears the window, draws the top bar and a loading label and fetches the catalogue.
void render(Launcher& app);
// UI thread, once the catalogue is there, while `container` still exists. Hides
// `loading_label` (when there is one).
void draw_store(Launcher& app, QFrame* container, QLabel* loading_label,
                const std::vector<api::GameRecord>& catalogue);
// The buy button's command.
void instant_buy(Launcher& app, long long game_id, QPushButton* target_button);
// UI thread, after a purchase: the store again, then the news.
void handle_buy_success(Launcher& app);

}  // namespace zuvek::screens::store
