// Keys and pads stay inside the open window. Every window of both scenes is opened the way the
// game opens it and driven from each of its controls: each direction many times by keyboard and
// pad, then Enter, the pad's south button and Esc. While the window is up no control outside it
// (nor outside the windows it opens itself) is ever selected or pressed, and the selection ring
// shows on one of its controls.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/platform/screen.h"
#include "engine/store/store.h"
#include "engine/time/time.h"
#include "engine/transition/transition.h"
#include "game/block.h"
#include "game/game_manager.h"
#include "game/game_over.h"
#include "game/menu_dialog.h"
#include "globals/bridge.h"
#include "scenes/scenes.h"
#include "support/engine_fixture.h"
#include "support/offline_scenes.h"
#include "support/temp_folder.h"
#include "title/title_dialogs.h"
#include "title/title_manager.h"
#include "ui/button_action.h"
#include "ui/dialog.h"

using engine::GameObject;
using engine::Key;
using engine::PadButton;
using engine::ScriptedInput;

namespace {

template <class T>
T* Named(const std::string& name) {
    GameObject* o = GameObject::Find(name);
    return o ? o->GetComponent<T>() : nullptr;
}

bool Under(const GameObject* o, const GameObject* root) {
    for (; o; o = o->parent())
        if (o == root) return true;
    return false;
}

std::string PathOf(const GameObject* o) {
    std::string path;
    for (; o; o = o->parent()) path = "/" + o->name() + path;
    return path;
}

struct WindowCase {
    const char* name;
    const char* scene;
    const char* window;                 // the window's root object
    std::vector<const char*> openedBy;  // windows it opens itself, reachable while they are up
    // Opens the window on the loaded scene; the test then waits for its fade.
    std::function<void()> open;
    // A window it covers, whose controls the runs start from: nothing may move or be pressed.
    const char* covers = nullptr;
};

TitleManager* Title() { return Named<TitleManager>("TitleManager"); }

void PauseTheGame() {
    ScriptedInput::PressKey(Key::P);
    engine::Engine::RunFrame();
    ScriptedInput::ReleaseKey(Key::P);
    engine::Engine::RunFrame();
}

void EndTheGame() {
    auto* gm = Named<GameManager>("GameManager");
    engine::GameObject& piece =
        engine::Instantiate(gm->blocks3.at(2), {0, 2, 0}, &gm->gameObject());
    engine::Engine::RunFrame();
    Named<StageEndTrigger>("StageEnd")->OnCollisionEnter2D(piece);
}

const WindowCase kWindows[] = {
    {"ScoreBook", kTitleScene, "ScoreDialog", {}, [] { Title()->MyScore(); }},
    {"Settings", kTitleScene, "OptionDialog", {}, [] { Title()->ShowOption(); }},
    {"HowToBook", kTitleScene, "HowToPlayDialog", {}, [] { Title()->HowToPlay(); }},
    {"Credits", kTitleScene, "CreditDialog", {}, [] { Title()->ShowCredit(); }},
    {"Language", kTitleScene, "LanguageDialog", {}, [] { Title()->ShowLanguage(); }},
    // Nothing opens the notice; here it comes up over the score book, with the title busy.
    {"Notice",
     kTitleScene,
     "NoticeDialog",
     {},
     [] {
         Title()->MyScore();
         Named<Dialog>("NoticeDialog")->OpenDialog();
     }},
    {"CreateRoom", kTitleScene, "RoomDialog", {"LoadingDialog"}, [] { Title()->ShowRoom(); }},
    {"JoinRoom", kTitleScene, "JoinRoomDialog", {}, [] { Title()->ShowJoinRoom(); }},
    {"LeaveQuestion",
     kTitleScene,
     "ExitRoomDialog",
     {},
     [] {
         Bridge::roomNo = "AB12CD34";
         Bridge::roomOwner = false;
         Title()->ShowExitRoom();
     }},
    {"DeleteQuestion",
     kTitleScene,
     "DelRoomDialog",
     {},
     [] {
         Bridge::roomNo = "AB12CD34";
         Bridge::roomOwner = true;
         Title()->ShowDelRoom();
     }},
    {"QuitQuestion", kTitleScene, "ConfirmationDialog", {}, [] { Title()->EndGame(); }},
    // The busy overlay over the create window: nothing of the window beneath answers.
    {"CreateRoomCovered",
     kTitleScene,
     "LoadingDialog",
     {},
     [] {
         Title()->ShowRoom();
         Named<Dialog>("LoadingDialog")->OpenDialog();
     },
     "RoomDialog"},
    {"PauseMenu", kGameScene, "MenuDialog", {"ConfirmationDialog"}, PauseTheGame},
    {"RestartQuestion",
     kGameScene,
     "ConfirmationDialog",
     {},
     [] {
         PauseTheGame();
         for (int i = 0; i < 24; ++i) engine::Engine::RunFrame();
         Named<MenuDialog>("MenuDialog")->Restart();
     }},
    {"BackToTitleQuestion",
     kGameScene,
     "ConfirmationDialog",
     {},
     [] {
         PauseTheGame();
         for (int i = 0; i < 24; ++i) engine::Engine::RunFrame();
         Named<MenuDialog>("MenuDialog")->NextTitle();
     }},
    {"Result", kGameScene, "GameOver", {"ConfirmationDialog"}, EndTheGame},
};

class WindowScopeTest : public EngineFixture, public ::testing::WithParamInterface<WindowCase> {
  protected:
    TempFolder folder{"window-scope"};
    int pad = 0;
    // Every press of a button, with whether the window under test held the keys then.
    struct Pressed {
        std::string path;
        bool windowUp;
        const GameObject* object;
    };
    std::vector<Pressed> pressed;
    bool windowUp = false;

    void SetUp() override {
        EngineFixture::SetUp();
        PrepareOfflineScenes(folder.path());
        Bridge::logo = true;  // a later visit: no logo sequence
    }
    void TearDown() override {
        EngineFixture::TearDown();
        engine::LocalClock::SetFixed(std::nullopt);
        engine::SaveStore::Close();
    }

    GameObject* Window() const { return GameObject::Find(GetParam().window); }
    engine::NavigationScope* Scope() const {
        GameObject* w = Window();
        return w ? w->GetComponent<engine::NavigationScope>() : nullptr;
    }
    bool Allowed(const GameObject* o) const {
        if (Under(o, Window())) return true;
        for (const char* other : GetParam().openedBy)
            if (Under(o, GameObject::Find(other))) return true;
        return false;
    }

    // Loads the scene, waits for input, opens the window and waits for its fade.
    void OpenFresh() {
        engine::SceneManager::LoadSceneNow(GetParam().scene);
        pad = ScriptedInput::PlugPad(engine::PadFamily::Xbox);
        Frames(1);
        if (std::string(GetParam().scene) == kTitleScene) {
            for (int i = 0; i < 60 * 3 && !Title()->startTitle(); ++i) Frames(1);
            ASSERT_TRUE(Title()->startTitle());
        } else {
            auto* gm = Named<GameManager>("GameManager");
            for (int i = 0; i < 400 && !gm->isRunning; ++i) Frames(1);
            ASSERT_TRUE(gm->isRunning);
        }
        // Every button of the scene tells when it is pressed, and whether the window was up.
        pressed.clear();
        for (GameObject* root : engine::SceneManager::RootObjects())
            for (engine::Button* b : root->GetComponentsInChildren<engine::Button>(true)) {
                const GameObject* o = &b->gameObject();
                b->onClick.AddListener([this, o] { pressed.push_back({PathOf(o), windowUp, o}); });
            }
        GetParam().open();
        for (int i = 0; i < 80 && !(Scope() && Scope()->isOpen() && Opened()); ++i) Frames(1);
        ASSERT_TRUE(Scope() && Scope()->isOpen());
        ASSERT_TRUE(Opened()) << GetParam().window << " did not open";
    }
    bool Opened() const {
        auto* d = Window() ? Window()->GetComponent<Dialog>() : nullptr;
        return d && d->GetDialogOpen();
    }

    // The controls the runs start from: those of the window that keys and pads can reach, or
    // every control of the window it covers.
    std::vector<std::string> Controls() const {
        std::vector<std::string> out;
        if (const char* covered = GetParam().covers) {
            for (auto* s : GameObject::Find(covered)->GetComponentsInChildren<engine::Selectable>())
                if (s->IsInteractable()) out.push_back(PathOf(&s->gameObject()));
            return out;
        }
        for (engine::Selectable* s : Window()->GetComponentsInChildren<engine::Selectable>())
            if (s->IsNavigable()) out.push_back(PathOf(&s->gameObject()));
        return out;
    }
    GameObject* Control(const std::string& path) const {
        GameObject* root =
            GameObject::Find(GetParam().covers ? GetParam().covers : GetParam().window);
        for (engine::Selectable* s : root->GetComponentsInChildren<engine::Selectable>())
            if (PathOf(&s->gameObject()) == path) return &s->gameObject();
        return nullptr;
    }
    GameObject* startedAt = nullptr;

    static GameObject* Selection() {
        auto* es = engine::EventSystem::current();
        return es ? es->currentSelectedGameObject() : nullptr;
    }

    // While the window holds the keys: the selection is one of its controls (or of a window it
    // opened), and its ring shows (the settings' parked selection shows the settings' cursor).
    void CheckHeld(const std::string& step) {
        windowUp = Scope() && Scope()->isOpen() && engine::NavigationScope::active() == Scope();
        if (!windowUp) return;
        GameObject* s = Selection();
        ASSERT_NE(s, nullptr) << step << ": nothing selected";
        if (GetParam().covers) {
            // No control of its own: the selection stays where it was in the covered window.
            EXPECT_EQ(s, startedAt) << step << ": " << PathOf(s) << " selected";
            return;
        }
        EXPECT_TRUE(Allowed(s)) << step << ": " << PathOf(s) << " selected";
        if (s->name() == "ForcusDummy") {
            auto* cursor = Named<engine::Image>("Cursor");
            ASSERT_NE(cursor, nullptr);
            EXPECT_GT(cursor->DrawnColor().a, 0) << step << ": the settings' cursor is hidden";
            return;
        }
        engine::Transform* ring = s->transform().Find("SelectionRing");
        ASSERT_NE(ring, nullptr) << step << ": " << PathOf(s) << " has no ring";
        auto* image = ring->gameObject().GetComponent<engine::Image>();
        EXPECT_TRUE(image && image->isActiveAndEnabled()) << step << ": no ring on " << PathOf(s);
    }

    void Tap(Key key, const std::string& step) {
        CheckHeld(step + " (before)");
        ScriptedInput::PressKey(key);
        Frames(1);
        ScriptedInput::ReleaseKey(key);
        Frames(2);
        CheckHeld(step);
    }
    void TapPad(PadButton button, const std::string& step) {
        CheckHeld(step + " (before)");
        ScriptedInput::PressPadButton(pad, button);
        Frames(1);
        ScriptedInput::ReleasePadButton(pad, button);
        Frames(2);
        CheckHeld(step);
    }

    // From the selection of the moment: every direction many times by keys and pad, then Enter,
    // the south button and Esc.
    void Drive(const std::string& from) {
        const std::pair<Key, PadButton> directions[] = {{Key::UpArrow, PadButton::DpadUp},
                                                        {Key::DownArrow, PadButton::DpadDown},
                                                        {Key::LeftArrow, PadButton::DpadLeft},
                                                        {Key::RightArrow, PadButton::DpadRight}};
        for (int round = 0; round < 2; ++round)
            for (const auto& [key, button] : directions)
                for (int i = 0; i < 3; ++i) {
                    Tap(key, from + ": key " + std::to_string(static_cast<int>(key)));
                    TapPad(button, from + ": pad " + std::to_string(static_cast<int>(button)));
                }
        Tap(Key::Enter, from + ": Enter");
        TapPad(PadButton::South, from + ": south");
        Tap(Key::Escape, from + ": Esc");
        for (const Pressed& p : pressed)
            if (p.windowUp)
                EXPECT_TRUE(Allowed(p.object)) << from << ": " << p.path << " was pressed";
    }
};

TEST_P(WindowScopeTest, KeysAndPadsStayInTheOpenWindow) {
    OpenFresh();
    if (HasFatalFailure()) return;
    const std::vector<std::string> controls = Controls();
    ASSERT_FALSE(controls.empty()) << "no control to start from";
    // First from where the window put the selection, then from each control, each time in a
    // freshly opened window.
    startedAt = Selection();
    Drive("as opened");
    for (const std::string& start : controls) {
        OpenFresh();
        if (HasFatalFailure()) return;
        GameObject* target = Control(start);
        ASSERT_NE(target, nullptr) << start;
        target->GetComponent<engine::Selectable>()->Select();
        Frames(1);
        startedAt = target;
        Drive(start);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowScopeTest, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
