#include "core/worker.h"

#include <exception>
#include <string>
#include <thread>

#include "core/console.h"

namespace zuvek {

void start_worker(std::function<void()> body) {
    std::thread([body = std::move(body)] {
        try {
            body();
        } catch (const std::exception& e) {
            console::print_line(std::string("[System] Ошибка фоновой задачи: ") + e.what());
        } catch (...) {
            console::print_line("[System] Ошибка фоновой задачи");
        }
    }).detach();
}

}  // namespace zuvek
