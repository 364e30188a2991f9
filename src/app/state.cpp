#include "app/state.h"

#include <mutex>

namespace zuvek::state {
namespace {

// Workers write while the UI thread reads; each value is copied in and out under the lock, so a
// reader always gets a whole value and never holds the lock while using it.
struct SignInState {
    std::mutex mutex;
    json user;
    bool is_admin = false;
    std::vector<api::GameRecord> games;
};

SignInState& current() {
    static SignInState instance;
    return instance;
}

template <typename T>
T read(T SignInState::*member) {
    std::lock_guard lock(current().mutex);
    return current().*member;
}

template <typename T>
void write(T SignInState::*member, T value) {
    std::lock_guard lock(current().mutex);
    current().*member = std::move(value);
}

}  // namespace

json user() {
    return read(&SignInState::user);
}
void set_user(json user) {
    write(&SignInState::user, std::move(user));
}
bool is_admin() {
    return read(&SignInState::is_admin);
}
void set_is_admin(bool is_admin) {
    write(&SignInState::is_admin, is_admin);
}
std::vector<api::GameRecord> games() {
    return read(&SignInState::games);
}
void set_games(std::vector<api::GameRecord> games) {
    write(&SignInState::games, std::move(games));
}

void reset() {
    std::lock_guard lock(current().mutex);
    current().user = nullptr;
    current().is_admin = false;
    current().games.clear();
}

}  // namespace zuvek::state
