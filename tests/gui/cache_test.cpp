#include "app/utils/cache.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/api.h"
#include "pictures.h"
#include "support/hostile_replies.h"
#include "support/picture_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zuvek::test;
using zuvek::cache::get_photo_image;

const QSize SMALL(60, 60);

class PhotoCache : public ::testing::Test {
  protected:
    void SetUp() override {
        zuvek::cache::photo_loader().set_fetch_limits({2s, 2s});
        zuvek::api::set_token(std::nullopt);
    }
    void TearDown() override {
        server.release();
        EXPECT_TRUE(wait_for([] { return zuvek::cache::photo_loader()._loading_files().empty(); }));
        zuvek::api::set_token(std::nullopt);
    }

    bool wait_for_copy(const std::string& name) {
        return wait_for([&] {
            return console.contains("[Async Cache] Фоновый ресайз завершен: " + cached_file(name));
        });
    }
    bool wait_until_no_download() {
        return wait_for([] { return zuvek::cache::photo_loader()._loading_files().empty(); });
    }

    TempWorkDir work;
    PictureServer server;
    ConsoleCapture console;
};

// Paths whose base name could not be a file of the cache folder count as no path.
TEST_F(PhotoCache, NoPathGivesTheDefaultAvatarAtTheSizeWithoutNetwork) {
    server.add_picture("/covers/..", Qt::red);
    server.add_picture("/C:evil.png", Qt::red);
    for (const auto& path :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("covers/"), std::optional<std::string>("covers\\.."),
          std::optional<std::string>("C:evil.png")}) {
        QPixmap picture = get_photo_image(path, SMALL);
        EXPECT_EQ(picture.size(), SMALL);
        EXPECT_TRUE(shows_placeholder(picture, SMALL));
    }
    EXPECT_TRUE(wait_until_no_download());
    EXPECT_EQ(files_in("."), std::vector<std::string>{"cache"});
    QPixmap full = get_photo_image(std::nullopt);
    EXPECT_EQ(premultiplied(full.toImage()), premultiplied(zuvek::imaging::draw_default_avatar()))
        << "the default size shows the avatar unscaled";
    EXPECT_EQ(server.https().request_count(), 0u);
    EXPECT_EQ(files_in("cache"), std::vector<std::string>{"default_avatar.png"});
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(PhotoCache, AMissingPictureIsDownloadedOnceAndReadyForTheNextRequest) {
    server.add_picture("/uploads/covers/abc.png", Qt::blue);
    server.hold();
    EXPECT_TRUE(shows_placeholder(get_photo_image("uploads\\covers\\abc.png", SMALL), SMALL));
    EXPECT_TRUE(shows_placeholder(get_photo_image("uploads\\covers\\abc.png", SMALL), SMALL));
    ASSERT_TRUE(wait_for([&] { return server.requests_for("/uploads/covers/abc.png") == 1; }));
    QTest::qWait(200);  // time for a second download, were there one, to reach the server
    EXPECT_EQ(server.requests_for("/uploads/covers/abc.png"), 1u);
    server.release();
    ASSERT_TRUE(wait_for_copy("60x60_abc.png"));
    ASSERT_TRUE(wait_until_no_download());

    EXPECT_EQ(server.requests_for("/uploads/covers/abc.png"), 1u);
    QPixmap ready = get_photo_image("uploads\\covers\\abc.png", SMALL);
    EXPECT_EQ(ready.size(), SMALL);
    EXPECT_TRUE(is_colour(centre_of(ready), Qt::blue));
    EXPECT_EQ(files_in("cache"),
              (std::vector<std::string>{"60x60_abc.png", "abc.png", "default_avatar.png"}));
}

TEST_F(PhotoCache, OneDownloadServesEverySizeAndEveryFolderWithThatBaseName) {
    server.add_picture("/media/abc.png", Qt::red);
    get_photo_image("media/abc.png", SMALL);
    ASSERT_TRUE(wait_for_copy("60x60_abc.png"));
    ASSERT_TRUE(wait_until_no_download());

    EXPECT_TRUE(shows_placeholder(get_photo_image("media/abc.png", QSize(80, 80)), QSize(80, 80)));
    ASSERT_TRUE(wait_for_copy("80x80_abc.png"));
    QPixmap other_folder = get_photo_image("uploads\\covers\\abc.png", QSize(80, 80));
    EXPECT_TRUE(is_colour(centre_of(other_folder), Qt::red));

    EXPECT_EQ(server.https().request_count(), 1u);
    EXPECT_EQ(QImage("cache/60x60_abc.png").size(), SMALL);
    EXPECT_EQ(QImage("cache/80x80_abc.png").size(), QSize(80, 80));
}

TEST_F(PhotoCache, AFailedDownloadLeavesNothingAndTheNextRequestTriesAgain) {
    server.add("/covers/huge.png", png_claiming(10000, 10000));
    const std::string failed = "[Async Cache] Ошибка скачивания: ";
    struct Case {
        const char* name;
        const char* server_path;
        bool server_gone;
        std::string line;  // what each attempt prints, or its start; empty: nothing
    } cases[] = {
        {"404", "covers/missing.png", false, ""},
        {"no connection", "covers/missing.png", true, failed},
        {"too many pixels", "covers/huge.png", false,
         failed + "Картинка слишком большая: 10000×10000 точек, больше 50 мегапикселей"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<UseServer> nowhere;
        if (c.server_gone)
            nowhere.emplace("https://127.0.0.1:1", server.https().ca_file());
        const std::size_t before = server.https().request_count();
        const std::size_t printed_before = console.lines().size();
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_TRUE(shows_placeholder(get_photo_image(c.server_path, SMALL), SMALL));
            ASSERT_TRUE(wait_until_no_download());
        }
        EXPECT_EQ(server.https().request_count() - before, c.server_gone ? 0u : 2u);
        const auto lines = console.lines();
        const std::vector<std::string> printed(lines.begin() + printed_before, lines.end());
        EXPECT_EQ(printed.size(), c.line.empty() ? 0u : 2u) << "one line for each attempt";
        for (const auto& line : printed)
            EXPECT_TRUE(line.starts_with(c.line)) << line;
        EXPECT_EQ(files_in("cache"), std::vector<std::string>{"default_avatar.png"});
    }
}

TEST_F(PhotoCache, TheBearerTokenIsSentOnlyWhileOneIsHeldAndNoUserAgentOfItsOwn) {
    server.add_picture("/a.png", Qt::green);
    server.add_picture("/b.png", Qt::green);
    get_photo_image("a.png", SMALL);
    ASSERT_TRUE(wait_for_copy("60x60_a.png"));
    zuvek::api::set_token("s3cr3t");
    get_photo_image("b.png", SMALL);
    ASSERT_TRUE(wait_for_copy("60x60_b.png"));

    auto requests = server.https().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].has_header("Authorization"));
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer s3cr3t");
    for (const auto& request : requests)
        EXPECT_FALSE(request.has_header("User-Agent"));
}

TEST_F(PhotoCache, ASourceWithoutCopyStartsAResizeOnEveryRequest) {
    fs::create_directory("cache");
    std::ofstream("cache/local.jpg", std::ios::binary)
        << encode_picture(Qt::yellow, QSize(120, 90), "JPEG");
    // A resize that ended between the two requests would leave the second a ready copy and
    // nothing to resize.
    const auto both_asked = hold_picture_workers();
    EXPECT_TRUE(shows_placeholder(get_photo_image("covers/local.jpg", SMALL), SMALL));
    EXPECT_TRUE(shows_placeholder(get_photo_image("covers/local.jpg", SMALL), SMALL));
    both_asked->release();
    const std::string done =
        "[Async Cache] Фоновый ресайз завершен: " + cached_file("60x60_local.jpg");
    ASSERT_TRUE(wait_for([&] { return lines_starting(console, done) == 2; }));
    EXPECT_TRUE(is_colour(centre_of(get_photo_image("covers/local.jpg", SMALL)), Qt::yellow));
    EXPECT_EQ(server.https().request_count(), 0u);
}

TEST_F(PhotoCache, AnUndecodableSourceGivesAResizeErrorAndNoCopy) {
    fs::create_directory("cache");
    std::ofstream("cache/junk.png") << "not a picture";
    get_photo_image("covers/junk.png", SMALL);
    ASSERT_TRUE(
        wait_for([&] { return lines_starting(console, "[Async Cache] Ошибка ресайза: "); }));
    EXPECT_FALSE(fs::exists("cache/60x60_junk.png"));
}

TEST_F(PhotoCache, ACorruptCopyGivesDarkGreyAndTheFallBackLineEveryTime) {
    fs::create_directory("cache");
    std::ofstream("cache/60x60_bad.png") << "\x89PNG garbage";
    for (int request = 1; request <= 2; ++request) {
        QPixmap picture = get_photo_image("covers/bad.png", SMALL);
        EXPECT_EQ(picture.size(), SMALL);
        EXPECT_EQ(picture.toImage().pixelColor(0, 0), QColor(40, 40, 40));
        EXPECT_EQ(picture.toImage().pixelColor(59, 59), QColor(40, 40, 40));
        EXPECT_EQ(lines_starting(console, "[Cache Fallback] Сбой чтения: "), std::size_t(request));
    }
    EXPECT_EQ(server.https().request_count(), 0u);
}

TEST_F(PhotoCache, ACopyOfTheWrongSizeIsStretchedWithNearestNeighbour) {
    fs::create_directory("cache");
    QImage stripes(2, 1, QImage::Format_RGB32);
    stripes.setPixelColor(0, 0, Qt::red);
    stripes.setPixelColor(1, 0, Qt::blue);
    ASSERT_TRUE(stripes.save("cache/60x60_stripes.png"));
    QImage shown = get_photo_image("stripes.png", SMALL).toImage();
    ASSERT_EQ(shown.size(), SMALL);
    for (int x : {0, 29})
        EXPECT_EQ(shown.pixelColor(x, 30), QColor(Qt::red)) << x;
    for (int x : {30, 59})
        EXPECT_EQ(shown.pixelColor(x, 30), QColor(Qt::blue)) << x;
}

TEST_F(PhotoCache, TheDefaultAvatarIsDrawnAgainPixelForPixelAfterDeletion) {
    zuvek::cache::_ensure_dir();
    auto file = zuvek::cache::_generate_default_avatar();
    EXPECT_EQ(file, fs::path("cache") / "default_avatar.png");
    QImage first(QString::fromStdString(file.string()));
    fs::remove(file);
    get_photo_image(std::nullopt, SMALL);
    QImage again(QString::fromStdString(file.string()));
    EXPECT_FALSE(again.isNull());
    EXPECT_EQ(again, first);
}

}  // namespace
