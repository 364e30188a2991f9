#include "store/context.h"
#include "store/refusal.h"
#include "store/web.h"

namespace zuvek::store {

using httplib::Request;
using httplib::Response;

// Launcher builds lie in the public storage under the name the launcher builds itself when the
// version answer carries no address.
std::string launcher_build_name(const std::string& version) {
    return "zuvek_launcher_" + version + ".zip";
}

void register_file_routes(httplib::Server& server, Context& context) {
    server.Get("/launcher/version/", [&](const Request&, Response& response) {
        const std::string& version = context.options.launcher_version;
        web::send_json(
            response, 200,
            {{"latest_version", version},
             {"download_url", "/storage/launcher/builds/" + launcher_build_name(version)}});
    });

    // Covers, avatars and launcher builds; packages live outside this folder.
    server.Get("/storage/(.+)", [&](const Request& request, Response& response) {
        auto file = context.files.resolve_public(request.matches[1].str());
        if (!file)
            throw Refusal(404, "Файл не найден");
        web::send_file(request, response, *file, web::content_type_of(*file));
    });
}

}  // namespace zuvek::store
