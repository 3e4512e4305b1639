/*
 * Labels one crowd leader on screen. onStart copies the leader's name and colour and finds the
 * camera and the count text; tick then projects the leader each frame and either floats the label
 * above it or pins it to the screen's edge. The result of that projection also decides whether the
 * name or the arrow is shown. The label removes itself once its leader is gone.
 */
#include "presentation/point_update.h"

#include "platform/core/codecs.h"
#include "platform/math/game_math.h"
#include "platform/math/rotation.h"
#include "presentation/edge_clamp.h"

#include <cmath>
#include <string>

namespace throng {

namespace {

constexpr float kHeightAboveLeader = 200; // px the label stands above the projected point
constexpr float kDegreesPerRadian = 57.29578f;

} // namespace

// Each lookup may fail on its own: without a leader or its Agent the name and colours stay as the
// scene set them, and without a camera tick never places the label.
void PointUpdate::onStart() {
    mainCamera = Camera::main(world());
    if (!mainCamera)
        log().error("PointUpdate " + object().path() + ": no main camera, so the label cannot be placed");
    SceneObject* leader = player.get();
    if (leader)
        playerAgent = leader->get<Agent>();
    else
        log().error("PointUpdate " + object().path() + ": player was not set when the label was cloned");
    const Agent* crowd = playerAgent.get();

    // Name and colour are copied just this once, so a later change on the Agent does not reach the
    // label.
    if (auto* background = object().getInChildren<RawImage>(); background && crowd)
        background->color = crowd->color;
    amountText = object().getInChildren<Text>();

    if (Camera* camera = mainCamera.get()) {
        const Screen& screen = world().screen;
        // Two decimals, halves to even: 720 x 1280 gives 0.56, not 0.5625.
        camera->aspect = math::roundHalfToEven(screen.width / screen.height * 100) / 100;
    }
    if (Text* name = txtname.get(); name && crowd) {
        name->text = crowd->myname;
        name->color = crowd->color;
    }
}

void PointUpdate::tick() {
    const SceneObject* leader = player.get();
    if (!leader) {
        world().destroy(&object());
        return;
    }
    const Camera* camera = mainCamera.get();
    if (!camera) return;

    // Aimed at the leader's first child (its body), not its root at the feet.
    const SceneObject* body = leader->child(0);
    const glm::vec3 aimedAt = body ? body->position() : leader->position();
    // The arrow's angle comes from the leader's root in camera space, while the label's place
    // comes from the body.
    const glm::vec3 inView = camera->object().inverseTransformPoint(leader->position());
    // With x before y the angle is 0 straight up and grows to the right. A leader straight above
    // turns the icon to -90 degrees, one straight to the right to -180.
    const float arrowAngle = std::atan2(inView.x, inView.y);

    const EdgeProjection projected = projectForEdgeMarker(*camera, aimedAt);
    m_outOfScreen = projected.outOfScreen;
    glm::vec3 screenPoint = projected.screenPoint;
    if (m_outOfScreen) {
        const Screen& screen = world().screen;
        // Pinned labels skip the lift above the leader and leave lastPos alone, which tracks only
        // in-view placements.
        screenPoint = clampToScreenEdges(screenPoint, {screen.width, screen.height}, m_edgeBuffer);
        placeOnScreen(object(), screenPoint);
    } else {
        screenPoint.y += kHeightAboveLeader;
        const glm::vec3 moved = screenPoint - lastPos;
        if (glm::dot(moved, moved) > 0) {
            placeOnScreen(object(), screenPoint);
            lastPos = screenPoint;
        }
    }

    if (Text* name = txtname.get()) name->object().setActive(!m_outOfScreen);
    if (SceneObject* icon = m_icon.get()) {
        if (SceneObject* arrow = icon->child(0)) arrow->setActive(m_outOfScreen);
        icon->setRotation(math::fromEulerDegrees({0, 0, arrowAngle * -kDegreesPerRadian - 90}));
    }
    // The crowd size changes during play, so it is read anew each frame, at the edge as well as in
    // view.
    if (Text* amount = amountText.get(); amount && playerAgent)
        amount->text = std::to_string(playerAgent->amount);
}

glm::vec3 PointUpdate::Vector3Maxamize(glm::vec3 vector) const {
    return scaleByLargestComponent(vector);
}

// playerAgent, amountText and mainCamera are not bound here because onStart looks them up.
void PointUpdate::describe(KindBuilder<PointUpdate>& k) {
    k.field("player", &PointUpdate::player);
    k.needed("m_icon", &PointUpdate::m_icon);
    k.field("m_edgeBuffer", &PointUpdate::m_edgeBuffer);
    k.needed("txtname", &PointUpdate::txtname);
}

} // namespace throng
