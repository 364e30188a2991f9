#include "app/screens/profile.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "app/components/button.h"
#include "app/components/container.h"
#include "app/components/label.h"
#include "app/components/navbar.h"
#include "app/launcher.h"
#include "app/post_to.h"
#include "app/styles.h"
#include "app/utils/cache.h"
#include "app/utils/errors.h"
#include "app/utils/image_loader.h"
#include "app/utils/screen_loader.h"
#include "core/api.h"
#include "core/console.h"
#include "core/iso_date.h"
#include "core/worker.h"
#include "imaging/imaging.h"
#include "platform/utf8_path.h"

namespace zuvek::screens::profile {
namespace {

const QSize AVATAR_SIZE(150, 150);
constexpr const char* CHANGE_AVATAR_TEXT = "Сменить аватар";
constexpr const char* DELETE_ACCOUNT_TEXT = "Удалить аккаунт";

QString role_of(const api::UserRecord& record) {
    return record.is_admin ? "Администратор" : "Игрок";
}

QString registration_date(const api::UserRecord& record) {
    const auto shown =
        record.created_at ? iso_date::day_month_year_time(*record.created_at) : std::nullopt;
    return shown ? QString::fromStdString(*shown) : QString("Неизвестно");
}

// A part of the profile: a frame centred in `column` with `space` px above and below.
QVBoxLayout* add_area(QWidget* parent, QVBoxLayout* column, int space,
                      Qt::Alignment content_alignment = Qt::AlignHCenter) {
    auto* area = new QFrame(parent);
    auto* stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->setAlignment(content_alignment);
    column->addSpacing(space);
    column->addWidget(area, 0, Qt::AlignHCenter);
    column->addSpacing(space);
    return stack;
}

void add_spaced(QVBoxLayout* stack, QWidget* widget, int space, Qt::Alignment alignment) {
    stack->addSpacing(space);
    stack->addWidget(widget, 0, alignment);
    stack->addSpacing(space);
}

// The old picture's downloaded file goes, so that the next download fetches the new one. Its
// resized copies stay. A path that names no cache file leaves the folder alone.
void forget_cached_source(const std::optional<std::string>& old_avatar_path) {
    if (!old_avatar_path || old_avatar_path->empty())
        return;
    const auto paths = imaging::cache_paths(cache::CACHE_DIR, *old_avatar_path, AVATAR_SIZE);
    std::error_code ignored;
    if (paths && std::filesystem::is_regular_file(paths->source, ignored))
        std::filesystem::remove(paths->source, ignored);
}

void load_profile_threaded(Launcher& app, QFrame* container, QLabel* loading_lbl) {
    using screen_loader::Failure;
    screen_loader::load_threaded(
        app, container, loading_lbl, api::get_me, draw_profile_ui,
        {Failure::Label::hide, "Ошибка", Failure::Dialog::while_body_exists,
         "Не удалось загрузить профиль"});
}

void th_avatar_proc(const UiPosterPtr& ui, Launcher* app, const QPointer<QPushButton>& button,
                    const std::filesystem::path& file_path,
                    const std::optional<std::string>& old_avatar_path) {
    try {
        api::update_avatar(file_path);
        forget_cached_source(old_avatar_path);
        ui->post([] { errors::show_info("Успех", "Аватар обновлён"); });
        ui->post([app] { render(*app); });
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        post_to(*ui, button,
                [](QPushButton& shown) { button::restore(shown, CHANGE_AVATAR_TEXT); });
        ui->post([message] { errors::show_error("Ошибка", message); });
    }
}

void change_avatar_click(Launcher& app, QPushButton* button,
                         const std::optional<std::string>& old_avatar_path) {
    const QString chosen =
        errors::choose_open_file("Выберите аватар", {"Картинки", {"*.jpg", "*.png", "*.jpeg"}});
    if (chosen.isEmpty())
        return;
    button::set_busy(button, "⏳ Загрузка...");
    start_worker([ui = app.ui_poster(), app = &app, button = QPointer(button),
                  file_path = path_from_utf8(chosen.toStdString()), old_avatar_path] {
        th_avatar_proc(ui, app, button, file_path, old_avatar_path);
    });
}

void th_delete_proc(const UiPosterPtr& ui, Launcher* app, const QPointer<QPushButton>& button) {
    try {
        api::delete_me();
        ui->post([] { errors::show_info("Готово", "Аккаунт удалён"); });
        ui->post([app] { app->logout(); });
        ui->post([app] { app->login_screen(); });
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        post_to(*ui, button,
                [](QPushButton& shown) { button::restore(shown, DELETE_ACCOUNT_TEXT); });
        ui->post([message] { errors::show_error("Ошибка", message); });
    }
}

void delete_account_click(Launcher& app, QPushButton* button) {
    if (!errors::ask_yes_no("Удаление аккаунта",
                            "Вы точно хотите удалить аккаунт?\nЭто действие нельзя отменить!"))
        return;
    button::set_busy(button, "⏳ Удаление...");
    start_worker([ui = app.ui_poster(), app = &app, button = QPointer(button)] {
        th_delete_proc(ui, app, button);
    });
}

// The avatar label holds its picture as `image` only: the live refresh leaves it alone, and a
// picture that arrives during the visit is shown at the next one.
QLabel* create_avatar_label(Launcher& app, QWidget* parent,
                            const std::optional<std::string>& avatar_path) {
    QLabel* avatar = label::create(parent, {}, Styles::FG, Styles::FONT);
    avatar->setObjectName("profile_avatar");
    avatar->setAccessibleName("Аватар");
    try {
        image_loader::show_cover(*avatar,
                                 image_loader::get_game_cover(avatar_path, AVATAR_SIZE, &app));
    } catch (const std::exception& e) {
        console::print_line(std::string("[Profile] Ошибка загрузки аватара через менеджер: ") +
                            e.what());
    }
    return avatar;
}

void add_avatar_area(Launcher& app, QFrame* container, QVBoxLayout* column,
                     const std::optional<std::string>& avatar_path) {
    QVBoxLayout* area = add_area(container, column, 20);
    QWidget* frame = area->parentWidget();
    area->addWidget(create_avatar_label(app, frame, avatar_path), 0, Qt::AlignHCenter);
    QPushButton* change = button::create(frame, CHANGE_AVATAR_TEXT, {});
    change->setObjectName("change_avatar_button");
    QObject::connect(change, &QPushButton::clicked, change, [&app, change, avatar_path] {
        change_avatar_click(app, change, avatar_path);
    });
    add_spaced(area, change, 5, Qt::AlignHCenter);
}

void info_row(QVBoxLayout* block, const QString& label_text, const label::ServerText& value_text) {
    auto* row = new QFrame(block->parentWidget());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(5);
    line->addWidget(label::create(row, label_text, Styles::FG, Styles::FONT));
    QLabel* value = label::create_elided(row, value_text, Styles::ACCENT, Styles::FONT);
    line->addWidget(value);
    add_spaced(block, row, 6, Qt::AlignLeft);
}

void add_info_block(QFrame* container, QVBoxLayout* column, const api::UserRecord& user_data) {
    QVBoxLayout* block = add_area(container, column, 20, Qt::AlignLeft);
    info_row(block, "ID:", user_data.id ? QString::number(*user_data.id) : QString());
    info_row(block, "Логин:", label::server(QString::fromStdString(user_data.username)));
    info_row(block, "Email:", label::server(QString::fromStdString(user_data.email)));
    info_row(block, "Роль:", role_of(user_data));
    info_row(block, "Регистрация:", registration_date(user_data));
}

void add_danger_area(Launcher& app, QFrame* container, QVBoxLayout* column) {
    QVBoxLayout* area = add_area(container, column, 30);
    QPushButton* remove =
        button::create_plain(area->parentWidget(), DELETE_ACCOUNT_TEXT, Styles::BTN, Styles::FG, 2);
    remove->setObjectName("delete_account_button");
    button::set_hover_style(remove, button::plain_style(Styles::BTN, Styles::FG),
                            button::plain_style("#B71C1C", "white"));
    QObject::connect(remove, &QPushButton::clicked, remove,
                     [&app, remove] { delete_account_click(app, remove); });
    area->addWidget(remove);
}

}  // namespace

void render(Launcher& app) {
    app.clear();
    navbar::render(app, true);

    auto* header = new QFrame(&app);
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(0, 0, 0, 0);
    header_row->addWidget(label::create(header, "Профиль", Styles::ACCENT, Styles::FONT_BIG), 0,
                          Qt::AlignHCenter);
    app.add_to_screen(header, 10, 10, {});

    QFrame* container = container::add(app, "profile_container");
    QLabel* loading_lbl = container::add_message(container, "Загрузка данных профиля...");
    loading_lbl->setObjectName("profile_loading");
    load_profile_threaded(app, container, loading_lbl);
}

void draw_profile_ui(Launcher& app, QFrame* container, QLabel* loading_lbl,
                     const api::UserRecord& user_data) {
    if (loading_lbl)
        loading_lbl->hide();
    auto* column = static_cast<QVBoxLayout*>(container->layout());
    add_avatar_area(app, container, column, user_data.avatar_path);
    add_info_block(container, column, user_data);
    add_danger_area(app, container, column);
    column->addStretch();
}

}  // namespace zuvek::screens::profile
