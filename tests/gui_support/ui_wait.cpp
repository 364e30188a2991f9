#include "gui_support/ui_wait.h"

#include <QTest>
#include <atomic>
#include <memory>

#include "app/launcher.h"
#include "app/utils/cache.h"
#include "app/utils/image_loader.h"

namespace zuvek::test {

namespace {

// The sanitizers make every step several times slower; a wait that is ample in the plain build
// must not turn into a failure there on a busy machine.
#ifdef ZUVEK_SANITIZED
constexpr int SLOWDOWN = 4;
#else
constexpr int SLOWDOWN = 1;
#endif

}  // namespace

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor(condition, static_cast<int>(timeout.count()) * SLOWDOWN);
}

// Closures run in posting order, so a marker posted last has run once all before it have.
bool wait_for_posted(Launcher& app, std::chrono::milliseconds timeout) {
    auto reached = std::make_shared<std::atomic<bool>>(false);
    app.post_to_ui([reached] { *reached = true; });
    return wait_until([reached] { return reached->load(); }, timeout);
}

bool wait_for_pictures() {
    return wait_until([] {
        return cache::photo_loader()._loading_files().empty() &&
               image_loader::cover_loader()._loading_files().empty();
    });
}

}  // namespace zuvek::test
