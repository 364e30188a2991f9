#include "app/screens/register.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "app/components/button.h"
#include "app/components/entry.h"
#include "app/components/form.h"
#include "app/components/label.h"
#include "app/launcher.h"
#include "app/post_to.h"
#include "app/styles.h"
#include "app/utils/errors.h"
#include "core/api.h"
#include "core/config.h"
#include "core/console.h"
#include "core/http/client.h"
#include "core/worker.h"

namespace zuvek::screens::register_ {
namespace {

constexpr const char* EMAIL_PLACEHOLDER = "email";
constexpr const char* USERNAME_PLACEHOLDER = "username";
constexpr const char* PASSWORD_PLACEHOLDER = "пароль";
constexpr const char* CODE_PLACEHOLDER = "000000";
constexpr const char* CREATE_TEXT = "Создать аккаунт";
constexpr const char* VERIFY_TEXT = "Подтвердить";
constexpr const char* RESEND_TEXT = "Отправить код еще раз";
constexpr const char* RESENT_TO_EXISTING_USER =
    "Код отправлен повторно (пользователь уже существует)";
constexpr int FORM_ENTRY_WIDTH_CHARS = 30;
constexpr int CODE_ENTRY_WIDTH_CHARS = 10;

// The form has no captions: screen readers announce each field by `spoken_name`, not by its
// terse placeholder.
QLineEdit* add_form_entry(Launcher& app, const char* name, const char* spoken_name,
                          const char* placeholder, bool masked = false) {
    QLineEdit* field =
        form::add_entry(app, name, entry::create(&app, FORM_ENTRY_WIDTH_CHARS, masked), 5, 5);
    field->setAccessibleName(spoken_name);
    add_placeholder(field, placeholder);
    return field;
}

// The server's `detail`; else the text of an answer that is not JSON at all, such as a proxy's
// error page; else the failure's own text.
QString registration_refusal(const http::HttpError& e) {
    const errors::ServerMessage message = errors::read_server_message(e);
    if (message.kind == errors::ServerMessage::Kind::detail)
        return message.detail;
    if (!e.body().empty() && !nlohmann::json::accept(e.body()))
        return QString::fromStdString(e.body());
    return QString::fromUtf8(e.what());
}

void th_register_proc(const UiPosterPtr& ui, Launcher* app, const QPointer<QPushButton>& button,
                      const UserData& user_data, const std::string& password) {
    console::print_line("[DEBUG] Попытка регистрации: " + user_data.username + ", " +
                        user_data.email);
    QString message;
    try {
        api::register_(user_data.email, user_data.username, password);
        ui->post([app, user_data] { render(*app, Step::verify, user_data); });
        return;
    } catch (const http::HttpError& e) {
        message = registration_refusal(e);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    }
    post_to(*ui, button, [](QPushButton& shown) { button::restore(shown, CREATE_TEXT); });
    ui->post([message] { errors::show_error("Ошибка регистрации", message); });
}

void on_register(Launcher& app, const QLineEdit* email_entry, const QLineEdit* username_entry,
                 const QLineEdit* password_entry, QPushButton* button) {
    const UserData user_data{entry::value(email_entry, EMAIL_PLACEHOLDER),
                             entry::value(username_entry, USERNAME_PLACEHOLDER)};
    const std::string password = entry::value(password_entry, PASSWORD_PLACEHOLDER);
    if (user_data.email.empty() || user_data.username.empty() || password.empty()) {
        errors::show_error("Ошибка", "Заполните все поля");
        return;
    }
    button::set_busy(button, "⏳ Создание...");
    start_worker([ui = app.ui_poster(), app = &app, button = QPointer(button), user_data,
                  password] { th_register_proc(ui, app, button, user_data, password); });
}

void th_verify_proc(const UiPosterPtr& ui, Launcher* app, const QPointer<QPushButton>& button,
                    const std::string& email, const std::string& code) {
    console::print_line("[DEBUG] Проверка кода");
    const QString fallback = "Не удалось подтвердить аккаунт";
    QString message = fallback;
    try {
        api::verify_email(email, code);
        ui->post([] { errors::show_info("Успех", "Аккаунт подтвержден!"); });
        ui->post([app] { app->login_screen(); });
        return;
    } catch (const http::HttpError& e) {
        message = errors::server_message_or(e, fallback, fallback);
    } catch (const std::exception&) {
        // No answer to read: the fall-back stands.
    }
    post_to(*ui, button, [](QPushButton& shown) { button::restore(shown, VERIFY_TEXT); });
    ui->post([message] { errors::show_error("Ошибка", message); });
}

void on_verify(Launcher& app, const UserData& user_data, const QLineEdit* code_entry,
               QPushButton* button) {
    const std::string code = entry::value(code_entry, CODE_PLACEHOLDER);
    if (code.empty()) {
        errors::show_error("Ошибка", "Введите код");
        return;
    }
    button::set_busy(button, "⏳ Проверка...");
    start_worker([ui = app.ui_poster(), app = &app, button = QPointer(button),
                  email = user_data.email, code] { th_verify_proc(ui, app, button, email, code); });
}

// Servers that keep the account answer a repeated registration with a refusal; one whose own
// text names the user as registered has still sent the code.
QString resend_failure_message(const std::exception& failure) {
    const QString failure_text = QString::fromUtf8(failure.what()).toLower();
    if (failure_text.contains("already registered") || failure_text.contains("зарегистрирован"))
        return RESENT_TO_EXISTING_USER;
    const QString fallback = "Не удалось отправить код";
    if (const auto* refusal = dynamic_cast<const http::HttpError*>(&failure))
        return errors::server_message_or(*refusal, fallback, fallback);
    return fallback;
}

// The registration request again, with the launcher's resend password in place of the user's:
// the server reads it as a request for a new code.
void th_resend_proc(const UiPosterPtr& ui, const QPointer<QPushButton>& button,
                    const UserData& user_data) {
    try {
        api::register_(user_data.email, user_data.username, config::RESEND_PASSWORD());
        ui->post([] { errors::show_info("Инфо", "Код отправлен повторно"); });
    } catch (const std::exception& e) {
        const QString message = resend_failure_message(e);
        if (message == RESENT_TO_EXISTING_USER)
            ui->post([message] { errors::show_info("Успех", message); });
        else
            ui->post([message] { errors::show_error("Ошибка", message); });
    }
    post_to(*ui, button, [](QPushButton& shown) { button::restore(shown, RESEND_TEXT); });
}

void on_resend(Launcher& app, const UserData& user_data, QPushButton* button) {
    button::set_busy(button, "⏳ Отправка...");
    start_worker([ui = app.ui_poster(), button = QPointer(button), user_data] {
        th_resend_proc(ui, button, user_data);
    });
}

void draw_register_step(Launcher& app) {
    app.add_to_screen(label::create(&app, "Регистрация", Styles::ACCENT, Styles::FONT_BIG), 30, 30);
    QLineEdit* email_entry =
        add_form_entry(app, "email_entry", "Электронная почта", EMAIL_PLACEHOLDER);
    QLineEdit* username_entry =
        add_form_entry(app, "username_entry", "Имя пользователя", USERNAME_PLACEHOLDER);
    QLineEdit* password_entry =
        add_form_entry(app, "register_password_entry", "Пароль", PASSWORD_PLACEHOLDER, true);
    form::add_button(
        app, "create_account_button", CREATE_TEXT,
        [&app, email_entry, username_entry, password_entry](QPushButton* button) {
            on_register(app, email_entry, username_entry, password_entry, button);
        },
        15);
    form::add_button(app, "back_button", "Назад", [&app](QPushButton*) { app.login_screen(); });
}

void draw_verify_step(Launcher& app, const UserData& user_data) {
    const QString sent_to = "Код отправлен на " + QString::fromStdString(user_data.email);
    app.add_to_screen(label::create_status(&app, sent_to, "#AAAAAA", Styles::FONT_SMALL), 10, 10);
    QLineEdit* code_entry = form::add_entry(
        app, "code_entry",
        entry::create(&app, CODE_ENTRY_WIDTH_CHARS, false, Styles::FONT_BIG.qfont()), 10, 10);
    // Captioned nowhere: the placeholder's zeros say nothing to a screen reader's user.
    code_entry->setAccessibleName("Код подтверждения");
    add_placeholder(code_entry, CODE_PLACEHOLDER);
    code_entry->setAlignment(Qt::AlignCenter);
    form::add_button(
        app, "verify_button", VERIFY_TEXT,
        [&app, user_data, code_entry](QPushButton* button) {
            on_verify(app, user_data, code_entry, button);
        },
        10);
    form::add_button(
        app, "resend_button", RESEND_TEXT,
        [&app, user_data](QPushButton* button) { on_resend(app, user_data, button); }, 5);
    form::add_button(app, "back_button", "Назад", [&app](QPushButton*) { render(app); });
}

}  // namespace

void render(Launcher& app, Step step, const std::optional<UserData>& user_data) {
    const bool verifying = step == Step::verify && user_data;
    app.clear(verifying ? "Подтверждение почты" : "Регистрация");
    if (verifying)
        draw_verify_step(app, *user_data);
    else
        draw_register_step(app);
    app.screen_layout()->addStretch();
}

void add_placeholder(QLineEdit* entry_widget, const QString& placeholder_text) {
    entry::add_placeholder(entry_widget, placeholder_text, entry::PlaceholderStart::always);
}

}  // namespace zuvek::screens::register_
