/*
 * Keeps the low-memory listeners and calls them in the order they were registered.
 */
#include "platform/core/app.h"

#include "platform/core/component.h"

#include <algorithm>

namespace throng {

void App::onLowMemory(Component* owner, std::function<void()> listener) {
    lowMemoryListeners_.push_back({Ref<Component>(owner), std::move(listener)});
}

void App::notifyLowMemory() {
    std::erase_if(lowMemoryListeners_, [](const Listener& l) { return !l.owner; });
    auto listeners = lowMemoryListeners_; // a listener may add another
    // The owner is tested again because an earlier listener may have ended it.
    for (auto& l : listeners)
        if (l.owner) l.call();
}

} // namespace throng
