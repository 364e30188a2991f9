#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "store/demo.h"
#include "store_fixture.h"

namespace zuvek::test {
namespace {

using testing::HasSubstr;

using CatalogueTest = StoreTest;

struct ZipEntry {
    std::string name;
    std::string content;
    bool executable = false;
};

std::vector<ZipEntry> read_zip(const std::filesystem::path& file) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    std::vector<ZipEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, i, 0, &stat);
        std::string content(stat.size, '\0');
        if (zip_file_t* entry = zip_fopen_index(archive, i, 0)) {
            zip_fread(entry, content.data(), content.size());
            zip_fclose(entry);
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, i, 0, &system, &attributes);
        entries.push_back(
            {stat.name, content, system == ZIP_OPSYS_UNIX && (attributes >> 16) & 0100});
    }
    zip_discard(archive);
    return entries;
}

std::vector<std::string> names(const std::vector<ZipEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries)
        result.push_back(entry.name);
    return result;
}

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DemoCatalogueTest : public StoreTest {
  protected:
    // Every demo game, bought by a fresh account so that each package can be downloaded.
    void SetUp() override {
        token = new_account("buyer");
        for (const auto& game : body(call("GET", "/games/", std::nullopt, token))) {
            games[game["title"]] = game;
            call("POST", "/library/" + std::to_string(game["id"].get<int>()) + "/", std::nullopt,
                 token);
        }
    }

    http::Response package(const std::string& title) {
        return call("GET",
                    "/games/" + std::to_string(games.at(title)["id"].get<int>()) + "/download/",
                    std::nullopt, token);
    }

    std::vector<ZipEntry> zip_of(const std::string& title) {
        return read_zip(write_file(title + ".zip", package(title).body));
    }

    std::string token;
    std::map<std::string, json> games;
};

TEST_F(DemoCatalogueTest, OffersFreeAndPaidGamesWithPicturesAndTrickyTitles) {
    ASSERT_EQ(games.size(), 6u);
    int free = 0, paid = 0;
    for (const auto& [title, game] : games) {
        (game["price"] == 0 ? free : paid)++;
        EXPECT_THAT(game["version"].get<std::string>(),
                    testing::MatchesRegex("[0-9]+(\\.[0-9]+)+"));
        EXPECT_FALSE(game["description"].get<std::string>().empty());
        auto cover = call("GET", "/" + game["cover_path"].get<std::string>());
        EXPECT_EQ(cover.status, 200) << title;
        EXPECT_TRUE(cover.body.starts_with("\x89PNG")) << title;
    }
    EXPECT_GE(free, 1);
    EXPECT_GE(paid, 1);
    EXPECT_TRUE(games.contains("Star Courier: Deluxe Edition"));
    EXPECT_TRUE(games.contains("Тайга"));
}

TEST_F(DemoCatalogueTest, PackagesCoverTheShapesTheLauncherUnpacks) {
    EXPECT_THAT(names(zip_of("Neon Drift")), testing::Each(testing::StartsWith("Neon Drift/")));

    auto flat = zip_of("Pixel Siege");
    EXPECT_THAT(names(flat),
                testing::IsSupersetOf({"PixelSiege.exe", "CrashReporter.exe", "Uninstall.exe"}));
    for (const auto& entry : flat) {
        if (entry.name.ends_with(".exe") && entry.name != "PixelSiege.exe") {
            EXPECT_LT(entry.content.size(), flat[0].content.size()) << entry.name;
        }
    }

    auto bare = package("Star Courier: Deluxe Edition");
    EXPECT_EQ(bare.status, 200);
    EXPECT_THAT(bare.headers["content-disposition"], HasSubstr("filename*=UTF-8''StarCourier.exe"));
    EXPECT_TRUE(bare.body.starts_with("#!/bin/sh"));

    auto cyrillic = package("Тайга");
    EXPECT_THAT(cyrillic.headers["content-disposition"],
                HasSubstr("filename*=UTF-8''%D0%A2%D0%B0%D0%B9%D0%B3%D0%B0.zip"));
    EXPECT_THAT(names(read_zip(write_file("taiga.zip", cyrillic.body))),
                testing::Contains("Тайга/Тайга.exe"));
}

TEST_F(DemoCatalogueTest, TheGameProgramRecordsThatItRanAndWhere) {
    const auto entries = zip_of("Neon Drift");
    auto program = std::find_if(entries.begin(), entries.end(), [](const ZipEntry& e) {
        return e.name == "Neon Drift/NeonDrift.exe";
    });
    ASSERT_NE(program, entries.end());
    ASSERT_TRUE(program->executable);

    const auto folder = write_file("installed/NeonDrift.exe", program->content).parent_path();
    std::filesystem::permissions(folder / "NeonDrift.exe", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    const std::string command = "cd '" + folder.string() + "' && ./NeonDrift.exe";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_text(folder / store::kDemoRunRecord),
              "Neon Drift 1.0\n" + folder.string() + "\n");
}

TEST_F(CatalogueTest, AGameAlreadyOwnedIsRefusedWithTheWordsTheStoreLooksFor) {
    const std::string token = player_token();
    auto owned = call("POST", "/library/1/", std::nullopt, token);
    EXPECT_EQ(owned.status, 400);
    EXPECT_THAT(detail(owned), HasSubstr("уже в библиотеке"));
    EXPECT_EQ(body(call("GET", "/library/", std::nullopt, token)).size(), 2u);

    for (const std::string path : {"/library/999/", "/library/99999999999999999999999/"}) {
        auto missing = call("POST", path, std::nullopt, token);
        EXPECT_EQ(missing.status, 404) << path;
        EXPECT_FALSE(detail(missing).empty()) << path;
    }
}

TEST_F(CatalogueTest, DownloadsNeedTheGameInTheLibrary) {
    auto refused = call("GET", "/games/2/download/", std::nullopt, player_token());
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(detail(refused), "Игры нет в вашей библиотеке");
}

TEST_F(CatalogueTest, DownloadsHonourASingleByteRange) {
    const std::string token = player_token();
    const std::string whole = call("GET", "/games/1/download/", std::nullopt, token).body;
    ASSERT_GT(whole.size(), 20u);
    struct Case {
        std::string range;
        long status;
        std::string body;
    };
    for (const Case& c :
         {Case{"bytes=0-9", 206, whole.substr(0, 10)}, Case{"bytes=10-", 206, whole.substr(10)},
          Case{"bytes=-5", 206, whole.substr(whole.size() - 5)}, Case{"bytes=0-1,4-5", 200, whole},
          Case{"bytes=999999-", 416, ""}}) {
        http::Request request;
        request.url = url("/games/1/download/");
        request.headers = {{"Range", c.range}};
        auto response = send(request, token);
        EXPECT_EQ(response.status, c.status) << c.range;
        if (c.status == 416) {
            EXPECT_EQ(response.headers["content-range"], "bytes */" + std::to_string(whole.size()));
            EXPECT_EQ(detail(response), "Запрошенный диапазон вне файла");
        } else {
            EXPECT_EQ(response.body, c.body) << c.range;
        }
    }
    // Only file downloads take a range; a JSON answer stays whole.
    http::Request listing;
    listing.url = url("/library/");
    listing.headers = {{"Range", "bytes=5000-"}};
    auto library = send(listing, token);
    EXPECT_EQ(library.status, 200);
    EXPECT_EQ(body(library).size(), 2u);
}

TEST_F(CatalogueTest, StorageServesPicturesOnlyAndNeverLeavesItsFolder) {
    // A link inside the public folder that points at the database.
    std::filesystem::create_symlink(data() / "store.db",
                                    data() / "storage" / "covers" / "link.png");
    const std::string package =
        std::filesystem::directory_iterator(data() / "packages")->path().filename();
    for (const std::string& path : std::vector<std::string>{
             "/storage/%2e%2e/store.db", "/storage/covers/%2e%2e/%2e%2e/store.db",
             "/storage/..%2fstore.db", "/storage/%2e%2e%2ftls%2fserver-key.pem",
             "/storage/%2e%2e/packages/" + package, "/storage/covers/link.png", "/storage/covers/",
             "/storage/covers/missing.png", "/storage//etc/passwd", "/storage/%2fetc%2fpasswd"}) {
        auto response = call("GET", path);
        EXPECT_EQ(response.status, 404) << path;
        EXPECT_FALSE(response.body.starts_with("SQLite")) << path;
        EXPECT_THAT(response.body, testing::Not(HasSubstr("PRIVATE KEY"))) << path;
    }
}

TEST_F(CatalogueTest, RefusesOversizedAndMalformedBodiesAndStaysUsable) {
    auto big = call("POST", "/users/login/",
                    json{{"login", std::string(100 * 1024, 'a')}, {"password", "x"}});
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(detail(big), "Слишком большой запрос");

    for (const std::string text :
         {"", "not json", "[1,2]", "\"text\"", "{\"login\": [], \"password\": 1}"}) {
        auto response = send(http::Request::json("POST", url("/users/login/"), text), std::nullopt);
        EXPECT_EQ(response.status, 400) << text;
        EXPECT_FALSE(detail(response).empty()) << text;
    }
    EXPECT_EQ(call("GET", "/users/me/", std::nullopt, player_token()).status, 200);
}

TEST_F(CatalogueTest, UnknownPathsAnswerWithADetail) {
    for (const std::string path : {"/nothing", "/games", "/library/abc/"}) {
        auto response = call("GET", path);
        EXPECT_EQ(response.status, 404) << path;
        EXPECT_EQ(detail(response), "Не найдено") << path;
    }
}

TEST_F(CatalogueTest, PublishedGamesAreTheCallersOwn) {
    auto published = body(call("GET", "/games/my/published", std::nullopt, player_token()));
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]["title"], "Neon Drift");
    EXPECT_TRUE(body(call("GET", "/games/my/published", std::nullopt, admin_token())).empty());
}

TEST_F(CatalogueTest, AManualPaymentIsConfirmedOnCheckAndAddsTheGame) {
    const std::string token = player_token();
    auto created = call("POST", "/payments/manual/create/2", std::nullopt, token);
    ASSERT_EQ(created.status, 201) << created.body;
    const json payment = body(created);
    EXPECT_EQ(payment["status"], "pending");
    EXPECT_EQ(payment["amount"], 299);
    const std::string check = "/payments/manual/check/" + std::to_string(payment["id"].get<int>());

    EXPECT_EQ(call("POST", check, std::nullopt, admin_token()).status, 404);
    auto checked = call("POST", check, std::nullopt, token);
    ASSERT_EQ(checked.status, 200);
    EXPECT_EQ(body(checked)["status"], "paid");
    EXPECT_EQ(body(call("GET", "/library/", std::nullopt, token)).size(), 3u);
    EXPECT_EQ(call("POST", "/payments/manual/create/2", std::nullopt, token).status, 400);
}

TEST_F(CatalogueTest, AnnouncesTheLauncherVersionAndServesItsBuild) {
    auto fallback = body(call("GET", "/launcher/version/"));
    EXPECT_EQ(fallback["latest_version"], ZUVEK_PROJECT_VERSION);

    options.launcher_version = "1.0.75";
    options.launcher_build = write_file("build.zip", "PK\x05\x06" + std::string(18, '\0'));
    restart();
    auto version = body(call("GET", "/launcher/version/"));
    EXPECT_EQ(version["latest_version"], "1.0.75");
    EXPECT_EQ(version["download_url"], "/storage/launcher/builds/zuvek_launcher_1.0.75.zip");
    auto build = call("GET", version["download_url"].get<std::string>());
    EXPECT_EQ(build.status, 200);
    EXPECT_EQ(build.body, read_text(*options.launcher_build));
    EXPECT_EQ(build.headers["content-type"], "application/zip");
}

}  // namespace
}  // namespace zuvek::test
