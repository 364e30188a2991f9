#include "gui_support/publishing.h"

#include <QApplication>
#include <QTest>

#include "app/state.h"
#include "app/utils/cache.h"
#include "app/utils/image_loader.h"
#include "core/api.h"
#include "core/config.h"
#include "gui_support/ui_wait.h"

namespace zuvek::test {

Handler reply_json(int status, const json& body) {
    return [status, text = body.dump()](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(text, "application/json");
    };
}

void Gate::wait() {
    std::unique_lock lock(mutex_);
    open_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
}

void Gate::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    open_.notify_all();
}

SignedInWindowTest::SignedInWindowTest() {
    api::set_token("developer-token");
}

void SignedInWindowTest::TearDown() {
    app.reset();
    // Picture workers write below the working folder, which the test is about to leave.
    EXPECT_TRUE(wait_until(
        [] { return cache::_loading_files().empty() && image_loader::_loading_files().empty(); }));
    api::set_token(std::nullopt);
    state::reset();
}

void SignedInWindowTest::open_window() {
    app = std::make_unique<Launcher>();
    state::set_user({{"username", "developer"}});
    app->show();
    // Focus and its colours need the window to be the active one.
    app->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(app.get()));
}

QPushButton* SignedInWindowTest::button_with_text(const QString& text, const QObject* below) const {
    const QObject* root = below ? below : app.get();
    for (auto* button : root->findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

bool SignedInWindowTest::shows_label(const QString& text) const {
    // Widgets added to a shown screen appear at the next turn of the event loop.
    QApplication::processEvents();
    for (auto* label : app->findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisible())
            return true;
    }
    return false;
}

bool SignedInWindowTest::wait_for_dialogs(std::size_t count) {
    return wait_until([&] { return dialogs.count() >= count; }) && wait_for_posted(*app);
}

bool SignedInWindowTest::wait_for_widget(const char* name) {
    return wait_until([&] { return app->findChild<QWidget*>(name) != nullptr; }) &&
           wait_for_posted(*app);
}

FixtureServerTest::FixtureServerTest() {
    // The launcher's client keeps its connections for the whole process; a server that waited
    // for them to go idle would take a second to stop.
    server.server().set_keep_alive_timeout(0);
    on_get("/launcher/version/", reply_json(200, {{"latest_version", config::LAUNCHER_VERSION},
                                                  {"download_url", nullptr}}));
}

void FixtureServerTest::TearDown() {
    gate.release();
    SignedInWindowTest::TearDown();
    server.stop();
}

void FixtureServerTest::on_get(const std::string& path, Handler handler) {
    server.server().Get(path, std::move(handler));
}

void FixtureServerTest::on_post(const std::string& path, Handler handler) {
    server.server().Post(path, std::move(handler));
}

void FixtureServerTest::open_window() {
    server.start();
    SignedInWindowTest::open_window();
}

std::vector<ReceivedRequest> FixtureServerTest::requests_to(const std::string& path) const {
    std::vector<ReceivedRequest> found;
    for (auto& request : server.requests()) {
        if (request.path == path)
            found.push_back(request);
    }
    return found;
}

std::string part(const ReceivedRequest& request, const std::string& name) {
    auto found = request.files.find(name);
    return found == request.files.end() ? std::string() : found->second.content;
}

}  // namespace zuvek::test
