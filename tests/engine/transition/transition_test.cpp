// The scene-change cover on the virtual clock: when the named scene loads, which name wins when
// a change is asked for again, and what the cover hides of the drawn frame.
#include "engine/transition/transition.h"

#include <map>
#include <string>
#include <vector>

#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "support/engine_fixture.h"

using engine::SceneManager;
using engine::SceneTransition;

namespace {

// Registers three scenes that do nothing but count their own loads, on a 320 x 180 screen, so a
// test can tell which scene became active and how often each was built.
class TransitionTest : public EngineFixture {
  protected:
    // Keyed by scene name. A scene that did not load has no entry at all, so comparing the whole
    // map also proves that nothing else was loaded.
    std::map<std::string, int> loads;

    void SetUp() override {
        EngineFixture::SetUp();
        engine::Screen::SetMetrics(320, 180);
        // The callback copies `name`, because the loop variable points at another literal by the
        // time a scene loads.
        for (const char* name : {"Home", "A", "B"})
            SceneManager::Register(name, [this, name] { ++loads[name]; });
        // Every test starts from a known active scene; the counts are cleared afterwards so that
        // this load is not part of them.
        SceneManager::LoadSceneNow("Home");
        loads.clear();
    }

    // At 60 frames a second this is 30 frames closing, 15 at rest and 30 opening, 75 in all. Cover
    // and edge share one opaque red, so a pixel check needs a single colour.
    static SceneTransition::Options Timing() {
        SceneTransition::Options o;
        o.coverSeconds = 0.5f;
        o.holdSeconds = 0.25f;
        o.uncoverSeconds = 0.5f;
        o.color = {1, 0, 0, 1};
        o.edgeColor = {1, 0, 0, 1};
        return o;
    }
};

TEST_F(TransitionTest, LoadsBehindTheClosedCoverThenOpens) {
    ASSERT_TRUE(SceneTransition::ChangeScene("A", Timing()));
    EXPECT_TRUE(SceneTransition::isRunning());
    Frames(29);  // 0.5 s is 30 frames
    EXPECT_EQ(SceneManager::activeSceneName(), "Home");
    EXPECT_GT(SceneTransition::coverAmount(), 0.9f);
    Frames(1);
    EXPECT_EQ(SceneManager::activeSceneName(), "A");
    EXPECT_FLOAT_EQ(SceneTransition::coverAmount(), 1);
    Frames(15);
    EXPECT_FLOAT_EQ(SceneTransition::coverAmount(), 1) << "rests closed after the load";
    // Frame 85 in total, past the 75 a whole change takes.
    Frames(40);
    EXPECT_FALSE(SceneTransition::isRunning());
    EXPECT_FLOAT_EQ(SceneTransition::coverAmount(), 0);
    EXPECT_EQ(loads, (std::map<std::string, int>{{"A", 1}}));
}

TEST_F(TransitionTest, UnknownSceneIsRefused) {
    EXPECT_FALSE(SceneTransition::ChangeScene("Nowhere", Timing()));
    EXPECT_FALSE(SceneTransition::isRunning());
    // Twice the closing time, so a load that was merely delayed would show.
    Frames(60);
    EXPECT_EQ(SceneManager::activeSceneName(), "Home");
}

struct TakeOverCase {
    const char* name;
    // Picks the phase the second change falls into: closing before frame 30, resting up to 45,
    // opening up to 75, idle after that.
    int framesBeforeSecond;  // after ChangeScene("A")
    std::map<std::string, int> loads;
};

class TransitionTakeOverTest : public TransitionTest,
                               public ::testing::WithParamInterface<TakeOverCase> {};

// A second change is never refused: the newest name is loaded, each load once.
TEST_P(TransitionTakeOverTest, NewestNameWins) {
    const TakeOverCase& c = GetParam();
    ASSERT_TRUE(SceneTransition::ChangeScene("A", Timing()));
    Frames(c.framesBeforeSecond);
    ASSERT_TRUE(SceneTransition::ChangeScene("B", Timing()));
    // Long enough for two complete changes of 75 frames, one after the other.
    Frames(200);
    EXPECT_FALSE(SceneTransition::isRunning());
    EXPECT_EQ(SceneManager::activeSceneName(), "B");
    EXPECT_EQ(loads, c.loads);
}

// The load in frame 30 divides the cases. After 10 or 29 frames A is still pending and B replaces
// it, so only B is counted; after 35, 60 or 120 frames A has already loaded and both are.
INSTANTIATE_TEST_SUITE_P(Changes, TransitionTakeOverTest,
                         ::testing::Values(TakeOverCase{"WhileClosing", 10, {{"B", 1}}},
                                           TakeOverCase{"JustBeforeItCloses", 29, {{"B", 1}}},
                                           TakeOverCase{"WhileResting", 35, {{"A", 1}, {"B", 1}}},
                                           TakeOverCase{"WhileOpening", 60, {{"A", 1}, {"B", 1}}},
                                           TakeOverCase{"AfterItEnded", 120, {{"A", 1}, {"B", 1}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransitionTest, CoverHidesTheFrameFromTheTopDown) {
    // A blue background cannot be mistaken for the red cover.
    engine::Renderer::SetClearColor({0, 0, 1, 1});
    // Samples the middle column; y counts up from the bottom edge, so 170 is near the top of the
    // 180 rows. A failed capture fails the test and reads as not covered.
    auto covered = [](int y) {
        auto frame = engine::Renderer::CaptureScreen();
        EXPECT_TRUE(frame.has_value());
        return frame && frame->GetPixel(160, y) == engine::Color32{255, 0, 0, 255};
    };
    EXPECT_FALSE(covered(170));
    ASSERT_TRUE(SceneTransition::ChangeScene("A", Timing()));
    // Half of the closing time: the upper part is covered and the lower part still open.
    Frames(15);
    EXPECT_TRUE(covered(170)) << "the top is covered first";
    EXPECT_FALSE(covered(10));
    // Frame 35 lies in the rest, where the whole frame is hidden.
    Frames(20);
    EXPECT_TRUE(covered(10));
    EXPECT_TRUE(covered(90));
    Frames(100);
    EXPECT_FALSE(covered(90)) << "open again";
}

}  // namespace
