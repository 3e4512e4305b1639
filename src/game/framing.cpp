/*
 * Counts the tagged people the main camera frames by walking the active hierarchy depth first and
 * projecting each position into the viewport.
 */
#include "game/framing.h"

#include "platform/view/camera.h"

namespace throng {

namespace {

template <class Visit>
void forEachActive(const std::vector<SceneObject*>& objects, Visit&& visit) {
    for (SceneObject* o : objects) {
        // An inactive object ends the descent, so nothing below it is counted.
        if (!o->activeInHierarchy()) continue;
        visit(*o);
        forEachActive(o->children(), visit);
    }
}

} // namespace

int peopleInView(World& world) {
    const Camera* camera = Camera::main(world);
    if (!camera) return 0;
    int count = 0;
    forEachActive(world.roots(), [&](const SceneObject& o) {
        if (o.tag != "Npc" && o.tag != "Player") return;
        const glm::vec3 v = camera->worldToViewportPoint(o.position());
        count += v.z > 0 && v.x >= 0 && v.x <= 1 && v.y >= 0 && v.y <= 1;
    });
    return count;
}

} // namespace throng
