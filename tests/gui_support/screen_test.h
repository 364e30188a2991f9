#pragma once

#include <gtest/gtest.h>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/launcher.h"
#include "core/config.h"
#include "gui_support/dialog_recorder.h"
#include "support/https_server.h"
#include "support/replies.h"

class QLineEdit;
class QPushButton;

namespace zuvek::test {

// The launcher writes its log in text mode: on Windows its lines end in CR LF.
#ifdef _WIN32
inline constexpr const char* LOG_LINE_END = "\r\n";
#else
inline constexpr const char* LOG_LINE_END = "\n";
#endif

// A named text for parameterised tests; param_name gives the test its name.
struct NamedText {
    const char* name;
    QString text;
};
void PrintTo(const NamedText& param, std::ostream* out);
std::string param_name(const ::testing::TestParamInfo<NamedText>& info);

// The main window with dialogs recorded, console lines captured and a fresh working folder,
// talking to whatever server the launcher's settings name.
class WindowTest : public ::testing::Test {
  protected:
    void TearDown() override;

    // Shows the window on the login screen, its update check perhaps still under way.
    void show_window();
    // Shows the window on the login screen, once that screen's update check is done.
    void open_window();

    template <typename T>
    T* find(const char* name) const {
        return app->findChild<T*>(name);
    }
    QLineEdit* entry(const char* name) const;
    QPushButton* button(const char* name) const;
    bool shows_label(const QString& text) const;
    // Only labels the window shows, or would show once it is shown itself.
    bool shows_visible_label(const QString& text) const;
    // The navigation bar's button texts from left to right.
    QStringList navbar_texts() const;
    // The button reading `text` below `root` (the window when nullptr), or nullptr.
    QPushButton* button_with_text(const QString& text, const QObject* root = nullptr) const;

    // A screen's widgets show at the next turn of the event loop; these wait for that, as a
    // user would, before they act.
    void focus(const char* entry_name);
    void type_into(const char* entry_name, const QString& text);
    void click(const char* button_name);
    // Waits until `button_name` exists and is enabled again, its work done.
    bool wait_until_usable(const char* button_name);
    bool wait_for_dialogs(std::size_t count = 1);
    // Waits until `count` dialogs have been shown and what was posted meanwhile has run.
    bool wait_for_shown(std::size_t count);
    // Saves the window's picture as `name`.png into $ZUVEK_ARTIFACTS_DIR when that is set, so
    // that a run under a real display leaves pictures to look at.
    void keep_picture(const char* name);

    TempWorkDir work_dir;
    ConsoleCapture console;
    DialogRecorder dialogs;
    // The window deletes itself once it has handed over to the updater.
    QPointer<Launcher> app;
};

// The window, made but not shown, with nothing listening on port 1: the login screen's version
// check fails at once.
class OfflineWindowTest : public WindowTest {
  protected:
    void SetUp() override;

    UseServer offline{"https://127.0.0.1:1", ""};
};

// The window against an in-process HTTPS server. Tests set `handlers` (POST paths; an empty
// one is left out), add other routes on server.server() and then open_window().
class ScreenTest : public WindowTest {
  protected:
    void TearDown() override;

    // Starts the server with `version_handler` and `handlers`.
    void start_server();
    // Starts the server, then shows the window once its update check is done.
    void open_window();

    // Requests to `path` whose head has arrived, answered or not.
    std::size_t requests_to(const std::string& path) const;
    // Requests of `method` to `path` whose head has arrived, in order.
    std::vector<ReceivedRequest> requests(const std::string& method, const std::string& path) const;
    // The JSON bodies sent to `path`, in order; a body is logged once its request is answered.
    std::vector<nlohmann::json> bodies_sent_to(const std::string& path) const;

    HttpsServer server;
    UseServer use_server{server};
    std::map<std::string, Handler> handlers;
    // What the launcher's version checks are told: by default, that it is current.
    Handler version_handler = reply_json(200, {{"latest_version", config::LAUNCHER_VERSION}});
    Gate gate;
};

}  // namespace zuvek::test
