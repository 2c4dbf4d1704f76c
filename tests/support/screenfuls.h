#pragma once
// Every screen of the assembled game as a player meets it: the title with each of its windows,
// the pause menu and its questions, the result window and play with cats falling. Each opens on
// a loaded scene (for the title, once its menu has come in) through the game's own operations.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/ui/ui.h"
#include "game/block.h"
#include "game/game_manager.h"
#include "globals/bridge.h"
#include "scenes/scenes.h"
#include "title/title_dialogs.h"
#include "title/title_manager.h"
#include "ui/dialog.h"

namespace screenfuls {

template <class T>
T* Named(const std::string& name) {
    engine::GameObject* o = engine::GameObject::Find(name);
    return o ? o->GetComponent<T>() : nullptr;
}

inline void Frames(int n) {
    for (int i = 0; i < n; ++i) engine::Engine::RunFrame();
}

inline void Tap(engine::Key k) {
    engine::ScriptedInput::PressKey(k);
    Frames(1);
    engine::ScriptedInput::ReleaseKey(k);
    Frames(1);
}

inline TitleManager* Title() { return Named<TitleManager>("TitleManager"); }
inline GameManager* Game() { return Named<GameManager>("GameManager"); }

// Loads `scene` and, on the title, waits for its menu; false when it never comes.
inline bool LoadScene(const std::string& scene) {
    engine::SceneManager::LoadSceneNow(scene);
    if (scene != kTitleScene) return true;
    for (int i = 0; i < 60 * 7 && !Title()->startTitle(); ++i) Frames(1);
    return Title()->startTitle();
}

inline bool UntilPlay() {
    for (int i = 0; i < 400 && !Game()->isRunning; ++i) Frames(1);
    return Game()->isRunning;
}

// The pause menu, then the question `downs` steps below its first control.
inline bool PauseMenu(int downs) {
    if (!UntilPlay()) return false;
    Tap(engine::Key::Escape);
    Frames(25);
    for (int i = 0; i < downs; ++i) Tap(engine::Key::DownArrow);
    if (downs > 0) Tap(engine::Key::Enter);
    return true;
}

// What is on the screen: `open` brings it up on its loaded scene (false when it cannot),
// `step` keeps it going (called before each frame after that), `window` is open throughout
// when it is named.
struct Screenful {
    const char* name;
    const char* scene;
    std::function<bool()> open;
    const char* window = nullptr;
    std::function<void(int)> step = [](int) {};
};

inline std::vector<Screenful> All() {
    using T = TitleManager;
    const auto title = [](const char* name, void (T::*opener)(), const char* window) {
        return Screenful{name, kTitleScene, [opener] { return (Title()->*opener)(), true; },
                         window};
    };
    const auto inRoom = [](bool owner, void (T::*opener)()) {
        return [owner, opener] {
            Bridge::roomNo = "AB12CD34";
            Bridge::roomOwner = owner;
            (Title()->*opener)();
            return true;
        };
    };
    return {
        title("ScoreBook", &T::MyScore, "ScoreDialog"),
        title("Settings", &T::ShowOption, "OptionDialog"),
        title("HowToBook", &T::HowToPlay, "HowToPlayDialog"),
        title("Credits", &T::ShowCredit, "CreditDialog"),
        title("Language", &T::ShowLanguage, "LanguageDialog"),
        title("CreateRoom", &T::ShowRoom, "RoomDialog"),
        title("JoinRoom", &T::ShowJoinRoom, "JoinRoomDialog"),
        title("QuitQuestion", &T::EndGame, "ConfirmationDialog"),
        {"Notices", kTitleScene,
         [] {
             auto* notice = Named<NoticeDialog>("NoticeDialog");
             notice->SetData();
             notice->OpenDialog();
             return true;
         },
         "NoticeDialog"},
        {"LeaveRoomQuestion", kTitleScene, inRoom(false, &T::ShowExitRoom), "ExitRoomDialog"},
        {"DeleteRoomQuestion", kTitleScene, inRoom(true, &T::ShowDelRoom), "DelRoomDialog"},
        {"PauseMenu", kGameScene, [] { return PauseMenu(0); }, "MenuDialog"},
        {"PauseMenuPlayAgainQuestion", kGameScene, [] { return PauseMenu(1); },
         "ConfirmationDialog"},
        {"PauseMenuBackToTitleQuestion", kGameScene, [] { return PauseMenu(2); },
         "ConfirmationDialog"},
        {"ResultWindow", kGameScene,
         [] {
             if (!UntilPlay()) return false;
             GameManager* gm = Game();
             engine::GameObject& piece =
                 engine::Instantiate(gm->blocks3.at(2), {0, 2, 0}, &gm->gameObject());
             Frames(1);
             Named<StageEndTrigger>("StageEnd")->OnCollisionEnter2D(piece);
             auto* group = Named<engine::CanvasGroup>("GameOver");
             for (int i = 0; i < 600 && group->alpha() == 0; ++i) Frames(1);
             return group->alpha() > 0;
         },
         "GameOver"},
        // Cats dropped one after another while the cursor wanders: falling, bumping, piling.
        {"PlayWithCatsMoving", kGameScene, [] { return UntilPlay(); }, nullptr,
         [](int f) {
             using engine::Key;
             using engine::ScriptedInput;
             const Key way = (f / 45) % 2 ? Key::LeftArrow : Key::RightArrow;
             if (f % 45 == 0) ScriptedInput::PressKey(way);
             if (f % 45 == 20) ScriptedInput::ReleaseKey(way);
             if (f % 45 == 25) ScriptedInput::PressKey(Key::Space);
             if (f % 45 == 27) ScriptedInput::ReleaseKey(Key::Space);
         }},
    };
}

}  // namespace screenfuls
