/*
 * Registers the screen component types in two batches, the basic elements and lists, then popups,
 * floating texts and effects; a new kind has to be added to one.
 */
#include "platform/ui/ui_kinds.h"

#include "platform/ui/auto_transparency.h"
#include "platform/ui/floating_text.h"
#include "platform/ui/layout.h"
#include "platform/ui/lists.h"
#include "platform/ui/popup_panel.h"
#include "platform/ui/shakes.h"
#include "platform/ui/widgets.h"

namespace throng {

void registerUiKinds() {
    registerKinds<Canvas, ScreenRect, Text, Image, RawImage, Button, TextInput, Outline, VerticalList,
                  GridList, ScrollArea>();
    registerKinds<PopupPanel, FloatingText, FloatingTextItem, CameraShake, ButtonShake, AutoTransparency>();
}

} // namespace throng
