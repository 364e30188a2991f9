#pragma once

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/launcher.h"
#include "gui_support/dialog_recorder.h"
#include "support/https_server.h"

// What the tests of the developer dashboard, the submission form and the moderation panel share:
// a signed-in window against an in-process HTTPS server.
namespace zuvek::test {

using json = nlohmann::json;
using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

Handler reply_json(int status, const json& body);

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

// The texts of the widgets of type T below `root` named `name` (any name when empty), as they
// are read: rows from top to bottom (by their middles), each from left to right.
template <typename T>
QStringList texts_of(const QObject* root, const QString& name = {}) {
    auto widgets = root->findChildren<T*>(name);
    std::stable_sort(widgets.begin(), widgets.end(), [](T* a, T* b) {
        const QPoint pa = a->mapToGlobal(a->rect().center());
        const QPoint pb = b->mapToGlobal(b->rect().center());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    QStringList texts;
    for (T* widget : widgets)
        texts << widget->text();
    return texts;
}

// A window signed in with a token, dialogs recorded, console captured, in a fresh working folder.
class SignedInWindowTest : public ::testing::Test {
  protected:
    SignedInWindowTest();
    void TearDown() override;

    // Creates and shows the window; the gated routes find the launcher current.
    void open_window();

    template <typename T>
    T* find(const char* name) const {
        return app->findChild<T*>(name);
    }
    // The visible button showing `text`, or nullptr.
    QPushButton* button_with_text(const QString& text, const QObject* below = nullptr) const;
    bool shows_label(const QString& text) const;
    // Waits until `count` dialogs have been recorded and the closures posted meanwhile have run.
    bool wait_for_dialogs(std::size_t count);
    // Waits until the widget named `name` exists.
    bool wait_for_widget(const char* name);

    TempWorkDir work_dir;
    ConsoleCapture console;
    DialogRecorder dialogs;
    std::unique_ptr<Launcher> app;
};

// The signed-in window against an in-process HTTPS server; tests add handlers, then call
// open_window(). Requests to paths without a handler are answered 404.
class FixtureServerTest : public SignedInWindowTest {
  protected:
    FixtureServerTest();
    void TearDown() override;

    void on_get(const std::string& path, Handler handler);
    void on_post(const std::string& path, Handler handler);
    void open_window();

    std::vector<ReceivedRequest> requests_to(const std::string& path) const;

    HttpsServer server;
    UseServer use_server{server};
    Gate gate;
};

// The text of a multipart text field, or of a file part's content.
std::string part(const ReceivedRequest& request, const std::string& name);

}  // namespace zuvek::test
