#pragma once

#include <httplib.h>

#include "store/accounts.h"
#include "store/catalogue.h"
#include "store/database.h"
#include "store/files.h"
#include "store/options.h"
#include "store/outbox.h"

// Everything the routes share, built once per server.
namespace zuvek::store {

constexpr std::uint64_t kMaxJsonBytes = 64 * 1024;
constexpr std::uint64_t kMaxAvatarBytes = 5 << 20;
constexpr std::uint64_t kMaxCoverBytes = 10 << 20;

struct Context {
    explicit Context(Options options);

    Options options;
    FileStore files;
    Database database;
    Outbox outbox;
    Accounts accounts;
    Catalogue catalogue;

    // The account of the request's bearer token; 401 without a valid one.
    User signed_in(const httplib::Request& request);
    // The same, and 403 unless it is an administrator's.
    User administrator(const httplib::Request& request);
    void remove_files(const StoredFiles& stale) const;
    // Tells the test hook that a step of a change is done.
    void reached(std::string_view step) const;
    // Streams a game's or a submission's package under its uploaded name.
    void send_package(const httplib::Request& request, httplib::Response& response,
                      const Release& release) const;
};

// "zuvek_launcher_{version}.zip"
std::string launcher_build_name(const std::string& version);

void register_account_routes(httplib::Server& server, Context& context);
void register_catalogue_routes(httplib::Server& server, Context& context);
void register_moderation_routes(httplib::Server& server, Context& context);
void register_file_routes(httplib::Server& server, Context& context);

}  // namespace zuvek::store
