#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

// The records the store server sends, read once where its answers arrive. A field that is
// absent, null or of another JSON type than the one the server documents takes the default
// written beside it; fields the launcher does not use are not kept.
namespace zuvek::api {

inline constexpr const char* DEFAULT_VERSION = "1.0";
inline constexpr const char* DEFAULT_FILE_NAME = "game.zip";

// An element of the game lists: the catalogue, the user's library, the developer's published
// games. A record without a whole-number `id` or a text `title` cannot be bought, installed or
// named, and no list keeps it.
struct GameRecord {
    long long id = 0;
    std::string title;
    std::optional<long long> price;  // whole roubles, a fraction cut off; every catalogue record
                                     // has one
    std::optional<std::string> cover_path;  // the cover's path on the server
    std::string version = DEFAULT_VERSION;
    std::string description;

    bool operator==(const GameRecord&) const = default;
};

// The signed-in user's account.
struct UserRecord {
    std::optional<long long> id;
    std::string username;
    std::string email;
    bool is_admin = false;
    std::optional<std::string> created_at;  // ISO 8601 as the server wrote it
    std::optional<std::string> avatar_path;

    bool operator==(const UserRecord&) const = default;
};

// When a submission was made: the server's ISO 8601 text, or a number of seconds since 1970
// from servers that send one; nothing when it sent neither.
using SubmissionTime = std::variant<std::monostate, std::string, double>;

// An element of the submission lists: the developer's own and those awaiting moderation.
struct SubmissionRecord {
    std::optional<long long> id;
    std::string title;
    std::string version = DEFAULT_VERSION;
    std::string status;
    std::optional<std::string> cover_path;
    SubmissionTime created_at;
    std::optional<double> file_size_mb;
    std::string file_name = DEFAULT_FILE_NAME;

    bool operator==(const SubmissionRecord&) const = default;
};

// The launcher version the server announces and where its build lies. An empty text is kept as
// the server sent it.
struct VersionInfo {
    std::optional<std::string> latest_version;
    std::optional<std::string> download_url;

    bool operator==(const VersionInfo&) const = default;
};

// The readers of the parsed answers. A list answer that is no JSON array throws, so that the
// screen shows its failure; elements that are no JSON object are skipped.
std::vector<GameRecord> game_records(const nlohmann::json& body);
// The store's catalogue: game_records, without those that have no price to show.
std::vector<GameRecord> catalogue_records(const nlohmann::json& body);
std::vector<SubmissionRecord> submission_records(const nlohmann::json& body);
// An answer that is no JSON object reads as an account without any field.
UserRecord user_record(const nlohmann::json& body);
// Throws when the answer is no JSON object.
VersionInfo version_info(const nlohmann::json& body);

// The sign-in response stays whole in the sign-in state; these are the two fields read of it.
bool sign_in_is_admin(const nlohmann::json& sign_in_response);
std::string sign_in_username(const nlohmann::json& sign_in_response);

}  // namespace zuvek::api
