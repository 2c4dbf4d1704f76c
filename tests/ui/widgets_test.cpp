// Button prompts, check boxes, platform panels, colour helpers and the version and debug labels.
#include "ui/widgets.h"

#include <string>

#include "engine/render/render.h"
#include "globals/bridge.h"
#include "support/ui_fixture.h"

using namespace engine;
using Device = InputDeviceManager::InputDeviceType;

// Fixture that builds complete button prompts and restores the global Bridge values a test has
// written. Those values outlive the objects of a test, so the base TearDown alone would not undo
// them.
class WidgetsTest : public UiFixture {
  protected:
    // A stored device or version left behind would leak into the next test; VersionLabelAndBridge,
    // for one, expects ver to be empty before its first frame.
    void TearDown() override {
        Bridge::device = "Keyboard";
        Bridge::ver.clear();
        Bridge::rate = 0;
        Bridge::scr = 0;
        UiFixture::TearDown();
    }
    // Builds an icon with a child label and gives the four families different texts, so the label
    // alone tells which one was applied. The fields are filled after AddComponent, so callers run
    // a frame before they expect the stored family to show.
    DeviceButtonImage& MakePrompt(bool cursor) {
        auto& o = MakeRect(cursor ? "Cursor" : "Prompt", *canvasObject, {0, 0}, {60, 60});
        auto& icon = o.AddComponent<Image>();
        icon.SetColor({1, 0, 0, 1});  // a scene tint: replaced by the prompt's whites
        auto& p = o.AddComponent<DeviceButtonImage>();
        auto& labelObject = MakeRect("Label", o, {80, 0}, {200, 60});
        label = &labelObject.AddComponent<Text>();
        label->SetText("scene text");
        p.textData = label;
        p.keyboard = "Enter";
        p.xbox = "A";
        p.playstation = "Cross";
        p.nintendo = "B";
        p.cursor = cursor;
        return p;
    }
    static Color ImageColor(DeviceButtonImage& p) { return p.GetComponent<Image>()->color(); }

    // Label of the latest MakePrompt call; a second call overwrites it, so a test with two prompts
    // must save the first pointer.
    Text* label = nullptr;
};

constexpr Color kShown{1, 1, 1, 1};
// Hidden differs from shown in alpha alone: the colour stays white and the label keeps its text.
constexpr Color kHidden{1, 1, 1, 0};

// Each case stores a family name, builds a plain prompt and a cursor marker side by side, and runs
// one frame so that both pick the name up.
TEST_F(WidgetsTest, PromptsStartFromTheStoredFamily) {
    struct Case {
        const char* stored;
        Color icon, label;
        const char* text;
        Color cursor;
    };
    // The match is exact: "Keyboard" hides the icon but still writes "Enter", while "keyboard" and
    // "broken" match no family and leave the scene text in place.
    for (Case c : {Case{"Keyboard", kHidden, kHidden, "Enter", kHidden},
                   Case{"DualSense", kShown, kShown, "Cross", kShown},
                   Case{"Switch", kShown, kShown, "B", kShown},
                   Case{"keyboard", kHidden, kHidden, "scene text", kHidden},
                   Case{"broken", kHidden, kHidden, "scene text", kHidden}}) {
        SCOPED_TRACE(c.stored);
        Bridge::device = c.stored;
        auto& prompt = MakePrompt(false);
        Text* promptLabel = label;
        auto& cursor = MakePrompt(true);
        EXPECT_EQ(ImageColor(prompt), kHidden) << "hidden from creation";
        Frames(1);
        EXPECT_EQ(ImageColor(prompt), c.icon);
        EXPECT_EQ(promptLabel->color(), c.label);
        EXPECT_EQ(promptLabel->text(), c.text);
        EXPECT_EQ(ImageColor(cursor), c.cursor);
        EXPECT_EQ(label->text(), "scene text") << "a cursor marker leaves its label alone";
        Destroy(prompt.gameObject());
        Destroy(cursor.gameObject());
        Frames(1);
    }
}

// The calls build on one another: each expectation after an out-of-range value checks that the
// result of the last valid call is still there.
TEST_F(WidgetsTest, ChangingFamiliesRelabelsAndOutOfRangeValuesChangeNothing) {
    auto& prompt = MakePrompt(false);
    Frames(1);
    prompt.ChangeButtonString(Device::Xbox);
    EXPECT_EQ(label->text(), "A");
    EXPECT_EQ(ImageColor(prompt), kShown);
    prompt.ChangeButtonString(Device::DualShock4);
    EXPECT_EQ(label->text(), "Cross");
    // 7 lies outside the known families, so "Cross" and the visible icon from the DualShock4 call
    // must survive.
    prompt.ChangeButtonString(static_cast<Device>(7));
    EXPECT_EQ(label->text(), "Cross");
    EXPECT_EQ(ImageColor(prompt), kShown);
    prompt.ChangeButtonString(Device::Keyboard);
    EXPECT_EQ(label->text(), "Enter") << "the text is set although hidden";
    EXPECT_EQ(label->color(), kHidden);

    prompt.ChangeCursorString(Device::Keyboard);
    EXPECT_EQ(ImageColor(prompt), kHidden);
    prompt.ChangeOptionCursorString(Device::Keyboard);
    EXPECT_EQ(ImageColor(prompt), kShown) << "the settings cursor shows for the keyboard too";
    // The icon is visible from the settings cursor call above, so staying visible proves that
    // neither -1 nor 5 hid it.
    prompt.ChangeCursorString(static_cast<Device>(-1));
    prompt.ChangeOptionCursorString(static_cast<Device>(5));
    EXPECT_EQ(ImageColor(prompt), kShown);
    EXPECT_EQ(label->text(), "Enter") << "the cursor calls leave the label";
}

// GetCheck reads whether the child mark is active including its parents, not a stored flag. After
// the panel is switched off the mark's own flag is still true, yet the box reads as unchecked.
TEST_F(WidgetsTest, CheckBoxIsTickedWhenItsMarkIsActiveInTheHierarchy) {
    auto& panel = GameObject::Create("Panel", canvasObject);
    auto& box = GameObject::Create("BGMMute", &panel);
    GameObject::Create("Mark", &box);
    auto& check = box.AddComponent<CustomCheckBox>();
    EXPECT_TRUE(check.GetCheck());
    check.SetCheck(false);
    EXPECT_FALSE(check.GetCheck());
    check.SetCheck(true);
    panel.SetActive(false);
    EXPECT_FALSE(check.GetCheck()) << "an inactive panel reads as unchecked";
    EXPECT_TRUE(box.transform().GetChild(0).gameObject().activeSelf());
}

// Starting at alpha 0.5 makes three outcomes distinguishable: 0 means hidden, 1 means shown and
// 0.5 means untouched. On Windows, for example, the button panel keeps 0.5 while the phone panel
// drops to 0.
TEST_F(WidgetsTest, PanelsShowOrHidePerPlatform) {
    using P = PlayerPlatform;
    struct Case {
        P platform;
        float buttonAlpha;
        bool buttonInput;
        float sumahoAlpha;
        bool sumahoInput;
    };
    // The scene sets both panels to half alpha without input; "as the scene set it" keeps that.
    for (Case c :
         {Case{P::Linux, 0.5f, false, 0.5f, false}, Case{P::MacOS, 0.5f, false, 0.5f, false},
          Case{P::Windows, 0.5f, false, 0, false}, Case{P::IPhone, 0, false, 1, true},
          Case{P::Android, 0, false, 1, true}}) {
        auto& a = GameObject::Create("ButtonPanel", canvasObject);
        auto& ga = a.AddComponent<CanvasGroup>();
        auto& b = GameObject::Create("PhonePanel", canvasObject);
        auto& gb = b.AddComponent<CanvasGroup>();
        for (CanvasGroup* g : {&ga, &gb}) {
            g->SetAlpha(0.5f);
            g->SetBlocksRaycasts(false);
        }
        a.AddComponent<ShowButton>().ApplyFor(c.platform);
        b.AddComponent<ShowSumaho>().ApplyFor(c.platform);
        EXPECT_EQ(ga.alpha(), c.buttonAlpha) << static_cast<int>(c.platform);
        EXPECT_EQ(ga.blocksRaycasts(), c.buttonInput) << static_cast<int>(c.platform);
        EXPECT_EQ(gb.alpha(), c.sumahoAlpha) << static_cast<int>(c.platform);
        EXPECT_EQ(gb.blocksRaycasts(), c.sumahoInput) << static_cast<int>(c.platform);
        Destroy(a);
        Destroy(b);
        Frames(1);
    }
    // Holds for a Linux build; the cases above pass the platform in by hand and so do not depend
    // on it.
    EXPECT_EQ(CurrentPlayerPlatform(), PlayerPlatform::Linux) << "this build";
}

// The tree mixes sprites and UI images on several levels. Under is active itself but has an
// inactive parent, which shows that the walk stops at Hidden instead of testing each object alone.
TEST_F(WidgetsTest, AlphasInChildrenSkipInactiveObjectsAndKeepColours) {
    auto& root = GameObject::Create("Cat");
    auto& body = root.AddComponent<SpriteRenderer>();
    body.SetColor({0.2f, 0.4f, 0.6f, 1});
    auto& face = GameObject::Create("Face", &root);
    auto& faceSprite = face.AddComponent<SpriteRenderer>();
    auto& badge = MakeRect("Badge", face, {0, 0}, {10, 10}).AddComponent<Image>();
    badge.SetColor({1, 0, 0, 1});
    auto& hidden = GameObject::Create("Hidden", &root);
    auto& hiddenSprite = hidden.AddComponent<SpriteRenderer>();
    auto& under = GameObject::Create("Under", &hidden);
    auto& underText = MakeRect("Label", under, {0, 0}, {10, 10}).AddComponent<Text>();
    hidden.SetActive(false);

    ColorUtilities::SetAlphasInChildren(root, 0.25f);
    EXPECT_EQ(body.color(), (Color{0.2f, 0.4f, 0.6f, 0.25f}));
    EXPECT_EQ(faceSprite.color().a, 0.25f);
    EXPECT_EQ(badge.color(), (Color{1, 0, 0, 0.25f}));
    EXPECT_EQ(hiddenSprite.color().a, 1) << "an inactive child keeps its alpha";
    EXPECT_EQ(underText.color().a, 1) << "and so does what lies under it";
}

// The label and Bridge::ver are filled when the component starts, hence the frame between the two
// checks. DataShow writes its text at once and needs no frame.
TEST_F(WidgetsTest, VersionLabelAndBridge) {
    auto& o = MakeRect("Version", *canvasObject, {0, 0}, {300, 50});
    auto& text = o.AddComponent<Text>();
    o.AddComponent<Version>();
    EXPECT_TRUE(Bridge::ver.empty()) << "empty until a Version has started";
    Frames(1);
    EXPECT_EQ(text.text(), std::string("Ver:") + GAME_VERSION);
    EXPECT_EQ(Bridge::ver, GAME_VERSION);

    auto& d = MakeRect("Data", *canvasObject, {0, 0}, {300, 50});
    auto& dataText = d.AddComponent<Text>();
    d.AddComponent<DataShow>().SetData("tama");
    EXPECT_EQ(dataText.text(), "tama");
}

// At 60 frames a second the first frame writes the text and the next refresh is due 0.3 s later;
// changing scr in between makes that refresh visible.
TEST_F(WidgetsTest, ViewFpsRefreshesAtOnceThenEveryThreeTenthsOfASecond) {
    // 0.5625 is 9/16, which a float holds exactly, so it prints without rounding noise.
    Bridge::rate = 0.5625f;
    Bridge::scr = 1;
    Screen::SetCurrentResolution({2560, 1440, 60});
    auto& o = MakeRect("FPS", *canvasObject, {0, 0}, {600, 400});
    auto& text = o.AddComponent<Text>();
    o.AddComponent<ViewFPS>();
    Frames(1);
    const std::string first = text.text();
    EXPECT_EQ(first.substr(0, first.find('\n')), "FPS: 60.00");
    EXPECT_NE(first.find("\nScreen:(1920, 1080), CScreen:(2560, 1440)\n"), std::string::npos)
        << first;
    EXPECT_NE(first.find("\nSafeArea:(0, 0, 1920, 1080)\n\nRate:(0.5625), Scr:(1)\n\n"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("\nSetPass Calls: "), std::string::npos);
    EXPECT_NE(first.find("\nVertices: "), std::string::npos);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 9) << "ten lines";

    Bridge::scr = 2;
    // 17 frames are 17/60 = 0.283 s, just short of the interval. Two more give 19/60 = 0.317 s,
    // which steps over the borderline of 18 frames, where rounding could decide.
    Frames(17);
    EXPECT_EQ(text.text(), first) << "not yet 0.3 s";
    Frames(2);
    EXPECT_NE(text.text().find("Scr:(2)"), std::string::npos);
}
