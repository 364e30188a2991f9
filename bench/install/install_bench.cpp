// The install half of bench/install: publishes a package on the stand-in store server, then
// installs it as the library's install does, from the request for the package to the unpacked
// folder with the archive deleted.
//
//   zuvek_install_bench prepare ORIGIN CA_FILE PACKAGE COVER   makes PACKAGE a free game in the
//                                                              demo player's library and prints
//                                                              "GAME_ID TOKEN"
//   zuvek_install_bench install ORIGIN CA_FILE GAME_ID TOKEN FOLDER
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/api.h"
#include "core/config.h"
#include "core/downloader.h"
#include "core/records.h"

namespace {

namespace api = zuvek::api;

constexpr const char* TITLE = "Бенчмарк установки";

long long id_of(long long id) {
    return id;
}
long long id_of(const std::optional<long long>& id) {
    return id.value();
}

template <typename Record>
long long id_with_title(const std::vector<Record>& records) {
    for (const auto& record : records) {
        if (record.title == TITLE)
            return id_of(record.id);
    }
    throw std::runtime_error(std::string("no record titled ") + TITLE);
}

int prepare(const std::string& package, const std::string& cover) {
    api::login("player", "player123");
    api::submit_game(TITLE, "Пакет для замера установки", 0, package, cover);
    api::login("admin", "admin123");
    api::approve_submission(id_with_title(api::list_pending()));
    api::login("player", "player123");
    const auto game_id = id_with_title(api::get_games());
    api::add_game_to_library(game_id);
    std::printf("%lld %s\n", game_id, api::TOKEN().value_or("").c_str());
    return 0;
}

int install(long long game_id, const std::string& token, const std::filesystem::path& folder) {
    api::set_token(token);
    auto response = api::download_game(game_id);
    const auto file = zuvek::downloader::save_file(*response, "installer", folder);
    zuvek::downloader::process_game_file(file, folder);
    return std::filesystem::exists(file) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 3) {
            zuvek::config::set_base_url(args[1]);
            zuvek::config::set_ca_bundle(args[2]);
        }
        if (args.size() == 5 && args[0] == "prepare")
            return prepare(args[3], args[4]);
        if (args.size() == 6 && args[0] == "install")
            return install(std::stoll(args[3]), args[4], args[5]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: prepare ORIGIN CA_FILE PACKAGE COVER | "
                 "install ORIGIN CA_FILE GAME_ID TOKEN FOLDER\n");
    return 2;
}
