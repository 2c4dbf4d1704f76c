// The kept picture over the assembled game: the real title with each of its windows open, the
// pause menu and its questions, the result window and play with cats falling. Every frame is
// captured twice, once keeping what stayed the same and once drawing everything, and the two
// must match: exactly on SDL's software renderer, within two levels on its OpenGL one (a real
// window on an X server of the test's own; Mesa's software GL where there is no GPU, which
// blends into a texture and into a window a level apart now and then).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/engine.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/store/store.h"
#include "engine/time/time.h"
#include "engine/ui/ui.h"
#include "globals/bridge.h"
#include "scenes/scenes.h"
#include "support/picture_difference.h"
#include "support/screenfuls.h"
#include "support/temp_folder.h"
#include "support/virtual_display.h"
#include "ui/dialog.h"

namespace {

constexpr int kWidth = 960, kHeight = 540;
constexpr int kFrames = 180;

enum class Kind { Software, OpenGl };

using namespace screenfuls;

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
            ASSERT_TRUE(
                engine::Renderer::Open({.title = "Paws Drop", .width = kWidth, .height = kHeight}));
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
    ASSERT_TRUE(LoadScene(screen.scene));
    ASSERT_TRUE(screen.open()) << screen.name << " did not come up";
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
        const PictureDifference d = ComparePictures(*kept, *whole);
        if (d.worst > tolerance) {
            // KEPT_PICTURE_SHOTS=FOLDER keeps both drawings of the frame to look at.
            if (const char* shots = std::getenv("KEPT_PICTURE_SHOTS")) {
                const std::string base = std::string(shots) + "/" + screen.name;
                kept->WritePNG(base + "-kept.png");
                whole->WritePNG(base + "-whole.png");
            }
            FAIL() << "frame " << f << ": " << d.worst << " levels apart at (" << d.x << ", " << d.y
                   << ") from the bottom left";
        }
    }
    if (screen.window) EXPECT_TRUE(Named<Dialog>(screen.window)->GetDialogOpen());
    // Without this the comparison would prove nothing.
    EXPECT_GE(keptFrames, kFrames / 2) << "the picture was kept in too few frames";
}

INSTANTIATE_TEST_SUITE_P(Screens, KeptPicture,
                         ::testing::Combine(::testing::ValuesIn(screenfuls::All()),
                                            ::testing::Values(Kind::Software, Kind::OpenGl)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Kind::Software ? "_Software"
                                                                               : "_OpenGl");
                         });

}  // namespace
