/*
 * Moves objects about the hierarchy, turns paths into objects and objects into paths, and converts
 * world placements to the stored local ones. An object in the tree stands in one sibling list: its
 * parent's children, or the world's templates or roots. Whatever may change activity ends in the
 * world's refreshActivity, which runs the component steps that follow. Components are likewise
 * added and removed through the world, so their creation and destruction keep to its order.
 */
#include "platform/core/object.h"

#include "platform/core/world.h"

#include <algorithm>
#include <charconv>

namespace throng {

// Sets only the object's own flag. Whether it really becomes active depends on its parents too,
// which refreshActivity works out.
void SceneObject::setActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    world().refreshActivity(*this);
}

// The object goes to the end of its new siblings. Only position and rotation can be kept:
// localScale stays as it is, so the world scale may change with the parent.
void SceneObject::setParent(SceneObject* newParent, bool keepWorldPose) {
    if (newParent == parent_) return;
    // A loop in the parent chain would make every walk up it, such as path(), run for ever.
    for (SceneObject* p = newParent; p; p = p->parent_)
        assert(p != this && "setParent would make an object its own ancestor");
    // Read before the link changes, because both are composed through parent_.
    const glm::vec3 worldPosition = position();
    const glm::quat worldRotation = rotation();
    World& w = world();
    auto& oldSiblings = parent_ ? parent_->children_ : (isTemplate_ ? w.templates_ : w.roots_);
    std::erase(oldSiblings, this);
    parent_ = newParent;
    if (newParent)
        newParent->children_.push_back(this);
    else
        (isTemplate_ ? w.templates_ : w.roots_).push_back(this);
    if (keepWorldPose) {
        setPosition(worldPosition);
        setRotation(worldRotation);
    }
    // Comes last, so behaviours woken or put to sleep by the move already see the new parent and
    // pose.
    w.refreshActivity(*this);
}

namespace {
// "Name[3]" → ("Name", 3); a plain name is index 0.
std::pair<std::string_view, std::size_t> splitIndex(std::string_view segment) {
    if (segment.size() >= 3 && segment.back() == ']') {
        auto open = segment.rfind('[');
        std::size_t index = 0;
        // Without a '[' open is npos, and open + 1 wraps to 0: "ab]" gives "ab" here, still within
        // the segment, and the npos test below rejects it.
        auto digits = segment.substr(open + 1, segment.size() - open - 2);
        if (open != std::string_view::npos &&
            std::from_chars(digits.data(), digits.data() + digits.size(), index).ec == std::errc() &&
            !digits.empty())
            return {segment.substr(0, open), index};
    }
    // A bracket without a number in it belongs to the name, so "Name[x]" looks for an object
    // called just that.
    return {segment, 0};
}
} // namespace

SceneObject* findAmong(const std::vector<SceneObject*>& candidates, std::string_view segment) {
    auto [name, index] = splitIndex(segment);
    // The index counts down only on a matching name, thanks to the short circuit: "Leaf[2]" passes
    // two objects called Leaf and returns the third.
    for (SceneObject* c : candidates)
        if (c->name == name && index-- == 0) return c;
    return nullptr;
}

SceneObject* SceneObject::find(std::string_view path) const {
    const SceneObject* at = this;
    while (!path.empty() && at) {
        auto slash = path.find('/');
        auto segment = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        // Empty steps are skipped, so "A//B" is the same as "A/B", and an empty path gives this
        // object itself.
        if (segment.empty()) continue;
        at = findAmong(at->children_, segment);
    }
    return const_cast<SceneObject*>(at);
}

std::size_t SceneObject::siblingIndex() const {
    const auto& siblings =
        parent_ ? parent_->children_ : (isTemplate_ ? world().templates() : world().roots());
    // An object that is in no list, such as the root of a clone being assembled, gets the list's
    // size.
    return std::size_t(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

std::string SceneObject::path() const {
    // Walks up rather than recursing: a chain of objects may be deeper than the stack.
    std::vector<std::string> segments;
    const SceneObject* top = this;
    for (const SceneObject* at = this; at; at = at->parent_) {
        const auto& siblings =
            at->parent_ ? at->parent_->children_ : (at->isTemplate_ ? world().templates() : world().roots());
        // Counts the same way findAmong does, so the path leads back here: the third sibling
        // called Leaf becomes "Leaf[2]", the first stays "Leaf".
        std::size_t sameNameBefore = 0;
        for (SceneObject* s : siblings) {
            if (s == at) break;
            if (s->name == at->name) ++sameNameBefore;
        }
        segments.push_back(at->name + (sameNameBefore ? "[" + std::to_string(sameNameBefore) + "]" : ""));
        top = at;
    }
    std::string out;
    for (auto it = segments.rbegin(); it != segments.rend(); ++it)
        out += (out.empty() ? (top->isTemplate_ ? "@" : "/") : "/") + *it;
    return out;
}

std::uint64_t SceneObject::nextTransformStamp() {
    // One count for every world, so no two placements of any object ever share a stamp.
    static std::uint64_t last = 0;
    return ++last;
}

std::uint64_t SceneObject::restamp() const {
    // The current values become the ones to compare with, so the next look without a write returns
    // this same stamp.
    seenTransform_ = {localPosition, localRotation, localScale, parent_};
    ownStamp_ = nextTransformStamp();
    return ownStamp_;
}

namespace {

// glm::inverse(q), which is conjugate(q) / dot(q, q), and a / b: a division by exactly 1 changes
// no bit, so it is left out. Parents are mostly neither turned nor scaled (the people's root),
// and every person's place is written through them each frame.
glm::quat inverseOf(const glm::quat& q) {
    const float lengthSquared = glm::dot(q, q);
    return lengthSquared == 1.0f ? glm::conjugate(q) : glm::conjugate(q) / lengthSquared;
}

glm::vec3 dividedBy(const glm::vec3& a, const glm::vec3& b) {
    return b == glm::vec3(1.0f) ? a : a / b;
}

} // namespace

void SceneObject::setPosition(const glm::vec3& world) {
    localPosition = parent_ ? parent_->inverseTransformPoint(world) : world;
}

void SceneObject::setRotation(const glm::quat& world) {
    localRotation = parent_ ? inverseOf(parent_->rotation()) * world : world;
}

// Undoes transformPoint in reverse order: take off the position, turn back, divide by the scale.
// An axis of scale 0 is divided by 1 instead, which keeps infinities and NaN out of the result.
glm::vec3 SceneObject::inverseTransformPoint(const glm::vec3& world) const {
    const glm::vec3 scale = lossyScale();
    const glm::vec3 safe(scale.x != 0 ? scale.x : 1, scale.y != 0 ? scale.y : 1, scale.z != 0 ? scale.z : 1);
    return dividedBy(inverseOf(rotation()) * (world - position()), safe);
}

Component* SceneObject::add(const ComponentKind& kind) {
    return world().attach(*this, kind);
}

Component* SceneObject::addByKindName(std::string_view kindName) {
    const ComponentKind* kind = KindCatalog::find(kindName);
    assert(kind && "unknown component kind: register it with registerKinds<...>() first");
    return add(*kind);
}

void SceneObject::remove(Component* component) {
    // Null and components of other objects are ignored.
    if (component && &component->object() == this) world().destroy(component);
}

} // namespace throng
