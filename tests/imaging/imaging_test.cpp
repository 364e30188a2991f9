#include "imaging/imaging.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <thread>

#include "core/atomic_file.h"
#include "core/cache_trim.h"
#include "platform/files.h"
#include "support/files.h"
#include "support/https_server.h"

namespace {

namespace fs = std::filesystem;
using zuvek::imaging::CacheState;

bool is_png(const fs::path& file) {
    return zuvek::test::read_file(file).starts_with("\x89PNG");
}
bool is_jpeg(const fs::path& file) {
    return zuvek::test::read_file(file).starts_with("\xFF\xD8");
}

std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    return files;
}

// A picture whose left half is red and right half blue.
QImage two_halves(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter(&image).fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

QColor pixel(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

TEST(CacheNames, BaseNameIsThePartAfterTheLastSlashOfEitherKind) {
    struct Case {
        const char* server_path;
        const char* base;
    } cases[] = {
        {"uploads\\covers\\abc.png", "abc.png"},
        {"media/abc.png", "abc.png"},
        {"abc.png", "abc.png"},
        {"/storage/covers/x.jpeg", "x.jpeg"},
        {"mixed\\dirs/and\\кот 1.jpg", "кот 1.jpg"},
        {"folder/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zuvek::imaging::base_name(c.server_path), c.base);
}

TEST(CacheNames, CopiesAreNamedBySizeThenBaseName) {
    auto paths = zuvek::imaging::cache_paths("cache", "uploads\\covers\\abc.png", QSize(60, 80));
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->base_name, "abc.png");
    EXPECT_EQ(paths->source, fs::path("cache") / "abc.png");
    EXPECT_EQ(paths->resized, fs::path("cache") / "60x80_abc.png");
    EXPECT_EQ(zuvek::imaging::resized_name(QSize(250, 180), "кот.jpg"), "250x180_кот.jpg");
}

TEST(CacheNames, NamesThatWouldLeaveTheFolderAreNoCacheFile) {
    for (const char* server_path :
         {"", "covers/", "a/..", "..", "a\\.", "C:evil.png", "covers/stream.png:hidden"}) {
        EXPECT_FALSE(zuvek::imaging::cache_paths("cache", server_path, QSize(60, 60)))
            << server_path;
    }
}

TEST(CacheLookup, StateFollowsTheFilesOnDisk) {
    zuvek::test::TempWorkDir work;
    fs::create_directory("cache");
    const QSize size(60, 60);
    using zuvek::imaging::look_up;

    EXPECT_EQ(look_up("cache", std::nullopt, size).state, CacheState::no_picture);
    EXPECT_EQ(look_up("cache", "", size).state, CacheState::no_picture);
    EXPECT_EQ(look_up("cache", "covers/..", size).state, CacheState::no_picture);
    EXPECT_EQ(look_up("cache", "covers/a.png", size).state, CacheState::missing);
    zuvek::test::write_file("cache/a.png", "source");
    EXPECT_EQ(look_up("cache", "covers/a.png", size).state, CacheState::source_only);
    EXPECT_EQ(look_up("cache", "covers/a.png", QSize(80, 80)).state, CacheState::source_only);
    zuvek::test::write_file("cache/60x60_a.png", "copy");
    EXPECT_EQ(look_up("cache", "covers/a.png", size).state, CacheState::ready);
    fs::remove("cache/a.png");
    EXPECT_EQ(look_up("cache", "other\\a.png", size).state, CacheState::ready);
}

TEST(DefaultAvatar, PixelsAtTheCornersAndEdgesOfEveryRectangle) {
    const QColor clear(30, 30, 0, 0), black(0, 0, 0), face("#81C784"), mouth("#388E3C"),
        highlight("#A5D6A7");
    struct Case {
        int x, y;
        QColor colour;
    } cases[] = {
        // Background, and just outside the face on each side.
        {0, 0, clear},
        {149, 149, clear},
        {29, 40, clear},
        {30, 39, clear},
        {121, 120, clear},
        {120, 121, clear},
        {75, 39, clear},
        {29, 80, clear},
        // Face: the outline is two pixels wide, inside the edge.
        {30, 40, black},
        {120, 40, black},
        {30, 120, black},
        {120, 120, black},
        {31, 41, black},
        {119, 119, black},
        {31, 100, black},
        {75, 119, black},
        {32, 42, face},
        {118, 42, face},
        {32, 118, face},
        {118, 118, face},
        // Eye marks.
        {50, 60, black},
        {60, 80, black},
        {50, 80, black},
        {60, 60, black},
        {49, 70, face},
        {61, 70, face},
        {55, 59, face},
        {55, 81, face},
        {40, 60, black},
        {45, 80, black},
        {39, 70, face},
        {46, 70, face},
        {42, 81, face},
        {90, 60, black},
        {100, 80, black},
        {89, 70, face},
        {101, 70, face},
        {95, 59, face},
        {105, 60, black},
        {110, 80, black},
        {104, 70, face},
        {111, 70, face},
        {107, 81, face},
        // Mouth.
        {70, 90, mouth},
        {80, 95, mouth},
        {70, 95, mouth},
        {80, 90, mouth},
        {69, 92, face},
        {81, 92, face},
        {75, 89, face},
        {75, 96, face},
        // Highlight, drawn last, over the face.
        {40, 50, highlight},
        {50, 55, highlight},
        {40, 55, highlight},
        {50, 50, highlight},
        {39, 52, face},
        {51, 52, face},
        {45, 49, face},
        {45, 56, face},
    };
    QImage avatar = zuvek::imaging::draw_default_avatar();
    ASSERT_EQ(avatar.size(), QSize(150, 150));
    for (const auto& c : cases) {
        EXPECT_EQ(pixel(avatar, c.x, c.y).rgba(), c.colour.rgba()) << c.x << "," << c.y;
    }
}

TEST(DefaultAvatar, SavedAsPngWithTheDrawnPixels) {
    zuvek::test::TempWorkDir work;
    zuvek::imaging::save_default_avatar("avatar.png");
    ASSERT_TRUE(is_png("avatar.png"));
    QImage saved("avatar.png");
    QImage drawn = zuvek::imaging::draw_default_avatar();
    EXPECT_EQ(saved.convertToFormat(QImage::Format_ARGB32), drawn);
    EXPECT_EQ(files_in("."), std::vector<fs::path>{"./avatar.png"});
}

TEST(LanczosResize, StretchesToExactlyTheSizeKeepingTheFormatOfTheExtension) {
    zuvek::test::TempWorkDir work;
    struct Case {
        const char* source;
        const char* format;
        QSize source_size;
        QSize size;
        const char* target;
        bool (*has_format)(const fs::path&);
    } cases[] = {
        {"wide.png", "PNG", {400, 100}, {60, 60}, "60x60_wide.png", is_png},
        {"tall.jpg", "JPEG", {90, 300}, {80, 80}, "80x80_tall.jpg", is_jpeg},
        // Large enough for the decoder to shrink while loading.
        {"photo.jpeg", "JPEG", {4000, 3000}, {250, 180}, "250x180_photo.jpeg", is_jpeg},
        {"up.png", "PNG", {10, 10}, {150, 150}, "150x150_up.png", is_png},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(
            two_halves(c.source_size.width(), c.source_size.height()).save(c.source, c.format, 95));
        zuvek::imaging::resize_to_file(c.source, c.target, c.size);
        EXPECT_TRUE(c.has_format(c.target)) << c.target;
        QImage copy(c.target);
        ASSERT_EQ(copy.size(), c.size) << c.target;
        int y = c.size.height() / 2;
        EXPECT_LT(pixel(copy, 2, y).blue(), 40) << c.target;
        EXPECT_GT(pixel(copy, 2, y).red(), 215) << c.target;
        EXPECT_GT(pixel(copy, c.size.width() - 3, y).blue(), 215) << c.target;
        EXPECT_LT(pixel(copy, c.size.width() - 3, y).red(), 40) << c.target;
    }
    EXPECT_EQ(files_in(".").size(), 8u) << "no temporary file is left behind";
}

TEST(LanczosResize, TransparentPixelsDoNotDarkenTheirNeighbours) {
    zuvek::test::TempWorkDir work;
    QImage source(200, 200, QImage::Format_ARGB32);
    source.fill(QColor(30, 30, 0, 0));
    QPainter(&source).fillRect(100, 0, 100, 200, Qt::white);
    ASSERT_TRUE(source.save("glass.png"));
    zuvek::imaging::resize_to_file("glass.png", "50x50_glass.png", QSize(50, 50));
    QImage copy = QImage("50x50_glass.png").convertToFormat(QImage::Format_ARGB32);
    for (int x = 20; x < 30; ++x) {
        QColor c = pixel(copy, x, 25);
        if (c.alpha() < 16)
            continue;
        EXPECT_GE(c.red(), 245) << x;
        EXPECT_GE(c.blue(), 245) << x;
    }
    EXPECT_GT(pixel(copy, 40, 25).alpha(), 250);
    EXPECT_EQ(pixel(copy, 5, 25).alpha(), 0);
}

TEST(LanczosResize, FailuresThrowAndLeaveNoCopy) {
    zuvek::test::TempWorkDir work;
    zuvek::test::write_file("broken.png", "this is no picture");
    ASSERT_TRUE(two_halves(20, 20).save("notes.txt", "PNG"));
    struct Case {
        const char* source;
        const char* target;
    } cases[] = {
        {"broken.png", "60x60_broken.png"},
        {"missing.png", "60x60_missing.png"},
        {"notes.txt", "60x60_notes.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(zuvek::imaging::resize_to_file(c.source, c.target, QSize(60, 60)),
                     std::exception)
            << c.source;
        EXPECT_FALSE(fs::exists(c.target)) << c.target;
    }
    EXPECT_EQ(files_in(".").size(), 2u);
}

TEST(LoadAtSize, AFileOfTheRightSizeIsUsedUnchanged) {
    zuvek::test::TempWorkDir work;
    QImage original = two_halves(60, 60);
    original.setPixelColor(7, 9, QColor(1, 2, 3));
    ASSERT_TRUE(original.save("a.png"));
    QImage loaded = zuvek::imaging::load_at_size("a.png", QSize(60, 60));
    EXPECT_EQ(loaded.convertToFormat(QImage::Format_RGB32), original);
}

TEST(LoadAtSize, AFileOfAnotherSizeIsStretchedWithNearestNeighbour) {
    zuvek::test::TempWorkDir work;
    QImage quads(2, 2, QImage::Format_RGB32);
    const QColor colours[2][2] = {{QColor(255, 0, 0), QColor(0, 255, 0)},
                                  {QColor(0, 0, 255), QColor(255, 255, 0)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            quads.setPixelColor(x, y, colours[y][x]);
    ASSERT_TRUE(quads.save("quads.png"));
    QImage loaded = zuvek::imaging::load_at_size("quads.png", QSize(6, 4));
    ASSERT_EQ(loaded.size(), QSize(6, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(pixel(loaded, x, y).rgb(), colours[y / 2][x / 3].rgb()) << x << "," << y;
}

TEST(LoadAtSize, MissingOrCorruptFilesThrowTheDecodersText) {
    zuvek::test::TempWorkDir work;
    zuvek::test::write_file("corrupt.png", "\x89PNG but then nothing useful");
    for (const char* file : {"corrupt.png", "absent.png"}) {
        try {
            zuvek::imaging::load_at_size(file, QSize(10, 10));
            ADD_FAILURE() << file;
        } catch (const std::exception& e) {
            EXPECT_STRNE(e.what(), "") << file;
        }
    }
    QImage grey = zuvek::imaging::unreadable_picture(QSize(7, 5));
    ASSERT_EQ(grey.size(), QSize(7, 5));
    EXPECT_EQ(pixel(grey, 0, 0).rgba(), QColor(40, 40, 40, 255).rgba());
    EXPECT_EQ(pixel(grey, 6, 4).rgba(), QColor(40, 40, 40, 255).rgba());
}

TEST(AtomicWrite, AReaderSeesTheOldFileOrTheWholeNewOneNeverAPart) {
    zuvek::test::TempWorkDir work;
    const std::string a(512 * 1024, 'a'), b(512 * 1024, 'b');
    zuvek::write_file_atomically("pic.png", a);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            std::string seen = zuvek::platform::read_whole_file("pic.png").value_or("");
            if (seen != a && seen != b)
                ++torn;
        }
    });
    for (int i = 0; i < 100; ++i)
        zuvek::write_file_atomically("pic.png", i % 2 ? a : b);
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(zuvek::test::read_file("pic.png"), a);
    EXPECT_EQ(files_in(".").size(), 1u);
}

// The trim deletes pictures by their extension; a file being written must not look like one.
TEST(AtomicWrite, TheStartUpTrimNeverTakesAFileBeingWritten) {
    zuvek::test::TempWorkDir work;
    zuvek::test::ConsoleCapture console;
    fs::create_directory("cache");
    const std::string bytes(256 * 1024, 'x');
    std::atomic<bool> done{false};
    std::thread trimmer([&] {
        while (!done)
            zuvek::clean_cache(0);
    });
    int failures = 0;
    for (int i = 0; i < 200; ++i) {
        try {
            zuvek::write_file_atomically("cache/" + std::to_string(i % 4) + ".png", bytes);
        } catch (const std::exception&) {
            ++failures;
        }
    }
    done = true;
    trimmer.join();
    EXPECT_EQ(failures, 0);
    for (const auto& file : files_in("cache"))
        EXPECT_EQ(file.extension(), ".png") << file;
}

TEST(AtomicWrite, AFolderThatDoesNotExistFailsWithTheFileName) {
    zuvek::test::TempWorkDir work;
    try {
        zuvek::write_file_atomically("nowhere/pic.png", "x");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("nowhere/pic.png"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(files_in(".").empty());
}

}  // namespace
