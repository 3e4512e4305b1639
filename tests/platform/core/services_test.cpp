// The shared random generator, the local clock and the input model.

#include "platform/core/world.h"

#include <gtest/gtest.h>
#include <set>

namespace throng {
namespace {

TEST(DebugLog, ALongSessionKeepsTheNewestLinesAndTheTraceMark) {
    Log log;
    // One line short of the limit, so the next line fills the log exactly without dropping any.
    for (std::size_t i = 0; i < Log::kMaxLines - 1; ++i)
        log.info("old");
    log.info("before the mark");
    // Nothing has been taken yet, so the whole log comes back. The call also moves the mark to the
    // end, behind "before the mark".
    EXPECT_EQ(log.takeSinceMark().size(), Log::kMaxLines);
    log.info("after the mark");
    // A bound and not an exact size, so the log may drop several old lines at once.
    EXPECT_LE(log.lines().size(), Log::kMaxLines);
    EXPECT_EQ(log.lines().back().text, "after the mark");
    EXPECT_EQ(log.lines()[log.lines().size() - 2].text, "before the mark");
    const std::vector<LogLine> since = log.takeSinceMark();
    ASSERT_EQ(since.size(), 1u) << "dropping old lines keeps the mark on the same line";
    EXPECT_EQ(since[0].text, "after the mark");
}

TEST(Random, IntegerRangeNeverDrawsTheUpperBound) {
    Random r;
    r.seed(12345);
    std::set<int> seen;
    // With 10,000 draws over three values, missing one is practically impossible, and the fixed
    // seed makes each run the same.
    for (int i = 0; i < 10000; ++i)
        seen.insert(r.range(2, 5));
    EXPECT_EQ(seen, (std::set<int>{2, 3, 4}));
    EXPECT_EQ(r.range(7, 7), 7) << "an empty range gives its lower bound";
}

TEST(Random, TheSameSeedGivesTheSameNumbersAndPointsStayInside) {
    Random a, b;
    a.seed(99), b.seed(99);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(a.nextUint(), b.nextUint());
    for (int i = 0; i < 100; ++i) {
        EXPECT_LE(glm::length(a.insideUnitSphere()), 1.0f);
        EXPECT_LE(glm::length(a.insideUnitCircle()), 1.0f);
        const float f = a.range(-2.0f, 3.0f);
        EXPECT_GE(f, -2.0f);
        // Unlike the integer range, the float range is allowed to reach its upper bound here.
        EXPECT_LE(f, 3.0f);
    }
    std::vector<int> items{1, 2, 3, 4, 5, 6};
    a.shuffle(items);
    std::vector<int> sorted = items;
    // Sorting the shuffled items shows that none was lost or doubled.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// Points draw their coordinates in one fixed order, last coordinate first, whatever order the
// compiler gives a call's arguments. Each check uses a seed whose first try lands inside.
template <int N>
std::pair<std::uint32_t, glm::vec<N, float>> firstPointInside() {
    Random draws;
    // The loop has no upper limit but ends soon: a random point of the cube lies in the ball about
    // 52 percent of the time, and one of the square in the circle about 79 percent.
    for (std::uint32_t seed = 1;; ++seed) {
        draws.seed(seed);
        glm::vec<N, float> p;
        for (int i = N - 1; i >= 0; --i)
            p[i] = draws.range(-1.0f, 1.0f);
        // Points outside are skipped because the generator would draw again for them. Equal first
        // and last coordinates are skipped too, since swapping those two would give the same point
        // and hide a wrong order.
        if (glm::dot(p, p) <= 1.0f && p[0] != p[N - 1]) return {seed, p};
    }
}

TEST(Random, PointsDrawTheirCoordinatesLastFirstOnEveryCompiler) {
    Random r;
    const auto [sphereSeed, sphere] = firstPointInside<3>();
    // Puts r at the start of the same number sequence that produced the expected point.
    r.seed(sphereSeed);
    EXPECT_EQ(r.insideUnitSphere(), sphere);
    const auto [circleSeed, circle] = firstPointInside<2>();
    r.seed(circleSeed);
    EXPECT_EQ(r.insideUnitCircle(), circle);
}

TEST(LocalClock, AFixedClockMovesOnEveryReadAndWithEveryFrame) {
    World world;
    world.clock.fix(1000, 10);
    EXPECT_EQ(world.clock.nowTicks(), 1000);
    EXPECT_EQ(world.clock.nowTicks(), 1010);
    world.step(0.25);
    // The third read would give 1020 by itself. The frame adds 0.25 s, which is 2,500,000 ticks at
    // ten million a second.
    EXPECT_EQ(world.clock.nowTicks(), 1020 + 2'500'000);
}

TEST(LocalClock, TheRealClockCountsFromYearOne) {
    LocalClock clock;
    // Gives the years elapsed since the start of year one, using the mean Gregorian year of
    // 365.2425 days.
    const double years = double(clock.nowTicks()) / LocalClock::ticksPerSecond / (365.2425 * 86400);
    EXPECT_GT(years, 2020);
    EXPECT_LT(years, 2200);
}

TEST(Input, PointerAndKeysBecomeThisFramesState) {
    World world;
    Input& in = world.input;
    in.pointerDown({100, 200});
    in.keyDown(Key::D);
    // Input reported between frames becomes visible through the queries once a step has run.
    world.step(1.0 / 60);
    EXPECT_TRUE(in.pointerPressed());
    EXPECT_TRUE(in.pointerHeld());
    EXPECT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.touches()[0].phase, TouchPhase::Began);
    EXPECT_EQ(in.axis("Horizontal"), 1.0f);
    // No pointer movement in the frame the press begins; the held D drags like the pointer.
    EXPECT_EQ(in.axis("Mouse X"), in.keyDrag);

    in.pointerMove({130, 190});
    world.step(1.0 / 60);
    EXPECT_FALSE(in.pointerPressed());
    // The pointer went from 100 to 130, so 30 units are scaled, and the held D still adds its own
    // drag.
    EXPECT_FLOAT_EQ(in.axis("Mouse X"), 30 * in.pointerAxisSensitivity + in.keyDrag);
    // 200 to 190 gives -10: the sign follows the pointer coordinates without a flip.
    EXPECT_FLOAT_EQ(in.axis("Mouse Y"), -10 * in.pointerAxisSensitivity);
    EXPECT_EQ(in.touches()[0].phase, TouchPhase::Moved);

    in.pointerUp({130, 190});
    in.keyUp(Key::D);
    in.keyDown(Key::Escape);
    world.step(1.0 / 60);
    EXPECT_TRUE(in.pointerReleased());
    EXPECT_FALSE(in.pointerHeld());
    EXPECT_TRUE(in.backPressed());
    EXPECT_EQ(in.axis("Horizontal"), 0.0f);
    // Pressed states last a single frame, and the ended touch has left the list by now.
    world.step(1.0 / 60);
    EXPECT_FALSE(in.backPressed());
    EXPECT_EQ(in.touchCount(), 0);
}

} // namespace
} // namespace throng
