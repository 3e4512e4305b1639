/*
 * Checks that an object's transform stamp changes when its own placement or that of an object
 * above it changes, and stays the same otherwise. A table of single changes is run first, each on
 * a freshly built family of objects, with the stamp read before and after. A second test writes to
 * a parent with and without reading the stamp in between. Placements are plain fields that can be
 * written directly, so what counts is how the placement differs between two reads, not how often
 * it was written.
 */
#include "platform/core/world.h"
#include "platform/math/rotation.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace throng {
namespace {

// A grandparent, a parent, the object under test and a sibling of it, then one change.
struct Family {
    // The case's world owns all five objects, so these pointers are valid only while that world
    // lives.
    SceneObject* grandparent;
    SceneObject* parent;
    SceneObject* object;
    SceneObject* sibling;
    SceneObject* stranger; // another top-level object
};

TEST(TransformStamp, ChangesExactlyWhenThePlacementOrAnyParentsChanges) {
    struct Case {
        const char* name;
        std::function<void(Family&)> change;
        bool changesStamp;
    };
    // Both reparenting cases must change the stamp, whether the world pose is kept or the local
    // one: the chain above the object is a different one. Sibling and stranger are outside that
    // chain and must have no effect.
    const Case cases[] = {
        {"nothing written", [](Family&) {}, false},
        {"the same position written again",
         [](Family& f) {
             // The very value given in the setup below, so this is a write without a change.
             f.object->localPosition = {1, 2, 3};
         },
         false},
        {"own position", [](Family& f) { f.object->localPosition.x += 0.001f; }, true},
        {"own rotation",
         [](Family& f) {
             f.object->localRotation = math::rotationAbout({0, 1, 0}, 1);
         },
         true},
        {"own scale", [](Family& f) { f.object->localScale.y = 2; }, true},
        {"own position to a NaN", [](Family& f) { f.object->localPosition.z = std::nanf(""); }, true},
        {"own position through setPosition",
         [](Family& f) {
             f.object->setPosition({9, 9, 9});
         },
         true},
        {"the parent's position", [](Family& f) { f.parent->localPosition.z -= 1; }, true},
        {"the grandparent's rotation",
         [](Family& f) {
             f.grandparent->localRotation = math::rotationAbout({1, 0, 0}, 5);
         },
         true},
        {"the grandparent's scale", [](Family& f) { f.grandparent->localScale = glm::vec3(0.5f); }, true},
        {"another parent, world pose kept", [](Family& f) { f.object->setParent(f.stranger); }, true},
        {"another parent at the same local pose",
         [](Family& f) { f.object->setParent(f.grandparent, false); }, true},
        {"a sibling moved", [](Family& f) { f.sibling->localPosition.x += 5; }, false},
        {"an unrelated object moved", [](Family& f) { f.stranger->localPosition.x += 5; }, false},
    };
    for (const Case& c : cases) {
        // A new world for each case keeps one change from leaking into the next.
        World world;
        Family f{};
        f.grandparent = world.createObject("Grandparent");
        f.parent = world.createObject("Parent", f.grandparent);
        f.object = world.createObject("Object", f.parent);
        f.sibling = world.createObject("Sibling", f.parent);
        f.stranger = world.createObject("Stranger");
        // The starting poses have to be in place before the first stamp is read, or they would
        // count as part of the change under test.
        f.grandparent->localPosition = {10, 0, 0};
        f.parent->localRotation = math::rotationAbout({0, 1, 0}, 30);
        f.object->localPosition = {1, 2, 3};

        const std::uint64_t before = f.object->transformStamp();
        EXPECT_EQ(f.object->transformStamp(), before) << c.name << ": a second look without a change";
        c.change(f);
        const std::uint64_t after = f.object->transformStamp();
        // Compares two booleans, so a missing change fails just as an unwanted one does.
        EXPECT_EQ(after != before, c.changesStamp) << c.name;
        // This matters most for the NaN case. NaN is unequal to itself, so a plain float
        // comparison would see a new change at every read.
        EXPECT_EQ(f.object->transformStamp(), after) << c.name << ": one change counts once";
    }
}

TEST(TransformStamp, AChangeBackAndForthBetweenLooksLeavesTheStamp) {
    World world;
    SceneObject* parent = world.createObject("Parent");
    SceneObject* object = world.createObject("Object", parent);
    const std::uint64_t before = object->transformStamp();
    parent->localPosition.x = 4;
    // Restores the starting value before anyone has read the stamp, so the detour goes unnoticed.
    parent->localPosition.x = 0;
    EXPECT_EQ(object->transformStamp(), before) << "the placement is what it was";

    // A stamp never comes back: a change after a change is a new number, not an old one.
    parent->localPosition.x = 4;
    // Reading between the two writes makes both of them count. The last placement equals the
    // first, yet it gets a third number, so whoever kept the first stamp can tell that something
    // happened.
    const std::uint64_t moved = object->transformStamp();
    parent->localPosition.x = 0;
    const std::uint64_t movedBack = object->transformStamp();
    EXPECT_NE(moved, before);
    EXPECT_NE(movedBack, before);
    EXPECT_NE(movedBack, moved);
}

} // namespace
} // namespace throng
