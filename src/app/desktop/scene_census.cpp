/*
 * Walks the active scene objects depth first, each parent before its children, and sorts their
 * components into three lists of plain pointers. The lists own nothing, so they serve only while
 * those components live.
 */
#include "app/desktop/scene_census.h"

#include "platform/nav/city.h"
#include "platform/ui/layout.h"
#include "platform/view/renderer.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace throng {

namespace {

// Which list a component goes in, by its kind: every component of a kind is of one class, so the
// type tests run once per kind rather than three times per component.
enum class Listed : std::uint8_t { NotKnown, None, Renderer, City, Canvas };

// The static table starts zeroed, which reads as NotKnown, so that enumerator must stay first.
Listed listedAs(Component& component) {
    static constexpr std::size_t kKinds = 1024;
    static std::array<std::atomic<Listed>, kKinds> byKind{};
    const auto test = [&] {
        return componentAs<Renderer>(&component)        ? Listed::Renderer
               : componentAs<CityGenerator>(&component) ? Listed::City
               : componentAs<Canvas>(&component)        ? Listed::Canvas
                                                        : Listed::None;
    };
    const std::size_t kind = component.kind().registrationIndex;
    // A kind numbered 1024 or above has no slot and is tested on every call.
    if (kind >= kKinds) return test();
    // Relaxed order is enough: threads racing on one kind store the same value, and no other data
    // depends on it.
    Listed listed = byKind[kind].load(std::memory_order_relaxed);
    if (listed == Listed::NotKnown) byKind[kind].store(listed = test(), std::memory_order_relaxed);
    return listed;
}

void countUnder(const SceneObject& object, SceneCensus& census) {
    // An inactive object drops its whole subtree; its own flag suffices, since its ancestors were
    // already found active.
    if (!object.activeSelf()) return;
    for (const auto& c : object.components()) {
        if (c->removed()) continue;
        switch (listedAs(*c)) {
        case Listed::Renderer:
            census.renderers.push_back(static_cast<Renderer*>(c.get()));
            break;
        case Listed::City:
            census.cities.push_back(static_cast<CityGenerator*>(c.get()));
            break;
        case Listed::Canvas:
            census.canvases.push_back(static_cast<Canvas*>(c.get()));
            break;
        default:
            break;
        }
    }
    for (const SceneObject* child : object.children())
        countUnder(*child, census);
}

} // namespace

void SceneCensus::take(const World& world) {
    // Clearing keeps the vectors' storage for the next walk.
    renderers.clear();
    cities.clear();
    canvases.clear();
    for (const SceneObject* root : world.roots())
        if (root->activeInHierarchy()) countUnder(*root, *this);
}

} // namespace throng
