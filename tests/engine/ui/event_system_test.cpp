// Pointer, selection, navigation, submit and cancel through the event system, driven by the
// scripted input.
#include <functional>
#include <string>
#include <vector>

#include "support/ui_fixture.h"

using namespace engine;

namespace {
// Writes every event it receives into a shared log as "<object>:<event>".
struct Recorder : Component,
                  IPointerEnterHandler,
                  IPointerExitHandler,
                  IPointerDownHandler,
                  IPointerUpHandler,
                  IPointerClickHandler,
                  IBeginDragHandler,
                  IDragHandler,
                  IEndDragHandler,
                  ISelectHandler,
                  IDeselectHandler,
                  ISubmitHandler,
                  ICancelHandler {
    // The initialiser's outer `log` is the member and the inner one the parameter. The member is a
    // reference, so recorders built on the same vector interleave their entries and a test can
    // check order across objects.
    explicit Recorder(std::vector<std::string>& log) : log(log) {}
    // Entries carry only the object's name, so targets within one test need distinct names to be
    // told apart.
    void Add(const char* what) { log.push_back(gameObject().name() + ":" + what); }
    void OnPointerEnter(PointerEventData&) override { Add("enter"); }
    void OnPointerExit(PointerEventData&) override { Add("exit"); }
    void OnPointerDown(PointerEventData& e) override {
        // The button is told apart only here; up, click and drag entries read the same for any
        // button.
        Add(e.button == PointerButton::Left ? "down" : "down-other");
        lastPress = e.pressPosition;
    }
    void OnPointerUp(PointerEventData&) override { Add("up"); }
    void OnPointerClick(PointerEventData&) override { Add("click"); }
    void OnBeginDrag(PointerEventData&) override { Add("begin-drag"); }
    void OnDrag(PointerEventData& e) override {
        Add("drag");
        lastDrag = e.position;
    }
    void OnEndDrag(PointerEventData&) override { Add("end-drag"); }
    void OnSelect(BaseEventData&) override { Add("select"); }
    void OnDeselect(BaseEventData&) override { Add("deselect"); }
    void OnSubmit(BaseEventData&) override { Add("submit"); }
    void OnCancel(BaseEventData&) override { Add("cancel"); }
    std::vector<std::string>& log;
    Vector2 lastPress, lastDrag;
};
}  // namespace

// Fixture for tests that check exact event sequences. GoogleTest builds a new fixture object per
// test, so each test starts with an empty log.
class EventSystemTest : public UiFixture {
  protected:
    // A null parent means the canvas itself. The Image gives the pointer something to hit, and the
    // Recorder on the same object handles what arrives.
    GameObject& Target(const std::string& name, Vector2 pos, Vector2 size = {200, 100},
                       GameObject* parent = nullptr) {
        auto& o = MakeRect(name, parent ? *parent : *canvasObject, pos, size);
        o.AddComponent<Image>();
        o.AddComponent<Recorder>(log);
        return o;
    }
    // It grows until a test clears it, so a test that compares the whole log clears it first when
    // earlier steps have left entries.
    std::vector<std::string> log;
};

TEST_F(EventSystemTest, ClickIsPressAndReleaseOnTheSameControl) {
    Target("a", {-300, 0});
    Target("b", {300, 0});
    Tap({-300, 0});
    EXPECT_EQ(log, (std::vector<std::string>{"a:enter", "a:down", "a:up", "a:click"}));

    log.clear();
    // The pointer is still on `a` after the tap, so this move adds no second enter and the
    // expected log starts with the down.
    MoveTo({-300, 0});
    Press();
    // `a` took the press, so the drag, the up and the end-drag go to `a` although the pointer is
    // now over `b`. Enter and exit follow the pointer instead.
    MoveTo({300, 0});
    Release();
    EXPECT_EQ(log, (std::vector<std::string>{"a:down", "a:exit", "b:enter", "a:begin-drag",
                                             "a:drag", "a:up", "a:end-drag"}))
        << "released on another control: a drag, and no click anywhere";

    log.clear();
    // The pointer was left on `b` by the last release, which is why the expected log opens with
    // `b:exit`.
    MoveTo({0, 0});
    Press();
    MoveTo({300, 0});
    Release();
    EXPECT_EQ(log, (std::vector<std::string>{"b:exit", "b:enter"}))
        << "pressed on empty space: nothing takes the press";
}

TEST_F(EventSystemTest, CanvasGroupThatDoesNotBlockRaycastsHidesItsSubtree) {
    auto& panel = MakeRect("panel", *canvasObject, {0, 0}, {800, 600});
    auto& group = panel.AddComponent<CanvasGroup>();
    // The recorder sits on a child of the panel, so the test shows that the group's flag reaches
    // down the hierarchy and not just its own object.
    Target("inner", {0, 0}, {200, 100}, &panel);

    group.SetBlocksRaycasts(false);
    Tap({0, 0});
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(eventSystem->IsPointerOverGameObject());

    // The first tap logged nothing, so no clear is needed. The pointer has not changed place
    // either: the enter below comes from the group blocking raycasts again.
    group.SetBlocksRaycasts(true);
    group.SetAlpha(0);
    Tap({0, 0});
    EXPECT_EQ(log,
              (std::vector<std::string>{"inner:enter", "inner:down", "inner:up", "inner:click"}))
        << "alpha alone does not hide from the pointer";
    EXPECT_TRUE(eventSystem->IsPointerOverGameObject());
}

TEST_F(EventSystemTest, TopmostTargetTakesThePointerAndEventsBubbleToTheHandler) {
    Target("under", {0, 0});
    auto& over = Target("over", {50, 0});
    // A plain image child without handlers passes its press up to its parent's handler.
    auto& icon = MakeRect("icon", over, {0, 0}, {20, 20});
    // The icon lies on top of `over` at the tapped point and has no Recorder, so the log can name
    // `over` only if the event climbs to the parent.
    icon.AddComponent<Image>();
    Tap({50, 0});
    EXPECT_EQ(log, (std::vector<std::string>{"over:enter", "over:down", "over:up", "over:click"}));

    log.clear();
    // The icon is switched off as well, because a hit on it would still bubble up to `over`.
    icon.GetComponent<Image>()->SetRaycastTarget(false);
    over.GetComponent<Image>()->SetRaycastTarget(false);
    // This point is within `under` and `over` but beside the 20-wide icon. The `over:exit` comes
    // first since the previous tap left the pointer on `over`.
    Tap({10, 0});
    EXPECT_EQ(log, (std::vector<std::string>{"over:exit", "under:enter", "under:down", "under:up",
                                             "under:click"}))
        << "`over` no longer catches the pointer: what lies under it does";
}

TEST_F(EventSystemTest, DragStartsPastTheThresholdAndEndsOnRelease) {
    // The target is large enough for the pointer to stay on it throughout the drag, which is what
    // allows a click at the end.
    auto& t = Target("t", {0, 0}, {400, 400});
    auto& rec = *t.GetComponent<Recorder>();
    MoveTo({0, 0});
    Press();
    MoveTo({5, 0});
    EXPECT_EQ(std::count(log.begin(), log.end(), "t:begin-drag"), 0) << "5 px is under 10 px";
    MoveTo({15, 0});
    EXPECT_EQ(std::count(log.begin(), log.end(), "t:begin-drag"), 1);
    // The move that crosses the threshold sends the first drag right after begin-drag, without
    // waiting for another move.
    EXPECT_EQ(log.back(), "t:drag");
    // Event positions are in the space that Screen() converts to, so canvas coordinates must be
    // converted before comparing.
    EXPECT_EQ(rec.lastDrag, Screen({15, 0}));
    EXPECT_EQ(rec.lastPress, Screen({0, 0}));
    Release();
    // Stops the test here if the log is too short, since `log.end() - 3` would otherwise point
    // before the beginning.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ((std::vector<std::string>(log.end() - 3, log.end())),
              (std::vector<std::string>{"t:up", "t:click", "t:end-drag"}))
        << "a drag on the pressed control still clicks";
}

TEST_F(EventSystemTest, SelectingSendsDeselectFirstAndPressingElsewhereClearsTheSelection) {
    auto& a = Target("a", {-300, 0});
    auto& b = Target("b", {300, 0});
    auto& plain = MakeRect("plain", *canvasObject, {0, 300}, {200, 100});
    // The image catches the press but has no handlers, so this covers a hit on something
    // unselectable, as opposed to the empty space tapped at the end.
    plain.AddComponent<Image>();
    eventSystem->SetSelectedGameObject(&a);
    eventSystem->SetSelectedGameObject(&b);
    EXPECT_EQ(log, (std::vector<std::string>{"a:select", "a:deselect", "b:select"}));

    log.clear();
    MoveTo({0, 300});
    Press();
    // Checked before the release: the press alone clears the selection.
    EXPECT_EQ(eventSystem->currentSelectedGameObject(), nullptr)
        << "a press on an image that cannot be selected clears the selection";
    EXPECT_EQ(log, (std::vector<std::string>{"b:deselect"}));
    Release();

    eventSystem->SetSelectedGameObject(&a);
    Tap({0, -400});
    EXPECT_EQ(eventSystem->currentSelectedGameObject(), nullptr) << "empty space too";
}

TEST_F(EventSystemTest, SubmitAndCancelGoToTheSelectedControl) {
    auto& a = Target("a", {-300, 0});
    Target("b", {300, 0});
    eventSystem->SetSelectedGameObject(&a);
    // Drops the `a:select` entry so that only submit and cancel remain to compare.
    log.clear();
    TapKey(Key::Enter);
    TapKey(Key::Escape);
    ScriptedInput::PlugPad(PadFamily::Xbox);
    // Lets a frame process the newly plugged pad before its index is read.
    Frames(1);
    const int pad = Input::currentGamepad();
    ScriptedInput::PressPadButton(pad, PadButton::South);
    Frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a:submit", "a:cancel", "a:submit"}));
}

// Adds nothing to the fixture; it gives these tests their own suite, without the event log. They
// observe the selection, clicks and tints instead.
class NavigationTest : public UiFixture {};

TEST_F(NavigationTest, ArrowsMoveTheSelectionToTheNearestControlInThatDirection) {
    // left  middle  right
    //       below
    auto& left = MakeButton("left", {-400, 0});
    auto& middle = MakeButton("middle", {0, 0});
    auto& right = MakeButton("right", {400, 20});
    auto& below = MakeButton("below", {30, -300});
    auto selected = [&] { return eventSystem->currentSelectedGameObject(); };
    middle.Select();
    struct Step {
        Key key;
        GameObject* expected;
    };
    // Each step starts where the last one ended. The second right finds nothing further and stays
    // put. Down from `right` passes over `middle`, which is 20 lower and closer but almost wholly
    // sideways, and picks `below`. D acts like the right arrow.
    for (Step s :
         {Step{Key::RightArrow, &right.gameObject()}, Step{Key::RightArrow, &right.gameObject()},
          Step{Key::DownArrow, &below.gameObject()}, Step{Key::UpArrow, &middle.gameObject()},
          Step{Key::LeftArrow, &left.gameObject()}, Step{Key::D, &middle.gameObject()}}) {
        TapKey(s.key);
        EXPECT_EQ(selected(), s.expected) << "after key " << static_cast<int>(s.key);
    }

    // `middle` is selected here. With `right` out, the selection stays: `below` is 30 further
    // right but 300 down, and is not taken.
    right.SetInteractable(false);
    TapKey(Key::RightArrow);
    EXPECT_EQ(selected(), &middle.gameObject()) << "a non-interactable control is skipped";

    middle.navigation.mode = Navigation::Mode::Explicit;
    // `left` lies on the opposite side, so reaching it with the right arrow can only come from the
    // explicit link.
    middle.navigation.selectOnRight = &left;
    TapKey(Key::RightArrow);
    EXPECT_EQ(selected(), &left.gameObject()) << "explicit neighbours win over position";
}

TEST_F(NavigationTest, AHeldDirectionRepeatsAfterTheDelay) {
    std::vector<Button*> row;
    for (int i = 0; i < 10; ++i)
        row.push_back(&MakeButton("b" + std::to_string(i), {-900.0f + i * 200, 0}));
    row[0]->Select();
    // Gives the selected button's place in the row, or -1 when none of them is selected.
    auto index = [&] {
        for (int i = 0; i < 10; ++i)
            if (eventSystem->currentSelectedGameObject() == &row[i]->gameObject()) return i;
        return -1;
    };
    ScriptedInput::PressKey(Key::RightArrow);
    Frames(1);
    EXPECT_EQ(index(), 1) << "the press moves at once";
    // At 60 frames a second, 28 frames after the press is 0.467 s, just short of the delay; two
    // more make 30 frames, or 0.5 s.
    Frames(28);  // 0.47 s after the press
    EXPECT_EQ(index(), 1);
    Frames(2);  // 0.5 s: first repeat
    EXPECT_EQ(index(), 2);
    Frames(6);  // 0.1 s later: second repeat
    EXPECT_EQ(index(), 3);
    ScriptedInput::ReleaseKey(Key::RightArrow);
    // Half a second would hold several repeats if the key still counted as held.
    Frames(30);
    EXPECT_EQ(index(), 3);
}

// A slow frame must neither lose, merge, reorder nor repeat a player's taps: every press is one
// step, and steps and Enter go in the order pressed, even if released before the frame reads
// them; a key repeats only if it is still held when the frame after the repeat delay reads it.
TEST_F(NavigationTest, EveryTapIsOneStepHoweverLongTheFrame) {
    using Script = std::function<void()>;
    const auto press = [](Key k) { ScriptedInput::PressKey(k); };
    const auto release = [](Key k) { ScriptedInput::ReleaseKey(k); };
    // No frame runs between press and release, so the next frame finds the key already up and must
    // still count the tap.
    const auto tap = [&](Key k) {
        press(k);
        release(k);
    };
    const auto frame = [] { Frames(1); };
    const auto longFrame = [] {  // a whole second, twice the repeat delay
        // At a target of 1 the single frame lasts one second. The rate goes back to 60 so that
        // later frames are short again.
        Engine::SetTargetFrameRate(1);
        Frames(1);
        Engine::SetTargetFrameRate(60);
    };
    // `from` and `selected` are places in the row before and after the script; `clicked` is the
    // last button clicked, with -1 for none.
    struct Case {
        const char* name;
        int from;
        Script script;
        int selected;
        int clicked = -1;
    };
    const Case cases[] = {
        {"a tap within one frame", 1,
         [&] {
             tap(Key::RightArrow);
             frame();
         },
         2},
        {"two taps within one frame", 1,
         [&] {
             tap(Key::RightArrow);
             tap(Key::RightArrow);
             frame();
         },
         3},
        {"taps within one frame in the order pressed", 0,
         [&] {
             // Left at the first button goes nowhere, then right gives 1. Taken in reverse, the
             // two would end at 0.
             tap(Key::LeftArrow);
             tap(Key::RightArrow);
             frame();
         },
         1},
        {"right, right, left and Enter within one frame", 1,
         [&] {
             // The path is 1, 2, 3, 2, and Enter comes last, so it clicks button 2.
             tap(Key::RightArrow);
             tap(Key::RightArrow);
             tap(Key::LeftArrow);
             tap(Key::Enter);
             frame();
         },
         2, 2},
        {"Enter, then right within one frame", 1,
         [&] {
             // Enter is handled while button 1 is still selected, so the click lands there before
             // the selection moves to 2.
             tap(Key::Enter);
             tap(Key::RightArrow);
             frame();
         },
         2, 1},
        {"let go and pressed again within one frame while held", 1,
         [&] {
             press(Key::RightArrow);
             frame();
             // The key is down at both frames, so comparing its state alone would miss the second
             // press and leave the selection at 2.
             release(Key::RightArrow);
             press(Key::RightArrow);
             frame();
             release(Key::RightArrow);
             frame();
         },
         3},
        {"two d-pad taps within one frame", 1,
         [&] {
             const int pad = ScriptedInput::PlugPad(PadFamily::Xbox);
             frame();
             for (int i = 0; i < 2; ++i) {
                 ScriptedInput::PressPadButton(pad, PadButton::DpadRight);
                 ScriptedInput::ReleasePadButton(pad, PadButton::DpadRight);
             }
             frame();
         },
         3},
        {"a tap within a long frame", 1,
         [&] {
             tap(Key::RightArrow);
             longFrame();
             // The extra frame would show a late repeat, which would move the selection on to 3.
             frame();
         },
         2},
        {"let go before a long frame", 1,
         [&] {
             press(Key::RightArrow);
             frame();
             release(Key::RightArrow);
             longFrame();
         },
         2},
        {"held through a long frame", 1,
         [&] {
             press(Key::RightArrow);
             frame();
             // The press moves to 2 and this frame repeats once, to 3. One second spans several
             // repeat intervals, yet a single frame makes only one step.
             longFrame();
             release(Key::RightArrow);
             frame();
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest has already run SetUp once for this test. Resetting and running it again
        // gives each case a fresh scene, with no keys, pad or buttons carried over.
        Engine::ResetForTests();
        SetUp();
        std::vector<Button*> row;
        int clicked = -1;
        for (int i = 0; i < 5; ++i) {
            row.push_back(&MakeButton("b" + std::to_string(i), {-800.0f + i * 400, 0}));
            // `i` is captured by value because it changes with each turn of the loop; `clicked` is
            // captured by reference so the result can be read after the script.
            row.back()->onClick.AddListener([&clicked, i] { clicked = i; });
        }
        row[c.from]->Select();
        frame();
        c.script();
        int selected = -1;
        for (int i = 0; i < 5; ++i)
            if (eventSystem->currentSelectedGameObject() == &row[i]->gameObject()) selected = i;
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(clicked, c.clicked);
    }
}

TEST_F(NavigationTest, ButtonClickNeedsAnInteractableButtonAndThePrimaryButton) {
    auto& b = MakeButton("b", {0, 0});
    int clicks = 0;
    b.onClick.AddListener([&] { ++clicks; });
    Tap({0, 0});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(eventSystem->currentSelectedGameObject(), &b.gameObject()) << "a press selects";
    Tap({0, 0}, MouseButton::Right);
    EXPECT_EQ(clicks, 1);
    b.SetInteractable(false);
    Tap({0, 0});
    EXPECT_EQ(clicks, 1);
    // The button's own flag is restored so that only the group can be what stops the next click.
    b.SetInteractable(true);
    auto& group = canvasObject->AddComponent<CanvasGroup>();
    group.SetInteractable(false);
    Tap({0, 0});
    EXPECT_EQ(clicks, 1) << "a group that is not interactable disables the button";
    EXPECT_EQ(b.currentSelectionState(), SelectionState::Disabled);
}

TEST_F(NavigationTest, ColourTransitionFollowsTheState) {
    auto& b = MakeButton("b", {0, 0});
    // With no fade the tint reaches its target at once, so it can be read straight after each
    // change.
    b.colors.fadeDuration = 0;
    b.colors.highlightedColor = {1, 0, 0, 1};
    b.colors.pressedColor = {0, 1, 0, 1};
    b.colors.selectedColor = {0, 0, 1, 1};
    b.colors.disabledColor = {0.5f, 0.5f, 0.5f, 0.5f};
    Graphic& g = *b.targetGraphic();
    MoveTo({0, 0});
    EXPECT_EQ(g.transitionTint(), b.colors.highlightedColor);
    Press();
    EXPECT_EQ(g.transitionTint(), b.colors.pressedColor);
    EXPECT_TRUE(b.IsPressed());
    Release();
    // The pointer is still over the button, which is also selected since the press; the selected
    // colour wins over the highlighted one.
    EXPECT_EQ(g.transitionTint(), b.colors.selectedColor);
    // Both the pointer and the selection have to leave before the normal colour returns.
    MoveTo({0, 400});
    eventSystem->SetSelectedGameObject(nullptr);
    EXPECT_EQ(g.transitionTint(), b.colors.normalColor);
    b.SetInteractable(false);
    EXPECT_EQ(g.transitionTint(), b.colors.disabledColor);
}
