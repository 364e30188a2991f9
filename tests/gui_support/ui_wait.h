#pragma once

#include <chrono>
#include <functional>

class QWidget;

namespace zuvek {
class Launcher;
}

namespace zuvek::test {

using namespace std::chrono_literals;

// Runs the event loop until `condition` holds or `timeout` has passed; returns whether it holds.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// Runs the event loop until every closure posted to `app` before the call has run.
bool wait_for_posted(Launcher& app, std::chrono::milliseconds timeout = 10s);

// Focuses `widget` and lets what follows the focus one turn of the event loop later (an
// entry's placeholder) happen.
void give_focus(QWidget* widget);

// Runs the event loop until no picture worker (a cover, an avatar, a cached photo) runs any more:
// they write below the working folder, which a test leaves at its end.
bool wait_for_pictures();

}  // namespace zuvek::test
