#include "app/utils/cache.h"

#include <exception>

#include "core/console.h"
#include "core/worker.h"
#include "platform/utf8_path.h"

namespace zuvek::cache {
namespace {

bool file_exists(const std::filesystem::path& file) {
    std::error_code ignored;
    return std::filesystem::exists(file, ignored);
}

}  // namespace

void _ensure_dir() {
    std::filesystem::create_directories(CACHE_DIR);
}

std::filesystem::path default_avatar_path() {
    return std::filesystem::path(CACHE_DIR) / DEFAULT_FILENAME;
}

std::filesystem::path _generate_default_avatar() {
    auto file = default_avatar_path();
    if (!file_exists(file))
        imaging::save_default_avatar(file);
    return file;
}

QPixmap get_photo_image(const std::optional<std::string>& avatar_path, QSize size) {
    auto download = [path = avatar_path.value_or(""), size](const imaging::CachePaths& paths) {
        _background_fetch_and_resize(path, paths.source, paths.resized, size);
    };
    auto resize = [size](const imaging::CachePaths& paths) {
        _background_resize_only(paths.source, paths.resized, size);
    };
    return _load_and_resize_safe(
        photo_loader().request(avatar_path, size, imaging::anyone(), download, resize), size);
}

void _background_fetch_and_resize(const std::string& avatar_path,
                                  const std::filesystem::path& local_path,
                                  const std::filesystem::path& local_resized_path, QSize size) {
    imaging::LeaveInFlightSet leave(photo_loader()._loading_files(), local_path);
    try {
        if (imaging::fetch_picture(avatar_path, local_path, {photo_loader().fetch_limits(), {}}))
            _background_resize_only(local_path, local_resized_path, size);
    } catch (const std::exception& e) {
        console::print_line(std::string("[Async Cache] Ошибка скачивания: ") + e.what());
    }
}

void _background_resize_only(const std::filesystem::path& local_path,
                             const std::filesystem::path& local_resized_path, QSize size) {
    resize_with_report(local_path, local_resized_path, size, "[Async Cache]");
}

QPixmap _load_and_resize_safe(const std::filesystem::path& path, QSize size) {
    return load_or_unreadable(path, size, "[Cache Fallback] Сбой чтения: ");
}

// Downloads wait on the network and resizes on the cores; a few at a time keep the memory
// of ten thousand covers' work within bounds.
WorkerPool& picture_workers() {
    static auto* pool = new WorkerPool(pool_size());
    return *pool;
}

PictureLoader& photo_loader() {
    static PictureLoader loader({std::chrono::seconds(10), std::chrono::seconds(10)});
    return loader;
}

std::filesystem::path PictureLoader::request(const std::optional<std::string>& avatar_path,
                                             QSize size, const imaging::Requester& requester,
                                             Work download, Work resize) {
    _ensure_dir();
    auto default_avatar = _generate_default_avatar();
    auto found = imaging::look_up(CACHE_DIR, avatar_path, size);
    switch (found.state) {
        case imaging::CacheState::ready:
            return found.paths.resized;
        case imaging::CacheState::missing:
            if (loading_files_.try_add(found.paths.source, requester)) {
                picture_workers().submit(
                    [this, paths = found.paths, download = std::move(download)] {
                        if (loading_files_.wanted(paths.source))
                            download(paths);
                        else
                            loading_files_.remove(paths.source);
                    });
            }
            break;
        case imaging::CacheState::source_only:
            picture_workers().submit([requester, paths = found.paths, resize = std::move(resize)] {
                if (!requester.expired())
                    resize(paths);
            });
            break;
        case imaging::CacheState::no_picture:
            break;
    }
    return default_avatar;
}

bool resize_with_report(const std::filesystem::path& local_path,
                        const std::filesystem::path& local_resized_path, QSize size,
                        std::string_view tag) {
    if (!file_exists(local_path))
        return false;
    try {
        imaging::resize_to_file(local_path, local_resized_path, size);
    } catch (const std::exception& e) {
        console::print_line(std::string(tag) + " Ошибка ресайза: " + e.what());
        return false;
    }
    console::print_line(std::string(tag) +
                        " Фоновый ресайз завершен: " + utf8_path(local_resized_path));
    return true;
}

QPixmap load_or_unreadable(const std::filesystem::path& path, QSize size,
                           std::string_view failure_prefix) {
    try {
        return QPixmap::fromImage(imaging::load_at_size(path, size));
    } catch (const std::exception& e) {
        console::print_line(std::string(failure_prefix) + e.what());
        return QPixmap::fromImage(imaging::unreadable_picture(size));
    }
}

}  // namespace zuvek::cache
