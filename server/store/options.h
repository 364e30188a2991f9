#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "store/crypto.h"
#include "store/limits.h"
#include "version.h"

namespace zuvek::store {

struct Options {
    std::string host = "127.0.0.1";
    int port = 8443;  // 0 picks a free port
    std::filesystem::path data_dir = "store-data";
    // Both or neither; without them a CA and a loopback certificate are made in the data folder.
    std::optional<std::filesystem::path> cert;
    std::optional<std::filesystem::path> key;
    std::string launcher_version = PROJECT_VERSION;
    std::optional<std::filesystem::path> launcher_build;  // a build archive of that version
    bool demo = true;  // fill a new data folder with the demo catalogue and accounts
    std::string player_password = "player123";
    std::string admin_password = "admin123";
    std::string resend_password = "blank_pwd_to_get_otps";
    std::uint64_t max_game_bytes = std::uint64_t{2} << 30;
    PasswordCost password_cost;
    // How long an idle connection stays open; stopping the server waits for idle connections,
    // so tests shorten it.
    int keep_alive_seconds = 5;
    // A connection that has not sent a whole request head this long after its TCP handshake, or
    // after its previous answer plus the keep-alive time, is dropped: it would hold a worker.
    int head_timeout_seconds = 4;
    // Connections one client address may have open at once, and the pace a request body must
    // keep on average once the head time has passed: slow and idle clients cannot take every
    // worker.
    std::size_t connections_per_address = 256;
    std::uint64_t min_body_bytes_per_second = 4096;
    // Worker threads at most; 0 sizes them for the machine.
    std::size_t max_workers = 0;
    std::int64_t token_lifetime_seconds = std::int64_t{30} * 24 * 60 * 60;
    CodeLimits code_limits;
    SignInLimits sign_in_limits;
    // Bytes of game files one account may have waiting for moderation.
    std::uint64_t pending_quota_bytes = std::uint64_t{4} << 30;
    Clock clock = system_clock_seconds;
    // Called as the steps of a change are done ("submission-files-placed", "avatar-placed",
    // "avatar-committed"), so that tests can stop the server right there.
    std::function<void(std::string_view step)> step_hook;
};

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads the command line (without the program name). Throws UsageError for unknown flags,
// missing values and values that make no sense.
Options parse_options(const std::vector<std::string>& arguments);
std::string usage();

}  // namespace zuvek::store
