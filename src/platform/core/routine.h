#pragma once
// Delayed routines as C++20 coroutines. A behaviour writes
//
//     Routine countDown() { while (amount > 0) { co_await seconds(1); --amount; } }
//
// and starts it with startRoutine(countDown()). It runs at once up to its first wait, then the
// world resumes it after each wait of game time (scaled by the time scale). It ends when it
// returns, when it is stopped by handle, or when its owner is destroyed; its frame is freed then.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>

namespace throng {

// What a suspended routine waits for; the world reads it after each resumption.
struct RoutineWait {
    std::int64_t nanoseconds = 0; // game time to wait; 0 with nextFrame means "one frame"
    bool nextFrame = false;
};

class Routine {
public:
    struct promise_type {
        RoutineWait wait;
        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); } // no exceptions through the frame loop
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (handle_) handle_.destroy();
    }

    // The world takes ownership of the frame.
    Handle release() { return std::exchange(handle_, {}); }

private:
    Handle handle_;
};

// `co_await seconds(0.5f)`: resume after that much game time.
struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wait = {std::int64_t(seconds * 1e9 + (seconds >= 0 ? 0.5 : -0.5)), false};
    }
    void await_resume() const noexcept {}
};
inline WaitSeconds seconds(double s) {
    return {s};
}

// `co_await nextFrame()`: resume in the next frame.
struct WaitNextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept { h.promise().wait = {0, true}; }
    void await_resume() const noexcept {}
};
inline WaitNextFrame nextFrame() {
    return {};
}

// Names a running routine so its owner can stop it; 0 is "none".
struct RoutineHandle {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(RoutineHandle, RoutineHandle) = default;
};

} // namespace throng
