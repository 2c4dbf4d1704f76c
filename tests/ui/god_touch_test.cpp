// The pointer reader's phase sequences, in mouse mode and in touch mode, driven frame by frame.
#include "ui/god_touch.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"

namespace {

using engine::Engine;
using engine::ScriptedInput;
using engine::Vector2;
using engine::Vector3;

// Screen points: the left half is covered by an interface panel, the right half is the field.
constexpr Vector2 kUi{300, 500};
constexpr Vector2 kField{1500, 500};

// Keeps a camera, an event system and one panel as the whole scene, so the only thing that decides
// between interface and field is the x position of the pointer.
class GodTouchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Engine::Configure({.headless = true, .virtualClock = true});
        Engine::ResetForTests();
        engine::Screen::SetMetrics(1920, 1080);
        // GodTouch keeps its state in static members that outlive a test, so a press left over
        // from one test would change the phases of the next. They are cleared by hand.
        GodTouch::touch = GodTouch::touchUI = false;
        GodTouch::prebPosition = GodTouch::endPosition = {};

        auto& cam = engine::GameObject::Create("Main Camera");
        cam.SetTag("MainCamera");
        cam.transform().SetPosition({0, 0, -10});
        cam.AddComponent<engine::Camera>();
        engine::GameObject::Create("EventSystem").AddComponent<engine::EventSystem>();
        auto& canvas = engine::GameObject::Create("Canvas");
        canvas.AddComponent<engine::Canvas>();
        auto& panel = engine::GameObject::Create("Panel", &canvas);
        auto& rect = engine::RectTransform::Of(panel);
        // On the 1920-wide screen the panel's centre is 960 - 480 = 480 and its half width 480, so
        // it covers x from 0 to 960. kUi at 300 is inside and kField at 1500 outside.
        rect.SetSizeDelta({960, 1080});
        rect.SetAnchoredPosition({-480, 0});
        panel.AddComponent<engine::Image>();
        // One frame runs before the first scripted input, so each test starts with the scene
        // already processed.
        Engine::RunFrame();
    }
    // Puts back the platform flags that PhoneMode changes. They are static as well, and without
    // this a later mouse test would run in touch mode.
    void TearDown() override {
        GodTouch::IsAndroid = GodTouch::IsIOS = false;
        GodTouch::IsEditor = true;
        Engine::ResetForTests();
    }
    static void PhoneMode() {
        GodTouch::IsAndroid = true;
        GodTouch::IsEditor = false;
    }

    // One frame: the scripted input, then one phase read.
    struct Step {
        std::function<void()> input;
        GodPhase expected;
    };
    // Reads the phase exactly once per frame, because a read also advances the stored state and a
    // second one in the same frame can answer differently. An empty input stands for a frame in
    // which nothing new happens.
    static void Run(const std::vector<Step>& steps) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            if (steps[i].input) steps[i].input();
            Engine::RunFrame();
            EXPECT_EQ(GodTouch::GetPhase(), steps[i].expected);
        }
    }
    // The point is captured by value because the step runs later, inside Run. The pointer moves
    // before the button goes down, so the press lands on the new point.
    static std::function<void()> PressAt(Vector2 p) {
        return [p] {
            ScriptedInput::MovePointer(p);
            ScriptedInput::PressMouseButton(engine::MouseButton::Left);
        };
    }
    static std::function<void()> ReleaseAt(Vector2 p) {
        return [p] {
            ScriptedInput::MovePointer(p);
            ScriptedInput::ReleaseMouseButton(engine::MouseButton::Left);
        };
    }
};

TEST_F(GodTouchTest, MouseClickOnTheField) {
    Run({{PressAt(kField), GodPhase::Began},
         {{}, GodPhase::Moved},
         {[] {
              ScriptedInput::MovePointer({1600, 400});
          },
          GodPhase::Moved},
         {ReleaseAt({1650, 420}), GodPhase::Ended},
         {{}, GodPhase::None}});
    EXPECT_EQ(GodTouch::endPosition, Vector3(1650, 420, 0));
    // The moves in between leave the reference at the press point, and only endPosition follows
    // the pointer.
    EXPECT_EQ(GodTouch::prebPosition, Vector3(kField));
    // Begun on the field, a press ends normally even over the interface.
    Run({{PressAt(kField), GodPhase::Began}, {ReleaseAt(kUi), GodPhase::Ended}});
}

// In mouse mode a press on the interface still gives Began. It also sets touchUI, and that flag
// turns a release over the interface into None and is then cleared.
TEST_F(GodTouchTest, MousePressAndReleaseOnTheInterfaceEndsWithoutEnded) {
    Run({{PressAt(kUi), GodPhase::Began},
         {{}, GodPhase::Moved},
         {ReleaseAt(kUi), GodPhase::None},
         {{}, GodPhase::None}});
    EXPECT_FALSE(GodTouch::touchUI);
}

// The release on the field gives Ended but leaves touchUI set. The next press begins on the field,
// yet its release over the interface gives None, where without the leftover flag it would be
// Ended.
TEST_F(GodTouchTest, MousePressOnTheInterfaceReleasedOnTheFieldCarriesTheInterfaceFlag) {
    Run({{PressAt(kUi), GodPhase::Began},
         {ReleaseAt(kField), GodPhase::Ended},
         {PressAt(kField), GodPhase::Began},
         {ReleaseAt(kUi), GodPhase::None}});
    EXPECT_FALSE(GodTouch::touchUI);
}

TEST_F(GodTouchTest, MousePositionReadsTakeThePhaseAgain) {
    PressAt(kField)();
    Engine::RunFrame();
    // The delta read in the press frame stores the reference first.
    EXPECT_EQ(GodTouch::GetDeltaPosition(), Vector3(0, 0, 0));
    ScriptedInput::MovePointer({1560, 470});
    Engine::RunFrame();
    // The delta runs from the press point: 1560 - 1500 = 60 and 470 - 500 = -30.
    EXPECT_EQ(GodTouch::GetDeltaPosition(), Vector3(60, -30, 0));
    EXPECT_EQ(GodTouch::GetPosition(), Vector3(1560, 470, 0));
    // Screen centre (960, 540) is the world origin; 100 screen pixels per world unit here.
    const Vector3 world = GodTouch::GetWorldPosition();
    // The result is in world units times 100: 1560 is 600 pixels right of the centre, which is 6
    // units and comes back as 600. The camera's z of -10 comes back as -1000 in the same way.
    EXPECT_NEAR(world.x, 600, 1e-3);
    EXPECT_NEAR(world.y, -70, 1e-3);
    EXPECT_NEAR(world.z, -1000, 1e-3);
    const Vector3 view = GodTouch::GetViewPosition();
    // View positions are percentages of the screen size, so x is 81.25 here.
    EXPECT_NEAR(view.x, 1560.f / 1920 * 100, 1e-3);
    EXPECT_NEAR(view.y, 470.f / 1080 * 100, 1e-3);

    ReleaseAt(kField)();
    Engine::RunFrame();
    // This read takes the Ended phase and finishes the press, which is why the position read after
    // it finds nothing. The end position is stored and stays readable.
    EXPECT_EQ(GodTouch::GetPhase(), GodPhase::Ended);
    // A second read in the release frame: no phase, so no position.
    EXPECT_EQ(GodTouch::GetPosition(), Vector3(0, 0, 0));
    EXPECT_EQ(GodTouch::GetEndPosition(), Vector3(kField));
    EXPECT_NEAR(GodTouch::GetWorldEndPosition().x, 540, 1e-3);
    EXPECT_NEAR(GodTouch::GetViewEndPosition().y, 500.f / 1080 * 100, 1e-3);
}

// The cases share one running engine without a reset, so each sequence has to finish with both
// flags clear or it would disturb the next one. A touch that begins on the interface stays silent
// even when it slides onto the field, and a canceled touch gives no Ended.
TEST_F(GodTouchTest, TouchPhaseSequences) {
    PhoneMode();
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a touch on the field",
         {{[] { ScriptedInput::TouchDown(1, kField); }, GodPhase::Began},
          {{}, GodPhase::None},  // stationary
          {[] {
               ScriptedInput::TouchMove(1, {1510, 520});
           },
           GodPhase::Moved},
          {{}, GodPhase::None},
          {[] { ScriptedInput::TouchMove(1, kUi); },
           GodPhase::Moved},  // followed onto the interface
          {[] { ScriptedInput::TouchUp(1); }, GodPhase::Ended},
          {{}, GodPhase::None}}},
        {"a touch that begins on the interface",
         {{[] { ScriptedInput::TouchDown(2, kUi); }, GodPhase::None},
          {[] { ScriptedInput::TouchMove(2, kField); }, GodPhase::None},
          {[] { ScriptedInput::TouchUp(2); }, GodPhase::None},
          {{}, GodPhase::None},  // no finger: the interface flag clears
          {[] { ScriptedInput::TouchDown(3, kField); }, GodPhase::Began},
          {[] { ScriptedInput::TouchUp(3); }, GodPhase::Ended}}},
        {"a canceled touch",
         {{[] { ScriptedInput::TouchDown(4, kField); }, GodPhase::Began},
          {[] { ScriptedInput::TouchCancel(4); }, GodPhase::None},
          {{}, GodPhase::None}}},
        {"the mouse is not a touch",
         {{PressAt(kField), GodPhase::None}, {ReleaseAt(kField), GodPhase::None}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Run(c.steps);
        EXPECT_FALSE(GodTouch::touch);
        EXPECT_FALSE(GodTouch::touchUI);
    }
}

// The state changes only when the phase is read, so touch stays true for two frames after the
// finger has gone. The late read finds no finger and drops the press without reporting Ended.
TEST_F(GodTouchTest, TouchLiftedUnseenIsDroppedAtTheNextRead) {
    PhoneMode();
    ScriptedInput::TouchDown(1, kField);
    Engine::RunFrame();
    ASSERT_EQ(GodTouch::GetPhase(), GodPhase::Began);
    ScriptedInput::TouchUp(1);
    Engine::RunFrame();  // its Ended frame passes without a read
    Engine::RunFrame();
    EXPECT_TRUE(GodTouch::touch);
    EXPECT_EQ(GodTouch::GetPhase(), GodPhase::None);
    EXPECT_FALSE(GodTouch::touch);
}

TEST_F(GodTouchTest, TouchPositionReads) {
    PhoneMode();
    EXPECT_EQ(GodTouch::GetPosition(), Vector3(0, 0, 0));
    EXPECT_EQ(GodTouch::GetWorldPosition(), Vector3(0, 0, 0));
    ScriptedInput::TouchDown(1, {1060, 640});
    Engine::RunFrame();
    ScriptedInput::TouchMove(1, {1080, 630});
    Engine::RunFrame();
    EXPECT_EQ(GodTouch::GetPosition(), Vector3(1080, 630, 0));
    EXPECT_EQ(GodTouch::GetEndPosition(), Vector3(1080, 630, 0));
    // No read took place in the frame of the touch down, so this delta cannot come from a
    // reference stored then. It is the movement between the two frames: 1080 - 1060 = 20 and 630 -
    // 640 = -10.
    EXPECT_EQ(GodTouch::GetDeltaPosition(), Vector3(20, -10, 0));
    // Measured from the screen centre: 1080 - 960 = 120, and for y below 630 - 540 = 90.
    EXPECT_NEAR(GodTouch::GetWorldPosition().x, 120, 1e-3);
    EXPECT_NEAR(GodTouch::GetWorldEndPosition().y, 90, 1e-3);
    EXPECT_NEAR(GodTouch::GetViewEndPosition().x, 1080.f / 1920 * 100, 1e-3);
}

}  // namespace
