#include "core/api.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "core/config.h"
#include "core/console.h"

namespace zuvek::api {
namespace {

using namespace std::chrono_literals;

// Whether an operation carries the signed-in user's token.
enum class Auth { anonymous, bearer };

constexpr auto kVersionConnectLimit = 5s;
constexpr auto kVersionNoDataLimit = 5s;
// The update gate waits on the UI thread: a server that drips its answer must not hold it.
constexpr auto kVersionWholeLimit = 10s;
constexpr const char* kNoCoverLabel = "Обложка не выбрана";

struct TokenSlot {
    std::mutex mutex;
    std::optional<std::string> value;
};

TokenSlot& token_slot() {
    static TokenSlot slot;
    return slot;
}

std::vector<std::pair<std::string, std::string>> _headers(Auth auth) {
    if (auth == Auth::anonymous)
        return {};
    auto token = TOKEN();
    if (!token || token->empty())
        return {};
    return {{"Authorization", "Bearer " + *token}};
}

http::Request request(std::string method, const std::string& path, Auth auth) {
    http::Request request;
    request.method = std::move(method);
    request.url = config::BASE_URL() + path;
    request.headers = _headers(auth);
    return request;
}

http::Request json_request(std::string method, const std::string& path, Auth auth,
                           const json& body) {
    http::Request built = request(std::move(method), path, auth);
    built.body = body.dump();
    built.content_type = "application/json";
    return built;
}

http::Response send(const http::Request& request) {
    auto response = client().send(request);
    response.raise_for_status();
    return response;
}

json send_for_json(const http::Request& request) {
    return json::parse(send(request).body);
}

// A download that gets nothing for this long has no way left to end but the user closing the
// launcher, so it fails instead.
std::unique_ptr<http::StreamedResponse> open_download(http::Request request) {
    request.no_data_timeout = config::DOWNLOAD_NO_DATA_LIMIT();
    auto response = client().open(request);
    response->raise_for_status();
    return response;
}

std::string id_text(long long id) {
    return std::to_string(id);
}

std::string base_name(const std::filesystem::path& path) {
    return path.filename().string();
}

}  // namespace

std::optional<std::string> TOKEN() {
    std::lock_guard lock(token_slot().mutex);
    return token_slot().value;
}

void set_token(std::optional<std::string> token) {
    std::lock_guard lock(token_slot().mutex);
    token_slot().value = std::move(token);
}

std::string user_agent() {
    return std::string("Mozilla/5.0 (Windows NT 10.0; Win64; x64) ZuvekLauncher/") +
           config::LAUNCHER_VERSION;
}

http::Client& client() {
    // Never destroyed: detached workers may still be inside a request while the process ends.
    static auto* shared = new http::Client({user_agent()});
    return *shared;
}

json login(const std::string& login_input, const std::string& password) {
    json body = send_for_json(json_request("POST", "/users/login/", Auth::anonymous,
                                           {{"login", login_input}, {"password", password}}));
    if (!body.is_object())
        throw std::runtime_error("Ответ сервера на вход не является объектом JSON");
    auto token = body.find("access_token");
    set_token(token != body.end() && token->is_string()
                  ? std::optional<std::string>(token->get<std::string>())
                  : std::nullopt);
    return body;
}

void register_(const std::string& email, const std::string& username, const std::string& password) {
    send(json_request("POST", "/users/register/", Auth::anonymous,
                      {{"email", email}, {"username", username}, {"password", password}}));
}

void verify_email(const std::string& email, const std::string& code) {
    send(json_request("POST", "/users/verify/", Auth::anonymous,
                      {{"email", email}, {"code", code}}));
}

void forgot_password(const std::string& email) {
    send(json_request("POST", "/users/forgot-password", Auth::anonymous, {{"email", email}}));
}

void reset_password(const std::string& email, const std::string& code,
                    const std::string& new_password) {
    send(json_request("POST", "/users/reset-password", Auth::anonymous,
                      {{"email", email}, {"code", code}, {"new_password", new_password}}));
}

void logout() {
    try {
        send(request("POST", "/users/logout/", Auth::bearer));
    } catch (const http::HttpError& e) {
        if (e.status() != 401)
            console::print_line(std::string("Logout error: ") + e.what());
    }
    set_token(std::nullopt);
}

UserRecord get_me() {
    return user_record(send_for_json(request("GET", "/users/me/", Auth::bearer)));
}

void delete_me() {
    send(request("DELETE", "/users/me/", Auth::bearer));
}

void update_avatar(const std::filesystem::path& file_path) {
    auto upload = request("PUT", "/profile/avatar", Auth::bearer);
    upload.multipart = http::Multipart().add_file("file", file_path, base_name(file_path));
    send(upload);
}

std::vector<GameRecord> get_games() {
    return catalogue_records(send_for_json(request("GET", "/games/", Auth::bearer)));
}

void buy_game(long long game_id) {
    send(request("POST", "/library/" + id_text(game_id) + "/", Auth::bearer));
}

void add_game_to_library(long long game_id) {
    buy_game(game_id);
}

std::vector<GameRecord> get_library() {
    return game_records(send_for_json(request("GET", "/library/", Auth::bearer)));
}

std::unique_ptr<http::StreamedResponse> download_game(long long game_id) {
    return open_download(request("GET", "/games/" + id_text(game_id) + "/download/", Auth::bearer));
}

std::vector<GameRecord> get_my_published_games() {
    return game_records(send_for_json(request("GET", "/games/my/published", Auth::bearer)));
}

std::vector<SubmissionRecord> get_my_submissions() {
    return submission_records(send_for_json(request("GET", "/submissions/", Auth::bearer)));
}

void submit_game(const std::string& title, const std::string& description, long long price,
                 const std::string& file_path, const std::string& cover_path,
                 const std::string& version, std::optional<long long> game_id) {
    if (cover_path.empty() || cover_path == kNoCoverLabel) {
        throw DataError("Выберите обложку игры!");
    }
    if (!std::filesystem::exists(file_path) || !std::filesystem::exists(cover_path)) {
        throw std::runtime_error("Файл игры или обложка не найден по указанному пути.");
    }
    http::Multipart form;
    form.add_text("title", title)
        .add_text("description", description)
        .add_text("price", std::to_string(price))
        .add_text("version", version);
    if (game_id && *game_id != 0)
        form.add_text("game_id", id_text(*game_id));
    form.add_file("file", file_path, base_name(file_path))
        .add_file("cover", cover_path, base_name(cover_path));
    auto upload = request("POST", "/submissions/", Auth::bearer);
    upload.multipart = std::move(form);
    send(upload);
}

std::vector<SubmissionRecord> list_pending() {
    return submission_records(send_for_json(request("GET", "/admin/submissions/", Auth::bearer)));
}

void approve_submission(long long sub_id) {
    send(request("POST", "/admin/submissions/" + id_text(sub_id) + "/approve/", Auth::bearer));
}

void reject_submission(long long sub_id) {
    send(request("POST", "/admin/submissions/" + id_text(sub_id) + "/reject/", Auth::bearer));
}

std::unique_ptr<http::StreamedResponse> download_submission(long long sub_id) {
    return open_download(
        request("GET", "/admin/submissions/" + id_text(sub_id) + "/download/", Auth::bearer));
}

json preview_submission(long long sub_id) {
    return send_for_json(
        request("GET", "/admin/submissions/" + id_text(sub_id) + "/preview/", Auth::bearer));
}

json manual_payment_create(long long game_id) {
    return send_for_json(
        request("POST", "/payments/manual/create/" + id_text(game_id), Auth::bearer));
}

json manual_payment_check(long long payment_id) {
    return send_for_json(
        request("POST", "/payments/manual/check/" + id_text(payment_id), Auth::bearer));
}

VersionInfo get_launcher_version() {
    json answer;
    try {
        auto version_request = request("GET", "/launcher/version/", Auth::anonymous);
        version_request.connect_timeout = kVersionConnectLimit;
        version_request.no_data_timeout = kVersionNoDataLimit;
        version_request.total_timeout = kVersionWholeLimit;
        answer = send_for_json(version_request);
    } catch (const std::exception& e) {
        console::print_line(std::string("[API] Сервер версий недоступен (") + e.what() +
                            "). Возвращаем фоллбек константу.");
        return VersionInfo{config::LAUNCHER_VERSION, std::nullopt};
    }
    return version_info(answer);
}

}  // namespace zuvek::api
