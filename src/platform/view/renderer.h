#pragma once
// What the front end draws for a scene object, and the animation parameters it plays from. Each
// renderer holds its own material instance: colour properties set on one never leak to another
// object drawn with the same material.

#include "platform/core/world.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace throng {

// The "figure" model: 1.8 units from the feet to the top of the head, 0.38 from its middle to
// its hands; the front end draws figures this much larger, so people read from the follow
// camera's height.
inline constexpr float kFigureHeight = 1.8f;
inline constexpr float kFigureReach = 0.38f;
inline constexpr float kFigureLookScale = 1.6f;

// The front end's light: a face shows its colour times kAmbientLight plus kDiffuseLight times how
// squarely it faces the light (0 to 1), and distant faces mix up to kMostFog of the main camera's
// background colour in. Texts drawn over the city are checked against the range this gives.
inline constexpr float kAmbientLight = 0.42f;
inline constexpr float kDiffuseLight = 0.62f;
inline constexpr float kMostFog = 0.55f;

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

private:
    std::uint32_t sets_ = 0; // beside the list, so reading it costs no cache line of its own

public:
    std::vector<BoolParameter> parameters;

    static void describe(KindBuilder<Animator>& k);

    void setBool(std::string_view name, bool value);
    // The same for a behaviour that sets one parameter every frame: `place` keeps where the name
    // was found (start it at kNoPlace) and is searched again only when the list no longer has
    // the name there.
    static constexpr std::size_t kNoPlace = ~std::size_t{0};
    void setBool(std::string_view name, bool value, std::size_t& place);
    // How many times a parameter was set through setBool: while it stands, nothing set one
    // since, so a behaviour that keeps what it set last need not set the same again.
    std::uint32_t setCount() const { return sets_; }
    // false for a parameter never set.
    bool getBool(std::string_view name) const;
    bool hasParameter(std::string_view name) const;
};

} // namespace throng
