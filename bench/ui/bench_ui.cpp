// The launcher's user-interface figures:
//   bench_ui start launcher|bare   start-up to the first painted window, then exit at once
//                                  (the run script times whole processes of each kind)
//   bench_ui library N             milliseconds from "Войти" to a drawn library of N games
//   bench_ui lag N                 the longest gap between two turns of the event loop while
//                                  the store shows N cards whose covers are all downloading
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/launcher.h"
#include "app/launcher_update.h"
#include "app/state.h"
#include "core/cache_trim.h"
#include "core/config.h"
#include "core/console.h"
#include "support/https_server.h"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Ends the process as soon as `window` has been painted once.
class ExitOnFirstPaint : public QObject {
  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            QTimer::singleShot(0, [] {
                std::fflush(nullptr);
                std::_Exit(0);
            });
        }
        return false;
    }
};

int start(const std::string& kind, int argc, char** argv) {
    const bool launcher = kind == "launcher";
    if (launcher) {
        // The launcher's own start-up sequence.
        zuvek::remove_previous_executable();
        zuvek::clean_cache(5);
    }
    QApplication app(argc, argv);
    ExitOnFirstPaint exit_on_paint;
    std::unique_ptr<QWidget> window;
    if (launcher) {
        window = std::make_unique<zuvek::Launcher>();
    } else {
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
    }
    window->installEventFilter(&exit_on_paint);
    window->show();
    return app.exec();
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

json catalogue(int count) {
    json games = json::array();
    for (int i = 1; i <= count; ++i) {
        games.push_back({{"id", i},
                         {"title", "Игра " + std::to_string(i)},
                         {"price", i % 3 == 0 ? 0 : 100 + i},
                         {"version", "1.0"},
                         {"cover_path", "storage/covers/cover_" + std::to_string(i) + ".png"}});
    }
    return games;
}

std::string cover_png() {
    QImage picture(600, 400, QImage::Format_RGB32);
    picture.fill(QColor("#3B6EA5"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A store server: a catalogue of `count` games, the first `owned` of them in the library, and
// covers that arrive only after `cover_delay`.
void serve(zuvek::test::HttpsServer& server, int count, int owned,
           std::chrono::milliseconds cover_delay) {
    auto& s = server.server();
    s.set_keep_alive_timeout(0);
    const std::string games = catalogue(count).dump();
    const std::string library = catalogue(owned).dump();
    s.Post("/users/login/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"access_token":"bench","username":"bench","is_admin":false})",
                        "application/json");
    });
    s.Get("/library/", [library](const httplib::Request&, httplib::Response& res) {
        res.set_content(library, "application/json");
    });
    s.Get("/games/", [games](const httplib::Request&, httplib::Response& res) {
        res.set_content(games, "application/json");
    });
    s.Get("/launcher/version/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            json{{"latest_version", zuvek::config::LAUNCHER_VERSION}, {"download_url", nullptr}}
                .dump(),
            "application/json");
    });
    s.Get(R"(/storage/covers/.*)",
          [cover_delay, png = cover_png()](const httplib::Request&, httplib::Response& res) {
              std::this_thread::sleep_for(cover_delay);
              res.set_content(png, "image/png");
          });
    server.start();
}

int count_named(QWidget& root, const char* name) {
    return static_cast<int>(root.findChildren<QWidget*>(name).size());
}

bool shows_label(QWidget& root, const QString& text) {
    const auto labels = root.findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == text; });
}

void sign_in(zuvek::Launcher& window) {
    window.findChild<QLineEdit*>("login_entry")->setText("bench");
    window.findChild<QLineEdit*>("password_entry")->setText("bench");
    window.findChild<QPushButton*>("login_button")->click();
}

int library(int count, int argc, char** argv) {
    QApplication app(argc, argv);
    zuvek::console::set_sink([](std::string_view) {});
    zuvek::test::HttpsServer server;
    serve(server, count, count, 0ms);
    zuvek::test::UseServer use(server);
    zuvek::test::TempWorkDir work;
    zuvek::Launcher window;
    window.show();
    QElapsedTimer timer;
    timer.start();
    sign_in(window);
    if (!wait_until([&] { return count_named(window, "library_card") == count; }))
        return 1;
    std::cout << timer.elapsed() << "\n";
    return 0;
}

int lag(int count, int argc, char** argv) {
    QApplication app(argc, argv);
    // The cover loader tells each swap on the console.
    std::atomic<int> swapped{0};
    zuvek::console::set_sink([&swapped](std::string_view line) {
        if (line.find("Карточка успешно обновлена") != std::string_view::npos)
            ++swapped;
    });
    zuvek::test::HttpsServer server;
    // An empty library: the store's cards are the only ones waiting for covers.
    serve(server, count, 0, 200ms);
    zuvek::test::UseServer use(server);
    zuvek::test::TempWorkDir work;
    zuvek::Launcher window;
    window.show();
    sign_in(window);
    if (!wait_until([&] { return shows_label(window, "Библиотека пуста"); }))
        return 1;
    // The gate's version request runs on the UI thread by design; the probe starts after it.
    window.store_screen();
    if (!wait_until([&] { return count_named(window, "store_card") == count; }))
        return 1;
    QElapsedTimer since_last;
    since_last.start();
    qint64 longest = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout,
                     [&] { longest = std::max(longest, since_last.restart()); });
    probe.start(0);
    if (!wait_until([&] { return swapped >= count; }, 20s)) {
        std::cerr << "only " << swapped << " covers were swapped in\n";
        return 1;
    }
    std::cout << longest << "\n";
    return 0;
}

// As the launcher does: workers still running must not race the static destructors.
[[noreturn]] void leave(int status) {
    std::fflush(nullptr);
    std::cout.flush();
    std::quick_exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string value = argc > 2 ? argv[2] : "";
    if (mode == "start")
        return start(value, argc, argv);
    if (mode == "library")
        leave(library(std::stoi(value), argc, argv));
    if (mode == "lag")
        leave(lag(std::stoi(value), argc, argv));
    std::cerr << "usage: bench_ui start launcher|bare | library N | lag N\n";
    return 2;
}
