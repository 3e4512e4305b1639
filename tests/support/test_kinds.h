#pragma once
// Component kinds for tests only: scenes built in code or loaded from test files use them to
// show what the engine did and when.

#include "platform/core/world.h"

#include <string>
#include <vector>

namespace throng {

// Counts calls of its named operations.
struct Counter : Component {
    static constexpr const char* kindName = "Counter";
    int count = 0;
    int step = 1;
    int lastAdded = 0; // run-time state: readable, never set by a scene

    static void describe(KindBuilder<Counter>& k);
    void increment() { count += step; }
    void add(int amount) { count += amount, lastAdded = amount; }
};

// Writes its lifecycle steps into the world's log as "<label> create", "<label> start", ...;
// the creation line also shows where `target` pointed at that moment.
struct Probe : Component {
    static constexpr const char* kindName = "Probe";
    std::string label;
    float speed = 1;
    Color tint{1, 1, 1, 1};
    Ref<SceneObject> target;
    Ref<Counter> counter;
    std::vector<Ref<SceneObject>> targets;
    OperationBinding onPoke;

    static void describe(KindBuilder<Probe>& k);
    void onCreate() override;
    void onStart() override { log().info(label + " start"); }
    void onDestroy() override { log().info(label + " destroy"); }
};

void registerTestKinds();

} // namespace throng
