#include "core/records.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/console.h"

namespace zuvek::api {
namespace {

using json = nlohmann::json;

// Null counts as absent.
const json* field(const json& record, const char* key) {
    auto found = record.find(key);
    if (found == record.end() || found->is_null())
        return nullptr;
    return &*found;
}

std::optional<std::string> text(const json& record, const char* key) {
    const json* value = field(record, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<double> number(const json& record, const char* key) {
    const json* value = field(record, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

// Identifiers go into request paths: only a JSON integer that a long long holds is one.
std::optional<long long> identifier(const json& record, const char* key) {
    const json* value = field(record, key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    if (value->is_number_unsigned() &&
        value->get<unsigned long long>() >
            static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        return std::nullopt;
    return value->get<long long>();
}

// Any number, a fraction cut off; nothing beyond what a long long holds.
std::optional<long long> whole_number(const json& record, const char* key) {
    const json* value = field(record, key);
    if (!value || !value->is_number())
        return std::nullopt;
    if (!value->is_number_float())
        return identifier(record, key);
    const double whole = std::trunc(value->get<double>());
    if (!(std::fabs(whole) < 9.2e18))
        return std::nullopt;
    return static_cast<long long>(whole);
}

bool is_true(const json& record, const char* key) {
    const json* value = field(record, key);
    return value && value->is_boolean() && value->get<bool>();
}

const json& list(const json& body) {
    if (!body.is_array())
        throw std::runtime_error("ответ сервера не является списком");
    return body;
}

std::optional<GameRecord> game_record(const json& record) {
    const auto id = identifier(record, "id");
    auto title = text(record, "title");
    if (!id || !title)
        return std::nullopt;
    return GameRecord{.id = *id,
                      .title = std::move(*title),
                      .price = whole_number(record, "price"),
                      .cover_path = text(record, "cover_path"),
                      .version = text(record, "version").value_or(DEFAULT_VERSION),
                      .description = text(record, "description").value_or("")};
}

SubmissionTime submission_time(const json& record) {
    const json* value = field(record, "created_at");
    if (value && value->is_string())
        return value->get<std::string>();
    if (value && value->is_number())
        return value->get<double>();
    return {};
}

SubmissionRecord submission_record(const json& record) {
    return SubmissionRecord{.id = identifier(record, "id"),
                            .title = text(record, "title").value_or(""),
                            .version = text(record, "version").value_or(DEFAULT_VERSION),
                            .status = text(record, "status").value_or(""),
                            .cover_path = text(record, "cover_path"),
                            .created_at = submission_time(record),
                            .file_size_mb = number(record, "file_size_mb"),
                            .file_name = text(record, "file_name").value_or(DEFAULT_FILE_NAME)};
}

}  // namespace

std::vector<GameRecord> game_records(const json& body) {
    std::vector<GameRecord> games;
    for (const auto& element : list(body)) {
        auto game = element.is_object() ? game_record(element) : std::nullopt;
        if (game)
            games.push_back(std::move(*game));
        else
            console::print_line("[API] Пропущена запись игры без id или title");
    }
    return games;
}

std::vector<GameRecord> catalogue_records(const json& body) {
    auto games = game_records(body);
    std::erase_if(games, [](const GameRecord& game) { return !game.price; });
    return games;
}

std::vector<SubmissionRecord> submission_records(const json& body) {
    std::vector<SubmissionRecord> submissions;
    for (const auto& element : list(body)) {
        if (element.is_object())
            submissions.push_back(submission_record(element));
    }
    return submissions;
}

UserRecord user_record(const json& body) {
    if (!body.is_object())
        return {};
    return UserRecord{.id = identifier(body, "id"),
                      .username = text(body, "username").value_or(""),
                      .email = text(body, "email").value_or(""),
                      .is_admin = is_true(body, "is_admin"),
                      .created_at = text(body, "created_at"),
                      .avatar_path = text(body, "avatar_path")};
}

VersionInfo version_info(const json& body) {
    if (!body.is_object())
        throw std::runtime_error("ответ сервера версий не является объектом JSON");
    return VersionInfo{.latest_version = text(body, "latest_version"),
                       .download_url = text(body, "download_url")};
}

bool sign_in_is_admin(const json& sign_in_response) {
    return sign_in_response.is_object() && is_true(sign_in_response, "is_admin");
}

std::string sign_in_username(const json& sign_in_response) {
    if (!sign_in_response.is_object())
        return {};
    return text(sign_in_response, "username").value_or("");
}

}  // namespace zuvek::api
