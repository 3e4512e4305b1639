#include "platform/math/game_math.h"

#include <cmath>
#include <limits>

namespace throng::math {

float roundHalfToEven(float value) {
    const float nearest = std::round(value); // halves away from zero
    if (std::fabs(value - std::trunc(value)) != 0.5f) return nearest;
    // An exact half: of the two neighbours, take the one that halves to a whole number.
    return 2.0f * std::round(value * 0.5f);
}

std::int32_t roundToInt(float value) {
    if (std::isnan(value)) return 0;
    const float rounded = roundHalfToEven(value);
    // 2^31 is the first float past the int32 range; -2^31 itself still fits.
    if (rounded >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (rounded < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

float moveTowards(float current, float target, float maxStep) {
    if (std::fabs(target - current) <= maxStep) return target;
    return current + (target > current ? maxStep : -maxStep);
}

glm::vec3 moveTowards(const glm::vec3& current, const glm::vec3& target, float maxStep) {
    const glm::vec3 toTarget = target - current;
    const float distance = glm::length(toTarget);
    if (distance <= maxStep || distance == 0.0f) return target;
    return current + toTarget * (maxStep / distance);
}

float angleBetween(const glm::vec3& a, const glm::vec3& b) {
    if (isZero(a) || isZero(b)) return 0.0f;
    // atan2 of |a x b| and a . b stays accurate for small and near-opposite angles, where acos does not.
    return glm::degrees(std::atan2(glm::length(glm::cross(a, b)), glm::dot(a, b)));
}

} // namespace throng::math
