#pragma once
// What the front end draws for a scene object, and the animation parameters it plays from. Each
// renderer holds its own material instance: colour properties set on one never leak to another
// object drawn with the same material.

#include "platform/core/world.h"

#include <string>
#include <string_view>
#include <vector>

namespace throng {

// A named colour of a material ("_RimColor").
struct ColorProperty {
    std::string name;
    Color value{1.0f};
    static void describe(RecordBuilder<ColorProperty>& r);
};

class Renderer : public Component {
public:
    static constexpr const char* kindName = "Renderer";
    std::string mesh;       // the model the front end draws ("figure", "box", "crown")
    MaterialAsset material; // this renderer's own instance of it
    Color color{1.0f};      // the material's main colour
    std::vector<ColorProperty> colorProperties;
    bool visible = true;
    float opacity = 1; // 1 = opaque; fading occluders lower it

    static void describe(KindBuilder<Renderer>& k);

    void setColor(std::string_view name, const Color& value);
    // The named colour; transparent black when the material has none.
    Color getColor(std::string_view name) const;
    bool hasColor(std::string_view name) const;
};

// A model's animation state machine as the game drives it: named bool parameters.
class Animator : public Component {
public:
    struct BoolParameter {
        std::string name;
        bool value = false;
        static void describe(RecordBuilder<BoolParameter>& r);
    };

    static constexpr const char* kindName = "Animator";
    std::string controller; // the set of clips the front end plays ("person", "leader")
    float speed = 1;
    std::vector<BoolParameter> parameters;

    static void describe(KindBuilder<Animator>& k);

    void setBool(std::string_view name, bool value);
    // false for a parameter never set.
    bool getBool(std::string_view name) const;
    bool hasParameter(std::string_view name) const;
};

} // namespace throng
