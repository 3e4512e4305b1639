/*
 * Shows one leader's standing: changePlayer binds the row to a leader and writes its rank, and
 * tick refreshes name, crowd size and colour while a match runs.
 */
#include "match/rank_row.h"

#include "match/game_managers.h"
#include "platform/core/codecs.h"

#include <string>

namespace throng {

void rankRow::tick() {
    GameManagers* gm = GameManagers::GM.get();
    if (!gm || !gm->gameisStarted || !myplayer) return;
    set();
}

void rankRow::changePlayer(Ref<Agent> player, int rank) {
    // A rank of -1 keeps the text already shown; 3 writes "#3".
    if (rank != -1)
        if (Text* rankText = txtrank.get()) rankText->text = "#" + std::to_string(rank);
    myplayer = player;
    set();
}

void rankRow::set() {
    // With no leader to read, the row keeps its last texts and colours.
    const Agent* leader = myplayer.get();
    if (!leader) return;
    if (Text* t = txtrank.get()) t->color = leader->color;
    if (Text* t = txtname.get()) {
        t->color = leader->color;
        t->text = leader->myname;
    }
    if (Text* t = txtcount.get()) {
        t->color = leader->color;
        t->text = "x" + std::to_string(leader->amount);
    }
    if (Image* icon = imgadamak.get()) icon->color = leader->color;
}

void rankRow::describe(KindBuilder<rankRow>& k) {
    // Not declared as needed, unlike the other three.
    k.field("txtrank", &rankRow::txtrank);
    k.needed("txtname", &rankRow::txtname);
    k.needed("txtcount", &rankRow::txtcount);
    k.needed("imgadamak", &rankRow::imgadamak);
}

} // namespace throng
