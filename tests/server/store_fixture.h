#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/http/client.h"
#include "store/options.h"
#include "store/server.h"
#include "support/https_server.h"

namespace zuvek::test {

using nlohmann::json;

// A store server of its own for every test: a fresh data folder with the demo content, a free
// loopback port, and the launcher's HTTPS client trusting the server's CA.
class StoreTest : public testing::Test {
  protected:
    // Tests that need other flags change `options` and call restart().
    StoreTest();
    ~StoreTest() override;
    void restart();

    http::Response call(const std::string& method, const std::string& path,
                        const std::optional<json>& body = std::nullopt,
                        const std::optional<std::string>& token = std::nullopt);
    http::Response send(http::Request request, const std::optional<std::string>& token);
    http::Response upload(const std::string& method, const std::string& path,
                          const http::Multipart& form, const std::optional<std::string>& token);

    // Signs in and returns the bearer token; fails the test when refused.
    std::string login(const std::string& login, const std::string& password);
    std::string player_token() { return login("player", "player123"); }
    std::string admin_token() { return login("admin", "admin123"); }
    // Registers and confirms a new account; returns its token.
    std::string new_account(const std::string& username);

    // The six digits of the latest mail to `email`.
    std::string mailed_code(const std::string& email) const;
    std::filesystem::path data() const { return data_dir_; }
    // Number of files in a folder of the data folder.
    std::size_t files_in(const std::string& folder) const;
    std::filesystem::path write_file(const std::string& name, const std::string& content) const;
    std::string url(const std::string& path) const { return server_->origin() + path; }

    static std::string detail(const http::Response& response);
    static json body(const http::Response& response);

    store::Options options;
    std::unique_ptr<store::StoreServer> server_;
    std::unique_ptr<UseServer> trust_;
    std::unique_ptr<http::Client> client_;

  private:
    std::filesystem::path data_dir_;
    std::filesystem::path scratch_;
};

// This process's resident memory in MiB (the in-process server's included).
std::size_t resident_mib();

#if defined(ZUVEK_SANITIZED)
// AddressSanitizer holds freed memory in quarantine: resident memory says nothing of what the
// server keeps. The tests still run, for what the sanitizers find.
constexpr bool kResidentMemoryTellsUse = false;
#else
constexpr bool kResidentMemoryTellsUse = true;
#endif

// A tiny valid PNG picture.
std::string png_picture();
// A PNG file whose header claims `width`×`height` points, with almost no data behind it (the
// head of a picture that would take gigabytes once decoded).
std::string png_claiming(std::uint32_t width, std::uint32_t height);
// A PNG picture of random points: it compresses to hardly less than 3 bytes a point.
std::string noise_png(int width, int height);

}  // namespace zuvek::test
