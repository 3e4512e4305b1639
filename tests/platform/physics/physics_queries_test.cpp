#include "platform/core/world.h"
#include "platform/math/rotation.h"
#include "platform/physics/colliders.h"
#include "platform/physics/physics.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace throng {
namespace {

constexpr int kPeople = 3;
constexpr int kBuildings = 5;

// Runs a test's code inside a frame tick, where game code queries.
class FrameProbe : public Component {
public:
    static constexpr const char* kindName = "PhysicsFrameProbe";
    std::function<void()> onTick;
    void tick() override {
        if (onTick) onTick();
    }
};

class PhysicsQueries : public ::testing::Test {
protected:
    void SetUp() override { registerKinds<SphereCollider, CapsuleCollider, BoxCollider, FrameProbe>(); }

    Physics& physics() { return world.service<Physics>(); }

    template <class C>
    C* place(const char* name, const glm::vec3& at, int layer = kPeople, SceneObject* parent = nullptr) {
        SceneObject* object = world.createObject(name, parent);
        object->localPosition = at;
        object->layer = layer;
        return object->add<C>();
    }
    SphereCollider* person(const char* name, const glm::vec3& at, float radius = 0.5f) {
        SphereCollider* collider = place<SphereCollider>(name, at);
        collider->radius = radius;
        return collider;
    }

    std::vector<std::string> namesAround(const glm::vec3& center, float radius,
                                         LayerMask mask = LayerMask::all()) {
        physics().overlapSphere(center, radius, hits, mask);
        std::vector<std::string> names;
        for (Collider* hit : hits)
            names.push_back(hit->object().name);
        return names;
    }

    // Runs `code` inside the next frame's ticks.
    void inNextFrame(std::function<void()> code) {
        FrameProbe* probe = world.createObject("Probe")->add<FrameProbe>();
        probe->onTick = std::move(code);
        world.step(1.0f / 60.0f);
        world.destroy(&probe->object());
    }

    World world;
    std::vector<Collider*> hits;
};

using Names = std::vector<std::string>;

TEST_F(PhysicsQueries, SphereOverlapFindsExactlyTheOverlappingCollidersInCreationOrder) {
    {
        auto load = world.loading();
        person("Touching", {1.5f, 0, 0});
        person("JustBeyond", {0, 0, -1.5001f});
        CapsuleCollider* pole = place<CapsuleCollider>("Pole", {-1.4f, 0, 0});
        pole->height = 6.0f;
        BoxCollider* building = place<BoxCollider>("Building", {0, 5, 6}, kBuildings);
        building->size = {8, 10, 10}; // its near face is at z = 1
        person("Inactive", {0.5f, 0, 0})->object().setActive(false);
        SceneObject* hiddenParent = world.createObject("HiddenParent");
        hiddenParent->setActive(false);
        person("UnderInactive", {0, 0, 0}, 0.5f)->object().setParent(hiddenParent, false);
        person("SwitchedOff", {0, 0, 0.5f})->setEnabled(false);
        // A scaled, turned parent: the child lands at (0, 0, -0.8) with radius 0.5.
        SceneObject* turned = world.createObject("Turned");
        turned->localPosition = {0, 0, -10};
        turned->localRotation = math::rotationAbout(math::kUp, 90.0f);
        turned->localScale = glm::vec3(2.0f);
        place<SphereCollider>("ScaledChild", {-4.6f, 0, 0}, kPeople, turned)->radius = 0.25f;
        place<SphereCollider>("ScaledChildFar", {-3.8f, 0, 0}, kPeople, turned)->radius = 0.25f;
        place<SphereCollider>("Nearest", {0.2f, 0, 0}, 7);
        CapsuleCollider* beam = place<CapsuleCollider>("Beam", {30, 0, 30}); // lying along x
        beam->height = 10.0f;
        beam->direction = CapsuleDirection::X;
    }

    struct Case {
        const char* name;
        glm::vec3 center;
        float radius;
        LayerMask mask;
        Names expected;
    };
    const Case cases[] = {
        {"touching at the radius counts; order is creation order, not distance",
         {0, 0, 0},
         1.0f,
         LayerMask::all(),
         {"Touching", "Pole", "Building", "ScaledChild", "Nearest"}},
        {"a hair wider reaches the one just beyond",
         {0, 0, 0},
         1.0002f,
         LayerMask::all(),
         {"Touching", "JustBeyond", "Pole", "Building", "ScaledChild", "Nearest"}},
        {"layer mask keeps one layer", {0, 0, 0}, 1.0f, LayerMask::of(kBuildings), {"Building"}},
        {"layer mask of two layers",
         {0, 0, 0},
         1.0f,
         {LayerMask::of(kBuildings).bits | LayerMask::of(7).bits},
         {"Building", "Nearest"}},
        {"empty mask finds nothing", {0, 0, 0}, 1.0f, LayerMask{}, {}},
        {"zero radius finds what contains the point", {0.1f, 0, 0}, 0.0f, LayerMask::all(), {"Nearest"}},
        {"a lying capsule reaches along its axis", {34, 0, 31}, 0.6f, LayerMask::all(), {"Beam"}},
        {"but not past its cap", {35.7f, 0, 30}, 0.6f, LayerMask::all(), {}},
        {"nothing out in the open", {120, 0, 120}, 2.0f, LayerMask::all(), {}},
    };
    world.step(1.0f / 60.0f);
    for (const Case& c : cases)
        EXPECT_EQ(namesAround(c.center, c.radius, c.mask), c.expected) << c.name;
}

TEST_F(PhysicsQueries, DestroyedCollidersLeaveTheirRoomToNewOnesInCreationOrder) {
    person("Stays", {0, 0, 0});
    const auto cloneRound = [&] {
        std::vector<SceneObject*> made;
        for (int i = 0; i < 40; ++i)
            made.push_back(&person("Clone", {float(i % 5) * 0.1f, 0, float(i / 5)})->object());
        world.step(1.0f / 60.0f);
        for (SceneObject* object : made)
            world.destroy(object);
        world.step(1.0f / 60.0f);
    };
    cloneRound();
    const std::size_t bytesAfterOneRound = physics().memoryBytes();
    for (int round = 0; round < 50; ++round)
        cloneRound();
    EXPECT_EQ(physics().memoryBytes(), bytesAfterOneRound);
    EXPECT_EQ(physics().colliderCount(), 1u);

    // The newest collider takes a freed id yet still comes after the one made first.
    person("Newest", {0.3f, 0, 0});
    world.step(1.0f / 60.0f);
    EXPECT_EQ(namesAround({0, 0, 0}, 0.5f), (Names{"Stays", "Newest"}));
}

TEST_F(PhysicsQueries, CollidersSwitchedOffAndOnKeepTheirPlaceInTheOrder) {
    SphereCollider* first = person("First", {0, 0, 0});
    person("Second", {0.5f, 0, 0});
    world.step(1.0f / 60.0f);

    first->object().setActive(false);
    EXPECT_EQ(namesAround({0, 0, 0}, 1.0f), Names{"Second"});
    first->object().setActive(true);
    EXPECT_EQ(namesAround({0, 0, 0}, 1.0f), (Names{"First", "Second"}));
    first->setEnabled(false);
    EXPECT_EQ(namesAround({0, 0, 0}, 1.0f), Names{"Second"});
    first->setEnabled(true);

    PhysicsSettings wider = physics().settings();
    wider.grid.min = {-500, -500};
    wider.grid.max = {500, 500};
    physics().configure(wider);
    EXPECT_EQ(namesAround({0, 0, 0}, 1.0f), (Names{"First", "Second"}));

    world.destroy(&first->object());
    EXPECT_EQ(namesAround({0, 0, 0}, 1.0f), Names{"Second"}) << "marked for destruction: skipped already";
    world.step(1.0f / 60.0f);
    EXPECT_EQ(namesAround({0, 0, 0}, 1.0f), Names{"Second"});
    EXPECT_EQ(physics().colliderCount(), 1u);
}

TEST_F(PhysicsQueries, ALayerOutsideTheMaskRangeIsReportedOnceAndTakenAsLayerZero) {
    place<SphereCollider>("Odd", {0, 0, 0}, 40);
    world.step(1.0f / 60.0f);
    world.step(1.0f / 60.0f);
    EXPECT_EQ(namesAround({0, 0, 0}, 1.0f, LayerMask::of(0)), Names{"Odd"});
    ASSERT_EQ(world.log.lines().size(), 1u);
    EXPECT_EQ(world.log.lines()[0].text, "SphereCollider on /Odd: layer 40 is outside 0..31; using layer 0");
}

TEST_F(PhysicsQueries, QueriesSeeCollidersWhereGameCodeJustPutThem) {
    SceneObject* walkerTemplate = world.createTemplate("Walker");
    walkerTemplate->add<SphereCollider>();
    SphereCollider* stroller = person("Stroller", {20, 0, 20});
    SphereCollider* runner = person("Runner", {40, 0, 40});
    world.step(1.0f / 60.0f);

    inNextFrame([&] {
        world.clone(*walkerTemplate, {5, 0, 5}, glm::identity<glm::quat>())->name = "ClonedThere";
        EXPECT_EQ(namesAround({5, 0, 5}, 0.1f), Names{"ClonedThere"});

        // Cloned at one place, then moved by the code that made it.
        SceneObject* placed = world.clone(*walkerTemplate, {0, 0, 0}, glm::identity<glm::quat>());
        placed->name = "PlacedAfter";
        placed->setPosition({60, 0, 10});
        EXPECT_EQ(namesAround({60, 0, 10}, 0.1f), Names{"PlacedAfter"});
        EXPECT_EQ(namesAround({0, 0, 0}, 0.1f), Names{});

        // A step of the kind behaviours take within a frame: each query touches the stroller's
        // far side where it is now and would miss it where it was, and the other way round.
        const float stride = 0.8f * physics().settings().moveMargin;
        stroller->object().localPosition.x += stride;
        EXPECT_EQ(namesAround({20 + stride + 0.5f, 0, 20}, 0.05f), Names{"Stroller"});
        EXPECT_EQ(namesAround({19.5f, 0, 20}, 0.1f), Names{});

        // A jump across the city is seen once the game asks for a sync.
        runner->object().setPosition({140, 0, 90});
        physics().syncTransforms();
        EXPECT_EQ(namesAround({140, 0, 90}, 0.1f), Names{"Runner"});
    });
    EXPECT_EQ(namesAround({5, 0, 5}, 0.1f), Names{"ClonedThere"});
}

// A sphere at the top of the scene is synced without the values kept for one under a parent; those
// must not serve again when it goes back under the same parent at the same local place.
TEST_F(PhysicsQueries, ASphereBackUnderItsParentIsFoundUnderIt) {
    SceneObject* root = world.createObject("Root");
    root->localPosition = {10, 0, 0};
    SphereCollider* walker = place<SphereCollider>("Walker", {0, 0, 0}, kPeople, root);
    world.step(1.0f / 60.0f);
    ASSERT_EQ(namesAround({10, 0, 0}, 0.1f), Names{"Walker"});

    walker->object().setParent(nullptr, false);
    world.step(1.0f / 60.0f);
    ASSERT_EQ(namesAround({0, 0, 0}, 0.1f), Names{"Walker"});

    walker->object().setParent(root, false);
    world.step(1.0f / 60.0f);
    EXPECT_EQ(namesAround({10, 0, 0}, 0.1f), Names{"Walker"});
    EXPECT_EQ(namesAround({0, 0, 0}, 0.1f), Names{});
}

// How far a round of changes goes, and when the service last synced: after a sync every change
// is seen; changes made since the last sync are seen by the query itself while everything stays
// within the move margin.
struct ChangeRound {
    const char* name;
    float move;        // units an object moves at most along each axis
    float turnDegrees; // about a random axis
    float grow;        // a scale or a collider value changes by at most this share
    bool jumps;        // reparenting to another place and turning a capsule's axis
    bool syncAfterChanges;
};

void PrintTo(const ChangeRound& round, std::ostream* out) {
    *out << round.name;
}

class KeptShapes : public PhysicsQueries, public ::testing::WithParamInterface<ChangeRound> {};

// The shapes the service keeps between refreshes must be the ones the colliders make now: after
// random changes to objects, their parents, their layers and the colliders' own values, every
// query finds exactly the colliders on its layers whose freshly made world shape it overlaps, in
// creation order.
TEST_P(KeptShapes, FollowEveryChangeOfObjectsParentsAndColliders) {
    const ChangeRound& c = GetParam();
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    std::vector<SceneObject*> parents;
    std::vector<Collider*> colliders;
    for (int p = 0; p < 4; ++p) {
        SceneObject* parent = world.createObject("Parent", p > 1 ? parents[std::size_t(p - 2)] : nullptr);
        parent->localPosition = {unit(random) * 3, 0, unit(random) * 3};
        parents.push_back(parent);
    }
    for (int i = 0; i < 24; ++i) {
        SceneObject* parent = i % 5 == 0 ? nullptr : parents[std::size_t(i % 4)];
        const glm::vec3 at{unit(random) * 4, unit(random), unit(random) * 4};
        if (i % 3 == 0)
            colliders.push_back(place<SphereCollider>("Sphere", at, kPeople, parent));
        else if (i % 3 == 1)
            colliders.push_back(place<CapsuleCollider>("Capsule", at, kPeople, parent));
        else
            colliders.push_back(place<BoxCollider>("Box", at, kBuildings, parent));
        colliders.back()->object().name += std::to_string(i);
    }
    world.step(1.0f / 60.0f);

    const auto randomObject = [&]() -> SceneObject* {
        const int n = pick(random) % int(parents.size() + colliders.size());
        return n < int(parents.size()) ? parents[std::size_t(n)]
                                       : &colliders[std::size_t(n) - parents.size()]->object();
    };
    for (int round = 0; round < 300; ++round) {
        if (!c.syncAfterChanges) physics().syncTransforms();
        for (int change = 0; change < 3; ++change) {
            SceneObject* o = randomObject();
            Collider* collider = colliders[std::size_t(pick(random)) % colliders.size()];
            const float grown = 1.0f + c.grow * unit(random);
            switch (pick(random) % 9) {
            case 0:
                o->localPosition += c.move * glm::vec3(unit(random), unit(random) * 0.2f, unit(random));
                break;
            case 1:
                o->localRotation =
                    o->localRotation * math::rotationAbout(glm::normalize(glm::vec3(0.3f, 1, unit(random))),
                                                           unit(random) * c.turnDegrees);
                break;
            case 2:
                o->localScale = glm::vec3(grown, 1.0f, 1.0f + c.grow * unit(random));
                break;
            case 3:
                // Keeping the world placement, unless the round jumps.
                collider->object().setParent(pick(random) % 3 == 0 ? nullptr
                                                                   : parents[std::size_t(pick(random)) % 4],
                                             !c.jumps || pick(random) % 2 == 0);
                break;
            case 4:
                collider->center += c.move * glm::vec3(unit(random) * 0.5f, unit(random), 0);
                break;
            case 5:
                if (auto* sphere = dynamic_cast<SphereCollider*>(collider))
                    sphere->radius = std::clamp(sphere->radius * grown, 0.3f, 1.1f);
                if (auto* capsule = dynamic_cast<CapsuleCollider*>(collider))
                    capsule->height = std::clamp(capsule->height * grown, 1.0f, 3.0f);
                if (auto* box = dynamic_cast<BoxCollider*>(collider))
                    box->size = glm::clamp(box->size * grown, glm::vec3(0.5f), glm::vec3(1.5f));
                break;
            case 6:
                if (auto* capsule = dynamic_cast<CapsuleCollider*>(collider); capsule && c.jumps)
                    capsule->direction = CapsuleDirection(pick(random) % 3);
                break;
            case 7:
                collider->object().layer = pick(random) % 2 == 0 ? kPeople : kBuildings;
                break;
            default:
                break; // a round where this one stays
            }
        }
        if (c.syncAfterChanges) physics().syncTransforms();
        for (int q = 0; q < 4; ++q) {
            const physics::Sphere query{{unit(random) * 6, unit(random), unit(random) * 6},
                                        0.5f + unit(random) * 0.4f};
            const LayerMask mask = q % 2 == 0 ? LayerMask::all() : LayerMask::of(kPeople);
            Names expected;
            for (Collider* candidate : colliders) // creation order
                if (mask.has(candidate->object().layer) && physics::overlaps(query, candidate->worldShape()))
                    expected.push_back(candidate->object().name);
            ASSERT_EQ(namesAround(query.center, query.radius, mask), expected)
                << c.name << ", round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rounds, KeptShapes,
    ::testing::Values(ChangeRound{"SyncedAfterLargeChanges", 1.0f, 180.0f, 0.5f, true, true},
                      // Each change moves any collider by well under 0.1 (objects stand within
                      // about 10 of the parents they turn about), three a round.
                      ChangeRound{"AskedRightAfterSmallChanges", 0.05f, 0.3f, 0.005f, false, false}),
    [](const ::testing::TestParamInfo<ChangeRound>& round) { return std::string(round.param.name); });

TEST_F(PhysicsQueries, CapsuleCastFindsWhatItSweepsOnTheMaskedLayers) {
    person("AtStart", {0, 1, 0.5f});
    person("Ahead", {0, 1, 5});
    person("Aside", {3, 1, 5});
    person("TooFar", {0, 1, 30});
    place<BoxCollider>("Building", {0, 5, 15}, kBuildings)->size = {10, 10, 10};
    world.step(1.0f / 60.0f);

    struct Expected {
        std::string name;
        float distance;
    };
    struct Case {
        const char* name;
        LayerMask mask;
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        {"people only", LayerMask::of(kPeople), {{"AtStart", 0.0f}, {"Ahead", 4.0f}}},
        {"buildings only", LayerMask::of(kBuildings), {{"Building", 9.5f}}},
        {"both",
         {LayerMask::of(kPeople).bits | LayerMask::of(kBuildings).bits},
         {{"AtStart", 0.0f}, {"Ahead", 4.0f}, {"Building", 9.5f}}},
        {"neither", LayerMask::of(1), {}},
    };
    std::vector<CastHit> castHits;
    for (const Case& c : cases) {
        // An upright capsule (y 0.5..1.5, radius 0.5) moving 20 units along +z.
        physics().capsuleCast({0, 0.5f, 0}, {0, 1.5f, 0}, 0.5f, {0, 0, 2}, 20.0f, castHits, c.mask);
        ASSERT_EQ(castHits.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < castHits.size(); ++i) {
            EXPECT_EQ(castHits[i].collider->object().name, c.expected[i].name) << c.name;
            EXPECT_NEAR(castHits[i].distance, c.expected[i].distance, 1e-3f) << c.name;
        }
    }
}

} // namespace
} // namespace throng
