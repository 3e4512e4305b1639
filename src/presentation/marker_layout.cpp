#include "presentation/marker_layout.h"

#include "platform/core/codecs.h"
#include "presentation/point_update.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace throng {

namespace {

constexpr float kArrowReach = 30; // px the arrow sticks out of the badge, whichever way it turns

Rect grown(const Rect& r, float by) {
    return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by};
}

Rect moved(const Rect& r, glm::vec2 by) {
    return {r.x + by.x, r.y + by.y, r.w, r.h};
}

bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The shortest move, up, down or sideways, that takes `r` off every rect of `taken`: clear of one
// rect may lie on another, so each candidate is an edge of one of them, checked against all.
glm::vec2 nearestFreeShift(const Rect& r, const std::vector<Rect>& taken) {
    const auto free = [&](glm::vec2 shift) {
        const Rect m = moved(r, shift);
        return std::none_of(taken.begin(), taken.end(), [&](const Rect& t) { return overlaps(m, t); });
    };
    if (free(glm::vec2(0))) return glm::vec2(0);
    glm::vec2 best(0);
    float bestLength = INFINITY;
    for (const Rect& t : taken)
        for (const glm::vec2 shift : {glm::vec2(t.x - (r.x + r.w), 0), glm::vec2(t.x + t.w - r.x, 0),
                                      glm::vec2(0, t.y - (r.y + r.h)), glm::vec2(0, t.y + t.h - r.y)})
            if (const float length = glm::length(shift); length < bestLength && free(shift))
                best = shift, bestLength = length;
    return best; // nothing free in a straight line: stay, under the HUD, which is drawn over it
}

} // namespace

Rect MarkerLayout::markerRectOf(const PointUpdate& label) {
    const SceneObject* icon = label.m_icon.get();
    return grown(screenRectOf(icon ? *icon : label.object()), kArrowReach);
}

Rect MarkerLayout::inViewRectOf(const PointUpdate& label) {
    return screenRectOf(label.object());
}

void MarkerLayout::lateTick() {
    std::vector<Rect> hud;
    for (const Ref<SceneObject>& ref : keepClear)
        if (const SceneObject* o = ref.get(); o && o->activeInHierarchy())
            hud.push_back(grown(screenRectOf(*o), gap));
    std::vector<Rect> taken = hud; // markers keep off the HUD, the labels in view and each other
    // Labels in view keep off the HUD and inside the screen: beyond each edge counts as taken.
    const Screen& screen = world().screen;
    const float far = 4 * std::max(screen.width, screen.height);
    std::vector<Rect> clearOfLabels = hud;
    clearOfLabels.insert(clearOfLabels.end(),
                         {Rect{-far, -far, far, 3 * far}, Rect{screen.width, -far, far, 3 * far},
                          Rect{-far, -far, 3 * far, far}, Rect{-far, screen.height, 3 * far, far}});

    std::erase_if(placed_, [](const Placed& p) { return !p.label; });
    // Labels in view first, off the HUD; then the markers, off the HUD, those labels and each
    // other: a marker can slide along its edge, a label belongs over its leader.
    for (const bool pinned : {false, true})
        for (SceneObject* child : object().children()) {
            PointUpdate* label = child->get<PointUpdate>();
            auto* placement = child->get<ScreenRect>();
            if (!label || !placement || !child->activeInHierarchy() || child->markedForDestroy() ||
                label->m_outOfScreen != pinned)
                continue;
            auto entry = std::find_if(placed_.begin(), placed_.end(),
                                      [&](const Placed& p) { return p.label == child; });
            if (entry == placed_.end())
                entry = placed_.insert(placed_.end(), Placed{Ref<SceneObject>(child)});
            // The label placed itself this frame: that is its own place now. In view, it stands
            // high over the leader's body; bring it down to just over the head.
            if (entry->written != placement->anchoredPosition)
                entry->own = placement->anchoredPosition - glm::vec2(0, pinned ? 0 : onScreenDrop);
            placement->anchoredPosition = entry->own;
            if (!pinned) {
                const glm::vec2 shift = nearestFreeShift(inViewRectOf(*label), clearOfLabels);
                placement->anchoredPosition += shift;
                taken.push_back(grown(inViewRectOf(*label), gap));
            } else {
                // Pinned labels are placed afresh every frame, and what they must keep off changes.
                const Rect marker = markerRectOf(*label);
                const glm::vec2 shift = freePlaceFor(*label, marker, taken);
                placement->anchoredPosition += shift;
                taken.push_back(grown(moved(marker, shift), gap));
            }
            entry->written = placement->anchoredPosition;
        }
}

// Slides along the edge the marker is pinned to (either edge in a corner), nearest place first,
// until nothing is in the way.
glm::vec2 MarkerLayout::freePlaceFor(const PointUpdate& label, const Rect& marker,
                                     const std::vector<Rect>& taken) const {
    const Screen& screen = world().screen;
    const float e = label.m_edgeBuffer;
    const float pinned = e + kArrowReach + 1; // the marker's centre lies this close to an edge it is on
    const glm::vec2 centre = marker.center();
    const bool onSide = centre.x <= pinned || centre.x >= screen.width - pinned;
    const bool onTopOrBottom = centre.y <= pinned || centre.y >= screen.height - pinned;
    auto free = [&](glm::vec2 shift) {
        const Rect r = moved(marker, shift);
        return std::none_of(taken.begin(), taken.end(), [&](const Rect& t) { return overlaps(r, t); });
    };
    // Shifts that keep the marker's centre inside the margins.
    auto fits = [&](glm::vec2 shift) {
        const glm::vec2 c = centre + shift;
        return c.x >= e - 0.5f && c.x <= screen.width - e + 0.5f && c.y >= e - 0.5f &&
               c.y <= screen.height - e + 0.5f;
    };
    std::vector<glm::vec2> alongEdge;
    if (onSide || !onTopOrBottom) alongEdge.insert(alongEdge.end(), {{0, 1}, {0, -1}});
    if (onTopOrBottom) alongEdge.insert(alongEdge.end(), {{1, 0}, {-1, 0}});
    std::vector<glm::vec2> anyWay = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    const float reach = std::max(screen.width, screen.height);
    // The marker sits above the middle of its label, so a label pinned at the top margin holds it
    // past that margin: the search starts from the marker pulled inside.
    const glm::vec2 inside =
        glm::clamp(centre, glm::vec2(e), glm::vec2(screen.width, screen.height) - e) - centre;
    // Along the edge first; an edge full of controls and markers sends it inwards, off the edge.
    for (const std::vector<glm::vec2>* directions : std::array{&alongEdge, &anyWay})
        for (float d = 0; d <= reach; d += step)
            for (const glm::vec2& direction : *directions)
                if (const glm::vec2 shift = inside + direction * d; fits(shift) && free(shift)) return shift;
    return glm::vec2(0); // nowhere free on the whole screen: stay where the label put itself
}

void MarkerLayout::describe(KindBuilder<MarkerLayout>& k) {
    k.field("keepClear", &MarkerLayout::keepClear);
    k.field("onScreenDrop", &MarkerLayout::onScreenDrop);
    k.field("gap", &MarkerLayout::gap);
    k.field("step", &MarkerLayout::step);
}

} // namespace throng
