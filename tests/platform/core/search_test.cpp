// Searching components by a class: a search for a base finds every kind derived from it and no
// other, in scene order, and gives the same answers however often and in whatever mix of classes
// it is asked (each kind's answer is worked out once and kept).

#include "platform/core/world.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace throng {
namespace {

struct Marker : Component {
    std::string label;
};
struct RoundMarker : Marker {
    static constexpr const char* kindName = "SearchRoundMarker";
};
struct SquareMarker : Marker {
    static constexpr const char* kindName = "SearchSquareMarker";
};
struct Unmarked : Component {
    static constexpr const char* kindName = "SearchUnmarked";
    std::string label;
};

template <class T>
std::vector<std::string> labelsOf(const World& world) {
    std::vector<T*> found;
    world.findAll(found);
    std::vector<std::string> labels;
    for (const T* c : found)
        labels.push_back(c->label);
    return labels;
}

template <class T>
T* labelled(SceneObject& object, std::string label) {
    T* c = object.add<T>();
    c->label = std::move(label);
    return c;
}

TEST(Search, ABaseFindsEveryKindDerivedFromItInSceneOrderEveryTime) {
    World world;
    SceneObject* first = world.createObject("First");
    labelled<Unmarked>(*first, "u1");
    labelled<RoundMarker>(*first, "round1");
    SceneObject* child = world.createObject("Child", first);
    labelled<Unmarked>(*child, "u2");
    SceneObject* grandchild = world.createObject("Grandchild", child);
    labelled<SquareMarker>(*grandchild, "square1");
    SceneObject* second = world.createObject("Second");
    Marker* removed = labelled<RoundMarker>(*second, "round2");
    labelled<SquareMarker>(*second, "square2");

    const std::vector<std::string> markers{"round1", "square1", "round2", "square2"};
    const std::vector<std::string> unmarked{"u1", "u2"};
    // Asked in turns, the searches for one class must not take the kept answers of another.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(labelsOf<Unmarked>(world), unmarked);
        EXPECT_EQ(labelsOf<Marker>(world), markers);
        EXPECT_EQ(labelsOf<RoundMarker>(world), (std::vector<std::string>{"round1", "round2"}));
        EXPECT_EQ(labelsOf<SquareMarker>(world), (std::vector<std::string>{"square1", "square2"}));
        std::vector<Component*> everything;
        world.findAll(everything);
        EXPECT_EQ(everything.size(), 6u);
        EXPECT_EQ(child->get<Marker>(), nullptr);
        ASSERT_NE(grandchild->get<Marker>(), nullptr);
        EXPECT_EQ(grandchild->get<Marker>()->label, "square1");
        EXPECT_EQ(first->getInChildren<SquareMarker>()->label, "square1");
    }
    // A component taken off is found by no search, while its kind's answer stays kept.
    second->remove(removed);
    EXPECT_EQ(labelsOf<Marker>(world), (std::vector<std::string>{"round1", "square1", "square2"}));
    EXPECT_EQ(second->get<Marker>()->label, "square2");
}

// What a search must answer, worked out from the components themselves.
template <class T>
T* firstByTypeTest(const SceneObject& object) {
    for (const auto& c : object.components())
        if (auto* typed = dynamic_cast<T*>(c.get()); typed && !c->removed()) return typed;
    return nullptr;
}

TEST(Search, LookUpsFollowComponentsAddedAndRemovedInAnyOrder) {
    World world;
    std::vector<SceneObject*> objects{world.createObject("A"), world.createObject("B"),
                                      world.createObject("C")};
    Random pick;
    pick.seed(11);
    int made = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        SceneObject& at = *objects[std::size_t(pick.range(0, int(objects.size())))];
        const int action = pick.range(0, 5);
        if (action == 0) {
            labelled<RoundMarker>(at, "r" + std::to_string(made++));
        } else if (action == 1) {
            labelled<SquareMarker>(at, "s" + std::to_string(made++));
        } else if (action == 2) {
            labelled<Unmarked>(at, "u" + std::to_string(made++));
        } else if (action == 3 && !at.components().empty()) {
            // Taken off now, gone from the list at the end of the frame.
            at.remove(at.components()[std::size_t(pick.range(0, int(at.components().size())))].get());
        } else {
            world.step(1.0 / 60);
        }
        for (const SceneObject* o : objects) {
            EXPECT_EQ(o->get<Marker>(), firstByTypeTest<Marker>(*o));
            EXPECT_EQ(o->get<RoundMarker>(), firstByTypeTest<RoundMarker>(*o));
            EXPECT_EQ(o->get<SquareMarker>(), firstByTypeTest<SquareMarker>(*o));
            EXPECT_EQ(o->get<Unmarked>(), firstByTypeTest<Unmarked>(*o));
        }
        std::vector<std::string> expected;
        for (const SceneObject* o : objects)
            for (const auto& c : o->components())
                if (const auto* marker = dynamic_cast<const Marker*>(c.get()); marker && !c->removed())
                    expected.push_back(marker->label);
        EXPECT_EQ(labelsOf<Marker>(world), expected);
    }
}

} // namespace
} // namespace throng
