#include "app/screens/admin.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "app/utils/image_loader.h"
#include "gui_support/qt_print.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"
#include "pictures.h"
#include "publishing.h"
#include "support/files.h"
#include "support/zip_builder.h"

namespace zuvek {
namespace {

namespace fs = std::filesystem;
using test::json;

constexpr const char* PENDING = "/admin/submissions/";

std::string download_path(int id) {
    return "/admin/submissions/" + std::to_string(id) + "/download/";
}

class AdminTest : public test::PublishingTest {
  protected:
    void serve_pending(const json& list) {
        on_get(PENDING, [this, list](const httplib::Request&, httplib::Response& response) {
            // After a decision the panel is drawn again, without the decided submission.
            const json shown = ++list_requests == 1 ? list : json::array();
            test::reply_json(200, shown)({}, response);
        });
    }

    // A download whose answer names `filename` (none when empty).
    void serve_download(int id, std::string body, const std::string& filename) {
        on_get(download_path(id),
               [this, body, filename](const httplib::Request&, httplib::Response& response) {
                   if (hold_download)
                       gate.wait();
                   if (!filename.empty())
                       response.set_header("Content-Disposition",
                                           "attachment; filename=\"" + filename + "\"");
                   response.set_content(body, "application/octet-stream");
               });
    }

    void open_panel() {
        open_window();
        app->admin_screen();
        ASSERT_TRUE(test::wait_until([this] { return !find<QLabel>("loading_label"); }));
        ASSERT_TRUE(test::wait_for_posted(*app));
    }

    QList<QFrame*> rows() const { return app->findChildren<QFrame*>("submission_row"); }

    QFrame* row(long long id) const {
        for (QFrame* row : rows()) {
            if (row->property("submission_id").toLongLong() == id)
                return row;
        }
        return nullptr;
    }

    static QPushButton* row_button(QFrame* row, const char* name) {
        return row->findChild<QPushButton*>(name);
    }

    static std::vector<bool> enabled(QFrame* row) {
        std::vector<bool> states;
        for (const char* name : {"reject_button", "approve_button", "download_button"})
            states.push_back(row_button(row, name)->isEnabled());
        return states;
    }

    static QString line(QFrame* row, const char* name) {
        return test::read_text(row->findChild<QLabel*>(name));
    }

    // An empty folder to download into; the recorder chooses it.
    fs::path choose_new_folder(const std::string& name) {
        const fs::path folder = work_dir.path() / name;
        fs::create_directories(folder);
        dialogs.queue_folder_choice(QString::fromStdString(folder.string()));
        return folder;
    }

    std::atomic<int> list_requests{0};
    bool hold_download = false;
};

TEST_F(AdminTest, NoSubmissionsShowsSoUnderItsOwnTopBar) {
    serve_pending(json::array());
    open_panel();

    EXPECT_EQ(test::read_text(find<QLabel>("navbar_title")), "Админ-панель");
    EXPECT_EQ(test::texts_of<QPushButton>(find<QWidget>("navbar")), QStringList{"Назад"});
    EXPECT_TRUE(shows_label("Нет заявок на модерацию"));
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(dialogs.dialogs().empty());
    // "Назад" leads to the library, away from the panel.
    button_with_text("Назад")->click();
    EXPECT_FALSE(shows_label("Админ-панель"));
}

struct RowCase {
    const char* name;
    json fields;
    QString date;
    QString size;
    QString file;
};

class AdminRowTest : public AdminTest, public ::testing::WithParamInterface<RowCase> {
  protected:
    // Timestamps show in local time; the expected texts are written for UTC.
    AdminRowTest() : previous_zone_(std::getenv("TZ") ? std::getenv("TZ") : "") {
        qputenv("TZ", "UTC");
        tzset();
    }
    ~AdminRowTest() override {
        if (previous_zone_.empty())
            qunsetenv("TZ");
        else
            qputenv("TZ", previous_zone_.c_str());
        tzset();
    }

  private:
    std::string previous_zone_;
};

TEST_P(AdminRowTest, InformationLines) {
    const RowCase& c = GetParam();
    json sub = {{"id", 12}, {"title", "Тайга"}};
    sub.update(c.fields);
    serve_pending(json::array({sub}));
    open_panel();
    QFrame* shown = row(12);
    ASSERT_NE(shown, nullptr);

    EXPECT_EQ(line(shown, "title_line"), "Тайга (ID: 12)");
    EXPECT_EQ(line(shown, "date_line"), "Дата: " + c.date);
    EXPECT_EQ(line(shown, "size_line"), "Размер: " + c.size);
    EXPECT_EQ(line(shown, "file_line"), "Файл: " + c.file);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, AdminRowTest,
    ::testing::Values(
        RowCase{"AllAbsent", json::object(), "Нет даты", "Неизвестно", "game.zip"},
        RowCase{"AllNull",
                {{"created_at", nullptr}, {"file_size_mb", nullptr}, {"file_name", nullptr}},
                "Нет даты",
                "Неизвестно",
                "game.zip"},
        RowCase{"Iso",
                {{"created_at", "2025-03-07T14:05:59.123"},
                 {"file_size_mb", 3},
                 {"file_name", "Тайга.exe"}},
                "2025-03-07 14:05",
                "3.00 MB",
                "Тайга.exe"},
        RowCase{"EmptyDateAndFraction",
                {{"created_at", ""}, {"file_size_mb", 12.5}},
                "Нет даты",
                "12.50 MB",
                "game.zip"},
        RowCase{"ShortDateAndRounding",
                {{"created_at", "2025-03-07"}, {"file_size_mb", 0.004}},
                "2025-03-07",
                "0.00 MB",
                "game.zip"},
        // 2025-03-07 14:05:59 UTC, as seconds since 1970; the test runs in UTC.
        RowCase{"Timestamp",
                {{"created_at", 1741356359}},
                "2025-03-07 14:05",
                "Неизвестно",
                "game.zip"},
        RowCase{"NoDateTime",
                {{"created_at", json::array({2025, 3})}, {"file_size_mb", "3"}},
                "Нет даты",
                "Неизвестно",
                "game.zip"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdminTest, RowsShowTheCoverAndTheButtonsInOrder) {
    serve_pending(json::array({{{"id", 1}, {"title", "A"}, {"cover_path", "covers/a.png"}},
                               {{"id", 2}, {"title", "B"}}}));
    open_panel();
    ASSERT_EQ(rows().size(), 2u);
    QFrame* first = row(1);
    EXPECT_LT(first->y(), row(2)->y());
    EXPECT_EQ(test::texts_of<QPushButton>(first),
              (QStringList{"Отклонить", "Одобрить", "Скачать"}));

    for (QFrame* shown : rows()) {
        QLabel* cover = shown->findChild<QLabel*>("submission_cover");
        ASSERT_NE(cover, nullptr);
        EXPECT_EQ(cover->pixmap().size(), QSize(80, 80));
        EXPECT_TRUE(cover->property(image_loader::IMAGE).isValid());
        // Without these the live refresh leaves the row's picture alone.
        EXPECT_FALSE(cover->property(image_loader::AVATAR_PATH).isValid());
        EXPECT_FALSE(cover->property(image_loader::TARGET_SIZE).isValid());
    }
}

TEST_F(AdminTest, RowWithoutAPictureWhenTheCoverLoaderFails) {
    // A file where the picture cache's folder should be.
    test::write_file("cache", "");
    serve_pending(json::array({{{"id", 1}, {"title", "A"}, {"cover_path", "covers/a.png"}}}));
    open_panel();

    ASSERT_NE(row(1), nullptr);
    EXPECT_EQ(row(1)->findChild<QLabel*>("submission_cover"), nullptr);
    EXPECT_EQ(line(row(1), "title_line"), "A (ID: 1)");
    EXPECT_EQ(test::lines_starting(console, "Ошибка загрузки аватара: "), 1u);
    EXPECT_TRUE(dialogs.dialogs().empty());
}

TEST_F(AdminTest, RowsThatDoNotFitAreCutOffNotScrolled) {
    json many = json::array();
    for (int id = 1; id <= 12; ++id)
        many.push_back({{"id", id}, {"title", "Игра " + std::to_string(id)}});
    serve_pending(many);
    open_panel();

    EXPECT_EQ(app->height(), 600);
    // Nothing scrolls: the panel has no scroll area of its own, and the window's has no range.
    const auto areas = app->findChildren<QScrollArea*>();
    ASSERT_EQ(areas.size(), 1);
    EXPECT_EQ(areas.front()->widget(), app->screen_layout()->parentWidget());
    EXPECT_EQ(areas.front()->verticalScrollBar()->maximum(), 0);
    QFrame* last = row(12);

    EXPECT_GT(last->mapTo(app.data(), QPoint(0, 0)).y(), app->height());
    // Whole rows, not squeezed ones: the cover and the space around it.
    EXPECT_GE(last->height(), 80 + 4 * 10);
}

TEST_F(AdminTest, NonAdministratorSeesTheLoadError) {
    on_get(PENDING, test::reply_json(403, {{"detail", "Только для администраторов"}}));
    open_panel();
    ASSERT_TRUE(wait_for_shown(1));

    const auto shown = dialogs.dialogs().at(0);
    EXPECT_EQ(shown.title, "Ошибка загрузки");
    EXPECT_TRUE(shown.message.startsWith("403 Client Error: Forbidden for url: "))
        << shown.message.toStdString();
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(shows_label("Нет заявок на модерацию"));
    EXPECT_TRUE(shows_label("Админ-панель"));
}

struct DecisionCase {
    const char* name;
    const char* button;
    const char* path;
    QString question;
    QString done;
};

class AdminDecisionTest : public AdminTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(AdminDecisionTest, NoLeavesTheRowAsItWas) {
    const DecisionCase& c = GetParam();
    serve_pending(json::array({{{"id", 4}, {"title", "A"}}}));
    open_panel();
    dialogs.queue_answer(false);
    row_button(row(4), c.button)->click();

    EXPECT_EQ(dialogs.dialogs(),
              (std::vector<test::RecordedDialog>{{"question", "Подтверждение", c.question}}));
    EXPECT_EQ(enabled(row(4)), (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(test::wait_until([&] { return !received(c.path).empty(); },
                                  std::chrono::milliseconds(200)));
}

TEST_P(AdminDecisionTest, YesDisablesTheRowThenDrawsThePanelAgain) {
    const DecisionCase& c = GetParam();
    serve_pending(json::array({{{"id", 4}, {"title", "A"}}, {{"id", 5}, {"title", "B"}}}));
    post_handler(c.path, [this](const httplib::Request&, httplib::Response& response) {
        gate.wait();
        test::reply_json(200, {{"detail", "ok"}})({}, response);
    });
    open_panel();
    dialogs.queue_answer(true);
    row_button(row(4), c.button)->click();

    EXPECT_EQ(enabled(row(4)), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(enabled(row(5)), (std::vector<bool>{true, true, true}));
    gate.release();
    ASSERT_TRUE(wait_for_shown(2));
    ASSERT_TRUE(test::wait_until([this] { return shows_label("Нет заявок на модерацию"); }));

    EXPECT_EQ(dialogs.dialogs().back(), (test::RecordedDialog{"info", "Готово", c.done}));
    EXPECT_EQ(received(c.path).at(0).header("Authorization"), "Bearer developer-token");
    EXPECT_EQ(list_requests, 2);
}

TEST_P(AdminDecisionTest, RefusalShowsTheErrorAndMakesTheRowUsableAgain) {
    const DecisionCase& c = GetParam();
    serve_pending(json::array({{{"id", 4}, {"title", "A"}}}));
    post_handler(c.path, test::reply_json(409, {{"detail", "Заявка уже рассмотрена"}}));
    open_panel();
    dialogs.queue_answer(true);
    row_button(row(4), c.button)->click();
    ASSERT_TRUE(wait_for_shown(2));

    const auto shown = dialogs.dialogs().back();
    EXPECT_EQ(shown.kind, "error");
    EXPECT_EQ(shown.title, "Ошибка");
    EXPECT_TRUE(shown.message.startsWith("409 Client Error: Conflict for url: "))
        << shown.message.toStdString();
    EXPECT_EQ(enabled(row(4)), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(list_requests, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, AdminDecisionTest,
    ::testing::Values(
        DecisionCase{"Approve", "approve_button", "/admin/submissions/4/approve/",
                     "Вы уверены, что хотите ОДОБРИТЬ эту игру?\nОна появится в магазине.",
                     "Заявка одобрена"},
        DecisionCase{"Reject", "reject_button", "/admin/submissions/4/reject/",
                     "Вы уверены, что хотите ОТКЛОНИТЬ эту заявку?", "Заявка отклонена"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdminTest, ZipWrappedInOneFolderLandsFlattened) {
    const fs::path archive = work_dir.path() / "made.zip";
    test::build_zip(archive, {{"Game/", ""}, {"Game/run.exe", "MZ"}, {"Game/data/a.txt", "a"}});
    serve_pending(json::array({{{"id", 5}, {"title", "A"}}}));
    serve_download(5, test::read_file(archive), "game.zip");
    open_panel();
    const fs::path folder = choose_new_folder("inspect");
    row_button(row(5), "download_button")->click();
    ASSERT_TRUE(wait_for_shown(3));

    const QString folder_text = QString::fromStdString(folder.string());
    EXPECT_EQ(
        dialogs.dialogs(),
        (std::vector<test::RecordedDialog>{
            {"folder", "Выберите папку для сохранения файла заявки", ""},
            {"info", "Загрузка", "Загрузка файла заявки началась в фоновом режиме. Подождите..."},
            {"info", "Успех", "Файл заявки №5 успешно скачан в папку:\n" + folder_text}}));
    EXPECT_EQ(test::folder_content(folder),
              (test::FolderContent{{"data/", ""}, {"data/a.txt", "a"}, {"run.exe", "MZ"}}));
    EXPECT_EQ(enabled(row(5)), (std::vector<bool>{true, true, true}));
}

TEST_F(AdminTest, ExeNamedByTheServerKeepsItsName) {
    serve_pending(json::array({{{"id", 6}, {"title", "A"}}}));
    serve_download(6, "MZ-program", "Setup Game.exe");
    open_panel();
    const fs::path folder = choose_new_folder("exe");
    row_button(row(6), "download_button")->click();
    ASSERT_TRUE(wait_for_shown(3));

    EXPECT_EQ(dialogs.dialogs().back().title, "Успех");
    EXPECT_EQ(test::folder_content(folder),
              (test::FolderContent{{"Setup Game.exe", "MZ-program"}}));
}

TEST_F(AdminTest, ExeWithoutANameIsTakenForAnArchiveAndFails) {
    serve_pending(json::array({{{"id", 6}, {"title", "A"}}}));
    serve_download(6, "MZ-program", "");
    open_panel();
    const fs::path folder = choose_new_folder("nameless");
    row_button(row(6), "download_button")->click();
    ASSERT_TRUE(wait_for_shown(3));

    const auto shown = dialogs.dialogs().back();
    EXPECT_EQ(shown.kind, "error");
    EXPECT_EQ(shown.title, "Ошибка скачивания");
    EXPECT_FALSE(shown.message.isEmpty());
    EXPECT_EQ(test::folder_content(folder),
              (test::FolderContent{{"submission_6.zip", "MZ-program"}}));
}

TEST_F(AdminTest, RefusedDownloadIsANetworkError) {
    serve_pending(json::array({{{"id", 8}, {"title", "A"}}}));
    on_get(download_path(8), test::reply_json(404, {{"detail", "Файл заявки больше не хранится"}}));
    open_panel();
    choose_new_folder("refused");
    row_button(row(8), "download_button")->click();
    ASSERT_TRUE(wait_for_shown(3));

    const auto shown = dialogs.dialogs().back();
    EXPECT_EQ(shown.title, "Ошибка сети");
    EXPECT_TRUE(shown.message.startsWith("404 Client Error")) << shown.message.toStdString();
}

TEST_F(AdminTest, CancelledFolderChoiceStartsNothing) {
    serve_pending(json::array({{{"id", 8}, {"title", "A"}}}));
    open_panel();
    dialogs.queue_folder_choice({});
    row_button(row(8), "download_button")->click();

    EXPECT_EQ(dialogs.count(), 1u);
    EXPECT_FALSE(test::wait_until([this] { return !received(download_path(8)).empty(); },
                                  std::chrono::milliseconds(200)));
}

TEST_F(AdminTest, OneDownloadPerFolderAtATime) {
    serve_pending(json::array({{{"id", 5}, {"title", "A"}}, {{"id", 6}, {"title", "B"}}}));
    hold_download = true;
    serve_download(5, "MZ", "five.exe");
    serve_download(6, "MZ", "six.exe");
    open_panel();
    const fs::path folder = choose_new_folder("shared");
    row_button(row(5), "download_button")->click();
    ASSERT_TRUE(test::wait_until([this] { return !received(download_path(5)).empty(); }));

    // The same folder under another spelling.
    dialogs.queue_folder_choice(QString::fromStdString((folder / ".." / "shared").string()));
    row_button(row(6), "download_button")->click();
    EXPECT_EQ(dialogs.dialogs().back(),
              (test::RecordedDialog{"error", "Ошибка", "В эту папку уже идёт загрузка."}));
    // Another folder is free.
    const fs::path other = choose_new_folder("other");
    row_button(row(6), "download_button")->click();
    gate.release();
    ASSERT_TRUE(wait_for_shown(8));
    EXPECT_EQ(received(download_path(6)).size(), 1u);

    // Once the first has finished its folder takes a download again.
    choose_new_folder("shared");
    row_button(row(6), "download_button")->click();
    ASSERT_TRUE(wait_for_shown(11));
    EXPECT_EQ(dialogs.dialogs().back().title, "Успех");
    EXPECT_EQ(test::folder_content(folder),
              (test::FolderContent{{"five.exe", "MZ"}, {"six.exe", "MZ"}}));
    EXPECT_EQ(test::folder_content(other), (test::FolderContent{{"six.exe", "MZ"}}));
}

}  // namespace
}  // namespace zuvek
