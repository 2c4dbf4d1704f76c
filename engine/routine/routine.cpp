/*
 * Runs coroutines cooperatively, one pass per engine phase. A started routine is filed under a
 * growing id and runs to its first wait; co_await writes the wait condition into the promise, and
 * later passes test it there before resuming. An awaited child hangs off its parent's promise and
 * has no entry of its own, so stepping an entry walks down to the innermost routine. A frame
 * cannot be destroyed while it executes, so a stop during a resume is noted and carried out once
 * control returns. All state is in plain globals without locks, so calls must come from one
 * thread.
 */
#include "engine/routine/routine.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/log/log.h"
#include "engine/time/time.h"

namespace engine {
namespace detail {

Routine RoutinePromise::get_return_object() { return Routine(RoutineHandle::from_promise(*this)); }

void RoutinePromise::unhandled_exception() {
    // Nothing throws through the frame loop: the routine ends here.
    try {
        // Rethrowing gives the handlers below the exception's type. Afterwards the routine counts
        // as done, so a parent awaiting it resumes as if the child had returned.
        throw;
    } catch (const std::exception& e) {
        Log::Error(std::string("routine ended by exception: ") + e.what());
    } catch (...) {
        Log::Error("routine ended by an unknown exception");
    }
}

namespace {
void DestroyChain(RoutineHandle h) {
    while (h) {
        // Read before the destroy, which frees the promise holding it. The link is a bare handle,
        // so destroying a parent does not free its child.
        RoutineHandle child = h.promise().child;
        h.destroy();
        h = child;
    }
}
}  // namespace
}  // namespace detail

using detail::RoutineHandle;
using detail::WaitKind;

Routine& Routine::operator=(Routine&& o) noexcept {
    if (this != &o) {
        detail::DestroyChain(_handle);
        _handle = o._handle;
        o._handle = {};
    }
    return *this;
}

Routine::~Routine() { detail::DestroyChain(_handle); }

void Routine::await_suspend(RoutineHandle parent) noexcept {
    auto& p = parent.promise();
    p.wait = WaitKind::Child;
    // Ownership passes to the parent's promise, leaving the awaited Routine nothing to destroy.
    // Step resumes the child once the parent's resume has returned.
    p.child = Release();
}

bool WaitAwaiter::await_ready() const noexcept {
    // A condition that already holds does not suspend at all. The other kinds always suspend, even
    // for zero seconds.
    return kind == WaitKind::Until && predicate && predicate();
}

void WaitAwaiter::await_suspend(RoutineHandle h) noexcept {
    auto& p = h.promise();
    p.wait = kind;
    p.frame = Time::frameCount();
    p.predicate = predicate;
    if (kind == WaitKind::GameTime) p.until = Time::time() + seconds;
    if (kind == WaitKind::RealTime) p.until = Time::realtimeSinceStartup() + seconds;
}

namespace {
struct Entry {
    std::uint64_t id;
    const void* owner;
    RoutineHandle handle;
};
std::vector<Entry> g_entries;  // ordered by id: ids only grow and removal keeps the order
// Starts at 1 because 0 is the value of an empty RoutineId.
std::uint64_t g_nextId = 1;

std::vector<Entry>::iterator FindEntry(std::uint64_t id) {
    auto it = std::lower_bound(g_entries.begin(), g_entries.end(), id,
                               [](const Entry& e, std::uint64_t v) { return e.id < v; });
    return it != g_entries.end() && it->id == id ? it : g_entries.end();
}
// Routines being resumed right now (one may start another, which runs at once): stopping one of
// them is deferred until it suspends, since its frame is still executing.
std::vector<std::uint64_t> g_running;
std::vector<std::uint64_t> g_stoppedWhileRunning;

bool IsResuming(std::uint64_t id) {
    return std::find(g_running.begin(), g_running.end(), id) != g_running.end();
}
// Kept free of duplicates because StepEntry erases a single occurrence.
void DeferStop(std::uint64_t id) {
    if (std::find(g_stoppedWhileRunning.begin(), g_stoppedWhileRunning.end(), id) ==
        g_stoppedWhileRunning.end())
        g_stoppedWhileRunning.push_back(id);
}

enum class Phase { Start, Update, EndOfFrame };

// Is this (innermost) routine ready to go on in this phase?
bool Ready(const detail::RoutinePromise& p, Phase phase) {
    const auto frame = Time::frameCount();
    switch (p.wait) {
        case WaitKind::None:
            return true;
        case WaitKind::GameTime:
            // The frame test keeps a wait from ending in the frame it began, so Wait(0) lasts
            // until the next frame. The small tolerance absorbs rounding in the summed times.
            return phase == Phase::Update && p.frame < frame && Time::time() + 1e-9 >= p.until;
        case WaitKind::RealTime:
            return phase == Phase::Update && p.frame < frame &&
                   Time::realtimeSinceStartup() + 1e-9 >= p.until;
        case WaitKind::NextFrame:
            return phase == Phase::Update && p.frame < frame;
        case WaitKind::EndOfFrame:
            // Needs no frame test: a wait begun during update ends after drawing in the same
            // frame, and one begun in this pass is not stepped again until the next.
            return phase == Phase::EndOfFrame;
        case WaitKind::Until:
            return phase == Phase::Update && (!p.predicate || p.predicate());
        case WaitKind::Child:
            return false;
    }
    return false;
}

// Advances one routine as far as it goes in this phase. Returns true when it has finished.
bool Step(RoutineHandle h, Phase phase) {
    auto& p = h.promise();
    if (p.wait == WaitKind::Child) {
        // The innermost routine goes first. When the child finishes, its frame is freed and the
        // parent goes on in the same phase, without losing a frame.
        if (p.child && !Step(p.child, phase)) return false;
        if (p.child) {
            p.child.destroy();
            p.child = {};
        }
    } else if (!Ready(p, phase)) {
        return false;
    }
    // Cleared before resuming, since the resumed body may store its next wait here; clearing
    // afterwards would wipe it.
    p.wait = WaitKind::None;
    p.predicate = nullptr;
    h.resume();
    if (h.done()) return true;
    // A child started by co_await runs at once up to its first wait.
    if (p.wait == WaitKind::Child) return Step(h, Phase::Start);
    return false;
}

void Remove(std::uint64_t id) {
    auto it = FindEntry(id);
    if (it == g_entries.end()) return;
    RoutineHandle h = it->handle;
    // Erased before the frames are destroyed: destructors of a routine's locals may call back into
    // the scheduler and change the list.
    g_entries.erase(it);
    detail::DestroyChain(h);
}

// Takes the id and handle by value because the body may start or stop routines, which moves
// entries. Removal therefore looks the id up again.
void StepEntry(std::uint64_t id, RoutineHandle h, Phase phase) {
    g_running.push_back(id);
    const bool finished = Step(h, phase);
    g_running.pop_back();
    const auto stopped = std::find(g_stoppedWhileRunning.begin(), g_stoppedWhileRunning.end(), id);
    const bool wasStopped = stopped != g_stoppedWhileRunning.end();
    if (wasStopped) g_stoppedWhileRunning.erase(stopped);
    if (finished || wasStopped) Remove(id);
}

void RunPhase(Phase phase) {
    // Routines started during this pass (higher ids) wait for the next pass; entries may be
    // stopped meanwhile, so each step looks up the next id still there.
    if (g_entries.empty()) return;
    // With ids 3, 5 and 8, `last` is 8; if 5 starts routine 9, the loop ends on reaching 9.
    const std::uint64_t last = g_entries.back().id;
    for (std::uint64_t next = 0;;) {
        auto it = std::lower_bound(g_entries.begin(), g_entries.end(), next,
                                   [](const Entry& e, std::uint64_t v) { return e.id < v; });
        if (it == g_entries.end() || it->id > last) return;
        next = it->id + 1;
        StepEntry(it->id, it->handle, phase);
    }
}
}  // namespace

RoutineId Routines::Start(const void* owner, Routine routine) {
    RoutineHandle h = routine.Release();
    if (!h) return {};
    const std::uint64_t id = g_nextId++;
    // Filed before the first step so that the body can already be stopped by id or owner. It may
    // also finish in that step, and then the returned id is no longer running.
    g_entries.push_back({id, owner, h});
    StepEntry(id, h, Phase::Start);
    return {id};
}

void Routines::Stop(RoutineId id) {
    if (id.value != 0 && IsResuming(id.value)) {
        DeferStop(id.value);
        return;
    }
    Remove(id.value);
}

void Routines::StopOwner(const void* owner) {
    std::vector<RoutineHandle> doomed;
    std::erase_if(g_entries, [&](const Entry& e) {
        if (e.owner != owner) return false;
        if (IsResuming(e.id)) {
            DeferStop(e.id);
            return false;
        }
        // Destroyed only after erase_if is done, since destructors that reach the scheduler must
        // not meet a half-compacted list.
        doomed.push_back(e.handle);
        return true;
    });
    for (auto h : doomed) detail::DestroyChain(h);
}

bool Routines::IsRunning(RoutineId id) { return FindEntry(id.value) != g_entries.end(); }

std::size_t Routines::Count() { return g_entries.size(); }
void Routines::RunUpdatePhase() { RunPhase(Phase::Update); }
void Routines::RunEndOfFramePhase() { RunPhase(Phase::EndOfFrame); }

void Routines::Clear() {
    // The list is moved out first, so destructors calling back find no entries. Call this between
    // passes: frames are destroyed at once, without the deferral Stop uses.
    auto entries = std::move(g_entries);
    g_entries.clear();
    for (auto& e : entries) detail::DestroyChain(e.handle);
}

}  // namespace engine
