#pragma once
// One row of the online leaderboard: rank, name, score and eliminations. The row template and
// the player's own row carry one; the leaderboard code fills it.

#include "platform/core/world.h"
#include "platform/ui/widgets.h"

namespace throng {

class leaderRow : public Component {
public:
    static constexpr const char* kindName = "leaderRow";

    Ref<Text> txtrank;
    Ref<Text> txtname;
    Ref<Text> txtscore;
    Ref<Text> txtkilled;

    static void describe(KindBuilder<leaderRow>& k);

    // Names come from other players: they are shown as typed, never read as colour tags.
    void show(int rank, const std::string& name, int score, int killed);
};

} // namespace throng
