#pragma once

#include <string_view>

namespace zuvek::store {

struct Context;

struct DemoAccount {
    std::string_view username;
    std::string_view email;
};
inline constexpr DemoAccount kDemoPlayer{"player", "player@zuvek.local"};
inline constexpr DemoAccount kDemoAdmin{"admin", "admin@zuvek.local"};

// Name of the file each demo game writes into its working folder when it runs: the game's
// title and version on the first line, the folder on the second.
inline constexpr std::string_view kDemoRunRecord = "game_ran.txt";

// The demo catalogue of a new data folder: six games with covers and real packages, a demo
// player (who also develops one of the games and has a newer version of it waiting for
// moderation) and a demo administrator, with the passwords of the options.
void create_demo_content(Context& context);

}  // namespace zuvek::store
