#include "store/context.h"
#include "store/packages.h"
#include "store/records.h"
#include "store/refusal.h"
#include "store/text.h"
#include "store/web.h"

namespace zuvek::store {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

namespace {

constexpr std::size_t kPreviewEntries = 500;

Submission submission_with_package(Context& context, const Request& request) {
    Submission submission = context.catalogue.submission(web::path_id(request));
    if (!submission.has_package())
        throw Refusal(404, "Файл заявки больше не хранится");
    return submission;
}

json preview(const Context& context, const Submission& submission) {
    json record = submission_record(submission);
    record["entries"] = nullptr;
    if (!ends_with_ignoring_case(submission.release.package_name, ".zip"))
        return record;
    auto entries = list_zip(
        context.files.path_of(FileKind::Package, submission.release.package_file), kPreviewEntries);
    if (!entries)
        return record;
    record["entries"] = json::array();
    for (const auto& entry : *entries)
        record["entries"].push_back({{"name", entry.name}, {"size", entry.size}});
    return record;
}

}  // namespace

void register_moderation_routes(httplib::Server& server, Context& context) {
    server.Get("/admin/submissions/", [&](const Request& request, Response& response) {
        context.administrator(request);
        json list = json::array();
        for (const auto& submission : context.catalogue.pending())
            list.push_back(submission_record(submission));
        web::send_json(response, 200, list);
    });

    server.Post(R"(/admin/submissions/(\d+)/approve/)",
                [&](const Request& request, Response& response) {
                    context.administrator(request);
                    context.remove_files(context.catalogue.approve(web::path_id(request)));
                    web::send_detail(response, 200, "Заявка одобрена");
                });

    server.Post(R"(/admin/submissions/(\d+)/reject/)",
                [&](const Request& request, Response& response) {
                    context.administrator(request);
                    context.remove_files(context.catalogue.reject(web::path_id(request)));
                    web::send_detail(response, 200, "Заявка отклонена");
                });

    server.Get(R"(/admin/submissions/(\d+)/download/)", [&](const Request& request,
                                                            Response& response) {
        context.administrator(request);
        context.send_package(request, response, submission_with_package(context, request).release);
    });

    server.Get(R"(/admin/submissions/(\d+)/preview/)", [&](const Request& request,
                                                           Response& response) {
        context.administrator(request);
        web::send_json(response, 200, preview(context, submission_with_package(context, request)));
    });
}

}  // namespace zuvek::store
