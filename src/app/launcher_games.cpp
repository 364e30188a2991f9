#include "app/launcher.h"
#include "app/utils/game_manager.h"
#include "core/game_registry.h"
#include "platform/utf8_path.h"

// The main window's members for installed games, forwarding to the registry and the game
// manager.
namespace zuvek {

std::string Launcher::_get_versions_file_path() const {
    return utf8_path(game_registry::versions_file_path());
}

Launcher::json Launcher::_load_installed_versions() const {
    return json(game_registry::load_installed_versions());
}

void Launcher::_save_installed_version(const std::string& game_title, const std::string& version) {
    game_registry::save_installed_version(game_title, version);
}

bool Launcher::is_game_installed(const std::string& game_title) const {
    return game_registry::is_game_installed(game_title);
}

void Launcher::install_game(long long game_id, const std::string& title, const std::string& version,
                            std::function<void()> on_finish_callback,
                            std::function<void(const std::string&)> on_progress_callback) {
    if (!on_finish_callback)
        on_finish_callback = [this] { library_screen(); };
    game_manager::install_game(*this, game_id, title, version, std::move(on_finish_callback),
                               std::move(on_progress_callback));
}

void Launcher::play_game(const std::string& game_title) {
    game_manager::play_game(game_title, [this](const std::string& line) { _log(line); });
}

}  // namespace zuvek
