// Timed calls by operation name and delayed routines, both in game time and owned.

#include "platform/core/codecs.h"
#include "platform/core/world.h"

#include <gtest/gtest.h>

namespace throng {
namespace {

struct Caller : Component {
    static constexpr const char* kindName = "TestCaller";
    // Borrowed from the fixture. ping and pong use it unchecked, so it must be set before any
    // timed call comes due.
    std::vector<std::string>* calls = nullptr;
    std::int64_t firedAtFrame = -1;
    int stepsDone = 0;

    // invoke() finds an operation by the name given here. A name that is not listed is logged and
    // nothing is scheduled.
    static void describe(KindBuilder<Caller>& k) {
        k.operation("ping", &Caller::ping);
        k.operation("pong", &Caller::pong);
    }
    void ping() {
        calls->push_back("ping");
        firedAtFrame = time().frameCount();
    }
    void pong() { calls->push_back("pong"); }

    // stepsDone rises only after each wait has ended, so it counts completed waits.
    Routine waitTwice(double each) {
        co_await seconds(each);
        ++stepsDone;
        co_await seconds(each);
        ++stepsDone;
    }
    // Never returns by itself; it ends when stopped or with its owner. It counts before its first
    // wait, so stepsDone is 1 as soon as it is started.
    Routine everyFrame() {
        for (;;) {
            ++stepsDone;
            co_await nextFrame();
        }
    }
};

class Scheduling : public ::testing::Test {
protected:
    void SetUp() override {
        registerKinds<Caller>();
        caller = world.createObject("Caller")->add<Caller>();
        caller->calls = &calls;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            world.step(1.0 / 60);
    }
    World world;
    Caller* caller = nullptr;
    std::vector<std::string> calls;
};

TEST_F(Scheduling, ACallPointThreeSecondsAheadIsDueAfterExactlyEighteenFrames) {
    caller->invoke("ping", 0.3);
    // 0.3 s at 60 frames a second is 18 frames. 1/60 has no exact binary form, so checking both 17
    // and 18 catches a rounding error of one frame either way.
    frames(17);
    EXPECT_TRUE(calls.empty());
    frames(1);
    EXPECT_EQ(calls, std::vector<std::string>{"ping"});
    EXPECT_EQ(caller->firedAtFrame, 18);
}

TEST_F(Scheduling, CallsDueTogetherRunInScheduleOrderAndRepeatsAllRun) {
    caller->invoke("ping", 0.2); // scheduled first, due last
    caller->invoke("pong", 0.1);
    caller->invoke("ping", 0.1);
    caller->invoke("ping", 0.1);
    // Six frames make 0.1 s. The two equal ping calls are not merged, and the one scheduled first
    // runs in the second batch, at 0.2 s.
    frames(6);
    EXPECT_EQ(calls, (std::vector<std::string>{"pong", "ping", "ping"}));
    frames(6);
    EXPECT_EQ(calls, (std::vector<std::string>{"pong", "ping", "ping", "ping"}));
}

TEST_F(Scheduling, CallsAndRoutinesEndWithTheirOwner) {
    caller->invoke("ping", 0.1);
    caller->startRoutine(caller->everyFrame());
    EXPECT_EQ(caller->stepsDone, 1) << "a routine runs at once up to its first wait";
    EXPECT_EQ(world.runningRoutines(), 1u);
    world.destroy(&caller->object());
    // The first frame carries out the destruction, and the rest pass the time ping was due. From
    // here on caller is dangling, so only the world is asked.
    frames(10);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(world.pendingTimedCalls(), 0u);
    EXPECT_EQ(world.runningRoutines(), 0u);
}

TEST_F(Scheduling, AnUnknownOperationIsLoggedNotScheduled) {
    caller->invoke("nope", 0.1);
    EXPECT_EQ(world.pendingTimedCalls(), 0u);
    EXPECT_TRUE(world.log.contains("TestCaller on /Caller has no operation \"nope\""));
}

TEST_F(Scheduling, CancelledCallsDoNotRun) {
    caller->invoke("ping", 0.1);
    caller->invoke("pong", 0.1);
    // Cancelling goes by operation name and leaves pong scheduled for the same moment.
    caller->cancelInvoke("ping");
    EXPECT_FALSE(caller->isInvoking("ping"));
    frames(10);
    EXPECT_EQ(calls, std::vector<std::string>{"pong"});
}

TEST_F(Scheduling, RoutinesWaitInScaledGameTime) {
    world.time.timeScale = 0.5f;
    caller->startRoutine(caller->waitTwice(0.5));
    // At half speed a frame is 1/120 s of game time, so 0.5 s takes 60 frames. The second wait is
    // counted from the end of the first and finishes at frame 120.
    frames(59);
    EXPECT_EQ(caller->stepsDone, 0) << "0.5 s of game time is 60 frames at half speed";
    frames(1);
    EXPECT_EQ(caller->stepsDone, 1);
    frames(60);
    EXPECT_EQ(caller->stepsDone, 2);
    EXPECT_EQ(world.runningRoutines(), 0u) << "a finished routine is freed";
}

TEST_F(Scheduling, ARoutineStoppedByHandleRunsNoMore) {
    RoutineHandle h = caller->startRoutine(caller->everyFrame());
    frames(3);
    // One step at the start and one in each of three frames.
    EXPECT_EQ(caller->stepsDone, 4);
    caller->stopRoutine(h);
    EXPECT_FALSE(h);
    frames(3);
    EXPECT_EQ(caller->stepsDone, 4);
}

TEST_F(Scheduling, TimeScaleSlowsGameTimeButNotUnscaledTime) {
    world.time.timeScale = 0.5f;
    frames(60);
    EXPECT_NEAR(world.time.time(), 0.5, 1e-6);
    EXPECT_NEAR(world.time.unscaledTime(), 1.0, 1e-6);
    EXPECT_NEAR(world.time.deltaTime(), 1.0 / 120, 1e-7);
    // A frame far longer than maxDeltaTime is cut to that limit, and the limit holds for unscaled
    // time too.
    world.step(5.0); // a stall
    EXPECT_NEAR(world.time.unscaledDeltaTime(), world.time.maxDeltaTime, 1e-6);
}

} // namespace
} // namespace throng
