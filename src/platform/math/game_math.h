#pragma once
// Scalar and vector helpers the behaviours use every frame: clamped blends, rounding, tolerant
// comparisons and steps towards a target. Everything else is plain glm.

#include <cstdint>
#include <glm/glm.hpp>

namespace throng::math {

// Two vectors closer than this (in length) count as the same point.
inline constexpr float kVectorTolerance = 0.00001f;

inline float clamp01(float value) {
    return glm::clamp(value, 0.0f, 1.0f);
}

// Blends with t held to [0, 1], so an overshooting timer never blends past either end.
inline float lerp(float from, float to, float t) {
    return glm::mix(from, to, clamp01(t));
}
inline glm::vec2 lerp(const glm::vec2& from, const glm::vec2& to, float t) {
    return glm::mix(from, to, clamp01(t));
}
inline glm::vec3 lerp(const glm::vec3& from, const glm::vec3& to, float t) {
    return glm::mix(from, to, clamp01(t));
}
inline glm::vec4 lerp(const glm::vec4& from, const glm::vec4& to, float t) {
    return glm::mix(from, to, clamp01(t));
}

// Nearest whole number; an exact half goes to the even neighbour (2.5 -> 2, 3.5 -> 4), which keeps
// repeated rounding of halves from drifting upwards. Independent of the floating-point rounding mode.
float roundHalfToEven(float value);
// As roundHalfToEven, as an integer; out-of-range values saturate and NaN gives 0.
std::int32_t roundToInt(float value);

inline bool isZero(const glm::vec3& v) {
    return glm::dot(v, v) < kVectorTolerance * kVectorTolerance;
}
inline bool isZero(const glm::vec2& v) {
    return glm::dot(v, v) < kVectorTolerance * kVectorTolerance;
}
inline bool approximatelyEqual(const glm::vec3& a, const glm::vec3& b) {
    return isZero(a - b);
}
inline bool approximatelyEqual(const glm::vec2& a, const glm::vec2& b) {
    return isZero(a - b);
}

// Moves by at most maxStep towards target and lands on it exactly instead of overshooting.
float moveTowards(float current, float target, float maxStep);
glm::vec3 moveTowards(const glm::vec3& current, const glm::vec3& target, float maxStep);

// Unsigned angle between two directions in degrees, 0..180; 0 when either is (nearly) zero.
float angleBetween(const glm::vec3& a, const glm::vec3& b);

} // namespace throng::math
