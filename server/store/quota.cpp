#include "store/quota.h"

#include "store/refusal.h"

namespace zuvek::store {

void refuse_over_quota(Connection& db, std::int64_t user_id, std::uint64_t adding,
                       std::uint64_t replacing, std::uint64_t quota_bytes,
                       const std::string& detail) {
    auto held = db.prepare(
        "SELECT (SELECT COALESCE(SUM(package_size + cover_size), 0) FROM submissions "
        "        WHERE developer_id = ?1 AND status = 'pending') + "
        "       (SELECT COALESCE(SUM(avatar_size), 0) FROM users WHERE id = ?1)");
    held.bind(user_id);
    held.step();
    const auto waiting = static_cast<std::uint64_t>(held.integer(0));
    const std::uint64_t after = waiting - std::min(waiting, replacing) + adding;
    if (after > quota_bytes)
        throw Refusal(413, detail);
}

}  // namespace zuvek::store
