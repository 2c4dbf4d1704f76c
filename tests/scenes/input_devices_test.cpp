// Both assembled scenes played the way a player meets them: keyboard, mouse and each pad family
// through the title, its windows, a game, the pause menu and the result, with stray clicks that
// must never cost the keys their place, and the button prompts checked against the bindings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/store/store.h"
#include "engine/time/time.h"
#include "game/block.h"
#include "game/game_manager.h"
#include "globals/bridge.h"
#include "scenes/scenes.h"
#include "support/engine_fixture.h"
#include "support/live_server.h"
#include "support/offline_scenes.h"
#include "support/temp_folder.h"
#include "title/title_manager.h"
#include "ui/button_action.h"
#include "ui/dialog.h"
#include "ui/input_device_manager.h"
#include "ui/ui_kit.h"
#include "ui/widgets.h"

using engine::GameObject;
using engine::Key;
using engine::PadButton;
using engine::PadFamily;
using engine::ScriptedInput;

namespace {

template <class T>
T* Named(const std::string& name) {
    GameObject* o = GameObject::FindOptional(name);
    return o ? o->GetComponent<T>() : nullptr;
}

std::string Selected() {
    auto* es = engine::EventSystem::current();
    GameObject* o = es ? es->currentSelectedGameObject() : nullptr;
    return o ? o->name() : "";
}

// Whether a window is shown or on its way in.
bool Showing(const std::string& window) {
    GameObject* o = GameObject::FindOptional(window);
    auto* g = o ? o->GetComponent<engine::CanvasGroup>() : nullptr;
    return g && g->alpha() > 0;
}

std::vector<std::string> ShowingWindows() {
    std::vector<std::string> out;
    for (const char* n : {"CreditDialog", "LanguageDialog", "HowToPlayDialog", "OptionDialog",
                          "ScoreDialog", "ConfirmationDialog", "MenuDialog", "GameOver"})
        if (Showing(n)) out.push_back(n);
    return out;
}

float Luminance(engine::Color32 c) { return (0.3f * c.r + 0.59f * c.g + 0.11f * c.b) / 255.0f; }

// One way of playing: the keyboard, or a pad of one family.
struct Device {
    const char* name;
    PadFamily family;  // Other: the keyboard
    InputDeviceManager::InputDeviceType type;
};

const Device kKeyboard{"Keyboard", PadFamily::Other, InputDeviceManager::InputDeviceType::Keyboard};
const Device kDevices[] = {
    kKeyboard,
    {"Xbox", PadFamily::Xbox, InputDeviceManager::InputDeviceType::Xbox},
    {"DualShock4", PadFamily::DualShock4, InputDeviceManager::InputDeviceType::DualShock4},
    {"DualSense", PadFamily::DualSense, InputDeviceManager::InputDeviceType::DualSense},
    {"Switch", PadFamily::SwitchPro, InputDeviceManager::InputDeviceType::Switch},
};

// What a player presses, on each device.
enum class Op { Up, Down, Left, Right, Submit, Cancel, Menu, Credit, Language, HowTo };

struct Control {
    Key key;
    PadButton pad;
};
const std::map<Op, Control> kControls = {
    {Op::Up, {Key::UpArrow, PadButton::DpadUp}},
    {Op::Down, {Key::DownArrow, PadButton::DpadDown}},
    {Op::Left, {Key::LeftArrow, PadButton::DpadLeft}},
    {Op::Right, {Key::RightArrow, PadButton::DpadRight}},
    {Op::Submit, {Key::Enter, PadButton::South}},
    {Op::Cancel, {Key::Escape, PadButton::East}},
    {Op::Menu, {Key::P, PadButton::Start}},
    {Op::Credit, {Key::C, PadButton::LeftShoulder}},
    {Op::Language, {Key::L, PadButton::North}},
    {Op::HowTo, {Key::H, PadButton::West}},
};

// How each family names the pad controls the game binds (face buttons by position).
const std::map<std::string, std::array<const char*, 3>> kPadNames = {
    {"Gamepad/buttonSouth", {"A", "✕", "B"}},    {"Gamepad/buttonEast", {"B", "○", "A"}},
    {"Gamepad/buttonWest", {"X", "□", "Y"}},     {"Gamepad/buttonNorth", {"Y", "△", "X"}},
    {"Gamepad/leftShoulder", {"LB", "L1", "L"}}, {"Gamepad/rightShoulder", {"RB", "R1", "R"}},
    {"Gamepad/leftTrigger", {"LT", "L2", "ZL"}}, {"Gamepad/rightTrigger", {"RT", "R2", "ZR"}},
    {"Gamepad/dpad/left", {"◀", "◀", "◀"}},      {"Gamepad/dpad/right", {"▶", "▶", "▶"}},
};

int NameColumn(PadFamily f) { return f == PadFamily::Xbox ? 0 : f == PadFamily::SwitchPro ? 2 : 1; }

// Every binding path of `action` in the game's action file, composites' parts included.
std::vector<std::string> Bindings(const std::string& action) {
    std::ifstream in(GAME_ASSET_DIR "/input/actions.json");
    const auto file = nlohmann::json::parse(in);
    std::vector<std::string> out;
    for (const auto& a : file.at("actions")) {
        if (a.at("name") != action) continue;
        for (const auto& b : a.at("bindings")) {
            if (b.is_string()) {
                out.push_back(b.get<std::string>());
                continue;
            }
            for (const char* part : {"up", "down", "left", "right"})
                if (b.contains(part)) out.push_back(b.at(part).get<std::string>());
        }
    }
    return out;
}

class InputDevicesTest : public EngineFixture {
  protected:
    TempFolder folder{"input-devices"};
    int pad = 0;
    Device device = kKeyboard;

    void SetUp() override {
        EngineFixture::SetUp();
        PrepareOfflineScenes(folder.path());
    }
    void TearDown() override {
        // Every fixed-name lookup of the scenes and windows found its object: a misspelt name
        // fails here.
        EXPECT_EQ(engine::GameObject::lookupMisses(), std::vector<std::string>{});
        EngineFixture::TearDown();
        engine::LocalClock::SetFixed(std::nullopt);
        engine::SaveStore::Close();
    }

    void Use(const Device& d) {
        device = d;
        if (d.family != PadFamily::Other) {
            pad = ScriptedInput::PlugPad(d.family);
            Frames(1);
        }
    }
    void Press(Op op) {
        const Control& c = kControls.at(op);
        if (device.family == PadFamily::Other) {
            ScriptedInput::PressKey(c.key);
            Frames(1);
            ScriptedInput::ReleaseKey(c.key);
        } else {
            ScriptedInput::PressPadButton(pad, c.pad);
            Frames(1);
            ScriptedInput::ReleasePadButton(pad, c.pad);
        }
        Frames(1);
    }
    // A primary click at a screen pixel (lower-left origin).
    static void Click(engine::Vector2 at) {
        ScriptedInput::MovePointer(at);
        Frames(1);
        ScriptedInput::PressMouseButton(engine::MouseButton::Left);
        Frames(1);
        ScriptedInput::ReleaseMouseButton(engine::MouseButton::Left);
        Frames(2);
    }
    // A click where no control lies: the left edge, half way up (the backdrop, or a window's
    // dim shade while one is up).
    static void StrayClick() { Click({12, 300}); }
    static void Seconds(double s) { Frames(static_cast<int>(s * 60 + 0.5)); }
    // Walks the title menu (Start, Score, Option, Exit) to `button` by Up and Down alone.
    void SelectMenu(const std::string& button) {
        const std::vector<std::string> menu{"StartButton", "ScoreButton", "OptionButton",
                                            "ExitButton"};
        // From the selected one: an Up while Start is already selected opens the language window.
        const auto at = std::find(menu.begin(), menu.end(), Selected()) - menu.begin();
        const auto to = std::find(menu.begin(), menu.end(), button) - menu.begin();
        ASSERT_LT(at, 4) << Selected();
        for (auto i = at; i < to; ++i) Press(Op::Down);
        for (auto i = to; i < at; ++i) Press(Op::Up);
        ASSERT_EQ(Selected(), button);
    }
    // A click on the control `name` inside the window `window` (the scene, when empty).
    static void ClickOn(const std::string& name, const std::string& window = "") {
        GameObject* o = nullptr;
        if (window.empty()) {
            o = GameObject::Find(name);
        } else if (GameObject* w = GameObject::Find(window)) {
            std::function<void(GameObject&)> look = [&](GameObject& g) {
                if (g.name() == name) o = &g;
                for (auto& child : g.children()) look(*child);
            };
            look(*w);
        }
        ASSERT_NE(o, nullptr) << name;
        std::array<engine::Vector3, 4> c;
        engine::RectTransform::Of(*o).GetWorldCorners(c);
        Click(ScreenPoint(*o, (c[0] + c[2]) * 0.5f));
    }
    static engine::Vector2 ScreenPoint(const GameObject& o, engine::Vector3 world) {
        auto* canvas = o.GetComponentInParent<engine::Canvas>();
        const engine::Camera* cam =
            canvas && canvas->renderMode() == engine::Canvas::RenderMode::WorldSpace
                ? engine::Camera::main()
                : nullptr;
        return engine::RectTransformUtility::WorldToScreenPoint(cam, world);
    }

    TitleManager* LoadTitle() {
        Bridge::logo = true;  // a later visit: input after 2 s
        engine::SceneManager::LoadSceneNow(kTitleScene);
        auto* title = Named<TitleManager>("TitleManager");
        for (int i = 0; i < 200 && title && !title->startTitle(); ++i) Frames(1);
        return title;
    }
    GameManager* LoadGame() {
        engine::SceneManager::LoadSceneNow(kGameScene);
        return Named<GameManager>("GameManager");
    }

    // Counts the reports of `window` from now on, passing them on to the opener's listener.
    static std::shared_ptr<int> CountReports(const std::string& window) {
        auto count = std::make_shared<int>(0);
        Dialog* d = Named<Dialog>(window);
        if (!d) return count;
        d->FixDialog = [count, inner = d->FixDialog](Dialog::DialogResult r) {
            ++*count;
            if (inner) inner(r);
        };
        return count;
    }
};

// ---------------------------------------------------------------- keyboard, every step

TEST_F(InputDevicesTest, KeyboardOnlyWalkSurvivesAStrayClickAtEveryStep) {
    ASSERT_TRUE(LoadTitle());
    ASSERT_EQ(Selected(), "StartButton");
    // The menu: a click on empty space does not cost the keys their place.
    Press(Op::Down);
    StrayClick();
    EXPECT_EQ(Selected(), "ScoreButton");
    Press(Op::Down);
    EXPECT_EQ(Selected(), "OptionButton");

    // Every title window, opened and closed by keys alone, a stray click while it is up.
    struct Step {
        const char* window;
        const char* menuButton;  // selected before opening (empty: keep)
        std::vector<Op> open;
        std::vector<Op> close;      // pressed after the stray click
        const char* selectedAfter;  // the menu button that gets the keys back
    };
    const Step steps[] = {
        {"ScoreDialog", "ScoreButton", {Op::Submit}, {Op::Submit}, "ScoreButton"},
        {"OptionDialog", "OptionButton", {Op::Submit}, {Op::Down, Op::Cancel}, "OptionButton"},
        {"CreditDialog", "", {Op::Credit}, {Op::Submit}, "OptionButton"},
        {"LanguageDialog", "", {Op::Language}, {Op::Down, Op::Submit}, "OptionButton"},
        {"HowToPlayDialog", "", {Op::HowTo}, {Op::Right, Op::Down, Op::Submit}, "OptionButton"},
        {"ConfirmationDialog", "ExitButton", {Op::Submit}, {Op::Submit}, "ExitButton"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.window);
        if (*s.menuButton) SelectMenu(s.menuButton);
        for (Op op : s.open) Press(op);
        Seconds(0.4);
        ASSERT_EQ(ShowingWindows(), std::vector<std::string>{s.window});
        const std::string held = Selected();
        StrayClick();
        EXPECT_EQ(Selected(), held) << "the stray click kept the window's control";
        for (Op op : s.close) Press(op);
        Seconds(0.4);
        EXPECT_EQ(ShowingWindows(), std::vector<std::string>{});
        EXPECT_EQ(Selected(), s.selectedAfter);
    }

    // Into a game by keys, through the scene transition.
    SelectMenu("StartButton");
    Press(Op::Submit);
    GameManager* gm = nullptr;
    for (int i = 0; i < 300 && !(gm = Named<GameManager>("GameManager")); ++i) Frames(1);
    ASSERT_NE(gm, nullptr);
    for (int i = 0; i < 400 && !gm->isRunning; ++i) Frames(1);
    ASSERT_TRUE(gm->isRunning);

    // The pause menu.
    Press(Op::Menu);
    Seconds(0.4);
    ASSERT_EQ(ShowingWindows(), std::vector<std::string>{"MenuDialog"});
    EXPECT_EQ(Selected(), "ToGameButton");
    StrayClick();
    Press(Op::Down);
    EXPECT_EQ(Selected(), "RestartButton");
    Press(Op::Up);
    Press(Op::Submit);
    Seconds(0.4);
    EXPECT_EQ(ShowingWindows(), std::vector<std::string>{});
    EXPECT_TRUE(gm->isRunning);

    // The result window, after a cat reaches the sensor.
    Seconds(0.5);
    engine::GameObject& piece =
        engine::Instantiate(gm->blocks3.at(2), {0, 2, 0}, &gm->gameObject());
    Frames(1);
    Named<StageEndTrigger>("StageEnd")->OnCollisionEnter2D(piece);
    for (int i = 0; i < 300 && !Showing("GameOver"); ++i) Frames(1);
    Seconds(1.2);
    ASSERT_EQ(ShowingWindows(), std::vector<std::string>{"GameOver"});
    EXPECT_EQ(Selected(), "RetryButton");
    StrayClick();
    Press(Op::Right);
    EXPECT_EQ(Selected(), "TitleButton");
    Press(Op::Submit);
    Seconds(0.4);
    EXPECT_TRUE(Showing("ConfirmationDialog")) << "back to the title asks first";
    StrayClick();
    EXPECT_EQ(Selected(), "NoButton");
    Press(Op::Submit);
    Seconds(0.4);
    EXPECT_FALSE(Showing("ConfirmationDialog"));
    EXPECT_EQ(Selected(), "TitleButton");
}

// ---------------------------------------------------------------- each device, a table

class EachDevice : public InputDevicesTest, public ::testing::WithParamInterface<Device> {};

TEST_P(EachDevice, OnePressOneActionOnEveryScreen) {
    ASSERT_TRUE(LoadTitle());
    Use(GetParam());
    Press(Op::Menu);  // nothing on the title; tells it which device is in use
    Press(Op::Down);
    EXPECT_EQ(Selected(), "ScoreButton");

    // Each window opens by its control and closes once, with one report.
    struct Screen {
        const char* window;
        std::vector<Op> open;
        std::vector<Op> close;
    };
    const Screen screens[] = {
        {"ScoreDialog", {Op::Submit}, {Op::Submit}},
        {"CreditDialog", {Op::Credit}, {Op::Submit}},
        {"LanguageDialog", {Op::Language}, {Op::Down, Op::Submit}},
        {"OptionDialog", {Op::Down, Op::Submit}, {Op::Cancel}},
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.window);
        for (Op op : s.open) Press(op);
        Seconds(0.4);
        ASSERT_EQ(ShowingWindows(), std::vector<std::string>{s.window});
        auto reports = CountReports(s.window);
        for (Op op : s.close) Press(op);
        Seconds(0.6);
        EXPECT_EQ(ShowingWindows(), std::vector<std::string>{});
        EXPECT_EQ(*reports, 1) << "one close, one report";
    }
    EXPECT_EQ(Bridge::device, GetParam().name);
    EXPECT_EQ(engine::SaveStore::LoadString("device", ""), GetParam().name);

    // A game: pause, resume, and then keys that also navigate or submit reach no hidden button.
    GameManager* gm = LoadGame();
    ASSERT_NE(gm, nullptr);
    Frames(2);
    Press(Op::Menu);  // during the banner too
    Seconds(0.4);
    ASSERT_EQ(ShowingWindows(), std::vector<std::string>{"MenuDialog"});
    Press(Op::Submit);  // back to the game
    Seconds(0.4);
    ASSERT_EQ(ShowingWindows(), std::vector<std::string>{});
    ASSERT_TRUE(gm->isRunning);
    for (Op op : {Op::Down, Op::Down, Op::Submit, Op::Right, Op::Submit}) Press(op);
    Seconds(0.4);
    EXPECT_EQ(ShowingWindows(), std::vector<std::string>{}) << "nothing opened during play";
    EXPECT_TRUE(gm->isRunning);
    EXPECT_EQ(Selected(), "PlayFocus");
}

// The room panel under the menu: Down from Exit reaches the panel that shows, Up leads back,
// and Submit on its buttons opens their windows; out of a room, in one as a member and as owner.
TEST_P(EachDevice, TheRoomPanelIsReachedFromTheMenuAndLeftAgain) {
    struct RoomCase {
        const char* name;
        const char* roomNo;
        bool owner;
        std::vector<std::pair<const char*, const char*>> buttons;  // button, the window it opens
    };
    const RoomCase cases[] = {
        {"NoRoom",
         "",
         false,
         {{"CreateRoomButton", "RoomDialog"}, {"JoinRoomButton", "JoinRoomDialog"}}},
        {"Member",
         "AB12CD34",
         false,
         {{"ExitRoomButton", "ExitRoomDialog"}, {"ShowPassButton", ""}}},
        {"Owner", "AB12CD34", true, {{"DelRoomButton", "DelRoomDialog"}, {"ShowPassButton", ""}}},
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bridge::onLine = true;  // the panel shows once on-line
        engine::SaveStore::SaveString("roomNo", c.roomNo);
        engine::SaveStore::SaveBool("roomOwner", c.owner);
        ASSERT_TRUE(LoadTitle());
        Use(GetParam());
        Press(Op::Menu);  // nothing on the title; tells it which device is in use
        SelectMenu("ExitButton");
        for (const auto& [button, window] : c.buttons) {
            Press(Op::Down);
            ASSERT_EQ(Selected(), button);
        }
        Press(Op::Down);
        EXPECT_EQ(Selected(), c.buttons.back().first) << "the chain ends at the panel";
        EXPECT_EQ(ShowingWindows(), std::vector<std::string>{});
        for (auto it = c.buttons.rbegin(); it != c.buttons.rend(); ++it) {
            ASSERT_EQ(Selected(), it->first);
            if (*it->second) {
                Press(Op::Submit);
                Seconds(0.4);
                auto* window = Named<Dialog>(it->second);
                ASSERT_TRUE(window && window->GetDialogOpen()) << it->second;
                window->OnCancel();
                Seconds(0.4);
                EXPECT_EQ(Selected(), "ExitButton") << "the window gives the menu back";
                for (auto back = c.buttons.begin(); back->first != it->first; ++back)
                    Press(Op::Down);
                Press(Op::Down);
                ASSERT_EQ(Selected(), it->first);
            }
            Press(Op::Up);
        }
        EXPECT_EQ(Selected(), "ExitButton") << "Up leads back into the menu";
        Press(Op::Up);
        EXPECT_EQ(Selected(), "OptionButton");
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, EachDevice, ::testing::ValuesIn(kDevices),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- prompts per family

struct PromptCase {
    const char* scene;
    const char* prompt;
    const char* action;
    const char* picture;
};
const PromptCase kPrompts[] = {
    {kTitleScene, "LanguagePrompt", "Language", "face_button"},
    {kTitleScene, "HowToPlayPrompt", "HowToCancel", "face_button"},
    {kTitleScene, "CreditPrompt", "Credit", "shoulder_button"},
    {kGameScene, "DropPrompt", "Drop", "drop"},
    {kGameScene, "MovePrompt", "Move", "move"},
    {kGameScene, "ShakePrompt", "Shake", "shake"},
};

using EachPadFamily = EachDevice;

TEST_P(EachPadFamily, PromptsNameTheBoundButtonOnAReadableBackingAndHideOnTheKeyboard) {
    const Device& d = GetParam();
    for (const char* scene : {kTitleScene, kGameScene}) {
        SCOPED_TRACE(scene);
        if (std::string(scene) == kTitleScene) {
            ASSERT_TRUE(LoadTitle());
            Use(d);
            Press(Op::Menu);  // the title stores the family; the game reads it when it starts
        } else {
            ASSERT_TRUE(LoadGame());
            Frames(2);
        }
        const auto shot = engine::Renderer::CaptureScreen();
        ASSERT_TRUE(shot);
        for (const PromptCase& p : kPrompts) {
            if (std::string(p.scene) != scene) continue;
            SCOPED_TRACE(p.prompt);
            auto* icon = Named<engine::Image>(p.prompt);
            ASSERT_NE(icon, nullptr);
            auto* label =
                icon->transform().Find("Label")->gameObject().GetComponent<engine::Text>();
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(icon->color().a, 1.0f);
            EXPECT_EQ(label->color(), engine::Color::White());
            // The picture names no button: one neutral picture, named after no family.
            ASSERT_TRUE(icon->sprite());
            EXPECT_EQ(icon->sprite()->name().find(d.name), std::string::npos);
            EXPECT_EQ(icon->sprite()->name(), p.picture);
            // Every name on the label is this family's name of a control bound to the action.
            const auto bound = Bindings(p.action);
            std::istringstream words(label->text());
            int named = 0;
            for (std::string w; words >> w;) {
                if (w == "/") continue;
                bool found = false;
                for (const auto& path : bound)
                    if (auto n = kPadNames.find(path);
                        n != kPadNames.end() && w == n->second[NameColumn(d.family)])
                        found = true;
                EXPECT_TRUE(found) << "\"" << w << "\" names nothing bound to " << p.action;
                ++named;
            }
            EXPECT_GT(named, 0);
            // White text on a dark backing: under the label most pixels are dark, some white.
            std::array<engine::Vector3, 4> c;
            label->rectTransform().GetWorldCorners(c);
            const auto lo = ScreenPoint(label->gameObject(), c[0]);
            const auto hi = ScreenPoint(label->gameObject(), c[2]);
            const auto pixels =
                shot->GetPixels(static_cast<int>(lo.x), static_cast<int>(lo.y),
                                static_cast<int>(hi.x - lo.x), static_cast<int>(hi.y - lo.y));
            ASSERT_FALSE(pixels.empty());
            int dark = 0, white = 0;
            for (auto px : pixels) {
                dark += Luminance(px) < 0.35f;
                white += Luminance(px) > 0.9f;
            }
            EXPECT_GT(dark, static_cast<int>(pixels.size()) / 2);
            EXPECT_GT(white, 0);
        }
    }
    // Back on the keyboard every prompt of the game hides.
    Use(kKeyboard);
    Press(Op::Right);
    for (const char* p : {"DropPrompt", "MovePrompt", "ShakePrompt"})
        EXPECT_EQ(Named<engine::Image>(p)->color().a, 0.0f) << p;
}

INSTANTIATE_TEST_SUITE_P(PadFamilies, EachPadFamily,
                         ::testing::ValuesIn(std::begin(kDevices) + 1, std::end(kDevices)),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the mouse

TEST_F(InputDevicesTest, TheMouseOpensAndClosesEveryWindowAndTheKeysCarryOn) {
    ASSERT_TRUE(LoadTitle());
    const std::pair<const char*, const char*> windows[] = {
        {"ScoreButton", "ScoreDialog"},         {"OptionButton", "OptionDialog"},
        {"LanguageButton", "LanguageDialog"},   {"CreditButton", "CreditDialog"},
        {"HowToPlayButton", "HowToPlayDialog"},
    };
    for (auto [button, window] : windows) {
        SCOPED_TRACE(window);
        ClickOn(button);
        Seconds(0.4);
        ASSERT_EQ(ShowingWindows(), std::vector<std::string>{window});
        StrayClick();
        ClickOn("CloseButton", window);
        Seconds(1.3);  // past the click gate as well
        EXPECT_EQ(ShowingWindows(), std::vector<std::string>{});
        // The keys still have a menu button to move from; a pointer-only control kept nothing.
        const std::vector<std::string> menu{"StartButton", "ScoreButton", "OptionButton",
                                            "ExitButton"};
        EXPECT_NE(std::find(menu.begin(), menu.end(), Selected()), menu.end()) << Selected();
    }
    Press(Op::Down);
    EXPECT_FALSE(Selected().empty());

    // A check box clicked in the settings holds no selection, and the keeper gives it back to
    // the window's parking spot: the next Enter, meant for the row cursor, presses nothing else.
    ClickOn("OptionButton");
    Seconds(0.4);
    ASSERT_TRUE(Named<Dialog>("OptionDialog")->GetDialogOpen());
    const bool muted = Bridge::bgmMute;
    ClickOn("BGMMute", "OptionDialog");
    EXPECT_NE(Bridge::bgmMute, muted);
    Press(Op::Down);
    Press(Op::Submit);
    EXPECT_NE(Bridge::bgmMute, muted) << "one click, one toggle";
}

// ---------------------------------------------------------------- the selection is seen

TEST_F(InputDevicesTest, EverySelectableControlShowsItsSelection) {
    for (const char* scene : {kTitleScene, kGameScene}) {
        SCOPED_TRACE(scene);
        engine::SceneManager::LoadSceneNow(scene);
        Frames(2);
        std::map<engine::Selectable*, engine::Image*> rings;
        for (GameObject* root : engine::SceneManager::RootObjects())
            for (auto* ring : root->GetComponentsInChildren<SelectionRing>())
                rings[ring->owner.get()] = ring->GetComponent<engine::Image>();
        const auto* keeper = Named<FocusRequired>("FocusRequired");
        ASSERT_NE(keeper, nullptr);
        for (GameObject* root : engine::SceneManager::RootObjects()) {
            for (auto* control : root->GetComponentsInChildren<engine::Selectable>()) {
                const std::string name = control->gameObject().name();
                bool pointerOnly = false;
                for (const auto& o : keeper->NotSelectables)
                    pointerOnly |= o.get() == &control->gameObject();
                // Without navigation a control takes the selection from neither keys nor
                // pointer: the play screen's resting place, the settings' parking spot (its
                // own cursor shows the row), check boxes and steppers.
                if (pointerOnly || control->navigation.mode == engine::Navigation::Mode::None)
                    continue;
                SCOPED_TRACE(name);
                ASSERT_TRUE(rings.contains(control)) << "no ring";
                control->Select();
                Frames(1);
                for (auto& [owner, image] : rings)
                    ASSERT_EQ(image->enabled(), owner == control) << owner->gameObject().name();
            }
        }
    }
    // Seen on a dark button as on a light one: the ring changes what is drawn around it.
    auto* menu = Named<Dialog>("MenuDialog");
    ASSERT_NE(menu, nullptr);
    menu->OpenDialog();
    Seconds(0.4);
    auto* dark = Named<ButtonAction>("NextTitleButton");
    const auto drawnAround = [&] {
        Frames(1);
        auto shot = engine::Renderer::CaptureScreen();
        std::array<engine::Vector3, 4> c;
        engine::RectTransform::Of(dark->gameObject()).GetWorldCorners(c);
        return shot->GetPixels(static_cast<int>(c[0].x) - 10, static_cast<int>(c[0].y) - 10,
                               static_cast<int>(c[2].x - c[0].x) + 20,
                               static_cast<int>(c[2].y - c[0].y) + 20);
    };
    Named<ButtonAction>("ToGameButton")->Select();
    const auto before = drawnAround();
    dark->Select();
    const auto after = drawnAround();
    ASSERT_EQ(before.size(), after.size());
    int changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        changed += std::abs(Luminance(before[i]) - Luminance(after[i])) > 0.2f;
    EXPECT_GT(changed, static_cast<int>(before.size()) / 20) << "the selection hardly shows";
}

// ---------------------------------------------------------------- the settings' key hint

TEST_P(EachDevice, TheSettingsKeyHintNamesTheDeviceInUse) {
    ASSERT_TRUE(LoadTitle());
    Use(GetParam());
    Press(Op::Menu);
    auto* hint = GameObject::Find("OptionDialog")->transform().Find("Frame/Hint");
    ASSERT_NE(hint, nullptr);
    const std::string text = hint->gameObject().GetComponent<engine::Text>()->text();
    // Submit and Cancel as the device names them.
    const std::map<std::string, std::pair<std::string, std::string>> names{
        {"Keyboard", {"Enter", "Esc"}},
        {"Xbox", {"A", "B"}},
        {"DualShock4", {"✕", "○"}},
        {"DualSense", {"✕", "○"}},
        {"Switch", {"B", "A"}}};
    const auto [submit, cancel] = names.at(GetParam().name);
    EXPECT_NE(text.find(submit + " "), std::string::npos) << text;
    EXPECT_NE(text.find(cancel + " "), std::string::npos) << text;
    if (GetParam().family != PadFamily::Other) {
        EXPECT_EQ(text.find("Enter"), std::string::npos);
    }
}

// ---------------------------------------------------------------- what lasts across windows

TEST_F(InputDevicesTest, ALateRenameReplyKeepsTheNameAndLeavesTheTitleAlone) {
    ASSERT_TRUE(LoadTitle());
    ScriptedServer web;  // slow: the reply comes after the window has closed
    web.Script("changeName.php", {{200, "{}", std::chrono::milliseconds(700)}});
    SelectMenu("OptionButton");
    Press(Op::Submit);
    Seconds(0.4);
    GameObject::Find("InputName")->GetComponent<engine::InputField>()->SetText("Tama");
    for (int i = 0; i < 5; ++i) Press(Op::Down);  // the name row: its rename button
    ASSERT_EQ(Selected(), "ChangeNameButton");
    Press(Op::Submit);
    Press(Op::Cancel);
    Seconds(0.4);
    Press(Op::Credit);
    Seconds(0.4);
    ASSERT_EQ(ShowingWindows(), std::vector<std::string>{"CreditDialog"});
    ASSERT_TRUE(FramesUntil([] { return Bridge::playerName == "Tama"; }));
    Frames(30);
    EXPECT_EQ(engine::SaveStore::LoadString("playerName", ""), "Tama");
    // The title still knows the credits are up: its shortcut opens nothing beneath them.
    Press(Op::HowTo);
    Seconds(0.4);
    EXPECT_EQ(ShowingWindows(), std::vector<std::string>{"CreditDialog"});
    Press(Op::Submit);
    Seconds(0.4);
    EXPECT_EQ(ShowingWindows(), std::vector<std::string>{});
    EXPECT_EQ(Selected(), "OptionButton");
}

TEST_F(InputDevicesTest, ADeviceChangeOnALaterTitleVisitIsStoredAndLasts) {
    ASSERT_TRUE(LoadTitle());
    Use(kDevices[1]);
    Press(Op::Menu);
    EXPECT_EQ(engine::SaveStore::LoadString("device", ""), "Xbox");
    ASSERT_TRUE(LoadGame());
    Frames(2);
    // Back on the title, which comes with a save-data copy that removes itself.
    ASSERT_TRUE(LoadTitle());
    Use(kDevices[3]);
    Press(Op::Menu);
    EXPECT_EQ(engine::SaveStore::LoadString("device", ""), "DualSense");
    // The next scene loads the stored settings again: the change must be among them.
    ASSERT_TRUE(LoadGame());
    Frames(2);
    EXPECT_EQ(Bridge::device, "DualSense");
    EXPECT_EQ(Named<engine::Image>("DropPrompt")->color().a, 1.0f);
}

}  // namespace
