#include "store/context.h"
#include "store/records.h"
#include "store/refusal.h"
#include "store/text.h"
#include "store/upload.h"
#include "store/web.h"

namespace zuvek::store {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

namespace {

constexpr std::size_t kMaxTitleCharacters = 100;
constexpr std::size_t kMaxDescriptionCharacters = 500;
constexpr std::int64_t kMaxPrice = 999999;
constexpr std::size_t kMaxVersionCharacters = 10;

template <typename Records, typename ToJson>
json array_of(const Records& records, ToJson to_json) {
    json list = json::array();
    for (const auto& record : records)
        list.push_back(to_json(record));
    return list;
}

// Line breaks and tabs are allowed only where the launcher shows the text on several lines.
enum class Lines { Single, Multiple };

std::string field(const std::map<std::string, std::string>& fields, const std::string& name,
                  Lines lines = Lines::Single) {
    auto found = fields.find(name);
    std::string value = found == fields.end() ? std::string() : trim(found->second);
    if (!is_valid_utf8(value))
        throw Refusal(400, "Поле «" + name + "» должно быть в кодировке UTF-8");
    if (has_control_characters(value, lines == Lines::Multiple ? "\n\r\t" : ""))
        throw Refusal(400, "Поле «" + name + "» содержит недопустимые управляющие символы");
    return value;
}

std::string required_text(const std::map<std::string, std::string>& fields, const std::string& name,
                          Lines lines, std::size_t max_characters, const std::string& missing,
                          const std::string& too_long) {
    std::string value = field(fields, name, lines);
    if (value.empty())
        throw Refusal(400, missing);
    if (character_count(value) > max_characters)
        throw Refusal(400, too_long);
    return value;
}

std::int64_t price_of(const std::map<std::string, std::string>& fields) {
    const std::string price = field(fields, "price");
    if (!is_decimal(price, 18))
        throw Refusal(400, "Введите корректную цену цифрами");
    const std::int64_t value = std::stoll(price);
    if (value > kMaxPrice)
        throw Refusal(400, "Цена не может превышать 999999");
    return value;
}

std::string version_of(const std::map<std::string, std::string>& fields) {
    std::string version = field(fields, "version");
    if (version.empty())
        version = "1.0";
    if (!is_version(version))
        throw Refusal(400, "Версия должна содержать только цифры и точки.\nПример: 1.0, 2.5");
    if (version.size() > kMaxVersionCharacters)
        throw Refusal(400, "Версия слишком длинная (максимум 10 символов).");
    return version;
}

std::optional<std::int64_t> game_id_of(const std::map<std::string, std::string>& fields) {
    const std::string game_id = field(fields, "game_id");
    if (game_id.empty())
        return std::nullopt;
    if (!is_decimal(game_id, 18))
        throw Refusal(400, "Поле «game_id» должно быть числом");
    return std::stoll(game_id);
}

// ".zip" or ".exe", from the name the developer's file had.
std::string package_extension(const UploadedFile& package) {
    if (ends_with_ignoring_case(package.name, ".zip"))
        return ".zip";
    if (ends_with_ignoring_case(package.name, ".exe"))
        return ".exe";
    throw Refusal(400, "Допустимы только файлы форматов ZIP или EXE!");
}

void submit_game(Context& context, const Request& request, Response& response,
                 const httplib::ContentReader& reader) {
    const User developer = context.signed_in(request);
    const std::string too_large = "Файл игры слишком большой (максимум " +
                                  std::to_string(context.options.max_game_bytes >> 20) + " МБ)";
    Upload upload = read_upload(
        request, reader, context.files,
        UploadRules{{{"file", context.options.max_game_bytes, too_large},
                     {"cover", kMaxCoverBytes, "Обложка слишком большая (максимум 10 МБ)"}}});

    Release release;
    release.version = version_of(upload.fields);
    release.title =
        required_text(upload.fields, "title", Lines::Single, kMaxTitleCharacters,
                      "Введите название игры", "Название не должно превышать 100 символов");
    release.description =
        required_text(upload.fields, "description", Lines::Multiple, kMaxDescriptionCharacters,
                      "Введите описание игры", "Описание не должно превышать 500 символов");
    release.price = price_of(upload.fields);
    const auto game_id = game_id_of(upload.fields);
    if (game_id)
        context.catalogue.check_may_update(developer.id, *game_id);

    if (!upload.files.contains("file"))
        throw Refusal(400, "Выберите файл игры");
    const UploadedFile& package = upload.files.at("file");
    const std::string extension = package_extension(package);
    if (package.size == 0)
        throw Refusal(400, "Файл игры пуст");
    if (!upload.files.contains("cover"))
        throw Refusal(400, "Выберите обложку игры!");
    const std::string cover_extension =
        upload.recode_picture("cover", context.files,
                              {"Обложка должна быть картинкой PNG или JPEG",
                               "Обложка слишком большая: не больше 4096×4096 точек"});

    release.package_name = package.name;
    release.package_size = static_cast<std::int64_t>(package.size);
    release.package_file = FileStore::new_name(extension);
    release.cover_file = FileStore::new_name(cover_extension);
    release.cover_size = static_cast<std::int64_t>(upload.files.at("cover").size);
    // The files first, then the row: a crash in between leaves files that no row names, which
    // the next start removes, and never a row whose files are missing.
    upload.place("file", context.files, FileKind::Package, release.package_file);
    std::int64_t id = 0;
    try {
        upload.place("cover", context.files, FileKind::Cover, *release.cover_file);
        context.reached("submission-files-placed");
        id = context.catalogue.submit(developer.id, game_id, release,
                                      context.options.pending_quota_bytes);
    } catch (...) {
        context.remove_files(
            {{FileKind::Package, release.package_file}, {FileKind::Cover, *release.cover_file}});
        throw;
    }
    web::send_json(response, 201,
                   {{"id", id}, {"status", "pending"}, {"detail", "Игра отправлена на модерацию"}});
}

}  // namespace

void register_catalogue_routes(httplib::Server& server, Context& context) {
    server.Get("/games/", [&](const Request& request, Response& response) {
        context.signed_in(request);
        web::send_json(response, 200, array_of(context.catalogue.games(), game_record));
    });

    server.Get("/games/my/published", [&](const Request& request, Response& response) {
        const User user = context.signed_in(request);
        web::send_json(response, 200,
                       array_of(context.catalogue.published_by(user.id), game_record));
    });

    server.Get(R"(/games/(\d+)/download/)", [&](const Request& request, Response& response) {
        const User user = context.signed_in(request);
        const Game game = context.catalogue.downloadable_game(user.id, web::path_id(request));
        context.send_package(request, response, game.release);
    });

    server.Get("/library/", [&](const Request& request, Response& response) {
        const User user = context.signed_in(request);
        web::send_json(response, 200, array_of(context.catalogue.library(user.id), game_record));
    });

    server.Post(R"(/library/(\d+)/)", [&](const Request& request, Response& response) {
        const User user = context.signed_in(request);
        context.catalogue.add_to_library(user.id, web::path_id(request));
        web::send_detail(response, 201, "Игра добавлена в библиотеку");
    });

    server.Post("/submissions/", [&](const Request& request, Response& response,
                                     const httplib::ContentReader& reader) {
        submit_game(context, request, response, reader);
    });

    server.Get("/submissions/", [&](const Request& request, Response& response) {
        const User user = context.signed_in(request);
        web::send_json(response, 200,
                       array_of(context.catalogue.submissions_of(user.id), submission_record));
    });

    server.Post(
        R"(/payments/manual/create/(\d+))", [&](const Request& request, Response& response) {
            const User user = context.signed_in(request);
            web::send_json(
                response, 201,
                payment_record(context.catalogue.create_payment(user.id, web::path_id(request))));
        });

    server.Post(R"(/payments/manual/check/(\d+))", [&](const Request& request, Response& response) {
        const User user = context.signed_in(request);
        web::send_json(
            response, 200,
            payment_record(context.catalogue.check_payment(user.id, web::path_id(request))));
    });
}

}  // namespace zuvek::store
