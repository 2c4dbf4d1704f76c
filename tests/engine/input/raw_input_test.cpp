// Raw device state built from scripted events, frame by frame.
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/input/input.h"

namespace engine {
namespace {

// Tests queue scripted events, then step frames by hand with RunFrame and read the state each
// frame leaves.
class RawInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Engine::Configure({.headless = true, .virtualClock = true});
        Engine::ResetForTests();
        Input::Install();
    }
    void TearDown() override { Engine::ResetForTests(); }
};

// One row drives Space and the left mouse button alike, and its expectations are read after the
// first frame.
struct EdgeCase {
    const char* name;
    bool pressBefore;    // frame 1: press
    bool releaseBefore;  // frame 1: release after the press
    // down and up are edges, held is the level once the frame's events are applied. A press and
    // release in one frame therefore expect true, false, true.
    bool down, held, up;
};

// Scripted events wait in a queue until RunFrame applies them, so a press and a release queued
// together both leave their edge.
TEST_F(RawInputTest, KeyAndMouseEdgesLastOneFrame) {
    const EdgeCase cases[] = {
        {"press", true, false, true, true, false},
        {"tap within one frame", true, true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table. Without this reset Space would still be held from
        // the first row, and the second row's press would count as a repeat with no down edge.
        Engine::ResetForTests();
        if (c.pressBefore) {
            ScriptedInput::PressKey(Key::Space);
            ScriptedInput::PressMouseButton(MouseButton::Left);
        }
        if (c.releaseBefore) {
            ScriptedInput::ReleaseKey(Key::Space);
            ScriptedInput::ReleaseMouseButton(MouseButton::Left);
        }
        Engine::RunFrame();
        EXPECT_EQ(Input::GetKeyDown(Key::Space), c.down);
        EXPECT_EQ(Input::GetKey(Key::Space), c.held);
        EXPECT_EQ(Input::GetKeyUp(Key::Space), c.up);
        // Key and button go down together here, so this does not show whether a mouse button alone
        // would count.
        EXPECT_EQ(Input::anyKeyDown(), c.down);
        EXPECT_EQ(Input::GetMouseButtonDown(MouseButton::Left), c.down);
        EXPECT_EQ(Input::GetMouseButton(MouseButton::Left), c.held);
        EXPECT_EQ(Input::GetMouseButtonUp(MouseButton::Left), c.up);
        // The next frame keeps only the level.
        Engine::RunFrame();
        EXPECT_FALSE(Input::GetKeyDown(Key::Space));
        EXPECT_FALSE(Input::GetKeyUp(Key::Space));
        // With no new event, the press row stays held and the tap row stays released.
        EXPECT_EQ(Input::GetKey(Key::Space), c.held);
        EXPECT_FALSE(Input::GetMouseButtonDown(MouseButton::Left));
        EXPECT_EQ(Input::GetMouseButton(MouseButton::Left), c.held);
    }
}

TEST_F(RawInputTest, ReleaseComesInItsOwnFrameAndRepeatedPressIsIgnored) {
    ScriptedInput::PressKey(Key::A);
    Engine::RunFrame();
    ScriptedInput::PressKey(Key::A);  // a second down without an up, as key repeat would give
    Engine::RunFrame();
    // A is still held from the first frame, so the second press makes no new edge.
    EXPECT_FALSE(Input::GetKeyDown(Key::A));
    ScriptedInput::ReleaseKey(Key::A);
    Engine::RunFrame();
    EXPECT_TRUE(Input::GetKeyUp(Key::A));
    EXPECT_FALSE(Input::GetKey(Key::A));
}

// The position is a level that lasts until the next move, while the scroll is an amount for one
// frame that falls back to zero.
TEST_F(RawInputTest, PointerPositionAndScroll) {
    ScriptedInput::MovePointer({300, 40});
    ScriptedInput::Scroll({0, 1});
    Engine::RunFrame();
    EXPECT_EQ(Input::mousePosition(), Vector2(300, 40));
    EXPECT_EQ(Input::mouseScrollDelta(), Vector2(0, 1));
    Engine::RunFrame();
    EXPECT_EQ(Input::mousePosition(), Vector2(300, 40));
    EXPECT_EQ(Input::mouseScrollDelta(), Vector2(0, 0));
}

// Two fingers overlap so that each phase, the order of the list and the moment a finger leaves it
// can be checked in one run.
TEST_F(RawInputTest, FirstTouchPhasesFrameByFrame) {
    ScriptedInput::TouchDown(7, {100, 100});
    Engine::RunFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 7);

    Engine::RunFrame();
    // A finger with no event in a frame stays listed.
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);

    ScriptedInput::TouchMove(7, {110, 95});
    // Both moves fall into one frame: the last position wins, and the delta is taken from the
    // previous frame's position, (130, 90) - (100, 100) = (30, -10), not from (110, 95).
    ScriptedInput::TouchMove(7, {130, 90});
    Engine::RunFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(130, 90));
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(30, -10));

    // A second finger does not take the first place.
    ScriptedInput::TouchDown(8, {500, 500});
    ScriptedInput::TouchUp(7);
    Engine::RunFrame();
    // The lifted finger is still listed in the frame that reports its end, beside the new one.
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    // The delta belongs to one frame, so the earlier (30, -10) must not linger.
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(0, 0));
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Began);

    ScriptedInput::TouchCancel(8);
    Engine::RunFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    // Finger 7 left after its Ended frame, so 8 moved from index 1 to 0. An index is good for one
    // frame only; follow a finger by its fingerId.
    EXPECT_EQ(Input::GetTouch(0).fingerId, 8);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Canceled);

    Engine::RunFrame();
    EXPECT_EQ(Input::touchCount(), 0);
}

// A touch has a single phase per frame, so unlike a key tapped within one frame it cannot show
// both edges at once. The lift is held back a frame, so Began is not lost.
TEST_F(RawInputTest, TouchLiftedInItsFirstFrameShowsBeganThenEnded) {
    ScriptedInput::TouchDown(1, {10, 10});
    ScriptedInput::TouchUp(1);
    Engine::RunFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    Engine::RunFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    Engine::RunFrame();
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(RawInputTest, MouseIsNotATouch) {
    ScriptedInput::PressMouseButton(MouseButton::Left);
    ScriptedInput::MovePointer({5, 5});
    Engine::RunFrame();
    EXPECT_EQ(Input::touchCount(), 0);
    // Asking for index 0 with no touches is allowed, and the result reads as a finger that is
    // already over.
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Canceled);  // out of range: a stand-in
}

// PlugPad hands out the id at once, but the pad appears in the state only when a frame applies the
// event.
TEST_F(RawInputTest, PadsPlugInAndOutWithTheirNamesAndState) {
    const int xbox = ScriptedInput::PlugPad(PadFamily::Xbox);
    const int pro = ScriptedInput::PlugPad(PadFamily::SwitchPro, "My Pro Pad");
    EXPECT_TRUE(Input::GetJoystickNames().empty());  // not before the next frame
    Engine::RunFrame();
    // The Xbox pad was given no name and shows its family's default. Names are listed in the order
    // of plugging in.
    EXPECT_EQ(Input::GetJoystickNames(),
              (std::vector<std::string>{"Xbox Wireless Controller", "My Pro Pad"}));
    EXPECT_EQ(Input::currentGamepad(), pro);  // connected last

    ScriptedInput::PressPadButton(xbox, PadButton::South);
    ScriptedInput::SetPadAxis(xbox, PadAxis::LeftY, 2.0f);  // clamped
    Engine::RunFrame();
    EXPECT_TRUE(Input::GetPadButtonDown(xbox, PadButton::South));
    EXPECT_TRUE(Input::GetPadButton(xbox, PadButton::South));
    // Button state is kept per pad.
    EXPECT_FALSE(Input::GetPadButton(pro, PadButton::South));
    EXPECT_FLOAT_EQ(Input::GetPadAxis(xbox, PadAxis::LeftY), 1.0f);
    EXPECT_EQ(Input::currentGamepad(), xbox);  // used last

    ScriptedInput::UnplugPad(xbox);
    Engine::RunFrame();
    EXPECT_EQ(Input::GetJoystickNames(), (std::vector<std::string>{"My Pro Pad"}));
    // South was never released, so unplugging must drop the pad's held buttons. An id that is gone
    // reads as not pressed.
    EXPECT_FALSE(Input::GetPadButton(xbox, PadButton::South));
    // The current pad was removed, so the choice falls back to the one still connected.
    EXPECT_EQ(Input::currentGamepad(), pro);
    EXPECT_EQ(Input::Devices().size(), 3u);  // keyboard, mouse, the Pro pad

    ScriptedInput::UnplugPad(pro);
    Engine::RunFrame();
    EXPECT_TRUE(Input::Gamepads().empty());
    // Zero means that no pad is connected.
    EXPECT_EQ(Input::currentGamepad(), 0);
}

// At the reset Escape is held in the applied state, while its release and the press of Enter are
// still queued; both kinds must go.
TEST_F(RawInputTest, ResetDropsScriptedStateAndQueue) {
    ScriptedInput::PlugPad(PadFamily::DualSense);
    ScriptedInput::PressKey(Key::Escape);
    Engine::RunFrame();
    ScriptedInput::ReleaseKey(Key::Escape);
    ScriptedInput::PressKey(Key::Enter);  // queued, never applied
    Engine::ResetForTests();
    // Without this frame an event that survived in the queue would go unnoticed.
    Engine::RunFrame();
    EXPECT_FALSE(Input::GetKey(Key::Escape));
    EXPECT_FALSE(Input::GetKey(Key::Enter));
    EXPECT_TRUE(Input::Gamepads().empty());
}

}  // namespace
}  // namespace engine
