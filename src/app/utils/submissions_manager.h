#pragma once

#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/records.h"
#include "core/ui_poster.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zuvek {
class Launcher;
}

// The submission form's checks and its upload: what a developer sends for moderation.
namespace zuvek::submissions_manager {

// The path labels show these while nothing is chosen; the checks test for them.
inline constexpr const char* NO_COVER_TEXT = "Обложка не выбрана";
inline constexpr const char* NO_FILE_TEXT = "Файл не выбран";
inline constexpr const char* SUBMIT_TEXT = "Отправить на модерацию";
inline constexpr const char* UPLOADING_TEXT = "⏳ Загрузка файлов на сервер...";
inline constexpr int DESCRIPTION_LIMIT = 500;
inline constexpr int PRICE_DIGITS = 6;
inline constexpr long long MAX_PRICE = 999999;
inline constexpr int VERSION_LENGTH_LIMIT = 10;

// What the dashboard hands to the form for a new version of a published game.
struct EditData {
    long long game_id = 0;
    QString title;
    QString description;
    std::optional<long long> price;         // nothing when the record has no number there
    QString version;                        // "1.0" when the record has none
    std::optional<std::string> cover_path;  // the cover's path on the server
};
EditData edit_data_from(const api::GameRecord& game);

// The version the new-version form proposes: one tenth more, in decimal, written in its
// shortest form with at least one digit after the point ("1.9" gives "2.0", "2" gives "2.1").
// Text that is no decimal number ("1.2.3") is proposed unchanged.
QString propose_next_version(const QString& version);

// Whether the price entry may hold `text`: empty, or at most PRICE_DIGITS ASCII digits.
bool is_acceptable_price_text(const QString& text);

// Characters as the user counts them: a letter outside the basic plane is one, not two.
int character_count(const QString& text);
// The first `count` characters of `text`.
QString first_characters(const QString& text, int count);

// The form's widgets, as the submit button's command reads them. The path labels' texts are
// the path values: a chosen file's full path, or the NO_FILE_TEXT / NO_COVER_TEXT placeholder.
struct FormWidgets {
    QLineEdit* title_w;
    QPlainTextEdit* desc_w;
    QLineEdit* price_w;
    QLabel* path_w;
    QLabel* cover_w;
    QCheckBox* is_free_var;
    QLineEdit* version_w;
    QPushButton* submit_btn;
};

// The form's content as the checks read it: the entries' texts as typed, the free flag, and
// the path labels' texts. For a new version, also the published game's id and its cover's
// path on the server.
struct FormValues {
    QString version;
    QString title;
    QString description;
    QString price;
    bool is_free = false;
    QString game_file;
    QString cover_file;
    std::optional<long long> game_id;
    std::optional<std::string> published_cover;
};

using RenderDashboard = std::function<void(Launcher&)>;

// UI thread. Checks the form in order, stopping at the first failure with its dialog; then
// disables the button, tells the user the upload begins and, once that dialog is closed,
// starts th_submit_proc. `game_id` is the published game of a new version.
void handle_game_submit(const FormWidgets& form, Launcher& app, std::optional<long long> game_id,
                        const RenderDashboard& render_dashboard_cb,
                        const std::optional<EditData>& edit_data = std::nullopt);

// Everything the upload sends. The cover is a local file, or, for a new version that keeps its
// cover, the published game's cover on the server (`published_cover`), which the worker takes
// from the picture cache.
struct Submission {
    std::string title;
    std::string description;
    long long price = 0;
    std::filesystem::path file_path;
    std::filesystem::path cover_path;
    std::optional<std::string> published_cover;
    std::string version;
    std::optional<long long> game_id;
};

// UI thread. Runs the form's checks on `values` in order; the first that fails shows its dialog
// and gives nothing. Without a chosen cover the published game's cover is sent, else the
// default picture.
std::optional<Submission> checked_submission(const FormValues& values);

// The upload worker's body: submit_game, then the dashboard after "Успех", or the button back
// and the failure's dialog.
void th_submit_proc(const Submission& submission, const UiPosterPtr& ui, Launcher* app,
                    const QPointer<QPushButton>& submit_btn,
                    const RenderDashboard& render_dashboard_cb);

// Worker. The cached source picture of `server_path`, downloaded into the cache first when it
// is not there. Throws with the reason when there is none to be had.
std::filesystem::path cached_published_cover(const std::string& server_path);

}  // namespace zuvek::submissions_manager
