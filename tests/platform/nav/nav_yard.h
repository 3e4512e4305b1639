#pragma once
// A small yard for navigation tests: 40 x 40 m of ground with one 10 x 10 m building in the
// middle (x and z from 15 to 25, 5 m tall).

#include "platform/core/world.h"
#include "platform/nav/nav_agent.h"
#include "platform/nav/navigation.h"

#include <functional>
#include <gtest/gtest.h>

namespace throng::testing_nav {

inline constexpr float kFrame = 1.0f / 60.0f;

inline NavGeometry yardGeometry() {
    NavGeometry g;
    addGroundRectangle(g, {0, 0}, {40, 40});
    g.holes.push_back({{20, 2.5f, 20}, {5, 2.5f, 5}});
    return g;
}

inline bool insideBuilding(const glm::vec3& p, float margin = 0.0f) {
    return p.x > 15 - margin && p.x < 25 + margin && p.z > 15 - margin && p.z < 25 + margin;
}

class Yard : public ::testing::Test {
protected:
    void SetUp() override {
        const NavBuildReport report = navigation().build(yardGeometry());
        ASSERT_TRUE(report.ok) << report.error;
    }

    Navigation& navigation() { return world.service<Navigation>(); }

    NavAgent* spawn(const glm::vec3& at, const char* name = "Walker") {
        SceneObject* o = world.createObject(name);
        o->setPosition(at);
        return o->add<NavAgent>();
    }

    // Steps frames until the condition holds; false if it never did within the time.
    bool stepUntil(const std::function<bool()>& done, float seconds = 20.0f) {
        for (int i = 0; i < int(seconds / kFrame); ++i) {
            if (done()) return true;
            world.step(kFrame);
        }
        return done();
    }
    void stepFor(float seconds) {
        for (int i = 0; i < int(seconds / kFrame); ++i)
            world.step(kFrame);
    }

    World world;
};

} // namespace throng::testing_nav
