#include "app/utils/image_loader.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVariant>
#include <exception>
#include <typeinfo>

#include "app/post_to.h"
#include "app/utils/cache.h"
#include "core/console.h"
#include "core/http/client.h"
#include "imaging/imaging.h"
#include "platform/utf8_path.h"

namespace zuvek::image_loader {
namespace {

void post_refresh(const AppRef& app_ref) {
    if (!app_ref.poster)
        return;
    app_ref.poster->post([app = app_ref.app] { _refresh_ui_screen(app); });
}

struct CoverSource {
    std::string avatar_path;
    QSize size{250, 180};
};

std::optional<CoverImage> cover_image(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<CoverImage>())
        return std::nullopt;
    return value.value<CoverImage>();
}

// The label's own path and size, or else those of the picture it shows.
std::optional<CoverSource> cover_source(const QLabel& label) {
    if (QVariant own = label.property(AVATAR_PATH); own.isValid()) {
        CoverSource source{own.toString().toStdString()};
        if (QVariant size = label.property(TARGET_SIZE); size.isValid())
            source.size = size.toSize();
        return source;
    }
    if (label.pixmap().isNull())
        return std::nullopt;
    auto shown = cover_image(label.property(IMAGE_REF));
    if (!shown || !shown->avatar_path)
        return std::nullopt;
    CoverSource source{*shown->avatar_path};
    if (shown->target_size)
        source.size = *shown->target_size;
    return source;
}

// A QLabel itself, not a widget of a kind derived from it.
bool is_plain_label(const QWidget& widget) {
    return typeid(widget) == typeid(QLabel);
}

void carry_out_pending_layout_and_redraw() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

}  // namespace

CoverImage get_game_cover(const std::optional<std::string>& avatar_path, QSize size,
                          Launcher* app_ref, const imaging::Requester& requester) {
    AppRef target = app_ref ? AppRef{app_ref->ui_poster(), app_ref} : AppRef{};
    auto download = [path = avatar_path.value_or(""), size,
                     target](const imaging::CachePaths& paths) {
        _th_fetch_and_resize(path, paths.source, paths.resized, size, target);
    };
    auto resize = [size, target](const imaging::CachePaths& paths) {
        _th_resize_only(paths.source, paths.resized, size, target);
    };
    auto file = cover_loader().request(avatar_path, size, requester, download, resize);
    CoverImage cover;
    cover.pixmap = load_photo_image_milli(file, size);
    _attach_meta(cover, avatar_path, size);
    return cover;
}

void _attach_meta(CoverImage& img_obj, const std::optional<std::string>& avatar_path, QSize size) {
    img_obj.avatar_path = avatar_path;
    img_obj.target_size = size;
}

void _th_fetch_and_resize(const std::string& avatar_path, const std::filesystem::path& local_path,
                          const std::filesystem::path& local_resized_path, QSize size,
                          const AppRef& app_ref) {
    imaging::LeaveInFlightSet leave(cover_loader()._loading_files(), local_path);
    try {
        if (imaging::fetch_picture(avatar_path, local_path,
                                   {cover_loader().fetch_limits(), COVER_USER_AGENT})) {
            _th_resize_only(local_path, local_resized_path, size, app_ref);
            return;
        }
    } catch (const http::TimeoutError&) {
        console::print_line("[ImageLoader] Превышено время ожидания ответа от сервера для: " +
                            avatar_path);
    } catch (const std::exception& e) {
        console::print_line(std::string("[ImageLoader] Ошибка скачивания: ") + e.what());
    }
    post_refresh(app_ref);
}

void _th_resize_only(const std::filesystem::path& local_path,
                     const std::filesystem::path& local_resized_path, QSize size,
                     const AppRef& app_ref) {
    if (cache::resize_with_report(local_path, local_resized_path, size, "[ImageLoader]"))
        post_refresh(app_ref);
}

QPixmap load_photo_image_milli(const std::filesystem::path& path, QSize size) {
    return cache::load_or_unreadable(path, size, "[ImageLoader Fallback] Ошибка чтения: ");
}

void _refresh_ui_screen(const QPointer<Launcher>& app) {
    if (!app)
        return;
    try {
        post_to(*app->ui_poster(), app, [](Launcher& shown) { _apply_images_to_widgets(shown); });
    } catch (const std::exception& e) {
        console::print_line(std::string("[ImageLoader] Не удалось обновить интерфейс: ") +
                            e.what());
    }
}

void _apply_images_to_widgets(QWidget& app) {
    auto find_and_update = [](auto& self, QWidget& parent) -> void {
        const QObjectList children = parent.children();
        for (QObject* child : children) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (!widget)
                continue;
            if (is_plain_label(*widget))
                _check_and_update_label(static_cast<QLabel*>(widget));
            if (!widget->children().isEmpty())
                self(self, *widget);
        }
    };
    try {
        find_and_update(find_and_update, app);
        carry_out_pending_layout_and_redraw();
    } catch (const std::exception& e) {
        console::print_line(std::string("[ImageLoader] Ошибка мягкого обновления: ") + e.what());
    }
}

void _check_and_update_label(QLabel* label_widget) {
    auto source = cover_source(*label_widget);
    if (!source || source->avatar_path.empty())
        return;
    auto paths = imaging::cache_paths(cache::CACHE_DIR, source->avatar_path, source->size);
    if (!paths)
        return;
    std::error_code ignored;
    if (!std::filesystem::exists(paths->resized, ignored))
        return;
    QString copy = QString::fromStdString(utf8_path(paths->resized));
    if (label_widget->property(LOADED_PATH).toString() == copy)
        return;

    QPixmap picture = load_photo_image_milli(paths->resized, source->size);
    label_widget->setPixmap(picture);
    QVariant shown = QVariant::fromValue(CoverImage{picture, std::nullopt, std::nullopt});
    label_widget->setProperty(IMAGE, shown);
    label_widget->setProperty(IMAGE_REF, shown);
    label_widget->setProperty(LOADED_PATH, copy);
    console::print_line("[ImageLoader] Карточка успешно обновлена: " + paths->base_name);
}

QString cover_name(const std::string& game_title) {
    return "Обложка: " + QString::fromStdString(game_title);
}

void show_cover(QLabel& label, const CoverImage& cover) {
    label.setPixmap(cover.pixmap);
    label.setProperty(IMAGE, QVariant::fromValue(cover));
}

void track_cover(QLabel& label, const CoverImage& cover) {
    label.setProperty(AVATAR_PATH, cover.avatar_path
                                       ? QVariant(QString::fromStdString(*cover.avatar_path))
                                       : QVariant());
    if (cover.target_size)
        label.setProperty(TARGET_SIZE, *cover.target_size);
    label.setProperty(IMAGE_REF, QVariant::fromValue(cover));
}

cache::PictureLoader& cover_loader() {
    static cache::PictureLoader loader(
        {std::chrono::milliseconds(3050), std::chrono::milliseconds(15000)});
    return loader;
}

}  // namespace zuvek::image_loader
