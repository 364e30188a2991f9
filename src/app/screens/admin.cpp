#include "app/screens/admin.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>

#include "app/components/button.h"
#include "app/components/card.h"
#include "app/components/container.h"
#include "app/components/label.h"
#include "app/components/navbar.h"
#include "app/launcher.h"
#include "app/styles.h"
#include "app/utils/errors.h"
#include "app/utils/image_loader.h"
#include "app/utils/screen_loader.h"
#include "core/api.h"
#include "core/console.h"
#include "core/downloader.h"
#include "core/worker.h"
#include "imaging/imaging.h"
#include "platform/utf8_path.h"

namespace zuvek::screens::admin {
namespace {

namespace fs = std::filesystem;

const QSize COVER_SIZE(80, 80);
constexpr int ROW_SIDE_MARGIN = 15;
constexpr int ROW_SPACE = 6;
constexpr int INNER_SPACE = 10;
constexpr int BUTTON_GAP = 5;
constexpr const char* NO_DATE = "Нет даты";

// The panel's body: its column of rows keeps its natural height from the top, so rows beyond
// the window's bottom are cut off instead of squeezed, and the body never makes the window
// taller. The panel does not scroll.
class ClipFrame : public QWidget {
  public:
    explicit ClipFrame(QWidget* parent) : QWidget(parent), column_(new QFrame(this)) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        column_->setObjectName("admin_body");
        auto* rows = new QVBoxLayout(column_);
        rows->setContentsMargins(ROW_SIDE_MARGIN, 0, ROW_SIDE_MARGIN, 0);
        rows->setSpacing(0);
        // The column grows to whatever its rows need as they are added.
        rows->setSizeConstraint(QLayout::SetMinimumSize);
    }

    QFrame* column() const { return column_; }

  protected:
    void resizeEvent(QResizeEvent*) override { column_->resize(width(), column_->minimumHeight()); }

  private:
    QFrame* column_;
};

// Target folders of the moderation downloads under way. A second download into one of them
// would write the same files and could move the first one's files while it unpacks.
imaging::InFlightSet& folders_in_use() {
    static imaging::InFlightSet folders;
    return folders;
}

fs::path folder_key(const fs::path& folder) {
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error);
    if (error)
        return folder;
    const fs::path real = fs::weakly_canonical(absolute, error);
    return error ? absolute : real;
}

// Holds a target folder for one download. The download's own handlers release it; should they
// never run (the window closed first), the last handler copy to go does.
class FolderClaim {
  public:
    static std::shared_ptr<FolderClaim> take(const fs::path& folder) {
        fs::path key = folder_key(folder);
        if (!folders_in_use().try_add(key))
            return nullptr;
        return std::shared_ptr<FolderClaim>(new FolderClaim(std::move(key)));
    }
    ~FolderClaim() { release(); }
    FolderClaim(const FolderClaim&) = delete;
    FolderClaim& operator=(const FolderClaim&) = delete;

    void release() {
        if (!released_.exchange(true))
            folders_in_use().remove(key_);
    }

  private:
    explicit FolderClaim(fs::path key) : key_(std::move(key)) {}

    fs::path key_;
    std::atomic<bool> released_{false};
};

QString local_minutes(double seconds_since_epoch) {
    const QDateTime when =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds_since_epoch)));
    if (!when.isValid() || when.date().year() < 1 || when.date().year() > 9999)
        return NO_DATE;
    return when.toString("yyyy-MM-dd HH:mm");
}

void load_submissions_threaded(Launcher& app, QFrame* body, QLabel* loading_lbl) {
    using screen_loader::Failure;
    screen_loader::load_threaded(
        app, body, loading_lbl, api::list_pending, draw_submissions,
        {Failure::Label::remove, "Ошибка загрузки", Failure::Dialog::always});
}

void set_enabled(const ButtonsList& buttons, bool enabled) {
    for (const auto& button : buttons) {
        if (button)
            button->setEnabled(enabled);
    }
}

struct Decision {
    const char* question;
    void (*operation)(long long);
    const char* done;
};

void decide(long long submission_id, Launcher& app, const ButtonsList& action_buttons,
            const Decision& decision) {
    if (!errors::ask_yes_no("Подтверждение", decision.question))
        return;
    set_enabled(action_buttons, false);
    start_worker([submission_id, decision, ui = app.ui_poster(), app = &app, action_buttons] {
        try {
            decision.operation(submission_id);
            ui->post([app, done = decision.done] {
                errors::show_info("Готово", done);
                app->admin_screen();
            });
        } catch (const std::exception& e) {
            ui->post([action_buttons, message = QString::fromUtf8(e.what())] {
                errors::show_error("Ошибка", message);
                set_enabled(action_buttons, true);
            });
        }
    });
}

void th_download_submission(long long submission_id, const fs::path& save_dir,
                            const QString& folder_text, const UiPosterPtr& ui,
                            const std::shared_ptr<FolderClaim>& claim) {
    std::unique_ptr<http::StreamedResponse> response;
    try {
        response = api::download_submission(submission_id);
    } catch (const std::exception& e) {
        claim->release();
        ui->post([message = QString::fromUtf8(e.what())] {
            errors::show_error("Ошибка сети", message);
        });
        return;
    }
    auto on_finished = [ui, claim, submission_id, folder_text] {
        claim->release();
        ui->post([submission_id, folder_text] {
            errors::show_info("Успех", QString("Файл заявки №%1 успешно скачан в папку:\n%2")
                                           .arg(submission_id)
                                           .arg(folder_text));
        });
    };
    auto on_error = [ui, claim](const std::string& text) {
        claim->release();
        ui->post([message = QString::fromStdString(text)] {
            errors::show_error("Ошибка скачивания", message);
        });
    };
    downloader::start_download(std::move(response),
                               "submission_" + std::to_string(submission_id) + ".zip", save_dir, ui,
                               on_finished, on_error);
}

void add_cover(QWidget* content, QHBoxLayout* row, const SubmissionRecord& sub, Launcher& app) {
    image_loader::CoverImage cover;
    try {
        cover = image_loader::get_game_cover(sub.cover_path, COVER_SIZE, &app);
    } catch (const std::exception& e) {
        console::print_line(std::string("Ошибка загрузки аватара: ") + e.what());
        return;
    }
    QLabel* cover_lbl = label::create(content, {}, Styles::FG, Styles::FONT, Styles::BTN);
    cover_lbl->setObjectName("submission_cover");
    cover_lbl->setAccessibleName(image_loader::cover_name(sub.title));
    cover_lbl->setFixedSize(COVER_SIZE);
    image_loader::show_cover(*cover_lbl, cover);
    auto* cover_box = new QVBoxLayout;
    cover_box->setContentsMargins(0, INNER_SPACE, INNER_SPACE, INNER_SPACE);
    cover_box->addWidget(cover_lbl);
    row->addLayout(cover_box);
}

QLabel* info_line(QWidget* parent, const char* name, const label::ServerText& text,
                  const QString& color, const FontStyle& font) {
    QLabel* line = label::create_elided(parent, text, color, font, Styles::BTN);
    line->setObjectName(name);
    line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return line;
}

void add_information(QWidget* content, QHBoxLayout* row, const SubmissionRecord& sub) {
    auto* column = new QWidget(content);
    auto* lines = new QVBoxLayout(column);
    lines->setContentsMargins(INNER_SPACE, INNER_SPACE, INNER_SPACE, INNER_SPACE);
    lines->setSpacing(0);
    const QString id = sub.id ? QString::number(*sub.id) : QString();
    lines->addWidget(
        info_line(column, "title_line",
                  label::server(QString::fromStdString(sub.title)) + " (ID: " + id + ")",
                  Styles::FG, Styles::FONT));
    lines->addWidget(
        info_line(column, "date_line", "Дата: " + date_text(sub), "#888888", Styles::FONT_SMALL));
    lines->addWidget(
        info_line(column, "size_line", "Размер: " + size_text(sub), "#AAAAAA", Styles::FONT_SMALL));
    lines->addSpacing(5);
    lines->addWidget(info_line(column, "file_line",
                               "Файл: " + label::server(QString::fromStdString(sub.file_name)),
                               Styles::FG, Styles::FONT_SMALL));
    row->addWidget(column, 0, Qt::AlignVCenter);
}

QPushButton* named(QPushButton* button, const char* name) {
    button->setObjectName(name);
    return button;
}

// From the left "Отклонить", "Одобрить", "Скачать"; the download's failure leaves the others.
void add_buttons(QFrame* row_frame, QHBoxLayout* row, long long submission_id, Launcher& app) {
    QPushButton* reject = named(button::create_danger(row_frame, "Отклонить", {}), "reject_button");
    QPushButton* approve = named(button::create(row_frame, "Одобрить", {}), "approve_button");
    QPushButton* download = named(button::create(row_frame, "Скачать", {}), "download_button");
    const ButtonsList buttons_list{download, approve, reject};
    QObject::connect(download, &QPushButton::clicked, download,
                     [submission_id, &app] { on_download(submission_id, app); });
    QObject::connect(approve, &QPushButton::clicked, approve, [submission_id, &app, buttons_list] {
        on_approve(submission_id, app, buttons_list);
    });
    QObject::connect(reject, &QPushButton::clicked, reject, [submission_id, &app, buttons_list] {
        on_reject(submission_id, app, buttons_list);
    });
    row->addWidget(reject);
    row->addSpacing(BUTTON_GAP);
    row->addWidget(approve);
    row->addSpacing(BUTTON_GAP);
    row->addWidget(download);
    row->addSpacing(INNER_SPACE);
}

}  // namespace

void render(Launcher& app) {
    app.clear();
    navbar::render_strip(app, "Админ-панель", {{"Назад", [&app] { app.library_screen(); }}});
    auto* clip = new ClipFrame(&app);
    app.screen_layout()->addWidget(clip, 1);
    QFrame* body = clip->column();
    QLabel* loading_lbl = container::add_message(body, "Загрузка заявок на модерацию...");
    loading_lbl->setObjectName("loading_label");

    load_submissions_threaded(app, body, loading_lbl);
}

void draw_submissions(Launcher& app, QFrame* body, QLabel* loading_lbl,
                      const std::vector<SubmissionRecord>& submissions_list) {
    delete loading_lbl;
    if (submissions_list.empty()) {
        container::add_message(body, "Нет заявок на модерацию", 30);
        return;
    }
    for (const auto& sub : submissions_list)
        submission_row(body, sub, app);
}

void submission_row(QWidget* parent, const SubmissionRecord& sub, Launcher& app) {
    QFrame* row_frame = card::create(parent, "submission_row", QString::fromStdString(sub.title));
    row_frame->setStyleSheet(
        QStringLiteral("QFrame#submission_row { background-color: %1; }").arg(Styles::BTN));
    const long long submission_id = sub.id.value_or(0);
    row_frame->setProperty("submission_id", submission_id);
    auto* row = new QHBoxLayout(row_frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* content = new QWidget(row_frame);
    auto* content_row = new QHBoxLayout(content);
    content_row->setContentsMargins(INNER_SPACE, INNER_SPACE, INNER_SPACE, INNER_SPACE);
    content_row->setSpacing(0);
    add_cover(content, content_row, sub, app);
    add_information(content, content_row, sub);
    content_row->addStretch();
    row->addWidget(content, 1);
    add_buttons(row_frame, row, submission_id, app);
    card::describe_buttons(row_frame);

    auto* rows = qobject_cast<QVBoxLayout*>(parent->layout());
    rows->addSpacing(ROW_SPACE);
    rows->addWidget(row_frame);
    rows->addSpacing(ROW_SPACE);
}

void on_approve(long long submission_id, Launcher& app, const ButtonsList& action_buttons) {
    decide(submission_id, app, action_buttons,
           {"Вы уверены, что хотите ОДОБРИТЬ эту игру?\nОна появится в магазине.",
            api::approve_submission, "Заявка одобрена"});
}

void on_reject(long long submission_id, Launcher& app, const ButtonsList& action_buttons) {
    decide(submission_id, app, action_buttons,
           {"Вы уверены, что хотите ОТКЛОНИТЬ эту заявку?", api::reject_submission,
            "Заявка отклонена"});
}

void on_download(long long submission_id, Launcher& app_instance) {
    const QString folder = errors::choose_folder("Выберите папку для сохранения файла заявки");
    if (folder.isEmpty())
        return;
    const fs::path save_dir = path_from_utf8(folder.toStdString());
    auto claim = FolderClaim::take(save_dir);
    if (!claim) {
        errors::show_error("Ошибка", "В эту папку уже идёт загрузка.");
        return;
    }
    errors::show_info("Загрузка", "Загрузка файла заявки началась в фоновом режиме. Подождите...");
    start_worker([submission_id, save_dir, folder, ui = app_instance.ui_poster(), claim] {
        th_download_submission(submission_id, save_dir, folder, ui, claim);
    });
}

QString date_text(const SubmissionRecord& sub) {
    if (const auto* text = std::get_if<std::string>(&sub.created_at)) {
        if (text->empty())
            return NO_DATE;
        return QString::fromStdString(*text).replace(QLatin1Char('T'), QLatin1Char(' ')).left(16);
    }
    if (const auto* seconds = std::get_if<double>(&sub.created_at))
        return local_minutes(*seconds);
    return NO_DATE;
}

QString size_text(const SubmissionRecord& sub) {
    if (!sub.file_size_mb)
        return "Неизвестно";
    return QString::number(*sub.file_size_mb, 'f', 2) + " MB";
}

}  // namespace zuvek::screens::admin
