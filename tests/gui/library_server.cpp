#include "library_server.h"

#include "core/config.h"
#include "support/files.h"
#include "support/zip_builder.h"

namespace zuvek::test {

using nlohmann::json;

LibraryServer::LibraryServer() : launcher_version_(config::LAUNCHER_VERSION) {
    server_.serve_one_request_per_connection();
    auto& http = server_.server();
    // Covers, status checks and a held download at once.
    http.new_task_queue = [] { return new httplib::ThreadPool(32); };
    http.Get("/library/", [this](const httplib::Request&, httplib::Response& response) {
        wait_for_release(&LibraryServer::library_held_);
        std::lock_guard lock(mutex_);
        response.status = library_status_;
        if (library_status_ == 200)
            response.set_content(library_.dump(), "application/json");
    });
    http.Get("/launcher/version/", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        response.set_content(json{{"latest_version", launcher_version_}}.dump(),
                             "application/json");
    });
    http.Get(R"(/games/(\d+)/download/)",
             [this](const httplib::Request& request, httplib::Response& response) {
                 Package package;
                 {
                     std::lock_guard lock(mutex_);
                     const auto game_id = std::stoll(request.matches[1].str());
                     if (const auto redirect = package_redirects_.find(game_id);
                         redirect != package_redirects_.end()) {
                         response.set_redirect(redirect->second, 302);
                         return;
                     }
                     const auto found = packages_.find(game_id);
                     if (found == packages_.end()) {
                         response.status = 404;
                         return;
                     }
                     package = found->second;
                 }
                 response.status = package.status;
                 if (!package.content_disposition.empty())
                     response.set_header("Content-Disposition", package.content_disposition);
                 if (package.body.empty())
                     return;
                 auto body = std::make_shared<std::string>(std::move(package.body));
                 response.set_content_provider(
                     body->size(), "application/octet-stream",
                     [this, body, cut = package.cut_after_half](std::size_t offset, std::size_t,
                                                                httplib::DataSink& sink) {
                         const std::size_t half = body->size() / 2;
                         if (offset == 0 && half > 0) {
                             sink.write(body->data(), half);
                             return true;
                         }
                         if (cut)
                             return false;
                         wait_for_release(&LibraryServer::packages_held_);
                         sink.write(body->data() + offset, body->size() - offset);
                         return true;
                     });
             });
    http.Get("/covers/.*", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        const auto found = covers_.find(request.path);
        if (found == covers_.end()) {
            response.status = 404;
            return;
        }
        response.set_content(found->second, "image/png");
    });
    server_.start();
    use_ = std::make_unique<UseServer>(server_);
}

LibraryServer::~LibraryServer() {
    release();
    use_.reset();
    server_.stop();
}

void LibraryServer::set_library(json games) {
    std::lock_guard lock(mutex_);
    library_ = std::move(games);
}

void LibraryServer::set_library_status(int status) {
    std::lock_guard lock(mutex_);
    library_status_ = status;
}

void LibraryServer::set_launcher_version(std::string version) {
    std::lock_guard lock(mutex_);
    launcher_version_ = std::move(version);
}

void LibraryServer::set_package(long long game_id, Package package) {
    std::lock_guard lock(mutex_);
    packages_[game_id] = std::move(package);
}

void LibraryServer::set_package_redirect(long long game_id, std::string location) {
    std::lock_guard lock(mutex_);
    package_redirects_[game_id] = std::move(location);
}

void LibraryServer::add_cover(const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    covers_[path] = std::move(bytes);
}

void LibraryServer::hold_library() {
    std::lock_guard lock(mutex_);
    library_held_ = true;
}

void LibraryServer::hold_packages() {
    std::lock_guard lock(mutex_);
    packages_held_ = true;
}

void LibraryServer::release() {
    {
        std::lock_guard lock(mutex_);
        library_held_ = false;
        packages_held_ = false;
    }
    released_.notify_all();
}

void LibraryServer::wait_for_release(bool LibraryServer::*held) {
    // No time limit: a slow machine's test must not see a held answer go out by itself. The
    // fixture and the destructor release.
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !(this->*held); });
}

std::size_t LibraryServer::requests_for(const std::string& path) const {
    std::size_t count = 0;
    for (const auto& request : server_.requests())
        count += request.path == path ? 1 : 0;
    return count;
}

std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries) {
    const auto folder = make_temp_folder("zuvek-package-");
    std::vector<ZipEntry> zip_entries;
    for (const auto& [name, content] : entries)
        zip_entries.push_back({name, content});
    build_zip(folder / "package.zip", zip_entries);
    auto bytes = read_file(folder / "package.zip");
    std::filesystem::remove_all(folder);
    return bytes;
}

}  // namespace zuvek::test
