#include "app/utils/image_loader.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <typeinfo>
#include <unordered_map>
#include <vector>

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

// The default avatar at `size`, decoded once for all the covers that wait for their pictures,
// which share the one pixmap; decoded again once the file has been written anew.
QPixmap placeholder_at(const std::filesystem::path& file, QSize size) {
    struct Decoded {
        std::filesystem::file_time_type written;
        QPixmap pixmap;
    };
    static std::map<std::pair<int, int>, Decoded> decoded;
    std::error_code unknown;
    const auto written = std::filesystem::last_write_time(file, unknown);
    auto& entry = decoded[{size.width(), size.height()}];
    if (unknown || entry.pixmap.isNull() || entry.written != written) {
        try {
            entry = {written, QPixmap::fromImage(imaging::load_at_size(file, size))};
        } catch (const std::exception&) {
            entry = {};
            return load_photo_image_milli(file, size);  // tells why
        }
    }
    return entry.pixmap;
}

void carry_out_pending_layout_and_redraw() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// Swaps in the label's copy when it has newly appeared on disk. Returns whether the label waits
// for nothing more: it shows its copy, or it names no picture. Later walks pass it over until
// one of its properties changes.
bool check_label(QLabel& label) {
    auto source = cover_source(label);
    if (!source || source->avatar_path.empty())
        return true;
    auto paths = imaging::cache_paths(cache::CACHE_DIR, source->avatar_path, source->size);
    if (!paths)
        return true;
    // A label that shows its copy already is left alone whether the file is there or not, so
    // the disk is asked only about labels still waiting.
    QString copy = QString::fromStdString(utf8_path(paths->resized));
    if (label.property(LOADED_PATH).toString() == copy)
        return true;
    std::error_code ignored;
    if (!std::filesystem::exists(paths->resized, ignored))
        return false;

    QPixmap picture = load_photo_image_milli(paths->resized, source->size);
    label.setPixmap(picture);
    QVariant shown = QVariant::fromValue(CoverImage{picture, std::nullopt, std::nullopt});
    label.setProperty(IMAGE, shown);
    label.setProperty(IMAGE_REF, shown);
    label.setProperty(LOADED_PATH, copy);
    console::print_line("[ImageLoader] Карточка успешно обновлена: " + paths->base_name);
    return true;
}

// Only plain labels are refreshed; one of another kind never will be.
bool settle_label(QLabel& label) {
    return !is_plain_label(label) || check_label(label);
}

using Clock = std::chrono::steady_clock;

// The labels that track_cover made refreshable, in the order they were tracked (screens build
// their cards in child order): the refresh finds every cover label of a screen here instead of
// among all its widgets. A label that shows its copy is passed over until one of its properties
// changes, so a walk over ten thousand cards costs what its waiting covers cost.
class TrackedCovers : public QObject {
  public:
    static TrackedCovers& instance() {
        static auto* covers = new TrackedCovers;
        return *covers;
    }

    void add(QLabel& label) {
        // A label made where a destroyed one lay is a new label.
        if (auto found = index_.find(&label);
            found != index_.end() && entries_[*found].label == &label)
            return;
        index_.insert(&label, entries_.size());
        entries_.push_back({QPointer<QLabel>(&label), false});
        label.installEventFilter(this);
    }

    // Runs `check` on every tracked label below `root` that has not settled, in tracking order,
    // from the `start`th on; `check` tells whether it has settled now. Stops early once
    // `deadline` has passed and returns where to go on, or nothing once every label is done.
    template <class Check>
    std::optional<std::size_t> check_below(QWidget& root, Check check, std::size_t start = 0,
                                           std::optional<Clock::time_point> deadline = {}) {
        if (start == 0)
            forget_the_destroyed();
        for (std::size_t i = start; i < entries_.size(); ++i) {
            if (deadline && Clock::now() > *deadline)
                return i;
            QLabel* label = entries_[i].label;
            if (!label || entries_[i].settled || !root.isAncestorOf(label))
                continue;
            entries_[i].settled = check(*label);
        }
        return std::nullopt;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::DynamicPropertyChange) {
            if (auto found = index_.find(watched); found != index_.end())
                entries_[*found].settled = false;
        }
        return false;
    }

  private:
    struct Entry {
        QPointer<QLabel> label;
        bool settled;
    };

    void forget_the_destroyed() {
        const auto alive = std::count_if(entries_.begin(), entries_.end(),
                                         [](const Entry& entry) { return !entry.label.isNull(); });
        if (static_cast<std::size_t>(alive) * 2 >= entries_.size())
            return;
        std::erase_if(entries_, [](const Entry& entry) { return entry.label.isNull(); });
        index_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i)
            index_.insert(entries_[i].label.data(), i);
    }

    std::vector<Entry> entries_;
    QHash<const QObject*, std::size_t> index_;
};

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
    cover.pixmap = file == cache::default_avatar_path() ? placeholder_at(file, size)
                                                        : load_photo_image_milli(file, size);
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

namespace {

// A refresh's walk goes on in turns of the event loop of a few milliseconds each, so that a
// batch of covers arriving together never holds the window; refreshes that come meanwhile are
// served by the walk under way, or by one more after it when it has passed their labels.
constexpr auto WALK_TURN = std::chrono::milliseconds(3);

struct WalkState {
    bool posted = false;  // a turn of the walk is waiting for the loop
    bool again = false;   // a refresh came after the walk had begun
    std::size_t resume = 0;
};

// UI thread: each window's walk, forgotten with the window.
WalkState& walk_state(Launcher& app) {
    static std::unordered_map<const QObject*, WalkState> states;
    auto [state, added] = states.try_emplace(&app);
    if (added)
        QObject::connect(&app, &QObject::destroyed, [window = &app] { states.erase(window); });
    return state->second;
}

void walk_a_turn(Launcher& app) {
    WalkState& state = walk_state(app);
    std::optional<std::size_t> unfinished;
    try {
        unfinished = TrackedCovers::instance().check_below(app, settle_label, state.resume,
                                                           Clock::now() + WALK_TURN);
        carry_out_pending_layout_and_redraw();
    } catch (const std::exception& e) {
        console::print_line(std::string("[ImageLoader] Ошибка мягкого обновления: ") + e.what());
    }
    if (!unfinished && !state.again) {
        state = {};
        return;
    }
    state.resume = unfinished.value_or(0);
    state.again = state.again && unfinished;
    post_to(*app.ui_poster(), QPointer(&app), walk_a_turn);
}

}  // namespace

void _refresh_ui_screen(const QPointer<Launcher>& app) {
    if (!app)
        return;
    WalkState& state = walk_state(*app);
    if (state.posted) {
        state.again = state.again || state.resume > 0;
        return;
    }
    try {
        post_to(*app->ui_poster(), app, walk_a_turn);
        state.posted = true;
    } catch (const std::exception& e) {
        console::print_line(std::string("[ImageLoader] Не удалось обновить интерфейс: ") +
                            e.what());
    }
}

void _apply_images_to_widgets(QWidget& app) {
    try {
        TrackedCovers::instance().check_below(
            app, [](QLabel& label) { return is_plain_label(label) && check_label(label); });
        carry_out_pending_layout_and_redraw();
    } catch (const std::exception& e) {
        console::print_line(std::string("[ImageLoader] Ошибка мягкого обновления: ") + e.what());
    }
}

void _check_and_update_label(QLabel* label_widget) {
    check_label(*label_widget);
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
    TrackedCovers::instance().add(label);
}

QPixmap placeholder(QSize size) {
    cache::_ensure_dir();
    return placeholder_at(cache::_generate_default_avatar(), size);
}

CoversNearView::CoversNearView(QScrollArea& canvas, Launcher& app)
    : QObject(&canvas), canvas_(&canvas), app_(&app) {
    canvas.viewport()->installEventFilter(this);
    connect(canvas.verticalScrollBar(), &QScrollBar::valueChanged, this,
            &CoversNearView::request);
}

void CoversNearView::add(QLabel& label, std::optional<std::string> avatar_path,
                         std::string failure_line) {
    labels_.push_back({&label, std::move(avatar_path), std::move(failure_line), false});
}

void CoversNearView::request() {
    QWidget* grid = canvas_ ? canvas_->widget() : nullptr;
    // A canvas not shown yet has no size of its own; it asks once it is shown and sized.
    if (!grid || !app_ || !canvas_->isVisible())
        return;
    // The cards stand where the grid's one layout pass puts them.
    if (grid->layout())
        grid->layout()->activate();
    const int view = canvas_->viewport()->height();
    const int top = canvas_->verticalScrollBar()->value() - view;
    const int bottom = canvas_->verticalScrollBar()->value() + 2 * view;
    auto top_of = [grid](const Label& entry) {
        return entry.label ? entry.label->mapTo(grid, QPoint()).y() : 0;
    };
    // The labels stand in rows, top to bottom, in the order they were added.
    auto first = std::partition_point(labels_.begin(), labels_.end(), [&](const Label& entry) {
        return !entry.label || top_of(entry) + entry.label->height() < top;
    });
    for (auto it = first; it != labels_.end() && (!it->label || top_of(*it) <= bottom); ++it) {
        if (it->label && !it->requested) {
            it->requested = true;
            ask_for(*it);
        }
    }
}

bool CoversNearView::eventFilter(QObject*, QEvent* event) {
    // Once the grid has been laid out for the new size, at the next turn of the event loop.
    if (event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &CoversNearView::request, Qt::QueuedConnection);
    return false;
}

void CoversNearView::ask_for(Label& entry) {
    try {
        const CoverImage cover = get_game_cover(entry.avatar_path, entry.label->size(), app_,
                                                lifetime_of(*entry.label));
        show_cover(*entry.label, cover);
        track_cover(*entry.label, cover);
    } catch (const std::exception& e) {
        console::print_line(entry.failure_line + e.what());
    }
}

cache::PictureLoader& cover_loader() {
    static cache::PictureLoader loader(
        {std::chrono::milliseconds(3050), std::chrono::milliseconds(15000)});
    return loader;
}

}  // namespace zuvek::image_loader
