#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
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

// UI thread. A token that expires when `object` is destroyed. Unlike a QPointer it may be tested
// on any thread, so a worker can skip the queued work of a widget that is gone.
inline std::weak_ptr<const void> lifetime_of(QObject& object) {
    struct Anchor : QObject {
        using QObject::QObject;
        std::shared_ptr<const int> token = std::make_shared<const int>(0);
    };
    return (new Anchor(&object))->token;
}

}  // namespace zuvek
