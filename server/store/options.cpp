#include "store/options.h"

#include <charconv>
#include <functional>
#include <map>

#include "store/text.h"

namespace zuvek::store {
namespace {

std::uint64_t number(const std::string& flag, const std::string& value, std::uint64_t max) {
    std::uint64_t result = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), result);
    if (error != std::errc() || end != value.data() + value.size() || result > max)
        throw UsageError(flag + ": expected a number up to " + std::to_string(max));
    return result;
}

std::string non_empty(const std::string& flag, const std::string& value) {
    if (value.empty())
        throw UsageError(flag + ": must not be empty");
    return value;
}

}  // namespace

std::string usage() {
    return R"(Usage: zuvek-store-server [flags]

  --port N                 HTTPS port (default 8443; 0 picks a free one)
  --host ADDRESS           address to listen on (default 127.0.0.1, loopback only)
  --data DIR               data folder: database, files, outbox/, tls/ (default store-data)
  --cert FILE --key FILE   server certificate and key (PEM); without them a CA and a
                           certificate for localhost/127.0.0.1 are made in DIR/tls
  --launcher-version V     launcher version announced at /launcher/version/ (default )" +
           std::string(PROJECT_VERSION) + R"()
  --launcher-build ZIP     build archive of that version, served at
                           /storage/launcher/builds/zuvek_launcher_V.zip
  --player-password P      password of the demo player "player" (default player123)
  --admin-password P       password of the demo administrator "admin" (default admin123)
  --resend-password P      password the launcher sends to ask for a new e-mail code
                           (default blank_pwd_to_get_otps)
  --max-upload-mb N        largest game file a developer may upload (default 2048)
  --pending-quota-mb N     game files one account may have waiting for moderation
                           (default 4096)
  --token-days N           days a sign-in stays valid (default 30)
  --sign-in-failures-per-account N
                           wrong passwords of one account within 15 minutes before sign-ins
                           to it wait (default 10)
  --sign-in-failures-per-address N
                           wrong passwords from one client address within 15 minutes before
                           its sign-ins wait (default 100)
  --connections-per-address N
                           connections one client address may have open at once
                           (default 256)
  --body-rate-kib N        the pace in KiB a second a request body must keep on average
                           after its first 4 seconds (default 4)
  --workers N              worker threads at most (default: sized for the machine)
  --no-demo                start a new data folder empty, without demo content
  --help                   this text
)";
}

Options parse_options(const std::vector<std::string>& arguments) {
    Options options;
    using Setter = std::function<void(const std::string& flag, const std::string& value)>;
    const std::map<std::string, Setter> with_value = {
        {"--port", [&](auto& f, auto& v) { options.port = static_cast<int>(number(f, v, 65535)); }},
        {"--host", [&](auto& f, auto& v) { options.host = non_empty(f, v); }},
        {"--data", [&](auto& f, auto& v) { options.data_dir = non_empty(f, v); }},
        {"--cert", [&](auto& f, auto& v) { options.cert = non_empty(f, v); }},
        {"--key", [&](auto& f, auto& v) { options.key = non_empty(f, v); }},
        {"--launcher-version",
         [&](auto& f, auto& v) {
             if (!is_version(v))
                 throw UsageError(f + ": digits joined by dots, like 1.2.3");
             options.launcher_version = v;
         }},
        {"--launcher-build", [&](auto& f, auto& v) { options.launcher_build = non_empty(f, v); }},
        {"--player-password", [&](auto& f, auto& v) { options.player_password = non_empty(f, v); }},
        {"--admin-password", [&](auto& f, auto& v) { options.admin_password = non_empty(f, v); }},
        {"--resend-password", [&](auto& f, auto& v) { options.resend_password = non_empty(f, v); }},
        {"--max-upload-mb",
         [&](auto& f, auto& v) { options.max_game_bytes = number(f, v, 1 << 20) << 20; }},
        {"--pending-quota-mb",
         [&](auto& f, auto& v) { options.pending_quota_bytes = number(f, v, 1 << 30) << 20; }},
        {"--token-days",
         [&](auto& f, auto& v) {
             options.token_lifetime_seconds =
                 static_cast<std::int64_t>(number(f, v, 100 * 365)) * 24 * 60 * 60;
         }},
        {"--connections-per-address",
         [&](auto& f, auto& v) { options.connections_per_address = number(f, v, 1 << 20); }},
        {"--body-rate-kib",
         [&](auto& f, auto& v) {
             options.min_body_bytes_per_second = number(f, v, 1 << 20) << 10;
         }},
        {"--sign-in-failures-per-account",
         [&](auto& f, auto& v) {
             options.sign_in_limits.failures_per_account = static_cast<int>(number(f, v, 1 << 20));
         }},
        {"--sign-in-failures-per-address",
         [&](auto& f, auto& v) {
             options.sign_in_limits.failures_per_address = static_cast<int>(number(f, v, 1 << 20));
         }},
        {"--workers", [&](auto& f, auto& v) { options.max_workers = number(f, v, 1 << 16); }},
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        if (flag == "--no-demo") {
            options.demo = false;
        } else if (auto setter = with_value.find(flag); setter != with_value.end()) {
            if (i + 1 >= arguments.size())
                throw UsageError(flag + ": missing value");
            setter->second(flag, arguments[++i]);
        } else {
            throw UsageError("unknown flag: " + flag);
        }
    }
    if (options.cert.has_value() != options.key.has_value())
        throw UsageError("--cert and --key go together");
    if (options.max_game_bytes == 0)
        throw UsageError("--max-upload-mb: must be above 0");
    if (options.connections_per_address == 0)
        throw UsageError("--connections-per-address: must be above 0");
    if (options.token_lifetime_seconds == 0)
        throw UsageError("--token-days: must be above 0");
    return options;
}

}  // namespace zuvek::store
