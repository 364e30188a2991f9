#pragma once

#include <QPointer>
#include <utility>

#include "core/ui_poster.h"

namespace zuvek {

// `fn` made safe to call after `target` may have been destroyed: called with the arguments it is
// given, it runs with `*target` first while the target still exists, and does nothing once it is
// gone. Made and called on the UI thread; in between, any thread may hold it.
template <class Target, class Fn>
auto while_alive(QPointer<Target> target, Fn fn) {
    return [target = std::move(target), fn = std::move(fn)](auto&&... args) {
        if (target)
            fn(*target, std::forward<decltype(args)>(args)...);
    };
}

// Any thread. Posts `fn` to the UI thread, where it runs with `*target` only while the target
// still exists: the user may have left the screen by then. The pointer was taken on the UI
// thread, where the target was made.
template <class Target, class Fn>
void post_to(UiPoster& ui, QPointer<Target> target, Fn fn) {
    ui.post(while_alive(std::move(target), std::move(fn)));
}

}  // namespace zuvek
