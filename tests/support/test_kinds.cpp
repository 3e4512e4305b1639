#include "support/test_kinds.h"

namespace throng {

void Probe::onCreate() {
    SceneObject* t = target.get();
    log().info(label + " create target=" + (t ? t->path() : "none"));
}

void registerTestKinds() {
    registerKinds<Counter, Probe>();
}

} // namespace throng
