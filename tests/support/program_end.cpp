#include "support/program_end.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/worker.h"
#include "platform/program.h"
#include "support/https_server.h"

#ifdef ZUVEK_SANITIZED
#include <sanitizer/lsan_interface.h>
#endif

namespace zuvek::test {

void end_test_program(int result) {
    wait_for_workers(std::chrono::seconds(10));
    // Under wine, a thread still ending when the process ends gets the end's signal after it has
    // let go of its thread data, faults in the handler, and the whole process dies of SIGSEGV
    // although its tests passed. A worker that has returned takes a moment more to end.
    if (running_under_wine())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::fflush(nullptr);
#ifdef ZUVEK_SANITIZED
    // Ending the process skips the leak check that a normal exit ends with.
    __lsan_do_leak_check();
#endif
    platform::end_process(result);
}

}  // namespace zuvek::test
