#include "gui_support/screen_test.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

#include "core/config.h"
#include "gui_support/keyboard.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"

namespace zuvek::test {

void PrintTo(const NamedText& param, std::ostream* out) {
    *out << param.name;
}

std::string param_name(const ::testing::TestParamInfo<NamedText>& info) {
    return info.param.name;
}

void WindowTest::TearDown() {
    delete app.data();
}

void WindowTest::show_window() {
    app = new Launcher;
    app->show();
    app->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.data()));
}

void WindowTest::open_window() {
    show_window();
    // The login screen's update check is done, so a test may point the launcher elsewhere.
    ASSERT_TRUE(wait_until([this] {
        const auto lines = console.lines();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("[Update] Server version: ");
        });
    }));
}

void OfflineWindowTest::SetUp() {
    app = new Launcher;
}

void ScreenTest::TearDown() {
    // Requests held by the gate must not outlive the test.
    gate.release();
    WindowTest::TearDown();
    server.stop();
}

void ScreenTest::start_server() {
    server.serve_one_request_per_connection();
    server.server().Get("/launcher/version/", [this](const auto& request, auto& response) {
        version_handler(request, response);
    });
    for (const auto& [path, handler] : handlers) {
        if (handler)
            server.server().Post(path, handler);
    }
    server.start();
}

void ScreenTest::open_window() {
    start_server();
    WindowTest::open_window();
}

QLineEdit* WindowTest::entry(const char* name) const {
    return find<QLineEdit>(name);
}

QPushButton* WindowTest::button(const char* name) const {
    return find<QPushButton>(name);
}

bool WindowTest::shows_label(const QString& text) const {
    for (const QLabel* label : app->findChildren<QLabel*>()) {
        if (read_text(label) == text)
            return true;
    }
    return false;
}

bool WindowTest::shows_visible_label(const QString& text) const {
    const auto labels = app->findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&](const QLabel* label) {
        return label->isVisibleTo(app.data()) && read_text(label) == text;
    });
}

QStringList WindowTest::navbar_texts() const {
    auto buttons = app->findChild<QWidget*>("navbar")->findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(),
              [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    QStringList texts;
    for (auto* each : buttons)
        texts << each->text();
    return texts;
}

QPushButton* WindowTest::button_with_text(const QString& text, const QObject* root) const {
    for (auto* each : (root ? root : app.data())->findChildren<QPushButton*>()) {
        if (each->text() == text)
            return each;
    }
    return nullptr;
}

namespace {

template <typename T>
T* shown(T* widget, const char* name) {
    EXPECT_NE(widget, nullptr) << name;
    if (widget) {
        EXPECT_TRUE(wait_until([widget] { return widget->isVisible(); })) << name;
    }
    return widget;
}

}  // namespace

void WindowTest::focus(const char* entry_name) {
    if (QLineEdit* field = shown(entry(entry_name), entry_name))
        give_focus(field);
}

void WindowTest::type_into(const char* entry_name, const QString& text) {
    focus(entry_name);
    if (QLineEdit* field = entry(entry_name))
        type_text(field, text);
}

void WindowTest::click(const char* button_name) {
    if (QPushButton* target = shown(button(button_name), button_name))
        QTest::mouseClick(target, Qt::LeftButton);
}

bool WindowTest::wait_until_usable(const char* button_name) {
    return wait_until([this, button_name] {
        const QPushButton* target = button(button_name);
        return target && target->isEnabled();
    });
}

bool WindowTest::wait_for_dialogs(std::size_t count) {
    return wait_until([this, count] { return dialogs.count() >= count; });
}

bool WindowTest::wait_for_shown(std::size_t count) {
    return wait_for_dialogs(count) && wait_for_posted(*app);
}

void WindowTest::keep_picture(const char* name) {
    const QString folder = qEnvironmentVariable("ZUVEK_ARTIFACTS_DIR");
    if (folder.isEmpty())
        return;
    // The screen's widgets show and paint at the next turns of the event loop.
    ASSERT_TRUE(wait_for_posted(*app));
    QTest::qWait(100);
    EXPECT_TRUE(app->grab().save(folder + "/" + name + ".png")) << name;
}

std::size_t ScreenTest::requests_to(const std::string& path) const {
    const auto all = server.requests();
    return std::count_if(all.begin(), all.end(),
                         [&](const auto& request) { return request.path == path; });
}

std::vector<ReceivedRequest> ScreenTest::requests(const std::string& method,
                                                  const std::string& path) const {
    std::vector<ReceivedRequest> found;
    for (const auto& request : server.requests()) {
        if (request.method == method && request.path == path)
            found.push_back(request);
    }
    return found;
}

std::vector<nlohmann::json> ScreenTest::bodies_sent_to(const std::string& path) const {
    std::vector<nlohmann::json> bodies;
    for (const auto& request : server.requests()) {
        if (request.path == path)
            bodies.push_back(nlohmann::json::parse(request.body, nullptr, false));
    }
    return bodies;
}

}  // namespace zuvek::test
