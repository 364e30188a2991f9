#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zuvek::test {

// One request as the server received it.
struct ReceivedRequest {
    std::string method;
    std::string path;  // without the query
    httplib::Headers headers;
    std::string body;                     // filled in once the handler has answered
    httplib::MultipartFormDataMap files;  // multipart parts, text fields included; likewise
    int remote_port = 0;                  // tells connections apart
    std::string header(const std::string& name) const;  // empty when absent
    bool has_header(const std::string& name) const;
};

// An HTTPS server on a free loopback port with a throw-away CA made at construction.
// Register handlers through server(), then start(). Every request is logged.
class HttpsServer {
  public:
    HttpsServer();
    ~HttpsServer();

    httplib::SSLServer& server() { return *server_; }
    void start();
    void stop();

    int port() const { return port_; }
    std::string origin() const;  // "https://127.0.0.1:{port}"
    const std::filesystem::path& ca_file() const { return ca_file_; }

    std::vector<ReceivedRequest> requests() const;
    std::size_t request_count() const;
    // Distinct client connections seen so far.
    std::size_t connection_count() const;

  private:
    std::filesystem::path folder_;
    std::filesystem::path ca_file_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    std::map<const httplib::Request*, std::size_t> awaiting_body_;
};

// Points the launcher's settings (server origin, trusted CA) at `server` for the test's life.
class UseServer {
  public:
    explicit UseServer(const HttpsServer& server);
    UseServer(std::string origin, std::filesystem::path ca_file);
    ~UseServer();

  private:
    std::string previous_origin_;
    std::string previous_ca_;
};

// A fresh temporary folder made the working directory for the test's life.
class TempWorkDir {
  public:
    TempWorkDir();
    ~TempWorkDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// Collects console lines instead of printing them.
class ConsoleCapture {
  public:
    ConsoleCapture();
    ~ConsoleCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

std::filesystem::path make_temp_folder(const std::string& prefix);

}  // namespace zuvek::test
