/*
 * Hands one loop at a time to a fixed pool: forEach publishes it under the mutex, wakes the pool,
 * runs lane 0 itself and waits for the other lanes. The generation number tells a pool thread that
 * there is a loop it has not seen yet.
 */
#include "platform/core/workers.h"

#include <algorithm>

namespace throng {

Workers::Workers(int threads) {
    for (int lane = 1; lane < threads; ++lane)
        pool_.emplace_back([this, lane] { work(std::size_t(lane)); });
}

Workers::~Workers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    pool_.clear(); // joins
}

void Workers::runShare(std::size_t lane) {
    // Even shares in lane order: lane k takes the k-th of lanes_ consecutive ranges.
    const std::size_t begin = count_ * lane / lanes_;
    // With count 10 and 3 lanes the ranges are 0..3, 3..6 and 6..10.
    const std::size_t end = count_ * (lane + 1) / lanes_;
    if (begin < end) (*step_)(lane, begin, end);
}

void Workers::work(std::size_t lane) {
    std::size_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            if (lane >= lanes_) continue; // not needed for this loop
        }
        runShare(lane);
        std::lock_guard lock(mutex_);
        if (--pending_ == 0) finished_.notify_one();
    }
}

void Workers::forEach(std::size_t count, std::size_t minimumShare, const Step& step) {
    const std::size_t share = std::max<std::size_t>(minimumShare, 1);
    // Rounding down keeps every share long enough: 250 steps with a minimum of 100 use at most 2
    // lanes of 125.
    const std::size_t lanes = std::min<std::size_t>(pool_.size() + 1, count / share);
    if (lanes < 2) {
        if (count > 0) step(0, 0, count);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        step_ = &step;
        count_ = count;
        lanes_ = lanes;
        pending_ = lanes - 1;
        ++generation_;
    }
    wake_.notify_all();
    runShare(0);
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return pending_ == 0; });
    // The step belongs to the caller and may be gone once this returns.
    step_ = nullptr;
}

} // namespace throng
