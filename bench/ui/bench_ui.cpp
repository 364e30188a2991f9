// The launcher's user-interface figures:
//   bench_ui start launcher|bare   start-up to the first paint of the window's content, then
//                                  exit at once (the run script times whole processes of each
//                                  kind)
//   bench_ui library N [RTT_MS]    from "Войти" to a drawn and settled library of N games (every
//                                  card's status known, then painted): "MS LONGEST_STALL_MS";
//                                  with RTT_MS the server sits behind a link of that round trip
//   bench_ui store N               from the route to a drawn store of N games: "MS"
//   bench_ui scroll N              the longest gap between two turns of the event loop while the
//                                  settled library of N games scrolls from top to bottom a page
//                                  per frame, covers arriving: "LONGEST_MS PAGES"
//   bench_ui lag N                 the longest gap between two turns of the event loop while
//                                  the store shows N cards and the covers near the view download
#include <QAbstractSlider>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <arpa/inet.h>
#include <nlohmann/json.hpp>

#include "app/launcher.h"
#include "app/launcher_update.h"
#include "app/state.h"
#include "app/utils/errors.h"
#include "core/cache_trim.h"
#include "core/config.h"
#include "core/console.h"
#include "support/https_server.h"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* CHECKING = "🔍 Проверка...";

// Ends the process as soon as the watched widget has been painted once. The repaint that
// delivers the event finishes, and is put on the screen, before the zero timer fires.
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
    QWidget* content = nullptr;
    if (launcher) {
        window = std::make_unique<zuvek::Launcher>();
        // The window itself is covered by its scroll area and is never painted: what the user
        // sees first is the screen inside it.
        content = window->findChild<QWidget*>("screen");
    } else {
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        content = window.get();
    }
    if (!content)
        return 1;
    content->installEventFilter(&exit_on_paint);
    window->show();
    return app.exec();
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 120s) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// The longest time the event loop spent away from its timers, from start() on: a zero timer
// that notes the gap since it last fired.
class StallProbe {
  public:
    StallProbe() {
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, since_last_.restart()); });
    }
    void start() {
        longest_ = 0;
        since_last_.start();
        timer_.start(0);
    }
    qint64 longest() const { return longest_; }

  private:
    QTimer timer_;
    QElapsedTimer since_last_;
    qint64 longest_ = 0;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints() const { return paints_; }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints_;
        return false;
    }

  private:
    int paints_ = 0;
};

// Runs the event loop for `time`.
void wait_idle(std::chrono::milliseconds time) {
    QElapsedTimer timer;
    timer.start();
    wait_until([&] { return timer.elapsed() > time.count(); });
}

// Asks `widget` to be painted again and waits until it has been.
bool wait_for_paint(QWidget* widget) {
    PaintCounter counter(widget);
    widget->update();
    return wait_until([&] { return counter.paints() > 0; });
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
// covers that arrive only after `cover_delay`. Connections are kept alive for a while, and
// there are threads enough for every client that keeps one open, as on a real server.
void serve(zuvek::test::HttpsServer& server, int count, int owned,
           std::chrono::milliseconds cover_delay) {
    auto& s = server.server();
    s.set_keep_alive_timeout(5);
    s.new_task_queue = [] { return new httplib::ThreadPool(256); };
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

// A loopback TCP proxy in front of `target_port` that holds every chunk back for `one_way` in
// each direction: a link of twice that round trip, with unlimited bandwidth.
class DelayProxy {
  public:
    DelayProxy(int target_port, std::chrono::milliseconds one_way)
        : target_port_(target_port), one_way_(one_way), accepting_([this] { accept_loop(); }) {}
    ~DelayProxy() {
        stopping_ = true;
        accepting_.join();
    }
    int port() const { return listener_.port(); }

  private:
    // One client's connection and the proxy's own to the server; closed once both directions
    // have ended.
    struct Link {
        socket_t client;
        socket_t server;
        ~Link() {
            zuvek::test::close_socket(client);
            zuvek::test::close_socket(server);
        }
    };

    struct Chunk {
        Clock::time_point due;
        std::string bytes;  // empty: the sender closed its side
    };

    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Chunk> chunks;
    };

    void accept_loop() {
        while (!stopping_) {
            const socket_t client = listener_.accept(50);
            if (client == INVALID_SOCKET)
                continue;
            const socket_t server = connect_to_target();
            if (server == INVALID_SOCKET) {
                zuvek::test::close_socket(client);
                continue;
            }
            auto link = std::shared_ptr<Link>(new Link{client, server});
            pump(link, client, server);
            pump(link, server, client);
        }
    }

    socket_t connect_to_target() const {
        const socket_t s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(target_port_));
        ::inet_pton(AF_INET, zuvek::test::LOOPBACK_ADDRESS, &address.sin_addr);
        if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            zuvek::test::close_socket(s);
            return INVALID_SOCKET;
        }
        return s;
    }

    // Bytes read from `from` are written to `to` one delay later, in order.
    void pump(const std::shared_ptr<Link>& link, socket_t from, socket_t to) const {
        for (socket_t s : {from, to}) {
            const int on = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        auto queue = std::make_shared<Queue>();
        std::thread([link, queue, from, delay = one_way_] {
            char buffer[64 * 1024];
            for (;;) {
                const auto got = ::recv(from, buffer, sizeof buffer, 0);
                std::string bytes = got > 0 ? std::string(buffer, std::size_t(got)) : "";
                {
                    std::lock_guard lock(queue->mutex);
                    queue->chunks.push_back({Clock::now() + delay, bytes});
                }
                queue->ready.notify_one();
                if (got <= 0)
                    return;
            }
        }).detach();
        std::thread([link, queue, to] {
            for (;;) {
                Chunk chunk;
                {
                    std::unique_lock lock(queue->mutex);
                    queue->ready.wait(lock, [&] { return !queue->chunks.empty(); });
                    chunk = std::move(queue->chunks.front());
                    queue->chunks.pop_front();
                }
                std::this_thread::sleep_until(chunk.due);
                if (chunk.bytes.empty() || !send_all(to, chunk.bytes)) {
                    ::shutdown(to, SHUT_WR);
                    return;
                }
            }
        }).detach();
    }

    static bool send_all(socket_t to, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const auto n = ::send(to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += std::size_t(n);
        }
        return true;
    }

    zuvek::test::LoopbackListener listener_;
    int target_port_;
    std::chrono::milliseconds one_way_;
    std::atomic<bool> stopping_{false};
    std::thread accepting_;
};

// A dialog means the run went wrong: it is told, and the run ends instead of waiting for a click.
class FailOnDialog : public zuvek::errors::DialogHandler {
  public:
    void show_error(const QString& title, const QString& message) override { fail(title, message); }
    void show_info(const QString& title, const QString& message) override { fail(title, message); }
    bool ask_yes_no(const QString& title, const QString& message) override { fail(title, message); }
    QString choose_open_file(const QString& title, const zuvek::errors::FileFilter&) override {
        fail(title, {});
    }
    QString choose_folder(const QString& title) override { fail(title, {}); }

  private:
    [[noreturn]] static void fail(const QString& title, const QString& message) {
        std::cerr << "unexpected dialog: " << title.toStdString() << ": " << message.toStdString()
                  << "\n";
        std::fflush(nullptr);
        std::quick_exit(1);
    }
};

bool shows_label(QWidget& root, const QString& text) {
    const auto labels = root.findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == text; });
}

void sign_in(zuvek::Launcher& window) {
    window.findChild<QLineEdit*>("login_entry")->setText("bench");
    window.findChild<QLineEdit*>("password_entry")->setText("bench");
    window.findChild<QPushButton*>("login_button")->click();
}

// The library's status buttons, found once its grid is drawn; each is tested until it has
// settled, so a test costs next to nothing however many cards there are.
class SettledLibrary {
  public:
    SettledLibrary(QWidget& window, int count) : window_(window), count_(count) {}

    bool drawn() {
        if (!canvas_)
            canvas_ = window_.findChild<QScrollArea*>("library_canvas");
        if (!canvas_)
            return false;
        if (buttons_.empty()) {
            for (QPushButton* button : canvas_->findChildren<QPushButton*>("library_status_button"))
                buttons_.emplace_back(button);
        }
        return true;
    }

    bool settled() {
        if (!drawn())
            return false;
        while (next_ < buttons_.size() && buttons_[next_] && buttons_[next_]->text() != CHECKING)
            ++next_;
        return next_ == buttons_.size();
    }

    bool complete() const { return static_cast<int>(buttons_.size()) == count_; }
    std::string describe() const {
        if (!canvas_)
            return "not drawn";
        return std::to_string(next_) + " of " + std::to_string(buttons_.size()) + " cards settled";
    }
    QScrollArea* canvas() const { return canvas_; }

  private:
    QWidget& window_;
    int count_;
    QPointer<QScrollArea> canvas_;
    std::vector<QPointer<QPushButton>> buttons_;
    std::size_t next_ = 0;
};

// A window signed in against `server` (directly or through `proxy`) in a fresh working folder.
struct Session {
    explicit Session(zuvek::test::HttpsServer& server, const DelayProxy* proxy = nullptr)
        : use(proxy ? zuvek::test::loopback_origin("https", proxy->port()) : server.origin(),
              server.ca_file()) {
        zuvek::errors::set_dialog_handler(std::make_shared<FailOnDialog>());
        window.show();
    }
    zuvek::test::UseServer use;
    zuvek::test::TempWorkDir work;
    zuvek::Launcher window;
};

// Ends a run that went wrong, telling why.
void expect(bool ok, const std::string& what) {
    if (ok)
        return;
    std::cerr << what << "\n";
    std::fflush(nullptr);
    std::quick_exit(1);
}

void wait_for_settled(SettledLibrary& library) {
    expect(wait_until([&] { return library.settled(); }) && library.complete(),
           "the library did not settle: " + library.describe());
}

void wait_for_empty_library(zuvek::Launcher& window) {
    expect(wait_until([&] { return shows_label(window, "Библиотека пуста"); }),
           "the empty library was not shown");
}

int library(int count, std::optional<int> rtt_ms, int argc, char** argv) {
    QApplication app(argc, argv);
    zuvek::console::set_sink([](std::string_view) {});
    zuvek::test::HttpsServer server;
    serve(server, count, count, 0ms);
    std::optional<DelayProxy> proxy;
    if (rtt_ms)
        proxy.emplace(server.port(), std::chrono::milliseconds(*rtt_ms / 2));
    Session session(server, proxy ? &*proxy : nullptr);
    SettledLibrary library(session.window, count);
    StallProbe probe;
    QElapsedTimer timer;
    timer.start();
    probe.start();
    sign_in(session.window);
    wait_for_settled(library);
    expect(wait_for_paint(library.canvas()->widget()), "the library was not painted");
    std::cout << timer.elapsed() << " " << probe.longest() << "\n";
    return 0;
}

int store(int count, int argc, char** argv) {
    QApplication app(argc, argv);
    zuvek::console::set_sink([](std::string_view) {});
    zuvek::test::HttpsServer server;
    serve(server, count, 0, 0ms);
    Session session(server);
    sign_in(session.window);
    wait_for_empty_library(session.window);
    QElapsedTimer timer;
    timer.start();
    session.window.store_screen();
    QScrollArea* canvas = nullptr;
    expect(wait_until([&] {
               canvas = session.window.findChild<QScrollArea*>("store_canvas");
               return canvas != nullptr;
           }),
           "the store was not drawn");
    expect(wait_for_paint(canvas->widget()), "the store was not painted");
    const auto elapsed = timer.elapsed();
    expect(static_cast<int>(canvas->findChildren<QWidget*>("store_card").size()) == count,
           "the store has another number of cards");
    std::cout << elapsed << "\n";
    return 0;
}

int scroll(int count, int argc, char** argv) {
    QApplication app(argc, argv);
    zuvek::console::set_sink([](std::string_view) {});
    zuvek::test::HttpsServer server;
    serve(server, count, count, 0ms);
    Session session(server);
    SettledLibrary library(session.window, count);
    sign_in(session.window);
    wait_for_settled(library);
    // The settled cards are painted and the first screens' covers are in before the scroll.
    expect(wait_for_paint(library.canvas()->widget()), "the library was not painted");
    wait_idle(1s);
    QScrollBar* bar = library.canvas()->verticalScrollBar();
    // Top to bottom a page per frame, as fast as a dragged scroll bar.
    QTimer pager;
    int pages = 0;
    QObject::connect(&pager, &QTimer::timeout, [&] {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        ++pages;
    });
    StallProbe probe;
    probe.start();
    pager.start(16);
    expect(wait_until([&] { return bar->value() == bar->maximum(); }, 600s),
           "the library did not reach its bottom");
    pager.stop();
    // The last pages' covers arrive.
    wait_idle(1s);
    std::cout << probe.longest() << " " << pages << "\n";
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
    Session session(server);
    sign_in(session.window);
    wait_for_empty_library(session.window);
    // The gate's version request runs on the UI thread by design; the probe starts after it.
    session.window.store_screen();
    expect(wait_until([&] { return session.window.findChild<QScrollArea*>("store_canvas"); }),
           "the store was not drawn");
    StallProbe probe;
    probe.start();
    // Covers are asked for near the view: those that were asked for arrive.
    int asked = 0;
    expect(wait_until(
               [&] {
                   const auto covers = session.window.findChildren<QLabel*>("store_cover");
                   asked = static_cast<int>(std::count_if(
                       covers.begin(), covers.end(),
                       [](QLabel* cover) { return cover->property("avatar_path").isValid(); }));
                   return asked > 0 && swapped >= asked;
               },
               20s),
           "only " + std::to_string(swapped) + " of " + std::to_string(asked) +
               " covers were swapped in");
    std::cout << probe.longest() << "\n";
    return 0;
}

// A run that grows past ZUVEK_BENCH_UI_MAX_MIB of resident memory is stopped with status 3,
// so that a build which cannot cope does not take a shared machine's memory with it.
void guard_memory() {
    const char* limit = std::getenv("ZUVEK_BENCH_UI_MAX_MIB");
    if (!limit)
        return;
    std::thread([max_kib = std::stol(limit) * 1024] {
        for (;;) {
            std::ifstream status("/proc/self/status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("VmRSS:", 0) == 0 && std::stol(line.substr(6)) > max_kib) {
                    std::cerr << "over " << max_kib / 1024 << " MiB\n";
                    std::fflush(nullptr);
                    std::_Exit(3);
                }
            }
            std::this_thread::sleep_for(50ms);
        }
    }).detach();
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
    guard_memory();
    if (mode == "library") {
        const std::optional<int> rtt = argc > 3 ? std::optional(std::stoi(argv[3])) : std::nullopt;
        leave(library(std::stoi(value), rtt, argc, argv));
    }
    if (mode == "store")
        leave(store(std::stoi(value), argc, argv));
    if (mode == "scroll")
        leave(scroll(std::stoi(value), argc, argv));
    if (mode == "lag")
        leave(lag(std::stoi(value), argc, argv));
    std::cerr << "usage: bench_ui start launcher|bare | library N [RTT_MS] | store N | scroll N"
                 " | lag N\n";
    return 2;
}
