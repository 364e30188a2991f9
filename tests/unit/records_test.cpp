#include "core/records.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>

#include "support/https_server.h"

namespace zuvek::api {

// Readable failures: the records as their fields.
void PrintTo(const GameRecord& game, std::ostream* out) {
    *out << "{id " << game.id << ", title " << game.title << ", price "
         << (game.price ? std::to_string(*game.price) : "none") << ", cover "
         << game.cover_path.value_or("none") << ", version " << game.version << ", description "
         << game.description << "}";
}

namespace {

using json = nlohmann::json;

struct GameCase {
    const char* name;
    json element;
    std::optional<GameRecord> expected;  // nothing: the list skips the element
};

void PrintTo(const GameCase& c, std::ostream* out) {
    *out << c.name;
}

class GameRecordsTest : public testing::TestWithParam<GameCase> {};

TEST_P(GameRecordsTest, ReadsEachFieldOrItsDefault) {
    const GameCase& c = GetParam();
    test::ConsoleCapture console;
    const auto games = game_records(json::array({c.element}));
    if (c.expected) {
        ASSERT_EQ(games.size(), 1u);
        EXPECT_EQ(games[0], *c.expected);
        EXPECT_TRUE(console.lines().empty());
    } else {
        EXPECT_TRUE(games.empty());
        EXPECT_EQ(console.lines(),
                  std::vector<std::string>{"[API] Пропущена запись игры без id или title"});
    }
}

GameRecord game(std::optional<long long> price = std::nullopt,
                std::optional<std::string> cover_path = std::nullopt, std::string version = "1.0",
                std::string description = "") {
    return GameRecord{
        7, "Тайга", price, std::move(cover_path), std::move(version), std::move(description)};
}

json with(json fields) {
    json record = {{"id", 7}, {"title", "Тайга"}};
    record.update(fields);
    return record;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, GameRecordsTest,
    testing::Values(GameCase{"Complete",
                             with({{"price", 150},
                                   {"cover_path", "covers\\taiga.png"},
                                   {"version", "2.1"},
                                   {"description", "Лес"},
                                   {"unknown", true}}),
                             game(150, "covers\\taiga.png", "2.1", "Лес")},
                    GameCase{"OnlyIdAndTitle", with(json::object()), game()},
                    GameCase{"NullsAreAbsent",
                             with({{"price", nullptr},
                                   {"cover_path", nullptr},
                                   {"version", nullptr},
                                   {"description", nullptr}}),
                             game()},
                    GameCase{"WrongTypesTakeTheDefaults",
                             with({{"price", "150"},
                                   {"cover_path", 5},
                                   {"version", 2},
                                   {"description", json::array({"Лес"})}}),
                             game()},
                    GameCase{"EmptyTextsStayAsSent", with({{"cover_path", ""}, {"version", ""}}),
                             game(std::nullopt, "", "")},
                    GameCase{"PriceFractionCutOff", with({{"price", 99.9}}), game(99)},
                    GameCase{"NegativePriceFractionCutOff", with({{"price", -3.9}}), game(-3)},
                    GameCase{"PriceBeyondAWholeNumber", with({{"price", 1e300}}), game()},
                    GameCase{"NoId", {{"title", "Тайга"}}, std::nullopt},
                    GameCase{"NullId", with({{"id", nullptr}}), std::nullopt},
                    GameCase{"IdAsText", with({{"id", "7"}}), std::nullopt},
                    GameCase{"IdWithAFraction", with({{"id", 7.0}}), std::nullopt},
                    GameCase{"IdBeyondALongLong", with({{"id", 18446744073709551615ull}}),
                             std::nullopt},
                    GameCase{"NoTitle", {{"id", 7}}, std::nullopt},
                    GameCase{"NullTitle", with({{"title", nullptr}}), std::nullopt},
                    GameCase{"TitleAsNumber", with({{"title", 5}}), std::nullopt},
                    GameCase{"NotAnObject", json::array({7, "Тайга"}), std::nullopt},
                    GameCase{"Text", "Тайга", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GameRecords, KeepTheServersOrder) {
    const auto games =
        game_records(json::array({with({{"id", 3}}), {{"id", 1}}, with({{"id", 2}})}));
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].id, 3);
    EXPECT_EQ(games[1].id, 2);
}

TEST(CatalogueRecords, OnlyGamesWithAPrice) {
    const auto games = catalogue_records(json::array(
        {with({{"id", 1}, {"price", 0}}), with({{"id", 2}}), with({{"id", 3}, {"price", nullptr}}),
         with({{"id", 4}, {"price", "10"}}), with({{"id", 5}, {"price", 10.5}})}));
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].id, 1);
    EXPECT_EQ(games[0].price, 0);
    EXPECT_EQ(games[1].id, 5);
    EXPECT_EQ(games[1].price, 10);
}

TEST(ListAnswers, AnythingButAnArrayFails) {
    const std::pair<const char*, std::function<void(const json&)>> readers[] = {
        {"game_records", [](const json& body) { game_records(body); }},
        {"catalogue_records", [](const json& body) { catalogue_records(body); }},
        {"submission_records", [](const json& body) { submission_records(body); }},
    };
    for (const auto& [name, read] : readers) {
        for (const json& body : {json::object(), json("[]"), json(), json(3)}) {
            EXPECT_THROW(read(body), std::runtime_error) << name << " of " << body.dump();
        }
        EXPECT_NO_THROW(read(json::array())) << name;
    }
}

struct SubmissionCase {
    const char* name;
    json element;
    SubmissionRecord expected;
};

void PrintTo(const SubmissionCase& c, std::ostream* out) {
    *out << c.name;
}

class SubmissionRecordsTest : public testing::TestWithParam<SubmissionCase> {};

SubmissionRecord submitted_at(SubmissionTime time) {
    SubmissionRecord record;
    record.created_at = std::move(time);
    return record;
}

SubmissionRecord of_size(double megabytes) {
    SubmissionRecord record;
    record.file_size_mb = megabytes;
    return record;
}

TEST_P(SubmissionRecordsTest, ReadsEachFieldOrItsDefault) {
    const auto submissions = submission_records(json::array({GetParam().element}));
    ASSERT_EQ(submissions.size(), 1u);
    EXPECT_EQ(submissions[0], GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SubmissionRecordsTest,
    testing::Values(
        SubmissionCase{"Complete",
                       {{"id", 12},
                        {"title", "Тайга"},
                        {"version", "1.1"},
                        {"status", "pending"},
                        {"cover_path", "covers/t.png"},
                        {"created_at", "2025-03-07T14:05:59"},
                        {"file_size_mb", 12.5},
                        {"file_name", "Тайга.zip"}},
                       {12, "Тайга", "1.1", "pending", "covers/t.png",
                        std::string("2025-03-07T14:05:59"), 12.5, "Тайга.zip"}},
        SubmissionCase{"AllAbsent", json::object(), {}},
        SubmissionCase{"AllNull",
                       {{"id", nullptr},
                        {"title", nullptr},
                        {"version", nullptr},
                        {"status", nullptr},
                        {"cover_path", nullptr},
                        {"created_at", nullptr},
                        {"file_size_mb", nullptr},
                        {"file_name", nullptr}},
                       {}},
        SubmissionCase{"WrongTypes",
                       {{"id", "12"},
                        {"title", 5},
                        {"version", 1.1},
                        {"status", true},
                        {"cover_path", 3},
                        {"created_at", json::array({2025, 3})},
                        {"file_size_mb", "3"},
                        {"file_name", 5}},
                       {}},
        SubmissionCase{"IdWithAFraction", {{"id", 12.5}}, {}},
        SubmissionCase{"TimeAsSeconds", {{"created_at", 1741356359}}, submitted_at(1741356359.0)},
        SubmissionCase{"EmptyTimeStaysText", {{"created_at", ""}}, submitted_at(std::string())},
        SubmissionCase{"WholeSize", {{"file_size_mb", 3}}, of_size(3.0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SubmissionRecords, ElementsThatAreNoObjectAreSkipped) {
    const auto submissions =
        submission_records(json::array({7, {{"id", 1}}, "x", nullptr, json::array()}));
    ASSERT_EQ(submissions.size(), 1u);
    EXPECT_EQ(submissions[0].id, 1);
}

TEST(UserRecord, EachFieldOrItsDefault) {
    const UserRecord complete{
        42, "marina", "m@example.org", true, "2024-03-05T14:07:09", "avatars/m.png"};
    const std::pair<json, UserRecord> cases[] = {
        {{{"id", 42},
          {"username", "marina"},
          {"email", "m@example.org"},
          {"is_admin", true},
          {"created_at", "2024-03-05T14:07:09"},
          {"avatar_path", "avatars/m.png"}},
         complete},
        {json::object(), {}},
        {{{"id", nullptr},
          {"username", nullptr},
          {"email", nullptr},
          {"is_admin", nullptr},
          {"created_at", nullptr},
          {"avatar_path", nullptr}},
         {}},
        {{{"id", "42"},
          {"username", 5},
          {"email", false},
          {"is_admin", "true"},
          {"created_at", 20240305},
          {"avatar_path", 5}},
         {}},
        {{{"is_admin", false}}, {}},
        {json::array({{{"id", 42}}}), {}},
        {json("marina"), {}},
        {json(), {}},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(user_record(body), expected) << body.dump();
}

TEST(VersionInfo, EachFieldOrNothing) {
    const std::pair<json, VersionInfo> cases[] = {
        {{{"latest_version", "1.0.75"}, {"download_url", "/b.zip"}}, {"1.0.75", "/b.zip"}},
        {json::object(), {}},
        {{{"latest_version", nullptr}, {"download_url", nullptr}}, {}},
        {{{"latest_version", 1.1}, {"download_url", 5}}, {}},
        {{{"latest_version", ""}, {"download_url", ""}}, {"", ""}},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(version_info(body), expected) << body.dump();
    for (const json& body : {json::array({"1.0.75"}), json("1.0.75"), json()})
        EXPECT_THROW(version_info(body), std::runtime_error) << body.dump();
}

TEST(SignInResponse, AdministratorOnlyWhenTheFlagIsTrue) {
    const std::pair<json, bool> cases[] = {
        {{{"is_admin", true}}, true},
        {{{"is_admin", false}}, false},
        {json::object(), false},
        {{{"is_admin", nullptr}}, false},
        {{{"is_admin", "true"}}, false},
        {{{"is_admin", 1}}, false},
        {json::array({{{"is_admin", true}}}), false},
        {json(), false},
    };
    for (const auto& [response, expected] : cases)
        EXPECT_EQ(sign_in_is_admin(response), expected) << response.dump();
}

TEST(SignInResponse, UsernameOnlyFromText) {
    const std::pair<json, std::string> cases[] = {
        {{{"username", "neo"}}, "neo"}, {json::object(), ""}, {{{"username", nullptr}}, ""},
        {{{"username", 5}}, ""},        {json(), ""},         {json::array({"neo"}), ""},
    };
    for (const auto& [response, expected] : cases)
        EXPECT_EQ(sign_in_username(response), expected) << response.dump();
}

}  // namespace
}  // namespace zuvek::api
