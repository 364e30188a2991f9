#include "app/launcher_update.h"

#include <QCoreApplication>
#include <QString>
#include <atomic>
#include <exception>
#include <filesystem>

#include "app/launcher.h"
#include "app/utils/errors.h"
#include "core/api.h"
#include "core/config.h"
#include "core/console.h"
#include "core/updater.h"
#include "core/worker.h"
#include "platform/executable.h"
#include "platform/utf8_path.h"

namespace zuvek {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> update_running{false};

// An empty text reads as "not given".
std::optional<std::string> non_empty(const std::optional<std::string>& text) {
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

}  // namespace

void remove_previous_executable() {
    try {
        fs::path backup = platform::executable_path();
        backup += ".old";
        if (!fs::exists(backup))
            return;
        fs::remove(backup);
        console::print_line("[System] Старый файл " + utf8_path(backup.filename()) +
                            " успешно удален.");
    } catch (const std::exception& e) {
        console::print_line(std::string("[System] Не удалось удалить старый файл: ") + e.what());
    }
}

std::string launcher_build_url(const std::string& version) {
    return config::BASE_URL() + "/storage/launcher/builds/zuvek_launcher_" + version + ".zip";
}

std::string update_url_for(const std::optional<std::string>& download_url,
                           const std::string& version) {
    if (!download_url || download_url->empty())
        return launcher_build_url(version);
    if (download_url->find("://") != std::string::npos)
        return *download_url;
    return config::BASE_URL() + *download_url;
}

bool is_store_build_url(const std::string& url) {
    return updater::is_store_url(url, config::BASE_URL());
}

void report_no_update_url(const std::optional<std::string>& refused_url) {
    if (refused_url)
        console::print_line("[Update] Ссылка на обновление отклонена: " + *refused_url);
    errors::show_error("Ошибка", "Не удалось получить ссылку на обновление.");
}

Launcher::LatestVersionInfo Launcher::_get_latest_version_info() {
    try {
        const auto info = api::get_launcher_version();
        return {non_empty(info.latest_version), non_empty(info.download_url)};
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<std::string> Launcher::_get_download_url() {
    auto info = _get_latest_version_info();
    if (!info.latest_version)
        return std::nullopt;
    return update_url_for(info.download_url, *info.latest_version);
}

// Any other version counts, an older one too: the server decides which build is current.
bool Launcher::_is_launcher_outdated() {
    auto version = _get_latest_version_info().latest_version;
    return version && *version != config::LAUNCHER_VERSION;
}

void Launcher::run_updater() {
    auto url = _get_download_url();
    if (!url || !is_store_build_url(*url)) {
        report_no_update_url(url);
        return;
    }
    console::print_line("[Launcher] Инициализация фонового обновления...");
    BackgroundUpdater(*url, *this).start();
}

bool Launcher::_check_update_required() {
    // While an update runs the route stays where it is and no second one starts.
    if (BackgroundUpdater::running())
        return true;
    if (!_is_launcher_outdated())
        return false;
    run_updater();
    return true;
}

BackgroundUpdater::BackgroundUpdater(std::string url, Launcher& tk_root)
    : url_(std::move(url)), ui_(tk_root.ui_poster()) {}

void BackgroundUpdater::start() {
    update_running = true;
    start_worker([updater = *this] { updater.run(); });
}

// Only a routine that started the new build ends the launcher. One that reported a failure on a
// console nobody reads is told like one that raised, and the launcher stays on its screen.
void BackgroundUpdater::run() const {
    console::print_line("[BackgroundUpdater] Запуск процесса обновления с " + url_ + "...");
    std::string failure;
    try {
        const auto outcome = updater::run({url_, utf8_path(platform::executable_path())},
                                          updater::Options::in_process());
        if (outcome.succeeded) {
            ui_->post([] {
                update_running = false;
                QCoreApplication::exit(0);
            });
            return;
        }
        failure = outcome.failure;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    console::print_line("[BackgroundUpdater] Ошибка при обновлении: " + failure);
    ui_->post([failure] {
        update_running = false;
        errors::show_error("Ошибка обновления",
                           QString::fromStdString("Не удалось обновиться: " + failure));
    });
}

bool BackgroundUpdater::running() {
    return update_running;
}

}  // namespace zuvek
