/*
 * Fills one standings row in either of two ways. A live leader is stored in `myplayer` and set()
 * copies its name, colour and counts; an eliminated one is described by the values passed in. Both
 * ways write the rank as an ordinal, and they show either the rank or the elimination mark, not
 * both.
 */
#include "match/endrank_row.h"

#include "match/match_colors.h"
#include "platform/core/codecs.h"

#include <string>

namespace throng {

namespace {

// Only 1, 2 and 3 get their own suffix: 11th, 12th and 13th come out right, 21 reads 21th.
const char* ordinalSuffix(int rank) {
    switch (rank) {
    case 1:
        return "st";
    case 2:
        return "nd";
    case 3:
        return "rd";
    default:
        return "th";
    }
}

// The medal colours of the top three; other ranks leave the text's colour alone.
void colourByRank(Text& text, int rank) {
    switch (rank) {
    case 1:
        text.color = match_colors::yellow;
        break;
    case 2:
        text.color = match_colors::blue;
        break;
    case 3:
        text.color = match_colors::magenta;
        break;
    default:
        break;
    }
}

// An absent element is skipped, so a row works without it.
void setShown(Component* element, bool shown) {
    if (element) element->object().setActive(shown);
}

} // namespace

void endrankRow::setRank(Ref<Agent> player, int rank) {
    setShown(imgkilled.get(), false);
    setShown(txtrank.get(), true);
    if (Text* rankText = txtrank.get()) {
        // White comes first because colourByRank() leaves the colour alone from rank 4 on, and the
        // text could still carry a medal colour from an earlier filling.
        rankText->color = match_colors::white;
        colourByRank(*rankText, rank);
        rankText->text = std::to_string(rank) + ordinalSuffix(rank);
    }
    // Has to be stored before set(), which reads the leader from here.
    myplayer = player;
    set();
}

// Works from plain values, since the leader's object may be gone by now; both counts are written
// as 0.
void endrankRow::setRank(const std::string& nam, Color cl, int rank) {
    if (Text* rankText = txtrank.get()) {
        colourByRank(*rankText, rank);
        rankText->text = std::to_string(rank) + ordinalSuffix(rank);
    }
    if (Text* t = txtname.get()) t->color = cl;
    if (Text* t = txtcount.get()) t->color = cl;
    if (Image* icon = imgadamak.get()) icon->color = cl;
    if (Text* t = txtkilledcount.get()) t->text = "0";
    // The rank is set but hidden: the elimination mark stands in its place.
    setShown(imgkilled.get(), true);
    setShown(txtrank.get(), false);
    if (Text* t = txtcount.get()) t->text = "x0";
    if (Text* t = txtname.get()) t->text = nam;
}

void endrankRow::set() {
    const Agent* leader = myplayer.get();
    // Without a live leader the texts and colours stay as they were.
    if (!leader) return;
    if (Text* t = txtname.get()) t->color = leader->color;
    if (Text* t = txtcount.get()) t->color = leader->color;
    if (Image* icon = imgadamak.get()) icon->color = leader->color;
    if (Text* t = txtkilledcount.get()) t->text = std::to_string(leader->killed);
    if (Text* t = txtcount.get()) t->text = "x" + std::to_string(leader->amount);
    if (Text* t = txtname.get()) t->text = leader->myname;
}

void endrankRow::describe(KindBuilder<endrankRow>& k) {
    k.needed("txtrank", &endrankRow::txtrank);
    k.needed("txtname", &endrankRow::txtname);
    k.needed("txtcount", &endrankRow::txtcount);
    k.needed("txtkilledcount", &endrankRow::txtkilledcount);
    k.needed("imgadamak", &endrankRow::imgadamak);
    k.needed("imgkilled", &endrankRow::imgkilled);
}

} // namespace throng
