#include "app/screens/login.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/components/button.h"
#include "app/components/entry.h"
#include "app/components/form.h"
#include "app/components/label.h"
#include "app/launcher.h"
#include "app/launcher_update.h"
#include "app/post_to.h"
#include "app/screens/login_update.h"
#include "app/state.h"
#include "app/styles.h"
#include "app/utils/errors.h"
#include "core/api.h"
#include "core/config.h"
#include "core/console.h"
#include "core/updater.h"
#include "core/worker.h"

namespace zuvek::screens::login {
namespace {

using json = nlohmann::json;

constexpr const char* LOGIN_PLACEHOLDER = "Введите email или username";
constexpr const char* PASSWORD_PLACEHOLDER = "Введите пароль";
constexpr const char* SIGN_IN_TEXT = "Войти";
constexpr int ENTRY_WIDTH_CHARS = 30;

// Sign-in counts as done without the library: the library screen loads it again anyway.
void preload_library() {
    try {
        state::set_games(api::get_library());
    } catch (const std::exception& cache_err) {
        console::print_line(std::string("[Login] Не удалось предзагрузить кэш игр: ") +
                            cache_err.what());
    }
}

void th_login_proc(const UiPosterPtr& ui, Launcher* app, const QPointer<QPushButton>& button,
                   const std::string& login_input, const std::string& password) {
    try {
        const json user = api::login(login_input, password);
        state::set_user(user);
        state::set_is_admin(api::sign_in_is_admin(user));
        preload_library();
        ui->post([app] { app->library_screen(); });
    } catch (const http::HttpError& e) {
        const QString message =
            errors::server_message_or(e, "Неверные данные", "Неверный логин или пароль");
        ui->post([message] { errors::show_error("Ошибка авторизации", message); });
    } catch (const std::exception& e) {
        const QString message = QString("Нет ответа от сервера: ") + e.what();
        ui->post([message] { errors::show_error("Ошибка подключения", message); });
    }
    post_to(*ui, button, [](QPushButton& shown) { button::restore(shown, SIGN_IN_TEXT); });
}

void trigger_login(Launcher& app, const QLineEdit* login_entry, const QLineEdit* password_entry,
                   QPushButton* button) {
    const std::string login_input = entry::value(login_entry, LOGIN_PLACEHOLDER);
    const std::string password = entry::value(password_entry, PASSWORD_PLACEHOLDER);
    if (login_input.empty()) {
        errors::show_error("Ошибка", "Введите ваш логин или Email");
        return;
    }
    if (password.empty()) {
        errors::show_error("Ошибка", "Введите ваш пароль");
        return;
    }
    // Disabled before the worker starts, so a second press cannot start a second sign-in.
    button::set_busy(button, "⏳ Вход...");
    start_worker([ui = app.ui_poster(), app = &app, button = QPointer(button), login_input,
                  password] { th_login_proc(ui, app, button, login_input, password); });
}

QLineEdit* add_field(Launcher& app, const char* name, const QString& caption,
                     const char* placeholder, bool masked, int space_below) {
    QLabel* caption_label = form::add_caption(app, caption);
    QLineEdit* field = form::add_entry(app, name, entry::create(&app, ENTRY_WIDTH_CHARS, masked), 5,
                                       space_below, caption_label);
    add_placeholder(field, placeholder);
    return field;
}

QPushButton* create_forgot_password_link(Launcher& app) {
    QPushButton* link =
        button::create_link(&app, "Забыл пароль?", [&app] { open_forgot_password_screen(app); });
    link->setObjectName("forgot_password_link");
    return link;
}

// Created hidden; the update check places it when the server offers another version.
QPushButton* create_update_button(Launcher& app) {
    // A child of the screen itself, whose stack takes it in once an update is offered.
    auto* update_btn =
        new QPushButton("🚀 Доступно обновление!", app.screen_layout()->parentWidget());
    update_btn->setObjectName("update_button");
    update_btn->setFlat(true);
    update_btn->setFont(Styles::FONT.qfont());
    update_btn->setCursor(Qt::PointingHandCursor);
    update_btn->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #d32f2f; color: white;"
                       " border: 2px solid #d32f2f; padding: 5px 1px; }") +
        button::focus_frame(2, 5, 1));
    update_btn->hide();
    QObject::connect(update_btn, &QPushButton::clicked, update_btn,
                     [&app, update_btn] { perform_update(app, update_btn); });
    return update_btn;
}

void set_status(QLabel& status_lbl, const label::ServerText& text, const QString& color) {
    label::set_text(&status_lbl, text);
    label::set_color(&status_lbl, color);
}

void offer_update(QPushButton* update_btn, const QString& server_version, const QString& url) {
    update_btn->setProperty("download_url", url);
    update_btn->setText(QString("🚀 Доступно обновление! (v%1 → v%2)")
                            .arg(config::LAUNCHER_VERSION, server_version));
    auto* layout = qobject_cast<QVBoxLayout*>(update_btn->parentWidget()->layout());
    if (layout->indexOf(update_btn) < 0) {
        // Below "Регистрация", before the screen's closing stretch.
        const int index = layout->count() - 1;
        layout->insertSpacing(index, 5);
        layout->insertWidget(index + 1, update_btn, 0, Qt::AlignHCenter);
        layout->insertSpacing(index + 2, 5);
    }
    update_btn->show();
}

}  // namespace

void add_placeholder(QLineEdit* entry_widget, const QString& placeholder_text) {
    entry::add_placeholder(entry_widget, placeholder_text, entry::PlaceholderStart::when_empty);
}

void check_update_background(UiPosterPtr ui, QPointer<QPushButton> update_btn,
                             QPointer<QLabel> status_lbl) {
    try {
        const api::VersionInfo info = api::get_launcher_version();
        const std::optional<std::string>& server_version = info.latest_version;
        console::print_line("[Update] Server version: " + server_version.value_or("null") +
                            ", My version: " + config::LAUNCHER_VERSION);
        if (!server_version || server_version->empty() ||
            *server_version == config::LAUNCHER_VERSION) {
            const QString text = QString("Лаунчер актуален (v%1)").arg(config::LAUNCHER_VERSION);
            post_to(*ui, status_lbl,
                    [text](QLabel& shown) { set_status(shown, text, Styles::FG); });
            return;
        }
        const QString version = QString::fromStdString(*server_version);
        const std::string url = update_url_for(info.download_url, *server_version);
        // Builds come only over verified TLS; the updater would refuse any other address.
        const bool offered = updater::is_https_url(url);
        // Either widget may be gone by then, each on its own.
        auto apply_update_ui = [update_btn, status_lbl, version, url = QString::fromStdString(url),
                                offered] {
            if (update_btn && offered)
                offer_update(update_btn, version, url);
            if (status_lbl)
                set_status(*status_lbl, "Доступна версия: " + label::server(version), "#ffcc00");
        };
        ui->post(apply_update_ui);
    } catch (const std::exception& e) {
        console::print_line(std::string("[Update] Ошибка проверки: ") + e.what());
    }
}

void render(Launcher& app) {
    app.clear();
    app.add_to_screen(label::create(&app, "Zuvek Лаунчер", Styles::ACCENT, Styles::FONT_BIG), 30,
                      30);
    QLabel* status_lbl =
        label::create_elided(&app, "Проверка обновлений...", Styles::FG, Styles::FONT_SMALL);
    status_lbl->setObjectName("status_label");
    app.add_to_screen(status_lbl, 0, 5);

    QLineEdit* login_entry =
        add_field(app, "login_entry", "Email или Логин:", LOGIN_PLACEHOLDER, false, 15);
    QLineEdit* password_entry =
        add_field(app, "password_entry", "Пароль:", PASSWORD_PLACEHOLDER, true, 5);
    app.add_to_screen(create_forgot_password_link(app), 0, 15);

    QPushButton* sign_in = button::create(&app, SIGN_IN_TEXT, {});
    sign_in->setObjectName("login_button");
    QObject::connect(sign_in, &QPushButton::clicked, sign_in,
                     [&app, login_entry, password_entry, sign_in] {
                         trigger_login(app, login_entry, password_entry, sign_in);
                     });
    app.add_to_screen(sign_in, 10, 10);
    QPushButton* register_btn =
        button::create(&app, "Регистрация", [&app] { app.register_screen(); });
    register_btn->setObjectName("register_button");
    app.add_to_screen(register_btn);
    app.screen_layout()->addStretch();

    QPushButton* update_btn = create_update_button(app);
    start_worker([ui = app.ui_poster(), update_btn = QPointer(update_btn),
                  status_lbl = QPointer(status_lbl)] {
        check_update_background(ui, update_btn, status_lbl);
    });
}

}  // namespace zuvek::screens::login
