#include "app/utils/image_loader.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>
#include <fstream>
#include <set>

#include "app/launcher.h"
#include "app/post_to.h"
#include "core/api.h"
#include "gui_support/screen_test.h"
#include "gui_support/ui_wait.h"
#include "pictures.h"
#include "support/hostile_replies.h"
#include "support/picture_server.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zuvek::test;
using zuvek::image_loader::CoverImage;
using zuvek::image_loader::get_game_cover;

const QSize COVER(250, 180);
const std::string SWAPPED = "[ImageLoader] Карточка успешно обновлена: ";

// A label of a kind of its own: the refresh looks at plain labels only.
class FancyLabel : public QLabel {
  public:
    using QLabel::QLabel;
};

QColor colour_of(int card) {
    return QColor::fromHsv(card * 17 % 360, 255, 230);
}

std::string cover_path(int card) {
    return "covers/cover_" + std::to_string(card) + ".png";
}

void write_copy(const std::string& name, QColor colour) {
    fs::create_directories("cache");
    QImage picture(COVER, QImage::Format_RGB32);
    picture.fill(colour);
    ASSERT_TRUE(picture.save(QString::fromStdString("cache/" + name)));
}

class CoverLoader : public WindowTest {
  protected:
    void SetUp() override {
        zuvek::image_loader::cover_loader().set_fetch_limits({1s, 1s});
        zuvek::api::set_token(std::nullopt);
        app = new zuvek::Launcher;
        app->clear();
        screen = new QWidget;
        new QVBoxLayout(screen);
        app->screen_layout()->addWidget(screen);
    }
    void TearDown() override {
        server.release();
        EXPECT_TRUE(wait_until_no_download());
        WindowTest::TearDown();
        zuvek::api::set_token(std::nullopt);
    }

    static bool wait_until_no_download() {
        return wait_for(
            [] { return zuvek::image_loader::cover_loader()._loading_files().empty(); });
    }

    // A card's cover label as the library and store build it: its work waits for the label.
    QLabel* add_card(const std::optional<std::string>& path) {
        auto* label = new QLabel(screen);
        screen->layout()->addWidget(label);
        CoverImage cover = get_game_cover(path, COVER, app.data(), zuvek::lifetime_of(*label));
        zuvek::image_loader::show_cover(*label, cover);
        zuvek::image_loader::track_cover(*label, cover);
        return label;
    }

    // Refreshes still queued run, and the loop goes quiet.
    void settle() {
        ASSERT_TRUE(wait_until_no_download());
        QTest::qWait(300);
    }

    PictureServer server;
    QWidget* screen = nullptr;
};

TEST_F(CoverLoader, EveryPictureCarriesThePathAndSizeAskedFor) {
    write_copy("250x180_ready.png", Qt::cyan);
    struct Case {
        std::optional<std::string> path;
        QSize size;
        bool placeholder;
    } cases[] = {
        {std::nullopt, COVER, true},
        {"", QSize(80, 80), true},
        {"uploads\\ready.png", COVER, false},
        {"covers/ready.png", QSize(150, 150), true},
    };
    for (const auto& c : cases) {
        CoverImage cover = get_game_cover(c.path, c.size);
        EXPECT_EQ(cover.avatar_path, c.path);
        EXPECT_EQ(cover.target_size, c.size);
        EXPECT_EQ(cover.pixmap.size(), c.size);
        EXPECT_EQ(shows_placeholder(cover.pixmap, c.size), c.placeholder);
    }
    EXPECT_TRUE(is_colour(centre_of(get_game_cover("ready.png").pixmap), Qt::cyan));
}

TEST_F(CoverLoader, AScreenOfMissingCoversIsSwappedInPlaceOneLineEach) {
    constexpr int CARDS = 20;
    for (int card = 0; card < CARDS; ++card)
        server.add_picture("/" + cover_path(card), colour_of(card));
    server.hold();
    std::vector<QPointer<QLabel>> cards;
    for (int card = 0; card < CARDS; ++card)
        cards.emplace_back(add_card(cover_path(card)));
    QPointer<QLabel> not_found = add_card("covers/gone.png");

    // The profile and the moderation rows keep only the picture.
    auto* image_only = new QLabel(screen);
    zuvek::image_loader::show_cover(*image_only, get_game_cover(cover_path(0), COVER, app.data()));
    // An empty path of the label's own wins over its picture's.
    auto* empty_path = new QLabel(screen);
    QPixmap magenta(COVER);
    magenta.fill(Qt::magenta);
    CoverImage tracked = get_game_cover(cover_path(1), COVER, app.data());
    zuvek::image_loader::track_cover(*empty_path, tracked);
    empty_path->setPixmap(magenta);
    empty_path->setProperty("avatar_path", QString());
    auto* fancy = new FancyLabel(screen);
    zuvek::image_loader::show_cover(*fancy, tracked);
    zuvek::image_loader::track_cover(*fancy, tracked);

    for (const auto& card : cards)
        EXPECT_TRUE(shows_placeholder(card->pixmap(), COVER));
    auto cover_requests = [&] {
        auto requests = server.https().requests();
        return std::count_if(requests.begin(), requests.end(), [](const auto& request) {
            return request.path.starts_with("/covers/");
        });
    };
    // A few downloads at a time, however many covers are missing.
    const auto workers = static_cast<long>(zuvek::cache::picture_workers().workers());
    ASSERT_LT(workers, CARDS);
    ASSERT_TRUE(wait_for([&] { return cover_requests() >= workers; }));
    QTest::qWait(200);  // time for more downloads to start, were the workers not bounded
    EXPECT_EQ(cover_requests(), workers);
    server.release();
    ASSERT_TRUE(wait_for([&] { return lines_starting(console, SWAPPED) == CARDS; }))
        << lines_starting(console, SWAPPED);
    settle();

    std::multiset<std::string> swapped;
    for (const auto& line : console.lines())
        if (line.starts_with(SWAPPED))
            swapped.insert(line.substr(SWAPPED.size()));
    ASSERT_EQ(swapped.size(), std::size_t(CARDS));
    for (int card = 0; card < CARDS; ++card) {
        SCOPED_TRACE(card);
        std::string name = "cover_" + std::to_string(card) + ".png";
        EXPECT_EQ(swapped.count(name), 1u);
        ASSERT_TRUE(cards[card]);
        EXPECT_EQ(cards[card]->parent(), screen);
        EXPECT_TRUE(is_colour(centre_of(cards[card]->pixmap()), colour_of(card)));
        EXPECT_EQ(cards[card]->property("loaded_path").toString(),
                  QString::fromStdString(cached_file("250x180_" + name)));
        EXPECT_EQ(server.requests_for("/" + cover_path(card)), 1u);
    }
    ASSERT_TRUE(not_found);
    EXPECT_TRUE(shows_placeholder(not_found->pixmap(), COVER));
    EXPECT_FALSE(not_found->property("loaded_path").isValid());
    EXPECT_TRUE(shows_placeholder(image_only->pixmap(), COVER));
    EXPECT_TRUE(is_colour(centre_of(empty_path->pixmap()), Qt::magenta));
    EXPECT_TRUE(shows_placeholder(fancy->pixmap(), COVER));
    for (QLabel* untouched : {image_only, empty_path, static_cast<QLabel*>(fancy)})
        EXPECT_FALSE(untouched->property("loaded_path").isValid());
    for (const auto& request : server.https().requests()) {
        if (request.path.starts_with("/covers/")) {
            EXPECT_EQ(request.header("User-Agent"), zuvek::image_loader::COVER_USER_AGENT);
        }
    }
}

// Covers wait their turn for a few workers. One whose cards are all gone by then is not
// downloaded, and leaves the in-flight set: the next request for it fetches it.
TEST_F(CoverLoader, ACoverQueuedForCardsThatAreGoneIsSkippedAndFetchedWhenAskedAgain) {
    const int workers = static_cast<int>(zuvek::cache::picture_workers().workers());
    const int first_queued = workers, end_queued = workers + 3, shared = end_queued;
    for (int card = 0; card <= shared; ++card)
        server.add_picture("/" + cover_path(card), colour_of(card));
    server.hold();
    std::vector<QLabel*> labels;
    for (int card = 0; card < end_queued; ++card)
        labels.push_back(add_card(cover_path(card)));
    // Two cards wait for one more cover; one of them goes.
    QPointer<QLabel> stays = add_card(cover_path(shared));
    QLabel* twin = add_card(cover_path(shared));
    ASSERT_TRUE(wait_for([&] { return server.https().request_count() >= std::size_t(workers); }));
    for (int card = first_queued; card < end_queued; ++card)
        delete labels[card];
    delete twin;
    server.release();
    settle();

    for (int card = first_queued; card < end_queued; ++card) {
        SCOPED_TRACE(card);
        EXPECT_EQ(server.requests_for("/" + cover_path(card)), 0u);
        EXPECT_FALSE(fs::exists("cache/cover_" + std::to_string(card) + ".png"));
    }
    EXPECT_EQ(server.requests_for("/" + cover_path(shared)), 1u);
    ASSERT_TRUE(stays);
    EXPECT_TRUE(is_colour(centre_of(stays->pixmap()), colour_of(shared)));
    for (int card = 0; card < first_queued; ++card)
        EXPECT_TRUE(is_colour(centre_of(labels[card]->pixmap()), colour_of(card))) << card;

    QLabel* again = add_card(cover_path(first_queued));
    ASSERT_TRUE(
        wait_for([&] { return is_colour(centre_of(again->pixmap()), colour_of(first_queued)); }));
    EXPECT_EQ(server.requests_for("/" + cover_path(first_queued)), 1u);
}

TEST_F(CoverLoader, ACardDrawnWithItsFinalPictureIsReloadedOnceAtTheFirstRefresh) {
    write_copy("250x180_ready.png", Qt::darkGreen);
    QLabel* ready = add_card("covers/ready.png");
    EXPECT_TRUE(is_colour(centre_of(ready->pixmap()), Qt::darkGreen));
    server.add_picture("/covers/late.png", Qt::yellow);
    add_card("covers/late.png");
    ASSERT_TRUE(wait_for([&] { return lines_starting(console, SWAPPED) == 2; }));
    settle();
    zuvek::image_loader::_refresh_ui_screen(app.data());
    QTest::qWait(100);
    EXPECT_EQ(lines_starting(console, SWAPPED + "ready.png"), 1u);
    EXPECT_EQ(lines_starting(console, SWAPPED + "late.png"), 1u);
    EXPECT_EQ(lines_starting(console, SWAPPED), 2u);
}

// A label that shows its copy is swapped again only once its path names another picture.
TEST_F(CoverLoader, AShownCopyIsSwappedAgainWhenTheLabelNamesAnotherPicture) {
    write_copy("250x180_first.png", Qt::darkGreen);
    write_copy("250x180_second.png", Qt::darkMagenta);
    QLabel* label = add_card("covers/first.png");
    for (int refresh = 0; refresh < 2; ++refresh) {
        zuvek::image_loader::_refresh_ui_screen(app.data());
        ASSERT_TRUE(wait_for_posted(*app));
    }
    EXPECT_EQ(lines_starting(console, SWAPPED + "first.png"), 1u);
    label->setProperty(zuvek::image_loader::AVATAR_PATH, "covers/second.png");
    zuvek::image_loader::_refresh_ui_screen(app.data());
    ASSERT_TRUE(wait_for([&] { return lines_starting(console, SWAPPED + "second.png") == 1; }));
    EXPECT_TRUE(is_colour(centre_of(label->pixmap()), Qt::darkMagenta));
    EXPECT_EQ(label->property(zuvek::image_loader::LOADED_PATH).toString(),
              QString::fromStdString(cached_file("250x180_second.png")));
    EXPECT_EQ(lines_starting(console, SWAPPED), 2u);
}

TEST_F(CoverLoader, AnUnreadableCopyShowsDarkGreyAndIsNotRetried) {
    fs::create_directories("cache");
    std::ofstream("cache/250x180_broken.png") << "\x89PNG broken";
    QLabel* broken = add_card("covers/broken.png");
    ASSERT_EQ(lines_starting(console, "[ImageLoader Fallback] Ошибка чтения: "), 1u);
    for (int refresh = 0; refresh < 2; ++refresh) {
        zuvek::image_loader::_refresh_ui_screen(app.data());
        QTest::qWait(100);
    }
    EXPECT_EQ(broken->pixmap().toImage().pixelColor(5, 5), QColor(40, 40, 40));
    EXPECT_EQ(lines_starting(console, "[ImageLoader Fallback] Ошибка чтения: "), 2u);
    EXPECT_EQ(lines_starting(console, SWAPPED + "broken.png"), 1u);
}

#ifdef _WIN32
// A copy just put in place is still held by the move that put it there, open for deletion; a
// reader that does not share deletion is refused for that moment, and the card would keep the
// unreadable grey for good.
TEST_F(CoverLoader, ACopyStillHeldByItsMoveIsShown) {
    write_copy("250x180_moved.png", Qt::darkCyan);
    HANDLE move = CreateFileW(L"cache\\250x180_moved.png", DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(move, INVALID_HANDLE_VALUE);
    QLabel* card = add_card("covers/moved.png");
    CloseHandle(move);
    EXPECT_TRUE(is_colour(centre_of(card->pixmap()), Qt::darkCyan));
    EXPECT_EQ(lines_starting(console, "[ImageLoader Fallback] "), 0u)
        << ::testing::PrintToString(console.lines());
}
#endif

// Every way a download can fail keeps its placeholder and still sets off a refresh, which
// swaps in any other cover whose copy is ready.
TEST_F(CoverLoader, AFailedDownloadPrintsItsLineAndRefreshesTheOthers) {
    std::string bytes = encode_picture(Qt::red, QSize(300, 200));
    server.add_late("/covers/late.png", bytes, 3s);
    server.add_stalling("/covers/stall.png", bytes, 3s);
    server.add("/covers/huge.png", png_claiming(10000, 10000));
    SilentPort silent;
    struct Case {
        const char* server_path;
        bool silent_server;
        std::string line;  // empty: none
    } cases[] = {
        {"covers\\absent.png", false, ""},
        {"covers\\late.png", false,
         "[ImageLoader] Превышено время ожидания ответа от сервера для: covers\\late.png"},
        {"covers\\connect.png", true,
         "[ImageLoader] Превышено время ожидания ответа от сервера для: covers\\connect.png"},
        {"covers\\stall.png", false, "[ImageLoader] Ошибка скачивания: "},
        {"covers\\huge.png", false,
         "[ImageLoader] Ошибка скачивания: Картинка слишком большая: 10000×10000 точек, больше 50 "
         "мегапикселей"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server_path);
        std::optional<UseServer> elsewhere;
        if (c.silent_server)
            elsewhere.emplace(silent.origin(), server.https().ca_file());
        // Drawn with its copy already on disk: only a refresh records it and prints its line.
        std::string ready_name = "ready_" + std::to_string(++round) + ".png";
        write_copy("250x180_" + ready_name, Qt::blue);
        QLabel* ready = add_card("covers/" + ready_name);
        QLabel* failing = add_card(c.server_path);
        ASSERT_TRUE(wait_for([&] { return lines_starting(console, SWAPPED + ready_name) == 1; }));
        settle();
        EXPECT_TRUE(is_colour(centre_of(ready->pixmap()), Qt::blue));
        EXPECT_TRUE(shows_placeholder(failing->pixmap(), COVER));
        if (!c.line.empty()) {
            EXPECT_EQ(lines_starting(console, c.line), 1u);
        }
        EXPECT_FALSE(fs::exists("cache/" + zuvek::imaging::base_name(c.server_path)));
    }
    EXPECT_EQ(lines_starting(console, "[ImageLoader] ") - lines_starting(console, SWAPPED), 4u)
        << "a 404 prints nothing";
}

TEST_F(CoverLoader, ASourceWithoutCopyStartsAResizeForEveryRequest) {
    fs::create_directories("cache");
    std::ofstream("cache/local.png", std::ios::binary)
        << encode_picture(Qt::darkYellow, QSize(500, 360));
    // A resize that ended between the two requests would leave the second card a ready copy and
    // nothing to resize.
    const auto both_asked = hold_picture_workers();
    QLabel* first = add_card("covers/local.png");
    QLabel* second = add_card("covers/local.png");
    both_asked->release();
    const std::string done =
        "[ImageLoader] Фоновый ресайз завершен: " + cached_file("250x180_local.png");
    ASSERT_TRUE(wait_for([&] { return lines_starting(console, done) == 2; }))
        << ::testing::PrintToString(console.lines());
    ASSERT_TRUE(wait_for([&] { return lines_starting(console, SWAPPED) == 2; }));
    for (QLabel* label : {first, second})
        EXPECT_TRUE(is_colour(centre_of(label->pixmap()), Qt::darkYellow));
    EXPECT_EQ(server.requests_for("/covers/local.png"), 0u);
}

// The downloads under way finish and keep their copies; those still waiting for a worker were
// for cards that are gone with the window, and are skipped.
TEST_F(CoverLoader, ClosingTheWindowWhileDownloadsRunRaisesNothing) {
    const int running = static_cast<int>(zuvek::cache::picture_workers().workers());
    const int cards = running + 2;
    for (int card = 0; card < cards; ++card) {
        server.add_picture("/" + cover_path(card), colour_of(card));
    }
    server.hold();
    for (int card = 0; card < cards; ++card)
        add_card(cover_path(card));
    ASSERT_TRUE(wait_for([&] { return server.https().request_count() >= std::size_t(running); }));
    delete app.data();
    server.release();
    ASSERT_TRUE(wait_until_no_download());
    QTest::qWait(300);
    for (int card = 0; card < cards; ++card) {
        EXPECT_EQ(fs::exists("cache/250x180_cover_" + std::to_string(card) + ".png"),
                  card < running)
            << card;
    }
    EXPECT_EQ(lines_starting(console, SWAPPED), 0u);
    EXPECT_EQ(lines_starting(console, "[ImageLoader] Не удалось"), 0u);
    EXPECT_EQ(lines_starting(console, "[ImageLoader] Ошибка"), 0u);
}

}  // namespace
