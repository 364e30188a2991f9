#include "store/demo.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

#include "store/context.h"
#include "store/packages.h"
#include "store/pictures.h"

namespace zuvek::store {
namespace {

constexpr int kCoverWidth = 500;
constexpr int kCoverHeight = 360;

// ---- Covers: a gradient and a motif per game ----

Rgb mix(Rgb a, Rgb b, double t) {
    auto channel = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::lround(x + (y - x) * t));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

struct Box {
    int left, top, right, bottom;  // right and bottom excluded
};

// Paints the pixels of `box` for which `inside` holds.
void fill(Picture& picture, Box box, const std::function<bool(int x, int y)>& inside, Rgb colour,
          double opacity = 1.0) {
    for (int y = std::max(box.top, 0); y < std::min(box.bottom, picture.height); ++y)
        for (int x = std::max(box.left, 0); x < std::min(box.right, picture.width); ++x)
            if (inside(x, y))
                picture.at(x, y) = mix(picture.at(x, y), colour, opacity);
}

void fill(Picture& picture, const std::function<bool(int x, int y)>& inside, Rgb colour,
          double opacity = 1.0) {
    fill(picture, {0, 0, picture.width, picture.height}, inside, colour, opacity);
}

void disc(Picture& picture, int cx, int cy, int radius, Rgb colour, double opacity = 1.0) {
    fill(
        picture, {cx - radius, cy - radius, cx + radius + 1, cy + radius + 1},
        [=](int x, int y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius; },
        colour, opacity);
}

void neon_road(Picture& p) {
    for (int i = 1; i < 12; ++i) {
        int y = kCoverHeight / 2 + i * i * 2;
        fill(
            p, [=](int, int py) { return py >= y && py < y + 2; }, {255, 64, 200}, 0.8);
    }
    disc(p, kCoverWidth / 2, kCoverHeight / 2, 70, {255, 150, 60});
}

void pixel_castle(Picture& p) {
    fill(p, [](int x, int y) { return x > 120 && x < 380 && y > 160; }, {90, 90, 110});
    fill(
        p,
        [](int x, int y) { return y > 110 && y <= 160 && x > 120 && x < 380 && (x / 40) % 2 == 0; },
        {90, 90, 110});
    fill(p, [](int x, int y) { return x > 220 && x < 280 && y > 250; }, {40, 30, 30});
}

void starfield(Picture& p) {
    std::uint32_t seed = 7;
    for (int i = 0; i < 180; ++i) {
        seed = seed * 1664525u + 1013904223u;
        int x = static_cast<int>(seed % kCoverWidth);
        int y = static_cast<int>((seed >> 12) % kCoverHeight);
        disc(p, x, y, 1 + static_cast<int>(seed >> 28) % 2, {255, 255, 230});
    }
    disc(p, 360, 230, 90, {70, 140, 220});
    disc(p, 330, 200, 30, {120, 190, 250}, 0.5);
}

void forest(Picture& p) {
    for (int i = 0; i < 7; ++i) {
        int cx = 40 + i * 70;
        int base = 330 - (i % 2) * 30;
        fill(p,
             [=](int x, int y) {
                 return y < base && y > base - 180 &&
                        std::abs(x - cx) * 180 < (y - (base - 180)) * 40;
             },
             {20, static_cast<std::uint8_t>(70 + 10 * (i % 3)), 35});
    }
}

void chessboard(Picture& p) {
    fill(
        p, [](int x, int y) { return ((x / 45) + (y / 45)) % 2 == 0; }, {235, 235, 235}, 0.35);
    fill(p,
         [](int x, int y) {
             int d = (x - 250) * (x - 250) + (y - 180) * (y - 180);
             return d < 140 * 140 && d > 120 * 120;
         },
         {255, 200, 60});
}

void lantern(Picture& p) {
    for (int r = 160; r > 0; r -= 20)
        disc(p, 250, 200, r, {255, 190, 80}, 0.18);
    disc(p, 250, 200, 30, {255, 240, 190});
}

std::string draw_cover(Rgb top, Rgb bottom, void (*motif)(Picture&)) {
    Picture picture(kCoverWidth, kCoverHeight);
    for (int y = 0; y < kCoverHeight; ++y)
        for (int x = 0; x < kCoverWidth; ++x)
            picture.at(x, y) = mix(top, bottom, static_cast<double>(y) / (kCoverHeight - 1));
    motif(picture);
    return encode_png(picture);
}

// ---- Packages ----

// A program that notes it ran and where, so that a launch can be checked from outside.
std::string run_recorder(std::string_view title, std::string_view version) {
    return "#!/bin/sh\n"
           "# Zuvek demo game: writes its title and its working folder, then ends.\n"
           "printf '%s\\n%s\\n' '" +
           std::string(title) + " " + std::string(version) + "' \"$(pwd)\" > " +
           std::string(kDemoRunRecord) + "\n";
}

std::string helper_program(std::string_view role) {
    return "#!/bin/sh\n# Zuvek demo " + std::string(role) + ": does nothing.\nexit 0\n";
}

struct DemoGame {
    std::string title;
    std::string description;
    std::int64_t price;
    std::string version;
    std::string package_name;
    std::vector<PackageEntry> entries;  // empty for a bare executable
    std::string cover;
};

std::string stored_package(const Context& context, const DemoGame& game, std::int64_t& size) {
    if (game.entries.empty()) {
        std::string program = run_recorder(game.title, game.version);
        size = static_cast<std::int64_t>(program.size());
        return context.files.write(program, FileKind::Package, ".exe");
    }
    auto temporary = context.files.temporary_file();
    write_zip(temporary, game.entries);
    size = static_cast<std::int64_t>(std::filesystem::file_size(temporary));
    return context.files.keep(temporary, FileKind::Package, ".zip");
}

// Written as every uploaded cover is, so that a cover taken from the store and sent again comes
// back the same.
std::string stored_cover(const Context& context, const std::string& png) {
    const auto drawn = context.files.temporary_file();
    std::ofstream(drawn, std::ios::binary) << png;
    const auto written = context.files.temporary_file();
    recode_picture(drawn, written, {"demo cover", "demo cover"});
    std::filesystem::remove(drawn);
    return context.files.keep(written, FileKind::Cover, ".png");
}

Release store_release(const Context& context, const DemoGame& game) {
    Release release{game.title, game.description,  game.price, game.version, std::nullopt,
                    "",         game.package_name, 0};
    release.package_file = stored_package(context, game, release.package_size);
    release.cover_file = stored_cover(context, game.cover);
    return release;
}

std::vector<PackageEntry> neon_drift_files(std::string_view version) {
    return {{"Neon Drift/", "", false},
            {"Neon Drift/NeonDrift.exe", run_recorder("Neon Drift", version), true},
            {"Neon Drift/data/track01.map", "track 01: city loop\n", false},
            {"Neon Drift/readme.txt", "Neon Drift " + std::string(version) + "\n", false}};
}

std::vector<DemoGame> demo_games() {
    const std::string padding(4096, '#');  // the game is the largest program of its folder
    return {
        {"Pixel Siege",
         "Пиксельная стратегия: держите крепость против волн осаждающих.",
         299,
         "2.0",
         "PixelSiege.zip",
         {{"PixelSiege.exe", run_recorder("Pixel Siege", "2.0") + "# " + padding + "\n", true},
          {"CrashReporter.exe", helper_program("crash reporter"), true},
          {"Uninstall.exe", helper_program("uninstaller"), true},
          {"assets.pak", "pixel siege assets\n", false}},
         draw_cover({40, 40, 70}, {130, 90, 60}, pixel_castle)},
        {"Star Courier: Deluxe Edition",
         "Доставляйте грузы между звёздами, пока не кончилось топливо.",
         149,
         "1.2",
         "StarCourier.exe",
         {},
         draw_cover({5, 5, 30}, {30, 20, 70}, starfield)},
        {"Тайга",
         "Выживание в сибирской тайге: костёр, карта и долгая зима.",
         0,
         "1.0",
         "Тайга.zip",
         {{"Тайга/Тайга.exe", run_recorder("Тайга", "1.0"), true},
          {"Тайга/карта.txt", "Карта тайги\n", false}},
         draw_cover({150, 200, 170}, {30, 80, 50}, forest)},
        {"Orbital Chess",
         "Шахматы на орбите: фигуры движутся вместе со станцией.",
         499,
         "3.1",
         "OrbitalChess.zip",
         {{"OrbitalChess/", "", false},
          {"OrbitalChess/OrbitalChess.exe", run_recorder("Orbital Chess", "3.1"), true},
          {"OrbitalChess/config.exe", helper_program("configuration tool"), true},
          {"OrbitalChess/pieces/set.txt", "classic\n", false}},
         draw_cover({20, 30, 60}, {10, 10, 20}, chessboard)},
        {"Lantern Keeper",
         "Тихая головоломка о смотрителе маяка и его фонарях.",
         99,
         "0.9",
         "LanternKeeper.zip",
         {{"LanternKeeper.exe", run_recorder("Lantern Keeper", "0.9"), true},
          {"setup.exe", helper_program("installer"), true}},
         draw_cover({20, 15, 30}, {70, 40, 30}, lantern)},
    };
}

DemoGame neon_drift(std::string_view version) {
    return {"Neon Drift",
            "Аркадные гонки по ночному городу в неоновых огнях.",
            0,
            std::string(version),
            "NeonDrift-" + std::string(version) + ".zip",
            neon_drift_files(version),
            draw_cover({30, 10, 60}, {120, 20, 110}, neon_road)};
}

}  // namespace

void create_demo_content(Context& context) {
    const Options& options = context.options;
    const User player = context.accounts.create_confirmed(kDemoPlayer.username, kDemoPlayer.email,
                                                          options.player_password, false);
    context.accounts.create_confirmed(kDemoAdmin.username, kDemoAdmin.email, options.admin_password,
                                      true);

    const auto neon_drift_id =
        context.catalogue.publish(store_release(context, neon_drift("1.0")), player.id);
    context.catalogue.add_to_library(player.id, neon_drift_id);
    for (const auto& game : demo_games()) {
        const auto id = context.catalogue.publish(store_release(context, game), std::nullopt);
        if (game.title == "Тайга")
            context.catalogue.add_to_library(player.id, id);
    }
    // The update waiting for the administrator: approving it moves Neon Drift to 1.1.
    context.catalogue.submit(player.id, neon_drift_id, store_release(context, neon_drift("1.1")));
}

}  // namespace zuvek::store
