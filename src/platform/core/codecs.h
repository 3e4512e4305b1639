/*
 * Gives field types a common set of static functions under FieldCodec, picked at compile time by
 * the type of the field. A load checks the kind of JSON value and refuses a wrong one, a save
 * turns the value back into JSON, and a copy receives the CloneMap. Lists, optionals and records
 * pass their contents on to the codec of the inner type, so a handle is resolved and remapped
 * however deep it sits. Plain types inherit their copy from PlainCodec, while handles and the
 * types that can hold them define their own.
 */
#pragma once
// How each field type is read from a scene file, written to a trace and copied into a clone.
// Handles inside a cloned tree are remapped to the clone's parts; everything else is copied.
// Sources that define a field table include this, and with it the whole JSON library.

#include "platform/core/kind.h"
#include "platform/core/object.h"

#include <glm/gtc/quaternion.hpp>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace throng {

namespace codec_detail {
// Does not return, so a load can read the value straight after its check without an else branch.
[[noreturn]] void typeMismatch(const Json& j, std::string_view expected);
// A JSON integer within [lowest, highest]; one out of range is refused with `expected`.
long long readInteger(const Json& j, long long lowest, long long highest, std::string_view expected);
// A JSON number a float can hold (finite, within about ±3.4e38).
float readFloat(const Json& j);
// The result is a vec4 whatever the count; the vec2 and vec3 codecs cut it down to the components
// they asked for.
glm::vec4 readFloats(const Json& j, int count, std::string_view what);
// Reads `count` floats in a row from the pointer. Callers pass the address of x and rely on glm
// keeping the components next to each other.
Json writeFloats(const float* values, int count);
Color readColor(const Json& j);
glm::quat readRotation(const Json& j); // Euler degrees [x, y, z]
Json writeRotation(const glm::quat& q);
LayerMask readLayerMask(const Json& j);
OperationArgument readArgument(const Json& j);
Json writeArgument(const OperationArgument& a);
Component* findBindingTarget(SceneObject* object, std::string_view operation);
} // namespace codec_detail

// Plain values copy as they are.
template <class V>
struct PlainCodec {
    // The map goes unused here, so a type that holds a handle must not inherit this copy: its
    // clone would keep pointing into the source tree.
    static void copy(const V& from, V& to, const CloneMap&) { to = from; }
};

template <>
struct FieldCodec<bool> : PlainCodec<bool> {
    static std::string typeName() { return "bool"; }
    static void load(bool& v, const Json& j, ReferenceResolver&) {
        // Numbers do not stand in for a bool: 0 and 1 are refused.
        if (!j.is_boolean()) codec_detail::typeMismatch(j, "a bool (true or false)");
        v = j.get<bool>();
    }
    static Json save(bool v) { return v; }
};

template <>
struct FieldCodec<int> : PlainCodec<int> {
    static std::string typeName() { return "int32"; }
    static void load(int& v, const Json& j, ReferenceResolver&) {
        // The range is checked as a long long before the cast, so 2147483648 is refused instead of
        // wrapping to a negative int.
        v = int(codec_detail::readInteger(j, INT32_MIN, INT32_MAX, "an int32 (-2147483648..2147483647)"));
    }
    static Json save(int v) { return v; }
};

template <>
struct FieldCodec<float> : PlainCodec<float> {
    static std::string typeName() { return "float"; }
    static void load(float& v, const Json& j, ReferenceResolver&) { v = codec_detail::readFloat(j); }
    static Json save(float v) { return v; }
};

template <>
struct FieldCodec<std::string> : PlainCodec<std::string> {
    static std::string typeName() { return "string"; }
    static void load(std::string& v, const Json& j, ReferenceResolver&) {
        if (!j.is_string()) codec_detail::typeMismatch(j, "a string");
        v = j.get<std::string>();
    }
    static Json save(const std::string& v) { return v; }
};

template <>
struct FieldCodec<glm::vec2> : PlainCodec<glm::vec2> {
    static std::string typeName() { return "vector2"; }
    static void load(glm::vec2& v, const Json& j, ReferenceResolver&) {
        v = glm::vec2(codec_detail::readFloats(j, 2, "[x, y]"));
    }
    static Json save(const glm::vec2& v) { return codec_detail::writeFloats(&v.x, 2); }
};

template <>
struct FieldCodec<glm::vec3> : PlainCodec<glm::vec3> {
    static std::string typeName() { return "vector3"; }
    static void load(glm::vec3& v, const Json& j, ReferenceResolver&) {
        v = glm::vec3(codec_detail::readFloats(j, 3, "[x, y, z]"));
    }
    static Json save(const glm::vec3& v) { return codec_detail::writeFloats(&v.x, 3); }
};

// Colours are vec4s: [r, g, b], [r, g, b, a] or "#rrggbb" / "#rrggbbaa".
template <>
struct FieldCodec<glm::vec4> : PlainCodec<glm::vec4> {
    static std::string typeName() { return "colour"; }
    static void load(glm::vec4& v, const Json& j, ReferenceResolver&) { v = codec_detail::readColor(j); }
    static Json save(const glm::vec4& v) { return codec_detail::writeFloats(&v.x, 4); }
};

template <>
struct FieldCodec<glm::quat> : PlainCodec<glm::quat> {
    static std::string typeName() { return "rotation"; }
    static void load(glm::quat& v, const Json& j, ReferenceResolver&) { v = codec_detail::readRotation(j); }
    static Json save(const glm::quat& v) { return codec_detail::writeRotation(v); }
};

template <>
struct FieldCodec<LayerMask> : PlainCodec<LayerMask> {
    static std::string typeName() { return "layer mask"; }
    static void load(LayerMask& v, const Json& j, ReferenceResolver&) { v = codec_detail::readLayerMask(j); }
    static Json save(LayerMask v) { return v.bits; }
};

template <class A>
requires std::is_same_v<A, Sprite> || std::is_same_v<A, SoundClip> || std::is_same_v<A, MaterialAsset>
struct FieldCodec<A> : PlainCodec<A> {
    static std::string typeName() {
        if constexpr (std::is_same_v<A, Sprite>)
            return "sprite";
        else if constexpr (std::is_same_v<A, SoundClip>)
            return "sound clip";
        else
            return "material";
    }
    static void load(A& v, const Json& j, ReferenceResolver&) {
        // Null means no asset and leaves an empty name, which save turns back into null.
        if (j.is_null()) return void(v.name.clear());
        if (!j.is_string()) codec_detail::typeMismatch(j, "an asset name or null");
        v.name = j.get<std::string>();
    }
    static Json save(const A& v) { return v.name.empty() ? Json() : Json(v.name); }
};

template <class E>
requires std::is_enum_v<E>
struct FieldCodec<E> : PlainCodec<E> {
    static std::string typeName() { return "enumeration"; }
    static void load(E& v, const Json& j, ReferenceResolver&) {
        // With a name list, a number must be an index into it: three names allow 0..2. Without
        // one, the limits are those of the underlying type.
        if constexpr (NamedEnum<E>) {
            if (j.is_number()) {
                const auto count = (long long)enumNames(E{}).size();
                return void(v = E(codec_detail::readInteger(
                                j, 0, count - 1, "an enumeration number 0.." + std::to_string(count - 1))));
            }
        } else {
            using U = std::underlying_type_t<E>;
            if (j.is_number())
                return void(v = E(codec_detail::readInteger(j, (long long)std::numeric_limits<U>::min(),
                                                            (long long)std::numeric_limits<U>::max(),
                                                            "an enumeration number in range")));
        }
        // A name is matched exactly, case included, and its position becomes the value. The list
        // must therefore follow the enumerators in order from 0: the name at index 2 loads as
        // E(2).
        if constexpr (NamedEnum<E>) {
            if (j.is_string()) {
                auto names = enumNames(E{});
                for (std::size_t i = 0; i < names.size(); ++i)
                    if (j.get<std::string>() == names[i]) return void(v = E(i));
                // No name matched, so the message lists all the known ones to choose from.
                std::string known;
                for (auto* n : names)
                    known += (known.empty() ? "" : ", ") + std::string(n);
                throw FieldError("unknown value \"" + j.get<std::string>() + "\" (expected one of " + known +
                                 ")");
            }
        }
        // Reached by values that are neither numbers nor, for an enumeration with names, strings;
        // those have returned or thrown by now.
        codec_detail::typeMismatch(j,
                                   NamedEnum<E> ? "an enumeration name or number" : "an enumeration number");
    }
    static Json save(E v) {
        if constexpr (NamedEnum<E>) {
            auto names = enumNames(E{});
            // A value outside the list is written as its number. A negative one turns into a huge
            // size_t here, so it fails the test too and cannot index the list.
            if (std::size_t(v) < names.size()) return names[std::size_t(v)];
        }
        return int(v);
    }
};

// Handles: a reference by path ("/City/Spawn 3", "@Walker/Body") or null. A handle to a
// component names the object that carries it.
template <class T>
struct FieldCodec<Ref<T>> {
    // The text before the kind's name must stay "ref ", four characters long, because load cuts it
    // off with substr(4) to name the missing component.
    static std::string typeName() {
        if constexpr (std::is_same_v<T, SceneObject>)
            return "ref object";
        else if constexpr (requires { T::kindName; })
            return std::string("ref ") + T::kindName;
        else
            return "ref component";
    }
    static void load(Ref<T>& v, const Json& j, ReferenceResolver& resolver) {
        if (j.is_null()) return v.reset();
        if (!j.is_string()) codec_detail::typeMismatch(j, "a reference (a path string) or null");
        // A path names an object even when the field wants a component; the component is then
        // looked up on that object, and its absence is an error rather than a null handle.
        SceneObject* object = resolver.resolveObject(j.get<std::string>());
        if constexpr (std::is_same_v<T, SceneObject>) {
            v = object;
        } else {
            T* target = object->template get<T>();
            if (!target)
                throw FieldError("\"" + j.get<std::string>() + "\" has no " + typeName().substr(4) +
                                 " component");
            v = target;
        }
    }
    static Json save(const Ref<T>& v) {
        Entity* target = v.get();
        return target ? Json(referenceText(target)) : Json();
    }
    static void copy(const Ref<T>& from, Ref<T>& to, const CloneMap& map) {
        // The map works on plain Entity pointers, so the cast back to T is unchecked. It relies on
        // remap returning an object of the same type as the one passed in.
        Entity* target = map.remap(from.get());
        to = Ref<T>(static_cast<T*>(target));
    }
    // A single handle has just one reference, so the index is ignored; the parameter is there so
    // that lists can be asked in the same way.
    static Entity* referenceAt(const Ref<T>& v, std::size_t) { return v.get(); }
};

template <class V>
struct FieldCodec<std::vector<V>> {
    static std::string typeName() { return "list of " + FieldCodec<V>::typeName(); }
    static void load(std::vector<V>& v, const Json& j, ReferenceResolver& resolver) {
        if (!j.is_array()) codec_detail::typeMismatch(j, "a list");
        // Elements load into a separate list that replaces the field only at the end, so an
        // element that fails leaves the old contents untouched.
        std::vector<V> loaded(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
            try {
                FieldCodec<V>::load(loaded[i], j[i], resolver);
            } catch (const FieldError& e) {
                // Each list level puts its index in front, so a fault in the first element of the
                // third inner list reads "[2]: [0]: ...".
                throw FieldError("[" + std::to_string(i) + "]: " + e.what());
            }
        }
        v = std::move(loaded);
    }
    static Json save(const std::vector<V>& v) {
        Json out = Json::array();
        for (const auto& e : v)
            out.push_back(FieldCodec<V>::save(e));
        return out;
    }
    static void copy(const std::vector<V>& from, std::vector<V>& to, const CloneMap& map) {
        // The target takes the source's length first, since the loop writes by index. Elements go
        // through their own codec and not a plain vector assignment, which would skip the
        // remapping of handles.
        to.resize(from.size());
        for (std::size_t i = 0; i < from.size(); ++i)
            FieldCodec<V>::copy(from[i], to[i], map);
    }
    // Exists only for lists whose elements can hold a reference. An index past the end gives null,
    // and so does an empty handle within the list, so a caller cannot find the length by looking
    // for null. Elements are asked for their reference 0, so a list of lists yields just the first
    // reference of each inner list.
    static Entity* referenceAt(const std::vector<V>& v, std::size_t i) requires requires(const V& e) {
        FieldCodec<V>::referenceAt(e, std::size_t{});
    }
    { return i < v.size() ? FieldCodec<V>::referenceAt(v[i], 0) : nullptr; }
};

// A value that may be absent: null in a scene file and in a trace.
template <class V>
struct FieldCodec<std::optional<V>> {
    static std::string typeName() { return FieldCodec<V>::typeName() + " or null"; }
    static void load(std::optional<V>& v, const Json& j, ReferenceResolver& resolver) {
        if (j.is_null()) {
            v.reset();
            return;
        }
        // The value is built aside and moved in after a successful load, so a refused value leaves
        // the field as it was.
        V loaded{};
        FieldCodec<V>::load(loaded, j, resolver);
        v = std::move(loaded);
    }
    // A present value that itself saves as null, such as an empty handle, looks the same as an
    // absent one and loads back as absent.
    static Json save(const std::optional<V>& v) { return v ? FieldCodec<V>::save(*v) : Json(nullptr); }
    static void copy(const std::optional<V>& from, std::optional<V>& to, const CloneMap& map) {
        if (!from) {
            to.reset();
            return;
        }
        // Copied through the codec so that a handle inside the optional is remapped as well.
        V copied{};
        FieldCodec<V>::copy(*from, copied, map);
        to = std::move(copied);
    }
};

// Nested records (a catalogue entry): an object of their own fields.
template <class R>
const FieldTable& recordFields() {
    // Built on the first call and kept for the rest of the program, one table for each record
    // type. Later calls return the same table, so references to it stay valid.
    static const FieldTable table = [] {
        FieldTable t;
        RecordBuilder<R> builder(t);
        R::describe(builder);
        return t;
    }();
    return table;
}

// The owner comes without its type, so it must point to an object of the very type whose fields
// the table describes.
void loadFieldsFrom(const FieldTable& table, void* owner, const Json& j, ReferenceResolver& resolver,
                    std::string_view what);

template <class R>
requires Record<R>
struct FieldCodec<R> {
    static std::string typeName() { return "record"; }
    static void load(R& v, const Json& j, ReferenceResolver& resolver) {
        if (!j.is_object()) codec_detail::typeMismatch(j, "an object of fields");
        loadFieldsFrom(recordFields<R>(), &v, j, resolver, "record");
    }
    static Json save(const R& v) {
        Json out = Json::object();
        // Fields are keyed by the names given in describe, so renaming one there changes the saved
        // JSON.
        for (const auto& f : recordFields<R>())
            out[f.name] = f.save(&v);
        return out;
    }
    static void copy(const R& from, R& to, const CloneMap& map) {
        // Copying field by field lets handles inside the record be remapped. A member that
        // describe does not list is not carried over and keeps the value it has in the target.
        for (const auto& f : recordFields<R>())
            f.copy(&from, &to, map);
    }
};

// A button's click or a field's edit: {"target": "/Path", "call": "gotoMain", "argument": 2}.
template <>
struct FieldCodec<OperationBinding> {
    static std::string typeName() { return "operation binding"; }
    static void load(OperationBinding& v, const Json& j, ReferenceResolver& resolver);
    static Json save(const OperationBinding& v);
    static void copy(const OperationBinding& from, OperationBinding& to, const CloneMap& map) {
        // The whole binding is copied first and its target replaced after; in the other order the
        // assignment would put the source tree's target back.
        to = from;
        to.target = Ref<Component>(static_cast<Component*>(map.remap(from.target.get())));
    }
};

} // namespace throng
