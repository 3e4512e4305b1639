/*
 * Projects points between world, viewport and screen through a perspective lens, and builds the
 * matrices that draw the same picture. World projections and matrices share viewPosition() for the
 * eye and halfHeightTangent() for the lens, so shake and zoom reach both alike. Cameras join
 * CameraList on activation and leave it on deactivation; main() searches that list, and a screen
 * resize walks it to update aspects. onCreate() settles the aspect and replaces unusable lens
 * values.
 */
#include "platform/view/camera.h"

#include "platform/core/codecs.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace throng {

void Camera::describe(KindBuilder<Camera>& k) {
    k.field("fieldOfView", &Camera::fieldOfView);
    k.field("aspect", &Camera::aspect);
    k.field("nearClip", &Camera::nearClip);
    k.field("farClip", &Camera::farClip);
    k.field("backgroundColor", &Camera::backgroundColor);
}

void Camera::onCreate() {
    const Screen& screen = world().screen;
    // The match is exact, so a scene that writes 720/1280 itself also follows the screen.
    if (aspect == kScreenAspect && screen.height > 0) aspect = screen.width / screen.height;
    // Written as a negated range so that NaN, which fails these comparisons, is replaced too.
    if (!(fieldOfView > 0 && fieldOfView < 180)) {
        log().error("Camera " + object().path() + ": fieldOfView " + std::to_string(fieldOfView) +
                    " is not between 0 and 180 degrees; 60 used");
        fieldOfView = 60;
    }
    if (!(nearClip > 0 && farClip > nearClip)) {
        log().error("Camera " + object().path() + ": clip planes " + std::to_string(nearClip) + ".." +
                    std::to_string(farClip) + " need 0 < near < far; 0.3..1000 used");
        nearClip = 0.3f, farClip = 1000.0f;
    }
}

void Camera::onActivate() {
    world().service<CameraList>().cameras.emplace_back(this);
}

void Camera::onDeactivate() {
    if (auto* list = world().findService<CameraList>())
        std::erase_if(list->cameras, [this](const Ref<Camera>& c) { return !c || c.get() == this; });
}

Camera* Camera::main(const World& world) {
    auto* list = world.findService<CameraList>();
    if (!list) return nullptr;
    for (const Ref<Camera>& ref : list->cameras) {
        Camera* c = ref.get();
        if (c && c->enabled() && c->object().activeInHierarchy() && c->object().tag == "MainCamera") return c;
    }
    return nullptr;
}

void CameraList::screenResized(World& world, const Screen& before) {
    if (before.height <= 0 || world.screen.height <= 0) return;
    const float oldAspect = before.width / before.height;
    // From 720x1280 to 1280x720, a camera at 0.5625 goes to about 1.778, while one set to 1 stays
    // at 1.
    for (const Ref<Camera>& ref : cameras)
        if (Camera* c = ref.get(); c && std::abs(c->aspect - oldAspect) < 1e-4f)
            c->aspect = world.screen.width / world.screen.height;
}

glm::vec2 Camera::screenSize() const {
    return {world().screen.width, world().screen.height};
}

glm::vec3 Camera::viewPosition() const {
    return object().position() + object().rotation() * shakeOffset;
}

glm::vec3 Camera::worldToViewportPoint(const glm::vec3& w) const {
    const glm::vec3 d = w - viewPosition();
    const glm::quat q = object().rotation();
    const float x = glm::dot(d, q * glm::vec3(1, 0, 0));
    const float y = glm::dot(d, q * glm::vec3(0, 1, 0));
    const float z = glm::dot(d, q * glm::vec3(0, 0, 1));
    const float halfHeight = halfHeightTangent();
    // Behind the camera the division by a negative depth mirrors the point, as a lens would.
    const float depth = z == 0 ? 1e-7f : z;
    // Half the view's size at this depth maps to 0.5 either side of the centre: with a tangent of
    // 0.577 and no shift, a point 10 ahead and 5.77 up lands at y = 1, the top edge. The true z is
    // returned, so callers can test its sign.
    return {0.5f + 0.5f * x / (depth * halfHeight * aspect) + lensShift.x,
            0.5f + 0.5f * y / (depth * halfHeight) + lensShift.y, z};
}

glm::vec3 Camera::viewportToWorldPoint(const glm::vec3& v) const {
    // Undoes worldToViewportPoint, taking the shift off first; with v.z at 0 every viewport point
    // falls on the eye.
    const float halfHeight = halfHeightTangent();
    const float x = ((v.x - lensShift.x) * 2 - 1) * v.z * halfHeight * aspect;
    const float y = ((v.y - lensShift.y) * 2 - 1) * v.z * halfHeight;
    return viewPosition() + object().rotation() * glm::vec3(x, y, v.z);
}

glm::vec3 Camera::viewportToScreenPoint(const glm::vec3& v) const {
    const glm::vec2 size = screenSize();
    return {v.x * size.x, v.y * size.y, v.z};
}

glm::vec3 Camera::screenToViewportPoint(const glm::vec3& s) const {
    const glm::vec2 size = screenSize();
    return {s.x / size.x, s.y / size.y, s.z};
}

glm::vec3 Camera::worldToScreenPoint(const glm::vec3& w) const {
    return viewportToScreenPoint(worldToViewportPoint(w));
}

glm::vec3 Camera::screenToWorldPoint(const glm::vec3& s) const {
    return viewportToWorldPoint(screenToViewportPoint(s));
}

Ray Camera::viewportPointToRay(const glm::vec3& v) const {
    const glm::vec3 origin = viewPosition();
    // Any positive depth would give the same direction, because x and y grow in step with it.
    return {origin, glm::normalize(viewportToWorldPoint({v.x, v.y, 1.0f}) - origin)};
}

Ray Camera::screenPointToRay(const glm::vec3& s) const {
    return viewportPointToRay(screenToViewportPoint(s));
}

glm::mat4 Camera::viewMatrix() const {
    const glm::quat q = object().rotation();
    const glm::vec3 r = q * glm::vec3(1, 0, 0);
    const glm::vec3 u = q * glm::vec3(0, 1, 0);
    const glm::vec3 f = q * glm::vec3(0, 0, 1);
    const glm::vec3 eye = viewPosition();
    glm::mat4 m(1.0f);
    // Rows: right, up, -forward (glm is column-major: m[column][row]).
    for (int c = 0; c < 3; ++c)
        m[c][0] = r[c], m[c][1] = u[c], m[c][2] = -f[c];
    m[3][0] = -glm::dot(r, eye);
    m[3][1] = -glm::dot(u, eye);
    // Positive where the other two are negative, because this row holds -forward: -dot(-f, eye) is
    // dot(f, eye).
    m[3][2] = glm::dot(f, eye);
    return m;
}

glm::mat4 Camera::projectionMatrix() const {
    glm::mat4 m = glm::perspective(2 * std::atan(halfHeightTangent()), aspect, nearClip, farClip);
    // The shift moves the picture after the perspective divide: in normalised device coordinates,
    // a viewport share s is 2 s, and clip coordinates carry the depth they are divided by.
    for (int c = 0; c < 4; ++c) {
        // Row 3 yields the clip w, so adding 2 * shift of it adds 2 * shift after the divide: a
        // lensShift.x of 0.1 moves the picture 0.2 in device coordinates, a tenth of the width.
        m[c][0] += 2 * lensShift.x * m[c][3];
        m[c][1] += 2 * lensShift.y * m[c][3];
    }
    return m;
}

float Camera::halfHeightTangent() const {
    // With r the long side over the short, the long side gets t * sqrt(r) and the short t /
    // sqrt(r), so their product stays t * t up to the 9:5 cap. At 60 degrees t is 0.577: aspect
    // 0.5625 gives r = 1.778 and a half height of 0.770, and its landscape twin gives 0.433.
    const float meanSide = std::tan(glm::radians(fieldOfView) * 0.5f) / zoom;
    const float longOverShort = aspect >= 1 ? aspect : 1 / aspect;
    const float longSide = meanSide * std::sqrt(std::min(longOverShort, kLongestFullView));
    return aspect >= 1 ? longSide / longOverShort : longSide;
}

} // namespace throng
