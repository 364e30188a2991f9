#pragma once

#include <gtest/gtest.h>
#include <QLabel>
#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/launcher.h"
#include "gui_support/dialog_recorder.h"
#include "support/https_server.h"

class QLineEdit;
class QPushButton;

namespace zuvek::test {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

Handler reply(int status, std::string body, std::string content_type = "application/json");
Handler reply_json(int status, const nlohmann::json& body);

// A named text for parameterised tests; param_name gives the test its name.
struct NamedText {
    const char* name;
    QString text;
};
void PrintTo(const NamedText& param, std::ostream* out);
std::string param_name(const ::testing::TestParamInfo<NamedText>& info);

// Holds requests until released, so a test can look at the screen while one is under way.
class Gate {
  public:
    void wait();
    void release();

  private:
    std::mutex mutex_;
    std::condition_variable open_;
    bool released_ = false;
};

// The main window with dialogs recorded, console lines captured and a fresh working folder,
// talking to whatever server the launcher's settings name.
class WindowTest : public ::testing::Test {
  protected:
    void TearDown() override;

    // Shows the window on the login screen, once that screen's update check is done.
    void open_window();

    template <typename T>
    T* find(const char* name) const {
        return app->findChild<T*>(name);
    }
    QLineEdit* entry(const char* name) const;
    QPushButton* button(const char* name) const;
    bool shows_label(const QString& text) const;

    // A screen's widgets show at the next turn of the event loop; these wait for that, as a
    // user would, before they act.
    void focus(const char* entry_name);
    void type_into(const char* entry_name, const QString& text);
    void click(const char* button_name);
    // Waits until `button_name` exists and is enabled again, its work done.
    bool wait_until_usable(const char* button_name);
    bool wait_for_dialogs(std::size_t count = 1);
    // Saves the window's picture as `name`.png into $ZUVEK_ARTIFACTS_DIR when that is set, so
    // that a run under a real display leaves pictures to look at.
    void keep_picture(const char* name);

    TempWorkDir work_dir;
    ConsoleCapture console;
    DialogRecorder dialogs;
    std::unique_ptr<Launcher> app;
};

// The window against an in-process HTTPS server. Tests set `handlers` (POST paths; an empty
// one is left out) and then open_window().
class ScreenTest : public WindowTest {
  protected:
    void TearDown() override;

    // Starts the server with `handlers`, then shows the window.
    void open_window();

    // Requests to `path` whose head has arrived, answered or not.
    std::size_t requests_to(const std::string& path) const;
    // The JSON bodies sent to `path`, in order; a body is logged once its request is answered.
    std::vector<nlohmann::json> bodies_sent_to(const std::string& path) const;

    HttpsServer server;
    UseServer use_server{server};
    std::map<std::string, Handler> handlers;
    Gate gate;
};

}  // namespace zuvek::test
