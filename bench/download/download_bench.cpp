// The download half of the benchmarks: a loopback HTTPS server that streams a generated body,
// and the launcher's own download of it, so that bench/download can time it beside curl -o.
//
//   zuvek_download_bench serve SIZE_MIB FOLDER   writes FOLDER/ca.pem and FOLDER/port, serves
//                                                 GET /body until standard input closes
//   zuvek_download_bench fetch URL CA_FILE FOLDER downloads into FOLDER and prints
//                                                 "seconds rss_growth_kib"
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/downloader.h"
#include "core/http/client.h"
#include "tls/certificates.h"

namespace {

constexpr std::size_t MiB = 1 << 20;

// A status line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

int serve(std::size_t size_mib, const std::string& folder) {
    const auto files = zuvek::tls::generate_loopback_certificates(folder);
    httplib::SSLServer server(files.server_cert.c_str(), files.server_key.c_str());
    const std::string block(1 * MiB, 'z');
    const std::size_t total = size_mib * MiB;
    server.Get("/body", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"body.exe\"");
        res.set_content_provider(total, "application/octet-stream",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     const auto n = std::min(block.size(), total - offset);
                                     return sink.write(block.data(), n);
                                 });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::ofstream(folder + "/port") << port;
    std::thread stopper([&] {
        std::string ignored;
        while (std::getline(std::cin, ignored)) {
        }
        server.stop();
    });
    server.listen_after_bind();
    stopper.join();
    return 0;
}

int fetch(const std::string& url, const std::string& ca_file, const std::string& folder) {
    zuvek::config::set_ca_bundle(ca_file);
    zuvek::http::Client client;
    zuvek::http::Request request;
    request.url = url;
    const auto start = std::chrono::steady_clock::now();
    auto response = client.open(request);
    const long rss_before_body = status_kib("VmRSS");
    zuvek::downloader::save_file(*response, "body", folder, [](const std::string&) {});
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%.3f %ld\n", seconds.count(), status_kib("VmHWM") - rss_before_body);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "serve")
            return serve(std::stoull(args[1]), args[2]);
        if (args.size() == 4 && args[0] == "fetch")
            return fetch(args[1], args[2], args[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: serve SIZE_MIB FOLDER | fetch URL CA_FILE FOLDER\n");
    return 2;
}
