/*
 * Forwards a component's requests to the world it lives in, which holds the timed calls and
 * routines of all components together. Cancelling and querying therefore pick out entries by
 * owner.
 */
#include "platform/core/component.h"

#include "platform/core/world.h"

namespace throng {

Time& Component::time() const {
    return world().time;
}
Input& Component::input() const {
    return world().input;
}
Random& Component::random() const {
    return world().random;
}
Log& Component::log() const {
    return world().log;
}

void Component::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    // Set before the world is told, so a hook that asks for the same state again returns at the
    // first test.
    enabled_ = enabled;
    World& w = world();
    // Before creation, or under an inactive object, only the flag changes and no activation or
    // deactivation runs.
    if (!created_ || !object_->activeInHierarchy()) return;
    if (enabled) {
        w.activateComponent(*this);
        w.queueStart(*this);
    } else {
        w.deactivateComponent(*this);
    }
}

void Component::invoke(std::string_view operation, double delaySeconds) {
    world().scheduleCall(*this, operation, delaySeconds);
}

void Component::cancelInvoke(std::string_view operation) {
    // Removes every pending call of that name: after two invokes of one operation, neither runs.
    std::erase_if(world().timedCalls_, [&](const World::TimedCall& c) {
        return c.owner.get() == this && c.operation->name == operation;
    });
}

void Component::cancelAllInvokes() {
    std::erase_if(world().timedCalls_, [&](const World::TimedCall& c) { return c.owner.get() == this; });
}

bool Component::isInvoking(std::string_view operation) const {
    for (const auto& c : world().timedCalls_)
        if (c.owner.get() == this && c.operation->name == operation) return true;
    return false;
}

RoutineHandle Component::startRoutine(Routine routine) {
    return world().startRoutine(*this, std::move(routine));
}

void Component::stopRoutine(RoutineHandle& handle) {
    if (handle) world().stopRoutine(handle);
    // Cleared even when nothing was running, so the caller's handle no longer refers to a routine.
    handle = {};
}

void Component::stopAllRoutines() {
    world().stopRoutinesOf(*this);
}

bool Component::call(std::string_view operation, const OperationArgument& argument) {
    const Operation* op = kind_->operation(operation);
    if (!op) {
        log().error(kind_->name + " on " + object_->path() + " has no operation \"" + std::string(operation) +
                    "\"");
        return false;
    }
    op->call(*this, argument);
    return true;
}

} // namespace throng
