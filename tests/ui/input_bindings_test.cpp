// The game's input bindings file: every action the scenes look up exists and answers its keys
// and pad buttons (a mistyped control path would silently drop a binding).
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/input/input.h"

namespace {

using engine::Engine;
using engine::Key;
using engine::PadButton;
using engine::ScriptedInput;
using engine::Vector2;

// Each row of the table is played twice, first by key and then by pad button: press, run a frame,
// look at the action, release, run another frame. Scripted input stays down until it is released,
// so a control left pressed would carry over into the rows after it.
TEST(InputBindings, EveryActionAnswersItsKeyAndPadButton) {
    Engine::Configure({.headless = true, .virtualClock = true});
    Engine::ResetForTests();
    auto set = engine::InputActionSet::LoadFile(GAME_ASSET_DIR "/input/actions.json");
    set->Enable();
    const int pad = ScriptedInput::PlugPad(engine::PadFamily::DualSense);
    Engine::RunFrame();

    struct Case {
        const char* action;
        Key key;
        PadButton button;
        // Compared just for actions whose options report Vector2; the button rows leave it {} and
        // it is not looked at.
        Vector2 value;  // two-axis actions
    };
    // Rows may share a control, because a row looks at its own action alone: Escape serves both
    // Cancel and Menu, and A with DpadLeft serves both Navigate and Move.
    const Case cases[] = {
        {"Navigate", Key::UpArrow, PadButton::DpadUp, {0, 1}},
        {"Navigate", Key::A, PadButton::DpadLeft, {-1, 0}},
        {"Submit", Key::Enter, PadButton::South, {}},
        {"Cancel", Key::Escape, PadButton::East, {}},
        {"HowToCancel", Key::H, PadButton::West, {}},
        {"Language", Key::L, PadButton::North, {}},
        {"Credit", Key::C, PadButton::LeftShoulder, {}},
        {"Menu", Key::Escape, PadButton::Start, {}},
        {"Move", Key::RightArrow, PadButton::DpadRight, {1, 0}},
        {"Move", Key::A, PadButton::DpadLeft, {-1, 0}},
        {"Drop", Key::Space, PadButton::RightShoulder, {}},
        {"Shake", Key::X, PadButton::North, {}},
        {"Screenshot", Key::F12, PadButton::Back, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // Stops the test on a missing name, before the lookup below binds a reference to it.
        ASSERT_TRUE(set->HasAction(c.action));
        engine::InputAction& a = set->FindAction(c.action);
        const bool twoAxis = a.options().valueKind == engine::InputValueKind::Vector2;
        for (bool usePad : {false, true}) {
            SCOPED_TRACE(usePad ? "pad" : "keyboard");
            if (usePad)
                ScriptedInput::PressPadButton(pad, c.button);
            else
                ScriptedInput::PressKey(c.key);
            Engine::RunFrame();
            EXPECT_TRUE(a.WasPressedThisFrame());
            if (twoAxis) {
                EXPECT_EQ(a.ReadVector2(), c.value);
            }
            if (usePad)
                ScriptedInput::ReleasePadButton(pad, c.button);
            else
                ScriptedInput::ReleaseKey(c.key);
            // The release needs its own frame: the action has to be seen up before the next press
            // can count as new in WasPressedThisFrame.
            Engine::RunFrame();
            EXPECT_FALSE(a.IsPressed());
        }
    }
    // The sticks drive both two-axis actions.
    ScriptedInput::SetPadAxis(pad, engine::PadAxis::LeftX, -1);
    Engine::RunFrame();
    EXPECT_EQ(set->FindAction("Navigate").ReadVector2(), Vector2(-1, 0));
    EXPECT_EQ(set->FindAction("Move").ReadVector2(), Vector2(-1, 0));
    Engine::ResetForTests();
}

}  // namespace
