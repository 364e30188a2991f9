// zuvek-store-server: the stand-in store for development, the demo and end-to-end tests.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "store/demo.h"
#include "store/log.h"
#include "store/options.h"
#include "store/server.h"

namespace {

zuvek::store::StoreServer* running = nullptr;

void stop_on_signal(int) {
    if (running)
        running->stop();
}

void print_start(const zuvek::store::StoreServer& server, const zuvek::store::Options& options) {
    using zuvek::store::log_line;
    log_line("[Server] Данные: " + server.data_dir().string());
    if (server.generated_ca())
        log_line("[Server] CA для клиентов: " + server.generated_ca()->string());
    log_line("[Server] Версия лаунчера: " + options.launcher_version +
             (options.launcher_build ? " (сборка: " + options.launcher_build->string() + ")" : ""));
    const std::string when = server.created_demo_content() ? "" : " (пароли — с первого запуска)";
    log_line("[Server] Демо-игрок: " + std::string(zuvek::store::kDemoPlayer.username) + " / " +
             options.player_password + when);
    log_line("[Server] Демо-администратор: " + std::string(zuvek::store::kDemoAdmin.username) +
             " / " + options.admin_password + when);
    log_line("[Server] Письма с кодами: " + (server.data_dir() / "outbox").string());
    log_line("[Server] Слушает " + server.origin());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    for (const auto& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            std::cout << zuvek::store::usage();
            return 0;
        }
    }
    try {
        const auto options = zuvek::store::parse_options(arguments);
        zuvek::store::StoreServer server(options);
        print_start(server, options);
        running = &server;
        std::signal(SIGINT, stop_on_signal);
        std::signal(SIGTERM, stop_on_signal);
        server.run();
        running = nullptr;
        zuvek::store::log_line("[Server] Остановлен");
        return 0;
    } catch (const zuvek::store::UsageError& error) {
        std::cerr << error.what() << "\n\n" << zuvek::store::usage();
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "zuvek-store-server: " << error.what() << "\n";
        return 1;
    }
}
