#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <tuple>

#include "store_fixture.h"

namespace zuvek::test {
namespace {

using testing::HasSubstr;

using AccountsTest = StoreTest;

json registration(const std::string& email, const std::string& username,
                  const std::string& password) {
    return {{"email", email}, {"username", username}, {"password", password}};
}

TEST_F(AccountsTest, RegisterVerifyLoginAddToLibraryAndDownload) {
    auto registered =
        call("POST", "/users/register/", registration("nova@example.org", "nova", "secret1"));
    ASSERT_EQ(registered.status, 201) << registered.body;

    auto verified =
        call("POST", "/users/verify/",
             json{{"email", "nova@example.org"}, {"code", mailed_code("nova@example.org")}});
    ASSERT_EQ(verified.status, 200) << verified.body;

    auto signed_in =
        call("POST", "/users/login/", json{{"login", "nova"}, {"password", "secret1"}});
    ASSERT_EQ(signed_in.status, 200) << signed_in.body;
    const json account = body(signed_in);
    EXPECT_EQ(account["username"], "nova");
    EXPECT_EQ(account["is_admin"], false);
    const std::string token = account["access_token"];
    ASSERT_GE(token.size(), 32u);

    auto games = body(call("GET", "/games/", std::nullopt, token));
    ASSERT_TRUE(games.is_array());
    const json game = games[0];
    EXPECT_TRUE(body(call("GET", "/library/", std::nullopt, token)).empty());

    auto added = call("POST", "/library/" + std::to_string(game["id"].get<int>()) + "/",
                      std::nullopt, token);
    ASSERT_EQ(added.status, 201) << added.body;
    auto library = body(call("GET", "/library/", std::nullopt, token));
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0]["id"], game["id"]);
    EXPECT_EQ(library[0]["version"], game["version"]);
    EXPECT_TRUE(library[0].contains("cover_path"));

    http::Request download;
    download.url = url("/games/" + std::to_string(game["id"].get<int>()) + "/download/");
    download.headers.emplace_back("Authorization", "Bearer " + token);
    auto stream = client_->open(download);
    ASSERT_EQ(stream->status(), 200);
    EXPECT_EQ(stream->headers().at("content-disposition"),
              "attachment; filename*=UTF-8''" + game["file_name"].get<std::string>() +
                  "; filename=\"" + game["file_name"].get<std::string>() + "\"");
    std::string package;
    while (stream->read_chunk(package, 16384)) {
    }
    EXPECT_EQ(stream->headers().at("content-length"), std::to_string(package.size()));
    EXPECT_TRUE(package.starts_with("PK\x03\x04"));
}

TEST_F(AccountsTest, LoginAcceptsTheEmailAddressInAnyCase) {
    const auto response = call("POST", "/users/login/",
                               json{{"login", "PLAYER@zuvek.local"}, {"password", "player123"}});
    EXPECT_EQ(response.status, 200) << response.body;
}

struct Refused {
    std::string name;
    json request;
    long status;
    std::string detail;
};

void PrintTo(const Refused& refused, std::ostream* out) {
    *out << refused.name;
}

class RegistrationRefusal : public StoreTest, public testing::WithParamInterface<Refused> {};

TEST_P(RegistrationRefusal, StoresNothingAndMailsNothing) {
    const auto& refused = GetParam();
    auto response = call("POST", "/users/register/", refused.request);
    EXPECT_EQ(response.status, refused.status) << response.body;
    EXPECT_THAT(detail(response), HasSubstr(refused.detail));
    EXPECT_EQ(files_in("outbox"), 0u);
    if (refused.request.is_object() && refused.request.contains("username") &&
        refused.request["username"].is_string() && refused.request["username"] != "player") {
        auto login = call("POST", "/users/login/",
                          json{{"login", refused.request["username"]}, {"password", "secret1"}});
        EXPECT_EQ(login.status, 401);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationRefusal,
    testing::Values(
        Refused{"BadEmail", registration("not-an-address", "nova", "secret1"), 400,
                "Некорректный адрес"},
        Refused{"EmailWithQuote", registration("a'--@example.org", "nova", "secret1"), 400,
                "Некорректный адрес"},
        Refused{"ShortUsername", registration("n@example.org", "no", "secret1"), 400,
                "Имя пользователя"},
        Refused{"SqlUsername", registration("n@example.org", "x'); DROP TABLE users;--", "secret1"),
                400, "Имя пользователя"},
        Refused{"UsernameWithAt", registration("n@example.org", "a@b", "secret1"), 400,
                "Имя пользователя"},
        Refused{"ShortPassword", registration("n@example.org", "nova", "12345"), 400, "Пароль"},
        Refused{"TakenEmail", registration("player@zuvek.local", "nova", "secret1"), 400,
                "уже зарегистрирован"},
        Refused{"TakenUsername", registration("n@example.org", "PLAYER", "secret1"), 400,
                "уже занято"},
        Refused{"ResendPasswordForANewAddress",
                registration("n@example.org", "nova", "blank_pwd_to_get_otps"), 400, "пароль"},
        Refused{"MissingField", json{{"email", "n@example.org"}, {"username", "nova"}}, 400,
                "«password»"},
        Refused{"NumberForText",
                json{{"email", "n@example.org"}, {"username", 5}, {"password", "secret1"}}, 400,
                "«username»"},
        Refused{"NotAnObject", json::array({"n@example.org", "nova", "secret1"}), 400,
                "JSON-объект"}),
    [](const auto& info) { return info.param.name; });

TEST_F(AccountsTest, MalformedJsonIsRefused) {
    auto response =
        send(http::Request::json("POST", url("/users/login/"), "{\"login\": "), std::nullopt);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(detail(response), "Тело запроса не является корректным JSON");
}

TEST_F(AccountsTest, SignInRefusals) {
    const std::string email = "late@example.org";
    call("POST", "/users/register/", registration(email, "late", "secret1"));
    struct Case {
        std::string login, password;
        long status;
        std::string detail;
    };
    for (const Case& c : {Case{"player", "wrong-password", 401, "Неверный логин или пароль"},
                          Case{"nobody", "player123", 401, "Неверный логин или пароль"},
                          Case{"' OR 1=1 --", "' OR '1'='1", 401, "Неверный логин или пароль"},
                          Case{"late", "secret1", 403, "Почта не подтверждена"}}) {
        auto response =
            call("POST", "/users/login/", json{{"login", c.login}, {"password", c.password}});
        EXPECT_EQ(response.status, c.status) << c.login;
        EXPECT_THAT(detail(response), HasSubstr(c.detail)) << c.login;
        EXPECT_FALSE(body(response).contains("access_token")) << c.login;
    }
}

TEST_F(AccountsTest, RepeatedRegistrationWithTheResendPasswordMailsAFreshCodeAndKeepsThePassword) {
    const std::string email = "again@example.org";
    call("POST", "/users/register/", registration(email, "again", "secret1"));
    const std::string first = mailed_code(email);

    auto resent =
        call("POST", "/users/register/", registration(email, "", "blank_pwd_to_get_otps"));
    ASSERT_EQ(resent.status, 201) << resent.body;
    const std::string second = mailed_code(email);
    ASSERT_EQ(second.size(), 6u);

    if (first != second) {
        auto stale = call("POST", "/users/verify/", json{{"email", email}, {"code", first}});
        EXPECT_EQ(stale.status, 400);
    }
    auto verified =
        call("POST", "/users/verify/", json{{"email", email}, {"code", " " + second + " "}});
    ASSERT_EQ(verified.status, 200) << verified.body;
    EXPECT_EQ(
        call("POST", "/users/login/", json{{"login", "again"}, {"password", "secret1"}}).status,
        200);
    EXPECT_EQ(call("POST", "/users/login/",
                   json{{"login", "again"}, {"password", "blank_pwd_to_get_otps"}})
                  .status,
              401);

    auto once_more =
        call("POST", "/users/register/", registration(email, "", "blank_pwd_to_get_otps"));
    EXPECT_EQ(once_more.status, 400);
    EXPECT_THAT(detail(once_more), HasSubstr("уже зарегистрирован"));
}

TEST_F(AccountsTest, AWrongCodeCountsAndFiveOfThemSpendTheCode) {
    const std::string email = "guess@example.org";
    call("POST", "/users/register/", registration(email, "guess", "secret1"));
    const std::string code = mailed_code(email);
    const std::string wrong = code == "000001" ? "000002" : "000001";
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto response = call("POST", "/users/verify/", json{{"email", email}, {"code", wrong}});
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(detail(response), "Неверный код");
    }
    auto spent = call("POST", "/users/verify/", json{{"email", email}, {"code", code}});
    EXPECT_EQ(spent.status, 400);
    EXPECT_THAT(detail(spent), HasSubstr("Запросите новый код"));
}

TEST_F(AccountsTest, VerifyingTwiceIsRefused) {
    auto response =
        call("POST", "/users/verify/", json{{"email", "player@zuvek.local"}, {"code", "123456"}});
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(detail(response), "Почта уже подтверждена");
}

TEST_F(AccountsTest, PasswordResetWithTheMailedCodeReplacesThePasswordAndEndsSessions) {
    const std::string old_token = player_token();
    auto unknown = call("POST", "/users/forgot-password", json{{"email", "nobody@example.org"}});
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(detail(unknown), "Пользователь с такой почтой не найден");

    ASSERT_EQ(call("POST", "/users/forgot-password", json{{"email", "player@zuvek.local"}}).status,
              200);
    auto wrong =
        call("POST", "/users/reset-password",
             json{{"email", "player@zuvek.local"}, {"code", "abc"}, {"new_password", "newpass1"}});
    EXPECT_EQ(wrong.status, 400);
    auto reset = call("POST", "/users/reset-password",
                      json{{"email", "player@zuvek.local"},
                           {"code", mailed_code("player@zuvek.local")},
                           {"new_password", "newpass1"}});
    ASSERT_EQ(reset.status, 200) << reset.body;

    EXPECT_EQ(
        call("POST", "/users/login/", json{{"login", "player"}, {"password", "player123"}}).status,
        401);
    EXPECT_EQ(
        call("POST", "/users/login/", json{{"login", "player"}, {"password", "newpass1"}}).status,
        200);
    EXPECT_EQ(call("GET", "/users/me/", std::nullopt, old_token).status, 401);
}

TEST_F(AccountsTest, BearerEndpointsRefuseMissingAndUnknownTokens) {
    struct Endpoint {
        std::string method, path;
    };
    const Endpoint endpoints[] = {{"GET", "/users/me/"},
                                  {"DELETE", "/users/me/"},
                                  {"POST", "/users/logout/"},
                                  {"GET", "/games/"},
                                  {"GET", "/library/"},
                                  {"POST", "/library/1/"},
                                  {"GET", "/games/1/download/"},
                                  {"GET", "/games/my/published"},
                                  {"GET", "/submissions/"},
                                  {"POST", "/payments/manual/create/1"},
                                  {"POST", "/payments/manual/check/1"}};
    for (const auto& endpoint : endpoints) {
        for (const std::optional<std::string>& token :
             {std::optional<std::string>(), std::optional<std::string>(std::string(64, 'a'))}) {
            auto response = call(endpoint.method, endpoint.path, std::nullopt, token);
            EXPECT_EQ(response.status, 401) << endpoint.method << " " << endpoint.path;
            EXPECT_THAT(detail(response), testing::AnyOf(HasSubstr("Требуется авторизация"),
                                                         HasSubstr("Недействительный токен")))
                << endpoint.path;
            EXPECT_EQ(response.headers["www-authenticate"], "Bearer");
        }
    }
    EXPECT_EQ(call("GET", "/library/", std::nullopt).status, 401);
    EXPECT_EQ(body(call("GET", "/library/", std::nullopt, player_token())).size(), 2u);
}

TEST_F(AccountsTest, LogoutEndsOnlyThatSession) {
    const std::string first = player_token();
    const std::string second = player_token();
    EXPECT_NE(first, second);
    ASSERT_EQ(call("POST", "/users/logout/", std::nullopt, first).status, 200);
    EXPECT_EQ(call("GET", "/users/me/", std::nullopt, first).status, 401);
    EXPECT_EQ(call("GET", "/users/me/", std::nullopt, second).status, 200);
}

TEST_F(AccountsTest, MeDescribesTheAccount) {
    auto me = body(call("GET", "/users/me/", std::nullopt, admin_token()));
    EXPECT_EQ(me["username"], "admin");
    EXPECT_EQ(me["email"], "admin@zuvek.local");
    EXPECT_EQ(me["is_admin"], true);
    EXPECT_TRUE(me["avatar_path"].is_null());
    EXPECT_THAT(
        me["created_at"].get<std::string>(),
        testing::MatchesRegex(
            R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2})"));
}

TEST_F(AccountsTest, AvatarUploadAcceptsPicturesByContentOnly) {
    const std::string token = player_token();
    auto refused = upload(
        "PUT", "/profile/avatar",
        http::Multipart().add_file("file", write_file("fake.png", "not a picture"), "fake.png"),
        token);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(detail(refused), "Аватар должен быть картинкой PNG или JPEG");
    EXPECT_EQ(files_in("storage/avatars"), 0u);
    EXPECT_EQ(files_in("uploads"), 0u);

    auto accepted = upload(
        "PUT", "/profile/avatar",
        http::Multipart().add_file("file", write_file("me.txt", png_picture()), "../../me.txt"),
        token);
    ASSERT_EQ(accepted.status, 200) << accepted.body;
    const std::string path = body(call("GET", "/users/me/", std::nullopt, token))["avatar_path"];
    EXPECT_THAT(path, testing::MatchesRegex(R"(storage/avatars/[0-9a-f]{32}\.png)"));
    auto picture = call("GET", "/" + path);
    EXPECT_EQ(picture.status, 200);
    // Written anew: a PNG of the same single point.
    EXPECT_TRUE(picture.body.starts_with(png_picture().substr(0, 24)));
    EXPECT_EQ(picture.headers["content-type"], "image/png");
    EXPECT_EQ(picture.headers["x-content-type-options"], "nosniff");

    ASSERT_EQ(
        upload("PUT", "/profile/avatar",
               http::Multipart().add_file("file", write_file("me2.png", png_picture()), "me2.png"),
               token)
            .status,
        200);
    EXPECT_EQ(files_in("storage/avatars"), 1u);
    EXPECT_EQ(call("GET", "/" + path).status, 404);
}

TEST_F(AccountsTest, AnAvatarMustDecodeAndStayWithin4096PointsASide) {
    const std::string token = player_token();
    for (const auto& [content, detail_text] :
         {std::pair{std::string("\x89PNG\r\n\x1a\n<html></html>", 21),
                    "Аватар должен быть картинкой PNG или JPEG"},
          std::pair{std::string("\xff\xd8\xff\xe0 not a JPEG at all", 22),
                    "Аватар должен быть картинкой PNG или JPEG"},
          std::pair{png_claiming(20000, 20000),
                    "Аватар слишком большой: не больше 4096×4096 точек"}}) {
        auto refused = upload(
            "PUT", "/profile/avatar",
            http::Multipart().add_file("file", write_file("me.png", content), "me.png"), token);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(detail(refused), detail_text);
    }
    EXPECT_EQ(files_in("storage/avatars"), 0u);
    EXPECT_EQ(files_in("uploads"), 0u);
    EXPECT_EQ(upload("PUT", "/profile/avatar",
                     http::Multipart().add_file("file", write_file("wide.png", noise_png(4096, 1)),
                                                "wide.png"),
                     token)
                  .status,
              200);
}

TEST_F(AccountsTest, AnOversizedAvatarIsRefusedBeforeItIsStored) {
    auto response = upload(
        "PUT", "/profile/avatar",
        http::Multipart().add_file(
            "file", write_file("big.png", png_picture() + std::string(6 << 20, 'x')), "big.png"),
        player_token());
    EXPECT_EQ(response.status, 413);
    EXPECT_EQ(detail(response), "Слишком большой запрос");
    EXPECT_EQ(files_in("storage/avatars"), 0u);
    EXPECT_EQ(files_in("uploads"), 0u);
    EXPECT_EQ(call("GET", "/users/me/", std::nullopt, player_token()).status, 200);
}

TEST_F(AccountsTest, DeletingTheAccountRemovesItsSessionsAndAvatar) {
    const std::string token = player_token();
    upload("PUT", "/profile/avatar",
           http::Multipart().add_file("file", write_file("me.png", png_picture()), "me.png"),
           token);
    ASSERT_EQ(files_in("storage/avatars"), 1u);

    ASSERT_EQ(call("DELETE", "/users/me/", std::nullopt, token).status, 200);
    EXPECT_EQ(call("GET", "/users/me/", std::nullopt, token).status, 401);
    EXPECT_EQ(
        call("POST", "/users/login/", json{{"login", "player"}, {"password", "player123"}}).status,
        401);
    EXPECT_EQ(files_in("storage/avatars"), 0u);
    // The player's published game stays in the store for those who own it.
    EXPECT_EQ(body(call("GET", "/games/", std::nullopt, admin_token())).size(), 6u);
}

// What the database keeps must not let anyone who reads it sign in.
TEST_F(AccountsTest, TheDatabaseHoldsNoPasswordTokenOrCodeInTheClear) {
    const std::string token = player_token();
    call("POST", "/users/register/", registration("clear@example.org", "clear", "secret1"));
    const std::string code = mailed_code("clear@example.org");

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((data() / "store.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    std::string everything;
    for (const char* sql : {"SELECT password_hash FROM users", "SELECT token_hash FROM tokens",
                            "SELECT code_hash FROM email_codes"}) {
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK);
        while (sqlite3_step(statement) == SQLITE_ROW)
            everything += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)) +
                          std::string("\n");
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    EXPECT_THAT(everything, HasSubstr("scrypt$"));
    EXPECT_THAT(everything, testing::Not(HasSubstr("player123")));
    EXPECT_THAT(everything, testing::Not(HasSubstr("secret1")));
    EXPECT_THAT(everything, testing::Not(HasSubstr(token)));
    EXPECT_THAT(everything, testing::Not(HasSubstr(code)));
}

// Registering an address that waits for its code used to replace the waiting account's name and
// password: the owner's code then confirmed the other's password.
TEST_F(AccountsTest, ASecondRegistrationOfAWaitingAddressCannotTakeItOver) {
    const std::string email = "owner@example.org";
    ASSERT_EQ(call("POST", "/users/register/", registration(email, "owner", "ownerpass")).status,
              201);
    const std::string owners_code = mailed_code(email);
    ASSERT_EQ(call("POST", "/users/register/", registration(email, "thief", "thiefpass")).status,
              201);
    const std::string thiefs_code = mailed_code(email);
    ASSERT_NE(owners_code, thiefs_code);

    ASSERT_EQ(call("POST", "/users/verify/", json{{"email", email}, {"code", owners_code}}).status,
              200);
    using Try = std::tuple<std::string, std::string, long>;
    for (const auto& [login, password, status] :
         {Try{"owner", "ownerpass", 200}, Try{email, "ownerpass", 200},
          Try{"thief", "thiefpass", 401}, Try{email, "thiefpass", 401}})
        EXPECT_EQ(
            call("POST", "/users/login/", json{{"login", login}, {"password", password}}).status,
            status)
            << login << " " << password;
    auto late = call("POST", "/users/verify/", json{{"email", email}, {"code", thiefs_code}});
    EXPECT_EQ(late.status, 400);
    EXPECT_EQ(detail(late), "Почта уже подтверждена");
}

// The resend of the launcher names the username it registered; an empty one asks for the
// latest registration. Only the code changes.
TEST_F(AccountsTest, TheResendReissuesTheCodeOfTheRegistrationWithThatUsername) {
    const std::string email = "twice@example.org";
    call("POST", "/users/register/", registration(email, "first", "firstpass"));
    call("POST", "/users/register/", registration(email, "second", "secondpass"));
    ASSERT_EQ(
        call("POST", "/users/register/", registration(email, "first", "blank_pwd_to_get_otps"))
            .status,
        201);
    EXPECT_THAT(
        call("POST", "/users/register/", registration(email, "other", "blank_pwd_to_get_otps"))
            .body,
        HasSubstr("Этот пароль нельзя использовать"));
    ASSERT_EQ(
        call("POST", "/users/verify/", json{{"email", email}, {"code", mailed_code(email)}}).status,
        200);
    EXPECT_EQ(
        call("POST", "/users/login/", json{{"login", "first"}, {"password", "firstpass"}}).status,
        200);
    EXPECT_EQ(
        call("POST", "/users/login/", json{{"login", "second"}, {"password", "secondpass"}}).status,
        401);

    const std::string other = "latest@example.org";
    call("POST", "/users/register/", registration(other, "older", "olderpass"));
    call("POST", "/users/register/", registration(other, "newer", "newerpass"));
    ASSERT_EQ(
        call("POST", "/users/register/", registration(other, "", "blank_pwd_to_get_otps")).status,
        201);
    ASSERT_EQ(
        call("POST", "/users/verify/", json{{"email", other}, {"code", mailed_code(other)}}).status,
        200);
    EXPECT_EQ(
        call("POST", "/users/login/", json{{"login", "newer"}, {"password", "newerpass"}}).status,
        200);
}

// A name is taken once an account with it is confirmed; a registration waiting for its code
// holds none, and the first to be confirmed gets the name.
TEST_F(AccountsTest, AUsernameIsTakenByConfirmedAccountsOnly) {
    call("POST", "/users/register/", registration("a@example.org", "same", "secret1"));
    ASSERT_EQ(
        call("POST", "/users/register/", registration("b@example.org", "same", "secret2")).status,
        201);
    ASSERT_EQ(call("POST", "/users/verify/",
                   json{{"email", "b@example.org"}, {"code", mailed_code("b@example.org")}})
                  .status,
              200);
    auto second = call("POST", "/users/verify/",
                       json{{"email", "a@example.org"}, {"code", mailed_code("a@example.org")}});
    EXPECT_EQ(second.status, 400);
    EXPECT_EQ(detail(second), "Имя пользователя уже занято");
    auto taken = call("POST", "/users/register/", registration("c@example.org", "SAME", "secret3"));
    EXPECT_EQ(detail(taken), "Имя пользователя уже занято");
}

TEST_F(AccountsTest, UsernamesThatLookLikeATakenOneAreRefused) {
    struct Case {
        std::string name, username, detail;
    };
    const std::string similar = "Имя пользователя слишком похоже на уже занятое";
    int n = 0;
    for (const Case& c :
         {Case{"Cyrillic а", "\u0430dmin", similar}, Case{"Ukrainian і", "adm\u0456n", similar},
          Case{"both, in capitals", "\u0410DM\u0406N", similar},
          Case{"a combining mark", "admin\u0483", similar},
          Case{"marks on a Cyrillic name", "\u0430\u0483dmin\u0488", similar},
          Case{"marks only", "\u0483\u0484\u0485\u0486", "Имя пользователя должно содержать"},
          Case{"a name of its own", "admiral", ""}}) {
        const std::string email = "look" + std::to_string(++n) + "@example.org";
        auto response =
            call("POST", "/users/register/", registration(email, c.username, "secret1"));
        if (c.detail.empty()) {
            EXPECT_EQ(response.status, 201) << c.name << ": " << response.body;
        } else {
            EXPECT_EQ(response.status, 400) << c.name;
            EXPECT_THAT(detail(response), HasSubstr(c.detail)) << c.name;
        }
    }
}

}  // namespace
}  // namespace zuvek::test
