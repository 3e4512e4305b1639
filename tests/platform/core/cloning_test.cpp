// Cloning copies the field table and remaps handles that point inside the source tree.

#include "platform/core/codecs.h"
#include "platform/core/world.h"

#include <gtest/gtest.h>

namespace throng {
namespace {

// Checks what world.clone() copies and where the copied references point. Holder's describe()
// decides this: entries made with field() are copied, while those made with state() and members
// left out of the table start from their defaults. References into the source tree move to the
// matching part of the copy, and others keep their target. The last test saves through the same
// table. Each test registers Holder before it adds one.
enum class Mood { Calm, Angry };
// The argument only selects the overload. The names must stand in the order of the enum values,
// since saving Angry, value 1, has to give the second name.
std::span<const char* const> enumNames(Mood) {
    static constexpr const char* names[] = {"Calm", "Angry"};
    return names;
}

struct Entry {
    std::string title;
    Ref<SceneObject> model;
    // Describing the record lets the clone reach the reference inside each list element;
    // entries[0].model depends on it.
    static void describe(RecordBuilder<Entry>& r) {
        r.field("title", &Entry::title);
        r.field("model", &Entry::model);
    }
};

struct Holder : Component {
    static constexpr const char* kindName = "TestHolder";
    int count = 3;
    float speed = 1.5f;
    Mood mood = Mood::Calm;
    Color color{1, 0, 0, 1};
    Ref<SceneObject> ownChild;  // inside the tree: points to the copy's child
    Ref<SceneObject> elsewhere; // outside: stays
    Ref<Holder> self;           // a component inside the tree
    std::vector<Ref<SceneObject>> list;
    std::vector<Entry> entries;
    int runtimeOnly = 0; // not in the field table: starts from its default
    int crowdSize = 1;   // run-time state: in the table for traces, not copied

    static void describe(KindBuilder<Holder>& k) {
        k.field("count", &Holder::count);
        k.field("speed", &Holder::speed);
        k.field("mood", &Holder::mood);
        k.field("color", &Holder::color);
        k.field("ownChild", &Holder::ownChild);
        k.field("elsewhere", &Holder::elsewhere);
        k.field("self", &Holder::self);
        k.field("list", &Holder::list);
        k.field("entries", &Holder::entries);
        k.state("crowdSize", &Holder::crowdSize);
    }
};

TEST(Cloning, HandlesInsideTheTreePointToTheCopyAndOthersStay) {
    registerKinds<Holder>();
    World world;
    SceneObject* other = world.createObject("Other");
    // A template outside the cloned tree: it must stay the target, so being a template is not what
    // makes a reference move.
    SceneObject* otherTemplate = world.createTemplate("Another");
    SceneObject* tpl = world.createTemplate("Leader");
    SceneObject* body = world.createTemplate("Body", tpl);
    auto* h = tpl->add<Holder>();
    h->count = 9;
    h->mood = Mood::Angry;
    h->ownChild = body;
    h->elsewhere = other;
    h->self = h;
    h->list = {body, other, otherTemplate};
    h->entries = {{"a", body}, {"b", otherTemplate}};
    h->runtimeOnly = 42;
    h->crowdSize = 12;

    // The quaternion takes w first, so this is no rotation.
    SceneObject* copy = world.clone(*tpl, glm::vec3(0), glm::quat(1, 0, 0, 0));
    auto* c = copy->get<Holder>();
    ASSERT_NE(c, nullptr);
    SceneObject* copiedBody = copy->find("Body");
    ASSERT_NE(copiedBody, nullptr);
    EXPECT_FALSE(copy->isTemplate());
    EXPECT_EQ(c->count, 9);
    EXPECT_EQ(c->mood, Mood::Angry);
    EXPECT_EQ(c->ownChild.get(), copiedBody);
    EXPECT_EQ(c->elsewhere.get(), other);
    EXPECT_EQ(c->self.get(), c);
    EXPECT_EQ(c->list[0].get(), copiedBody);
    EXPECT_EQ(c->list[1].get(), other);
    EXPECT_EQ(c->list[2].get(), otherTemplate);
    EXPECT_EQ(c->entries[0].model.get(), copiedBody);
    EXPECT_EQ(c->entries[1].model.get(), otherTemplate);
    EXPECT_EQ(c->entries[1].title, "b");
    EXPECT_EQ(c->runtimeOnly, 0);
    EXPECT_EQ(c->crowdSize, 1);
    EXPECT_TRUE(c->kind().field("crowdSize")->isState);
}

TEST(Cloning, HandlesReadAbsentOnceTheTargetIsGoneAndSlotsAreReused) {
    registerKinds<Holder>();
    World world;
    SceneObject* a = world.createObject("A");
    Ref<SceneObject> ref = a;
    Ref<Holder> holder = a->add<Holder>();
    world.destroy(a);
    // The destroyed object's slot can be used again after this step, which is what the next object
    // is created to try.
    world.step(1.0 / 60);
    EXPECT_FALSE(ref);
    EXPECT_FALSE(holder);
    SceneObject* b = world.createObject("B"); // likely reuses the slot
    EXPECT_FALSE(ref) << "a new object in a reused slot is not the old one";
    EXPECT_EQ(Ref<SceneObject>(b), Ref<SceneObject>(b));
    // A reference has to tell apart two objects that held the same slot one after the other, or an
    // old one would come alive again.
    EXPECT_NE(Ref<SceneObject>(b), ref);
}

TEST(Cloning, FieldsSaveAsTheSceneWouldWriteThem) {
    registerKinds<Holder>();
    World world;
    SceneObject* tpl = world.createTemplate("T");
    auto* h = tpl->add<Holder>();
    h->mood = Mood::Angry;
    h->list = {tpl};
    const ComponentKind& kind = h->kind();
    EXPECT_EQ(kind.field("mood")->save(kind.self(h)), "Angry");
    // A reference is saved as "@" and the object's name, and a list of them as a JSON array.
    EXPECT_EQ(kind.field("list")->save(kind.self(h)), Json::parse(R"(["@T"])"));
    EXPECT_EQ(kind.field("list")->typeName, "list of ref object");
    EXPECT_EQ(kind.field("list")->referenceAt(kind.self(h), 0), tpl);
}

} // namespace
} // namespace throng
