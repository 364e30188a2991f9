#include "app/utils/submissions_manager.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/components/button.h"
#include "app/launcher.h"
#include "app/post_to.h"
#include "app/utils/cache.h"
#include "app/utils/errors.h"
#include "core/api.h"
#include "core/worker.h"
#include "imaging/imaging.h"
#include "imaging/picture_fetch.h"
#include "platform/utf8_path.h"

namespace zuvek::submissions_manager {
namespace {

namespace fs = std::filesystem;

constexpr const char* DEFAULT_VERSION = "1.0";
constexpr const char* NO_PUBLISHED_COVER = "Не удалось получить текущую обложку игры с сервера.";
// Beyond this many digits a version is no number worth adding a tenth to.
constexpr int MAX_DECIMAL_DIGITS = 17;

bool is_ascii_digits(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

long long power_of_ten(int exponent) {
    long long value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

// A fixed-point value: `mantissa` / 10^`scale`.
QString decimal_text(long long mantissa, int scale) {
    const bool negative = mantissa < 0;
    const long long magnitude = negative ? -mantissa : mantissa;
    const long long unit = power_of_ten(scale);
    QString fraction = QString::number(magnitude % unit).rightJustified(scale, QLatin1Char('0'));
    while (fraction.size() > 1 && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    return (negative ? QStringLiteral("-") : QString()) + QString::number(magnitude / unit) +
           QLatin1Char('.') + fraction;
}

std::optional<QString> refuse(const QString& title, const QString& message) {
    errors::show_error(title, message);
    return std::nullopt;
}

std::optional<QString> checked_version(const QString& typed) {
    static const QRegularExpression version_format(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    QString version = typed.trimmed();
    if (version.isEmpty())
        version = DEFAULT_VERSION;
    if (!version_format.match(version).hasMatch()) {
        return refuse("Ошибка версии",
                      "Версия должна содержать только цифры и точки.\nПример: 1.0, 2.5");
    }
    if (version.size() > VERSION_LENGTH_LIMIT)
        return refuse("Ошибка версии", "Версия слишком длинная (максимум 10 символов).");
    return version;
}

std::optional<QString> checked_title(const QString& typed) {
    const QString title = typed.trimmed();
    if (title.isEmpty())
        return refuse("Ошибка", "Введите название игры");
    return title;
}

std::optional<QString> checked_description(const QString& typed) {
    const QString description = typed.trimmed();
    if (description.isEmpty())
        return refuse("Ошибка", "Введите описание игры");
    if (character_count(description) > DESCRIPTION_LIMIT)
        return refuse("Ошибка", "Описание не должно превышать 500 символов");
    return description;
}

std::optional<long long> checked_price(const QString& typed, bool is_free) {
    if (is_free)
        return 0;
    const QString text = typed.trimmed();
    if (text.isEmpty() || !is_ascii_digits(text)) {
        errors::show_error("Ошибка", "Введите корректную цену цифрами");
        return std::nullopt;
    }
    // Digits only, so a number that does not fit is one far too large.
    bool fits = false;
    const long long price = text.toLongLong(&fits);
    if (!fits || price > MAX_PRICE) {
        errors::show_error("Ошибка", "Цена не может превышать 999999");
        return std::nullopt;
    }
    return price;
}

std::optional<QString> checked_game_file(const QString& path) {
    if (path.isEmpty() || path == NO_FILE_TEXT)
        return refuse("Ошибка", "Выберите файл игры");
    const QString lower = path.toLower();
    if (!lower.endsWith(".zip") && !lower.endsWith(".exe"))
        return refuse("Ошибка", "Допустимы только файлы форматов ZIP или EXE!");
    return path;
}

struct CoverChoice {
    fs::path local_file;
    std::optional<std::string> published_cover;
};

// A chosen picture, else the published game's own cover, else the default avatar.
std::optional<CoverChoice> chosen_cover(const QString& chosen,
                                        const std::optional<std::string>& published_cover) {
    if (!chosen.isEmpty() && chosen != NO_COVER_TEXT)
        return CoverChoice{path_from_utf8(chosen.toStdString()), std::nullopt};
    if (published_cover && !published_cover->empty())
        return CoverChoice{{}, published_cover};
    try {
        cache::_ensure_dir();
        return CoverChoice{cache::_generate_default_avatar(), std::nullopt};
    } catch (const std::exception&) {
        errors::show_error("Ошибка", "Не удалось сгенерировать стандартную обложку.");
        return std::nullopt;
    }
}

void post_failure(const UiPosterPtr& ui, const QPointer<QPushButton>& submit_btn,
                  const QString& title, const std::exception& failure) {
    post_to(*ui, submit_btn, [](QPushButton& shown) { button::restore(shown, SUBMIT_TEXT); });
    ui->post([title, message = QString::fromUtf8(failure.what())] {
        errors::show_error(title, message);
    });
}

}  // namespace

EditData edit_data_from(const api::GameRecord& game) {
    return EditData{.game_id = game.id,
                    .title = QString::fromStdString(game.title),
                    .description = QString::fromStdString(game.description),
                    .price = game.price,
                    .version = QString::fromStdString(game.version),
                    .cover_path = game.cover_path};
}

QString propose_next_version(const QString& version) {
    static const QRegularExpression decimal(QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?$"));
    const auto parts = decimal.match(version);
    const QString whole = parts.captured(2);
    const QString fraction = parts.captured(3);
    if (!parts.hasMatch() || (whole.isEmpty() && fraction.isEmpty()) ||
        whole.size() + fraction.size() > MAX_DECIMAL_DIGITS) {
        return version;
    }
    const int scale = std::max<int>(fraction.size(), 1);
    const QString digits = whole + fraction.leftJustified(scale, QLatin1Char('0'));
    long long mantissa = digits.toLongLong();
    if (parts.captured(1) == QLatin1String("-"))
        mantissa = -mantissa;
    return decimal_text(mantissa + power_of_ten(scale - 1), scale);
}

bool is_acceptable_price_text(const QString& text) {
    return text.size() <= PRICE_DIGITS && is_ascii_digits(text);
}

int character_count(const QString& text) {
    return static_cast<int>(text.toUcs4().size());
}

QString first_characters(const QString& text, int count) {
    const auto characters = text.toUcs4();
    if (characters.size() <= count)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), count);
}

std::optional<Submission> checked_submission(const FormValues& values) {
    const auto version = checked_version(values.version);
    if (!version)
        return std::nullopt;
    const auto title = checked_title(values.title);
    if (!title)
        return std::nullopt;
    const auto description = checked_description(values.description);
    if (!description)
        return std::nullopt;
    const auto price = checked_price(values.price, values.is_free);
    if (!price)
        return std::nullopt;
    const auto file = checked_game_file(values.game_file);
    if (!file)
        return std::nullopt;
    const auto cover = chosen_cover(values.cover_file, values.published_cover);
    if (!cover)
        return std::nullopt;
    return Submission{title->toStdString(),
                      description->toStdString(),
                      *price,
                      path_from_utf8(file->toStdString()),
                      cover->local_file,
                      cover->published_cover,
                      version->toStdString(),
                      values.game_id};
}

void handle_game_submit(const FormWidgets& form, Launcher& app, std::optional<long long> game_id,
                        const RenderDashboard& render_dashboard_cb,
                        const std::optional<EditData>& edit_data) {
    try {
        const auto submission = checked_submission(
            {.version = form.version_w->text(),
             .title = form.title_w->text(),
             .description = form.desc_w->toPlainText(),
             .price = form.price_w->text(),
             .is_free = form.is_free_var->isChecked(),
             .game_file = form.path_w->text(),
             .cover_file = form.cover_w->text(),
             .game_id = game_id,
             .published_cover = edit_data ? edit_data->cover_path : std::nullopt});
        if (!submission)
            return;
        button::set_busy(form.submit_btn, UPLOADING_TEXT);
        // The box is modal: the upload begins once the user has read it and closed it.
        errors::show_info("Отправка", "Процесс отправки игры начался. Не закрывайте лаунчер.");
        start_worker([submission = *submission, ui = app.ui_poster(), app = &app,
                      submit_btn = QPointer(form.submit_btn), render_dashboard_cb] {
            th_submit_proc(submission, ui, app, submit_btn, render_dashboard_cb);
        });
    } catch (const std::exception& e) {
        errors::show_error("Критическая ошибка", QString("Непредвиденный сбой: ") + e.what());
    }
}

void th_submit_proc(const Submission& submission, const UiPosterPtr& ui, Launcher* app,
                    const QPointer<QPushButton>& submit_btn,
                    const RenderDashboard& render_dashboard_cb) {
    try {
        const fs::path cover = submission.published_cover
                                   ? cached_published_cover(*submission.published_cover)
                                   : submission.cover_path;
        api::submit_game(submission.title, submission.description, submission.price,
                         utf8_path(submission.file_path), utf8_path(cover), submission.version,
                         submission.game_id);
        ui->post([app, render_dashboard_cb] {
            errors::show_info("Успех", "Игра успешно отправлена на модерацию!");
            render_dashboard_cb(*app);
        });
    } catch (const api::DataError& e) {
        post_failure(ui, submit_btn, "Ошибка данных", e);
    } catch (const std::exception& e) {
        post_failure(ui, submit_btn, "Ошибка подключения", e);
    }
}

fs::path cached_published_cover(const std::string& server_path) {
    cache::_ensure_dir();
    // Only the source file is wanted; the size names a copy that is not used.
    const auto paths = imaging::cache_paths(cache::CACHE_DIR, server_path, QSize(1, 1));
    if (!paths)
        throw std::runtime_error(NO_PUBLISHED_COVER);
    std::error_code ignored;
    if (fs::exists(paths->source, ignored))
        return paths->source;
    if (!imaging::fetch_picture(server_path, paths->source,
                                {cache::photo_loader().fetch_limits(), {}}))
        throw std::runtime_error(NO_PUBLISHED_COVER);
    return paths->source;
}

}  // namespace zuvek::submissions_manager
