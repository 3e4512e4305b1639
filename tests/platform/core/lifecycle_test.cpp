// Creation, second steps, activation, ticks and destruction of scene objects and components.

#include "platform/core/codecs.h"
#include "platform/core/world.h"

#include <gtest/gtest.h>
#include <set>

namespace throng {
namespace {

// Borrowed pointer to the running test's step list, set in SetUp and cleared in TearDown. The
// fixture's world is destroyed after TearDown, so a Probe step run by that destruction finds null
// and writes nothing.
std::vector<std::string>* journal = nullptr;

// Writes every step it goes through into the shared journal as "<label>:<step>".
struct Probe : Component {
    static constexpr const char* kindName = "TestProbe";
    std::string label;
    int startValue = 0; // read at creation, to show which value the creation step saw
    // Both seen values hold -1 until their step has run, which keeps "not run yet" apart from the
    // default startValue of 0.
    int seenAtCreate = -1;
    int seenAtStart = -1;
    Ref<SceneObject> cloneOnStart; // a second step that clones more objects

    // Only the inputs are described. The clone tests rely on a copy carrying label and startValue
    // over from its template, while the seen values are results of each probe's own steps.
    static void describe(KindBuilder<Probe>& k) {
        k.field("label", &Probe::label);
        k.field("startValue", &Probe::startValue);
        k.field("cloneOnStart", &Probe::cloneOnStart);
    }
    void note(const char* step) {
        if (journal) journal->push_back(label + ":" + step);
    }
    void onCreate() override { seenAtCreate = startValue, note("create"); }
    // The note is written before the clone is made, so "first:start" stands ahead of
    // "child:create" in the journal. With no cloneOnStart set the step only records itself.
    void onStart() override {
        seenAtStart = startValue, note("start");
        if (auto* t = cloneOnStart.get()) world().clone(*t, glm::vec3(0), glm::quat(1, 0, 0, 0));
    }
    void tick() override { note("tick"); }
    void onActivate() override { note("on"); }
    void onDeactivate() override { note("off"); }
    void onDestroy() override { note("destroy"); }
};

// Ticks after the probes: shows the fixed order of kinds.
struct LateKind : Component {
    static constexpr const char* kindName = "TestLateKind";
    // One past the default group, so this kind ticks after the others even on an object where it
    // was added first.
    static constexpr int tickOrder = TickOrder::rest + 1;
    void tick() override { journal->push_back("late-kind:tick"); }
};

// Clones a template during its frame tick.
struct Spawner : Component {
    static constexpr const char* kindName = "TestSpawner";
    Ref<SceneObject> prefab;
    std::vector<Ref<SceneObject>> made;
    static void describe(KindBuilder<Spawner>& k) { k.field("prefab", &Spawner::prefab); }
    void tick() override {
        // Clones once, at the first tick; afterwards made is no longer empty. The prefab is
        // dereferenced without a check, so it has to be set before the first tick.
        if (made.empty()) made.emplace_back(world().clone(*prefab, glm::vec3(0), glm::quat(1, 0, 0, 0)));
    }
};

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before each test. Registering the same type again is no conflict, so the repetition
        // does no harm.
        registerKinds<Probe, LateKind, Spawner>();
        journal = &steps;
    }
    void TearDown() override { journal = nullptr; }

    // The label is set after add() returns. On an active object outside a load, add() already runs
    // the creation step, so those entries read ":create" and ":on" with no label. Tests that check
    // labels on creation steps open a load, use a template or add under a hidden parent.
    Probe* probe(SceneObject* o, std::string label) {
        auto* p = o->add<Probe>();
        p->label = std::move(label);
        return p;
    }
    // Hands over the steps so far and leaves the list empty, so each expectation covers only what
    // happened since the previous take().
    std::vector<std::string> take() { return std::exchange(steps, {}); }

    // Declared before world and therefore destroyed after it.
    std::vector<std::string> steps;
    World world;
};

using Steps = std::vector<std::string>;

TEST_F(Lifecycle, SceneLoadRunsEveryCreationStepThenEverySecondStepBeforeTheFirstTick) {
    {
        // Creation is held back while this guard lives and runs when it goes out of scope at the
        // closing brace.
        auto load = world.loading();
        probe(world.createObject("A"), "a");
        SceneObject* b = world.createObject("B");
        probe(b, "b");
        probe(world.createObject("C", b), "c");
        EXPECT_TRUE(steps.empty()) << "nothing is created while the load is open";
    }
    // Each object gets create and on together before the next one has its turn, and parent B comes
    // before its child C.
    EXPECT_EQ(take(), (Steps{"a:create", "a:on", "b:create", "b:on", "c:create", "c:on"}));
    world.step(1.0 / 60);
    EXPECT_EQ(take(), (Steps{"a:start", "b:start", "c:start", "a:tick", "b:tick", "c:tick"}));
}

TEST_F(Lifecycle, CloneIsCreatedInsideTheCallAndStartsWithFieldsSetAfterIt) {
    SceneObject* tpl = world.createTemplate("Walker");
    probe(tpl, "w")->startValue = 1;
    world.step(1.0 / 60);
    EXPECT_TRUE(take().empty()) << "templates never run steps";

    SceneObject* copy = world.clone(*tpl, glm::vec3(1, 2, 3), glm::quat(1, 0, 0, 0));
    EXPECT_EQ(take(), (Steps{"w:create", "w:on"}));
    auto* p = copy->get<Probe>();
    EXPECT_EQ(p->seenAtCreate, 1);
    // The creation step has already read 1 from the template. The second step waits for the next
    // frame, so it reads 7.
    p->startValue = 7; // set right after cloning, as spawning code does
    world.step(1.0 / 60);
    EXPECT_EQ(take(), (Steps{"w:start", "w:tick"}));
    EXPECT_EQ(p->seenAtStart, 7);
    EXPECT_EQ(copy->name, "Walker");
    EXPECT_EQ(copy->position(), glm::vec3(1, 2, 3));
}

TEST_F(Lifecycle, CloneUnderAHiddenParentIsCreatedOnlyWhenFirstShown) {
    SceneObject* tpl = world.createTemplate("Popup");
    probe(tpl, "p");
    SceneObject* hidden = world.createObject("Hidden");
    hidden->setActive(false);

    SceneObject* copy = world.clone(*tpl, glm::vec3(0), glm::quat(1, 0, 0, 0), hidden);
    auto* p = copy->get<Probe>();
    p->startValue = 5;
    // A frame passes while the parent is inactive, and even then neither creation nor the second
    // step may run.
    world.step(1.0 / 60);
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(p->created());

    hidden->setActive(true);
    // Creation runs inside setActive(true), with no frame needed.
    EXPECT_EQ(take(), (Steps{"p:create", "p:on"}));
    EXPECT_EQ(p->seenAtCreate, 5) << "fields set while hidden are in place at creation";
    hidden->setActive(false);
    hidden->setActive(true);
    EXPECT_EQ(take(), (Steps{"p:off", "p:on"})) << "creation runs once";
}

TEST_F(Lifecycle, SecondStepsRunInCreationOrderUntilNoneIsLeft) {
    SceneObject* tpl = world.createTemplate("Child");
    probe(tpl, "child");
    {
        auto load = world.loading();
        probe(world.createObject("First"), "first")->cloneOnStart = tpl;
        probe(world.createObject("Second"), "second");
    }
    // Drops the creation steps of the load, leaving only what the frame itself does.
    take();
    world.step(1.0 / 60);
    // The clone's create and on run inside first's second step, but its own start queues behind
    // second's. Ticks begin only when no start is left, so the child still ticks in this same
    // frame.
    EXPECT_EQ(take(), (Steps{"first:start", "child:create", "child:on", "second:start", "child:start",
                             "first:tick", "second:tick", "child:tick"}));
}

TEST_F(Lifecycle, FrameTicksFollowTheKindOrderAndACloneMadeDuringTicksWaitsAFrame) {
    SceneObject* tpl = world.createTemplate("Made");
    probe(tpl, "made");
    {
        auto load = world.loading();
        SceneObject* o = world.createObject("Host");
        o->add<LateKind>();
        o->add<Spawner>()->prefab = tpl;
        probe(world.createObject("Early"), "early");
    }
    world.step(1.0 / 60);
    // Ticks go kind by kind: early's probe ticks before the Spawner although Host was created
    // first, and LateKind comes last. The clone is created during the Spawner's tick but neither
    // starts nor ticks in this frame.
    EXPECT_EQ(take(), (Steps{"early:create", "early:on", "early:start", "early:tick", "made:create",
                             "made:on", "late-kind:tick"}));
    world.step(1.0 / 60);
    EXPECT_EQ(take(), (Steps{"made:start", "early:tick", "made:tick", "late-kind:tick"}));
}

TEST_F(Lifecycle, DestroyTakesEffectAtTheEndOfTheFrameWithTheChildren) {
    SceneObject* parent = world.createObject("Parent");
    SceneObject* child = world.createObject("Child", parent);
    // The raw pointers must not be used once the frame has ended. The refs can still be asked
    // then, and they turn false when their target is gone.
    Ref<SceneObject> parentRef = parent;
    Ref<Probe> childProbe = probe(child, "child");
    world.step(1.0 / 60);
    take();

    world.destroy(parent);
    EXPECT_TRUE(parentRef) << "still there until the frame ends";
    EXPECT_EQ(world.find("/Parent/Child"), child);
    EXPECT_TRUE(child->markedForDestroy());
    world.step(1.0 / 60);
    EXPECT_EQ(take(), (Steps{"child:off", "child:destroy"})) << "no tick once marked";
    EXPECT_FALSE(parentRef);
    EXPECT_FALSE(childProbe);
    EXPECT_EQ(world.find("/Parent"), nullptr);
    EXPECT_EQ(world.liveObjectCount(), 0u);
}

// Objects, children and lone components leaving together, beside one woken late that ticks in
// its place by creation: the rest keep ticking in creation order, frame after frame.
TEST_F(Lifecycle, ManyLeaveInOneFrameAndTheRestKeepTheirTickOrder) {
    std::vector<SceneObject*> objects;
    std::vector<std::pair<std::string, SceneObject*>> made; // every probe's label and object
    for (int i = 0; i < 30; ++i) {
        SceneObject* o = world.createObject("O");
        objects.push_back(o);
        made.emplace_back(std::to_string(i), o);
        probe(o, made.back().first);
        // Objects 1, 4, 7 up to 28 get a child with a probe of its own, which makes 40 probes in
        // all.
        if (i % 3 == 1) {
            SceneObject* child = world.createObject("C", o);
            made.emplace_back(std::to_string(i) + "c", child);
            probe(child, made.back().first);
        }
    }
    // Switched off before the first frame, so it has neither started nor ticked when it is woken
    // below.
    objects[9]->setActive(false);
    world.step(1.0 / 60);
    take();

    std::set<std::string> gone;
    // Takes objects 0, 4, 8 up to 28. The child label is added for each of them, though only 4, 16
    // and 28 have a child; a label without a probe filters nothing out.
    for (int i = 0; i < 30; i += 4) {
        world.destroy(objects[std::size_t(i)]);
        gone.insert(std::to_string(i)), gone.insert(std::to_string(i) + "c");
    }
    // Takes only the probes off objects 1, 11 and 21. The objects stay, so the child "1c" keeps
    // ticking.
    for (int i = 1; i < 30; i += 10) {
        objects[std::size_t(i)]->remove(objects[std::size_t(i)]->get<Probe>());
        gone.insert(std::to_string(i));
    }
    // The reverse case: the child leaves and its parent 7 goes on ticking.
    world.destroy(objects[7]->child(0));
    gone.insert("7c");
    objects[9]->setActive(true);

    // Runs one frame and returns the labels that ticked, in order, cutting off the five characters
    // of ":tick".
    auto ticks = [&] {
        world.step(1.0 / 60);
        Steps ticked;
        for (const std::string& step : take())
            if (step.ends_with(":tick")) ticked.push_back(step.substr(0, step.size() - 5));
        return ticked;
    };
    // Filtering made keeps creation order. Of the 40 probes 15 leave, so 25 remain, the late one
    // among them.
    Steps survivors;
    for (const auto& [label, object] : made)
        if (!gone.contains(label)) survivors.push_back(label);
    EXPECT_EQ(ticks(), survivors) << "the frame the leaving are marked in, the late one started";
    EXPECT_EQ(ticks(), survivors) << "after they are gone";
    EXPECT_EQ(ticks(), survivors);
}

TEST_F(Lifecycle, DeactivationStopsTicksAndComponentsComeAndGoAtRunTime) {
    SceneObject* o = world.createObject("O");
    o->add<Probe>();
    EXPECT_EQ(take(), (Steps{":create", ":on"})) << "added to an active object: created at once";
    // Only marks the probe. Its off and destroy come at the end of the next frame, after the new
    // probe's first tick.
    o->remove(o->get<Probe>());
    Probe* first = nullptr;
    {
        auto load = world.loading();
        first = probe(o, "first");
    }
    world.step(1.0 / 60);
    EXPECT_EQ(take(), (Steps{"first:create", "first:on", "first:start", "first:tick", ":off", ":destroy"}));

    o->setActive(false);
    world.step(1.0 / 60);
    EXPECT_EQ(take(), (Steps{"first:off"}));
    o->setActive(true);
    o->remove(first);
    EXPECT_EQ(o->get<Probe>(), nullptr) << "a removed component is no longer found";
    world.step(1.0 / 60);
    // Switching on is recorded at once. The removal then suppresses the tick, and off and destroy
    // follow at the frame's end.
    EXPECT_EQ(take(), (Steps{"first:on", "first:off", "first:destroy"}));
    EXPECT_EQ(o->components().size(), 0u);
}

TEST_F(Lifecycle, LookupsFindComponentsOnChildrenAndParents) {
    SceneObject* root = world.createObject("Root");
    SceneObject* hidden = world.createObject("Hidden", root);
    SceneObject* shown = world.createObject("Shown", root);
    SceneObject* leaf = world.createObject("Leaf", shown);
    probe(hidden, "hidden");
    Probe* shownProbe = probe(leaf, "leaf");
    hidden->setActive(false);

    EXPECT_EQ(root->getInChildren<Probe>(), shownProbe) << "inactive children are skipped";
    // Hidden was created before Shown, so once inactive objects count, its probe is the first
    // match.
    EXPECT_EQ(root->getInChildren<Probe>(true), hidden->get<Probe>());
    // The search upwards begins at the object itself: the probe sits on leaf.
    EXPECT_EQ(leaf->getInParent<Probe>(), shownProbe);
    EXPECT_EQ(world.findFirst<Probe>(), shownProbe);
    EXPECT_EQ(leaf->path(), "/Root/Shown/Leaf");
}

// Objects parented at run time can chain deeper than a scene file may nest them; naming and
// destroying such a chain must not overflow the stack.
TEST_F(Lifecycle, AChainOfTwentyThousandObjectsIsNamedAndDestroyed) {
    constexpr int kDepth = 20'000;
    SceneObject* top = world.createObject("L");
    SceneObject* at = top;
    for (int i = 1; i < kDepth; ++i)
        at = world.createObject("L", at);
    const std::string path = at->path();
    // Each level adds the two characters "/L", which gives 40,000 for the whole chain.
    EXPECT_EQ(path.size(), std::size_t(2 * kDepth));
    EXPECT_TRUE(path.starts_with("/L/L/L"));
    world.destroy(top);
    world.step(1.0 / 60);
    EXPECT_TRUE(world.roots().empty());
}

TEST_F(Lifecycle, WorldTransformsFollowTheParent) {
    SceneObject* parent = world.createObject("P");
    parent->localPosition = {10, 0, 0};
    parent->localRotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
    SceneObject* child = world.createObject("C", parent);
    child->localPosition = {0, 0, 1};
    const glm::vec3 p = child->position();
    // A quarter turn about y carries the child's +z offset onto +x: 10 from the parent plus 1
    // gives 11, and z ends at 0.
    EXPECT_NEAR(p.x, 11, 1e-5);
    EXPECT_NEAR(p.z, 0, 1e-5);

    child->setParent(nullptr);
    EXPECT_NEAR(glm::distance(child->position(), p), 0, 1e-5) << "reparenting keeps the world pose";
}

} // namespace
} // namespace throng
