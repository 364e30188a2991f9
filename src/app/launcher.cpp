#include "app/launcher.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QTime>
#include <QVBoxLayout>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "app/components/clipboard.h"
#include "app/screens/admin.h"
#include "app/screens/library.h"
#include "app/screens/login.h"
#include "app/screens/profile.h"
#include "app/screens/register.h"
#include "app/screens/store.h"
#include "app/screens/submissions.h"
#include "app/state.h"
#include "app/styles.h"
#include "app/utils/errors.h"
#include "core/console.h"
#include "core/game_registry.h"

namespace zuvek {
namespace {

// Menus are windows of their own and take no colours from the window they open over; the
// entries' right-click menus get the dark look through the class-wide palette.
void install_dark_menus() {
    QPalette menus = QApplication::palette();
    const QColor background(Styles::BTN);
    const QColor text(Styles::FG);
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        menus.setColor(role, background);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        menus.setColor(role, text);
    menus.setColor(QPalette::Highlight, QColor(Styles::ACCENT));
    menus.setColor(QPalette::HighlightedText, Qt::white);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        menus.setColor(QPalette::Disabled, role, QColor(Styles::DISABLED_FG));
    QApplication::setPalette(menus, "QMenu");
}

// A top-level QWidget is announced as a nameless pane ("filler"); the launcher is announced as
// the window it is.
QAccessibleInterface* window_interface(const QString&, QObject* object) {
    auto* window = qobject_cast<Launcher*>(object);
    return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

// The screen scrolls when its content is taller (or wider) than the window, instead of
// making the window grow; the bars show only while there is something to scroll.
QScrollArea* create_screen_area(QWidget* window) {
    auto* area = new QScrollArea(window);
    area->setObjectName("screen_area");
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab goes from control to control, and the area scrolls to the one it reaches.
    area->setFocusPolicy(Qt::NoFocus);
    auto* frame = new QVBoxLayout(window);
    frame->setContentsMargins(0, 0, 0, 0);
    // The window keeps the size the user gives it: the screen's needs never set its minimum.
    frame->setSizeConstraint(QLayout::SetNoConstraint);
    frame->addWidget(area);
    return area;
}

}  // namespace

// The FIFO behind post_to_ui. It outlives the window (workers hold it through ui_poster()), and
// after the window is gone it drops whatever is posted. A drain runs one closure per turn of
// the event loop; a drain that arrives while a closure is still running (inside a modal
// dialog's loop) leaves the queue alone, and the running closure's drain resumes it on return.
struct Launcher::Dispatcher : UiPoster, std::enable_shared_from_this<Dispatcher> {
    void post(std::function<void()> fn) override {
        std::lock_guard lock(mutex);
        if (!open)
            return;
        queue.push_back(std::move(fn));
        schedule_drain();
    }

    bool alive() const override {
        std::lock_guard lock(mutex);
        return open;
    }

    void close() {
        std::deque<std::function<void()>> dropped;
        std::lock_guard lock(mutex);
        open = false;
        dropped.swap(queue);
    }

  private:
    // Called with the mutex held.
    void schedule_drain() {
        if (drain_scheduled || !QCoreApplication::instance())
            return;
        drain_scheduled = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self = shared_from_this()] { self->drain(); },
            Qt::QueuedConnection);
    }

    void drain() {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex);
            drain_scheduled = false;
            if (running || !open || queue.empty())
                return;
            next = std::move(queue.front());
            queue.pop_front();
            running = true;
        }
        run(next);
        std::lock_guard lock(mutex);
        running = false;
        if (open && !queue.empty())
            schedule_drain();
    }

    static void run(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            console::print_line(std::string("[System] Ошибка в обработчике интерфейса: ") +
                                e.what());
        }
    }

    mutable std::mutex mutex;
    std::deque<std::function<void()>> queue;
    bool open = true;
    bool drain_scheduled = false;
    bool running = false;
};

Launcher::Launcher() : dispatcher_(std::make_shared<Dispatcher>()) {
    static const bool announced_as_window = [] {
        QAccessible::installFactory(window_interface);
        return true;
    }();
    (void)announced_as_window;
    setWindowTitle("Зувек Лаунчер");
    resize(900, 600);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(Styles::BG));
    setPalette(background);
    setAutoFillBackground(true);
    screen_area_ = create_screen_area(this);
    screen_ = new QWidget;
    screen_->setObjectName("screen");
    layout_ = new QVBoxLayout(screen_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    screen_area_->setWidget(screen_);
    install_dark_menus();
    errors::set_dialog_owner(this);
    state::reset();
    clipboard::install_shortcuts();
    login_screen();
}

Launcher::~Launcher() {
    dispatcher_->close();
}

void Launcher::clear() {
    for (QWidget* child : screen_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    // Widgets made for the window but never placed on the screen go too; dialogs owned by the
    // window are windows of their own, not part of the screen.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && child != screen_area_)
            delete child;
    }
    while (QLayoutItem* item = layout_->takeAt(0))
        delete item;
    // The next screen starts at its top, wherever the last one was scrolled to.
    screen_area_->verticalScrollBar()->setValue(0);
    screen_area_->horizontalScrollBar()->setValue(0);
}

QVBoxLayout* Launcher::screen_layout() const {
    return layout_;
}

void Launcher::add_to_screen(QWidget* widget, int space_above, int space_below,
                             Qt::Alignment alignment) {
    layout_->addSpacing(space_above);
    layout_->addWidget(widget, 0, alignment);
    layout_->addSpacing(space_below);
}

void Launcher::login_screen() {
    screens::login::render(*this);
}

void Launcher::register_screen() {
    screens::register_::render(*this);
}

void Launcher::library_screen() {
    screens::library::render(*this);
}

void Launcher::store_screen() {
    if (_check_update_required())
        return;
    screens::store::render(*this);
}

void Launcher::profile_screen() {
    if (_check_update_required())
        return;
    screens::profile::render(*this);
}

void Launcher::admin_screen() {
    if (_check_update_required())
        return;
    screens::admin::render(*this);
}

void Launcher::submission_screen() {
    if (_check_update_required())
        return;
    screens::submissions::render(*this);
}

void Launcher::logout() {
    console::print_line("[Launcher] Выход из аккаунта...");
    state::reset();
    login_screen();
}

void Launcher::_log(const std::string& message) {
    const std::string line =
        "[" + QTime::currentTime().toString("HH:mm:ss").toStdString() + "] " + message;
    console::print_line(line);
    try {
        const auto log_file = game_registry::debug_log_path();
        std::filesystem::create_directories(log_file.parent_path());
        // Text mode: the line break becomes CR LF on Windows.
        std::ofstream log(log_file, std::ios::app);
        if (!log)
            throw std::system_error(errno, std::generic_category(), log_file.string());
        log << line << '\n';
        log.close();
        if (!log)
            throw std::system_error(errno, std::generic_category(), log_file.string());
    } catch (const std::exception& e) {
        console::print_line(std::string("Не удалось записать лог: ") + e.what());
    }
}

void Launcher::post_to_ui(std::function<void()> fn) {
    dispatcher_->post(std::move(fn));
}

UiPosterPtr Launcher::ui_poster() const {
    return dispatcher_;
}

}  // namespace zuvek
