#pragma once
// One row of the end-of-match standings. It shows the values of the moment it was filled: a
// leader still in play with its rank and counts, or an eliminated one with the elimination mark.

#include "crowd/agent.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"

#include <string>

namespace throng {

class endrankRow : public Component {
public:
    static constexpr const char* kindName = "endrankRow";

    // Screen elements
    Ref<Text> txtrank; // ordinal: 1st, 2nd, ...
    Ref<Text> txtname;
    Ref<Text> txtcount;       // "x" and the crowd size
    Ref<Text> txtkilledcount; // leaders this leader eliminated
    Ref<Image> imgadamak;     // person icon in the leader's colour
    Ref<Image> imgkilled;     // elimination mark, shown instead of the rank
    // State
    Ref<Agent> myplayer; // set on rows of leaders still in play

    static void describe(KindBuilder<endrankRow>& k);

    // A leader still in play; rank is 1-based.
    void setRank(Ref<Agent> player, int rank);
    // An eliminated leader, by the name and colour it had.
    void setRank(const std::string& nam, Color cl, int rank);
    void set();
};

} // namespace throng
