// Kind names are unique: scene files and scripts name kinds, so a second kind under a taken name
// is refused with both kinds named, and adding a component by type never lands on another kind.

#include "platform/core/world.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace throng {
namespace {

struct Original : Component {
    static constexpr const char* kindName = "KindNamesTwin";
};

// Takes the name of the kind above.
struct Impostor : Component {
    static constexpr const char* kindName = "KindNamesTwin";
    int extra = 7; // where an Original would have nothing: a wrong cast reads past it
};

std::string refusal(void (*registration)()) {
    try {
        registration();
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "";
}

TEST(KindNames, ASecondKindUnderATakenNameIsRefusedNamingBoth) {
    registerKinds<Original>();
    const std::string message = refusal([] { registerKinds<Impostor>(); });
    EXPECT_NE(message.find("\"KindNamesTwin\""), std::string::npos) << message;
    EXPECT_NE(message.find("throng::(anonymous namespace)::Original"), std::string::npos) << message;
    EXPECT_NE(message.find("throng::(anonymous namespace)::Impostor"), std::string::npos) << message;
    // The name still belongs to the first kind, and registering it again is no conflict.
    EXPECT_EQ(KindCatalog::find("KindNamesTwin"), &kindOf<Original>());
    EXPECT_EQ(refusal([] { registerKinds<Original>(); }), "");
}

TEST(KindNames, AddFindsTheKindByTypeAndNeverByAName) {
    registerKinds<Original>();
    World world;
    SceneObject* object = world.createObject("Holder");
    Component* added = object->add<Original>();
    EXPECT_EQ(&added->kind(), &kindOf<Original>());
    // The impostor cannot be added under the name it shares: no Original comes back as one.
    EXPECT_THROW(object->add<Impostor>(), std::logic_error);
    EXPECT_EQ(object->components().size(), 1u);
}

} // namespace
} // namespace throng
