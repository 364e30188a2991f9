#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "app/components/button.h"
#include "app/components/entry.h"
#include "app/components/form.h"
#include "app/components/label.h"
#include "app/launcher.h"
#include "app/post_to.h"
#include "app/screens/login.h"
#include "app/styles.h"
#include "app/utils/errors.h"
#include "core/api.h"
#include "core/http/client.h"
#include "core/worker.h"

namespace zuvek::screens::login {
namespace {

// Any address would do; this one is reserved for examples and reaches nobody.
constexpr const char* EMAIL_PLACEHOLDER = "user@example.com";
constexpr const char* CODE_PLACEHOLDER = "000000";
constexpr const char* NEW_PASSWORD_PLACEHOLDER = "Введите новый пароль";
constexpr const char* GET_CODE_TEXT = "Получить код";
constexpr const char* CONFIRM_TEXT = "Подтвердить";
constexpr int ENTRY_WIDTH_CHARS = 30;

void th_forgot(const UiPosterPtr& ui, Launcher* app, const QPointer<QPushButton>& button,
               const std::string& email) {
    QString message;
    try {
        api::forgot_password(email);
        ui->post([app, email] { open_reset_password_screen(*app, email); });
        return;
    } catch (const http::HttpError& e) {
        message =
            errors::server_message_or(e, "Ошибка сервера", "Пользователь с такой почтой не найден");
    } catch (const std::exception& e) {
        message = QString("Не удалось отправить запрос: ") + e.what();
    }
    post_to(*ui, button, [](QPushButton& shown) { button::restore(shown, GET_CODE_TEXT); });
    ui->post([message] { errors::show_error("Ошибка", message); });
}

void send_address(Launcher& app, const QLineEdit* email_entry, QPushButton* button) {
    const std::string email = entry::value(email_entry, EMAIL_PLACEHOLDER);
    if (email.empty()) {
        errors::show_error("Ошибка", "Пожалуйста, введите корректный Email");
        return;
    }
    button::set_busy(button, "⏳ Отправка...");
    start_worker([ui = app.ui_poster(), app = &app, button = QPointer(button), email] {
        th_forgot(ui, app, button, email);
    });
}

void th_reset(const UiPosterPtr& ui, Launcher* app, const QPointer<QPushButton>& button,
              const std::string& email, const std::string& code, const std::string& password) {
    QString message;
    try {
        api::reset_password(email, code, password);
        ui->post(
            [] { errors::show_info("Успех", "Аккаунт подтвержден!\nПароль успешно изменен!"); });
        ui->post([app] { render(*app); });
        return;
    } catch (const http::HttpError& e) {
        message = errors::server_message_or(e, "Неверный код", "Неверный код или ошибка сервера");
    } catch (const std::exception& e) {
        message = QString("Не удалось изменить пароль: ") + e.what();
    }
    post_to(*ui, button, [](QPushButton& shown) { button::restore(shown, CONFIRM_TEXT); });
    ui->post([message] { errors::show_error("Ошибка", message); });
}

void send_new_password(Launcher& app, const std::string& email, const QLineEdit* code_entry,
                       const QLineEdit* password_entry, QPushButton* button) {
    const std::string code = entry::value(code_entry, CODE_PLACEHOLDER);
    const std::string password = entry::value(password_entry, NEW_PASSWORD_PLACEHOLDER);
    if (code.empty()) {
        errors::show_error("Ошибка", "Введите код из письма");
        return;
    }
    if (password.empty()) {
        errors::show_error("Ошибка", "Введите новый пароль");
        return;
    }
    button::set_busy(button, "⏳ Смена пароля...");
    start_worker([ui = app.ui_poster(), app = &app, button = QPointer(button), email, code,
                  password] { th_reset(ui, app, button, email, code, password); });
}

}  // namespace

void open_forgot_password_screen(Launcher& app) {
    app.clear("Восстановление пароля");
    app.add_to_screen(
        label::create(&app, "Восстановление пароля", Styles::ACCENT, Styles::FONT_BIG), 30, 30);
    QLabel* email_caption = form::add_caption(app, "Введите вашу почту:", 10);
    QLineEdit* email_entry = form::add_entry(
        app, "recovery_email_entry", entry::create(&app, ENTRY_WIDTH_CHARS), 10, 10, email_caption);
    add_placeholder(email_entry, EMAIL_PLACEHOLDER);
    form::add_button(
        app, "get_code_button", GET_CODE_TEXT,
        [&app, email_entry](QPushButton* button) { send_address(app, email_entry, button); }, 15);
    form::add_button(app, "back_button", "Назад", [&app](QPushButton*) { render(app); });
    app.screen_layout()->addStretch();
}

void open_reset_password_screen(Launcher& app, const std::string& email_address) {
    app.clear("Новый пароль");
    app.add_to_screen(label::create(&app, "Новый пароль", Styles::ACCENT, Styles::FONT_BIG), 20,
                      20);
    const QString sent_to = "Код отправлен на " + QString::fromStdString(email_address);
    app.add_to_screen(label::create_status(&app, sent_to, "#ffcc00", Styles::FONT_SMALL), 0, 15);

    QLabel* code_caption = form::add_caption(app, "Код подтверждения:");
    QLineEdit* code_entry = form::add_entry(
        app, "code_entry", entry::create(&app, ENTRY_WIDTH_CHARS), 5, 15, code_caption);
    add_placeholder(code_entry, CODE_PLACEHOLDER);
    code_entry->setAlignment(Qt::AlignCenter);
    QLabel* password_caption = form::add_caption(app, "Новый пароль:");
    QLineEdit* password_entry =
        form::add_entry(app, "new_password_entry", entry::create(&app, ENTRY_WIDTH_CHARS, true), 5,
                        20, password_caption);
    add_placeholder(password_entry, NEW_PASSWORD_PLACEHOLDER);

    form::add_button(
        app, "confirm_button", CONFIRM_TEXT,
        [&app, email_address, code_entry, password_entry](QPushButton* button) {
            send_new_password(app, email_address, code_entry, password_entry, button);
        },
        10);
    form::add_button(app, "back_button", "Назад",
                     [&app](QPushButton*) { open_forgot_password_screen(app); });
    app.screen_layout()->addStretch();
}

}  // namespace zuvek::screens::login
