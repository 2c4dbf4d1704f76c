#pragma once
// Tweens: values driven over time with an easing curve, updated once per frame (after the
// frame's Update and routines, before LateUpdate).
//
//   auto t = Tweens::To([&]{ return group.alpha(); }, [&](float a){ group.SetAlpha(a); }, 1.f,
//   0.3f); t->SetEase(Ease::OutSine)->OnComplete([]{ ... });
//
// Rules: a tween takes its start value on its first update, not when it is made; a tween of
// length 0 completes on the tween system's next update; completion callbacks run inside that
// update; a new tween never stops a running one; Kill leaves the value where it is (unless asked
// to complete). A tween linked to an object dies quietly when the object goes. The default
// ease is OutQuad. Game-time tweens follow Time::deltaTime; SetUpdate(true) makes one count real
// time. Handles stay valid after the tween ends (its id and state stay readable).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace engine {

class GameObject;
class Transform;

enum class Ease {
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InExpo,
    OutExpo,
    InOutExpo,
    InBack,
    OutBack,
    OutBounce
};
// The curve value at t in [0, 1]; 0 -> 0 and 1 -> 1 for every ease.
float Evaluate(Ease ease, float t);

enum class LoopType { Restart, Yoyo };

class Tween;
using TweenPtr = std::shared_ptr<Tween>;

class Tween : public std::enable_shared_from_this<Tween> {
  public:
    virtual ~Tween() = default;

    TweenPtr SetEase(Ease ease);
    TweenPtr SetDelay(float seconds);
    TweenPtr SetId(std::string id);
    TweenPtr SetUpdate(bool ignoreTimeScale);
    TweenPtr SetLoops(int loops, LoopType type = LoopType::Restart);  // -1: for ever
    TweenPtr SetLink(const GameObject& target);
    TweenPtr OnComplete(std::function<void()> callback);
    TweenPtr OnUpdate(std::function<void()> callback);

    // Stops the tween. With complete = true it first jumps to the end and runs its completion.
    void Kill(bool complete = false);
    // Jumps to the end now and runs the completion.
    void Complete() { Kill(true); }

    const std::string& id() const { return _id; }
    float duration() const { return _duration; }
    float elapsed() const { return _elapsed; }
    bool IsActive() const { return !_killed && !_completed; }
    bool IsComplete() const { return _completed; }
    bool IsPlaying() const { return IsActive() && _started; }

  protected:
    explicit Tween(float duration);
    // First update: capture the start value.
    virtual void Startup() {}
    // Set the value for curve position `eased` (already eased; may leave [0, 1] for OutBack).
    virtual void Apply(float eased) { (void)eased; }
    // Sets the value for a time position within one loop (0..duration).
    virtual void ApplyAt(float elapsedInLoop);
    // A loop starts again (Restart loops and sequences replay their steps).
    virtual void Rewind() {}

  private:
    friend class Tweens;
    friend class Sequence;
    // Brings the tween to the clock's time; returns true when finished (completed or killed).
    bool Advance();
    bool LinkAlive() const;
    double Now() const;
    float Span() const;        // delay + all loops; what a sequence reserves for it
    void Finish();             // jump to the end, mark complete, run the completion
    void EnterLoop(int loop);  // finishes the current loop's pass, then rewinds for `loop`

    float _duration;
    float _delay = 0;
    float _elapsed = 0;             // in the current loop
    double _gameStart, _realStart;  // clocks at creation
    int _loopIndex = 0;
    int _loops = 1;
    LoopType _loopType = LoopType::Restart;
    Ease _ease = Ease::OutQuad;
    bool _unscaled = false;
    bool _started = false;
    bool _completed = false;
    bool _killed = false;
    bool _nested = false;  // driven by a sequence, not by the tween system
    bool _hasLink = false;
    std::weak_ptr<void> _link;
    std::string _id;
    std::function<void()> _onComplete;
    std::function<void()> _onUpdate;
};

// Steps one after another; Join puts a tween beside the last appended one. Looped, every loop
// replays the steps; a Yoyo loop plays the tweens backwards, and callbacks run on forward passes
// only. Complete() runs what is left of the current pass once and ends where the last loop ends.
class Sequence : public Tween {
  public:
    std::shared_ptr<Sequence> Append(TweenPtr tween);
    std::shared_ptr<Sequence> Join(TweenPtr tween);
    std::shared_ptr<Sequence> Insert(float atSeconds, TweenPtr tween);
    std::shared_ptr<Sequence> AppendInterval(float seconds);
    std::shared_ptr<Sequence> AppendCallback(std::function<void()> callback);

  protected:
    friend class Tweens;
    Sequence() : Tween(0) {}
    void ApplyAt(float elapsedInLoop) override;
    void Rewind() override;
    void ApplyBackwards(float position);
    static void ApplyStep(Tween& child, float local);

  private:
    struct Step {
        float start;
        TweenPtr tween;  // null for a callback
        std::function<void()> callback;
        bool done = false;
    };
    std::vector<Step> _steps;
    float _lastStart = 0;
};
using SequencePtr = std::shared_ptr<Sequence>;

class Tweens {
  public:
    using FloatGetter = std::function<float()>;
    using FloatSetter = std::function<void(float)>;
    using VecGetter = std::function<Vector3()>;
    using VecSetter = std::function<void(Vector3)>;
    using ColorGetter = std::function<Color()>;
    using ColorSetter = std::function<void(Color)>;

    static TweenPtr To(FloatGetter getter, FloatSetter setter, float endValue, float duration);
    static TweenPtr To(VecGetter getter, VecSetter setter, Vector3 endValue, float duration);
    static TweenPtr To(ColorGetter getter, ColorSetter setter, Color endValue, float duration);

    // Transform tweens, linked to the transform's object.
    static TweenPtr Move(Transform& t, Vector3 worldTarget, float duration);
    static TweenPtr MoveX(Transform& t, float worldX, float duration);
    static TweenPtr LocalMove(Transform& t, Vector3 localTarget, float duration);
    static TweenPtr LocalMoveX(Transform& t, float localX, float duration);
    static TweenPtr Scale(Transform& t, Vector3 target, float duration);

    static SequencePtr NewSequence();
    // Calls `callback` after `delay` seconds (game time, or real time when ignoreTimeScale).
    static TweenPtr DelayedCall(float delay, std::function<void()> callback,
                                bool ignoreTimeScale = false);

    // Kills every running tween with this id; returns how many.
    static int Kill(const std::string& id, bool complete = false);
    static int ActiveCount();

    // Engine loop: bring every tween to this frame's time.
    static void Update();
    static void Clear();

  private:
    static TweenPtr Register(TweenPtr t);
};

}  // namespace engine
