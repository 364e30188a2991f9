#pragma once

#include <functional>
#include <memory>

namespace zuvek {

// The one way GUI-free code reaches the UI thread. Implemented by the main window; tests may
// provide their own. Both members may be called from any thread at any time, also after the
// window is gone: then post() drops the closure and alive() is false.
class UiPoster {
public:
    virtual ~UiPoster() = default;
    // Runs `fn` on the UI thread at a later turn of the event loop, one closure at a time,
    // in posting order per thread.
    virtual void post(std::function<void()> fn) = 0;
    // Whether the window that closures are posted to still exists.
    virtual bool alive() const = 0;
};

using UiPosterPtr = std::shared_ptr<UiPoster>;

}  // namespace zuvek
