#include "engine/routine/routine.h"

#include <string>
#include <vector>

#include "support/engine_fixture.h"

using namespace engine;

namespace {
// Records the frame at which each step of a routine ran.
struct Runner : Component {
    std::vector<std::pair<std::string, std::int64_t>> steps;
    void Mark(const std::string& s) { steps.emplace_back(s, Time::frameCount()); }

    Routine Waits() {
        Mark("start");
        co_await Wait(0.5);
        Mark("after 0.5 s");
        co_await NextFrame();
        Mark("next frame");
        co_await EndOfFrame();
        Mark("end of frame");
        co_await WaitRealtime(0.1);
        Mark("after 0.1 real s");
    }
    Routine Child() {
        co_await Wait(0.1);
        Mark("child done");
    }
    Routine Parent() {
        Mark("parent");
        // Awaiting the child suspends the parent until the child has ended. Its 0.1 s is 6 frames,
        // so the child's end and the parent's next step both fall in frame 6.
        co_await Child();
        Mark("parent resumed");
    }
    int counter = 0;
    Routine UntilCounter() {
        co_await WaitUntil([this] { return counter >= 3; });
        Mark("counter reached");
    }
    void Update() override { ++counter; }
};

class RoutineTest : public EngineFixture {
  protected:
    Runner* runner = nullptr;
    void SetUp() override {
        EngineFixture::SetUp();
        LoadScene("s", [this] { runner = &GameObject::Create("r").AddComponent<Runner>(); });
    }
    std::int64_t FrameOf(const std::string& step) const {
        // Finds the first record of a step. A step that never ran gives -1, which matches no
        // expected frame.
        for (auto& [s, f] : runner->steps)
            if (s == step) return f;
        return -1;
    }
};
}  // namespace

TEST_F(RoutineTest, WaitsResumeOnTheVirtualClock) {
    runner->StartCoroutine(runner->Waits());
    EXPECT_EQ(FrameOf("start"), 0) << "runs at once up to its first wait";
    Frames(60);
    // 0.5 s at 1/60 s a frame: resumes in the 30th frame's update.
    EXPECT_EQ(FrameOf("after 0.5 s"), 30);
    EXPECT_EQ(FrameOf("next frame"), 31);
    EXPECT_EQ(FrameOf("end of frame"), 31) << "same frame, after drawing";
    // The real-time wait begins in frame 31 and 0.1 s is 6 frames here, so 31 + 6 = 37.
    EXPECT_EQ(FrameOf("after 0.1 real s"), 37);
}

TEST_F(RoutineTest, ChildRoutineRunsToItsEndBeforeTheParentGoesOn) {
    runner->StartCoroutine(runner->Parent());
    Frames(10);
    EXPECT_EQ(FrameOf("parent"), 0);
    EXPECT_EQ(FrameOf("child done"), 6);
    EXPECT_EQ(FrameOf("parent resumed"), 6);
}

TEST_F(RoutineTest, WaitUntilChecksEveryUpdate) {
    runner->StartCoroutine(runner->UntilCounter());
    Frames(5);
    // Update adds one a frame, so the counter reaches 3 in frame 3 and the condition is seen to
    // hold in that same frame.
    EXPECT_EQ(FrameOf("counter reached"), 3);
}

TEST_F(RoutineTest, RoutinesDieWithTheirComponentAndOnStop) {
    auto id = runner->StartCoroutine(runner->Waits());
    EXPECT_TRUE(Routines::IsRunning(id));
    runner->StopCoroutine(id);
    EXPECT_FALSE(Routines::IsRunning(id));
    runner->StartCoroutine(runner->Waits());
    Destroy(runner->gameObject());
    Frames(60);
    EXPECT_EQ(Routines::Count(), 0u);
}

TEST_F(RoutineTest, DeactivatingTheObjectStopsItsRoutines) {
    runner->StartCoroutine(runner->Waits());
    runner->gameObject().SetActive(false);
    // No frame runs in between: deactivating removes the routines at once.
    EXPECT_EQ(Routines::Count(), 0u);
}

namespace {
struct SelfStopper : Component {
    bool after = false;
    Routine Run() {
        co_await NextFrame();
        StopAllCoroutines();  // from inside itself: must not tear down the running frame
        after = true;
        co_await NextFrame();
        after = false;
    }
};
}  // namespace

TEST_F(RoutineTest, ARoutineMayStopItselfWhileRunning) {
    auto& s = GameObject::Create("s").AddComponent<SelfStopper>();
    s.StartCoroutine(s.Run());
    Frames(3);
    EXPECT_TRUE(s.after) << "it runs to its next wait, then is gone";
    EXPECT_EQ(Routines::Count(), 0u);
}

namespace {
// A routine that starts one on another component, which at once stops the first.
struct Outer : Component {
    // Held as a Component because Stopper is defined further down. Run casts it back, so it must
    // really point to a Stopper.
    Component* stopper = nullptr;
    bool reachedWait = false;
    bool resumed = false;
    Routine Run();
};
struct Stopper : Component {
    Outer* victim = nullptr;
    Routine StopVictim() {
        victim->StopAllCoroutines();
        co_await NextFrame();
    }
};
Routine Outer::Run() {
    co_await NextFrame();
    auto* s = static_cast<Stopper*>(stopper);
    // StopVictim runs at once to its first wait, so the stop reaches Outer::Run while Run is still
    // on the call stack.
    s->StartCoroutine(s->StopVictim());
    reachedWait = true;  // still running: the stop takes effect at its next wait
    co_await NextFrame();
    resumed = true;
}
}  // namespace

TEST_F(RoutineTest, ARoutineStoppedByOneItStartedFinishesItsStepFirst) {
    auto& outer = GameObject::Create("outer").AddComponent<Outer>();
    auto& stopper = GameObject::Create("stopper").AddComponent<Stopper>();
    outer.stopper = &stopper;
    stopper.victim = &outer;
    const auto id = outer.StartCoroutine(outer.Run());
    Frames(3);
    EXPECT_TRUE(outer.reachedWait);
    EXPECT_FALSE(outer.resumed);
    EXPECT_FALSE(Routines::IsRunning(id));
}
