#pragma once
// The character catalogue and its selection screen: which characters are unlocked, the preview
// of the one picked, the confirmed choice the player leads in matches, and the lock information.

#include "crowd/agent.h"
#include "platform/core/world.h"
#include "platform/ui/popup_panel.h"
#include "platform/ui/shakes.h"
#include "platform/ui/widgets.h"
#include "progression/char_row.h"
#include "progression/character_info.h"

#include <vector>

namespace throng {

class charactersHolder : public Component {
public:
    static constexpr const char* kindName = "charactersHolder";

    // Catalogue, in display order; the index is the number stored as "selectedchar"
    std::vector<characterInfo> characters;
    bool isForTest = false; // every character counts as unlocked
    // Selection screen
    Ref<PopupPanel> charactersPanel;
    Ref<SceneObject> charRowPrefab; // one row; carries a charRow
    Ref<SceneObject> content;       // holds the rows
    Ref<SceneObject> charSwamp;     // where the preview stands
    Ref<Text> txtcollectcount;      // progress as value/threshold
    Ref<Text> txtdes;               // what to do to unlock
    Ref<Button> selectButton;       // confirms the previewed character
    Ref<Image> progressbar;         // progress, fill 0..1
    Ref<SceneObject> lockinfoPanel;
    Ref<SceneObject> headerPanel; // main screen header, hidden while the screen is open
    static inline thread_local Ref<charactersHolder> Instance; // the single catalogue
    // Preview state
    Ref<SceneObject> currcharobj;          // preview clone shown now; none between visits
    Ref<charRow> lastcharrow;              // the highlighted row
    characterInfo* currcharinfo = nullptr; // entry of characters now previewed
    Ref<SceneObject> boostpanel;           // holds the rewarded-video button
    Ref<Agent> selectedchar;               // leader template last confirmed; none until then
    Ref<ButtonShake> lockpanelshake;       // shakes the lock information

    static void describe(KindBuilder<charactersHolder>& k);

    // First step, so the match manager finds the instance in its second.
    void onCreate() override;

    bool isOpen(const characterInfo& charinfo) const;
    void loadOpendedChars();
    void showCharactersPanel();
    void selectCharacter(characterInfo& charinfo, Ref<charRow> chrow);
    void selectAsaveCharacter();
    void hideCharacyersPanel();
    void onBoost();
    void reloadCharactersPanel();
    void shakeLockPanel();
    // The leader template of the stored selection.
    Ref<Agent> getcurrChar() const;

private:
    // The stored "selectedchar", or 0 when it names no character of the catalogue (a value
    // restored from elsewhere may not fit this catalogue).
    int storedSelection() const;
};

} // namespace throng
