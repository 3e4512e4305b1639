#pragma once
// Projects a world point to the screen for markers that must stay visible: a point off screen
// is flagged, a point behind the camera is mirrored onto the border, and the caller pins the
// result inside the screen's edges with clampToScreenEdges (labels only when off screen, the
// bomb marker always).

#include "platform/view/camera.h"

#include <glm/glm.hpp>

namespace throng {

struct EdgeProjection {
    glm::vec3 screenPoint{0.0f}; // px from the bottom left, z the depth (0 for a point behind)
    bool outOfScreen = false;    // viewport x or y strictly outside [0, 1], taken before mirroring
};

// Divides the vector by the largest of 0 and its components. When none is positive there is
// nothing to divide by, and the vector comes back unchanged instead of as NaN.
glm::vec3 scaleByLargestComponent(glm::vec3 vector);

// World point to screen point, mirroring points behind the camera onto the border. A mirrored
// point with no positive component lies beyond the bottom-left corner; it is pinned there.
EdgeProjection projectForEdgeMarker(const Camera& camera, glm::vec3 worldPoint);

// Keeps the point at least margin px inside the screen's edges; z is left as it is.
glm::vec3 clampToScreenEdges(glm::vec3 screenPoint, glm::vec2 screenSize, float margin);

// Moves a screen element so that its pivot stands at the screen point (px from the bottom left),
// whatever its anchors; an element without a ScreenRect gets one.
void placeOnScreen(SceneObject& element, glm::vec2 screenPoint);

} // namespace throng
