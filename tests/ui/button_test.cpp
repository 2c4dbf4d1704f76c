// The game's button (squash and click gate) and the selection keeper, through the scripted
// pointer, keys and pad on the virtual clock.
#include "support/ui_fixture.h"
#include "ui/button_action.h"

using namespace engine;

// Drives a ButtonAction and a FocusRequired keeper frame by frame and checks their state after
// each scripted input. The button tests watch two separate effects of a press: the x scale, which
// tweens between 1 and 0.9, and the click count, which passes through the buttonEnabled gate. The
// keeper tests read the event system's selection after clicks, pad moves, direct selection and
// removal. Both fixtures build their controls anew for each test, and the frame counts stand for
// times at 60 frames per second, so changing a tween length or wait time means recounting them.
class ButtonActionTest : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        button = &MakeButton<ButtonAction>("button", {0, 0}, {200, 100});
        button->onClick.AddListener([this] { ++clicks; });
        Frames(1);
    }
    float Scale() const { return button->transform().localScale().x; }

    ButtonAction* button = nullptr;
    int clicks = 0;
};

// Eight frames are 8/60 = 0.133 s, just past the 0.12 s tween, while six are 0.1 s and must still
// be between the two scales. The click is counted in the release itself, before the scale has come
// back.
TEST_F(ButtonActionTest, TapSquashesAndReturnsInAFewFramesAndClicksOnRelease) {
    MoveTo({0, 0});
    Press();
    EXPECT_FLOAT_EQ(Scale(), 1) << "the tween takes its start on its first update";
    Frames(6);  // 0.1 s
    EXPECT_GT(Scale(), 0.9f);
    EXPECT_LT(Scale(), 1);
    Frames(2);  // past 0.12 s
    EXPECT_FLOAT_EQ(Scale(), 0.9f);
    EXPECT_EQ(clicks, 0);
    Release();
    EXPECT_EQ(clicks, 1);
    Frames(8);
    EXPECT_FLOAT_EQ(Scale(), 1);
}

TEST_F(ButtonActionTest, ClickGateLetsOneClickThroughPerWaitTime) {
    // Each tap takes three frames (move, press, release) and is followed by 8 frames; the
    // clicks land 0, 0.5 s, 1.22 s and 1.45 s after the first.
    struct Tap {
        int framesBefore;
        int clicksAfter;
    };
    // In frames, the second release falls 8 + 19 + 3 = 30 after the first and is swallowed. The
    // third falls 32 + 3 + 8 = 43 later, at frame 73, and gets through. The fourth is only 14
    // further on, at frame 87, and is swallowed.
    for (Tap t : {Tap{0, 1}, Tap{19, 1}, Tap{32, 2}, Tap{3, 2}}) {
        Frames(t.framesBefore);
        // The local struct Tap hides the fixture's method of the same name, so the call has to be
        // qualified.
        UiFixture::Tap({0, 0});
        EXPECT_EQ(clicks, t.clicksAfter) << "after waiting " << t.framesBefore << " frames";
        EXPECT_FALSE(button->buttonEnabled);
        Frames(8);
        EXPECT_FLOAT_EQ(Scale(), 1) << "every tap squashes and comes back";
    }
}

// The button is 200 wide, so its half width is 100 at rest and 90 when shrunk to 0.9. The point x
// = 95 lies between the two, and x = 300 is outside both.
TEST_F(ButtonActionTest, SlidingOffTheButtonReleasesAndSlidingBackSquashesAgain) {
    MoveTo({0, 0});
    Press();
    Frames(8);
    ASSERT_FLOAT_EQ(Scale(), 0.9f);
    MoveTo({95, 0});  // off the shrunken graphic, still inside the press rectangle
    Frames(8);
    EXPECT_FLOAT_EQ(Scale(), 0.9f) << "inside the press rectangle the button stays shrunk";
    MoveTo({0, 0});  // back on: the press tween is remembered, no second shrink
    Frames(8);
    EXPECT_FLOAT_EQ(Scale(), 0.9f);
    MoveTo({300, 0});
    Frames(8);
    EXPECT_FLOAT_EQ(Scale(), 1) << "outside the press rectangle it returns to full size";
    MoveTo({0, 0});
    Frames(8);
    EXPECT_FLOAT_EQ(Scale(), 0.9f) << "back on while held: shrinks again";
    MoveTo({300, 0});
    Release();
    Frames(8);
    EXPECT_EQ(clicks, 0) << "released off the button";
    EXPECT_FLOAT_EQ(Scale(), 1);
    EXPECT_TRUE(button->buttonEnabled);
}

TEST_F(ButtonActionTest, SecondaryClicksAndDisabledButtonsSquashAndShutTheGateWithoutFiring) {
    struct Case {
        const char* what;
        MouseButton mouse;
        bool interactable;
    };
    for (Case c : {Case{"secondary button", MouseButton::Right, true},
                   Case{"not interactable", MouseButton::Left, false}}) {
        SCOPED_TRACE(c.what);
        button->SetInteractable(c.interactable);
        MoveTo({0, 0});
        Press(c.mouse);
        Frames(8);
        EXPECT_FLOAT_EQ(Scale(), 0.9f);
        Release(c.mouse);
        EXPECT_EQ(clicks, 0);
        EXPECT_FALSE(button->buttonEnabled);
        // Interactable is restored before the tap, so that only the shut gate can explain the
        // missing click.
        button->SetInteractable(true);
        UiFixture::Tap({0, 0});
        EXPECT_EQ(clicks, 0) << "the gate swallows the next click";
        // 80 frames are 1.33 s, enough for the gate to reopen. The second case reuses the same
        // button and needs it open at the start.
        Frames(80);
        EXPECT_TRUE(button->buttonEnabled);
    }
}

TEST_F(ButtonActionTest, SubmitFiresAtOnceEvenWithTheGateShut) {
    UiFixture::Tap({0, 0});
    Frames(8);
    ASSERT_EQ(clicks, 1);
    ASSERT_FALSE(button->buttonEnabled);
    button->SetForcus();
    TapKey(Key::Enter);
    EXPECT_EQ(clicks, 2);
    Frames(8);
    EXPECT_FLOAT_EQ(Scale(), 1) << "no squash";
    EXPECT_FALSE(button->buttonEnabled) << "and the gate is left alone";
}

// The second release comes 12 + 3 = 15 frames, or 0.25 s, after the first, just beyond the 0.2 s
// set here.
TEST_F(ButtonActionTest, ASceneMaySetItsOwnWaitTime) {
    button->waitTime = 0.2f;
    UiFixture::Tap({0, 0});
    Frames(12);
    UiFixture::Tap({0, 0});
    EXPECT_EQ(clicks, 2);
}

class FocusRequiredTest : public UiFixture {
  protected:
    // Lays out A on the left, B on the right and the excluded button below, which the pad moves
    // depend on. The panel is switched off before the keeper is created, so Late is inactive at
    // that moment. The exclusion list also carries a null entry, which the keeper has to tolerate.
    void Build(bool withExcluded) {
        a = &MakeButton<ButtonAction>("A", {-300, 0});
        b = &MakeButton<ButtonAction>("B", {300, 0});
        excluded = &MakeButton<ButtonAction>("Excluded", {0, -300});
        panel = &MakeRect("Panel", *canvasObject, {0, 300}, {600, 200});
        late = &MakeButton<ButtonAction>("Late", {0, 300}, {200, 100}, panel);
        panel->SetActive(false);
        Built([&] {
            keeper = &GameObject::Create("FocusRequired").AddComponent<FocusRequired>();
            if (withExcluded) keeper->NotSelectables = {&excluded->gameObject(), nullptr};
        });
        Frames(1);
    }
    GameObject* Selected() const { return eventSystem->currentSelectedGameObject(); }

    ButtonAction *a = nullptr, *b = nullptr, *excluded = nullptr, *late = nullptr;
    GameObject* panel = nullptr;
    FocusRequired* keeper = nullptr;
};

TEST_F(FocusRequiredTest, ClickOnEmptySpaceGivesTheSelectionBack) {
    // The keeper object is made after the controls here; the scene order does not matter.
    Build(false);
    a->Select();
    Frames(1);
    Tap({0, 450});
    EXPECT_EQ(Selected(), &a->gameObject())
        << "restored by the keeper within the frames of the tap";
    b->Select();
    Frames(1);
    EXPECT_EQ(Selected(), &b->gameObject()) << "a kept control may take the selection";
}

TEST_F(FocusRequiredTest, ExcludedAndLateControlsCannotKeepTheSelection) {
    Build(true);
    ScriptedInput::PlugPad(PadFamily::DualSense);
    Frames(1);
    const int pad = Input::currentGamepad();
    a->Select();
    Frames(1);
    // Right from A reaches B; down from B the excluded button.
    ScriptedInput::PressPadButton(pad, PadButton::DpadRight);
    Frames(1);
    ScriptedInput::ReleasePadButton(pad, PadButton::DpadRight);
    Frames(1);
    EXPECT_EQ(Selected(), &b->gameObject());
    ScriptedInput::PressPadButton(pad, PadButton::DpadDown);
    Frames(1);
    EXPECT_EQ(keeper->PreviousSelection.get(), &b->gameObject()) << "B lost the selection";
    EXPECT_EQ(Selected(), &b->gameObject()) << "the move onto the excluded control is taken back";
    ScriptedInput::ReleasePadButton(pad, PadButton::DpadDown);
    Frames(1);

    panel->SetActive(true);
    late->Select();
    Frames(2);
    EXPECT_EQ(Selected(), &b->gameObject()) << "a control that was inactive at creation";

    // A frame passes between the removal and the new selection, so the control the keeper
    // remembers is already gone when the excluded one is selected.
    Destroy(b->gameObject());
    Frames(1);
    excluded->Select();
    Frames(2);
    EXPECT_EQ(Selected(), &excluded->gameObject()) << "a removed control is not restored";
}

// The keeper needs a remembered control to go back to. Here no kept control has been selected yet,
// so even an excluded one stays selected.
TEST_F(FocusRequiredTest, NothingIsEnforcedBeforeAKeptControlLosesTheSelection) {
    Build(true);
    excluded->Select();
    Frames(3);
    EXPECT_EQ(Selected(), &excluded->gameObject());
}
