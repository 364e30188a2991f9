#include "store/context.h"
#include "store/records.h"
#include "store/refusal.h"
#include "store/upload.h"
#include "store/web.h"

namespace zuvek::store {

using httplib::Request;
using httplib::Response;

namespace {

void change_avatar(Context& context, const Request& request, Response& response,
                   const httplib::ContentReader& reader) {
    const User user = context.signed_in(request);
    Upload upload = read_upload(
        request, reader, context.files,
        UploadRules{{{"file", kMaxAvatarBytes, "Картинка слишком большая (максимум 5 МБ)"}}});
    if (!upload.files.contains("file"))
        throw Refusal(400, "Прикрепите картинку в поле «file»");
    const std::string extension =
        upload.recode_picture("file", context.files,
                              {"Аватар должен быть картинкой PNG или JPEG",
                               "Аватар слишком большой: не больше 4096×4096 точек"});
    const std::uint64_t size = upload.files.at("file").size;
    // The file first, then the row, and the earlier picture only once the row no longer names
    // it: whenever a crash comes, the row names a file that is there.
    const std::string stored = FileStore::new_name(extension);
    upload.place("file", context.files, FileKind::Avatar, stored);
    std::optional<std::string> previous;
    try {
        context.reached("avatar-placed");
        previous = context.accounts.set_avatar(user.id, StoredPicture{stored, size},
                                               context.options.pending_quota_bytes);
    } catch (...) {
        context.files.remove(FileKind::Avatar, stored);
        throw;
    }
    context.reached("avatar-committed");
    if (previous)
        context.files.remove(FileKind::Avatar, *previous);
    web::send_json(response, 200,
                   {{"detail", "Аватар обновлён"},
                    {"avatar_path", FileStore::public_path(FileKind::Avatar, stored)}});
}

}  // namespace

void register_account_routes(httplib::Server& server, Context& context) {
    server.Post("/users/register/", [&](const Request& request, Response& response) {
        auto body = web::object_body(request);
        context.accounts.register_user(web::string_field(body, "email"),
                                       web::string_field(body, "username"),
                                       web::string_field(body, "password"));
        web::send_detail(response, 201, "Код подтверждения отправлен на почту");
    });

    server.Post("/users/verify/", [&](const Request& request, Response& response) {
        auto body = web::object_body(request);
        context.accounts.verify_email(web::string_field(body, "email"),
                                      web::string_field(body, "code"));
        web::send_detail(response, 200, "Почта подтверждена");
    });

    server.Post("/users/login/", [&](const Request& request, Response& response) {
        auto body = web::object_body(request);
        auto sign_in =
            context.accounts.login(web::string_field(body, "login"),
                                   web::string_field(body, "password"), request.remote_addr);
        web::send_json(response, 200, sign_in_record(sign_in));
    });

    server.Post("/users/forgot-password", [&](const Request& request, Response& response) {
        auto body = web::object_body(request);
        context.accounts.forgot_password(web::string_field(body, "email"));
        web::send_detail(response, 200, "Код для сброса пароля отправлен на почту");
    });

    server.Post("/users/reset-password", [&](const Request& request, Response& response) {
        auto body = web::object_body(request);
        context.accounts.reset_password(web::string_field(body, "email"),
                                        web::string_field(body, "code"),
                                        web::string_field(body, "new_password"));
        web::send_detail(response, 200, "Пароль изменён");
    });

    server.Post("/users/logout/", [&](const Request& request, Response& response) {
        context.accounts.logout(request.get_header_value("Authorization"));
        web::send_detail(response, 200, "Вы вышли из аккаунта");
    });

    server.Get("/users/me/", [&](const Request& request, Response& response) {
        web::send_json(response, 200, user_record(context.signed_in(request)));
    });

    server.Delete("/users/me/", [&](const Request& request, Response& response) {
        const User user = context.signed_in(request);
        context.remove_files(context.accounts.delete_user(user.id));
        web::send_detail(response, 200, "Аккаунт удалён");
    });

    server.Put("/profile/avatar", [&](const Request& request, Response& response,
                                      const httplib::ContentReader& reader) {
        change_avatar(context, request, response, reader);
    });
}

}  // namespace zuvek::store
