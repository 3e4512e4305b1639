/*
 * Ties the two test components to the engine by publishing their members under string names and
 * logging what a probe sees at creation.
 */
#include "support/test_kinds.h"

#include "platform/core/codecs.h"

namespace throng {

void Probe::onCreate() {
    // With label "a" and a null target this logs "a create target=none".
    SceneObject* t = target.get();
    log().info(label + " create target=" + (t ? t->path() : "none"));
}

void registerTestKinds() {
    registerKinds<Counter, Probe>();
}

void Counter::describe(KindBuilder<Counter>& k) {
    k.field("count", &Counter::count);
    k.field("step", &Counter::step);
    // From count 2, add(5) gives count 7 and lastAdded 5; increment leaves lastAdded alone.
    k.state("lastAdded", &Counter::lastAdded);
    k.operation("increment", &Counter::increment);
    k.operation("add", &Counter::add);
}

void Probe::describe(KindBuilder<Probe>& k) {
    // Of these fields, the lifecycle hooks read just label and target.
    k.field("label", &Probe::label);
    k.field("speed", &Probe::speed);
    k.field("tint", &Probe::tint);
    k.field("target", &Probe::target);
    k.field("counter", &Probe::counter);
    k.field("targets", &Probe::targets);
    k.field("onPoke", &Probe::onPoke);
}

} // namespace throng
