/*
 * Binds the switch's widgets, texts and colours by name and offers toggle as an operation; showing
 * and switching are done inline in the header.
 */
#include "presentation/sound_switch.h"

#include "platform/core/codecs.h"

namespace throng {

void SoundSwitch::describe(KindBuilder<SoundSwitch>& k) {
    k.needed("label", &SoundSwitch::label);
    k.needed("background", &SoundSwitch::background);
    k.field("onText", &SoundSwitch::onText);
    k.field("offText", &SoundSwitch::offText);
    k.field("onColor", &SoundSwitch::onColor);
    k.field("offColor", &SoundSwitch::offColor);
    k.operation("toggle", &SoundSwitch::toggle);
}

} // namespace throng
