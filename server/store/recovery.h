#pragma once

namespace zuvek::store {

struct Context;

// Clears what a run that ended abruptly (a crash, kill -9) left behind: half-received uploads
// and stored files that no row names. Runs before the server takes requests.
void remove_leftovers(Context& context);

}  // namespace zuvek::store
