#pragma once
// Resumable routines as C++20 coroutines.
//
//   engine::Routine Blink() { co_await engine::Wait(0.4); ...; co_await engine::NextFrame(); }
//   StartCoroutine(Blink());       // from a Component
//
// A routine runs at once up to its first co_await. It resumes in the engine's update phase
// ("wait n s": the first update after n s of game time; "next frame": the next frame's update),
// or after drawing (EndOfFrame). co_await on another Routine runs it as a child and resumes
// when it has finished. A routine dies with its owner (component removed or deactivated).
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>

namespace engine {

class Routine;

namespace detail {
enum class WaitKind { None, GameTime, RealTime, NextFrame, EndOfFrame, Until, Child };

struct RoutinePromise;
using RoutineHandle = std::coroutine_handle<RoutinePromise>;

struct RoutinePromise {
    WaitKind wait = WaitKind::None;
    double until = 0;        // resume time for GameTime / RealTime
    std::int64_t frame = 0;  // frame of suspension, for NextFrame / EndOfFrame
    std::function<bool()> predicate;
    RoutineHandle child;  // owned child while waiting on it

    Routine get_return_object();
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
};
}  // namespace detail

class Routine {
  public:
    using promise_type = detail::RoutinePromise;
    Routine() = default;
    explicit Routine(detail::RoutineHandle h) : _handle(h) {}
    Routine(Routine&& o) noexcept : _handle(o._handle) { o._handle = {}; }
    Routine& operator=(Routine&& o) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    // Awaiting a routine runs it as a child.
    bool await_ready() const noexcept { return !_handle || _handle.done(); }
    void await_suspend(detail::RoutineHandle parent) noexcept;
    void await_resume() const noexcept {}

    detail::RoutineHandle Release() {
        auto h = _handle;
        _handle = {};
        return h;
    }

  private:
    detail::RoutineHandle _handle;
};

// Awaitables.
struct WaitAwaiter {
    detail::WaitKind kind;
    double seconds = 0;
    std::function<bool()> predicate;
    bool await_ready() const noexcept;
    void await_suspend(detail::RoutineHandle h) noexcept;
    void await_resume() const noexcept {}
};
inline WaitAwaiter Wait(double seconds) { return {detail::WaitKind::GameTime, seconds, {}}; }
inline WaitAwaiter WaitRealtime(double seconds) {
    return {detail::WaitKind::RealTime, seconds, {}};
}
inline WaitAwaiter NextFrame() { return {detail::WaitKind::NextFrame, 0, {}}; }
inline WaitAwaiter EndOfFrame() { return {detail::WaitKind::EndOfFrame, 0, {}}; }
inline WaitAwaiter WaitUntil(std::function<bool()> predicate) {
    return {detail::WaitKind::Until, 0, std::move(predicate)};
}

// Identifies one started routine so it can be stopped.
struct RoutineId {
    std::uint64_t value = 0;
    explicit operator bool() const { return value != 0; }
    bool operator==(const RoutineId&) const = default;
};

// The scheduler the engine loop drives. Owners are opaque keys (a component's address).
class Routines {
  public:
    static RoutineId Start(const void* owner, Routine routine);
    static void Stop(RoutineId id);
    static void StopOwner(const void* owner);
    static bool IsRunning(RoutineId id);
    static std::size_t Count();
    // Engine loop only.
    static void RunUpdatePhase();
    static void RunEndOfFramePhase();
    static void Clear();
};

}  // namespace engine
