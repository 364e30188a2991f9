#pragma once

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/https_server.h"

namespace zuvek::test {

// A store server for the library screen and the install flow: the user's library, the
// launcher version, game packages and covers, each settable by the test, with ways to hold an
// answer back. Its settings point the launcher at it for the object's life.
class LibraryServer {
  public:
    struct Package {
        int status = 200;
        std::string content_disposition;  // empty: no such header
        std::string body;
        bool cut_after_half = false;  // the connection closes after the first half of the body
    };

    LibraryServer();
    ~LibraryServer();

    void set_library(nlohmann::json games);
    // Answers the library request with `status` (and no list) from now on.
    void set_library_status(int status);
    void set_launcher_version(std::string version);
    void set_package(long long game_id, Package package);
    // The package request of `game_id` is answered "302 Found" to `location` from now on.
    void set_package_redirect(long long game_id, std::string location);
    void add_cover(const std::string& path, std::string bytes);

    // While held, library answers wait, and packages stop after the first half of their body.
    void hold_library();
    void hold_packages();
    void release();

    std::size_t requests_for(const std::string& path) const;
    HttpsServer& https() { return server_; }

  private:
    void wait_for_release(bool LibraryServer::*held);

    HttpsServer server_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    nlohmann::json library_ = nlohmann::json::array();
    int library_status_ = 200;
    std::string launcher_version_;
    std::map<long long, Package> packages_;
    std::map<long long, std::string> package_redirects_;
    std::map<std::string, std::string> covers_;
    bool library_held_ = false;
    bool packages_held_ = false;
    std::unique_ptr<UseServer> use_;
};

// A ZIP archive's bytes with `entries` (name → content).
std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace zuvek::test
