// Load on the stand-in store server over loopback HTTPS: many clients, each with its own
// connection like a launcher, for a fixed time, optionally while idle connections are held open.
//
//   zuvek_load_bench ORIGIN CA_FILE CLIENTS SECONDS MODE IDLE
//     MODE "mixed": each round signs in, then lists the library and the store
//     MODE "reads": signs in once before the clock starts, then each round lists the library
//                   and the store
//     IDLE: TCP connections opened beside them that never send a byte (reopened when dropped)
//   prints "requests errors requests_per_second p50_ms p99_ms"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "core/http/client.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Tally {
    std::vector<double> latencies_ms;
    long errors = 0;
};

// One timed request; a failure or a refusal counts as an error.
zuvek::http::Response timed(zuvek::http::Client& client, const zuvek::http::Request& request,
                            Tally& tally) {
    const auto start = Clock::now();
    zuvek::http::Response response;
    try {
        response = client.send(request);
    } catch (const std::exception&) {
        response.status = 0;
    }
    tally.latencies_ms.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (response.status == 0 || response.status >= 400)
        ++tally.errors;
    return response;
}

zuvek::http::Request bearer_get(const std::string& url, const std::string& token) {
    zuvek::http::Request request;
    request.url = url;
    request.headers.emplace_back("Authorization", "Bearer " + token);
    return request;
}

std::string sign_in(zuvek::http::Client& client, const std::string& origin, Tally& tally) {
    const auto request = zuvek::http::Request::json(
        "POST", origin + "/users/login/", R"({"login": "player", "password": "player123"})");
    auto answer = nlohmann::json::parse(timed(client, request, tally).body, nullptr, false);
    return answer.is_object() ? answer.value("access_token", "") : "";
}

// Mixed clients sign in every round; the others sign in once, untimed, and wait for the start.
void run_client(const std::string& origin, bool mixed, std::atomic<std::size_t>& ready,
                const std::atomic<bool>& go, const std::atomic<Clock::rep>& end, Tally& tally) {
    zuvek::http::Client client;
    Tally untimed;
    std::string token = mixed ? "" : sign_in(client, origin, untimed);
    ++ready;
    while (!go)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (Clock::now().time_since_epoch().count() < end) {
        if (mixed)
            token = sign_in(client, origin, tally);
        timed(client, bearer_get(origin + "/library/", token), tally);
        timed(client, bearer_get(origin + "/games/", token), tally);
    }
}

int connect_idle(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Keeps `count` silent connections open until `done`, replacing those the server drops.
void hold_idle(int port, std::size_t count, const std::atomic<bool>& done) {
    std::vector<pollfd> sockets;
    for (std::size_t i = 0; i < count; ++i)
        sockets.push_back({connect_idle(port), POLLIN, 0});
    while (!done) {
        ::poll(sockets.data(), sockets.size(), 100);
        for (auto& socket : sockets) {
            if (socket.fd >= 0 && !(socket.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (socket.fd >= 0)
                ::close(socket.fd);
            socket = {connect_idle(port), POLLIN, 0};
        }
    }
    for (auto& socket : sockets)
        if (socket.fd >= 0)
            ::close(socket.fd);
}

double percentile(std::vector<double>& values, double fraction) {
    if (values.empty())
        return 0;
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: ORIGIN CA_FILE CLIENTS SECONDS mixed|reads IDLE\n");
        return 2;
    }
    const std::string origin = argv[1];
    zuvek::config::set_ca_bundle(argv[2]);
    const auto clients = std::stoul(argv[3]);
    const auto seconds = std::stoi(argv[4]);
    const bool mixed = std::string(argv[5]) == "mixed";
    const auto idle = std::stoul(argv[6]);
    const int port = std::stoi(origin.substr(origin.rfind(':') + 1));

    std::vector<Tally> tallies(clients);
    std::vector<std::thread> threads;
    std::atomic<std::size_t> ready = 0;
    std::atomic<bool> go = false;
    std::atomic<Clock::rep> end = 0;
    for (std::size_t i = 0; i < clients; ++i)
        threads.emplace_back([&, i] { run_client(origin, mixed, ready, go, end, tallies[i]); });
    while (ready < clients)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::atomic<bool> done = false;
    std::thread idler([&] { hold_idle(port, idle, done); });
    if (idle > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let them take workers first
    const auto start = Clock::now();
    end = (start + std::chrono::seconds(seconds)).time_since_epoch().count();
    go = true;
    for (auto& thread : threads)
        thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    idler.join();

    Tally all;
    for (auto& tally : tallies) {
        all.latencies_ms.insert(all.latencies_ms.end(), tally.latencies_ms.begin(),
                                tally.latencies_ms.end());
        all.errors += tally.errors;
    }
    const auto requests = all.latencies_ms.size();
    std::printf("%zu %ld %.0f %.1f %.1f\n", requests, all.errors,
                static_cast<double>(requests) / elapsed, percentile(all.latencies_ms, 0.5),
                percentile(all.latencies_ms, 0.99));
    return 0;
}
