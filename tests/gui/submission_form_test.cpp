#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <filesystem>

#include "app/screens/submissions.h"
#include "app/styles.h"
#include "app/utils/submissions_manager.h"
#include "gui_support/qt_print.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"
#include "publishing.h"
#include "support/files.h"
#include "support/picture_server.h"
#include "support/zip_builder.h"

namespace zuvek {
namespace {

namespace fs = std::filesystem;
using submissions_manager::EditData;
using test::json;

constexpr const char* SUBMIT = "/submissions/";
const QString VERSION_FORMAT = "Версия должна содержать только цифры и точки.\nПример: 1.0, 2.5";

class FormTest : public test::PublishingTest {
  protected:
    FormTest() {
        post_handler(SUBMIT, [this](const httplib::Request&, httplib::Response& response) {
            if (hold_upload)
                gate.wait();
            test::reply_json(upload_status, {{"detail", "ответ"}})({}, response);
        });
        on_get("/games/my/published", test::reply_json(200, json::array()));
        on_get("/submissions/", test::reply_json(200, json::array()));
    }

    void open_form(const std::optional<EditData>& edit_data = std::nullopt) {
        open_window();
        screens::submissions::render_form(*app, edit_data);
        QApplication::processEvents();
    }

    // A file in the working folder, chosen in the game file's dialog.
    fs::path choose_game_file(const std::string& name, const std::string& content = "PK-game") {
        const fs::path file = work_dir.path() / name;
        test::write_file(file, content);
        dialogs.queue_file_choice(QString::fromStdString(file.string()));
        button_with_text("Выбрать файл")->click();
        return file;
    }

    void fill_valid() {
        version()->setText("1.0");
        title()->setText("Игра");
        description()->setPlainText("Описание");
        price()->setText("100");
        choose_game_file("game.zip");
    }

    void submit() { submit_button()->click(); }

    // Waits for the upload's outcome: the success dialog or a failure's.
    bool wait_for_outcome(std::size_t dialogs_before_outcome) {
        return wait_for_shown(dialogs_before_outcome + 1);
    }

    // The dashboard that follows a success reads the same path with GET.
    std::vector<test::ReceivedRequest> uploads() const {
        auto posted = received(SUBMIT);
        std::erase_if(posted, [](const auto& request) { return request.method != "POST"; });
        return posted;
    }

    QLineEdit* version() const { return find<QLineEdit>("version_entry"); }
    QLineEdit* title() const { return find<QLineEdit>("title_entry"); }
    QPlainTextEdit* description() const { return find<QPlainTextEdit>("description_box"); }
    QLineEdit* price() const { return find<QLineEdit>("price_entry"); }
    QCheckBox* free_flag() const { return find<QCheckBox>("free_checkbox"); }
    QPushButton* submit_button() const { return find<QPushButton>("submit_button"); }

    bool hold_upload = false;
    int upload_status = 201;
};

EditData published_game(std::optional<std::string> cover_path) {
    return EditData{7, "Неон", "Гонки", 250, "1.1", std::move(cover_path)};
}

// Each case breaks one field and every field checked after it: only the first check may speak.
struct CheckCase {
    const char* name;
    int field;  // 0 version, 1 title, 2 description, 3 price, 4 game file
    QString value;
    QString title;
    QString message;
};

class FormCheckTest : public FormTest, public ::testing::WithParamInterface<CheckCase> {
  protected:
    void set_field(int field, const QString& value) {
        switch (field) {
            case 0:
                version()->setText(value);
                break;
            case 1:
                title()->setText(value);
                break;
            case 2:
                description()->setPlainText(value);
                break;
            case 3:
                // As filled in from a published game: the entry's own check does not apply.
                price()->setText(value);
                break;
            case 4:
                if (!value.isEmpty())
                    choose_game_file(value.toStdString());
                break;
        }
    }
};

TEST_P(FormCheckTest, FirstFailingCheckSpeaksAndNothingIsSent) {
    const CheckCase& c = GetParam();
    open_form();
    const QStringList broken{"x", "", "", "", ""};
    const QStringList valid{"1.0", "Игра", "Описание", "100", "game.zip"};
    for (int field = 0; field < 5; ++field) {
        if (field == c.field)
            set_field(field, c.value);
        else
            set_field(field, field < c.field ? valid[field] : broken[field]);
    }
    const std::size_t before = dialogs.count();
    submit();

    const auto shown = dialogs.dialogs();
    ASSERT_EQ(shown.size(), before + 1);
    EXPECT_EQ(shown.back(), (test::RecordedDialog{"error", c.title, c.message}));
    EXPECT_TRUE(submit_button()->isEnabled());
    EXPECT_EQ(submit_button()->text(), "Отправить на модерацию");
    EXPECT_FALSE(
        test::wait_until([this] { return !uploads().empty(); }, std::chrono::milliseconds(200)));
}

INSTANTIATE_TEST_SUITE_P(
    Checks, FormCheckTest,
    ::testing::Values(
        CheckCase{"TrailingDot", 0, "1.2.", "Ошибка версии", VERSION_FORMAT},
        CheckCase{"Letter", 0, "v1.2", "Ошибка версии", VERSION_FORMAT},
        CheckCase{"Comma", 0, "1,2", "Ошибка версии", VERSION_FORMAT},
        CheckCase{"TooLong", 0, "1.2.3.4.5.6", "Ошибка версии",
                  "Версия слишком длинная (максимум 10 символов)."},
        CheckCase{"ThreeGroupsPass", 0, "1.2.3", "Ошибка", "Введите название игры"},
        CheckCase{"EmptyVersionIsOneZero", 0, "  ", "Ошибка", "Введите название игры"},
        CheckCase{"BlankTitle", 1, "   ", "Ошибка", "Введите название игры"},
        CheckCase{"BlankDescription", 2, " \n\t ", "Ошибка", "Введите описание игры"},
        CheckCase{"LongDescription", 2, QString(501, QChar(u'ж')), "Ошибка",
                  "Описание не должно превышать 500 символов"},
        CheckCase{"FiveHundredPass", 2, QString(500, QChar(u'ж')), "Ошибка",
                  "Введите корректную цену цифрами"},
        CheckCase{"NoPrice", 3, "", "Ошибка", "Введите корректную цену цифрами"},
        CheckCase{"PriceNotDigits", 3, "12 5", "Ошибка", "Введите корректную цену цифрами"},
        CheckCase{"PriceTooHigh", 3, "1000000", "Ошибка", "Цена не может превышать 999999"},
        CheckCase{"PriceFarTooHigh", 3, "99999999999999999999999", "Ошибка",
                  "Цена не может превышать 999999"},
        CheckCase{"HighestPricePasses", 3, "999999", "Ошибка", "Выберите файл игры"},
        CheckCase{"Rar", 4, "game.rar", "Ошибка", "Допустимы только файлы форматов ZIP или EXE!"},
        CheckCase{"ZipInName", 4, "game.zip.txt", "Ошибка",
                  "Допустимы только файлы форматов ZIP или EXE!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTest, PriceEntryTakesAtMostSixDigits) {
    open_form();
    price()->setFocus();
    QTest::keyClicks(price(), "1234567");
    EXPECT_EQ(price()->text(), "123456");
    price()->selectAll();
    QTest::keyClick(price(), Qt::Key_Backspace);
    EXPECT_EQ(price()->text(), "");
    QTest::keyClicks(price(), "-5a+ 9");
    EXPECT_EQ(price()->text(), "59");
    QGuiApplication::clipboard()->setText("12x");
    QTest::keyClick(price(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(price()->text(), "59");
    QGuiApplication::clipboard()->setText("34");
    QTest::keyClick(price(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(price()->text(), "5934");
}

TEST_F(FormTest, PastedDescriptionIsCutToItsLimitAtKeyRelease) {
    open_form();
    QString text;
    for (int i = 0; i < 600; ++i)
        text += QChar(u'а' + i % 32);
    QGuiApplication::clipboard()->setText(text);
    description()->setFocus();
    QTest::keyClick(description(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(description()->toPlainText(), text.left(500));
}

TEST_F(FormTest, LongDescriptionFromTheGameStaysUntilAKeyIsReleased) {
    EditData game = published_game("c.png");
    game.description = QString(600, QChar(u'ы'));
    open_form(game);
    EXPECT_EQ(description()->toPlainText().size(), 600);
    choose_game_file("game.exe");
    submit();
    EXPECT_EQ(
        dialogs.dialogs().back(),
        (test::RecordedDialog{"error", "Ошибка", "Описание не должно превышать 500 символов"}));

    description()->setFocus();
    QTest::keyClick(description(), Qt::Key_End);
    EXPECT_EQ(description()->toPlainText(), QString(500, QChar(u'ы')));
}

// Lines break between words, and inside a word too long for a line: never sideways scrolling.
TEST_F(FormTest, DescriptionWrapsEvenAWordLongerThanALine) {
    open_form();
    const QString long_word(150, QChar(u'ж'));
    description()->setPlainText("Гонки по пустыне " + long_word + " конец");
    QApplication::processEvents();
    const QTextLayout* lines = description()->document()->firstBlock().layout();
    ASSERT_GE(lines->lineCount(), 3);
    EXPECT_EQ(lines->lineAt(0).textLength(), QString("Гонки по пустыне ").size())
        << "the first line ends at a word boundary";
    EXPECT_FALSE(description()->horizontalScrollBar()->isVisible());
    EXPECT_EQ(description()->horizontalScrollBar()->maximum(), 0);
}

TEST_F(FormTest, FreeFlagDisablesThePriceAndSendsZero) {
    open_form();
    fill_valid();
    price()->setText("500");
    free_flag()->click();
    EXPECT_FALSE(price()->isEnabled());
    EXPECT_EQ(test::background_of(price()), QColor("#4CAF50"));
    EXPECT_EQ(price()->text(), "500");

    free_flag()->click();
    EXPECT_TRUE(price()->isEnabled());
    EXPECT_EQ(app->focusWidget(), price());
    // Focused, so in the focus colour.
    EXPECT_EQ(test::background_of(price()), QColor("#1B5E20"));
    QTest::keyClicks(price(), "1");
    EXPECT_EQ(price()->text(), "5001");

    free_flag()->click();
    submit();
    ASSERT_TRUE(wait_for_outcome(2));
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(test::part(uploads()[0], "price"), "0");
}

TEST_F(FormTest, EntriesLightUpWhileFocused) {
    open_form();
    price()->setFocus();
    EXPECT_EQ(test::background_of(price()), QColor("#1B5E20"));
    title()->setFocus();
    EXPECT_EQ(test::background_of(price()), QColor(Styles::BTN));
    EXPECT_EQ(test::background_of(title()), QColor("#1B5E20"));
    description()->setFocus();
    EXPECT_EQ(test::background_of(title()), QColor(Styles::BTN));
    EXPECT_EQ(test::background_of(description()), QColor("#1B5E20"));
    version()->setFocus();
    EXPECT_EQ(test::background_of(description()), QColor(Styles::BTN));
    EXPECT_EQ(test::background_of(version()), QColor(Styles::BTN));
}

TEST_F(FormTest, NewGameIsUploadedWithTheDefaultCover) {
    open_form();
    version()->setText(" 2.5 ");
    title()->setText("  Тайга  ");
    description()->setPlainText("Лес\nи реки");
    price()->setText("42");
    choose_game_file("GAME.ZIP", "zip-bytes");
    hold_upload = true;
    submit();
    ASSERT_TRUE(test::wait_until([this] { return !uploads().empty(); }));
    EXPECT_FALSE(submit_button()->isEnabled());
    EXPECT_EQ(submit_button()->text(), "⏳ Загрузка файлов на сервер...");
    gate.release();
    ASSERT_TRUE(wait_for_shown(3));

    EXPECT_EQ(dialogs.dialogs(),
              (std::vector<test::RecordedDialog>{
                  {"open_file", "Выберите файл игры", "Игровые файлы (*.zip *.exe)"},
                  {"info", "Отправка", "Процесс отправки игры начался. Не закрывайте лаунчер."},
                  {"info", "Успех", "Игра успешно отправлена на модерацию!"}}));
    const auto upload = uploads().at(0);
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.header("Authorization"), "Bearer developer-token");
    EXPECT_EQ(test::part(upload, "title"), "Тайга");
    EXPECT_EQ(test::part(upload, "description"), "Лес\nи реки");
    EXPECT_EQ(test::part(upload, "price"), "42");
    EXPECT_EQ(test::part(upload, "version"), "2.5");
    EXPECT_EQ(upload.files.count("game_id"), 0u);
    EXPECT_EQ(upload.files.find("file")->second.filename, "GAME.ZIP");
    EXPECT_EQ(test::part(upload, "file"), "zip-bytes");
    EXPECT_EQ(upload.files.find("cover")->second.filename, "default_avatar.png");
    EXPECT_EQ(test::part(upload, "cover"), test::read_file("cache/default_avatar.png"));
    // The dashboard follows.
    EXPECT_TRUE(wait_for_widget("propose_button"));
}

TEST_F(FormTest, DefaultCoverThatCannotBeMadeStopsTheSubmission) {
    // A file where the picture cache's folder should be.
    test::write_file("cache", "");
    open_form();
    fill_valid();
    submit();

    EXPECT_EQ(
        dialogs.dialogs().back(),
        (test::RecordedDialog{"error", "Ошибка", "Не удалось сгенерировать стандартную обложку."}));
    EXPECT_TRUE(submit_button()->isEnabled());
    EXPECT_EQ(submit_button()->text(), "Отправить на модерацию");
    EXPECT_FALSE(
        test::wait_until([this] { return !uploads().empty(); }, std::chrono::milliseconds(200)));
}

TEST_F(FormTest, ChosenCoverIsUploaded) {
    open_form(published_game("covers/old.png"));
    const fs::path cover = work_dir.path() / "new cover.jpg";
    test::write_file(cover, "jpeg-bytes");
    dialogs.queue_file_choice(QString::fromStdString(cover.string()));
    button_with_text("Загрузить новую")->click();
    QLabel* cover_label = find<QLabel>("cover_path_label");
    EXPECT_EQ(cover_label->text(), QString::fromStdString(cover.string()));
    EXPECT_TRUE(test::shows_color(cover_label, QColor(Styles::FG)));
    choose_game_file("game.exe");
    submit();
    ASSERT_TRUE(wait_for_outcome(3));

    EXPECT_EQ(dialogs.dialogs().front(),
              (test::RecordedDialog{"open_file", "Выберите обложку",
                                    "Изображения (*.png *.jpg *.jpeg)"}));
    const auto upload = uploads().at(0);
    EXPECT_EQ(upload.files.find("cover")->second.filename, "new cover.jpg");
    EXPECT_EQ(test::part(upload, "cover"), "jpeg-bytes");
    EXPECT_EQ(test::part(upload, "game_id"), "7");
    EXPECT_EQ(test::part(upload, "version"), "1.2");
    EXPECT_EQ(test::part(upload, "price"), "250");
}

TEST_F(FormTest, CancelledChooserChangesNothing) {
    open_form();
    dialogs.queue_file_choice({});
    button_with_text("Загрузить новую")->click();
    EXPECT_EQ(find<QLabel>("cover_path_label")->text(), "Обложка не выбрана");
    EXPECT_TRUE(test::shows_color(find<QLabel>("cover_path_label"), QColor(Styles::PLACEHOLDER)));
}

TEST_F(FormTest, NewVersionKeepsThePublishedCoverFetchedFromTheServer) {
    const std::string picture = test::encode_picture(Qt::blue, QSize(30, 20));
    on_get("/media/covers/neon.png", [picture](const httplib::Request&, httplib::Response& res) {
        res.set_content(picture, "image/png");
    });
    open_form(published_game("media\\covers\\neon.png"));
    choose_game_file("neon.zip");
    submit();
    ASSERT_TRUE(wait_for_outcome(2));

    EXPECT_EQ(dialogs.dialogs().back().title, "Успех");
    const auto upload = uploads().at(0);
    EXPECT_EQ(upload.files.find("cover")->second.filename, "neon.png");
    EXPECT_EQ(test::part(upload, "cover"), picture);
    EXPECT_EQ(test::read_file("cache/neon.png"), picture);
}

TEST_F(FormTest, NewVersionTakesTheCachedCoverWithoutAsking) {
    fs::create_directories("cache");
    test::write_file("cache/neon.png", "cached-picture");
    open_form(published_game("media/covers/neon.png"));
    choose_game_file("neon.zip");
    submit();
    ASSERT_TRUE(wait_for_outcome(2));

    EXPECT_EQ(test::part(uploads().at(0), "cover"), "cached-picture");
    EXPECT_TRUE(received("/media/covers/neon.png").empty());
}

TEST_F(FormTest, NewVersionWhoseCoverIsGoneFailsToConnect) {
    open_form(published_game("media/covers/gone.png"));
    choose_game_file("neon.zip");
    submit();
    ASSERT_TRUE(wait_for_outcome(2));

    EXPECT_EQ(dialogs.dialogs().back(),
              (test::RecordedDialog{"error", "Ошибка подключения",
                                    "Не удалось получить текущую обложку игры с сервера."}));
    EXPECT_TRUE(uploads().empty());
    EXPECT_TRUE(submit_button()->isEnabled());
    EXPECT_EQ(submit_button()->text(), "Отправить на модерацию");
}

TEST_F(FormTest, NewVersionWithoutAnyCoverPathUsesTheDefault) {
    open_form(published_game(std::nullopt));
    choose_game_file("neon.zip");
    submit();
    ASSERT_TRUE(wait_for_outcome(2));

    EXPECT_EQ(uploads().at(0).files.find("cover")->second.filename, "default_avatar.png");
}

TEST_F(FormTest, RefusedUploadRestoresTheButton) {
    upload_status = 400;
    open_form();
    fill_valid();
    submit();
    ASSERT_TRUE(wait_for_outcome(2));

    const auto shown = dialogs.dialogs().back();
    EXPECT_EQ(shown.title, "Ошибка подключения");
    EXPECT_TRUE(shown.message.startsWith("400 Client Error: Bad Request for url: "))
        << shown.message.toStdString();
    EXPECT_TRUE(submit_button()->isEnabled());
    EXPECT_EQ(submit_button()->text(), "Отправить на модерацию");
    EXPECT_EQ(find<QPushButton>("propose_button"), nullptr);
}

TEST_F(FormTest, FileRemovedAfterChoosingFailsWithoutARequest) {
    open_form();
    fill_valid();
    fs::remove(work_dir.path() / "game.zip");
    submit();
    ASSERT_TRUE(wait_for_outcome(2));

    EXPECT_EQ(dialogs.dialogs().back(),
              (test::RecordedDialog{"error", "Ошибка подключения",
                                    "Файл игры или обложка не найден по указанному пути."}));
    EXPECT_TRUE(uploads().empty());
    EXPECT_TRUE(submit_button()->isEnabled());
}

TEST_F(FormTest, DataErrorRestoresTheButton) {
    open_form();
    submit_button()->setEnabled(false);
    const fs::path file = work_dir.path() / "game.zip";
    test::write_file(file, "zip");
    submissions_manager::Submission without_cover{"Игра", "Описание",   1,     file,
                                                  {},     std::nullopt, "1.0", std::nullopt};
    submissions_manager::th_submit_proc(without_cover, app->ui_poster(), app.data(),
                                        submit_button(), screens::submissions::render_dashboard);
    ASSERT_TRUE(wait_for_shown(1));

    EXPECT_EQ(dialogs.dialogs().back(),
              (test::RecordedDialog{"error", "Ошибка данных", "Выберите обложку игры!"}));
    EXPECT_TRUE(submit_button()->isEnabled());
    EXPECT_EQ(submit_button()->text(), "Отправить на модерацию");
}

TEST_F(FormTest, FailureAfterLeavingTheFormStillShowsItsDialog) {
    upload_status = 500;
    hold_upload = true;
    open_form();
    fill_valid();
    submit();
    ASSERT_TRUE(test::wait_until([this] { return !uploads().empty(); }));
    // The user leaves; which screen follows does not matter here.
    app->clear();
    gate.release();
    ASSERT_TRUE(wait_for_outcome(2));

    EXPECT_EQ(dialogs.dialogs().back().title, "Ошибка подключения");
    EXPECT_EQ(submit_button(), nullptr);
}

// Answers the file chooser, and while the "Отправка" box is open watches whether an upload
// arrives.
class WatchingDialogs : public errors::DialogHandler {
  public:
    WatchingDialogs(QString file, std::function<std::size_t()> uploads)
        : file_(std::move(file)), uploads_(std::move(uploads)) {}

    void show_error(const QString& title, const QString&) override { titles.push_back(title); }
    void show_info(const QString& title, const QString&) override {
        titles.push_back(title);
        if (title != "Отправка")
            return;
        QTest::qWait(300);
        uploads_while_open = uploads_();
    }
    bool ask_yes_no(const QString&, const QString&) override { return false; }
    QString choose_open_file(const QString&, const errors::FileFilter&) override { return file_; }
    QString choose_folder(const QString&) override { return {}; }

    QStringList titles;
    std::optional<std::size_t> uploads_while_open;

  private:
    QString file_;
    std::function<std::size_t()> uploads_;
};

TEST_F(FormTest, UploadStartsOnlyOnceTheSendingBoxIsClosed) {
    open_form();
    const fs::path file = work_dir.path() / "game.zip";
    test::write_file(file, "zip");
    auto watching = std::make_shared<WatchingDialogs>(QString::fromStdString(file.string()),
                                                      [this] { return uploads().size(); });
    errors::set_dialog_handler(watching);
    title()->setText("Игра");
    description()->setPlainText("Описание");
    price()->setText("1");
    button_with_text("Выбрать файл")->click();
    submit();
    EXPECT_EQ(watching->uploads_while_open, 0u);
    ASSERT_TRUE(test::wait_until([&] { return watching->titles.size() == 2; }));
    EXPECT_EQ(watching->titles, (QStringList{"Отправка", "Успех"}));
    EXPECT_EQ(uploads().size(), 1u);
}

TEST(NextVersion, OneTenthMoreInItsShortestForm) {
    const std::vector<std::pair<QString, QString>> cases{
        {"1.0", "1.1"},     {"1.1", "1.2"},   {"1.9", "2.0"},   {"2", "2.1"},
        {"1.25", "1.35"},   {"1.10", "1.2"},  {"0.95", "1.05"}, {"9.9", "10.0"},
        {"1.", "1.1"},      {".5", "0.6"},    {"-0.1", "0.0"},  {"-1.5", "-1.4"},
        {"1.2.3", "1.2.3"}, {"v1.0", "v1.0"}, {"", ""},         {"1.0b", "1.0b"},
    };
    for (const auto& [stored, proposed] : cases)
        EXPECT_EQ(submissions_manager::propose_next_version(stored), proposed)
            << stored.toStdString();
}

TEST(DescriptionCharacters, ALetterOutsideTheBasicPlaneCountsOnce) {
    const QString text = QString::fromUtf8("ab😀cd");
    EXPECT_EQ(submissions_manager::character_count(text), 5);
    EXPECT_EQ(submissions_manager::first_characters(text, 3), QString::fromUtf8("ab😀"));
    EXPECT_EQ(submissions_manager::first_characters(text, 9), text);
}

}  // namespace
}  // namespace zuvek
