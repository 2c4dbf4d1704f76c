/*
 * Drives values along easing curves, one pass per frame: the system's PreLateUpdate calls
 * Tweens::Update, which advances the tweens that no sequence owns. Advance derives the position
 * from the clock reading since creation, not from summed deltas, picks the loop, and hands the
 * position to ApplyAt. A plain tween eases it and calls Apply; a Sequence passes it on to its
 * steps instead. Natural ends, Kill(true) and finished steps all go through Finish, which applies
 * the end value and runs the completion.
 */
#include "engine/tween/tween.h"

#include <algorithm>
#include <cmath>

#include "engine/core/core.h"
#include "engine/core/engine.h"
#include "engine/time/time.h"

namespace engine {

float Evaluate(Ease ease, float t) {
    // Only the input is clamped; the Back curves still return values outside 0..1.
    t = std::clamp(t, 0.0f, 1.0f);
    constexpr float pi = Mathf::PI;
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InSine:
            return 1 - std::cos(t * pi / 2);
        case Ease::OutSine:
            return std::sin(t * pi / 2);
        case Ease::InOutSine:
            return -(std::cos(pi * t) - 1) / 2;
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
            return 1 - (1 - t) * (1 - t);
        case Ease::InOutQuad:
            // The halves meet at 0.5: t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
            return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.0f) / 2;
        case Ease::InCubic:
            return t * t * t;
        case Ease::OutCubic:
            return 1 - std::pow(1 - t, 3.0f);
        case Ease::InOutCubic:
            return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.0f) / 2;
        case Ease::InExpo:
            // The power alone gives about 0.001 at t = 0, so the ends are returned exactly.
            return t <= 0 ? 0 : (t >= 1 ? 1 : std::pow(2.0f, 10 * t - 10));
        case Ease::OutExpo:
            return t >= 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
        case Ease::InOutExpo:
            if (t <= 0 || t >= 1) return t;
            return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2
                            : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
        case Ease::InBack: {
            const float c1 = 1.70158f, c3 = c1 + 1;
            // Dips below 0 before rising: t = 0.5 gives about -0.088. OutBack mirrors it and gives
            // about 1.088 there.
            return c3 * t * t * t - c1 * t * t;
        }
        case Ease::OutBack: {
            const float c1 = 1.70158f, c3 = c1 + 1;
            return 1 + c3 * std::pow(t - 1, 3.0f) + c1 * std::pow(t - 1, 2.0f);
        }
        // Four parabola pieces. The first reaches 1 at t = 1/2.75; the later ones are shifted to
        // dip to 0.75, 0.9375 and 0.984375, and the last ends at 0.015625 + 0.984375 = 1.
        case Ease::OutBounce: {
            const float n1 = 7.5625f, d1 = 2.75f;
            if (t < 1 / d1) return n1 * t * t;
            if (t < 2 / d1) {
                t -= 1.5f / d1;
                return n1 * t * t + 0.75f;
            }
            if (t < 2.5f / d1) {
                t -= 2.25f / d1;
                return n1 * t * t + 0.9375f;
            }
            t -= 2.625f / d1;
            return n1 * t * t + 0.984375f;
        }
    }
    return t;
}

namespace {
constexpr double kEpsilon = 1e-6;  // sums of 1/60 s steps against float durations

struct TweenSystem : EngineSystem {
    std::vector<TweenPtr> tweens;
    bool registered = false;
    void PreLateUpdate() override { Tweens::Update(); }
    // Drops the tweens without running their completions.
    void Reset() override { tweens.clear(); }
};
// The static object gives the engine a pointer that stays valid, and the flag keeps it from being
// added twice. Registration happens on the first use of any function that reaches the list.
TweenSystem& System() {
    static TweenSystem s;
    if (!s.registered) {
        s.registered = true;
        Engine::AddSystem(&s);
    }
    return s;
}

template <class T>
struct ValueTween : Tween {
    std::function<T()> getter;
    std::function<void(T)> setter;
    T start{}, end{};
    ValueTween(std::function<T()> g, std::function<void(T)> s, T e, float d)
        : Tween(d), getter(std::move(g)), setter(std::move(s)), end(e) {}
    // Runs when the tween first advances, so changes made to the value between creation and that
    // moment are respected.
    void Startup() override { start = getter(); }
    void Apply(float k) override { setter(Lerp(start, end, k)); }
    // Not clamped, so an eased k above 1 overshoots the end value, as OutBack needs.
    static float Lerp(float a, float b, float k) { return a + (b - a) * k; }
    static Vector3 Lerp(Vector3 a, Vector3 b, float k) { return a + (b - a) * k; }
    static Color Lerp(Color a, Color b, float k) {
        return {Lerp(a.r, b.r, k), Lerp(a.g, b.g, k), Lerp(a.b, b.b, k), Lerp(a.a, b.a, k)};
    }
};
}  // namespace

// ---------------- Tween ----------------

Tween::Tween(float duration)
    : _duration(duration < 0 ? 0 : duration),
      _gameStart(Time::time()),
      _realStart(Time::realtimeSinceStartup()) {}

TweenPtr Tween::SetEase(Ease ease) {
    _ease = ease;
    return shared_from_this();
}
TweenPtr Tween::SetDelay(float seconds) {
    _delay = std::max(0.0f, seconds);
    return shared_from_this();
}
TweenPtr Tween::SetId(std::string id) {
    _id = std::move(id);
    return shared_from_this();
}
TweenPtr Tween::SetUpdate(bool ignoreTimeScale) {
    _unscaled = ignoreTimeScale;
    return shared_from_this();
}
TweenPtr Tween::SetLoops(int loops, LoopType type) {
    // Zero counts as one pass; a negative count never reaches the timed end in Advance.
    _loops = loops == 0 ? 1 : loops;
    _loopType = type;
    return shared_from_this();
}
TweenPtr Tween::SetLink(const GameObject& target) {
    // Only a weak handle is kept, so the tween does not keep the object alive. An empty weak_ptr
    // also reports expired, hence the separate flag for tweens that were never linked.
    _link = target.Life();
    _hasLink = true;
    return shared_from_this();
}
TweenPtr Tween::OnComplete(std::function<void()> callback) {
    _onComplete = std::move(callback);
    return shared_from_this();
}
TweenPtr Tween::OnUpdate(std::function<void()> callback) {
    _onUpdate = std::move(callback);
    return shared_from_this();
}

bool Tween::LinkAlive() const { return !_hasLink || !_link.expired(); }
// Both start times are recorded at creation, so SetUpdate can switch clocks later and still count
// from that moment.
double Tween::Now() const {
    return _unscaled ? Time::realtimeSinceStartup() - _realStart : Time::time() - _gameStart;
}
// An endless tween counts as one loop here. Delay 0.5, duration 1 and 3 loops give 3.5.
float Tween::Span() const { return _delay + _duration * static_cast<float>(std::max(_loops, 1)); }

void Tween::ApplyAt(float elapsedInLoop) {
    // A zero duration goes straight to the end of the curve and avoids dividing by zero.
    Apply(Evaluate(_ease, _duration <= 0 ? 1.0f : elapsedInLoop / _duration));
}

// Only the loop being left is closed: a long frame that jumps from loop 0 to loop 3 does not play
// 1 and 2.
void Tween::EnterLoop(int loop) {
    if (loop == _loopIndex) return;
    // Close the loop that ended, so steps at its end (callbacks too) run in every loop.
    const bool wasReversed = _loopType == LoopType::Yoyo && (_loopIndex % 2) == 1;
    ApplyAt(wasReversed ? 0.0f : _duration);
    // Must follow ApplyAt, because a sequence reads _loopIndex there to choose its direction.
    _loopIndex = loop;
    Rewind();
}

void Tween::Finish() {
    if (!IsActive()) return;
    // A tween completed before its first update still needs its start value, since a Yoyo may end
    // there.
    if (!_started) {
        _started = true;
        Startup();
    }
    // An even number of Yoyo loops ends back at the start: 2 loops go out and return.
    const bool backwards = _loopType == LoopType::Yoyo && _loops > 0 && _loops % 2 == 0;
    if (LinkAlive()) {
        // A Yoyo ends in the last loop's direction; other loops all end alike, so what is left of
        // the current pass is run once.
        if (_loopType == LoopType::Yoyo && _loops > 0 && (_loopIndex % 2) != ((_loops - 1) % 2))
            EnterLoop(_loops - 1);
        ApplyAt(backwards ? 0.0f : _duration);
        if (_killed) return;  // a step's callback killed it on the way
        if (_onUpdate) _onUpdate();
    }
    _elapsed = _duration;
    // Set before the completion runs, so a Kill or Complete from inside the callback returns at
    // once. The link is tested again because the last apply or update callback may have destroyed
    // the object.
    _completed = true;
    if (_onComplete && LinkAlive()) {
        auto cb = _onComplete;  // the callback may drop the last handle to this tween
        cb();
    }
}

void Tween::Kill(bool complete) {
    if (!IsActive()) return;
    // Finish also works during the delay. A plain kill runs no callbacks, and the entry stays in
    // the list until the next Update sweeps it.
    if (complete)
        Finish();
    else
        _killed = true;
}

bool Tween::Advance() {
    if (!IsActive()) return true;
    // Checked before Startup and Apply, because the transform tweens' getters and setters hold
    // references that end with the object.
    if (!LinkAlive()) {
        _killed = true;
        return true;
    }
    const double t = Now() - _delay;
    // Still in the delay. The tolerance lets a delay end on the intended frame when the summed
    // steps fall slightly short.
    if (t < -kEpsilon) return false;
    if (!_started) {
        _started = true;
        Startup();
    }
    const double total = std::max(0.0, t);
    // Duration 0.5 with 2 loops finishes at 1.0 s. A zero duration passes at once, unless the
    // loops are endless.
    if (_loops > 0 && total + kEpsilon >= static_cast<double>(_duration) * _loops) {
        Finish();
        return true;
    }
    int loop = 0;
    double inLoop = total;
    if (_duration > 0) {
        // Duration 0.4 and total 1.0 give loop 2, 0.2 s into it.
        loop = static_cast<int>(total / _duration);
        inLoop = total - static_cast<double>(loop) * _duration;
    }
    EnterLoop(loop);
    _elapsed = static_cast<float>(inLoop);
    const bool reversed = _loopType == LoopType::Yoyo && (loop % 2) == 1;
    // In an odd Yoyo loop the position is mirrored: 0.2 s into a 0.5 s loop reads the curve at 0.3
    // s. The same easing is thus retraced backwards.
    ApplyAt(reversed ? _duration - _elapsed : _elapsed);
    if (_onUpdate && IsActive()) _onUpdate();
    return !IsActive();
}

// ---------------- Sequence ----------------

SequencePtr Sequence::Insert(float atSeconds, TweenPtr tween) {
    auto self = std::static_pointer_cast<Sequence>(shared_from_this());
    if (!tween) return self;
    // From here the sequence drives the tween: Update skips it and drops it from the system's
    // list, while the step keeps it alive.
    tween->_nested = true;
    _steps.push_back({atSeconds, tween, {}, false});
    _lastStart = atSeconds;
    // The length only grows. Inserting a span of 2 at 0.5 into a 1 s sequence makes it 2.5 s; a
    // step that fits inside leaves it unchanged.
    _duration = std::max(_duration, atSeconds + tween->Span());
    return self;
}

// Starts at the sequence's current end, not at the end of the last step. Append 0.3, Join 0.5,
// then Append: the first two start at 0 and the third at 0.5.
SequencePtr Sequence::Append(TweenPtr tween) { return Insert(_duration, std::move(tween)); }
SequencePtr Sequence::Join(TweenPtr tween) { return Insert(_lastStart, std::move(tween)); }

SequencePtr Sequence::AppendInterval(float seconds) {
    // _lastStart is left alone, so a Join after an interval still lines up with the step before
    // it.
    _duration += std::max(0.0f, seconds);
    return std::static_pointer_cast<Sequence>(shared_from_this());
}

SequencePtr Sequence::AppendCallback(std::function<void()> callback) {
    // A callback takes no time of its own, yet it moves _lastStart, so a following Join starts
    // together with it.
    _steps.push_back({_duration, nullptr, std::move(callback), false});
    _lastStart = _duration;
    return std::static_pointer_cast<Sequence>(shared_from_this());
}

// Maps the time since the child's start to one of its loops, as Advance does for free tweens. The
// cap keeps rounding near the span from naming a loop past the last.
void Sequence::ApplyStep(Tween& child, float local) {
    float inLoop = local;
    int loop = 0;
    if (child._duration > 0) {
        loop = std::min(static_cast<int>(local / child._duration), std::max(child._loops, 1) - 1);
        inLoop = local - static_cast<float>(loop) * child._duration;
    }
    child.EnterLoop(loop);  // a looped sequence inside a sequence replays its steps too
    const bool reversed = child._loopType == LoopType::Yoyo && (loop % 2) == 1;
    child.ApplyAt(reversed ? child._duration - inLoop : inLoop);
    if (child._onUpdate) child._onUpdate();
}

void Sequence::ApplyAt(float elapsedInLoop) {
    if (_loopType == LoopType::Yoyo && (_loopIndex % 2) == 1) return ApplyBackwards(elapsedInLoop);
    // Steps run in time order; a step's tween takes its start value when the sequence reaches it.
    // Indices, not iterators: a callback may append to this sequence.
    for (std::size_t i = 0; i < _steps.size() && !_killed; ++i) {
        Step& step = _steps[i];
        // Skips rather than stops, since Insert may have placed an earlier step later in the list.
        if (elapsedInLoop + kEpsilon < step.start) continue;
        if (step.done) continue;
        if (!step.tween) {
            // Marked and copied before the call: a callback that appends may reallocate _steps and
            // leave the step reference dangling.
            step.done = true;
            if (auto cb = step.callback) cb();
            continue;
        }
        TweenPtr child = step.tween;
        // A killed or orphaned child is passed over, but the time reserved for it stays in the
        // sequence.
        if (!child->IsActive() || !child->LinkAlive()) {
            step.done = true;
            continue;
        }
        // The child's own clock is not consulted, so its SetUpdate setting has no effect inside a
        // sequence.
        const float local = elapsedInLoop - step.start - child->_delay;
        if (local < -kEpsilon) continue;
        // Two moves of one value therefore chain: the second starts from where the first left it.
        if (!child->_started) {
            child->_started = true;
            child->Startup();
        }
        const float span = child->_duration * static_cast<float>(std::max(child->_loops, 1));
        // Steps shorter than a frame still get their exact end value and completion here, even
        // when the playhead has jumped well past them.
        if (local + kEpsilon >= span) {
            step.done = true;
            child->Finish();
            continue;
        }
        ApplyStep(*child, local);
    }
}

void Sequence::ApplyBackwards(float position) {
    // Played backwards (a Yoyo loop): each tween step follows the playhead and is left at its
    // start once passed; callbacks run on forward passes only.
    for (std::size_t i = _steps.size(); i-- > 0 && !_killed;) {
        Step& step = _steps[i];
        if (step.done || !step.tween) continue;
        TweenPtr child = step.tween;
        if (!child->LinkAlive()) {
            step.done = true;
            continue;
        }
        const float span = child->_duration * static_cast<float>(std::max(child->_loops, 1));
        const float local = position - step.start - child->_delay;
        // For a step at 1 s with a span of 0.5, position 1.8 gives local 0.8 and is skipped; 1.2
        // gives 0.2 and is applied.
        if (local + kEpsilon >= span) continue;  // the playhead has not come back to it yet
        if (!child->_started) {
            child->_started = true;
            child->Startup();
        }
        // At or before the step's start, this is its last apply in this pass; the max below
        // settles the child exactly at its start.
        if (local <= kEpsilon) step.done = true;
        ApplyStep(*child, std::max(0.0f, local));
    }
}

// Clears the ended state so the steps can run again, including one that was killed on its own.
// _started is kept, so each loop replays from the start value captured the first time.
void Sequence::Rewind() {
    for (auto& step : _steps) {
        step.done = false;
        if (step.tween) {
            step.tween->_completed = false;
            step.tween->_killed = false;
            step.tween->_loopIndex = 0;
            step.tween->Rewind();  // a sequence inside replays its own steps
        }
    }
}

// ---------------- Tweens ----------------

TweenPtr Tweens::Register(TweenPtr t) {
    // The list holds its own handle, so a tween keeps running when the caller discards the
    // returned one.
    System().tweens.push_back(t);
    return t;
}

TweenPtr Tweens::To(FloatGetter getter, FloatSetter setter, float endValue, float duration) {
    return Register(std::make_shared<ValueTween<float>>(std::move(getter), std::move(setter),
                                                        endValue, duration));
}
TweenPtr Tweens::To(VecGetter getter, VecSetter setter, Vector3 endValue, float duration) {
    return Register(std::make_shared<ValueTween<Vector3>>(std::move(getter), std::move(setter),
                                                          endValue, duration));
}
TweenPtr Tweens::To(ColorGetter getter, ColorSetter setter, Color endValue, float duration) {
    return Register(std::make_shared<ValueTween<Color>>(std::move(getter), std::move(setter),
                                                        endValue, duration));
}

TweenPtr Tweens::Move(Transform& t, Vector3 worldTarget, float duration) {
    // The lambdas hold the transform by reference, so the link is what stops them from being
    // called once the object is gone.
    return To([&t] { return t.position(); }, [&t](Vector3 v) { t.SetPosition(v); }, worldTarget,
              duration)
        ->SetLink(t.gameObject());
}
TweenPtr Tweens::MoveX(Transform& t, float worldX, float duration) {
    return To([&t] { return t.position().x; },
              [&t](float x) {
                  // The position is read afresh on each step, so y and z changes made elsewhere
                  // survive.
                  Vector3 p = t.position();
                  p.x = x;
                  t.SetPosition(p);
              },
              worldX, duration)
        ->SetLink(t.gameObject());
}
TweenPtr Tweens::LocalMove(Transform& t, Vector3 localTarget, float duration) {
    return To([&t] { return t.localPosition(); }, [&t](Vector3 v) { t.SetLocalPosition(v); },
              localTarget, duration)
        ->SetLink(t.gameObject());
}
TweenPtr Tweens::LocalMoveX(Transform& t, float localX, float duration) {
    return To([&t] { return t.localPosition().x; },
              [&t](float x) {
                  Vector3 p = t.localPosition();
                  p.x = x;
                  t.SetLocalPosition(p);
              },
              localX, duration)
        ->SetLink(t.gameObject());
}
TweenPtr Tweens::Scale(Transform& t, Vector3 target, float duration) {
    return To([&t] { return t.localScale(); }, [&t](Vector3 v) { t.SetLocalScale(v); }, target,
              duration)
        ->SetLink(t.gameObject());
}

SequencePtr Tweens::NewSequence() {
    // Sequence's constructor is protected and make_shared needs a public one, which this derived
    // struct supplies.
    struct MakeShared : Sequence {};
    auto s = std::make_shared<MakeShared>();
    // It has zero length until steps are added. Add them before the next Update, or it completes
    // empty.
    Register(s);
    return s;
}

TweenPtr Tweens::DelayedCall(float delay, std::function<void()> callback, bool ignoreTimeScale) {
    // The wait is the tween's duration and Apply does nothing, so the callback is simply the
    // completion. Completing it early runs the callback at once.
    struct Delay : Tween {
        explicit Delay(float d) : Tween(d) {}
    };
    auto t = std::make_shared<Delay>(delay);
    t->SetUpdate(ignoreTimeScale);
    t->OnComplete(std::move(callback));
    return Register(t);
}

int Tweens::Kill(const std::string& id, bool complete) {
    int n = 0;
    // Iterates a copy because completions may create tweens and grow the list. Activity is tested
    // per entry, since an earlier completion may have ended a later one.
    const auto snapshot = System().tweens;
    for (auto& t : snapshot) {
        if (t->IsActive() && t->id() == id) {
            t->Kill(complete);
            ++n;
        }
    }
    return n;
}

int Tweens::ActiveCount() {
    int n = 0;
    // Sequence steps can remain in the list until the next sweep, so they are excluded explicitly.
    for (auto& t : System().tweens) n += (t->IsActive() && !t->_nested) ? 1 : 0;
    return n;
}

void Tweens::Update() {
    auto& sys = System();
    // Tweens made during this pass (in completions) first update on the next one.
    const auto snapshot = sys.tweens;
    for (auto& t : snapshot) {
        if (t->_nested) continue;
        t->Advance();
    }
    // Sweeps the live list, not the snapshot, so tweens made during the pass are kept if they are
    // still active and not nested.
    std::erase_if(sys.tweens, [](const TweenPtr& t) { return t->_nested || !t->IsActive(); });
}

// Nothing is killed or completed: handles held elsewhere may still report IsActive, but the system
// no longer advances those tweens.
void Tweens::Clear() { System().tweens.clear(); }

}  // namespace engine
