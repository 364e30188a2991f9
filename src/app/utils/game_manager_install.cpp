#include <QString>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/launcher.h"
#include "app/state.h"
#include "app/utils/errors.h"
#include "app/utils/game_manager.h"
#include "core/api.h"
#include "core/downloader.h"
#include "core/game_registry.h"
#include "core/worker.h"
#include "platform/utf8_path.h"

// The install and update flow behind the library's download and update buttons.
namespace zuvek::game_manager {
namespace {

namespace fs = std::filesystem;

// What the workers and the download's callbacks carry. `app` is used only in closures that run
// on the UI thread, which the window drops once it is gone.
struct Install {
    Launcher* app;
    UiPosterPtr ui;
    long long game_id;
    std::string title;
    std::string version;
    fs::path game_dir;
    FinishCallback on_finished;
    ProgressCallback on_progress;
};

void finish(const FinishCallback& on_finished) {
    if (on_finished)
        on_finished();
}

// The game folders whose install runs, from its first question to its finish callback: a
// second install would remove the folder under the running download. UI thread only.
std::set<fs::path>& running_installs() {
    static std::set<fs::path> folders;
    return folders;
}

// The finish callback of an install that has claimed `game_dir`: it gives the folder free
// before the caller's own follow-up, which may draw the game's card again.
FinishCallback releasing(const fs::path& game_dir, FinishCallback on_finished) {
    running_installs().insert(game_dir);
    return [game_dir, on_finished = std::move(on_finished)] {
        running_installs().erase(game_dir);
        finish(on_finished);
    };
}

std::string version_text(const nlohmann::json& version) {
    return version.is_string() ? version.get<std::string>() : version.dump();
}

// Whether the install goes on: the user confirmed an update and the old files are gone.
bool make_way_for_update(const std::string& title, const std::string& version,
                         const fs::path& game_dir) {
    const auto local_ver = game_registry::local_version(title);
    if (!game_registry::is_newer(version, local_ver)) {
        errors::show_info("Информация", "У вас уже установлена последняя версия этой игры.");
        return false;
    }
    if (!errors::ask_yes_no("Обновление", QString::fromStdString(
                                              "Доступна новая версия '" + version + "' (Текущая: " +
                                              version_text(local_ver) + ").\nОбновить игру?"))) {
        return false;
    }
    try {
        fs::remove_all(game_dir);
    } catch (const std::exception& e) {
        errors::show_error(
            "Ошибка", QString::fromStdString(std::string("Не удалось удалить старые файлы игры: ") +
                                             e.what()));
        return false;
    }
    return true;
}

// The folder's absolute path as the user reads it, or nothing when it cannot be made.
std::optional<std::string> create_game_dir(const fs::path& game_dir) {
    try {
        fs::create_directories(game_dir);
        return utf8_path(fs::absolute(game_dir).make_preferred());
    } catch (const std::exception& e) {
        errors::show_error(
            "Ошибка",
            QString::fromStdString(std::string("Не удалось создать папку игры: ") + e.what()));
        return std::nullopt;
    }
}

// On the UI thread, posted by the download worker.
void success_handler(const Install& install) {
    install.app->_save_installed_version(install.title, install.version);
    const QString message =
        QString::fromStdString("Игра '" + install.title + "' успешно установлена!");
    install.app->post_to_ui([message] { errors::show_info("Успех", message); });
    try {
        state::set_games(api::get_library());
    } catch (const std::exception&) {
        // The library screen fetches the list again anyway; the old one stays meanwhile.
    }
    install.app->post_to_ui([on_finished = install.on_finished] { finish(on_finished); });
}

// On the UI thread, posted by the download worker.
void error_handler(const Install& install, const std::string& err_msg) {
    install.app->post_to_ui([message = QString::fromStdString(err_msg)] {
        errors::show_error("Ошибка установки", message);
    });
    install.app->post_to_ui([on_finished = install.on_finished] { finish(on_finished); });
}

void th_download_and_extract(const std::shared_ptr<const Install>& install) {
    try {
        Launcher::_log("[GameManager] Запрос потока скачивания для " + install->title + "...");
        auto response = api::download_game(install->game_id);
        downloader::start_download(
            std::move(response), "installer", install->game_dir, install->ui,
            [install] { success_handler(*install); },
            [install](const std::string& err_msg) { error_handler(*install, err_msg); },
            install->on_progress);
    } catch (const std::exception& e) {
        const QString message =
            QString::fromStdString(std::string("Не удалось связаться с сервером: ") + e.what());
        install->ui->post([message] { errors::show_error("Ошибка сети", message); });
        install->ui->post([install] { finish(install->on_finished); });
    }
}

}  // namespace

void install_game(Launcher& app_instance, long long game_id, const std::string& title,
                  const std::string& version, FinishCallback on_finished_callback,
                  ProgressCallback on_progress_callback) {
    // Before any folder is looked at: such a title would make "library" itself, or a folder
    // outside it, stand for the game, and an update removes the game's folder.
    if (refuse_unusable_title(title)) {
        finish(on_finished_callback);
        return;
    }
    const fs::path game_dir = game_registry::_get_game_dir(title);
    if (running_installs().contains(game_dir)) {
        errors::show_info("Информация",
                          QString::fromStdString("Игра '" + title + "' уже устанавливается."));
        finish(on_finished_callback);
        return;
    }
    on_finished_callback = releasing(game_dir, std::move(on_finished_callback));
    if (app_instance.is_game_installed(title) && !make_way_for_update(title, version, game_dir)) {
        finish(on_finished_callback);
        return;
    }
    const auto shown_path = create_game_dir(game_dir);
    if (!shown_path ||
        !errors::ask_yes_no("Установка",
                            QString::fromStdString("Установить игру '" + title + "' v" + version +
                                                   " в папку:\n" + *shown_path + "?"))) {
        finish(on_finished_callback);
        return;
    }
    auto install = std::make_shared<const Install>(
        Install{&app_instance, app_instance.ui_poster(), game_id, title, version, game_dir,
                std::move(on_finished_callback), std::move(on_progress_callback)});
    start_worker([install] { th_download_and_extract(install); });
}

bool is_installing(const std::string& title) {
    return running_installs().contains(game_registry::_get_game_dir(title));
}

}  // namespace zuvek::game_manager
