// The kept picture over the assembled game: the real title with each of its windows open, the
// pause menu and its questions, the result window and play with cats falling. Every frame is
// captured twice, once keeping what stayed the same and once drawing everything, and the two
// must match: exactly on SDL's software renderer, within two levels on its OpenGL one (a real
// window on an X server of the test's own; Mesa's software GL where there is no GPU, which
// blends into a texture and into a window a level apart now and then).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/store/store.h"
#include "engine/time/time.h"
#include "engine/ui/ui.h"
#include "game/block.h"
#include "game/game_manager.h"
#include "globals/bridge.h"
#include "scenes/scenes.h"
#include "support/temp_folder.h"
#include "support/virtual_display.h"
#include "title/title_dialogs.h"
#include "title/title_manager.h"
#include "ui/dialog.h"

using engine::GameObject;
using engine::Key;
using engine::ScriptedInput;

namespace {

constexpr int kWidth = 960, kHeight = 540;
constexpr int kFrames = 180;

enum class Kind { Software, OpenGl };

template <class T>
T* Named(const std::string& name) {
    GameObject* o = GameObject::Find(name);
    return o ? o->GetComponent<T>() : nullptr;
}

void Frames(int n) {
    for (int i = 0; i < n; ++i) engine::Engine::RunFrame();
}

void Tap(Key k) {
    ScriptedInput::PressKey(k);
    Frames(1);
    ScriptedInput::ReleaseKey(k);
    Frames(1);
}

// What is on the screen while the frames are compared: set up by `open`, kept going by `step`
// (called before each compared frame), `window` open throughout when it is named.
struct Screenful {
    const char* name;
    const char* scene;
    std::function<void()> open;
    const char* window = nullptr;
    std::function<void(int)> step = [](int) {};
};

TitleManager* Title() { return Named<TitleManager>("TitleManager"); }

GameManager* Game() { return Named<GameManager>("GameManager"); }

void UntilPlay() {
    for (int i = 0; i < 400 && !Game()->isRunning; ++i) Frames(1);
    ASSERT_TRUE(Game()->isRunning);
}

void PauseMenu(int downs) {
    UntilPlay();
    Tap(Key::Escape);
    Frames(25);
    for (int i = 0; i < downs; ++i) Tap(Key::DownArrow);
    if (downs > 0) Tap(Key::Enter);
}

std::vector<Screenful> Screenfuls() {
    using T = TitleManager;
    const auto title = [](const char* name, void (T::*opener)(), const char* window) {
        return Screenful{name, kTitleScene, [opener] { (Title()->*opener)(); }, window};
    };
    std::vector<Screenful> s{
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
         },
         "NoticeDialog"},
        {"LeaveRoomQuestion", kTitleScene,
         [] {
             Bridge::roomNo = "AB12CD34";
             Bridge::roomOwner = false;
             Title()->ShowExitRoom();
         },
         "ExitRoomDialog"},
        {"DeleteRoomQuestion", kTitleScene,
         [] {
             Bridge::roomNo = "AB12CD34";
             Bridge::roomOwner = true;
             Title()->ShowDelRoom();
         },
         "DelRoomDialog"},
        {"PauseMenu", kGameScene, [] { PauseMenu(0); }, "MenuDialog"},
        {"PauseMenuPlayAgainQuestion", kGameScene, [] { PauseMenu(1); }, "ConfirmationDialog"},
        {"PauseMenuBackToTitleQuestion", kGameScene, [] { PauseMenu(2); }, "ConfirmationDialog"},
        {"ResultWindow", kGameScene,
         [] {
             UntilPlay();
             GameManager* gm = Game();
             GameObject& piece = engine::Instantiate(gm->blocks3.at(2), {0, 2, 0}, &gm->gameObject());
             Frames(1);
             Named<StageEndTrigger>("StageEnd")->OnCollisionEnter2D(piece);
             auto* group = Named<engine::CanvasGroup>("GameOver");
             for (int i = 0; i < 600 && group->alpha() == 0; ++i) Frames(1);
         },
         "GameOver"},
        // Cats dropped one after another while the cursor wanders: falling, bumping, piling.
        {"PlayWithCatsMoving", kGameScene, [] { UntilPlay(); }, nullptr,
         [](int f) {
             const Key way = (f / 45) % 2 ? Key::LeftArrow : Key::RightArrow;
             if (f % 45 == 0) ScriptedInput::PressKey(way);
             if (f % 45 == 20) ScriptedInput::ReleaseKey(way);
             if (f % 45 == 25) ScriptedInput::PressKey(Key::Space);
             if (f % 45 == 27) ScriptedInput::ReleaseKey(Key::Space);
         }},
    };
    return s;
}

// The largest difference of any colour channel at any pixel, and where.
struct Difference {
    int worst = 0, x = 0, y = 0;
};
Difference Compare(const engine::Texture2D& a, const engine::Texture2D& b) {
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const engine::Color32 p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            const int worst = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
            if (worst > d.worst) d = {worst, x, y};
        }
    return d;
}

class KeptPicture : public ::testing::TestWithParam<std::tuple<Screenful, Kind>> {
  protected:
    TempFolder folder{"kept-picture"};
    std::unique_ptr<VirtualDisplay> display;

    void SetUp() override {
        const Kind kind = std::get<1>(GetParam());
        if (kind == Kind::OpenGl) {
            display = std::make_unique<VirtualDisplay>(std::to_string(kWidth) + "x" +
                                                       std::to_string(kHeight) + "x24");
            if (display->display().empty()) GTEST_SKIP() << "Xvfb cannot run here";
            setenv("DISPLAY", display->display().c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
        }
        engine::Engine::Configure({.headless = kind == Kind::Software, .virtualClock = true});
        engine::Engine::ResetForTests();
        engine::SaveStore::Open((folder.path() / "save.db").string());
        LogTest::SetServerUrlSetting("https://127.0.0.1:9/");
        engine::LocalClock::SetFixed(engine::LocalDateTime{2026, 12, 26, 10, 0, 0});
        Bridge::desktopDirectoryPath = (folder.path() / "Desktop").string();
        Bridge::roomNo.clear();
        Bridge::roomOwner = false;
        Bridge::logo = true;  // a later visit: no logo sequence
        if (kind == Kind::Software) {
            engine::Screen::SetMetrics(kWidth, kHeight);
        } else {
            engine::Renderer::Install();
            ASSERT_TRUE(engine::Renderer::Open(
                {.title = "Paws Drop", .width = kWidth, .height = kHeight}));
            if (engine::Renderer::rendererName().rfind("opengl", 0) != 0)
                GTEST_SKIP() << "no OpenGL renderer here: " << engine::Renderer::rendererName();
        }
        LogTest::Init();
        RegisterScenes();
    }
    void TearDown() override {
        engine::Renderer::SetKeepingStill(std::nullopt);
        engine::SceneManager::UnloadAll();
        engine::Renderer::Close();
        engine::Engine::ResetForTests();
        engine::LocalClock::SetFixed(std::nullopt);
        engine::SaveStore::Close();
        Bridge::roomNo.clear();
        Bridge::roomOwner = false;
    }
};

TEST_P(KeptPicture, EveryFrameMatchesTheFrameDrawnWhole) {
    const auto& [screen, kind] = GetParam();
    engine::SceneManager::LoadSceneNow(screen.scene);
    if (std::string(screen.scene) == kTitleScene) {
        for (int i = 0; i < 60 * 7 && !Title()->startTitle(); ++i) Frames(1);
        ASSERT_TRUE(Title()->startTitle());
    }
    screen.open();
    if (HasFatalFailure()) return;
    const int tolerance = kind == Kind::OpenGl ? 2 : 0;
    int keptFrames = 0;
    for (int f = 0; f < kFrames; ++f) {
        screen.step(f);
        Frames(1);
        if (screen.window) {  // on its way in, then open
            auto* group = Named<engine::CanvasGroup>(screen.window);
            ASSERT_TRUE(group && group->alpha() > 0) << screen.window << " at frame " << f;
        }
        engine::Renderer::SetKeepingStill(true);
        const auto kept = engine::Renderer::CaptureScreen();
        keptFrames += engine::Renderer::stats().keptDrawCalls > 0 ? 1 : 0;
        engine::Renderer::SetKeepingStill(false);
        const auto whole = engine::Renderer::CaptureScreen();
        ASSERT_TRUE(kept && whole);
        ASSERT_EQ(kept->width(), whole->width());
        const Difference d = Compare(*kept, *whole);
        if (d.worst > tolerance) {
            // KEPT_PICTURE_SHOTS=FOLDER keeps both drawings of the frame to look at.
            if (const char* shots = std::getenv("KEPT_PICTURE_SHOTS")) {
                const std::string base = std::string(shots) + "/" + screen.name;
                kept->WritePNG(base + "-kept.png");
                whole->WritePNG(base + "-whole.png");
            }
            FAIL() << "frame " << f << ": " << d.worst << " levels apart at (" << d.x << ", "
                   << d.y << ") from the bottom left";
        }
    }
    if (screen.window) EXPECT_TRUE(Named<Dialog>(screen.window)->GetDialogOpen());
    // Without this the comparison would prove nothing.
    EXPECT_GE(keptFrames, kFrames / 2) << "the picture was kept in too few frames";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, KeptPicture,
    ::testing::Combine(::testing::ValuesIn(Screenfuls()),
                       ::testing::Values(Kind::Software, Kind::OpenGl)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Kind::Software ? "_Software" : "_OpenGl");
    });

}  // namespace
