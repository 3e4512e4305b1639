#pragma once
// The camera's view volume as six planes, and whether a sphere lies wholly outside it: the test
// the scene renderer culls with before it sends anything to be drawn.

#include <array>
#include <glm/glm.hpp>

namespace throng {

// The six planes of a view-projection matrix's volume (inside: dot(plane.xyz, p) + plane.w >= 0).
inline std::array<glm::vec4, 6> viewVolumePlanes(const glm::mat4& viewProjection) {
    const glm::mat4 t = glm::transpose(viewProjection);
    std::array<glm::vec4, 6> planes{t[3] + t[0], t[3] - t[0], t[3] + t[1],
                                    t[3] - t[1], t[3] + t[2], t[3] - t[2]};
    for (glm::vec4& p : planes)
        p /= glm::length(glm::vec3(p));
    return planes;
}

inline bool outsideViewVolume(const std::array<glm::vec4, 6>& planes, const glm::vec3& centre, float radius) {
    for (const glm::vec4& p : planes)
        if (glm::dot(glm::vec3(p), centre) + p.w < -radius) return true;
    return false;
}

} // namespace throng
