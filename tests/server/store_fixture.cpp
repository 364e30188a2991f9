#include "store_fixture.h"

#include <zlib.h>

#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "store/pictures.h"

namespace zuvek::test {

namespace {

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string png_picture() {
    // 1x1 RGB PNG.
    static const unsigned char bytes[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
        0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08,
        0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d,
        0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::size_t resident_mib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        std::size_t kib = 0;
        if (key == "VmRSS:" && status >> kib)
            return kib / 1024;
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

std::string png_claiming(std::uint32_t width, std::uint32_t height) {
    const auto u32 = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        return u32(static_cast<std::uint32_t>(data.size())) + body +
               u32(static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    };
    const std::string header = u32(width) + u32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    // A deflate stream of zeros, cut short: nothing reads it before the size is checked.
    const std::string data("\x78\x9c\xed\xc1\x01\x0d\x00\x00\x00\xc2\xa0", 11);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", data) +
           chunk("IEND", "");
}

std::string noise_png(int width, int height) {
    store::Picture picture(width, height);
    std::mt19937 random(7);
    for (auto& point : picture.pixels)
        point = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                 static_cast<std::uint8_t>(random())};
    return store::encode_png(picture);
}

StoreTest::StoreTest()
    : data_dir_(make_temp_folder("zuvek-store")), scratch_(make_temp_folder("zuvek-upload")) {
    options.port = 0;
    options.data_dir = data_dir_;
    // A cheap KDF keeps the suite fast; the hash format and checks stay the same.
    options.password_cost = store::PasswordCost{4, 8, 1};
    // Connections of clients the test cannot close (the launcher's shared one) end soon.
    options.keep_alive_seconds = 1;
    restart();
}

StoreTest::~StoreTest() {
    // Closing the client's connections first lets the server stop without waiting out their
    // keep-alive time.
    client_.reset();
    server_.reset();
    trust_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(data_dir_, ignored);
    std::filesystem::remove_all(scratch_, ignored);
}

void StoreTest::restart() {
    client_.reset();
    trust_.reset();
    server_.reset();
    server_ = std::make_unique<store::StoreServer>(options);
    server_->start();
    trust_ = std::make_unique<UseServer>(server_->origin(), *server_->generated_ca());
    client_ = std::make_unique<http::Client>();
}

http::Response StoreTest::send(http::Request request, const std::optional<std::string>& token) {
    if (token)
        request.headers.emplace_back("Authorization", "Bearer " + *token);
    return client_->send(request);
}

http::Response StoreTest::call(const std::string& method, const std::string& path,
                               const std::optional<json>& body,
                               const std::optional<std::string>& token) {
    http::Request request;
    request.method = method;
    request.url = url(path);
    if (body)
        request = http::Request::json(method, url(path), body->dump());
    return send(std::move(request), token);
}

http::Response StoreTest::upload(const std::string& method, const std::string& path,
                                 const http::Multipart& form,
                                 const std::optional<std::string>& token) {
    http::Request request;
    request.method = method;
    request.url = url(path);
    request.multipart = form;
    return send(std::move(request), token);
}

std::string StoreTest::login(const std::string& login, const std::string& password) {
    auto response = call("POST", "/users/login/", json{{"login", login}, {"password", password}});
    EXPECT_EQ(response.status, 200) << response.body;
    return body(response).value("access_token", "");
}

std::string StoreTest::new_account(const std::string& username) {
    const std::string email = username + "@example.org";
    auto registered = call("POST", "/users/register/",
                           json{{"email", email}, {"username", username}, {"password", "secret1"}});
    EXPECT_EQ(registered.status, 201) << registered.body;
    auto verified =
        call("POST", "/users/verify/", json{{"email", email}, {"code", mailed_code(email)}});
    EXPECT_EQ(verified.status, 200) << verified.body;
    return login(username, "secret1");
}

std::string StoreTest::mailed_code(const std::string& email) const {
    const std::string mail = read_text(data_dir_ / "outbox" / (email + ".txt"));
    std::smatch code;
    if (!std::regex_search(mail, code, std::regex(R"(\b\d{6}\b)")))
        return "";
    return code.str();
}

std::size_t StoreTest::files_in(const std::string& folder) const {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(data_dir_ / folder),
                      std::filesystem::directory_iterator{}));
}

std::filesystem::path StoreTest::write_file(const std::string& name,
                                            const std::string& content) const {
    auto path = scratch_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string StoreTest::detail(const http::Response& response) {
    return body(response).value("detail", "");
}

json StoreTest::body(const http::Response& response) {
    auto parsed = json::parse(response.body, nullptr, false);
    return parsed.is_discarded() ? json::object() : parsed;
}

}  // namespace zuvek::test
