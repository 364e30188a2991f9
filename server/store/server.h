#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "store/options.h"

// The stand-in store server: HTTPS on loopback, one SQLite file and a data folder.
namespace zuvek::store {

struct Context;
class HttpsServer;

class StoreServer {
  public:
    // Opens (or creates) the data folder, its database, certificate and demo content, and
    // binds the port. Throws when any of that fails.
    explicit StoreServer(Options options);
    ~StoreServer();
    StoreServer(const StoreServer&) = delete;
    StoreServer& operator=(const StoreServer&) = delete;

    int port() const { return port_; }
    std::string origin() const;  // "https://127.0.0.1:{port}" (the host it listens on)
    // The CA to trust, when the server made its own certificate.
    const std::optional<std::filesystem::path>& generated_ca() const { return generated_ca_; }
    const std::filesystem::path& data_dir() const;
    bool created_demo_content() const { return created_demo_; }
    // The key the launcher builds it serves are signed with: ZUVEK_UPDATE_PUBLIC_KEY.
    const std::string& update_public_key() const { return update_public_key_; }

    // Serves until stop() is called.
    void run();
    // Serves on a thread of its own; returns once the server accepts connections.
    void start();
    void stop();

  private:
    void install_guards();
    void install_routes();

    std::unique_ptr<Context> context_;
    std::unique_ptr<HttpsServer> server_;
    std::optional<std::filesystem::path> generated_ca_;
    std::thread thread_;
    int port_ = 0;
    bool created_demo_ = false;
    std::string update_public_key_;
};

}  // namespace zuvek::store
