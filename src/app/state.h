#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "core/records.h"

// The process-wide sign-in state. Each value is replaced whole and read as a snapshot, from any
// thread; no operation needs two of them to agree.
namespace zuvek::state {

using json = nlohmann::json;

json user();  // the sign-in response as received, or null when signed out
void set_user(json user);
bool is_admin();
void set_is_admin(bool is_admin);
std::vector<api::GameRecord> games();  // the user's library
void set_games(std::vector<api::GameRecord> games);

// The signed-out values: no user, not an administrator, an empty library.
void reset();

}  // namespace zuvek::state
