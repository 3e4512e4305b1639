/*
 * Shows and closes a message box, through its PopupPanel when the object has one and by switching
 * the object on and off otherwise.
 */
#include "online/msg_box.h"

#include "platform/core/codecs.h"
#include "platform/ui/popup_panel.h"

namespace throng {

void MsgBox::onCreate() {
    // A later box leaves the shared reference alone as long as it still holds one.
    if (!Instance) world().setSingleInstance(Instance, this);
    // The box starts hidden and appears at the first Show.
    object().setActive(false);
}

void MsgBox::Show(const std::string& msg, int fontsize) {
    if (Text* text = txtmatn.get()) {
        text->text = msg;
        text->fontSize = fontsize;
    }
    if (PopupPanel* panel = get<PopupPanel>())
        panel->show();
    else
        object().setActive(true);
}

void MsgBox::closeMe() {
    if (isRealtime) {
        world().destroy(&object());
        return;
    }
    if (PopupPanel* panel = get<PopupPanel>())
        panel->hideNow();
    else
        object().setActive(false);
}

void MsgBox::describe(KindBuilder<MsgBox>& k) {
    k.needed("txtmatn", &MsgBox::txtmatn);
    k.field("isRealtime", &MsgBox::isRealtime);
    k.operation("closeMe", &MsgBox::closeMe);
}

} // namespace throng
