#pragma once
// Component kinds: the name scene files use, the tick order, a factory, the field table (name,
// type, default) that both scene loading and cloning walk, and the operations callable by name.
//
// A component declares `static void describe(KindBuilder<Bomb>& k);` beside its fields and
// defines it in its source file, after including core/codecs.h:
//
//     void Bomb::describe(KindBuilder<Bomb>& k) {
//         k.field("yOffset", &Bomb::yOffset);
//         k.operation("addBomb", &Bomb::addBomb);
//     }
//
// Only the JSON library's declarations come in here; the codecs and the full library stay in the
// sources that build field tables.

#include "platform/core/types.h"

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace throng {

class Component;
class SceneObject;

using Json = nlohmann::json;

// A bad value in a scene file; the loader adds the file, object and component to the message.
struct FieldError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Turns a reference written in a scene file into the object it names.
class ReferenceResolver {
public:
    virtual ~ReferenceResolver() = default;
    // Throws FieldError when the reference names nothing.
    virtual SceneObject* resolveObject(std::string_view reference) = 0;
};

// Maps parts of a cloned tree to their copies; anything outside the tree maps to itself.
class CloneMap {
public:
    virtual ~CloneMap() = default;
    virtual Entity* remap(Entity* source) const = 0;
};

// How a scene reference is written for a target: its path, for traces.
std::string referenceText(const Entity* target);

struct FieldInfo {
    std::string name;
    std::string typeName;
    // Run-time state: read by traces and scripts, but neither set by scenes nor copied by clones.
    bool isState = false;
    // A scene reference the behaviour's code needs: loading a scene that leaves it unset logs it.
    bool isNeeded = false;
    std::function<void(void* owner, const Json& value, ReferenceResolver& resolver)> load;
    std::function<Json(const void* owner)> save;
    std::function<void(const void* source, void* destination, const CloneMap& map)> copy;
    // For fields holding handles (one, or a list): the target at an index, for scripted lookups.
    std::function<Entity*(const void* owner, std::size_t index)> referenceAt;
};

using FieldTable = std::vector<FieldInfo>;

// Field types a codec knows (core/codecs.h); a record type brings its own describe().
template <class V>
struct FieldCodec;

template <class R>
class RecordBuilder;

template <class R>
concept Record = requires(RecordBuilder<R>& b) {
    R::describe(b);
};

// --- Enumerations: written as their number, or by name when enumNames() is declared for them.
template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
    { enumNames(e) } -> std::convertible_to<std::span<const char* const>>;
};

// --- Builders
template <class Owner>
class FieldTableBuilder {
public:
    explicit FieldTableBuilder(FieldTable& table) : table_(table) {}

    template <class V, class C>
    requires std::is_base_of_v<C, Owner>
    void field(std::string name, V C::*member) {
        FieldInfo info;
        info.name = std::move(name);
        info.typeName = FieldCodec<V>::typeName();
        info.load = [member](void* owner, const Json& j, ReferenceResolver& r) {
            FieldCodec<V>::load(static_cast<Owner*>(owner)->*member, j, r);
        };
        info.save = [member](const void* owner) {
            return FieldCodec<V>::save(static_cast<const Owner*>(owner)->*member);
        };
        info.copy = [member](const void* from, void* to, const CloneMap& map) {
            FieldCodec<V>::copy(static_cast<const Owner*>(from)->*member, static_cast<Owner*>(to)->*member,
                                map);
        };
        if constexpr (requires(const V& v) { FieldCodec<V>::referenceAt(v, std::size_t{}); })
            info.referenceAt = [member](const void* owner, std::size_t i) {
                return FieldCodec<V>::referenceAt(static_cast<const Owner*>(owner)->*member, i);
            };
        table_.push_back(std::move(info));
    }

    // Run-time state that traces and scripts may read (a crowd's size, the match lists); scenes
    // cannot set it and clones start from the default.
    template <class V, class C>
    requires std::is_base_of_v<C, Owner>
    void state(std::string name, V C::*member) {
        field(std::move(name), member);
        table_.back().isState = true;
    }

    // A scene reference (one handle) the code cannot do its work without: a scene file that
    // leaves it unset gets one error line naming the object, when it loads.
    template <class V, class C>
    requires std::is_base_of_v<C, Owner>
    void needed(std::string name, V C::*member) {
        static_assert(
            requires(const V& v) { FieldCodec<V>::referenceAt(v, std::size_t{}); },
            "only a field holding a handle can be a needed scene reference");
        field(std::move(name), member);
        table_.back().isNeeded = true;
    }

private:
    FieldTable& table_;
};

template <class R>
class RecordBuilder : public FieldTableBuilder<R> {
    using FieldTableBuilder<R>::FieldTableBuilder;
};

struct Operation {
    std::string name;
    std::function<void(Component& self, const OperationArgument& argument)> call;
};

// Frame ticks run kind by kind in this order, creation order within a kind.
namespace TickOrder {
inline constexpr int matchManager = 0;
inline constexpr int leaders = 10;
inline constexpr int people = 20;
inline constexpr int bombs = 30;
inline constexpr int labels = 40;
inline constexpr int standings = 50;
inline constexpr int rest = 100;
} // namespace TickOrder

struct ComponentKind {
    std::string name;
    const std::type_info* type = nullptr; // the component class, named in registration errors
    int tickOrder = TickOrder::rest;
    std::size_t registrationIndex = 0;
    bool ticks = false;
    bool lateTicks = false;
    // Starts fetching into the caches what the component's next tick reads beyond its own first
    // lines; the tick loop calls it a few components ahead. Null for most kinds.
    void (*fetchAhead)(const Component&) = nullptr;
    std::function<std::unique_ptr<Component>()> create;
    void* (*self)(Component*) = nullptr; // the derived object the field table works on
    FieldTable fields;
    std::vector<Operation> operations;

    const FieldInfo* field(std::string_view n) const;
    const Operation* operation(std::string_view n) const;
};

template <class T>
class KindBuilder : public FieldTableBuilder<T> {
public:
    KindBuilder(ComponentKind& kind) : FieldTableBuilder<T>(kind.fields), kind_(kind) {}

    // Binds an operation that scene buttons and timed calls can name. It may take no argument
    // or one bool, int, float or string.
    template <class C, class... A>
    requires std::is_base_of_v<C, T> &&
        (sizeof...(A) <= 1) void operation(std::string name, void (C::*method)(A...)) {
        kind_.operations.push_back({std::move(name), [method](Component& self, const OperationArgument& arg) {
                                        T& t = static_cast<T&>(self);
                                        if constexpr (sizeof...(A) == 0)
                                            (t.*method)();
                                        else
                                            (t.*method)(argumentAs<std::remove_cvref_t<A>...>(arg));
                                    }});
    }

private:
    template <class A>
    static A argumentAs(const OperationArgument& arg) {
        if (auto* v = std::get_if<A>(&arg)) return *v;
        if constexpr (std::is_same_v<A, float>)
            if (auto* i = std::get_if<int>(&arg)) return float(*i);
        return A{};
    }
    ComponentKind& kind_;
};

// Every kind known so far, by name (scene files name kinds). A name belongs to one kind only.
class KindCatalog {
public:
    static const ComponentKind* find(std::string_view name);
    // Throws std::logic_error naming both classes when another kind already has this kind's name.
    static void add(const ComponentKind& kind);
    static std::vector<const ComponentKind*> all();
};

template <class T>
ComponentKind makeKind();

template <class T>
const ComponentKind& kindOf() {
    static const ComponentKind& kind = []() -> const ComponentKind& {
        static ComponentKind k = makeKind<T>();
        KindCatalog::add(k);
        return k;
    }();
    return kind;
}

// Makes the kinds known to scene loading by name.
template <class... T>
void registerKinds() {
    (kindOf<T>(), ...);
}

} // namespace throng
