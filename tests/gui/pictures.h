#pragma once

// What the picture loaders' widget tests share.

#include <QPixmap>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/utils/cache.h"
#include "imaging/imaging.h"
#include "platform/utf8_path.h"
#include "support/https_server.h"
#include "support/replies.h"

namespace zuvek::test {

// Runs the event loop until `done` holds, at most 15 s.
template <typename Predicate>
bool wait_for(Predicate done) {
    return QTest::qWaitFor(done, 15000);
}

// A file of the picture cache as the loaders print and record it: the folder, the system's path
// separator and the name.
inline std::string cached_file(const std::string& name) {
    return utf8_path(std::filesystem::path("cache") / name);
}

inline QColor centre_of(const QPixmap& pixmap) {
    QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Pixmaps keep premultiplied colours, so fully transparent pixels compare as (0, 0, 0, 0).
inline QImage premultiplied(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// What a loader shows while the picture is missing: the default avatar, stretched blockily.
inline QImage placeholder_at(QSize size) {
    return premultiplied(
        imaging::draw_default_avatar().scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

inline bool shows_placeholder(const QPixmap& pixmap, QSize size) {
    return premultiplied(pixmap.toImage()) == placeholder_at(size);
}

inline bool is_colour(QColor seen, QColor expected) {
    return std::abs(seen.red() - expected.red()) < 12 &&
           std::abs(seen.green() - expected.green()) < 12 &&
           std::abs(seen.blue() - expected.blue()) < 12;
}

inline std::size_t lines_starting(const ConsoleCapture& console, const std::string& prefix) {
    auto lines = console.lines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.starts_with(prefix); });
}

// Holds every picture worker until the gate is released: what is queued meanwhile waits behind
// them, in the order it was queued. Two requests for one source then both find it without its
// copy, however soon a worker would have made it. The workers hold the gate themselves, so one
// leaving its wait after the test has ended touches nothing that is gone.
inline std::shared_ptr<Gate> hold_picture_workers() {
    auto gate = std::make_shared<Gate>();
    auto& workers = cache::picture_workers();
    for (std::size_t worker = 0; worker < workers.workers(); ++worker)
        workers.submit([gate] { gate->wait(); });
    return gate;
}

inline std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zuvek::test
