#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/records.h"
#include "core/ui_poster.h"

class QFrame;
class QScrollArea;
class QVBoxLayout;

namespace zuvek {

// The main window. Exactly one screen is shown at a time: a screen calls clear() and then
// builds its widgets into screen_layout(), the window's top-to-bottom stack. The stack has no
// margins, spacing or closing stretch of its own: a screen whose widgets should keep to the top
// ends with a stretch. A screen that needs more room than the window has scrolls inside it.
class Launcher : public QWidget {
    Q_OBJECT
  public:
    using json = nlohmann::json;

    Launcher();
    ~Launcher() override;

    // Destroys every widget of the current screen. The next one is a panel named `screen_name`
    // for screen readers (what a person calls the screen), and once it is drawn its first
    // control gets the keyboard focus.
    void clear(const QString& screen_name = {});
    QVBoxLayout* screen_layout() const;
    // Appends `widget` to the stack with `space_above` and `space_below` pixels around it.
    void add_to_screen(QWidget* widget, int space_above = 0, int space_below = 0,
                       Qt::Alignment alignment = Qt::AlignHCenter);

    void login_screen();
    void register_screen();
    void library_screen();
    void store_screen();
    void profile_screen();
    void admin_screen();
    void submission_screen();

    void logout();
    // Any thread: a time-stamped console line, also appended to the debug log file.
    static void _log(const std::string& message);

    // Any thread, any time. Closures run on the UI thread one at a time in posting order; one
    // that opens a modal dialog holds back the next until it returns. Dropped once the window
    // is gone, so a closure may use the window without testing for it.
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

    // The launcher version the server offers and the address of its build; either may be absent,
    // and neither is empty.
    using LatestVersionInfo = api::VersionInfo;
    LatestVersionInfo _get_latest_version_info();
    std::optional<std::string> _get_download_url();
    bool _is_launcher_outdated();
    void run_updater();
    bool _check_update_required();

  private:
    void focus_new_screen();

    struct Dispatcher;
    std::shared_ptr<Dispatcher> dispatcher_;
    QScrollArea* screen_area_ = nullptr;
    QFrame* screen_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};

// Start-up clean-up of the backup a self-update leaves beside the executable.
void remove_previous_executable();

}  // namespace zuvek
