#include "engine/tween/tween.h"

#include <vector>

#include "support/engine_fixture.h"

using namespace engine;

class TweenTest : public EngineFixture {};

TEST_F(TweenTest, EasesStartAtZeroAndEndAtOne) {
    for (Ease e : {Ease::Linear, Ease::InSine, Ease::OutSine, Ease::InQuad, Ease::OutQuad,
                   Ease::InExpo, Ease::OutExpo, Ease::InOutCubic, Ease::OutBack, Ease::OutBounce}) {
        EXPECT_NEAR(Evaluate(e, 0), 0, 1e-4) << static_cast<int>(e);
        EXPECT_NEAR(Evaluate(e, 1), 1, 1e-4) << static_cast<int>(e);
    }
    EXPECT_NEAR(Evaluate(Ease::OutQuad, 0.5f), 0.75f, 1e-6);
    EXPECT_NEAR(Evaluate(Ease::InSine, 0.5f), 1 - std::cos(Mathf::PI / 4), 1e-6);
}

TEST_F(TweenTest, FloatTweenTakesItsStartValueOnFirstUpdateAndEndsOnTime) {
    float v = 0;
    bool done = false;
    auto t = Tweens::To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 0.3f);
    t->OnComplete([&] { done = true; });
    v = 0.5f;  // changed after creation, before the first update: the tween starts from here
    const auto expected = [](int frame) {
        return 0.5f + 0.5f * Evaluate(Ease::OutQuad, (frame / 60.0f) / 0.3f);
    };
    Frames(1);
    EXPECT_NEAR(v, expected(1), 1e-5) << "default ease OutQuad, from the value at the first update";
    Frames(7);
    EXPECT_NEAR(v, expected(8), 1e-5);
    Frames(9);
    EXPECT_FALSE(done);
    Frames(1);  // 0.3 s after creation
    EXPECT_TRUE(done);
    EXPECT_FLOAT_EQ(v, 1.0f);
    EXPECT_TRUE(t->IsComplete());
}

TEST_F(TweenTest, ZeroLengthTweenFinishesOnTheNextUpdate) {
    Vector3 s{1, 1, 1};
    Tweens::To([&] { return s; }, [&](Vector3 x) { s = x; }, Vector3{0.9f, 0.9f, 0}, 0);
    // Creating the tween writes nothing, even at length zero; the jump to the end value comes with
    // the next frame.
    EXPECT_EQ(s, (Vector3{1, 1, 1}));
    Frames(1);
    EXPECT_EQ(s, (Vector3{0.9f, 0.9f, 0}));
}

TEST_F(TweenTest, KillLeavesTheValueAndSkipsTheCompletion) {
    float v = 0;
    bool done = false;
    auto t = Tweens::To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 1.0f)->SetId("press");
    t->OnComplete([&] { done = true; });
    Frames(30);
    const float mid = v;
    // Kill returns how many tweens it ended. 30 of 60 frames have passed, so the value is left
    // part of the way.
    EXPECT_EQ(Tweens::Kill("press"), 1);
    Frames(60);
    EXPECT_FLOAT_EQ(v, mid);
    EXPECT_FALSE(done);
    EXPECT_EQ(t->id(), "press") << "the id stays readable after the end";
    EXPECT_FALSE(t->IsActive());
}

TEST_F(TweenTest, SequenceRunsStepsOneAfterAnotherWithIntervals) {
    auto& o = GameObject::Create("box");
    std::vector<std::int64_t> calls;
    auto seq = Tweens::NewSequence();
    seq->Append(Tweens::LocalMoveX(o.transform(), 1.0f, 0.5f))
        ->AppendInterval(0.5f)
        ->AppendCallback([&] { calls.push_back(Time::frameCount()); })
        ->Append(Tweens::LocalMoveX(o.transform(), -1.0f, 0.5f));
    Frames(30);
    EXPECT_NEAR(o.transform().localPosition().x, 1.0f, 1e-4);
    Frames(30);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], 60) << "1 s after creation: the move and the interval";
    EXPECT_NEAR(o.transform().localPosition().x, 1.0f, 1e-4)
        << "second move starts from where the first ended";
    Frames(31);
    EXPECT_NEAR(o.transform().localPosition().x, -1.0f, 1e-4);
    EXPECT_FALSE(seq->IsActive());
}

TEST_F(TweenTest, DelayedCallsInGameAndRealTime) {
    std::vector<int> order;
    Tweens::DelayedCall(
        0.3f, [&] { order.push_back(2); }, true);
    Tweens::DelayedCall(
        0, [&] { order.push_back(0); }, true);
    Tweens::DelayedCall(0.1f, [&] { order.push_back(1); });
    Frames(1);
    EXPECT_EQ(order, (std::vector<int>{0}));
    Frames(19);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(TweenTest, TweenOnADestroyedObjectDiesQuietly) {
    auto& o = GameObject::Create("gone");
    bool done = false;
    Tweens::Scale(o.transform(), {2, 2, 2}, 0.2f)->OnComplete([&] { done = true; });
    Frames(2);
    Destroy(o);
    // The tween needed 12 frames in all, so 30 more would have completed it had it outlived its
    // object.
    Frames(30);
    EXPECT_FALSE(done);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(TweenTest, LoopedSequencesReplayEveryStep) {
    struct Case {
        LoopType type;
        float expectedEnd;  // where the value is after two loops
        int callbacks;      // a callback runs on forward passes only
    };
    for (const Case& c : {Case{LoopType::Restart, 2.0f, 2}, Case{LoopType::Yoyo, 0.0f, 1}}) {
        Tweens::Clear();
        float v = 0;
        int calls = 0;
        auto seq = Tweens::NewSequence();
        seq->Append(Tweens::To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 0.25f)
                        ->SetEase(Ease::Linear))
            ->Append(Tweens::To([&] { return v; }, [&](float x) { v = x; }, 2.0f, 0.25f)
                         ->SetEase(Ease::Linear))
            ->AppendCallback([&] { ++calls; });
        seq->SetLoops(2, c.type)->SetEase(Ease::Linear);
        Frames(30);  // end of the first loop
        EXPECT_EQ(calls, 1) << "the callback at a loop's end runs in every loop, type "
                            << int(c.type);
        Frames(15);  // a quarter into the second loop
        EXPECT_NEAR(v, 1.0f, 1e-3) << int(c.type);
        Frames(10);
        EXPECT_NEAR(v, c.type == LoopType::Yoyo ? 1.0f / 3.0f : 5.0f / 3.0f, 1e-3) << int(c.type);
        Frames(5);
        EXPECT_NEAR(v, c.expectedEnd, 1e-4) << int(c.type);
        EXPECT_EQ(calls, c.callbacks) << int(c.type);
        EXPECT_TRUE(seq->IsComplete());
    }
}

TEST_F(TweenTest, CompletingASequenceRunsWhatIsLeftOnce) {
    struct Case {
        const char* name;
        int loops;
        LoopType type;
        float expected;  // where Complete() leaves the value
    };
    for (const Case& c :
         {Case{"plain", 1, LoopType::Restart, 2.0f}, Case{"restart x3", 3, LoopType::Restart, 2.0f},
          Case{"yoyo x2", 2, LoopType::Yoyo, 0.0f}}) {
        Tweens::Clear();
        float v = 0;
        int firstDone = 0, calls = 0, seqDone = 0;
        auto seq = Tweens::NewSequence();
        seq->Append(
               Tweens::To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 0.5f)->OnComplete([&] {
                   ++firstDone;
               }))
            ->AppendCallback([&] { ++calls; })
            ->Append(Tweens::To([&] { return v; }, [&](float x) { v = x; }, 2.0f, 0.5f)
                         ->SetDelay(0.25f));
        seq->SetLoops(c.loops, c.type)->OnComplete([&] { ++seqDone; });
        Frames(12);  // inside the first step
        seq->Complete();
        EXPECT_NEAR(v, c.expected, 1e-5) << c.name;
        EXPECT_EQ(firstDone, 1) << c.name;
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_EQ(seqDone, 1) << c.name;
        EXPECT_TRUE(seq->IsComplete()) << c.name;
        Frames(120);
        EXPECT_NEAR(v, c.expected, 1e-5) << c.name << ": nothing moves after the end";
        EXPECT_EQ(seqDone, 1) << c.name;
    }
}

TEST_F(TweenTest, DelayInsideASequenceHoldsTheStepsAfterIt) {
    float v = 0;
    std::int64_t calledAt = -1;
    auto seq = Tweens::NewSequence();
    seq->Append(Tweens::To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 0.25f)
                    ->SetDelay(0.25f)
                    ->SetEase(Ease::Linear))
        ->AppendCallback([&] { calledAt = Time::frameCount(); });
    Frames(15);
    EXPECT_NEAR(v, 0.0f, 1e-6) << "still in the delay";
    Frames(8);
    EXPECT_NEAR(v, 8 / 15.0f, 1e-4);
    Frames(10);
    EXPECT_EQ(calledAt, 30) << "after the delay and the tween";
    EXPECT_NEAR(v, 1.0f, 1e-6);
}

TEST_F(TweenTest, ASequenceKilledByItsOwnCallbackStopsThere) {
    for (const bool completeIt : {false, true}) {
        Tweens::Clear();
        std::vector<std::string> ran;
        auto seq = Tweens::NewSequence();
        seq->AppendInterval(0.1f)
            ->AppendCallback([&] {
                ran.push_back("stop");
                // The id is given further down, but before this callback can run, so the kill
                // finds the sequence it is called from.
                Tweens::Kill("menu");
            })
            ->AppendCallback([&] { ran.push_back("after"); });
        seq->SetId("menu")->OnComplete([&] { ran.push_back("complete"); });
        // Here the kill arrives in the middle of Complete(), which must then give up the remaining
        // steps and its own completion callback.
        if (completeIt) seq->Complete();
        Frames(30);
        EXPECT_EQ(ran, (std::vector<std::string>{"stop"})) << "complete " << completeIt;
        EXPECT_FALSE(seq->IsActive());
        EXPECT_FALSE(seq->IsComplete()) << "killed, not completed; complete " << completeIt;
    }
}
