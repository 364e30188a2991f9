#include "store/records.h"

#include "store/files.h"

namespace zuvek::store {
namespace {

using nlohmann::json;

json picture_path(FileKind kind, const std::optional<std::string>& stored_name) {
    if (!stored_name)
        return nullptr;
    return FileStore::public_path(kind, *stored_name);
}

double megabytes(std::int64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

template <typename T>
json optional_value(const std::optional<T>& value) {
    if (!value)
        return nullptr;
    return *value;
}

void add_release(json& record, const Release& release) {
    record["title"] = release.title;
    record["description"] = release.description;
    record["price"] = release.price;
    record["version"] = release.version;
    record["cover_path"] = picture_path(FileKind::Cover, release.cover_file);
    record["file_name"] = release.package_name;
    record["file_size_mb"] = megabytes(release.package_size);
}

}  // namespace

json user_record(const User& user) {
    return {{"id", user.id},
            {"username", user.username},
            {"email", user.email},
            {"is_admin", user.is_admin},
            {"created_at", user.created_at},
            {"avatar_path", picture_path(FileKind::Avatar, user.avatar_file)}};
}

json sign_in_record(const SignIn& sign_in) {
    json record = user_record(sign_in.user);
    record["access_token"] = sign_in.access_token;
    record["token_type"] = "bearer";
    return record;
}

json game_record(const Game& game) {
    json record = {{"id", game.id}};
    add_release(record, game.release);
    record["developer"] = optional_value(game.developer);
    record["created_at"] = game.created_at;
    record["updated_at"] = game.updated_at;
    return record;
}

json submission_record(const Submission& submission) {
    json record = {{"id", submission.id}};
    add_release(record, submission.release);
    record["status"] = submission.status;
    record["game_id"] = optional_value(submission.game_id);
    record["developer"] = submission.developer;
    record["created_at"] = submission.created_at;
    record["reviewed_at"] = optional_value(submission.reviewed_at);
    return record;
}

json payment_record(const Payment& payment) {
    return {{"id", payment.id},
            {"game_id", payment.game_id},
            {"amount", payment.amount},
            {"status", payment.status},
            {"created_at", payment.created_at},
            {"paid_at", optional_value(payment.paid_at)}};
}

}  // namespace zuvek::store
