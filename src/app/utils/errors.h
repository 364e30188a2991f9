#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// The dialog seam: every message box and file chooser of the launcher goes through here, so
// tests can replace the real modal boxes with a recorder. Call on the UI thread only.
namespace zuvek::errors {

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

}  // namespace zuvek::errors
