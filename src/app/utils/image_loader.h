#pragma once

#include <QLabel>
#include <QMetaType>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "app/utils/cache.h"
#include "core/ui_poster.h"
#include "imaging/imaging.h"
#include "imaging/picture_fetch.h"

class QScrollArea;

// The cover loader: like cache::get_photo_image it answers at once, and when a worker has
// made the picture it swaps it into every cover label of the current screen in place.
//
// A cover label is a plain QLabel with Qt dynamic properties: `avatar_path` (QString) and
// `target_size` (QSize) name the picture it is meant to show; `image` and `_image_ref`
// (CoverImage) hold what it shows; `loaded_path` (QString) is the copy the refresh last put
// there. Screens set them through show_cover and track_cover.
namespace zuvek::image_loader {

inline constexpr const char* AVATAR_PATH = "avatar_path";
inline constexpr const char* TARGET_SIZE = "target_size";
inline constexpr const char* IMAGE = "image";
inline constexpr const char* IMAGE_REF = "_image_ref";
inline constexpr const char* LOADED_PATH = "loaded_path";

inline constexpr const char* COVER_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) ZuvekLauncher/1.0";

// A picture and the request it answers (both absent for a picture the refresh loaded).
struct CoverImage {
    QPixmap pixmap;
    std::optional<std::string> avatar_path;
    std::optional<QSize> target_size;
};

// What a worker needs to set off a refresh: posting from its own thread, and the window that
// the refresh, on the UI thread, tests for and walks. No poster: nothing is refreshed.
struct AppRef {
    UiPosterPtr poster;
    QPointer<Launcher> app;
};

// UI thread. The copy of `avatar_path` at exactly `size` when it is on disk, otherwise the
// default avatar at `size` after queueing the work that makes the copy; always carrying the
// path and size asked for. With `app_ref` the finished work refreshes that window. The work is
// skipped when its turn comes after `requester` (the label waiting for it, say) has expired.
CoverImage get_game_cover(const std::optional<std::string>& avatar_path,
                          QSize size = QSize(250, 180), Launcher* app_ref = nullptr,
                          const imaging::Requester& requester = imaging::anyone());
void _attach_meta(CoverImage& img_obj, const std::optional<std::string>& avatar_path, QSize size);

// Worker bodies.
void _th_fetch_and_resize(const std::string& avatar_path, const std::filesystem::path& local_path,
                          const std::filesystem::path& local_resized_path, QSize size,
                          const AppRef& app_ref);
void _th_resize_only(const std::filesystem::path& local_path,
                     const std::filesystem::path& local_resized_path, QSize size,
                     const AppRef& app_ref);

// The picture at `path` at exactly `size`; an opaque dark-grey one when it cannot be read.
QPixmap load_photo_image_milli(const std::filesystem::path& path, QSize size);

// UI thread. Schedules the walk for a later turn of the event loop; nothing once `app` is gone.
void _refresh_ui_screen(const QPointer<Launcher>& app);
// UI thread. Examines every plain label below `app`, depth first in child order.
void _apply_images_to_widgets(QWidget& app);
// UI thread. Swaps in the label's copy when it has newly appeared on disk.
void _check_and_update_label(QLabel* label_widget);

// What screen readers announce a game's cover as, placeholder or picture.
QString cover_name(const std::string& game_title);

// Shows `cover` on `label` and keeps it as the label's `image`.
void show_cover(QLabel& label, const CoverImage& cover);
// Makes `label` one that the refresh swaps in place: `avatar_path`, `target_size` and
// `_image_ref` from `cover`. Call after show_cover.
void track_cover(QLabel& label, const CoverImage& cover);

// UI thread. The default avatar at `size`, as get_game_cover shows it while a cover is on its
// way: one pixmap that every waiting cover shares. Throws when the cache folder cannot be made
// or the default avatar cannot be saved.
QPixmap placeholder(QSize size);

// The cover labels of a scrolling grid of cards, each asked for only when its card first comes
// within a screen's height of the view, instead of all at once when the grid is drawn: ten
// thousand cards start no more than a few screens' work. Until then a label shows the
// placeholder. Lives as long as the canvas.
class CoversNearView : public QObject {
  public:
    CoversNearView(QScrollArea& canvas, Launcher& app);

    // `label` (in the canvas's grid, at its cover's size, showing the placeholder) gets the
    // cover of `avatar_path` once near the view; `failure_line` is printed before the failure's
    // text when the cover cannot be set up. Add labels top to bottom.
    void add(QLabel& label, std::optional<std::string> avatar_path, std::string failure_line);
    // Asks for the covers of the cards near the view that have not asked yet. Runs by itself
    // whenever the grid scrolls or the view changes size, the first time when it is shown.
    void request();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Label {
        QPointer<QLabel> label;
        std::optional<std::string> avatar_path;
        std::string failure_line;
        bool requested;
    };
    void ask_for(Label& entry);

    QPointer<QScrollArea> canvas_;
    QPointer<Launcher> app_;
    std::vector<Label> labels_;
};

// get_game_cover's own. Shipped limits: 3.05 s to connect, 15 s without data.
cache::PictureLoader& cover_loader();

}  // namespace zuvek::image_loader

Q_DECLARE_METATYPE(zuvek::image_loader::CoverImage)
