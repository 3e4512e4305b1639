#pragma once
// Value types that scene files and component fields share.

#include "platform/core/handle.h"

#include <cstdint>
#include <glm/glm.hpp>
#include <string>
#include <variant>

namespace throng {

using Color = glm::vec4; // r, g, b, a in [0, 1]

// Layers 0..31 as bits; a query or cast takes the layers whose bits are set.
struct LayerMask {
    std::uint32_t bits = 0;
    static constexpr LayerMask all() { return {0xffffffffu}; }
    static constexpr LayerMask of(int layer) { return {1u << layer}; }
    constexpr bool has(int layer) const { return (bits >> layer) & 1u; }
    friend bool operator==(LayerMask, LayerMask) = default;
};

// Assets are named by their path under assets/ without the extension ("sprites/crown").
// The model side only carries the name; the desktop front end loads or draws what it names.
struct Sprite {
    std::string name;
    explicit operator bool() const { return !name.empty(); }
    friend bool operator==(const Sprite&, const Sprite&) = default;
};
struct SoundClip {
    std::string name;
    explicit operator bool() const { return !name.empty(); }
    friend bool operator==(const SoundClip&, const SoundClip&) = default;
};
struct MaterialAsset {
    std::string name;
    explicit operator bool() const { return !name.empty(); }
    friend bool operator==(const MaterialAsset&, const MaterialAsset&) = default;
};

// The argument a bound operation is called with, if any.
using OperationArgument = std::variant<std::monostate, bool, int, float, std::string>;

class Component;

// A scene-set call of a named operation on a component (a button's click, a field's edit).
struct OperationBinding {
    Ref<Component> target;
    std::string operation;
    OperationArgument argument;
};

} // namespace throng
