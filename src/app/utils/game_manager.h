#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zuvek {
class Launcher;
}

// Installed games as the screens use them: installing, updating and starting a game, and
// refusing titles that cannot have a game folder of their own.
namespace zuvek::game_manager {

using LogCallback = std::function<void(const std::string& line)>;
using FinishCallback = std::function<void()>;
using ProgressCallback = std::function<void(const std::string& text)>;

// UI thread. Installs the server's `version` of the game into its folder, or replaces an older
// installed version, after asking the user. `on_finished_callback` runs exactly once when the
// flow ends, whatever the outcome, after any dialog of that ending; `on_progress_callback`
// receives the download's progress texts. Returns at once; the download runs on workers.
// While one install of a game folder runs, another for that folder is refused with a dialog.
void install_game(Launcher& app_instance, long long game_id, const std::string& title,
                  const std::string& version = "1.0", FinishCallback on_finished_callback = {},
                  ProgressCallback on_progress_callback = {});

// UI thread. Whether an install into the game's folder has begun and not yet ended.
bool is_installing(const std::string& title);

// Starts the game's chosen executable with its folder as working directory. Every outcome is
// told through log lines (to `log_callback`, or the console without one) and error dialogs.
void play_game(const std::string& game_title, const LogCallback& log_callback = {});

// Shows an error dialog and returns true when the title names no folder of its own inside
// "library" (see game_registry::is_usable_title); such a title must not reach the folders.
bool refuse_unusable_title(const std::string& game_title);

// The entries directly inside `game_dir` whose name ends in ".exe" in any case, folders left
// out, in listing order. Throws std::filesystem::filesystem_error when the folder cannot be read.
std::vector<std::filesystem::path> list_executables(const std::filesystem::path& game_dir);

// The largest executable whose name holds none of the helper-program keywords (crash reporters,
// installers, updaters, ...), or the largest of all when every name holds one; equal sizes keep
// their order. `executables` must not be empty. Throws when a size cannot be read.
std::filesystem::path choose_executable(const std::vector<std::filesystem::path>& executables);

}  // namespace zuvek::game_manager
