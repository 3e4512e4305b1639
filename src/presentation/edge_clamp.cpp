#include "presentation/edge_clamp.h"

#include "platform/ui/layout.h"

#include <algorithm>

namespace throng {

glm::vec3 scaleByLargestComponent(glm::vec3 vector) {
    float largest = vector.x > 0 ? vector.x : 0;
    largest = std::max({largest, vector.y, vector.z});
    if (largest == 0) return vector;
    return vector / largest;
}

EdgeProjection projectForEdgeMarker(const Camera& camera, glm::vec3 worldPoint) {
    glm::vec3 viewport = camera.worldToViewportPoint(worldPoint);
    EdgeProjection result;
    // Strict tests: a point exactly on the border still counts as on screen.
    result.outOfScreen = viewport.x > 1 || viewport.y < 0 || viewport.x < 0 || viewport.y > 1;
    if (viewport.z < 0) {
        // The lens mirrors points behind it, so mirror back and push the point onto the border.
        const glm::vec3 mirrored{1 - viewport.x, 1 - viewport.y, viewport.z};
        // With no positive component there is nothing to scale by: the point lies beyond the
        // bottom-left corner, so it is pinned there.
        const bool beyondBottomLeft = mirrored.x <= 0 && mirrored.y <= 0;
        const glm::vec3 scaled = scaleByLargestComponent(mirrored);
        viewport = beyondBottomLeft ? glm::vec3(0.0f) : glm::vec3(scaled.x, scaled.y, 0.0f);
    }
    result.screenPoint = camera.viewportToScreenPoint(viewport);
    return result;
}

glm::vec3 clampToScreenEdges(glm::vec3 screenPoint, glm::vec2 screenSize, float margin) {
    // Not std::clamp: a margin wider than half the screen must not be undefined behaviour.
    auto pin = [](float value, float low, float high) {
        return value < low ? low : value > high ? high : value;
    };
    return {pin(screenPoint.x, margin, screenSize.x - margin),
            pin(screenPoint.y, margin, screenSize.y - margin), screenPoint.z};
}

void placeOnScreen(SceneObject& element, glm::vec2 screenPoint) {
    auto* placement = element.get<ScreenRect>();
    if (!placement) placement = element.add<ScreenRect>();
    const Screen& screen = element.world().screen;
    const Rect parent =
        element.parent() ? screenRectOf(*element.parent()) : Rect{0, 0, screen.width, screen.height};
    const glm::vec2 parentSize{parent.w, parent.h};
    const glm::vec2 regionMin = parent.min() + placement->anchorMin * parentSize;
    const glm::vec2 regionMax = parent.min() + placement->anchorMax * parentSize;
    const glm::vec2 pivotWithoutShift = regionMin + (regionMax - regionMin) * placement->pivot;
    placement->anchoredPosition = screenPoint - pivotWithoutShift - placement->offset;
}

} // namespace throng
