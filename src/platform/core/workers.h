#pragma once
// A few threads that share out loops whose steps are independent of each other: each step
// writes only what belongs to its own index, so the result is the same however the steps are
// shared out, and the same as on one thread. The caller takes part and waits until every step
// has run. Without extra threads (the default) a loop runs on the caller alone.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace throng {

class Workers {
public:
    // threads: the caller included; 1 (or less) runs everything on the caller.
    explicit Workers(int threads = 1);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    int threads() const { return int(pool_.size()) + 1; }

    // Calls step(lane, begin, end) on consecutive ranges covering 0..count, each range at least
    // minimumShare long, one range per thread (lane 0 is the caller's, the others are below
    // threads()); returns when all have run. Loops shorter than two shares run on the caller
    // alone, where sharing out would cost more than it saves.
    using Step = std::function<void(std::size_t lane, std::size_t begin, std::size_t end)>;
    void forEach(std::size_t count, std::size_t minimumShare, const Step& step);

private:
    void work(std::size_t lane);
    void runShare(std::size_t lane);

    std::vector<std::jthread> pool_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    const Step* step_ = nullptr;
    std::size_t count_ = 0;
    std::size_t lanes_ = 0;      // threads taking part in the current loop, the caller included
    std::size_t generation_ = 0; // grows with every loop handed out
    std::size_t pending_ = 0;    // pool threads still running a share of the current loop
    bool stopping_ = false;
};

} // namespace throng
