// Sharing a loop over worker threads: every step runs once, in ranges that cover the loop, on no
// more lanes than there are threads; short loops stay on the caller.

#include "platform/core/workers.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace throng {
namespace {

TEST(Workers, EveryStepRunsOnceInRangesThatCoverTheLoop) {
    struct Case {
        const char* name;
        int threads;
        std::size_t count;
        std::size_t minimumShare;
        std::size_t lanes; // that take part
    };
    const Case cases[] = {
        {"one thread", 1, 1000, 1, 1},
        {"shared evenly", 4, 1000, 10, 4},
        {"fewer shares than threads", 8, 30, 10, 3},
        {"too short to share", 4, 19, 10, 1},
        {"share of zero counts as one", 3, 2, 0, 2},
        {"empty loop", 4, 0, 1, 0},
    };
    for (const Case& c : cases) {
        Workers workers(c.threads);
        EXPECT_EQ(workers.threads(), std::max(c.threads, 1)) << c.name;
        std::vector<std::atomic<int>> runs(c.count);
        std::mutex mutex;
        std::set<std::size_t> lanes;
        std::set<std::thread::id> threadsSeen;
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        // Many loops in a row: a lane that missed or repeated a hand-out shows up as a count off.
        constexpr int kLoops = 200;
        for (int loop = 0; loop < kLoops; ++loop)
            workers.forEach(c.count, c.minimumShare,
                            [&](std::size_t lane, std::size_t begin, std::size_t end) {
                                for (std::size_t i = begin; i < end; ++i)
                                    ++runs[i];
                                std::lock_guard lock(mutex);
                                lanes.insert(lane);
                                threadsSeen.insert(std::this_thread::get_id());
                                if (loop == 0) ranges.emplace_back(begin, end);
                            });
        for (std::size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(runs[i].load(), kLoops) << c.name << ": step " << i;
        EXPECT_EQ(lanes.size(), c.lanes) << c.name;
        EXPECT_LE(threadsSeen.size(), c.lanes) << c.name;
        if (c.lanes == 1) {
            EXPECT_EQ(*threadsSeen.begin(), std::this_thread::get_id()) << c.name << ": runs on the caller";
        }
        std::sort(ranges.begin(), ranges.end());
        std::size_t next = 0;
        for (const auto& [begin, end] : ranges) {
            EXPECT_EQ(begin, next) << c.name << ": ranges follow on";
            EXPECT_GE(end - begin, std::max<std::size_t>(c.minimumShare, 1)) << c.name;
            next = end;
        }
        EXPECT_EQ(next, c.count) << c.name;
    }
}

} // namespace
} // namespace throng
