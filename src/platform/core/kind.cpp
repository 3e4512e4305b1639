/*
 * Keeps the catalog of component kinds by name and converts between JSON and field values. Loading
 * walks the JSON keys, finds each one's entry in a field table and calls its load function, for
 * which the readers here check type and range. A bad value is thrown as FieldError, and the
 * field's name and type are added as it passes through loadFieldsFrom(). The catalog holds
 * pointers only, so a registered kind must outlive it.
 */
#include "platform/core/kind.h"

#include "platform/core/codecs.h"
#include "platform/core/object.h"
#include "platform/math/rotation.h"

#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <glm/gtc/quaternion.hpp>
#include <limits>
#include <map>

namespace throng {

namespace {
// Built on first use, so a kind can be registered while other statics are still being initialised.
// The transparent comparison lets find() look up a string_view without making a string.
std::map<std::string, const ComponentKind*, std::less<>>& catalog() {
    static std::map<std::string, const ComponentKind*, std::less<>> kinds;
    return kinds;
}
} // namespace

const ComponentKind* KindCatalog::find(std::string_view name) {
    auto it = catalog().find(name);
    return it == catalog().end() ? nullptr : it->second;
}

namespace {
// The demangled name is allocated with malloc, so it is copied and freed here; if demangling
// fails, the raw name is used.
std::string className(const std::type_info* type) {
    if (!type) return "an unnamed class";
    int status = 0;
    char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : type->name();
    std::free(readable);
    return name;
}
} // namespace

void KindCatalog::add(const ComponentKind& kind) {
    auto& kinds = catalog();
    const auto [it, added] = kinds.emplace(kind.name, &kind);
    if (added) {
        // The index is the number of kinds added before this one, so the first gets 0. The cast
        // needs the kind itself to be a non-const object, as the static in kindOf() is.
        const_cast<ComponentKind&>(kind).registrationIndex = kinds.size() - 1;
        return;
    }
    // Adding the same object again changes nothing; only a different kind under a taken name is an
    // error.
    if (it->second == &kind) return;
    throw std::logic_error("two component kinds are named \"" + kind.name +
                           "\": " + className(it->second->type) + " and " + className(kind.type) +
                           "; give one of them another kindName");
}

// In name order, as the map sorts them, not in registration order.
std::vector<const ComponentKind*> KindCatalog::all() {
    std::vector<const ComponentKind*> out;
    for (auto& [name, kind] : catalog())
        out.push_back(kind);
    return out;
}

const FieldInfo* ComponentKind::field(std::string_view n) const {
    for (const auto& f : fields)
        if (f.name == n) return &f;
    return nullptr;
}

const Operation* ComponentKind::operation(std::string_view n) const {
    for (const auto& o : operations)
        if (o.name == n) return &o;
    return nullptr;
}

// A component is written as its object's path, so the text does not tell which component was
// meant; a null target gives an empty string.
std::string referenceText(const Entity* target) {
    if (!target) return {};
    if (auto* object = dynamic_cast<const SceneObject*>(target)) return object->path();
    if (auto* component = dynamic_cast<const Component*>(target)) return component->object().path();
    return {};
}

// Fields the JSON leaves out keep the value they had. Fields are written one at a time, so when a
// later key throws, the owner keeps those already loaded.
void loadFieldsFrom(const FieldTable& table, void* owner, const Json& j, ReferenceResolver& resolver,
                    std::string_view what) {
    for (auto it = j.begin(); it != j.end(); ++it) {
        const FieldInfo* field = nullptr;
        for (const auto& f : table)
            if (f.name == it.key()) field = &f;
        if (!field) {
            std::string known;
            for (const auto& f : table)
                known += (known.empty() ? "" : ", ") + f.name;
            throw FieldError("unknown field \"" + it.key() + "\" of the " + std::string(what) +
                             (known.empty() ? " (it has no fields)" : " (fields: " + known + ")"));
        }
        if (field->isState)
            throw FieldError("field \"" + field->name + "\" is run-time state, which a scene cannot set");
        try {
            field->load(owner, it.value(), resolver);
        } catch (const FieldError& e) {
            throw FieldError("field \"" + field->name + "\" (" + field->typeName + "): " + e.what());
        }
    }
}

namespace codec_detail {

// Always throws, which is why readers can end in a call to it without returning a value. Long
// values are cut to 37 characters plus dots.
void typeMismatch(const Json& j, std::string_view expected) {
    std::string shown = j.dump();
    if (shown.size() > 40) shown = shown.substr(0, 37) + "...";
    throw FieldError("expected " + std::string(expected) + ", found " + shown);
}

long long readInteger(const Json& j, long long lowest, long long highest, std::string_view expected) {
    if (!j.is_number_integer()) typeMismatch(j, "an integer");
    // Unsigned JSON integers above the int64 range must not wrap into it.
    if (j.is_number_unsigned()) {
        const unsigned long long value = j.get<unsigned long long>();
        // The sign of highest is tested first, because a negative limit cast to unsigned would
        // become huge and let everything through. With limits 0 to 31, 31 passes and 32 falls
        // through to the error.
        if (highest >= 0 && value <= (unsigned long long)highest && (long long)value >= lowest)
            return (long long)value;
    } else if (j.is_number_integer()) {
        const long long value = j.get<long long>();
        if (value >= lowest && value <= highest) return value;
    }
    typeMismatch(j, expected);
}

float readFloat(const Json& j) {
    if (!j.is_number()) typeMismatch(j, "a number");
    const double wide = j.get<double>();
    // Checked before narrowing, since converting a double outside the float range is undefined.
    // The negated comparison also rejects NaN.
    if (!(std::abs(wide) <= double(std::numeric_limits<float>::max())))
        typeMismatch(j, "a number within the float range (about ±3.4e38)");
    return float(wide);
}

// The count may be at most 4, the size of the vector; components past it stay 0, and callers cut
// them off.
glm::vec4 readFloats(const Json& j, int count, std::string_view what) {
    if (!j.is_array() || int(j.size()) != count)
        typeMismatch(j, "a list of " + std::to_string(count) + " numbers " + std::string(what));
    glm::vec4 v(0);
    for (int i = 0; i < count; ++i) {
        if (!j[std::size_t(i)].is_number()) typeMismatch(j, "numbers " + std::string(what));
        v[i] = readFloat(j[std::size_t(i)]);
    }
    return v;
}

// Keeps four decimals: 0.123456 is written as 0.1235.
Json writeFloats(const float* values, int count) {
    Json out = Json::array();
    for (int i = 0; i < count; ++i) {
        // Rounded so traces stay readable and stable across optimisation levels.
        out.push_back(std::round(double(values[i]) * 1e4) / 1e4);
    }
    return out;
}

Color readColor(const Json& j) {
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        const bool ok = (s.size() == 7 || s.size() == 9) && s[0] == '#' &&
                        s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
        if (!ok) typeMismatch(j, "a colour \"#rrggbb\" or \"#rrggbbaa\"");
        Color c(0, 0, 0, 1);
        // Each pass reads two hex digits after the '#', so "#ff8000" gives 1, 0.502 and 0, and
        // alpha keeps its 1 unless a fourth pair follows.
        for (std::size_t i = 0; i + 1 < s.size(); i += 2)
            c[int(i / 2)] = float(std::stoi(s.substr(i + 1, 2), nullptr, 16)) / 255.0f;
        return c;
    }
    if (j.is_array() && j.size() == 3) return Color(glm::vec3(readFloats(j, 3, "[r, g, b]")), 1.0f);
    return readFloats(j, 4, "[r, g, b, a] or \"#rrggbb\"");
}

glm::quat readRotation(const Json& j) {
    return math::fromEulerDegrees(glm::vec3(readFloats(j, 3, "(Euler degrees [x, y, z])")));
}

// Writes the raw quaternion components, not the Euler degrees that readRotation() takes.
Json writeRotation(const glm::quat& q) {
    return writeFloats(&q.x, 4);
}

// A number is taken as the bits themselves, a list as layer numbers: [0, 3] sets bits 0 and 3, the
// same as 9. The limit of 31 keeps the shift within 32 bits.
LayerMask readLayerMask(const Json& j) {
    if (j.is_number_integer())
        return {std::uint32_t(readInteger(j, 0, UINT32_MAX, "a layer mask of 32 bits (0..4294967295)"))};
    if (j.is_array()) {
        LayerMask mask;
        for (const auto& layer : j)
            mask.bits |= 1u << readInteger(layer, 0, 31, "a list of layer numbers 0..31");
        return mask;
    }
    typeMismatch(j, "a layer mask (bits as a number, or a list of layers)");
}

OperationArgument readArgument(const Json& j) {
    if (j.is_null()) return {};
    if (j.is_boolean()) return j.get<bool>();
    // Tested before is_number(), which is true for integers too: 2 is held as an int and 2.5 as a
    // float. An operation that takes a float still accepts the int, as argumentAs() converts it.
    if (j.is_number_integer()) return j.get<int>();
    if (j.is_number()) return j.get<float>();
    if (j.is_string()) return j.get<std::string>();
    typeMismatch(j, "an argument (bool, number or string)");
}

Json writeArgument(const OperationArgument& a) {
    return std::visit(
        [](const auto& v) -> Json {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                return nullptr;
            else
                return v;
        },
        a);
}

// The first component in the object's order wins when several have an operation of this name.
Component* findBindingTarget(SceneObject* object, std::string_view operation) {
    for (const auto& c : object->components())
        if (c->kind().operation(operation)) return c.get();
    return nullptr;
}

} // namespace codec_detail

void FieldCodec<OperationBinding>::load(OperationBinding& v, const Json& j, ReferenceResolver& resolver) {
    if (!j.is_object() || !j.contains("target") || !j.contains("call") || !j["target"].is_string() ||
        !j["call"].is_string())
        codec_detail::typeMismatch(j, "{\"target\": \"/path\", \"call\": \"operation\"}");
    // Throws when the path names nothing, so the object is used below without a null check.
    SceneObject* object = resolver.resolveObject(j["target"].get<std::string>());
    const std::string op = j["call"].get<std::string>();
    Component* target = codec_detail::findBindingTarget(object, op);
    if (!target)
        throw FieldError("no component on \"" + j["target"].get<std::string>() + "\" has an operation \"" +
                         op + "\"");
    v.target = target;
    v.operation = op;
    // A binding without an argument clears the old one, so loading over an existing binding leaves
    // nothing behind.
    v.argument = j.contains("argument") ? codec_detail::readArgument(j["argument"]) : OperationArgument{};
}

// A target that is unset or destroyed is written as null, while the operation's name is kept. An
// empty argument is left out, which load() reads back as empty.
Json FieldCodec<OperationBinding>::save(const OperationBinding& v) {
    Json out = {{"target", v.target ? Json(referenceText(v.target.get())) : Json()}, {"call", v.operation}};
    if (!std::holds_alternative<std::monostate>(v.argument))
        out["argument"] = codec_detail::writeArgument(v.argument);
    return out;
}

} // namespace throng
