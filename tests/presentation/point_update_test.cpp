// Crowd labels: above the leader while it is in view, pinned inside the edge with an arrow when it
// is not, refreshed every frame, and gone once their leader is.

#include "crowd/agent.h"
#include "game/kinds.h"
#include "platform/core/world.h"
#include "platform/math/rotation.h"
#include "platform/ui/layout.h"
#include "presentation/point_update.h"

#include <gtest/gtest.h>

namespace throng {
namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr Color kRed{1, 0, 0, 1};

class PointUpdateTest : public ::testing::Test {
protected:
    void SetUp() override { registerAllKinds(); }

    // A camera at the origin looking along +z, and a leader whose body (first child) stands one
    // unit above its root.
    void build(glm::vec3 leaderAt) {
        auto load = world.loading();
        SceneObject* cameraObject = world.createObject("Camera");
        cameraObject->tag = "MainCamera";
        camera = cameraObject->add<Camera>();

        leader = world.createObject("Leader");
        leader->localPosition = leaderAt;
        world.createObject("Body", leader)->localPosition = {0, 1, 0};
        crowd = leader->add<Agent>();
        crowd->setEnabled(false); // only its fields are read here

        SceneObject* canvas = world.createObject("Canvas");
        canvas->add<Canvas>();
        label = world.createObject("Label", canvas);
        label->add<ScreenRect>()->sizeDelta = {160, 60};
        SceneObject* icon = world.createObject("Icon", label);
        arrow = world.createObject("Arrow", icon);
        background = world.createObject("Background", label)->add<RawImage>();
        amount = world.createObject("Amount", label)->add<Text>();
        name = world.createObject("Name", label)->add<Text>();
        auto* point = label->add<PointUpdate>();
        point->player = leader;
        point->m_icon = icon;
        point->txtname = name;
    }
    // Filled in after the leader's creation step, as the spawning code does.
    void nameTheCrowd(int size) {
        crowd->amount = size;
        crowd->myname = "Rex";
        crowd->color = kRed;
    }
    glm::vec2 labelAt() const { return screenRectOf(*label).center(); }
    float iconRoll() const { return math::toEulerDegrees(arrow->parent()->rotation()).z; }

    World world;
    Camera* camera = nullptr;
    SceneObject* leader = nullptr;
    Agent* crowd = nullptr;
    SceneObject* label = nullptr;
    SceneObject* arrow = nullptr;
    RawImage* background = nullptr;
    Text* amount = nullptr;
    Text* name = nullptr;
};

TEST_F(PointUpdateTest, InViewTheLabelFloatsAboveTheLeaderWithItsNameAndNoArrow) {
    build({0, -1, 10}); // body at the centre of the view
    nameTheCrowd(12);
    world.step(kFrame);

    EXPECT_FLOAT_EQ(camera->aspect, 0.56f) << "720/1280 to two decimals";
    EXPECT_EQ(background->color, kRed);
    EXPECT_EQ(name->text, "Rex");
    EXPECT_EQ(name->color, kRed);
    EXPECT_EQ(amount->text, "12");
    EXPECT_TRUE(name->object().activeSelf());
    EXPECT_FALSE(arrow->activeSelf());
    EXPECT_NEAR(labelAt().x, 360, 1e-3f);
    EXPECT_NEAR(labelAt().y, 840, 1e-3f) << "200 px above the projected body";
    EXPECT_NEAR(iconRoll(), 90, 1e-3f) << "leader straight below the view's centre";

    // An unmoved target is not written again: a nudge by hand survives the next frame.
    label->get<ScreenRect>()->anchoredPosition += glm::vec2(5, 0);
    world.step(kFrame);
    EXPECT_NEAR(labelAt().x, 365, 1e-3f);
}

TEST_F(PointUpdateTest, OutOfViewTheLabelIsPinnedInsideTheEdgeWithAnArrowAndALiveCount) {
    build({30, 0, 10}); // far off the right edge, body a little above mid height
    nameTheCrowd(12);
    world.step(kFrame);

    EXPECT_NEAR(labelAt().x, 720 - 60, 1e-3f);
    // 640 + 640 x 1 / (10 x tan 30° / sqrt(0.56)), the label having set the aspect to 0.56: the
    // projected height, inside the margins.
    EXPECT_NEAR(labelAt().y, 640 + 640 / (10 * std::tan(glm::radians(30.0f)) / std::sqrt(0.56f)), 0.05f);
    EXPECT_FALSE(name->object().activeSelf());
    EXPECT_TRUE(arrow->activeSelf());
    EXPECT_NEAR(iconRoll(), 180, 1e-3f) << "arrow turned towards the right";

    crowd->amount = 30;
    world.step(kFrame);
    EXPECT_EQ(amount->text, "30");
}

TEST_F(PointUpdateTest, ALabelRemovesItselfTheFrameAfterItsLeaderGoes) {
    build({0, -1, 10});
    nameTheCrowd(3);
    world.step(kFrame);
    const Ref<SceneObject> labelRef = label;

    world.destroy(leader);
    world.step(kFrame); // the leader goes at the end of this frame
    EXPECT_TRUE(labelRef);
    world.step(kFrame);
    EXPECT_FALSE(labelRef);
}

} // namespace
} // namespace throng
