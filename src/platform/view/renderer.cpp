/*
 * Stores what a front end needs to draw and animate an object: a renderer's named colours and an
 * animator's named bools. Both are short lists searched in order by name, where a setter
 * overwrites the first match or appends a new entry, so names set this way stay unique. Animator
 * also counts its setBool calls, which lets a caller skip repeating a value nobody has touched
 * since.
 */
#include "platform/view/renderer.h"

#include "platform/core/codecs.h"

#include <algorithm>

namespace throng {

void Renderer::describe(KindBuilder<Renderer>& k) {
    k.field("mesh", &Renderer::mesh);
    k.field("material", &Renderer::material);
    k.field("color", &Renderer::color);
    k.field("colorProperties", &Renderer::colorProperties);
    k.field("visible", &Renderer::visible);
    k.field("opacity", &Renderer::opacity);
}

void Renderer::setColor(std::string_view name, const Color& value) {
    for (ColorProperty& p : colorProperties)
        if (p.name == name) return void(p.value = value);
    colorProperties.push_back({std::string(name), value});
}

Color Renderer::getColor(std::string_view name) const {
    for (const ColorProperty& p : colorProperties)
        if (p.name == name) return p.value;
    return Color(0.0f);
}

bool Renderer::hasColor(std::string_view name) const {
    return std::any_of(colorProperties.begin(), colorProperties.end(),
                       [&](const ColorProperty& p) { return p.name == name; });
}

void Animator::describe(KindBuilder<Animator>& k) {
    k.field("controller", &Animator::controller);
    k.field("speed", &Animator::speed);
    k.field("parameters", &Animator::parameters);
}

void Animator::setBool(std::string_view name, bool value) {
    // Counted even when the value is unchanged; writing to parameters directly bypasses the count.
    ++sets_;
    for (BoolParameter& p : parameters)
        if (p.name == name) return void(p.value = value);
    parameters.push_back({std::string(name), value});
}

void Animator::setBool(std::string_view name, bool value, std::size_t& place) {
    ++sets_;
    // The bounds test comes first, so kNoPlace or an index past a shortened list leads to a search
    // instead of a bad read. With "isRunning" second in the list, the first call walks to 1 and
    // later calls compare just that one name.
    if (place >= parameters.size() || parameters[place].name != name) {
        place = 0;
        while (place < parameters.size() && parameters[place].name != name)
            ++place;
        // The append makes place, equal to the old size, a valid index for the write below.
        if (place == parameters.size()) parameters.push_back({std::string(name), false});
    }
    parameters[place].value = value;
}

bool Animator::getBool(std::string_view name) const {
    for (const BoolParameter& p : parameters)
        if (p.name == name) return p.value;
    return false;
}

bool Animator::hasParameter(std::string_view name) const {
    for (const auto& p : parameters)
        if (p.name == name) return true;
    return false;
}

void ColorProperty::describe(RecordBuilder<ColorProperty>& r) {
    r.field("name", &ColorProperty::name);
    r.field("value", &ColorProperty::value);
}

void Animator::BoolParameter::describe(RecordBuilder<Animator::BoolParameter>& r) {
    r.field("name", &BoolParameter::name);
    r.field("value", &BoolParameter::value);
}

} // namespace throng
