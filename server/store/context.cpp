#include "store/context.h"

#include "store/refusal.h"
#include "store/schema.h"
#include "store/web.h"

namespace zuvek::store {

Context::Context(Options opts)
    : options(std::move(opts)),
      files(options.data_dir),
      database(files.database_file()),
      outbox(files.outbox_folder()),
      accounts(database, outbox,
               AccountRules{options.password_cost, options.resend_password, options.code_limits,
                            options.sign_in_limits, options.token_lifetime_seconds, options.clock}),
      catalogue(database) {
    create_schema(database);
}

User Context::signed_in(const httplib::Request& request) {
    return accounts.authenticate(request.get_header_value("Authorization"));
}

User Context::administrator(const httplib::Request& request) {
    User user = signed_in(request);
    if (!user.is_admin)
        throw Refusal(403, "Доступ только для администраторов");
    return user;
}

void Context::remove_files(const StoredFiles& stale) const {
    for (const auto& [kind, name] : stale)
        files.remove(kind, name);
}

void Context::reached(std::string_view step) const {
    if (options.step_hook)
        options.step_hook(step);
}

void Context::send_package(const httplib::Request& request, httplib::Response& response,
                           const Release& release) const {
    web::send_file(request, response, files.path_of(FileKind::Package, release.package_file),
                   web::content_type_of(release.package_name), release.package_name);
}

}  // namespace zuvek::store
