/*
 * Answers a click on a row by previewing its character through the shared charactersHolder, then
 * showing either the select button or the lock information. The row's own overlay decides between
 * the two, so it must be up to date before onClick runs.
 */
#include "progression/char_row.h"

#include "platform/core/codecs.h"
#include "progression/characters_holder.h"

#include <algorithm>
#include <string>

namespace throng {

// Does nothing until the row has been given its charInfo and a catalogue exists. The unlock state
// is not worked out again here; reloadCharactersPanel relies on this by hiding the overlay before
// it calls onClick.
void charRow::onClick() {
    charactersHolder* holder = charactersHolder::Instance.get();
    if (!holder || !charInfo) return;
    holder->selectCharacter(*charInfo, this);
    const SceneObject* overlay = lockpanel.get();
    if (overlay && overlay->activeSelf()) {
        showLockPanel();
        return;
    }
    if (Button* select = holder->selectButton.get()) select->object().setActive(true);
    if (SceneObject* info = holder->lockinfoPanel.get()) info->setActive(false);
}

void charRow::showLockPanel() {
    charactersHolder* holder = charactersHolder::Instance.get();
    if (!holder || !charInfo) return;
    if (Button* select = holder->selectButton.get()) select->object().setActive(false);
    if (SceneObject* info = holder->lockinfoPanel.get()) info->setActive(true);

    // For a kind without a statistic or wording, the panel is shown but its texts and bar keep
    // their previous content.
    const std::optional<std::int32_t> progress = unlockProgress(charInfo->openType, world());
    const std::optional<LockText> description = lockTextOf(charInfo->openType);
    if (!progress || !description) return;
    // With progress 3 and threshold 10 the count reads 3/10 and the bar fills to 0.3; progress 12
    // still reads 12/10, but the bar stops at 1.
    const int threshold = charInfo->countToCollect;
    if (Text* count = holder->txtcollectcount.get())
        count->text = std::to_string(*progress) + "/<color=yellow>" + std::to_string(threshold) + "</color>";
    if (Text* what = holder->txtdes.get())
        what->text =
            std::string(description->prefix) + std::to_string(threshold) + std::string(description->suffix);
    // A threshold of 0 is met by any progress, so the bar is simply full.
    const float filled = threshold > 0 ? std::clamp(float(*progress) / float(threshold), 0.0f, 1.0f) : 1.0f;
    if (Image* bar = holder->progressbar.get()) bar->fillAmount = filled;
}

void charRow::describe(KindBuilder<charRow>& k) {
    k.needed("imgavatar", &charRow::imgavatar);
    k.needed("lockpanel", &charRow::lockpanel);
    k.field("index", &charRow::index);
    k.operation("onClick", &charRow::onClick);
}

} // namespace throng
