// Named actions: presses, values, callbacks, any-control actions, sets from data, player input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"

namespace engine {
namespace {

// Each test starts from a reset engine with no window and a virtual clock. Scripted input is
// queued first and takes effect in the next Engine::RunFrame, so the pattern is: script, run a
// frame, then check.
class ActionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Configure comes before the reset so that the reset engine starts with the headless
        // settings.
        Engine::Configure({.headless = true, .virtualClock = true});
        Engine::ResetForTests();
    }
    // Resets again so that held keys and plugged pads do not leak into the next test.
    void TearDown() override { Engine::ResetForTests(); }

    // Records the phases an action reports, frame by frame.
    struct Recorder {
        std::vector<std::string> log;
        // The callbacks keep a pointer to this recorder, so it must stay where it is for as long
        // as frames run with the action enabled.
        void Attach(InputAction& a) {
            a.AddStarted([this](const auto& c) { log.push_back("started"); });
            a.AddPerformed([this](const auto& c) {
                // Values are logged in whole hundredths, cut toward zero, so that they compare as
                // text: 0.7071 becomes 70, and a pressed button reads as (1, 0) and gives "100,0".
                const Vector2 v = c.ReadVector2();
                log.push_back("performed " + std::to_string(int(v.x * 100)) + "," +
                              std::to_string(int(v.y * 100)));
            });
            a.AddCanceled([this](const auto& c) { log.push_back("canceled"); });
        }
        // Hands over the log and leaves an empty one, so each call covers only the phases since
        // the last one.
        std::vector<std::string> Take() { return std::exchange(log, {}); }
    };
};

// A plain binding to one control, with no composite name and no parts.
InputBinding Path(std::string p) { return {std::move(p), "", {}}; }
// A composite binding: the path stays empty and the four named parts together make one vector,
// with up as +y and right as +x.
InputBinding Arrows() {
    return {"",
            "2DVector",
            {{"up", "Keyboard/upArrow"},
             {"down", "Keyboard/downArrow"},
             {"left", "Keyboard/leftArrow"},
             {"right", "Keyboard/rightArrow"}}};
}

// The action counts as held while at least one of its bindings is held. Only the change from none
// to one is a press, and only the change from one to none is a release.
TEST_F(ActionsTest, ButtonPressIsReportedOnlyInItsFrameAndASecondBindingDoesNotRepeatIt) {
    InputAction submit("Submit", {}, {Path("Keyboard/enter"), Path("Gamepad/buttonSouth")});
    submit.Enable();
    Recorder rec;
    rec.Attach(submit);
    const int pad = ScriptedInput::PlugPad(PadFamily::DualShock4);

    ScriptedInput::PressKey(Key::Enter);
    Engine::RunFrame();
    EXPECT_TRUE(submit.WasPressedThisFrame());
    EXPECT_TRUE(submit.IsPressed());
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"started", "performed 100,0"}));

    ScriptedInput::PressPadButton(pad, PadButton::South);  // while the key is still held
    Engine::RunFrame();
    EXPECT_FALSE(submit.WasPressedThisFrame());
    EXPECT_TRUE(rec.Take().empty());

    // Letting go of the key leaves the pad button holding the action, so the canceled phase comes
    // only a frame later, with the pad button.
    ScriptedInput::ReleaseKey(Key::Enter);
    Engine::RunFrame();
    EXPECT_FALSE(submit.WasReleasedThisFrame());  // the pad button still holds it
    ScriptedInput::ReleasePadButton(pad, PadButton::South);
    Engine::RunFrame();
    EXPECT_TRUE(submit.WasReleasedThisFrame());
    EXPECT_FALSE(submit.IsPressed());
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"canceled"}));

    // A tap within one frame is still a press (and a release).
    ScriptedInput::PressKey(Key::Enter);
    ScriptedInput::ReleaseKey(Key::Enter);
    Engine::RunFrame();
    // Both flags are set in the same frame although the key is already up when the frame runs, so
    // presses must be taken from the queued events and not just from the key's final state.
    EXPECT_TRUE(submit.WasPressedThisFrame());
    EXPECT_TRUE(submit.WasReleasedThisFrame());
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"started", "performed 100,0", "canceled"}));

    // Let go and pressed again within one slow frame: the release, then a new press.
    ScriptedInput::PressKey(Key::Enter);
    Engine::RunFrame();
    // Throws away the started and performed of the first press, so the next check sees only the
    // slow frame.
    rec.Take();
    ScriptedInput::ReleaseKey(Key::Enter);
    ScriptedInput::PressKey(Key::Enter);
    Engine::RunFrame();
    EXPECT_TRUE(submit.WasPressedThisFrame());
    EXPECT_TRUE(submit.IsPressed());
    // The order matters here: canceled comes first because the action was held when the frame
    // began, the reverse of the tap above.
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"canceled", "started", "performed 100,0"}));
}

// Each press of a bound control within the frame, as the value of that control alone, in its
// place among the frame's presses of every action.
TEST_F(ActionsTest, EveryPressOfTheFrameIsKeptInOrder) {
    InputAction nav("Navigate", {InputActionType::Value, InputValueKind::Vector2},
                    {Arrows(), Path("Gamepad/dpad"), Path("Gamepad/leftStick")});
    // The two actions share no control, yet their presses are numbered in one sequence, which the
    // order values below depend on.
    InputAction drop("Drop", {}, {Path("Keyboard/space"), Path("Gamepad/rightTrigger")});
    nav.Enable();
    drop.Enable();
    const int pad = ScriptedInput::PlugPad(PadFamily::Xbox);
    Engine::RunFrame();

    // Press and release with no frame between them, so several taps can pile up inside one frame.
    auto tap = [](Key k) {
        ScriptedInput::PressKey(k);
        ScriptedInput::ReleaseKey(k);
    };
    // Each press as "value@order".
    const auto presses = [](const InputAction& a) {
        std::vector<std::string> out;
        for (const auto& p : a.PressesThisFrame())
            out.push_back(std::to_string(int(p.value.x)) + "," + std::to_string(int(p.value.y)) +
                          "@" + std::to_string(p.order));
        return out;
    };
    using Presses = std::vector<std::string>;
    // Six presses go into one frame and are numbered 0 to 5 across both actions: `nav` gets 0, 2,
    // 3 and 4, while the two spaces in `drop` get 1 and 5.
    tap(Key::DownArrow);
    tap(Key::Space);
    tap(Key::UpArrow);
    tap(Key::DownArrow);
    ScriptedInput::PressPadButton(pad, PadButton::DpadLeft);
    tap(Key::Space);
    Engine::RunFrame();
    // The d-pad press reads (-1, 0) by itself. It is not mixed with the arrow taps, and the down
    // arrow shows up twice because equal presses are not merged.
    EXPECT_EQ(presses(nav), (Presses{"0,-1@0", "0,1@2", "0,-1@3", "-1,0@4"}));
    EXPECT_EQ(presses(drop), (Presses{"1,0@1", "1,0@5"}));

    Engine::RunFrame();
    EXPECT_TRUE(nav.PressesThisFrame().empty()) << "the d-pad is still held: no new press";
    EXPECT_TRUE(drop.PressesThisFrame().empty());

    // A stick or trigger has no presses of its own: the action leaving rest by one is one.
    ScriptedInput::ReleasePadButton(pad, PadButton::DpadLeft);
    // This frame brings `nav` back to rest. Without it the stick below would move an action that
    // is already away from rest, which would not be a press.
    Engine::RunFrame();
    ScriptedInput::SetPadAxis(pad, PadAxis::LeftX, 1);
    ScriptedInput::SetPadAxis(pad, PadAxis::RightTrigger, 1);
    Engine::RunFrame();
    // Both actions expect order 0, so the two axis moves do not number each other the way key and
    // button presses do.
    EXPECT_EQ(presses(nav), (Presses{"1,0@0"}));
    EXPECT_EQ(presses(drop), (Presses{"1,0@0"}));
    Engine::RunFrame();
    // The stick is still fully right, but the action did not leave rest again, so no press is
    // added.
    EXPECT_TRUE(nav.PressesThisFrame().empty());

    nav.Disable();
    // Disabling clears the list at once, with no frame run in between.
    EXPECT_TRUE(nav.PressesThisFrame().empty());
}

// Three kinds of binding feed one vector. Each case drives one kind and leaves the others at rest,
// so the result shows what that binding gives.
TEST_F(ActionsTest, TwoAxisValueFromKeysStickAndDpad) {
    InputAction nav("Navigate", {InputActionType::Value, InputValueKind::Vector2},
                    {Arrows(), Path("Gamepad/leftStick"), Path("Gamepad/dpad")});
    nav.Enable();
    const int pad = ScriptedInput::PlugPad(PadFamily::Xbox);
    Engine::RunFrame();

    struct Case {
        const char* name;
        std::vector<Key> keys;
        Vector2 stick;
        std::vector<PadButton> dpad;
        Vector2 expected;
    };
    // One over the square root of two: the length of each part when a diagonal is scaled to length
    // 1.
    const float d = 0.70710677f;
    const Case cases[] = {
        {"up key", {Key::UpArrow}, {}, {}, {0, 1}},
        {"up-left keys are normalised", {Key::UpArrow, Key::LeftArrow}, {}, {}, {-d, d}},
        {"opposite keys cancel", {Key::LeftArrow, Key::RightArrow}, {}, {}, {0, 0}},
        {"stick inside the dead zone", {}, {0.1f, 0.05f}, {}, {0, 0}},
        {"stick fully right", {}, {1, 0}, {}, {1, 0}},
        {"dpad down-right", {}, {}, {PadButton::DpadDown, PadButton::DpadRight}, {d, -d}},
    };
    // Every case ends with a frame in which all is let go. The next one therefore starts from
    // rest, and its press is a new press.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (Key k : c.keys) ScriptedInput::PressKey(k);
        ScriptedInput::SetPadAxis(pad, PadAxis::LeftX, c.stick.x);
        ScriptedInput::SetPadAxis(pad, PadAxis::LeftY, c.stick.y);
        for (PadButton b : c.dpad) ScriptedInput::PressPadButton(pad, b);
        Engine::RunFrame();
        // Compared with a tolerance because the diagonals are scaled and need not match the
        // constant to the last bit.
        EXPECT_NEAR(nav.ReadVector2().x, c.expected.x, 1e-5);
        EXPECT_NEAR(nav.ReadVector2().y, c.expected.y, 1e-5);
        // The press point is a length of 0.5. Opposite keys have length 0 and the stick at (0.1,
        // 0.05) reads as 0, so neither counts as a press, while a normalised diagonal has length 1
        // and does.
        EXPECT_EQ(nav.WasPressedThisFrame(), c.expected.Magnitude() >= 0.5f);
        for (Key k : c.keys) ScriptedInput::ReleaseKey(k);
        ScriptedInput::SetPadAxis(pad, PadAxis::LeftX, 0);
        ScriptedInput::SetPadAxis(pad, PadAxis::LeftY, 0);
        for (PadButton b : c.dpad) ScriptedInput::ReleasePadButton(pad, b);
        Engine::RunFrame();
        EXPECT_EQ(nav.ReadVector2(), Vector2(0, 0));
    }
}

// A tap that is over before the frame runs must still give its direction for that one frame, or a
// quick tap would be lost to code that only polls the value.
TEST_F(ActionsTest, ADirectionTappedWithinOneFrameIsReadInThatFrameOnly) {
    InputAction nav("Navigate", {InputActionType::Value, InputValueKind::Vector2},
                    {Arrows(), Path("Gamepad/dpad")});
    // This composite names single d-pad directions and has only the left and right parts, so a
    // d-pad up must leave it at zero.
    InputAction move(
        "Move", {InputActionType::Value, InputValueKind::Vector2},
        {{"", "2DVector", {{"left", "Gamepad/dpad/left"}, {"right", "Gamepad/dpad/right"}}}});
    nav.Enable();
    move.Enable();
    const int pad = ScriptedInput::PlugPad(PadFamily::SwitchPro);
    Engine::RunFrame();

    // `byPad` picks which of `key` and `button` is used; the other is left at its default and
    // never scripted.
    struct Case {
        const char* name;
        Key key;
        PadButton button;
        bool byPad;
        Vector2 nav;
        Vector2 move;
    };
    const Case cases[] = {
        {"down arrow", Key::DownArrow, {}, false, {0, -1}, {0, 0}},
        {"left arrow", Key::LeftArrow, {}, false, {-1, 0}, {0, 0}},
        {"d-pad up", {}, PadButton::DpadUp, true, {0, 1}, {0, 0}},
        {"d-pad right", {}, PadButton::DpadRight, true, {1, 0}, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.byPad) {
            ScriptedInput::PressPadButton(pad, c.button);
            ScriptedInput::ReleasePadButton(pad, c.button);
        } else {
            ScriptedInput::PressKey(c.key);
            ScriptedInput::ReleaseKey(c.key);
        }
        Engine::RunFrame();
        EXPECT_EQ(nav.ReadVector2(), c.nav);
        EXPECT_TRUE(nav.WasPressedThisFrame());
        EXPECT_EQ(move.ReadVector2(), c.move);
        // With nothing scripted, the second frame must read rest again: the tapped value is not
        // carried over.
        Engine::RunFrame();
        EXPECT_EQ(nav.ReadVector2(), Vector2(0, 0));
        EXPECT_EQ(move.ReadVector2(), Vector2(0, 0));
    }
}

// Right alone performs (1, 0), adding up changes it to about (0.707, 0.707), logged as 70,70, and
// the return to zero is reported as canceled, not as performed with zero.
TEST_F(ActionsTest, ValueActionPerformsOnEveryChangeAndCancelsAtRest) {
    InputAction move("Move", {InputActionType::Value, InputValueKind::Vector2}, {Arrows()});
    move.Enable();
    Recorder rec;
    rec.Attach(move);

    ScriptedInput::PressKey(Key::RightArrow);
    Engine::RunFrame();
    Engine::RunFrame();  // unchanged: nothing
    ScriptedInput::PressKey(Key::UpArrow);
    Engine::RunFrame();
    // Both keys go up before the same frame, so there is no step through (0, 1): the log goes
    // straight from 70,70 to canceled.
    ScriptedInput::ReleaseKey(Key::RightArrow);
    ScriptedInput::ReleaseKey(Key::UpArrow);
    Engine::RunFrame();
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"started", "performed 100,0", "performed 70,70",
                                                    "canceled"}));
}

// A button must not act on a key that went down before it was enabled, such as the one that opened
// a screen. A value action does report it, since its reader needs the present direction.
TEST_F(ActionsTest, EnablingWhileHeldIsNotAPressButAValueIsReported) {
    ScriptedInput::PressKey(Key::Space);
    ScriptedInput::PressKey(Key::LeftArrow);
    // Runs before the actions exist, so by the time they are enabled both keys are held and no
    // longer new.
    Engine::RunFrame();
    InputAction drop("Drop", {}, {Path("Keyboard/space")});
    InputAction move("Move", {InputActionType::Value, InputValueKind::Vector2}, {Arrows()});
    drop.Enable();
    move.Enable();
    Recorder rec;
    // Attached after Enable and still hears started, so the held value is reported by the next
    // frame and not from inside Enable.
    rec.Attach(move);
    Engine::RunFrame();
    EXPECT_FALSE(drop.WasPressedThisFrame());
    EXPECT_TRUE(drop.IsPressed());
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"started", "performed -100,0"}));
}

// The action is never enabled, so the key that is down must not show in its press flag, its value
// or its phase.
TEST_F(ActionsTest, DisabledActionReadsNothing) {
    InputAction submit("Submit", {}, {Path("Keyboard/enter")});
    ScriptedInput::PressKey(Key::Enter);
    Engine::RunFrame();
    EXPECT_FALSE(submit.WasPressedThisFrame());
    EXPECT_EQ(submit.ReadFloat(), 0.f);
    EXPECT_EQ(submit.phase(), InputActionPhase::Disabled);
}

TEST_F(ActionsTest, FamilyAnyControlActionsFireOnlyForTheirFamily) {
    auto anyOf = [](const char* device) {
        return std::make_unique<InputAction>(
            "", InputAction::Options{InputActionType::PassThrough, InputValueKind::Button, true},
            std::vector<InputBinding>{Path(std::string(device) + "/*")});
    };
    auto xbox = anyOf("Xbox"), ds4 = anyOf("DualShock4"), sense = anyOf("DualSense"),
         pro = anyOf("SwitchPro"), keys = anyOf("Keyboard"), mouse = anyOf("Mouse");
    // The order must match the columns of `fired` in the cases, as the loop compares them by
    // index.
    InputAction* all[] = {xbox.get(), ds4.get(), sense.get(), pro.get(), keys.get(), mouse.get()};
    for (auto* a : all) a->Enable();
    const int padX = ScriptedInput::PlugPad(PadFamily::Xbox);
    const int padP = ScriptedInput::PlugPad(PadFamily::SwitchPro);
    const int padO = ScriptedInput::PlugPad(PadFamily::Other);
    Engine::RunFrame();

    // `act` is run before the checked frame and `undo` after the frame in which nothing may fire
    // again.
    struct Case {
        const char* name;
        std::function<void()> act, undo;
        std::vector<bool> fired;  // xbox, ds4, dualsense, pro, keyboard, mouse
    };
    // The pads are captured by reference and each case touches one device, so a true in another
    // column would mean that families leak into each other.
    const Case cases[] = {
        {"Xbox face button",
         [&] { ScriptedInput::PressPadButton(padX, PadButton::East); },
         [&] { ScriptedInput::ReleasePadButton(padX, PadButton::East); },
         {true, false, false, false, false, false}},
        {"Pro stick pushed past the press point",
         [&] { ScriptedInput::SetPadAxis(padP, PadAxis::RightX, -0.9f); },
         [&] { ScriptedInput::SetPadAxis(padP, PadAxis::RightX, 0); },
         {false, false, false, true, false, false}},
        {"Pro stick nudged",
         [&] { ScriptedInput::SetPadAxis(padP, PadAxis::LeftY, 0.3f); },
         [&] { ScriptedInput::SetPadAxis(padP, PadAxis::LeftY, 0); },
         {false, false, false, false, false, false}},
        {"Xbox trigger",
         [&] { ScriptedInput::SetPadAxis(padX, PadAxis::LeftTrigger, 0.8f); },
         [&] { ScriptedInput::SetPadAxis(padX, PadAxis::LeftTrigger, 0); },
         {true, false, false, false, false, false}},
        {"a pad of no family",
         [&] { ScriptedInput::PressPadButton(padO, PadButton::South); },
         [&] { ScriptedInput::ReleasePadButton(padO, PadButton::South); },
         {false, false, false, false, false, false}},
        {"any key",
         [&] { ScriptedInput::PressKey(Key::F7); },
         [&] { ScriptedInput::ReleaseKey(Key::F7); },
         {false, false, false, false, true, false}},
        {"mouse button",
         [&] { ScriptedInput::PressMouseButton(MouseButton::Middle); },
         [&] { ScriptedInput::ReleaseMouseButton(MouseButton::Middle); },
         {false, false, false, false, false, true}},
        {"mouse wheel",
         [&] {
             // The wheel has nothing to undo: a scroll counts for its own frame only, and the next
             // one must already be quiet.
             ScriptedInput::Scroll({0, -1});
         },
         [] {},
         {false, false, false, false, false, true}},
        {"mouse movement alone",
         [&] {
             ScriptedInput::MovePointer({40, 40});
         },
         [] {},
         {false, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        Engine::RunFrame();
        for (int i = 0; i < 6; ++i) EXPECT_EQ(all[i]->WasPerformedThisFrame(), c.fired[i]) << i;
        Engine::RunFrame();  // held, not pressed again
        for (auto* a : all) EXPECT_FALSE(a->WasPerformedThisFrame());
        // Letting go and running a frame brings the control back to rest, so that the next case
        // begins clean and the release itself is not taken for its result.
        c.undo();
        Engine::RunFrame();
    }

    // Pass-through: a second button of the same pad fires again while the first is held.
    ScriptedInput::PressPadButton(padX, PadButton::South);
    Engine::RunFrame();
    ScriptedInput::PressPadButton(padX, PadButton::North);
    Engine::RunFrame();
    // An action that tracked only rest and held would stay silent here, as the South button is
    // still down.
    EXPECT_TRUE(xbox->WasPerformedThisFrame());
}

// Three callbacks sit on one action: one tied to an object's life, one removed by its id and one
// kept. The kept one shows that the action did fire, so the zeros of the others mean something.
TEST_F(ActionsTest, CallbacksOfAGoneObjectAreDroppedAndRemovalWorks) {
    InputAction drop("Drop", {}, {Path("Keyboard/space")});
    drop.Enable();
    int byObject = 0, byId = 0, kept = 0;
    GameObject& owner = GameObject::Create("owner");
    // The owner's life is passed along with the callback, so nobody has to remove it by hand when
    // the object goes.
    drop.AddPerformed([&](const auto&) { ++byObject; }, owner.Life());
    const auto id = drop.AddPerformed([&](const auto&) { ++byId; });
    drop.AddPerformed([&](const auto&) { ++kept; });
    Destroy(owner);
    Engine::RunFrame();  // removal at the end of this frame
    drop.RemoveCallback(id);
    ScriptedInput::PressKey(Key::Space);
    Engine::RunFrame();
    EXPECT_EQ(byObject, 0);
    EXPECT_EQ(byId, 0);
    EXPECT_EQ(kept, 1);
}

TEST_F(ActionsTest, CallbackMayDestroyItsOwnAction) {
    auto set = InputActionSet::Parse(
        R"({"actions": [{"name": "Menu", "bindings": ["Keyboard/escape"]},
                        {"name": "Other", "bindings": ["Keyboard/escape"]}]})",
        "test");
    GameObject& go = GameObject::Create("input");
    // The component takes over the set, so from here on it is reached only through `player`.
    auto& player = go.AddComponent<PlayerInput>(std::move(set));
    int calls = 0;
    // Both actions listen to the same key. Once the first callback has dropped the set, the frame
    // must neither go back to the running action nor go on to "Other" through memory that is gone.
    player.actions().FindAction("Menu").AddPerformed([&](const auto&) {
        ++calls;
        player.SetActions(nullptr);  // destroys the set and the action running this callback
    });
    ScriptedInput::PressKey(Key::Escape);
    Engine::RunFrame();
    EXPECT_EQ(calls, 1);
    // A player without a set still hands out one that can be asked for its actions; it is just
    // empty.
    EXPECT_TRUE(player.actions().actions().empty());
}

// Errors in the data cost only the part they are in. An unknown composite part or control path is
// skipped and its action kept, while an action with an unknown type or without a name is dropped.
// Two of the four entries remain.
TEST_F(ActionsTest, SetFromDataKeepsGoodBindingsAndStandsInForMissingActions) {
    auto set = InputActionSet::Parse(R"({"actions": [
        {"name": "Navigate", "type": "Value", "valueKind": "Vector2",
         "bindings": [{"composite": "2DVector", "left": "Keyboard/a", "right": "Keyboard/d",
                       "sideways": "Keyboard/q"},
                      "Gamepad/noSuchControl"]},
        {"name": "Shake", "bindings": ["Keyboard/x", "Joystick/trigger"]},
        {"name": "Zoom", "type": "Sideways"},
        {"type": "Button"}
    ]})",
                                     "test");
    EXPECT_TRUE(set->HasAction("Navigate"));
    EXPECT_TRUE(set->HasAction("Shake"));
    EXPECT_FALSE(set->HasAction("Zoom"));
    EXPECT_EQ(set->actions().size(), 2u);
    set->Enable();
    // Asking for a name that is not in the set still gives an action to hold, one that is disabled
    // and never fires, so callers need no null check.
    InputAction& missing = set->FindAction("Menu");
    EXPECT_FALSE(missing.enabled());

    ScriptedInput::PressKey(Key::D);
    ScriptedInput::PressKey(Key::X);
    ScriptedInput::PressKey(Key::Escape);
    Engine::RunFrame();
    EXPECT_EQ(set->FindAction("Navigate").ReadVector2(), Vector2(1, 0));
    EXPECT_TRUE(set->FindAction("Shake").WasPressedThisFrame());
    EXPECT_FALSE(missing.WasPressedThisFrame());

    // Empty text, text that is not JSON, a wrong type for "actions" and a root that is not an
    // object each give an empty set that can still be asked for actions.
    for (const char* bad : {"", "not json", R"({"actions": 3})", R"([1, 2])"}) {
        SCOPED_TRACE(bad);
        auto empty = InputActionSet::Parse(bad, "bad");
        EXPECT_TRUE(empty->actions().empty());
        EXPECT_FALSE(empty->FindAction("Submit").WasPressedThisFrame());
    }
    // A file that cannot be opened ends the same way, with an empty set rather than a null one.
    EXPECT_TRUE(InputActionSet::LoadFile("/nonexistent/actions.json")->actions().empty());
}

TEST_F(ActionsTest, PlayerInputEnablesItsSetWithTheComponentAndPairsEveryDevice) {
    auto set = InputActionSet::Parse(
        R"({"actions": [{"name": "Submit", "bindings": ["Keyboard/enter"]}]})", "test");
    GameObject& go = GameObject::Create("PlayerInput");
    auto& player = go.AddComponent<PlayerInput>(std::move(set));
    // This reference is kept while the object is switched off and on, which works because that
    // only disables the set and does not rebuild it.
    InputAction& submit = player.actions().FindAction("Submit");
    EXPECT_TRUE(submit.enabled());
    ScriptedInput::PlugPad(PadFamily::DualSense, "Pad");
    Engine::RunFrame();
    InputUser user = player.user();
    EXPECT_TRUE(user.valid());
    // Plugging in the pad brings the count to three with nothing paired by hand, and the pad comes
    // last, at index 2.
    ASSERT_EQ(user.pairedDevices().size(), 3u);
    EXPECT_EQ(user.pairedDevices()[2].kind, InputDeviceKind::Gamepad);
    EXPECT_EQ(user.pairedDevices()[2].family, PadFamily::DualSense);

    go.SetActive(false);
    EXPECT_FALSE(submit.enabled());
    // The user is asked for again because the copy taken above describes the time before the
    // switch.
    EXPECT_FALSE(player.user().valid());
    ScriptedInput::PressKey(Key::Enter);
    Engine::RunFrame();
    EXPECT_FALSE(submit.WasPressedThisFrame());
    go.SetActive(true);
    EXPECT_TRUE(submit.enabled());
    // The key went down while the component was off. Once it is on again the action reads as held
    // at once, but that is not a press, the same rule as for enabling an action by hand.
    EXPECT_TRUE(submit.IsPressed());
    EXPECT_FALSE(submit.WasPressedThisFrame());
}

}  // namespace
}  // namespace engine
