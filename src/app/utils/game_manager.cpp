#include "app/utils/game_manager.h"

#include <QString>
#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

#include "app/utils/errors.h"
#include "core/console.h"
#include "core/game_registry.h"
#include "platform/process.h"
#include "platform/utf8_path.h"

namespace zuvek::game_manager {
namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 12> bad_keywords = {
    "crash",     "crashreporter", "unitycrash", "unrealscriptdebugger",
    "uninstall", "setup",         "install",    "bootstrapper",
    "updater",   "patcher",       "config",     "doctor",
};

QString lower_name(const fs::path& path) {
    return QString::fromStdString(utf8_path(path.filename())).toLower();
}

bool is_helper_program(const fs::path& path) {
    const auto name = lower_name(path);
    return std::any_of(bad_keywords.begin(), bad_keywords.end(),
                       [&](const char* keyword) { return name.contains(QLatin1String(keyword)); });
}

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

void show_error(const std::string& title, const std::string& message) {
    errors::show_error(qtext(title), qtext(message));
}

// Lists and chooses; the count line comes before the sizes are read, as a size failure is told
// after it.
std::optional<fs::path> find_executable(const fs::path& game_dir, const LogCallback& log) {
    const auto executables = list_executables(game_dir);
    log("Найдено EXE файлов: " + std::to_string(executables.size()));
    if (executables.empty()) {
        log("EXE файлы не найдены.");
        return std::nullopt;
    }
    auto selected = choose_executable(executables);
    log("Выбран файл: " + utf8_path(selected.filename()));
    return selected;
}

void start(const fs::path& executable, const fs::path& game_dir, const LogCallback& log) {
    try {
        platform::start_game_executable(fs::absolute(executable), fs::absolute(game_dir));
        log("Команда на запуск отправлена.");
    } catch (const std::exception& e) {
        log(std::string("ОШИБКА запуска: ") + e.what());
        show_error("Ошибка запуска", std::string("Не удалось запустить: ") + e.what());
    }
}

}  // namespace

bool refuse_unusable_title(const std::string& game_title) {
    if (game_registry::is_usable_title(game_title))
        return false;
    show_error("Ошибка",
               "Название игры '" + game_title + "' нельзя использовать как имя папки на диске.");
    return true;
}

std::vector<fs::path> list_executables(const fs::path& game_dir) {
    std::vector<fs::path> executables;
    for (const auto& entry : fs::directory_iterator(game_dir)) {
        if (lower_name(entry.path()).endsWith(QLatin1String(".exe")) && !entry.is_directory()) {
            executables.push_back(entry.path());
        }
    }
    return executables;
}

fs::path choose_executable(const std::vector<fs::path>& executables) {
    std::vector<fs::path> candidates;
    std::copy_if(executables.begin(), executables.end(), std::back_inserter(candidates),
                 [](const fs::path& path) { return !is_helper_program(path); });
    if (candidates.empty())
        candidates = executables;
    std::vector<std::pair<std::uintmax_t, fs::path>> sized;
    for (const auto& path : candidates)
        sized.emplace_back(fs::file_size(path), path);
    std::stable_sort(sized.begin(), sized.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    return sized.front().second;
}

void play_game(const std::string& game_title, const LogCallback& log_callback) {
    const LogCallback log = log_callback ? log_callback : LogCallback(console::print_line);
    log("--- Попытка запуска игры: '" + game_title + "' ---");
    if (refuse_unusable_title(game_title))
        return;
    const auto game_dir = game_registry::_get_game_dir(game_title);
    if (!game_registry::is_game_installed(game_title)) {
        log("Папка игры не существует.");
        show_error("Ошибка", "Папка игры не найдена: " + utf8_path(game_dir));
        return;
    }
    std::optional<fs::path> executable;
    try {
        executable = find_executable(game_dir, log);
    } catch (const std::exception& e) {
        log(std::string("Ошибка при поиске EXE: ") + e.what());
        show_error("Ошибка доступа", std::string("Не удалось прочитать папку игры: ") + e.what());
        return;
    }
    if (executable) {
        start(*executable, game_dir, log);
    } else {
        show_error("Ошибка", "Не удалось найти подходящий .exe файл для запуска!");
    }
    log(std::string(41, '-'));
}

}  // namespace zuvek::game_manager
