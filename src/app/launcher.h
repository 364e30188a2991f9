#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/ui_poster.h"

class QVBoxLayout;

namespace zuvek {

// The main window. Exactly one screen is shown at a time: a screen calls clear() and then
// builds its widgets into screen_layout(), the window's top-to-bottom stack.
class Launcher : public QWidget {
    Q_OBJECT
  public:
    using json = nlohmann::json;

    Launcher();
    ~Launcher() override;

    // Destroys every child widget (and so the whole current screen).
    void clear();
    QVBoxLayout* screen_layout() const;

    void login_screen();
    void register_screen();
    void library_screen();
    void store_screen();
    void profile_screen();
    void admin_screen();
    void submission_screen();

    void logout();
    void _log(const std::string& message);

    // Any thread, any time; dropped once the window is gone.
    void post_to_ui(std::function<void()> fn);
    // The same posting for GUI-free code, usable after the window is gone.
    UiPosterPtr ui_poster() const;

    std::string _get_versions_file_path() const;
    json _load_installed_versions() const;
    void _save_installed_version(const std::string& game_title, const std::string& version);
    bool is_game_installed(const std::string& game_title) const;

    void install_game(long long game_id, const std::string& title,
                      const std::string& version = "1.0",
                      std::function<void()> on_finish_callback = {},
                      std::function<void(const std::string&)> on_progress_callback = {});
    void play_game(const std::string& game_title);

    // The launcher version the server offers and the address of its build; either may be absent.
    struct LatestVersionInfo {
        std::optional<std::string> latest_version;
        std::optional<std::string> download_url;
    };
    LatestVersionInfo _get_latest_version_info();
    std::optional<std::string> _get_download_url();
    bool _is_launcher_outdated();
    void run_updater();
    bool _check_update_required();

  private:
    struct Dispatcher;
    std::shared_ptr<Dispatcher> dispatcher_;
    QVBoxLayout* layout_ = nullptr;
};

}  // namespace zuvek
