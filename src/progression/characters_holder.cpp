/*
 * Runs the character screen from opening to confirmation. showCharactersPanel builds a row per
 * catalogue entry and previews the stored choice; clicks on rows come back through
 * selectCharacter, which swaps the preview model and the highlight. selectAsaveCharacter stores
 * the previewed choice and closes the screen, while hideCharacyersPanel alone closes it without
 * storing anything. The rows, the current preview and currcharinfo must stay in step, since
 * confirming takes the template from currcharinfo and the index from the highlighted row.
 */
#include "progression/characters_holder.h"

#include "ads/admob_controller.h"
#include "match/game_managers.h"
#include "platform/core/codecs.h"
#include "platform/prefs/prefs.h"
#include "presentation/camera_follow.h"

#include <string>

namespace throng {

namespace {

void setHighlight(charRow& row, bool on) {
    if (auto* outline = row.object().getInChildren<Outline>(true)) outline->setEnabled(on);
}

// Elements that are not set are skipped, so callers need not check them.
void setShown(const Ref<SceneObject>& element, bool shown) {
    if (SceneObject* o = element.get()) o->setActive(shown);
}

// For a reference to a component the whole object carrying it is switched. References to a
// SceneObject pick the plain overload above, which the language prefers over a template.
template <class T>
void setShown(const Ref<T>& element, bool shown) {
    if (T* c = element.get()) c->object().setActive(shown);
}

} // namespace

void charactersHolder::onCreate() {
    world().setSingleInstance(Instance, this);
    loadOpendedChars();
}

// Reaching the threshold exactly is enough: 10 of 10 opens, 9 of 10 does not. A kind with no known
// statistic stays locked unless isForTest is set.
bool charactersHolder::isOpen(const characterInfo& charinfo) const {
    if (isForTest) return true;
    const std::optional<std::int32_t> progress = unlockProgress(charinfo.openType, world());
    return progress && *progress >= charinfo.countToCollect;
}

// The opened flags are a snapshot taken at creation and after a confirmed choice. The screen
// itself asks isOpen each time, so it does not depend on their age.
void charactersHolder::loadOpendedChars() {
    for (characterInfo& c : characters)
        c.opened = isOpen(c);
}

int charactersHolder::storedSelection() const {
    const std::int32_t stored = preferencesOf(world()).getInt("selectedchar", 0);
    // In a catalogue of five, stored values 0 to 4 pass, while 5 or -1 falls back to 0.
    if (stored >= 0 && std::size_t(stored) < characters.size()) return stored;
    return 0;
}

void charactersHolder::showCharactersPanel() {
    GameManagers* gm = GameManagers::GM.get();
    setShown(headerPanel, false);
    if (gm) setShown(gm->btnaddfollowersforad, false);

    SceneObject* list = content.get();
    const SceneObject* rowTemplate = charRowPrefab.get();
    if (!list || !rowTemplate) {
        log().error("charactersHolder " + object().path() +
                    ": content and charRowPrefab must both be set to list the characters");
        return;
    }
    // Rows from an earlier visit go first, otherwise reopening the screen would list the
    // characters twice.
    for (SceneObject* oldRow : list->children())
        world().destroy(oldRow);

    const std::int32_t stored = preferencesOf(world()).getInt("selectedchar", 0);
    const int selection = storedSelection();
    for (std::size_t i = 0; i < characters.size(); ++i) {
        characterInfo& character = characters[i];
        SceneObject* rowObject = world().clone(*rowTemplate, list);
        charRow* row = rowObject->get<charRow>();
        if (!row) {
            log().error("charactersHolder " + object().path() + ": charRowPrefab carries no charRow");
            return;
        }
        setHighlight(*row, false);
        // This overlay is what charRow::onClick later reads to choose between the select button
        // and the lock information.
        setShown(row->lockpanel, !isOpen(character));
        row->index = int(i);
        row->charInfo = &character;
        log().info("selectedchar " + std::to_string(stored));
        // The stored choice is previewed at once. It goes straight to selectCharacter rather than
        // through the row's onClick, so the button and the lock information have to be set here.
        if (int(i) == selection) {
            setHighlight(*row, true);
            setShown(selectButton, true);
            setShown(lockinfoPanel, false);
            selectCharacter(character, row);
        }
        if (Image* avatar = row->imgavatar.get()) avatar->sprite = character.imageOfChar;
    }

    if (PopupPanel* panel = charactersPanel.get()) panel->show();
    // selectCharacter hands the preview to the camera only when the camera is already in
    // CHARACTER_VIEW. On opening it usually is not, so the target is set here, before the state
    // changes.
    if (CameraFollow* camera = CameraFollow::Instanse.get()) {
        camera->character = currcharobj;
        camera->setState(CameraFollow::stat::CHARACTER_VIEW);
    }
}

// Makes charinfo the previewed character and chrow the highlighted row, whether or not the
// character is unlocked; the stored choice is untouched. The boost panel is decided afresh on each
// pick, as a rewarded video may have loaded or been used up since the last one.
void charactersHolder::selectCharacter(characterInfo& charinfo, Ref<charRow> chrow) {
    const AdmobController* ads = AdmobController::instance.get();
    setShown(boostpanel, ads && ads->isRewardedVideoLoaded());

    // The old highlight is cleared before the new one is set, so clicking the same row again
    // leaves it lit.
    if (charRow* previous = lastcharrow.get()) setHighlight(*previous, false);
    lastcharrow = chrow;
    if (charRow* row = chrow.get()) setHighlight(*row, true);

    if (GameManagers* gm = GameManagers::GM.get()) gm->hidePlayer(true, nullptr);

    if (SceneObject* preview = currcharobj.get()) world().destroy(preview);
    // Cleared separately so that a character without a model, or a scene without a stand, leaves
    // no reference to the destroyed preview.
    currcharobj = nullptr;
    // Points into characters and is kept after the screen closes, so that vector must not be
    // resized while this is in use.
    currcharinfo = &charinfo;
    const SceneObject* model = charinfo.charPrefab.get();
    const SceneObject* stand = charSwamp.get();
    if (model && stand) currcharobj = world().clone(*model, stand->position(), stand->rotation());
    // A click while the camera is still on its way would otherwise leave it hanging wherever it
    // was when the old preview went, with the new one out of its view: it flies on to the new
    // one, which stands at the same place.
    if (CameraFollow* camera = CameraFollow::Instanse.get();
        camera && camera->state == CameraFollow::stat::CHARACTER_VIEW)
        camera->character = currcharobj;
}

// Needs a previewed character and its row, otherwise nothing is stored and the screen stays open.
// selectedchar is set before the screen closes because hideCharacyersPanel passes it on to
// hidePlayer.
void charactersHolder::selectAsaveCharacter() {
    const charRow* row = lastcharrow.get();
    if (!currcharinfo || !row) return;
    selectedchar = currcharinfo->charAgent;
    preferencesOf(world()).setInt("selectedchar", row->index);
    hideCharacyersPanel();
    loadOpendedChars();
}

// Undoes what opening did: the header returns, the preview goes and the camera follows again. When
// called without a confirmation, selectedchar is still the template confirmed earlier, or none if
// there has been no confirmation yet.
void charactersHolder::hideCharacyersPanel() {
    setShown(headerPanel, true);
    if (SceneObject* preview = currcharobj.get()) world().destroy(preview);
    currcharobj = nullptr;
    if (PopupPanel* panel = charactersPanel.get()) panel->close();
    GameManagers* gm = GameManagers::GM.get();
    if (gm) gm->hidePlayer(false, selectedchar);
    if (CameraFollow* camera = CameraFollow::Instanse.get()) camera->setState(CameraFollow::stat::FOLLOW);
    if (gm) gm->showAdBtnIfReady();
}

// Requests the video on behalf of the previewed character; no statistic is changed here.
void charactersHolder::onBoost() {
    if (AdmobController* ads = AdmobController::instance.get())
        ads->RewardBasedVideo(AdmobController::kCharacterProgress, currcharinfo);
}

// Brings the highlighted row up to date after its statistic may have changed. If progress went
// from 6 to 11 with a threshold of 10, the overlay is hidden first, so the click that follows
// shows the select button; if the character is still locked, the same click refreshes the count
// and the bar.
void charactersHolder::reloadCharactersPanel() {
    charRow* row = lastcharrow.get();
    if (!row) return;
    if (currcharinfo && isOpen(*currcharinfo)) setShown(row->lockpanel, false);
    row->onClick();
}

void charactersHolder::shakeLockPanel() {
    if (ButtonShake* shake = lockpanelshake.get()) shake->shake();
}

// Reads the stored index rather than selectedchar, so it gives a template even before anything has
// been confirmed in this run. The check for an empty catalogue is needed because storedSelection
// returns 0 there too, which would be out of range.
Ref<Agent> charactersHolder::getcurrChar() const {
    if (characters.empty()) return nullptr;
    return characters[std::size_t(storedSelection())].charAgent;
}

// Preview state and selectedchar are left unbound, as they are set while the screen is used.
void charactersHolder::describe(KindBuilder<charactersHolder>& k) {
    k.field("characters", &charactersHolder::characters);
    k.field("isForTest", &charactersHolder::isForTest);
    k.needed("charactersPanel", &charactersHolder::charactersPanel);
    k.needed("charRowPrefab", &charactersHolder::charRowPrefab);
    k.needed("content", &charactersHolder::content);
    k.needed("charSwamp", &charactersHolder::charSwamp);
    k.needed("txtcollectcount", &charactersHolder::txtcollectcount);
    k.needed("txtdes", &charactersHolder::txtdes);
    k.needed("selectButton", &charactersHolder::selectButton);
    k.needed("progressbar", &charactersHolder::progressbar);
    k.needed("lockinfoPanel", &charactersHolder::lockinfoPanel);
    k.needed("headerPanel", &charactersHolder::headerPanel);
    k.needed("boostpanel", &charactersHolder::boostpanel);
    k.needed("lockpanelshake", &charactersHolder::lockpanelshake);

    // Screen controls
    k.operation("showCharactersPanel", &charactersHolder::showCharactersPanel);
    k.operation("selectAsaveCharacter", &charactersHolder::selectAsaveCharacter);
    k.operation("hideCharacyersPanel", &charactersHolder::hideCharacyersPanel);
    k.operation("onBoost", &charactersHolder::onBoost);
}

} // namespace throng
