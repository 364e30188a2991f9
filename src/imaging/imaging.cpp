// The image library's GLib headers use "signals" as a name, which Qt defines as a keyword:
// they must come before any Qt header.
#include <vips/vips8>
// Needs the types vips8 brings in.
#include <vips/vector.h>

#include "imaging/imaging.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QImageReader>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include "core/atomic_file.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace zuvek::imaging {
namespace {

bool can_be_cache_file(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find(':') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool file_exists(const std::filesystem::path& file) {
    std::error_code ignored;
    return std::filesystem::exists(file, ignored);
}

// Both corners belong to the rectangle.
void fill(QPainter& painter, QPoint top_left, QPoint bottom_right, const QColor& colour) {
    painter.fillRect(QRect(top_left, bottom_right), colour);
}

std::string encode_png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw std::runtime_error("cannot encode the picture as PNG");
    return bytes.toStdString();
}

// Frees the image library's per-thread buffers when a worker is done with it.
struct VipsThreadScope {
    ~VipsThreadScope() { vips_thread_shutdown(); }
};

std::runtime_error vips_failure(const vips::VError& error) {
    std::string text = error.what();
    vips_error_clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return std::runtime_error(text);
}

vips::VOption* sequential() {
    return vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL);
}

// A JPEG can be decoded at 1/2, 1/4 or 1/8 of its size for almost nothing. The largest such
// factor that still leaves the Lanczos step at least a halving in both directions keeps the
// result indistinguishable from a full decode, at a fraction of the time for large photos.
int jpeg_shrink_on_load(const vips::VImage& image, QSize size) {
    const char* loader = nullptr;
    if (vips_image_get_string(image.get_image(), VIPS_META_LOADER, &loader) != 0) {
        vips_error_clear();
        return 1;
    }
    if (std::string_view(loader) != "jpegload")
        return 1;
    for (int factor : {8, 4, 2}) {
        if (image.width() / factor >= 2 * size.width() &&
            image.height() / factor >= 2 * size.height())
            return factor;
    }
    return 1;
}

vips::VImage open_for_scaling(const std::string& file, QSize size) {
    vips::VImage image = vips::VImage::new_from_file(file.c_str(), sequential());
    int shrink = jpeg_shrink_on_load(image, size);
    if (shrink == 1)
        return image;
    return vips::VImage::new_from_file(file.c_str(), sequential()->set("shrink", shrink));
}

vips::VImage lanczos(const vips::VImage& image, QSize size) {
    double hscale = double(size.width()) / image.width();
    double vscale = double(size.height()) / image.height();
    auto options = [vscale] {
        return vips::VImage::option()->set("vscale", vscale)->set("kernel", VIPS_KERNEL_LANCZOS3);
    };
    // Colours of transparent pixels must not bleed into their neighbours.
    if (!image.has_alpha())
        return image.resize(hscale, options());
    return image.premultiply().resize(hscale, options()).unpremultiply().cast(image.format());
}

}  // namespace

void start_vips() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("zuvek"))
            throw std::runtime_error(vips_error_buffer());
        // Cached files are replaced under the same name; a cached decode would show the old one.
        vips_cache_set_max(0);
        // The run-time generated vector code corrupts the heap when many workers resize at once
        // (a store full of covers arriving together crashed about once in twenty visits).
        vips_vector_set_enabled(FALSE);
    });
}

std::string base_name(std::string_view server_path) {
    auto slash = server_path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? server_path
                                                       : server_path.substr(slash + 1));
}

std::string resized_name(QSize size, std::string_view base) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height()) + "_" +
           std::string(base);
}

std::optional<CachePaths> cache_paths(const std::filesystem::path& cache_dir,
                                      std::string_view server_path, QSize size) {
    std::string base = base_name(server_path);
    if (!can_be_cache_file(base))
        return std::nullopt;
    return CachePaths{base, cache_dir / path_from_utf8(base),
                      cache_dir / path_from_utf8(resized_name(size, base))};
}

Lookup look_up(const std::filesystem::path& cache_dir,
               const std::optional<std::string>& server_path, QSize size) {
    if (!server_path || server_path->empty())
        return {};
    auto paths = cache_paths(cache_dir, *server_path, size);
    if (!paths)
        return {};
    if (file_exists(paths->resized))
        return {CacheState::ready, *paths};
    if (!file_exists(paths->source))
        return {CacheState::missing, *paths};
    return {CacheState::source_only, *paths};
}

QImage draw_default_avatar() {
    QImage image(150, 150, QImage::Format_ARGB32);
    image.fill(QColor(30, 30, 0, 0));
    const QColor black(Qt::black);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The face with a 2-pixel black outline inside its edge.
    fill(painter, {30, 40}, {120, 120}, black);
    fill(painter, {32, 42}, {118, 118}, QColor("#81C784"));
    fill(painter, {50, 60}, {60, 80}, black);
    fill(painter, {40, 60}, {45, 80}, black);
    fill(painter, {90, 60}, {100, 80}, black);
    fill(painter, {105, 60}, {110, 80}, black);
    fill(painter, {70, 90}, {80, 95}, QColor("#388E3C"));
    fill(painter, {40, 50}, {50, 55}, QColor("#A5D6A7"));
    return image;
}

void save_default_avatar(const std::filesystem::path& file) {
    write_file_atomically(file, encode_png(draw_default_avatar()));
}

void resize_to_file(const std::filesystem::path& source, const std::filesystem::path& target,
                    QSize size) {
    start_vips();
    VipsThreadScope thread_scope;
    std::string bytes;
    try {
        vips::VImage scaled = lanczos(open_for_scaling(utf8_path(source), size), size);
        void* buffer = nullptr;
        size_t length = 0;
        scaled.write_to_buffer(utf8_path(target.extension()).c_str(), &buffer, &length);
        bytes.assign(static_cast<const char*>(buffer), length);
        g_free(buffer);
    } catch (const vips::VError& error) {
        throw vips_failure(error);
    }
    write_file_atomically(target, bytes);
}

// Read through the platform's reader rather than by QImageReader's own file: a copy that a
// worker has just renamed into place is still held by that move for a moment, and on Windows a
// reader that does not share deletion is refused meanwhile.
QImage load_at_size(const std::filesystem::path& file, QSize size) {
    auto bytes = platform::read_whole_file(file);
    if (!bytes)
        throw std::runtime_error("Не удалось открыть файл " + utf8_path(file));
    QByteArray data = QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(reader.errorString().toStdString());
    if (image.size() == size)
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QImage unreadable_picture(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(40, 40, 40, 255));
    return image;
}

Requester anyone() {
    static const auto never_expires = std::make_shared<const int>(0);
    return never_expires;
}

bool InFlightSet::try_add(const std::filesystem::path& file, const Requester& requester) {
    std::lock_guard lock(mutex_);
    auto [entry, added] = files_.try_emplace(file);
    auto& requesters = entry->second;
    // Those who left are forgotten, so that a path asked for again and again stays small.
    std::erase_if(requesters, [](const Requester& r) { return r.expired(); });
    requesters.push_back(requester);
    return added;
}

bool InFlightSet::wanted(const std::filesystem::path& file) const {
    std::lock_guard lock(mutex_);
    auto entry = files_.find(file);
    return entry != files_.end() && std::any_of(entry->second.begin(), entry->second.end(),
                                                [](const Requester& r) { return !r.expired(); });
}

void InFlightSet::remove(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    files_.erase(file);
}

bool InFlightSet::contains(const std::filesystem::path& file) const {
    std::lock_guard lock(mutex_);
    return files_.count(file) > 0;
}

bool InFlightSet::empty() const {
    std::lock_guard lock(mutex_);
    return files_.empty();
}

}  // namespace zuvek::imaging
