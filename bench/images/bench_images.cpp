// Picture benchmarks, run by bench/images/run:
//   bench_images resize SOURCE TARGET WIDTH HEIGHT RUNS   median ms of the Lanczos resize to file
//   bench_images ui FOLDER                                 refresh walk and ready-cover cost
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/utils/cache.h"
#include "app/utils/image_loader.h"
#include "core/console.h"
#include "imaging/imaging.h"
#include "platform/utf8_path.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace zuvek;

constexpr int CARDS = 200;
const QSize COVER(250, 180);

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int bench_resize(const char* source, const char* target, QSize size, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        imaging::resize_to_file(source, target, size);
        times.push_back(ms_since(start));
    }
    std::printf("%.1f\n", median(times));
    return 0;
}

std::string cover_path(int card) {
    return "covers/cover_" + std::to_string(card) + ".png";
}

// Every card's copy is on disk, as after a batch of downloads.
void fill_cache() {
    cache::_ensure_dir();
    QImage picture(COVER, QImage::Format_RGB32);
    for (int card = 0; card < CARDS; ++card) {
        picture.fill(QColor::fromHsv(card * 360 / CARDS, 200, 200));
        auto paths = imaging::cache_paths(cache::CACHE_DIR, cover_path(card), COVER);
        picture.save(QString::fromStdString(utf8_path(paths->resized)));
    }
}

// A screen shaped like the store: cards of a cover, a title, a price and a button.
void build_screen(QWidget& window) {
    auto* layout = new QVBoxLayout(&window);
    for (int card = 0; card < CARDS; ++card) {
        auto* frame = new QFrame(&window);
        auto* card_layout = new QVBoxLayout(frame);
        auto* cover = new QLabel(frame);
        auto picture = image_loader::get_game_cover(cover_path(card), COVER);
        image_loader::show_cover(*cover, picture);
        image_loader::track_cover(*cover, picture);
        card_layout->addWidget(cover);
        card_layout->addWidget(new QLabel(QString("Игра %1").arg(card), frame));
        card_layout->addWidget(new QLabel("100 ₽", frame));
        card_layout->addWidget(new QPushButton("Купить", frame));
        layout->addWidget(frame);
    }
}

int bench_ui(const fs::path& folder) {
    fs::current_path(folder);
    std::size_t swaps = 0;
    console::set_sink([&swaps](std::string_view) { ++swaps; });
    fill_cache();

    QWidget window;
    build_screen(window);
    window.show();

    auto start = Clock::now();
    image_loader::_apply_images_to_widgets(window);
    double first_walk = ms_since(start);
    std::size_t first_swaps = swaps;

    constexpr int WALKS = 50;
    start = Clock::now();
    for (int i = 0; i < WALKS; ++i)
        image_loader::_apply_images_to_widgets(window);
    double later_walk = ms_since(start) / WALKS;

    constexpr int CALLS = 500;
    start = Clock::now();
    for (int i = 0; i < CALLS; ++i)
        image_loader::get_game_cover(cover_path(i % CARDS), COVER);
    double per_call_us = ms_since(start) * 1000 / CALLS;

    console::set_sink({});
    // Rows of bench/run's table: figure, ours, peer, peer's value, ratio, target.
    std::printf(
        "ROW\trefresh walk over %d cards (%d widgets)\tfirst %.2f ms (%zu swaps), then "
        "%.3f ms\t-\t-\t-\t-\n",
        CARDS, int(window.findChildren<QWidget*>().size()), first_walk, first_swaps, later_walk);
    std::printf(
        "ROW\tget_game_cover on a ready 250x180 copy, UI thread\t%.0f us per call\t-\t-\t-"
        "\t-\n",
        per_call_us);
    return swaps == first_swaps && first_swaps == CARDS ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "resize" && argc == 7) {
        return bench_resize(argv[2], argv[3], QSize(std::atoi(argv[4]), std::atoi(argv[5])),
                            std::atoi(argv[6]));
    }
    if (mode == "ui" && argc == 3) {
        QApplication app(argc, argv);
        return bench_ui(argv[2]);
    }
    std::fprintf(stderr, "usage: %s resize SOURCE TARGET WIDTH HEIGHT RUNS | ui FOLDER\n", argv[0]);
    return 2;
}
