// Navigation agents walking the yard.

#include "nav_yard.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace throng {
namespace {

using namespace testing_nav;

using NavAgents = Yard;

// Both halves are needed: an agent that was never sent anywhere has no path either, but its status
// is Invalid, and one still walking has a path.
bool arrived(const NavAgent& a) {
    return !a.hasPath() && a.pathStatus() == NavPathStatus::Complete;
}

TEST_F(NavAgents, GoAroundABuildingAndThenReportArrival) {
    NavAgent* agent = spawn({10, 0, 20});
    ASSERT_TRUE(agent->isOnNavMesh());
    EXPECT_EQ(agent->pathStatus(), NavPathStatus::Invalid) << "no destination yet";
    EXPECT_TRUE(std::isinf(agent->remainingDistance()));

    const glm::vec3 goal{30, 0, 20};
    ASSERT_TRUE(agent->setDestination(goal));
    bool facedItsWay = false;
    bool wentThroughTheBuilding = false;
    int frames = 0;
    // The condition doubles as a probe: it counts frames and gathers what happened along the way,
    // so a single frame inside the building is remembered after the walk has ended.
    const bool done = stepUntil([&] {
        ++frames;
        const glm::vec3 at = agent->object().position();
        wentThroughTheBuilding |= insideBuilding(at);
        const glm::vec3 v = agent->velocity();
        // Below 1 m/s the heading is not judged, which also keeps a zero velocity out of
        // normalize. A dot product above 0.95 means facing within about 18 degrees of the
        // movement, and one such frame is enough.
        if (glm::length(v) > 1.0f)
            facedItsWay |= glm::dot(agent->object().forward(), glm::normalize(v)) > 0.95f;
        return arrived(*agent);
    });
    ASSERT_TRUE(done) << "still " << agent->remainingDistance() << " m to go";
    EXPECT_FALSE(wentThroughTheBuilding);
    EXPECT_TRUE(facedItsWay);
    // Frames times the frame length is the walking time in seconds. The start and goal are 20 m
    // apart, so 20 / speed is the time a straight walk at full speed would need.
    EXPECT_GT(float(frames) * kFrame, 20.0f / agent->speed)
        << "the way around is longer than the straight line";
    EXPECT_LE(agent->remainingDistance(), 0.05f);
    EXPECT_EQ(agent->velocity(), glm::vec3(0.0f));
    EXPECT_LT(glm::distance(agent->object().position(), goal), 0.1f);

    // Standing there: nothing changes.
    const glm::vec3 restingAt = agent->object().position();
    stepFor(1.0f);
    EXPECT_EQ(agent->object().position(), restingAt);
    EXPECT_EQ(agent->pathStatus(), NavPathStatus::Complete);
}

// Alone on flat ground nothing pushes the agent or bends its move, so each frame on its way it
// moves by the velocity it reports after that frame (arriving stops it at once).
TEST_F(NavAgents, TheVelocityIsTheOneTheAgentLastMovedBy) {
    const struct {
        const char* name;
        NavAvoidance avoidance; // with velocity sampling, Detour's own update steps the crowd
    } cases[] = {{"the service's step", NavAvoidance::None}, {"Detour's own update", NavAvoidance::Low}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavCrowdSettings settings;
        settings.avoidance = c.avoidance;
        navigation().setCrowdSettings(settings);
        NavAgent* agent = spawn({5, 0, 5});
        ASSERT_TRUE(agent->setDestination({5, 0, 12}));
        // Taken before the first step, so that the first frame's displacement has a starting
        // point.
        glm::vec3 before = agent->object().position();
        float fastest = 0;
        const bool done = stepUntil(
            [&] {
                const glm::vec3 at = agent->object().position();
                // The displacement over one frame divided by its length is the velocity the agent
                // really moved by, measured independently of what it reports.
                const glm::vec3 moved = (at - before) / kFrame;
                before = at;
                fastest = std::max(fastest, glm::length(agent->velocity()));
                // This has to come before the comparison: on the arrival frame the agent has still
                // moved, yet already reports zero.
                if (arrived(*agent)) return true;
                // Only x and z are compared, so a change of height is not counted. The tolerance
                // leaves room for the rounding in the positions, which dividing by the short frame
                // magnifies.
                EXPECT_LT(glm::distance(glm::vec2(moved.x, moved.z),
                                        glm::vec2(agent->velocity().x, agent->velocity().z)),
                          2e-3f);
                return false;
            },
            5.0f);
        ASSERT_TRUE(done);
        EXPECT_GT(fastest, 0.9f * agent->speed);
        EXPECT_EQ(agent->velocity(), glm::vec3(0.0f)) << "arrived";

        // Sends the agent off again, so that there is a velocity above 1 m/s for the warp to
        // clear; after the arrival it was already zero.
        ASSERT_TRUE(agent->setDestination({5, 0, 2}));
        stepFor(0.5f);
        EXPECT_GT(glm::length(agent->velocity()), 1.0f);
        ASSERT_TRUE(agent->warp({10, 0, 5}));
        EXPECT_EQ(agent->velocity(), glm::vec3(0.0f)) << "warped";
        agent->object().setActive(false);
        EXPECT_EQ(agent->velocity(), glm::vec3(0.0f)) << "switched off";
    }
}

TEST_F(NavAgents, TwoCrowdsSwappingSidesPushPastEachOtherAroundTheBuildingAndAllArrive) {
    // Twenty on each side of the building, each heading for the mirror spot across it.
    std::vector<NavAgent*> agents;
    std::vector<glm::vec3> goals;
    // Four columns and five rows a side: west x runs from 6 to 10.5 and z from 13 to 27, and east
    // x is 40 minus west x. For i = 5, west is (7.5, 16.5) and east is (32.5, 16.5). Each goal is
    // therefore somebody else's starting place, and agents and goals are filled in step so that
    // one index serves both.
    for (int i = 0; i < 20; ++i) {
        const glm::vec3 west{6.0f + float(i % 4) * 1.5f, 0, 13.0f + float(i / 4) * 3.5f};
        const glm::vec3 east{40.0f - west.x, 0, west.z};
        agents.push_back(spawn(west));
        goals.push_back(east);
        agents.push_back(spawn(east));
        goals.push_back(west);
    }
    // Destinations are handed out only once everybody is in place and with no step in between, so
    // both crowds set off together and meet at the building.
    for (std::size_t i = 0; i < agents.size(); ++i)
        ASSERT_TRUE(agents[i]->setDestination(goals[i]));
    bool anyInside = false;
    const bool allThere = stepUntil(
        [&] {
            for (NavAgent* a : agents)
                anyInside |= insideBuilding(a->object().position(), -0.05f);
            return std::all_of(agents.begin(), agents.end(), [](NavAgent* a) { return arrived(*a); });
        },
        40.0f);
    // Counted only for the failure message, to tell a few stragglers from a crowd that is stuck.
    int left = 0;
    for (NavAgent* a : agents)
        left += !arrived(*a);
    EXPECT_TRUE(allThere) << left << " of " << agents.size() << " still walking";
    EXPECT_FALSE(anyInside);
    // Later arrivals may nudge those already standing, but not far.
    for (std::size_t i = 0; i < agents.size(); ++i)
        EXPECT_LT(glm::distance(agents[i]->object().position(), goals[i]), 2.0f) << i;
}

TEST_F(NavAgents, StopShortOfTheDestinationByTheStoppingDistance) {
    // An agent may stop up to 0.2 m nearer than its stopping distance. With 3 m it must end
    // between 2.8 and 3.01 m from the goal; with 0 the limit is the 0.05 m arrival tolerance plus
    // 0.01.
    const struct {
        float stoppingDistance;
        float leastLeft; // m still to go when it stops
    } cases[] = {{0.0f, 0.0f}, {1.0f, 0.8f}, {3.0f, 2.8f}};
    const glm::vec3 goal{8, 0, 34};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stoppingDistance);
        NavAgent* agent = spawn({8, 0, 5});
        agent->stoppingDistance = c.stoppingDistance;
        ASSERT_TRUE(agent->setDestination(goal));
        ASSERT_TRUE(stepUntil([&] { return arrived(*agent); }));
        const float left = glm::distance(agent->object().position(), goal);
        EXPECT_LE(left, std::max(c.stoppingDistance, 0.05f) + 0.01f);
        EXPECT_GE(left, c.leastLeft);
        EXPECT_LE(agent->remainingDistance(), std::max(c.stoppingDistance, 0.05f));
        EXPECT_EQ(agent->velocity(), glm::vec3(0.0f));
        // The agent stands at or near the goal that the next case walks to, so it has to go first.
        // Destroying takes effect in a later step, hence the step that follows.
        world.destroy(&agent->object());
        world.step(kFrame);
    }
}

TEST_F(NavAgents, ASwitchedOffAgentTakesNoDestinationAndStaysPut) {
    NavAgent* agent = spawn({5, 0, 5});
    const glm::vec3 start = agent->object().position();
    ASSERT_TRUE(agent->setDestination({35, 0, 5}));
    stepFor(0.5f);
    const glm::vec3 walkedTo = agent->object().position();
    // Makes sure the agent was really walking, or standing still after the switch-off would prove
    // nothing.
    EXPECT_GT(walkedTo.x, start.x + 0.5f);

    agent->setEnabled(false);
    // Emptied here so that the check below sees only what the refused call and the idle second
    // write: a switched-off agent refuses quietly, whereas one off the mesh logs an error.
    world.log.clear();
    EXPECT_FALSE(agent->setDestination({35, 0, 35}));
    stepFor(1.0f);
    EXPECT_EQ(agent->object().position(), walkedTo);
    EXPECT_EQ(agent->velocity(), glm::vec3(0.0f));
    EXPECT_FALSE(agent->hasPath());
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(world.log.lines().empty()) << world.log.lines().front().text;

    // Switched on again it walks from where it stood.
    agent->setEnabled(true);
    // Asked before any step: enabling alone puts the agent back on the mesh.
    EXPECT_TRUE(agent->isOnNavMesh());
    ASSERT_TRUE(agent->setDestination({35, 0, 5}));
    stepFor(0.5f);
    EXPECT_GT(agent->object().position().x, walkedTo.x + 0.5f);
}

TEST_F(NavAgents, AskingForTheSameDestinationAgainKeepsThePathAndItsLength) {
    NavAgent* agent = spawn({10, 0, 20});
    const glm::vec3 goal{30, 0, 20};
    ASSERT_TRUE(agent->setDestination(goal));
    // The remaining distance is infinite until the path has been found, so the comparisons below
    // need a finite value to start from.
    ASSERT_TRUE(stepUntil([&] { return std::isfinite(agent->remainingDistance()); }, 2.0f));

    float previous = agent->remainingDistance();
    EXPECT_GT(previous, 20.0f) << "measured along the way around the building";
    for (int frame = 0; frame < 120; ++frame) {
        // The distance is read straight after the repeated request and before the step. If the
        // request dropped the path, the infinite distance would show here, before a step had the
        // chance to find the path again.
        ASSERT_TRUE(agent->setDestination(goal));
        const float now = agent->remainingDistance();
        ASSERT_TRUE(std::isfinite(now)) << "frame " << frame;
        EXPECT_LE(now, previous + 1e-3f);
        EXPECT_FALSE(agent->pathPending());
        previous = now;
        world.step(kFrame);
    }
    // The request is repeated before arrival is tested, so arriving has to hold against a request
    // made in the same frame.
    ASSERT_TRUE(stepUntil([&] {
        agent->setDestination(goal);
        return arrived(*agent);
    }));
    EXPECT_TRUE(agent->setDestination(goal));
    EXPECT_LE(agent->remainingDistance(), 0.05f) << "arrival is kept";

    // A new destination is a new path, unknown until it is found.
    ASSERT_TRUE(agent->setDestination({30, 0, 35}));
    // No step lies between the request and this line, so the old path's length must already be
    // gone.
    EXPECT_TRUE(std::isinf(agent->remainingDistance()));
}

TEST_F(NavAgents, TheCrowdGrowsWithTheAgentsAndKeepsEveryWalk) {
    const int initialCapacity = navigation().crowdCapacity();
    // Ten walkers along the south side, then rows of standing agents north of the building.
    std::vector<NavAgent*> agents;
    for (int i = 0; i < 10; ++i)
        agents.push_back(spawn({2.0f + float(i) * 3.5f, 0, 3}));
    for (NavAgent* a : agents)
        ASSERT_TRUE(a->setDestination(a->object().position() + glm::vec3(0, 0, 8)));
    // One step gives the walkers their paths, so there are finite distances to compare after the
    // growth.
    world.step(kFrame);
    std::vector<float> before;
    for (NavAgent* a : agents)
        before.push_back(a->remainingDistance());

    // Ten more than twice the initial capacity, so doubling the crowd once would not be enough.
    const int total = 2 * initialCapacity + 10;
    // Rows of twenty, 1.8 m apart, starting at z = 27; the integer division picks the row. Spot 25
    // is column 5 of row 1: x = 10.5, z = 28.8.
    auto spot = [](int i) { return glm::vec3(1.5f + float(i % 20) * 1.8f, 0, 27.0f + float(i / 20) * 1.8f); };
    for (int i = 10; i < total; ++i)
        agents.push_back(spawn(spot(i - 10)));
    EXPECT_GE(navigation().crowdCapacity(), total);
    EXPECT_EQ(navigation().agentCount(), std::size_t(total));
    // The world has not been stepped since the distances were taken, so growing the crowd is all
    // that could have changed them. Paths have to survive it along with their lengths.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(agents[std::size_t(i)]->hasPath()) << i;
        EXPECT_NEAR(agents[std::size_t(i)]->remainingDistance(), before[std::size_t(i)], 1e-3f) << i;
    }
    for (std::size_t i = 0; i < agents.size(); ++i)
        EXPECT_TRUE(agents[i]->isOnNavMesh()) << i;

    ASSERT_TRUE(stepUntil(
        [&] {
            return std::all_of(agents.begin(), agents.begin() + 10, [](NavAgent* a) { return arrived(*a); });
        },
        10.0f));
    // Everybody goes 2 m the same way, so the rows do not walk into each other. Having covered
    // more than 1 m after two seconds counts as walking.
    for (int i = 10; i < total; ++i)
        ASSERT_TRUE(agents[std::size_t(i)]->setDestination(spot(i - 10) - glm::vec3(0, 0, 2)));
    stepFor(2.0f);
    int walked = 0;
    for (int i = 10; i < total; ++i)
        walked += glm::distance(agents[std::size_t(i)]->object().position(), spot(i - 10)) > 1.0f;
    EXPECT_EQ(walked, total - 10) << "every agent added after the growth walks";
    EXPECT_TRUE(world.log.lines().empty());
}

// A new match is set up in the frame that destroys the last one's people: their places in a full
// crowd go to the newcomers rather than doubling the crowd.
TEST_F(NavAgents, AFullCrowdGivesThePlacesOfAgentsBeingDestroyedToNewcomers) {
    const int capacity = navigation().crowdCapacity();
    auto spot = [](int i) { return glm::vec3(1.5f + float(i % 20) * 1.8f, 0, 27.0f + float(i / 20) * 1.8f); };
    std::vector<NavAgent*> leaving;
    // Fills the crowd exactly to its capacity, so that a single extra place would force it to
    // grow.
    for (int i = 0; i < capacity; ++i)
        leaving.push_back(spawn(spot(i)));
    world.step(kFrame);
    for (NavAgent* a : leaving)
        world.destroy(&a->object());

    std::vector<NavAgent*> coming;
    // These spawn before the next step, while the destroyed objects still exist; that is also why
    // the old pointers can still be asked below. Each newcomer stands 1 m south of the place it
    // takes over.
    for (int i = 0; i < capacity; ++i)
        coming.push_back(spawn(spot(i) - glm::vec3(0, 0, 1)));
    EXPECT_EQ(navigation().crowdCapacity(), capacity);
    for (NavAgent* a : leaving)
        EXPECT_FALSE(a->isOnNavMesh()) << "an agent on its way out holds no place";
    for (std::size_t i = 0; i < coming.size(); ++i) {
        EXPECT_TRUE(coming[i]->isOnNavMesh()) << i;
        ASSERT_TRUE(coming[i]->setDestination(spot(int(i)) - glm::vec3(0, 0, 3))) << i;
    }
    stepFor(1.0f);
    // After the steps the count must be the newcomers alone; leavers still counted would make it
    // twice the capacity.
    EXPECT_EQ(navigation().agentCount(), std::size_t(capacity));
    for (std::size_t i = 0; i < coming.size(); ++i)
        EXPECT_GT(glm::distance(coming[i]->object().position(), spot(int(i)) - glm::vec3(0, 0, 1)), 0.5f)
            << i;
    EXPECT_TRUE(world.log.lines().empty());
}

TEST_F(NavAgents, AgentsOffTheMeshSayWhereAndAgentsMadeBeforeTheMeshJoinIt) {
    NavAgent* onRoof = spawn({20, 5, 20}, "OnTheRoof");
    EXPECT_FALSE(onRoof->isOnNavMesh());
    EXPECT_FALSE(onRoof->setDestination({5, 0, 5}));
    // An assertion rather than an expectation, because back() below needs at least one line.
    ASSERT_FALSE(world.log.lines().empty());
    EXPECT_TRUE(world.log.lines().back().isError);
    EXPECT_NE(world.log.lines().back().text.find("/OnTheRoof"), std::string::npos)
        << world.log.lines().back().text;

    // The fixture's world already has its mesh, so a separate one is needed to add an agent first
    // and build afterwards. The build itself must take the waiting agent in: it is asked again
    // with no step between.
    World early;
    SceneObject* o = early.createObject("Early");
    o->setPosition({5, 0, 5});
    NavAgent* agent = o->add<NavAgent>();
    EXPECT_FALSE(agent->isOnNavMesh());
    EXPECT_FALSE(agent->setDestination({35, 0, 5})) << "no mesh yet";
    ASSERT_TRUE(early.service<Navigation>().build(yardGeometry()).ok);
    EXPECT_TRUE(agent->isOnNavMesh());
    EXPECT_TRUE(agent->setDestination({35, 0, 5}));
}

TEST_F(NavAgents, WarpingOrMovingTheObjectPutsTheAgentThere) {
    NavAgent* agent = spawn({5, 0, 5});
    ASSERT_TRUE(agent->setDestination({5, 0, 35}));
    stepFor(0.5f);

    ASSERT_TRUE(agent->warp({35, 0, 5}));
    EXPECT_LT(glm::distance(agent->object().position(), glm::vec3(35, 0, 5)), 0.05f);
    EXPECT_FALSE(agent->hasPath()) << "a warp drops the path";
    // Half a second of standing shows that no remnant of the old walk pulls the agent away.
    stepFor(0.5f);
    EXPECT_LT(glm::distance(agent->object().position(), glm::vec3(35, 0, 5)), 0.05f);
    EXPECT_FALSE(agent->warp({20, 0, 20})) << "inside the building";

    // Moved by other code while walking: it carries on to its destination from there.
    ASSERT_TRUE(agent->warp({35, 0, 5}));
    ASSERT_TRUE(agent->setDestination({35, 0, 35}));
    stepFor(0.2f);
    agent->object().setPosition({33, 0, 8});
    world.step(kFrame);
    // The allowance covers the one frame of walking that follows the move. No destination is set
    // again, so reaching (35, 35) below depends on the old one being kept.
    EXPECT_LT(glm::distance(agent->object().position(), glm::vec3(33, 0, 8)), 0.2f);
    ASSERT_TRUE(stepUntil([&] { return arrived(*agent); }));
    EXPECT_LT(glm::distance(agent->object().position(), glm::vec3(35, 0, 35)), 0.1f);
}

TEST_F(NavAgents, AStoppedAgentStandsButKeepsItsPath) {
    NavAgent* agent = spawn({5, 0, 5});
    ASSERT_TRUE(agent->setDestination({5, 0, 35}));
    stepFor(1.0f);
    agent->isStopped = true;
    // Time to come to rest before the position is noted; the half second after that is the real
    // test of standing still.
    stepFor(1.0f);
    const glm::vec3 stoodAt = agent->object().position();
    stepFor(0.5f);
    EXPECT_LT(glm::distance(agent->object().position(), stoodAt), 1e-3f);
    EXPECT_LT(glm::length(agent->velocity()), 1e-3f);
    EXPECT_TRUE(agent->hasPath());
    EXPECT_TRUE(std::isfinite(agent->remainingDistance()));

    // No new destination is given: clearing the flag alone must resume the kept path.
    agent->isStopped = false;
    ASSERT_TRUE(stepUntil([&] { return arrived(*agent); }));
}

TEST_F(NavAgents, ANarrowNeighbourRangeLetsHeadOnWalkersPassThroughEachOther) {
    struct Case {
        const char* name;
        float neighbourRange; // x radius; 0 keeps the crowd's
        bool keepApart;
    };
    // Two agents of equal radius touch at two radii. A range of 2.5 radii sees the other half a
    // radius before that, while a range of 1 notices it only when they already overlap.
    const Case cases[] = {
        {"the crowd's range", 0.0f, true},
        {"wide enough to see the other coming", 2.5f, true},
        {"too short to see the other before touching", 1.0f, false},
    };
    for (const Case& c : cases) {
        NavAgent* east = spawn({5, 0, 5});
        NavAgent* west = spawn({13, 0, 5});
        // Set while walking: the crowd takes the new range from the next step.
        ASSERT_TRUE(east->setDestination({13, 0, 5}));
        ASSERT_TRUE(west->setDestination({5, 0, 5}));
        stepFor(0.2f);
        east->neighbourRange = west->neighbourRange = c.neighbourRange;
        // Starts at infinity so that the first frame's distance always replaces it.
        float closest = std::numeric_limits<float>::infinity();
        // The result is ignored on purpose of the check: the run ends when the two have swapped
        // sides or after six seconds, and only the closest distance is judged.
        stepUntil(
            [&] {
                closest =
                    std::min(closest, glm::distance(east->object().position(), west->object().position()));
                return east->object().position().x > 12 && west->object().position().x < 6;
            },
            6.0f);
        const float touching = east->radius + west->radius;
        if (c.keepApart) {
            EXPECT_GT(closest, 0.9f * touching) << c.name;
        } else {
            EXPECT_LT(closest, 0.5f * touching) << c.name;
        }
        // Both end near the places where the next case spawns its pair, so they are switched off
        // to keep out of its way.
        east->object().setActive(false);
        west->object().setActive(false);
    }
}

// Where everybody stands, faces and is heading after a busy few seconds in the yard: six hundred
// agents under one parent, criss-crossing, some moved by other code on the way and some sent
// elsewhere. Compared as bytes.
std::vector<float> busyYardOn(int threads) {
    // Each run gets its own world, so nothing carries over from the one it is compared with.
    World world;
    Navigation& navigation = world.service<Navigation>();
    navigation.setThreads(threads);
    // The function returns a value, and a fatal ASSERT may only be used in functions returning
    // void.
    EXPECT_TRUE(navigation.build(yardGeometry()).ok);
    SceneObject* people = world.createObject("People");
    std::vector<NavAgent*> agents;
    // A grid of 1.5 m, 26 by 26 places from 1 to 38.5, less those at the building, cut off at 600
    // agents. Both loops test the size so that the cut works in the middle of a row.
    for (float z = 1.0f; z < 39.5f && agents.size() < 600; z += 1.5f)
        for (float x = 1.0f; x < 39.5f && agents.size() < 600; x += 1.5f) {
            if (insideBuilding({x, 0, z}, 1.0f)) continue;
            SceneObject* o = world.createObject("Walker");
            o->setParent(people);
            o->setPosition({x, 0, z});
            agents.push_back(o->add<NavAgent>());
        }
    for (std::size_t i = 0; i < agents.size(); ++i) {
        const glm::vec3 at = agents[i]->object().position();
        // The goal is the start mirrored through (20, 20), so (1, 1) heads for (39, 39) and the
        // paths cross around the middle.
        agents[i]->setDestination({40.0f - at.x, 0, 40.0f - at.z});
    }
    for (int frame = 0; frame < 240; ++frame) {
        // True at frames 30, 90, 150 and 210. The first index is then 2, 6, 3 and 0, so each round
        // disturbs a different seventh of the agents. Steps of seven alternate between odd and
        // even, which mixes shifted agents with redirected ones.
        if (frame % 60 == 30)
            for (std::size_t i = std::size_t(frame) % 7; i < agents.size(); i += 7) {
                SceneObject& o = agents[i]->object();
                if (i % 2)
                    o.setPosition(o.position() + glm::vec3(0.3f, 0, 0));
                else
                    agents[i]->setDestination({float(i % 40), 0, 2});
            }
        world.step(kFrame);
    }
    std::vector<float> state;
    for (const NavAgent* a : agents) {
        const glm::vec3 at = a->object().position();
        const glm::quat facing = a->object().rotation();
        // Nine floats an agent: three for position, four for rotation, then distance and status.
        // The size check in the test relies on this number.
        state.insert(state.end(), {at.x, at.y, at.z, facing.w, facing.x, facing.y, facing.z,
                                   a->remainingDistance(), float(a->pathStatus())});
    }
    return state;
}

TEST(NavAgentThreads, SharingTheWorkOverThreadsMovesEveryAgentTheSame) {
    const std::vector<float> alone = busyYardOn(1);
    ASSERT_EQ(alone.size(), 600u * 9);
    for (const int threads : {2, 4}) {
        const std::vector<float> shared = busyYardOn(threads);
        ASSERT_EQ(shared.size(), alone.size());
        // Comparing bytes is stricter than comparing floats: even 0 and -0 count as different, so
        // a changed order of additions would show.
        EXPECT_EQ(std::memcmp(shared.data(), alone.data(), alone.size() * sizeof(float)), 0)
            << threads << " threads";
    }
    // A second run on one thread shows that the scene repeats itself at all; without that, a
    // difference between thread counts could not be blamed on the threads.
    const std::vector<float> again = busyYardOn(1);
    EXPECT_EQ(std::memcmp(again.data(), alone.data(), alone.size() * sizeof(float)), 0)
        << "one thread, twice";
}

} // namespace
} // namespace throng
