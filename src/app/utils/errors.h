#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace zuvek::http {
class HttpError;
}

// The dialog seam: every message box and file chooser of the launcher goes through here, so
// tests can replace the real modal boxes with a recorder. Call on the UI thread only.
namespace zuvek::errors {

// An English failure text of a library or the system in `message` is shown after a Russian
// sentence that says what it means, and kept in parentheses.
void show_error(const QString& title, const QString& message);
void show_info(const QString& title, const QString& message);
bool ask_yes_no(const QString& title, const QString& message);

// A named filter such as {"Картинки", {"*.png", "*.jpg"}}.
struct FileFilter {
    QString name;
    QStringList patterns;
};
// Empty text when the user cancels.
QString choose_open_file(const QString& title, const FileFilter& filter);
QString choose_folder(const QString& title);

class DialogHandler {
  public:
    virtual ~DialogHandler() = default;
    virtual void show_error(const QString& title, const QString& message) = 0;
    virtual void show_info(const QString& title, const QString& message) = 0;
    virtual bool ask_yes_no(const QString& title, const QString& message) = 0;
    virtual QString choose_open_file(const QString& title, const FileFilter& filter) = 0;
    virtual QString choose_folder(const QString& title) = 0;
};

// Installs `handler` for every later dialog; nullptr restores the real modal boxes.
void set_dialog_handler(std::shared_ptr<DialogHandler> handler);
// The window that owns the real boxes (the main window); nullptr when it is gone.
void set_dialog_owner(QWidget* owner);

// What the body of a refused request says. Servers put their message under `detail`, as a text
// or as a list or object of field errors; each screen has its own texts for the other cases.
struct ServerMessage {
    enum class Kind { detail, object_without_detail, not_object };
    Kind kind;
    QString detail;  // set for Kind::detail only
};
ServerMessage read_server_message(const http::HttpError& error);
// The server's `detail`, else `without_detail` for a JSON object without one, else `not_object`.
QString server_message_or(const http::HttpError& error, const QString& without_detail,
                          const QString& not_object);

}  // namespace zuvek::errors
