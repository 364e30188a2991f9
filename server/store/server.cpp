#include "store/server.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <stdexcept>

#include "store/build_signing.h"
#include "store/connections.h"
#include "store/context.h"
#include "store/demo.h"
#include "store/log.h"
#include "store/recovery.h"
#include "store/refusal.h"
#include "store/web.h"
#include "tls/certificates.h"

namespace zuvek::store {
namespace fs = std::filesystem;

using httplib::Request;
using httplib::Response;

namespace {

// Room for the multipart framing around the files.
constexpr std::uint64_t kFormOverhead = 1 << 20;

bool is_upload_route(const Request& request) {
    return (request.method == "POST" && request.path == "/submissions/") ||
           (request.method == "PUT" && request.path == "/profile/avatar");
}

bool is_file_route(const Request& request) {
    return request.method == "GET" &&
           (request.path.starts_with("/storage/") || request.path.ends_with("/download/"));
}

std::uint64_t body_limit(const Request& request, const Options& options) {
    if (request.method == "POST" && request.path == "/submissions/")
        return options.max_game_bytes + kMaxCoverBytes + kFormOverhead;
    if (request.method == "PUT" && request.path == "/profile/avatar")
        return kMaxAvatarBytes + kFormOverhead;
    return kMaxJsonBytes;
}

// Refuses a body by its announced size, before a byte of it is read.
std::optional<Refusal> body_refusal(const Request& request, const Options& options) {
    if (request.has_header("Content-Length")) {
        const std::string text = request.get_header_value("Content-Length");
        std::uint64_t length = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
        if (error != std::errc() || end != text.data() + text.size())
            return Refusal(400, "Некорректный заголовок Content-Length");
        if (length > body_limit(request, options))
            return Refusal(413, "Слишком большой запрос");
    } else if (request.has_header("Transfer-Encoding") && !is_upload_route(request)) {
        return Refusal(411, "Нужен заголовок Content-Length");
    }
    return std::nullopt;
}

void refuse(Response& response, const Refusal& refusal) {
    web::send_detail(response, refusal.status(), refusal.detail());
    if (refusal.status() == 401)
        response.set_header("WWW-Authenticate", "Bearer");
    if (const auto* wait = dynamic_cast<const TooManyRequests*>(&refusal))
        response.set_header("Retry-After", std::to_string(wait->retry_after_seconds()));
}

// A request without Content-Length and Transfer-Encoding has no body (RFC 9112, 6.3); httplib
// would wait for one until the connection ends and then refuse the request.
void mark_bodiless(const Request& request) {
    if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding"))
        const_cast<Request&>(request).set_header("Content-Length", "0");
}

// A body that is left unread must not be taken for the next request on the connection.
void close_connection(Response& response) {
    response.set_header("Connection", "close");
}

// httplib keeps a connection open whatever the answer's Connection header says. Once an answer
// that says "close" is out, the connection takes nothing more: TLS drops what it has buffered,
// and the rest of a refused body is read and dropped until the client hangs up (for a short
// while at most), so that it is never parsed as another request and the client is not reset
// before it has read the answer.
void end_connection_if_closing(const Request& request, const Response& response) {
    if (!request.ssl || response.get_header_value("Connection") != "close")
        return;
    SSL* tls = const_cast<SSL*>(request.ssl);
    SSL_set_shutdown(tls, SSL_get_shutdown(tls) | SSL_RECEIVED_SHUTDOWN);
    const int socket = SSL_get_fd(tls);
    ::shutdown(socket, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char buffer[16384];
    for (auto now = std::chrono::steady_clock::now(); now < deadline;
         now = std::chrono::steady_clock::now()) {
        pollfd readable{socket, POLLIN, 0};
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (::poll(&readable, 1, static_cast<int>(wait)) <= 0)
            break;
        if (::recv(socket, buffer, sizeof buffer, 0) <= 0)
            break;
    }
    ::shutdown(socket, SHUT_RD);
}

std::string standard_detail(int status) {
    switch (status) {
        case 400:
            return "Некорректный запрос";
        case 404:
            return "Не найдено";
        case 413:
            return "Слишком большой запрос";
        case 416:
            return "Запрошенный диапазон вне файла";
        default:
            return status >= 500 ? "Внутренняя ошибка сервера" : "Запрос отклонён";
    }
}

ConnectionRules connection_rules(const Options& options) {
    ConnectionRules rules;
    rules.head_time = std::chrono::seconds(options.head_timeout_seconds);
    rules.keep_alive_time = std::chrono::seconds(options.keep_alive_seconds);
    // httplib's default of five makes the launcher, which keeps its connections, reconnect all
    // the time.
    rules.requests_per_connection = 1000;
    rules.connections_per_address = options.connections_per_address;
    rules.min_body_bytes_per_second = options.min_body_bytes_per_second;
    return rules;
}

fs::path server_certificates(Context& context, std::optional<fs::path>& generated_ca,
                             fs::path& key) {
    const Options& options = context.options;
    if (options.cert) {
        key = *options.key;
        return *options.cert;
    }
    const fs::path folder = context.files.tls_folder();
    tls::CertificateFiles files{folder / "ca.pem", folder / "server.pem",
                                folder / "server-key.pem"};
    if (!fs::exists(files.ca_cert) || !fs::exists(files.server_cert) ||
        !fs::exists(files.server_key))
        files = tls::generate_loopback_certificates(folder);
    generated_ca = files.ca_cert;
    key = files.server_key;
    return files.server_cert;
}

void publish_launcher_build(const Context& context) {
    const Options& options = context.options;
    if (!options.launcher_build)
        return;
    if (!fs::is_regular_file(*options.launcher_build))
        throw std::runtime_error("launcher build not found: " + options.launcher_build->string());
    fs::copy_file(
        *options.launcher_build,
        context.files.launcher_builds_folder() / launcher_build_name(options.launcher_version),
        fs::copy_options::overwrite_existing);
}

}  // namespace

StoreServer::StoreServer(Options options)
    : context_(std::make_unique<Context>(std::move(options))) {
    const Options& opts = context_->options;
    remove_leftovers(*context_);
    fs::path key;
    const fs::path cert = server_certificates(*context_, generated_ca_, key);
    publish_launcher_build(*context_);
    update_public_key_ = sign_launcher_builds(context_->files.root() / "update-key.pem",
                                              context_->files.launcher_builds_folder());
    if (opts.demo && !context_->accounts.has_any_user()) {
        create_demo_content(*context_);
        created_demo_ = true;
    }
    server_ = std::make_unique<HttpsServer>(cert.c_str(), key.c_str(), connection_rules(opts));
    if (!server_->is_valid())
        throw std::runtime_error("cannot use the certificate " + cert.string());
    install_guards();
    install_routes();
    if (opts.port == 0)
        port_ = server_->bind_to_any_port(opts.host);
    else if (server_->bind_to_port(opts.host, opts.port))
        port_ = opts.port;
    if (port_ <= 0)
        throw std::runtime_error("cannot listen on " + opts.host + ":" + std::to_string(opts.port));
    server_->widen_backlog();
}

StoreServer::~StoreServer() {
    stop();
}

std::string StoreServer::origin() const {
    return "https://" + context_->options.host + ":" + std::to_string(port_);
}

const fs::path& StoreServer::data_dir() const {
    return context_->files.root();
}

void StoreServer::install_guards() {
    const Options& options = context_->options;
    // Headers and body go out in separate writes; without this each answer waits for the
    // client's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    // Pictures are served to everyone as what their name says, never as what a browser guesses.
    server_->set_default_headers({{"X-Content-Type-Options", "nosniff"}});
    // Each open connection holds a thread while it waits for its next request, and the launcher
    // opens several at once (API calls, picture fetches, downloads).
    const std::size_t workers = options.max_workers
                                    ? options.max_workers
                                    : workers_for_machine(options.connections_per_address);
    server_->new_task_queue = [workers] { return new WorkerPool(workers); };
    server_->set_payload_max_length(options.max_game_bytes + kMaxCoverBytes + kFormOverhead);

    server_->set_pre_routing_handler([this, &options](const Request& request, Response& response) {
        mark_bodiless(request);
        if (!is_file_route(request))
            web::ignore_ranges(request);
        if (auto refusal = body_refusal(request, options)) {
            refuse(response, *refusal);
            close_connection(response);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server_->set_expect_100_continue_handler(
        [&options](const Request& request, Response& response) {
            if (auto refusal = body_refusal(request, options)) {
                refuse(response, *refusal);
                close_connection(response);
                return refusal->status();
            }
            return 100;
        });

    server_->set_exception_handler(
        [](const Request& request, Response& response, std::exception_ptr failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const Refusal& refusal) {
                refuse(response, refusal);
            } catch (const std::exception& error) {
                log_line("[Server] Сбой при обработке " + request.method + " " + request.path +
                         ": " + error.what());
                refuse(response, Refusal(500, standard_detail(500)));
            }
            // httplib would cut the refusal to the requested range.
            web::ignore_ranges(request);
            if (is_upload_route(request))
                close_connection(response);
        });

    // Answers httplib makes itself (no route, a body over the limit) get a detail too.
    server_->set_error_handler(
        httplib::Server::HandlerWithResponse([](const Request& request, Response& response) {
            web::ignore_ranges(request);
            if (!response.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            refuse(response, Refusal(response.status, standard_detail(response.status)));
            return httplib::Server::HandlerResponse::Handled;
        }));

    // Runs once each answer has been written.
    server_->set_logger([this](const Request& request, const Response& response) {
        log_line("[HTTP] " + request.method + " " + request.path + " -> " +
                 std::to_string(response.status));
        end_connection_if_closing(request, response);
    });
}

void StoreServer::install_routes() {
    register_account_routes(*server_, *context_);
    register_catalogue_routes(*server_, *context_);
    register_moderation_routes(*server_, *context_);
    register_file_routes(*server_, *context_);
}

void StoreServer::run() {
    server_->listen_after_bind();
}

void StoreServer::start() {
    thread_ = std::thread([this] { run(); });
    while (!server_->is_running())
        std::this_thread::yield();
}

void StoreServer::stop() {
    server_->stop();
    // Idle keep-alive connections would hold the workers, and so the stop, for their whole
    // keep-alive time.
    server_->cut_all();
    if (thread_.joinable())
        thread_.join();
}

}  // namespace zuvek::store
