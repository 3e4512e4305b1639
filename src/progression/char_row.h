#pragma once
// One row of the character selection list: the character's avatar, with a lock overlay while
// it is still locked. Clicking it previews the character.

#include "platform/core/world.h"
#include "platform/ui/widgets.h"
#include "progression/character_info.h"

namespace throng {

class charRow : public Component {
public:
    static constexpr const char* kindName = "charRow";

    Ref<Image> imgavatar;
    Ref<SceneObject> lockpanel; // lock overlay, active while the character is locked
    int index = 0;              // the character's place in the catalogue
    // Entry of the catalogue's list, which the scene fills once and nothing resizes.
    characterInfo* charInfo = nullptr;

    static void describe(KindBuilder<charRow>& k);

    void onClick();
    void showLockPanel();
};

} // namespace throng
