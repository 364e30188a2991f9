#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "store/packages.h"
#include "store_fixture.h"

namespace zuvek::test {
namespace {

using testing::HasSubstr;

// A submission form in the launcher's field order; each refusal case changes one thing.
struct Form {
    std::string title = "Comet Run";
    std::string description = "Бегите по хвосту кометы.";
    std::string price = "150";
    std::string version = "1.0";
    std::optional<std::string> game_id;
    std::string file_name = "CometRun.zip";
    std::string file_content;
    std::string cover_content = png_picture();
    bool with_file = true;
    bool with_cover = true;
};

class ModerationTest : public StoreTest {
  protected:
    ModerationTest() {
        const auto zip = write_file("comet.zip", "");
        store::write_zip(
            zip, {{"Comet Run/", "", false}, {"Comet Run/CometRun.exe", "#!/bin/sh\n", true}});
        comet_zip = read(zip);
    }

    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    http::Response submit(const Form& form, const std::string& token) {
        http::Multipart multipart;
        multipart.add_text("title", form.title)
            .add_text("description", form.description)
            .add_text("price", form.price)
            .add_text("version", form.version);
        if (form.game_id)
            multipart.add_text("game_id", *form.game_id);
        if (form.with_file)
            multipart.add_file(
                "file",
                write_file("game.bin", form.file_content.empty() ? comet_zip : form.file_content),
                form.file_name);
        if (form.with_cover)
            multipart.add_file("cover", write_file("cover.bin", form.cover_content), "cover.png");
        return upload("POST", "/submissions/", multipart, token);
    }

    json pending(const std::string& admin) {
        return body(call("GET", "/admin/submissions/", std::nullopt, admin));
    }

    json game(int id) {
        for (const auto& game : body(call("GET", "/games/", std::nullopt, admin_token())))
            if (game["id"] == id)
                return game;
        return json();
    }

    std::string comet_zip;
};

TEST_F(ModerationTest, AdminEndpointsRefuseEveryoneButAdministrators) {
    struct Endpoint {
        std::string method, path;
    };
    const Endpoint endpoints[] = {{"GET", "/admin/submissions/"},
                                  {"POST", "/admin/submissions/1/approve/"},
                                  {"POST", "/admin/submissions/1/reject/"},
                                  {"GET", "/admin/submissions/1/download/"},
                                  {"GET", "/admin/submissions/1/preview/"}};
    const std::string player = player_token();
    for (const auto& endpoint : endpoints) {
        auto as_player = call(endpoint.method, endpoint.path, std::nullopt, player);
        EXPECT_EQ(as_player.status, 403) << endpoint.path;
        EXPECT_EQ(detail(as_player), "Доступ только для администраторов") << endpoint.path;
        EXPECT_EQ(call(endpoint.method, endpoint.path).status, 401) << endpoint.path;
    }
    // Nothing was approved or rejected along the way.
    EXPECT_EQ(pending(admin_token()).size(), 1u);
}

TEST_F(ModerationTest, ApprovingTheWaitingUpdatePublishesTheNewVersion) {
    const std::string admin = admin_token();
    const json waiting = pending(admin);
    ASSERT_EQ(waiting.size(), 1u);
    const json submission = waiting[0];
    EXPECT_EQ(submission["title"], "Neon Drift");
    EXPECT_EQ(submission["version"], "1.1");
    EXPECT_EQ(submission["status"], "pending");
    EXPECT_EQ(submission["file_name"], "NeonDrift-1.1.zip");
    EXPECT_GT(submission["file_size_mb"].get<double>(), 0.0);
    EXPECT_FALSE(submission["created_at"].get<std::string>().empty());
    EXPECT_EQ(call("GET", "/" + submission["cover_path"].get<std::string>()).status, 200);

    const json before = game(1);
    const std::size_t packages = files_in("packages"), covers = files_in("storage/covers");
    const std::string id = std::to_string(submission["id"].get<int>());
    ASSERT_EQ(call("POST", "/admin/submissions/" + id + "/approve/", std::nullopt, admin).status,
              200);

    const json after = game(1);
    EXPECT_EQ(after["version"], "1.1");
    EXPECT_EQ(after["file_name"], "NeonDrift-1.1.zip");
    EXPECT_EQ(after["cover_path"], submission["cover_path"]);
    EXPECT_EQ(call("GET", "/" + before["cover_path"].get<std::string>()).status, 404);
    EXPECT_EQ(files_in("packages"), packages - 1);
    EXPECT_EQ(files_in("storage/covers"), covers - 1);
    EXPECT_THAT(call("GET", "/games/1/download/", std::nullopt, player_token()).body,
                HasSubstr("Neon Drift 1.1"));

    EXPECT_TRUE(pending(admin).empty());
    auto again = call("POST", "/admin/submissions/" + id + "/approve/", std::nullopt, admin);
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(detail(again), "Заявка уже рассмотрена");
    EXPECT_EQ(body(call("GET", "/submissions/", std::nullopt, player_token()))[0]["status"],
              "approved");
}

TEST_F(ModerationTest, ANewGameGoesThroughModerationIntoTheStore) {
    const std::string developer = new_account("maker");
    const std::string admin = admin_token();
    auto submitted = submit(Form{}, developer);
    ASSERT_EQ(submitted.status, 201) << submitted.body;
    const std::string id = std::to_string(body(submitted)["id"].get<int>());

    auto mine = body(call("GET", "/submissions/", std::nullopt, developer));
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0]["status"], "pending");
    EXPECT_EQ(mine[0]["title"], "Comet Run");

    auto download = call("GET", "/admin/submissions/" + id + "/download/", std::nullopt, admin);
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, comet_zip);
    EXPECT_THAT(download.headers["content-disposition"], HasSubstr("filename=\"CometRun.zip\""));
    auto preview = body(call("GET", "/admin/submissions/" + id + "/preview/", std::nullopt, admin));
    EXPECT_EQ(preview["entries"].size(), 2u);
    EXPECT_EQ(preview["entries"][1]["name"], "Comet Run/CometRun.exe");

    ASSERT_EQ(call("POST", "/admin/submissions/" + id + "/approve/", std::nullopt, admin).status,
              200);
    auto published = body(call("GET", "/games/my/published", std::nullopt, developer));
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]["title"], "Comet Run");
    EXPECT_EQ(published[0]["price"], 150);
    EXPECT_EQ(published[0]["developer"], "maker");
    EXPECT_EQ(body(call("GET", "/games/", std::nullopt, developer)).size(), 7u);
    // The developer may fetch the own game without buying it.
    const std::string game = std::to_string(published[0]["id"].get<int>());
    EXPECT_EQ(call("GET", "/games/" + game + "/download/", std::nullopt, developer).body,
              comet_zip);
}

TEST_F(ModerationTest, RejectingDropsTheSubmittedFiles) {
    const std::string admin = admin_token();
    const std::string id = std::to_string(pending(admin)[0]["id"].get<int>());
    const std::size_t packages = files_in("packages"), covers = files_in("storage/covers");
    ASSERT_EQ(call("POST", "/admin/submissions/" + id + "/reject/", std::nullopt, admin).status,
              200);
    EXPECT_EQ(files_in("packages"), packages - 1);
    EXPECT_EQ(files_in("storage/covers"), covers - 1);
    EXPECT_EQ(game(1)["version"], "1.0");
    auto gone = call("GET", "/admin/submissions/" + id + "/download/", std::nullopt, admin);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(detail(gone), "Файл заявки больше не хранится");
    EXPECT_EQ(body(call("GET", "/submissions/", std::nullopt, player_token()))[0]["status"],
              "rejected");
}

TEST_F(ModerationTest, UploadedNamesAreMetadataAndSqlLookingTextIsJustText) {
    const std::string developer = new_account("maker");
    Form form;
    form.file_name = "../../../evil.zip";
    form.title = "Robert'); DROP TABLE games;--";
    ASSERT_EQ(submit(form, developer).status, 201);

    auto mine = body(call("GET", "/submissions/", std::nullopt, developer));
    EXPECT_EQ(mine[0]["file_name"], "evil.zip");
    EXPECT_EQ(mine[0]["title"], "Robert'); DROP TABLE games;--");
    EXPECT_EQ(body(call("GET", "/games/", std::nullopt, developer)).size(), 6u);
    for (auto folder = data(); folder != folder.root_path(); folder = folder.parent_path())
        EXPECT_FALSE(std::filesystem::exists(folder / "evil.zip")) << folder;
    for (const auto& entry : std::filesystem::directory_iterator(data() / "packages"))
        EXPECT_THAT(entry.path().filename().string(),
                    testing::MatchesRegex("[0-9a-f]{32}\\.(zip|exe)"));
}

struct Refusal {
    std::string name;
    std::function<void(Form&)> change;
    long status;
    std::string detail;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class SubmissionRefusal : public ModerationTest, public testing::WithParamInterface<Refusal> {};

TEST_P(SubmissionRefusal, KeepsNothing) {
    const std::string developer = new_account("maker");
    const std::size_t packages = files_in("packages"), covers = files_in("storage/covers");
    Form form;
    GetParam().change(form);
    auto response = submit(form, developer);
    EXPECT_EQ(response.status, GetParam().status) << response.body;
    EXPECT_EQ(detail(response), GetParam().detail);
    EXPECT_TRUE(body(call("GET", "/submissions/", std::nullopt, developer)).empty());
    EXPECT_EQ(files_in("packages"), packages);
    EXPECT_EQ(files_in("storage/covers"), covers);
    EXPECT_EQ(files_in("uploads"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SubmissionRefusal,
    testing::Values(
        Refusal{"VersionWithLetter", [](Form& f) { f.version = "v1.2"; }, 400,
                "Версия должна содержать только цифры и точки.\nПример: 1.0, 2.5"},
        Refusal{"VersionWithTrailingDot", [](Form& f) { f.version = "1.2."; }, 400,
                "Версия должна содержать только цифры и точки.\nПример: 1.0, 2.5"},
        Refusal{"VersionTooLong", [](Form& f) { f.version = "1.2.3.4.5.6"; }, 400,
                "Версия слишком длинная (максимум 10 символов)."},
        Refusal{"NoTitle", [](Form& f) { f.title = "   "; }, 400, "Введите название игры"},
        Refusal{"NoDescription", [](Form& f) { f.description = ""; }, 400, "Введите описание игры"},
        Refusal{"DescriptionOver500Characters",
                [](Form& f) {
                    f.description.clear();
                    for (int i = 0; i < 501; ++i)
                        f.description += "я";
                },
                400, "Описание не должно превышать 500 символов"},
        Refusal{"PriceNotDigits", [](Form& f) { f.price = "12a"; }, 400,
                "Введите корректную цену цифрами"},
        Refusal{"NegativePrice", [](Form& f) { f.price = "-5"; }, 400,
                "Введите корректную цену цифрами"},
        Refusal{"PriceTooHigh", [](Form& f) { f.price = "1000000"; }, 400,
                "Цена не может превышать 999999"},
        Refusal{"RarFile", [](Form& f) { f.file_name = "game.rar"; }, 400,
                "Допустимы только файлы форматов ZIP или EXE!"},
        Refusal{"NoFile", [](Form& f) { f.with_file = false; }, 400, "Выберите файл игры"},
        Refusal{"NoCover", [](Form& f) { f.with_cover = false; }, 400, "Выберите обложку игры!"},
        Refusal{"CoverOverTenMegabytes",
                [](Form& f) { f.cover_content = png_picture() + std::string(11 << 20, 'x'); }, 413,
                "Обложка слишком большая (максимум 10 МБ)"},
        Refusal{"CoverNotAPicture", [](Form& f) { f.cover_content = "<svg></svg>"; }, 400,
                "Обложка должна быть картинкой PNG или JPEG"},
        Refusal{"CoverOfHtmlBehindPngMagic",
                [](Form& f) {
                    f.cover_content =
                        std::string("\x89PNG\r\n\x1a\n", 8) + "<html><script>alert(1)</script>";
                },
                400, "Обложка должна быть картинкой PNG или JPEG"},
        Refusal{"CoverCutShort",
                [](Form& f) { f.cover_content = noise_png(64, 64).substr(0, 2000); }, 400,
                "Обложка должна быть картинкой PNG или JPEG"},
        Refusal{"CoverOf20000By20000",
                [](Form& f) { f.cover_content = png_claiming(20000, 20000); }, 400,
                "Обложка слишком большая: не больше 4096×4096 точек"},
        Refusal{"CoverOneWiderThan4096", [](Form& f) { f.cover_content = png_claiming(4097, 1); },
                400, "Обложка слишком большая: не больше 4096×4096 точек"},
        Refusal{"SomebodyElsesGame", [](Form& f) { f.game_id = "1"; }, 403,
                "Новую версию можно предложить только для своей игры"},
        Refusal{"UnknownGame", [](Form& f) { f.game_id = "999"; }, 404, "Игра не найдена"},
        Refusal{"GameIdNotANumber", [](Form& f) { f.game_id = "1 OR 1=1"; }, 400,
                "Поле «game_id» должно быть числом"},
        Refusal{"TitleWithNul", [](Form& f) { f.title = std::string("a\0b", 3); }, 400,
                "Поле «title» содержит недопустимые управляющие символы"},
        Refusal{"TitleWithTab", [](Form& f) { f.title = "a\tb"; }, 400,
                "Поле «title» содержит недопустимые управляющие символы"},
        Refusal{"TitleWithLineFeed", [](Form& f) { f.title = "a\nb"; }, 400,
                "Поле «title» содержит недопустимые управляющие символы"},
        Refusal{"TitleWithC1Control", [](Form& f) { f.title = "a\u0085b"; }, 400,
                "Поле «title» содержит недопустимые управляющие символы"},
        Refusal{"DescriptionWithEscape", [](Form& f) { f.description = "a\x1b[31mb"; }, 400,
                "Поле «description» содержит недопустимые управляющие символы"},
        Refusal{"DescriptionWithDelete", [](Form& f) { f.description = "a\x7f"; }, 400,
                "Поле «description» содержит недопустимые управляющие символы"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ModerationTest, AFiveHundredCharacterCyrillicDescriptionIsAccepted) {
    Form form;
    form.description.clear();
    for (int i = 0; i < 500; ++i)
        form.description += "я";
    EXPECT_EQ(submit(form, new_account("maker")).status, 201);
}

TEST_F(ModerationTest, ADescriptionKeepsItsLineBreaksAndTabs) {
    Form form;
    form.description = "Первая строка\r\nВторая\tс табуляцией\nТретья";
    ASSERT_EQ(submit(form, player_token()).status, 201);
    const json waiting = pending(admin_token());
    const std::string id = std::to_string(waiting.back()["id"].get<int>());
    auto preview =
        body(call("GET", "/admin/submissions/" + id + "/preview/", std::nullopt, admin_token()));
    EXPECT_EQ(preview["description"], form.description);
}

TEST_F(ModerationTest, PendingFilesOfOneAccountStayWithinItsQuota) {
    options.pending_quota_bytes = 3 * comet_zip.size() / 2;
    restart();
    const std::string developer = new_account("maker");
    ASSERT_EQ(submit(Form{}, developer).status, 201);
    const std::size_t packages = files_in("packages");
    auto refused = submit(Form{}, developer);
    EXPECT_EQ(refused.status, 413);
    EXPECT_THAT(detail(refused), HasSubstr("Дождитесь решения по прежним заявкам"));
    EXPECT_EQ(files_in("packages"), packages);
    EXPECT_EQ(files_in("uploads"), 0u);
    EXPECT_EQ(body(call("GET", "/submissions/", std::nullopt, developer)).size(), 1u);
    // Another account has a quota of its own; a decision frees the room.
    EXPECT_EQ(submit(Form{}, new_account("other")).status, 201);
    const int first = body(call("GET", "/submissions/", std::nullopt, developer))[0]["id"];
    ASSERT_EQ(call("POST", "/admin/submissions/" + std::to_string(first) + "/reject/", std::nullopt,
                   admin_token())
                  .status,
              200);
    EXPECT_EQ(submit(Form{}, developer).status, 201);
}

// Thirty 1-byte games with 10 MB covers each once passed a 64 MB quota, which counted 30 bytes.
TEST_F(ModerationTest, CoversCountAgainstTheQuotaOfWaitingFiles) {
    Form form;
    form.file_name = "tiny.exe";
    form.file_content = "x";
    form.cover_content = noise_png(300, 300);  // about 270 KB
    options.pending_quota_bytes = 3 * form.cover_content.size() / 2;
    restart();
    const std::string developer = new_account("maker");
    ASSERT_EQ(submit(form, developer).status, 201);
    auto refused = submit(form, developer);
    EXPECT_EQ(refused.status, 413);
    EXPECT_THAT(detail(refused), HasSubstr("Дождитесь решения по прежним заявкам"));
    EXPECT_EQ(body(call("GET", "/submissions/", std::nullopt, developer)).size(), 1u);
    // The avatar counts too.
    auto avatar = upload(
        "PUT", "/profile/avatar",
        http::Multipart().add_file("file", write_file("me.png", form.cover_content), "me.png"),
        developer);
    EXPECT_EQ(avatar.status, 413);
    EXPECT_THAT(detail(avatar), HasSubstr("Аватар не поместится"));
}

// What is served is a picture the server wrote: anything after the picture's end stays behind,
// and browsers are told not to guess another type.
TEST_F(ModerationTest, ACoverIsStoredWrittenAnewAndServedAsWhatItIs) {
    Form form;
    form.cover_content = noise_png(40, 30) + "<html><script>alert(1)</script></html>";
    const std::string developer = new_account("maker");
    ASSERT_EQ(submit(form, developer).status, 201);
    const std::string path = pending(admin_token()).back()["cover_path"];
    auto cover = call("GET", "/" + path);
    ASSERT_EQ(cover.status, 200);
    EXPECT_TRUE(cover.body.starts_with("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(cover.body.find("<script>"), std::string::npos);
    EXPECT_EQ(cover.body.substr(16, 8), std::string("\0\0\0\x28\0\0\0\x1e", 8));  // 40×30
    EXPECT_EQ(cover.headers["content-type"], "image/png");
    EXPECT_EQ(cover.headers["x-content-type-options"], "nosniff");
}

std::string le(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

// The central directory of an archive of `count` empty entries "f0000000", "f0000001", ...,
// with its ZIP64 end records: all that a listing reads.
std::string zip_of_many_entries(std::uint64_t count) {
    std::string zip;
    zip.reserve(count * 54 + 100);
    char name[16];
    for (std::uint64_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "f%07llu", static_cast<unsigned long long>(i));
        zip += le(0x02014b50, 4) + le(20, 2) + le(20, 2) + std::string(16, '\0') + le(0, 4) +
               le(8, 2) + std::string(12, '\0') + le(0, 4) + name;
    }
    const std::uint64_t directory_size = zip.size();
    const std::uint64_t zip64_end = zip.size();
    zip += le(0x06064b50, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) +
           le(count, 8) + le(count, 8) + le(directory_size, 8) + le(0, 8);
    zip += le(0x07064b50, 4) + le(0, 4) + le(zip64_end, 8) + le(1, 4);
    zip += le(0x06054b50, 4) + le(0, 4) + le(0xffff, 2) + le(0xffff, 2) + le(0xffffffff, 4) +
           le(0xffffffff, 4) + le(0, 2);
    return zip;
}

// Reading the whole directory of a million entries took hundreds of megabytes for one preview.
TEST_F(ModerationTest, APreviewOfAMillionEntriesListsTheFirst500AndReadsNoFurther) {
    Form form;
    form.file_name = "million.zip";
    form.file_content = zip_of_many_entries(1'000'000);
    ASSERT_EQ(submit(form, new_account("maker")).status, 201);
    form.file_content.clear();
    form.file_content.shrink_to_fit();
    const std::string id = std::to_string(pending(admin_token()).back()["id"].get<int>());
    const std::size_t before = resident_mib();
    auto preview =
        body(call("GET", "/admin/submissions/" + id + "/preview/", std::nullopt, admin_token()));
    if (kResidentMemoryTellsUse) {
        EXPECT_LT(resident_mib(), before + 64);
    }
    ASSERT_EQ(preview["entries"].size(), 500u);
    EXPECT_EQ(preview["entries"][0]["name"], "f0000000");
    EXPECT_EQ(preview["entries"][499]["name"], "f0000499");
    EXPECT_EQ(preview["entries"][499]["size"], 0);
}

TEST_F(ModerationTest, ANonMultipartSubmissionIsRefused) {
    auto response = send(http::Request::json("POST", url("/submissions/"), "{\"title\": \"x\"}"),
                         player_token());
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(detail(response), "Ожидается форма multipart/form-data");
}

TEST_F(ModerationTest, AGameFileOverTheLimitIsRefusedAndNotStored) {
    options.max_game_bytes = 1 << 20;
    restart();
    const std::size_t packages = files_in("packages");
    Form form;
    form.file_content = "PK" + std::string(2 << 20, 'x');
    auto response = submit(form, player_token());
    EXPECT_EQ(response.status, 413);
    EXPECT_FALSE(detail(response).empty());
    EXPECT_EQ(files_in("packages"), packages);
    EXPECT_EQ(files_in("uploads"), 0u);
    // The refused upload leaves the client and the server usable.
    EXPECT_EQ(call("GET", "/users/me/", std::nullopt, player_token()).status, 200);
}

}  // namespace
}  // namespace zuvek::test
