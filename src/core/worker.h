#pragma once

#include <functional>

namespace zuvek {

// Runs `body` on a detached background thread. A failure escaping the body is printed to the
// console instead of ending the process. Workers never keep the process alive: main() ends the
// process through platform::end_process once the event loop returns.
void start_worker(std::function<void()> body);

}  // namespace zuvek
