// Photographs the library screen with cards in several states: the real window and screen,
// in a fresh working folder, against an in-process store stand-in. Run it on a real display
// (scripts/screenshot-library starts Xvfb). Usage: library_screenshot OUTPUT.png
#include <QApplication>
#include <QBuffer>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/launcher.h"
#include "app/state.h"
#include "app/utils/errors.h"
#include "core/api.h"
#include "core/game_registry.h"
#include "gui/library_server.h"
#include "support/https_server.h"

namespace {

using nlohmann::json;
using namespace zuvek;

// Confirms every question, so that a pressed download starts.
struct ConfirmAll : errors::DialogHandler {
    void show_error(const QString& title, const QString& message) override {
        std::cerr << "unexpected error dialog: " << title.toStdString() << ": "
                  << message.toStdString() << "\n";
    }
    void show_info(const QString&, const QString&) override {}
    bool ask_yes_no(const QString&, const QString&) override { return true; }
    QString choose_open_file(const QString&, const errors::FileFilter&) override { return {}; }
    QString choose_folder(const QString&) override { return {}; }
};

std::string cover_picture(QColor from, QColor to, const QString& letter) {
    QImage image(500, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 500, 360);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    painter.setFont(QFont("DejaVu Sans", 120, QFont::Bold));
    painter.drawText(image.rect(), Qt::AlignCenter, letter);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

struct ShownGame {
    long long id;
    std::string title;
    std::string server_version;
    std::string recorded;  // "-": no folder; "": a folder without a record
    QColor from, to;
};

QPushButton* status_button(Launcher& app, const QString& title) {
    for (auto* card : app.findChildren<QFrame*>("library_card")) {
        if (card->findChild<QLabel*>("library_card_title")->text() == title)
            return card->findChild<QPushButton*>("library_status_button");
    }
    return nullptr;
}

bool fail(const char* what) {
    std::cerr << "library screenshot: " << what << "\n";
    return false;
}

bool photograph(const char* output, test::LibraryServer& server, Launcher& app) {
    const std::vector<ShownGame> games = {
        {1, "Neon Drift", "1.1", "1.0", "#7B1FA2", "#00BCD4"},
        {2, "Тайга", "2.0", "2.0", "#1B5E20", "#A5D6A7"},
        {3, "Pixel Farm", "1.3", "-", "#F57F17", "#FFF59D"},
        {4, "Звёздный путь: Пролог долгой дороги", "1.0", "-", "#0D47A1", "#FF7043"},
        {5, "Глубина", "1.0", "", "#263238", "#4DD0E1"},
        {6, "Крепость", "3.2", "3.2", "#4E342E", "#FFB74D"},
        {7, "Орбита", "1.0", "-", "#311B92", "#B39DDB"},
    };
    json library = json::array();
    for (const auto& game : games) {
        const std::string cover = "covers/" + std::to_string(game.id) + ".png";
        server.add_cover("/" + cover,
                         cover_picture(game.from, game.to,
                                       QString::fromStdString(game.title).left(1).toUpper()));
        library.push_back({{"id", game.id},
                           {"title", game.title},
                           {"version", game.server_version},
                           {"cover_path", cover}});
        if (game.recorded != "-")
            std::filesystem::create_directories(game_registry::_get_game_dir(game.title));
        if (!game.recorded.empty() && game.recorded != "-")
            game_registry::save_installed_version(game.title, game.recorded);
    }
    server.set_library(library);
    server.set_package(3,
                       {200, "attachment; filename=\"PixelFarm.zip\"", std::string(8 << 20, 'x')});
    server.hold_packages();
    errors::set_dialog_handler(std::make_shared<ConfirmAll>());

    state::set_user({{"username", "player"}});
    api::set_token("screenshot");
    // Taller than at start, so that two whole rows of cards and the scroll bar show.
    app.resize(900, 720);
    app.show();
    app.library_screen();
    if (!QTest::qWaitFor([&] {
            return status_button(app, "Pixel Farm") &&
                   status_button(app, "Pixel Farm")->text() == "▼ Скачать";
        }))
        return fail("the library did not settle");
    status_button(app, "Pixel Farm")->click();
    if (!QTest::qWaitFor([&] { return status_button(app, "Pixel Farm")->text().startsWith("⏬"); }))
        return fail("the download shows no progress");
    // Covers arrive, are resized and swapped in.
    QTest::qWait(1500);
    const QPixmap shot = app.screen()->grabWindow(0, app.x(), app.y(), app.width(), app.height());
    if (!shot.save(output))
        return fail("cannot write the picture");
    std::cout << "library screenshot: " << output << "\n";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: library_screenshot OUTPUT.png\n";
        return 2;
    }
    // Never destroyed: the held download's workers still run when the picture is taken, and
    // the process leaves as the launcher does, without waiting for them.
    auto* work_dir = new test::TempWorkDir();
    auto* server = new test::LibraryServer();
    const bool done = photograph(argv[1], *server, *new Launcher());
    std::filesystem::remove_all(work_dir->path());
    std::fflush(nullptr);
    std::quick_exit(done ? 0 : 1);
}
