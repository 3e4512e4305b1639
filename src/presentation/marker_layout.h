#pragma once
// Keeps the crowd labels readable. A label over a leader in view sits just above the leader's
// head rather than high over it, and moves the shortest way off any HUD control or counter it
// would lie on; a marker pinned to the screen's edge slides along that edge, off the HUD, the
// labels in view and the other markers, to the nearest free place. It sits on the labels' root and runs after
// every label has placed itself for the frame.

#include "platform/core/world.h"
#include "platform/ui/layout.h"

#include <utility>
#include <vector>

namespace throng {

class PointUpdate;

class MarkerLayout : public Component {
public:
    static constexpr const char* kindName = "MarkerLayout";

    // Screen elements the markers keep off while they are shown
    std::vector<Ref<SceneObject>> keepClear;
    // Tuning
    float onScreenDrop = 140; // px a label over a leader in view is lowered from where it is placed
    float gap = 6;            // px kept between a marker and whatever it keeps off
    float step = 6;           // px a marker slides at a time looking for a free place

    static void describe(KindBuilder<MarkerLayout>& k);

    // Late, after the timed calls that show and hide pop-ups and offers in this frame.
    void lateTick() override;

    // The part of a label that shows while its leader is off screen: the marker and its arrow.
    static Rect markerRectOf(const PointUpdate& label);
    // The part that shows while its leader is in view: the count and the name.
    static Rect inViewRectOf(const PointUpdate& label);

private:
    glm::vec2 freePlaceFor(const PointUpdate& label, const Rect& marker,
                           const std::vector<Rect>& taken) const;

    struct Placed {
        Ref<SceneObject> label;
        glm::vec2 written{NAN}; // where this behaviour last put it
        glm::vec2 own{NAN};     // where the label itself asks to be, lowered when in view
    };
    // A label the frame left alone is not lowered twice, and keeps its own place to come back to
    // once the HUD is out of its way.
    std::vector<Placed> placed_;
};

} // namespace throng
