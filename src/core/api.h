#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/http/client.h"
#include "core/records.h"

// The only module that knows the store server's REST interface. Every operation is synchronous
// and may be called from any thread. Failures: http::HttpError for a status of 400 or above,
// api::DataError for submit_game's missing cover, and std::exception (transport, JSON parser, a
// list answer that is no list, file system) for everything else. An answer is read into memory up
// to 64 MiB; a longer one fails with http::BodyTooLargeError.
namespace zuvek::api {

using json = nlohmann::json;

// A failure in the data the caller passed, told apart so that the form can title it.
class DataError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The bearer token of the signed-in user, or nothing.
std::optional<std::string> TOKEN();
void set_token(std::optional<std::string> token);

// The process-wide client every operation goes through.
http::Client& client();
// "Mozilla/5.0 (Windows NT 10.0; Win64; x64) ZuvekLauncher/{LAUNCHER_VERSION}"
std::string user_agent();

json login(const std::string& login_input, const std::string& password);
void register_(const std::string& email, const std::string& username, const std::string& password);
void verify_email(const std::string& email, const std::string& code);
void forgot_password(const std::string& email);
void reset_password(const std::string& email, const std::string& code,
                    const std::string& new_password);
void logout();

UserRecord get_me();
void delete_me();
void update_avatar(const std::filesystem::path& file_path);

std::vector<GameRecord> get_games();
void buy_game(long long game_id);
void add_game_to_library(long long game_id);
std::vector<GameRecord> get_library();
// The two downloads fail with http::TimeoutError once nothing arrives for
// config::DOWNLOAD_NO_DATA_LIMIT(), the head or the body.
std::unique_ptr<http::StreamedResponse> download_game(long long game_id);

std::vector<GameRecord> get_my_published_games();
std::vector<SubmissionRecord> get_my_submissions();
void submit_game(const std::string& title, const std::string& description, long long price,
                 const std::string& file_path, const std::string& cover_path,
                 const std::string& version = "1.0", std::optional<long long> game_id = {});

std::vector<SubmissionRecord> list_pending();
void approve_submission(long long sub_id);
void reject_submission(long long sub_id);
std::unique_ptr<http::StreamedResponse> download_submission(long long sub_id);
json preview_submission(long long sub_id);

json manual_payment_create(long long game_id);
json manual_payment_check(long long payment_id);

// The request ends after 10 s in all. Any failure to get an answer prints a console line and
// gives {LAUNCHER_VERSION, nothing}; only an answer that is JSON but no object throws.
VersionInfo get_launcher_version();

}  // namespace zuvek::api
