#pragma once

#include <cstdint>
#include <string>

#include "store/database.h"

// What one account may keep on the server's disk before anyone has looked at it: the game
// files and covers of its submissions waiting for moderation, and its avatar.
namespace zuvek::store {

// Refuses (413, `detail`) when `adding` bytes in place of `replacing` ones would take the
// account's waiting files past `quota_bytes`.
void refuse_over_quota(Connection& db, std::int64_t user_id, std::uint64_t adding,
                       std::uint64_t replacing, std::uint64_t quota_bytes,
                       const std::string& detail);

}  // namespace zuvek::store
