// zuvek-store-server: the stand-in store for development, the demo and end-to-end tests.
#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "store/demo.h"
#include "store/log.h"
#include "store/options.h"
#include "store/server.h"

namespace {

void print_start(const zuvek::store::StoreServer& server, const zuvek::store::Options& options) {
    using zuvek::store::log_line;
    log_line("[Server] Данные: " + server.data_dir().string());
    if (server.generated_ca())
        log_line("[Server] CA для клиентов: " + server.generated_ca()->string());
    log_line("[Server] Версия лаунчера: " + options.launcher_version +
             (options.launcher_build ? " (сборка: " + options.launcher_build->string() + ")" : ""));
    log_line("[Server] Ключ подписи сборок лаунчера: " + server.update_public_key() +
             " (-DZUVEK_UPDATE_PUBLIC_KEY)");
    const std::string when = server.created_demo_content() ? "" : " (пароли — с первого запуска)";
    log_line("[Server] Демо-игрок: " + std::string(zuvek::store::kDemoPlayer.username) + " / " +
             options.player_password + when);
    log_line("[Server] Демо-администратор: " + std::string(zuvek::store::kDemoAdmin.username) +
             " / " + options.admin_password + when);
    log_line("[Server] Письма с кодами: " + (server.data_dir() / "outbox").string());
    log_line("[Server] Слушает " + server.origin());
}

// The crash tests stop the real program as a kill -9 would, at the step this names.
void kill_at_step_from_environment(zuvek::store::Options& options) {
    const char* wanted = std::getenv("ZUVEK_STORE_KILL_AT");
    if (!wanted || !*wanted)
        return;
    options.step_hook = [step = std::string(wanted)](std::string_view reached) {
        if (reached == step)
            std::raise(SIGKILL);
    };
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
        auto options = zuvek::store::parse_options(arguments);
        kill_at_step_from_environment(options);
        // Stopping takes locks, which a signal handler must not: the signals wait for a thread
        // of their own. Blocked here, before any thread starts, they stay blocked in all others.
        sigset_t stop_signals;
        sigemptyset(&stop_signals);
        sigaddset(&stop_signals, SIGINT);
        sigaddset(&stop_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
        zuvek::store::StoreServer server(options);
        print_start(server, options);
        std::thread stopper([&] {
            int signal = 0;
            sigwait(&stop_signals, &signal);
            server.stop();
        });
        server.run();
        pthread_kill(stopper.native_handle(), SIGTERM);  // when the server ended on its own
        stopper.join();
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
