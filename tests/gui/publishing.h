#pragma once

// What the tests of the developer dashboard, the submission form and the moderation panel
// share: a signed-in window against the in-process HTTPS server.

#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/state.h"
#include "core/api.h"
#include "gui_support/screen_test.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"

namespace zuvek::test {

using json = nlohmann::json;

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
    for (T* widget : widgets) {
        if constexpr (std::is_same_v<T, QLabel>)
            texts << read_text(widget);
        else
            texts << widget->text();
    }
    return texts;
}

// The text of a multipart text field, or the content of a file part.
inline std::string part(const ReceivedRequest& request, const std::string& name) {
    auto found = request.files.find(name);
    return found == request.files.end() ? std::string() : found->second.content;
}

// Signed in with a token. Tests add handlers with on_get() and post_handler(), then
// open_window().
class PublishingTest : public ScreenTest {
  protected:
    PublishingTest() { api::set_token("developer-token"); }

    void TearDown() override {
        ScreenTest::TearDown();
        // Picture workers write below the working folder, which the test is about to leave.
        EXPECT_TRUE(wait_for_pictures());
        api::set_token(std::nullopt);
        state::reset();
    }

    void on_get(const std::string& path, Handler handler) {
        server.server().Get(path, std::move(handler));
    }
    void post_handler(const std::string& path, Handler handler) {
        handlers[path] = std::move(handler);
    }

    std::vector<ReceivedRequest> received(const std::string& path) const {
        std::vector<ReceivedRequest> found;
        for (auto& request : server.requests()) {
            if (request.path == path)
                found.push_back(request);
        }
        return found;
    }

    // Opens the window the first time, then the screen `open` draws, and waits until its data
    // is drawn and every library status has settled.
    void show_screen(const std::function<void(Launcher&)>& open) {
        if (!app)
            open_window();
        open(*app);
        ASSERT_TRUE(wait_until([this] { return settled(); }));
        ASSERT_TRUE(wait_for_posted(*app));
    }

    bool settled() const {
        for (const QLabel* label : app->findChildren<QLabel*>()) {
            if (!label->isHidden() && label->text().startsWith("Загрузка"))
                return false;
        }
        for (const QPushButton* button : app->findChildren<QPushButton*>()) {
            if (button->text().startsWith("🔍"))
                return false;
        }
        return true;
    }

    bool wait_for_widget(const char* name) {
        return wait_until([&] { return app->findChild<QWidget*>(name) != nullptr; }) &&
               wait_for_posted(*app);
    }
};

}  // namespace zuvek::test
