/*
 * Turns pointer input into moves of one object held at a fixed screen depth. A press casts a ray
 * and, if this object is hit first, beginDrag stores depth and grip offset. While the pointer
 * stays held, drag rebuilds the position from those two values; release clears dragged_.
 */
#include "presentation/draggable_script.h"

#include "platform/core/codecs.h"
#include "platform/physics/body.h"
#include "platform/view/camera.h"

namespace throng {

void DraggableScript::describe(KindBuilder<DraggableScript>& k) {
    k.field("screenPoint", &DraggableScript::screenPoint);
    k.field("offset", &DraggableScript::offset);
}

void DraggableScript::onStart() {
    if (!get<RigidBody>())
        log().error("DraggableScript " + object().path() +
                    ": the object has no RigidBody, so dragging cannot move it");
}

void DraggableScript::tick() {
    if (input().pointerPressed()) {
        dragged_ = pressedOnThis();
        if (dragged_) beginDrag();
        // The press frame only records the grip; moving starts with the next held frame.
        return;
    }
    if (!input().pointerHeld()) {
        dragged_ = false;
        return;
    }
    if (dragged_) drag();
}

// The pointer's ray from the main camera finds this object's collider before any other.
bool DraggableScript::pressedOnThis() {
    const Camera* camera = Camera::main(world());
    if (!camera) return false;
    const glm::vec2 pointer = input().pointerPosition();
    const Ray ray = camera->screenPointToRay(glm::vec3(pointer, 0.0f));
    // Both capsule ends at the ray's origin and radius 0 make this a plain ray; the loop below
    // finds the nearest hit without relying on their order.
    world().service<Physics>().capsuleCast(ray.origin, ray.origin, 0.0f, ray.direction, camera->farClip,
                                           hits_);
    const CastHit* nearest = nullptr;
    for (const CastHit& hit : hits_)
        if (!nearest || hit.distance < nearest->distance) nearest = &hit;
    return nearest && &nearest->collider->object() == &object();
}

void DraggableScript::beginDrag() {
    // Relies on pressedOnThis having found the main camera earlier in the same tick.
    const Camera* camera = Camera::main(world());
    const glm::vec3 position = object().position();
    screenPoint = camera->worldToScreenPoint(position);
    const glm::vec2 pointer = input().pointerPosition();
    // Keeps the object from jumping to the pointer: gripped at x 1.5 while standing at 2, the
    // offset is 0.5, so a pointer at 3 puts it at 3.5.
    offset = position - camera->screenToWorldPoint(glm::vec3(pointer, screenPoint.z));
}

void DraggableScript::drag() {
    const Camera* camera = Camera::main(world());
    RigidBody* body = get<RigidBody>();
    if (!camera || !body) return;
    const glm::vec2 pointer = input().pointerPosition();
    object().setPosition(camera->screenToWorldPoint(glm::vec3(pointer, screenPoint.z)) + offset);
    // Held in the hand: speed gathered from gravity meanwhile would fling it off when let go.
    body->velocity = glm::vec3(0.0f);
    if (auto* collider = get<Collider>()) world().service<Physics>().sync(*collider);
}

} // namespace throng
