// Load on the stand-in store server over loopback HTTPS: legitimate clients from 127.0.0.2, each
// with its own connection like a launcher, for a fixed time, while an attacker from 127.0.0.1
// may run beside them.
//
//   zuvek_load_bench ORIGIN CA_FILE CLIENTS SECONDS MODE ATTACK [SERVER_PID]
//     MODE "mixed":  each round signs in, then lists the library and the store
//          "reads":  signs in once before the clock starts, then each round lists the library
//                    and the store
//          "signin": each round signs in and lists the library
//     ATTACK "none", or KIND:COUNT with KIND one of
//          idle     TCP connections that never send a byte, reopened as soon as they are cut
//          slow     request bodies sent at one byte a second, reopened when cut
//          headers  connections sending tiny header lines as fast as they are taken
//          ranges   connections each asking once a second with an 8 KB Range header
//          guess    threads trying wrong passwords of another account as fast as answered
//     SERVER_PID: the attack stops early once the server holds more than 2 GB
//   prints "requests errors requests_per_second p50_ms p99_ms sign_in_p99_ms reads_p99_ms
//   attack_connections"
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kClientAddress = "127.0.0.2";
constexpr const char* kAttackerAddress = "127.0.0.1";

struct Tally {
    std::vector<double> sign_in_ms;
    std::vector<double> reads_ms;
    long errors = 0;
};

std::size_t write_into(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One keep-alive HTTPS connection from a given loopback address, certificate checked.
class Client {
  public:
    Client(const std::string& ca, const char* source) : curl_(curl_easy_init()) {
        curl_easy_setopt(curl_, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(curl_, CURLOPT_INTERFACE, (std::string("host!") + source).c_str());
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, write_into);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 60L);
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    }
    ~Client() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The status (0 when no answer came) and the body in body().
    long send(const std::string& url, const std::string& token, const std::string* json) {
        body_.clear();
        curl_slist_free_all(headers_);
        headers_ = nullptr;
        if (!token.empty())
            headers_ = curl_slist_append(headers_, ("Authorization: Bearer " + token).c_str());
        if (json)
            headers_ = curl_slist_append(headers_, "Content-Type: application/json");
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        if (json) {
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, json->c_str());
        } else {
            curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
        }
        long status = 0;
        if (curl_easy_perform(curl_) == CURLE_OK)
            curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }
    const std::string& body() const { return body_; }

  private:
    CURL* curl_;
    curl_slist* headers_ = nullptr;
    std::string body_;
};

double since_ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string sign_in(Client& client, const std::string& origin, std::vector<double>& latencies,
                    long& errors) {
    static const std::string kBody = R"({"login": "player", "password": "player123"})";
    const auto start = Clock::now();
    const long status = client.send(origin + "/users/login/", "", &kBody);
    latencies.push_back(since_ms(start));
    if (status != 200) {
        ++errors;
        return "";
    }
    auto answer = nlohmann::json::parse(client.body(), nullptr, false);
    return answer.is_object() ? answer.value("access_token", "") : "";
}

void read_list(Client& client, const std::string& url, const std::string& token, Tally& tally) {
    const auto start = Clock::now();
    const long status = client.send(url, token, nullptr);
    tally.reads_ms.push_back(since_ms(start));
    if (status != 200)
        ++tally.errors;
}

void run_client(const std::string& origin, const std::string& ca, const std::string& mode,
                std::atomic<std::size_t>& ready, const std::atomic<bool>& go,
                const std::atomic<Clock::rep>& end, Tally& tally) {
    Client client(ca, kClientAddress);
    std::vector<double> untimed;
    long untimed_errors = 0;
    std::string token = mode == "reads" ? sign_in(client, origin, untimed, untimed_errors) : "";
    ++ready;
    while (!go)
        std::this_thread::sleep_for(1ms);
    while (Clock::now().time_since_epoch().count() < end) {
        if (mode != "reads")
            token = sign_in(client, origin, tally.sign_in_ms, tally.errors);
        read_list(client, origin + "/library/", token, tally);
        if (mode != "signin")
            read_list(client, origin + "/games/", token, tally);
    }
}

int connect_from(const char* source, int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// A TLS connection of the attacker's, its certificate checked like any client's.
class TlsConnection {
  public:
    TlsConnection(SSL_CTX* context, int port) : socket_(connect_from(kAttackerAddress, port)) {
        if (socket_ < 0)
            return;
        timeval limit{5, 0};
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        // Little in flight: once the attack stops, the server has next to nothing left to read,
        // and the memory guard's limit holds.
        const int buffer = 64 * 1024;
        setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        tls_ = SSL_new(context);
        SSL_set_fd(tls_, socket_);
        SSL_set1_host(tls_, "localhost");
        ready_ = SSL_connect(tls_) == 1;
    }
    ~TlsConnection() {
        if (tls_)
            SSL_free(tls_);
        if (socket_ >= 0)
            ::close(socket_);
    }
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    bool send(const std::string& bytes) {
        return ready_ && SSL_write(tls_, bytes.data(), static_cast<int>(bytes.size())) > 0;
    }
    // Reads until an answer's head has come; false when the server closed first.
    bool answered() {
        std::string got;
        char chunk[16384];
        while (got.find("\r\n\r\n") == std::string::npos) {
            const int count = SSL_read(tls_, chunk, sizeof chunk);
            if (count <= 0)
                return false;
            got.append(chunk, static_cast<std::size_t>(count));
        }
        return true;
    }

  private:
    int socket_;
    SSL* tls_ = nullptr;
    bool ready_ = false;
};

std::size_t resident_mib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        std::size_t kib = 0;
        if (key == "VmRSS:" && status >> kib)
            return kib / 1024;
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

struct Attack {
    std::string kind;
    std::size_t count = 0;
    int port = 0;
    std::string origin;
    std::string ca;
    SSL_CTX* tls = nullptr;
    std::atomic<bool> done = false;
    std::atomic<long> connections = 0;  // connections (or guesses) the attack made

    bool going() const { return !done; }
};

// Keeps `count` silent connections open, replacing those the server drops at once.
void hold_idle(Attack& attack) {
    std::vector<pollfd> sockets;
    for (std::size_t i = 0; i < attack.count; ++i)
        sockets.push_back({connect_from(kAttackerAddress, attack.port), POLLIN, 0});
    while (attack.going()) {
        ::poll(sockets.data(), sockets.size(), 100);
        for (auto& socket : sockets) {
            if (socket.fd >= 0 && !(socket.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (socket.fd >= 0)
                ::close(socket.fd);
            socket = {connect_from(kAttackerAddress, attack.port), POLLIN, 0};
            ++attack.connections;
        }
    }
    for (auto& socket : sockets)
        if (socket.fd >= 0)
            ::close(socket.fd);
}

// Bodies of sign-ins, one byte a second each, on `count` connections shared by a few threads.
void send_slowly(Attack& attack, std::size_t share) {
    const std::string head =
        "POST /users/login/ HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
        "Content-Length: 10000\r\n\r\n";
    std::vector<std::unique_ptr<TlsConnection>> connections(share);
    while (attack.going()) {
        const auto round = Clock::now();
        for (auto& connection : connections) {
            if (!attack.going())
                break;
            if (!connection || !connection->send(" ")) {
                connection = std::make_unique<TlsConnection>(attack.tls, attack.port);
                connection->send(head);
                ++attack.connections;
            }
        }
        std::this_thread::sleep_until(round + 1s);
    }
}

// As fast as a server that stores what it reads could grow, paced only so that the memory guard
// sees a server that keeps the lines before it passes its limit: 1.25 MB a second a connection.
void flood_headers(Attack& attack) {
    std::string lines;
    while (lines.size() < 64 * 1024)
        lines += "a:b\r\n";
    while (attack.going()) {
        TlsConnection connection(attack.tls, attack.port);
        ++attack.connections;
        connection.send("GET /games/ HTTP/1.1\r\nHost: localhost\r\n");
        while (attack.going() && connection.send(lines))
            std::this_thread::sleep_for(50ms);
    }
}

void ask_long_ranges(Attack& attack, std::size_t index) {
    // One connection after another, so that the memory guard can stop a server that keeps what
    // each of them costs before it passes its limit.
    std::this_thread::sleep_for(index * 10ms);
    std::string request = "GET /launcher/version/ HTTP/1.1\r\nHost: localhost\r\nRange: bytes=0-1";
    while (request.size() < 8000)
        request += ",0-1";
    request += "\r\n\r\n";
    while (attack.going()) {
        TlsConnection connection(attack.tls, attack.port);
        ++attack.connections;
        while (attack.going() && connection.send(request) && connection.answered())
            for (int i = 0; i < 10 && attack.going(); ++i)
                std::this_thread::sleep_for(100ms);
        std::this_thread::sleep_for(100ms);  // a refused connection is tried again soon
    }
}

void guess_passwords(Attack& attack) {
    Client client(attack.ca, kAttackerAddress);
    for (long guess = 0; attack.going(); ++guess) {
        const std::string body =
            R"({"login": "admin", "password": "guess)" + std::to_string(guess) + R"("})";
        client.send(attack.origin + "/users/login/", "", &body);
        ++attack.connections;
    }
}

// Starts the attack's threads; they run until attack.done.
std::vector<std::thread> start_attack(Attack& attack) {
    std::vector<std::thread> threads;
    if (attack.kind == "idle") {
        threads.emplace_back([&] { hold_idle(attack); });
    } else if (attack.kind == "slow") {
        constexpr std::size_t kThreads = 16;
        for (std::size_t i = 0; i < kThreads; ++i)
            threads.emplace_back([&, share = (attack.count + kThreads - 1) / kThreads] {
                send_slowly(attack, share);
            });
    } else if (attack.kind == "ranges") {
        for (std::size_t i = 0; i < attack.count; ++i)
            threads.emplace_back([&, i] { ask_long_ranges(attack, i); });
    } else {
        const auto body = attack.kind == "headers" ? flood_headers : guess_passwords;
        for (std::size_t i = 0; i < attack.count; ++i)
            threads.emplace_back([&, body] { body(attack); });
    }
    return threads;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7 && argc != 8) {
        std::fprintf(stderr,
                     "usage: ORIGIN CA_FILE CLIENTS SECONDS mixed|reads|signin ATTACK [PID]\n");
        return 2;
    }
    // The server cuts the attacker's connections while it writes to them.
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_ALL);
    const std::string origin = argv[1];
    const std::string ca = argv[2];
    const auto clients = std::stoul(argv[3]);
    const auto seconds = std::stoi(argv[4]);
    const std::string mode = argv[5];
    const std::string attack_text = argv[6];
    const int server_pid = argc == 8 ? std::stoi(argv[7]) : 0;

    Attack attack;
    attack.port = std::stoi(origin.substr(origin.rfind(':') + 1));
    attack.origin = origin;
    attack.ca = ca;
    if (const auto colon = attack_text.find(':'); colon != std::string::npos) {
        attack.kind = attack_text.substr(0, colon);
        attack.count = std::stoul(attack_text.substr(colon + 1));
    }
    attack.tls = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(attack.tls, ca.c_str(), nullptr);
    SSL_CTX_set_verify(attack.tls, SSL_VERIFY_PEER, nullptr);

    std::vector<Tally> tallies(clients);
    std::vector<std::thread> threads;
    std::atomic<std::size_t> ready = 0;
    std::atomic<bool> go = false;
    std::atomic<Clock::rep> end = 0;
    for (std::size_t i = 0; i < clients; ++i)
        threads.emplace_back([&, i] { run_client(origin, ca, mode, ready, go, end, tallies[i]); });
    while (ready < clients)
        std::this_thread::sleep_for(10ms);
    auto attackers = start_attack(attack);
    if (!attack.kind.empty())
        std::this_thread::sleep_for(2s);  // let the attack take hold first
    const auto start = Clock::now();
    end = (start + std::chrono::seconds(seconds)).time_since_epoch().count();
    go = true;
    // A server that passes 2 GB is stopped being attacked: the machine is not ours to take.
    std::thread guard([&] {
        while (!attack.done) {
            if (server_pid > 0 && resident_mib(server_pid) > 2048) {
                std::fprintf(stderr, "the server passed 2 GB; the attack stops\n");
                attack.done = true;
            }
            std::this_thread::sleep_for(20ms);
        }
    });
    for (auto& thread : threads)
        thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    attack.done = true;
    guard.join();
    for (auto& thread : attackers)
        thread.join();

    Tally all;
    for (auto& tally : tallies) {
        all.sign_in_ms.insert(all.sign_in_ms.end(), tally.sign_in_ms.begin(),
                              tally.sign_in_ms.end());
        all.reads_ms.insert(all.reads_ms.end(), tally.reads_ms.begin(), tally.reads_ms.end());
        all.errors += tally.errors;
    }
    std::vector<double> every = all.sign_in_ms;
    every.insert(every.end(), all.reads_ms.begin(), all.reads_ms.end());
    std::printf("%zu %ld %.0f %.1f %.1f %.1f %.1f %ld\n", every.size(), all.errors,
                static_cast<double>(every.size()) / elapsed, percentile(every, 0.5),
                percentile(every, 0.99), percentile(all.sign_in_ms, 0.99),
                percentile(all.reads_ms, 0.99), attack.connections.load());
    SSL_CTX_free(attack.tls);
    curl_global_cleanup();
    return 0;
}
