#pragma once
// One row of the in-match standings: a leader's rank, name, crowd size and colour, refreshed
// every frame so the numbers follow the crowd between re-ranks.

#include "crowd/agent.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"

namespace throng {

class rankRow : public Component {
public:
    static constexpr const char* kindName = "rankRow";
    static constexpr int tickOrder = TickOrder::standings;

    // Screen elements
    Ref<Text> txtrank; // written only on the player's row
    Ref<Text> txtname;
    Ref<Text> txtcount;   // "x" and the crowd size
    Ref<Image> imgadamak; // person icon in the leader's colour
    // State
    Ref<Agent> myplayer; // the leader shown; none until first assigned

    static void describe(KindBuilder<rankRow>& k);

    void tick() override;

    // rank -1 leaves the rank text as it is.
    void changePlayer(Ref<Agent> player, int rank);
    void set();
};

} // namespace throng
