#include "ui/ui_kinds.h"

#include "ui/auto_transparency.h"
#include "ui/floating_text.h"
#include "ui/layout.h"
#include "ui/lists.h"
#include "ui/popup_panel.h"
#include "ui/shakes.h"
#include "ui/widgets.h"

namespace throng {

void registerUiKinds() {
    registerKinds<Canvas, ScreenRect, Text, Image, RawImage, Button, TextInput, Outline, VerticalList, GridList>();
    registerKinds<PopupPanel, FloatingText, FloatingTextItem, CameraShake, ButtonShake, AutoTransparency>();
}

} // namespace throng
