#include "app/screens/login_update.h"

#include <QPointer>
#include <QPushButton>
#include <exception>
#include <filesystem>

#include "app/launcher.h"
#include "app/launcher_update.h"
#include "app/utils/errors.h"
#include "platform/executable.h"
#include "platform/process.h"
#include "platform/utf8_path.h"

namespace zuvek::screens::login {
namespace {

namespace fs = std::filesystem;

void offer_again(const QPointer<QPushButton>& button) {
    if (!button)
        return;
    button->setText("Обновить");
    button->setEnabled(true);
}

}  // namespace

void perform_update(Launcher& app, QPushButton* button_obj) {
    QPointer<QPushButton> button = button_obj;
    const QString url = button->property("download_url").toString();
    // An in-process update already works on the launcher's files.
    if (url.isEmpty() || BackgroundUpdater::running())
        return;
    if (!is_store_build_url(url.toStdString())) {
        report_no_update_url(url.toStdString());
        return;
    }
    if (!errors::ask_yes_no("Обновление", "Скачать обновление лаунчера? Приложение закроется.")) {
        return;
    }
    // The question's own event loop may have replaced the screen meanwhile.
    if (!button)
        return;
    try {
        button->setText("Запуск обновления...");
        button->setEnabled(false);
        button->repaint();

        const fs::path launcher_path = platform::executable_path();
        const std::string updater_name = platform::program_file_name("updater");
        const fs::path updater_exe = platform::resource_folder() / updater_name;
        if (!fs::exists(updater_exe)) {
            errors::show_error("Ошибка", QString("Файл %1 не найден!\nИскал по пути: %2")
                                             .arg(QString::fromStdString(updater_name),
                                                  QString::fromStdString(utf8_path(updater_exe))));
            offer_again(button);
            return;
        }
        platform::start_in_new_console(updater_exe, {url.toStdString(), utf8_path(launcher_path)});
        // Destroyed once this click has been handled; that ends the event loop.
        app.deleteLater();
    } catch (const std::exception& e) {
        errors::show_error("Ошибка запуска обновления", QString::fromStdString(e.what()));
        offer_again(button);
    }
}

}  // namespace zuvek::screens::login
