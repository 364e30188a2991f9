#include "app/utils/errors.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/failure_text.h"
#include "core/http/client.h"

namespace zuvek::errors {
namespace {

using json = nlohmann::json;

QPointer<QWidget>& dialog_owner() {
    static QPointer<QWidget> owner;
    return owner;
}

// The boxes name their buttons themselves, so they read Russian even where Qt's own translation
// is missing. Texts from servers and the system are shown as they are, never as markup.
QMessageBox::StandardButton run_box(QMessageBox::Icon icon, const QString& title,
                                    const QString& message, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, message, buttons, dialog_owner());
    box.setTextFormat(Qt::PlainText);
    const std::pair<QMessageBox::StandardButton, const char*> names[] = {
        {QMessageBox::Ok, "OK"}, {QMessageBox::Yes, "Да"}, {QMessageBox::No, "Нет"}};
    for (const auto& [standard, text] : names) {
        if (QAbstractButton* button = box.button(standard))
            button->setText(QString::fromUtf8(text));
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

class ModalBoxes : public DialogHandler {
  public:
    void show_error(const QString& title, const QString& message) override {
        run_box(QMessageBox::Critical, title, message, QMessageBox::Ok);
    }
    void show_info(const QString& title, const QString& message) override {
        run_box(QMessageBox::Information, title, message, QMessageBox::Ok);
    }
    bool ask_yes_no(const QString& title, const QString& message) override {
        return run_box(QMessageBox::Question, title, message, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }
    QString choose_open_file(const QString& title, const FileFilter& filter) override {
        const QString filter_text = filter.name + " (" + filter.patterns.join(' ') + ")";
        return QFileDialog::getOpenFileName(dialog_owner(), title, QString(), filter_text);
    }
    QString choose_folder(const QString& title) override {
        return QFileDialog::getExistingDirectory(dialog_owner(), title);
    }
};

std::shared_ptr<DialogHandler>& installed_handler() {
    static std::shared_ptr<DialogHandler> handler;
    return handler;
}

// Held for the call, so a handler replaced while its dialog is open lives until it returns.
std::shared_ptr<DialogHandler> handler() {
    static const auto modal_boxes = std::make_shared<ModalBoxes>();
    return installed_handler() ? installed_handler() : modal_boxes;
}

// Field errors come as texts, as {"msg": …} items, or as objects keyed by field name.
QStringList messages_of(const json& value) {
    if (value.is_null())
        return {};
    if (value.is_string())
        return {QString::fromStdString(value.get<std::string>())};
    QStringList messages;
    if (value.is_array()) {
        for (const auto& item : value)
            messages += messages_of(item);
        return messages;
    }
    if (!value.is_object())
        return {QString::fromStdString(value.dump())};
    for (const char* text_key : {"msg", "message"}) {
        auto text = value.find(text_key);
        if (text != value.end() && text->is_string())
            return messages_of(*text);
    }
    for (const auto& [field, field_value] : value.items()) {
        for (const QString& message : messages_of(field_value)) {
            messages += QString::fromStdString(field) + ": " + message;
        }
    }
    return messages;
}

}  // namespace

// The failure texts of the libraries and the system that a message quotes get a Russian
// sentence in front of them.
void show_error(const QString& title, const QString& message) {
    handler()->show_error(title,
                          QString::fromStdString(failure_text::for_dialog(message.toStdString())));
}

void show_info(const QString& title, const QString& message) {
    handler()->show_info(title, message);
}

bool ask_yes_no(const QString& title, const QString& message) {
    return handler()->ask_yes_no(title, message);
}

QString choose_open_file(const QString& title, const FileFilter& filter) {
    return handler()->choose_open_file(title, filter);
}

QString choose_folder(const QString& title) {
    return handler()->choose_folder(title);
}

void set_dialog_handler(std::shared_ptr<DialogHandler> handler) {
    installed_handler() = std::move(handler);
}

void set_dialog_owner(QWidget* owner) {
    dialog_owner() = owner;
}

ServerMessage read_server_message(const http::HttpError& error) {
    const json body = json::parse(error.body(), nullptr, false);
    if (!body.is_object())
        return {ServerMessage::Kind::not_object, {}};
    auto detail = body.find("detail");
    const QString text = detail == body.end() ? QString() : messages_of(*detail).join('\n');
    if (text.isEmpty())
        return {ServerMessage::Kind::object_without_detail, {}};
    return {ServerMessage::Kind::detail, text};
}

QString server_message_or(const http::HttpError& error, const QString& without_detail,
                          const QString& not_object) {
    const ServerMessage message = read_server_message(error);
    switch (message.kind) {
        case ServerMessage::Kind::detail:
            return message.detail;
        case ServerMessage::Kind::object_without_detail:
            return without_detail;
        case ServerMessage::Kind::not_object:
            break;
    }
    return not_object;
}

}  // namespace zuvek::errors
