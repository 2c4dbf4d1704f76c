// Full screen on a real X server with no window manager (Xvfb), as on CI and kiosks: the window
// covers the whole screen, the play screen fills the centred 16:9 picture and the only black is
// the even bars beside it; leaving and entering again leaves no stale size behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/store/store.h"
#include "globals/bridge.h"
#include "scenes/scenes.h"
#include "support/virtual_display.h"
#include "support/xvfb_screen.h"

namespace {

std::string FindXvfb() {
    for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
        if (access(p, X_OK) == 0) return p;
    return {};
}

// Bars are whole black rows or columns at the screen's edges; the picture has none. Counts the
// black lines from one edge: rows from the top or bottom, or columns from the left or right.
enum class Edge { Top, Bottom, Left, Right };
int BlackLines(const XvfbScreen& f, Edge edge) {
    const bool rows = edge == Edge::Top || edge == Edge::Bottom;
    const int lines = rows ? f.height : f.width, along = rows ? f.width : f.height;
    for (int n = 0; n < lines; ++n) {
        const int line = edge == Edge::Bottom || edge == Edge::Right ? lines - 1 - n : n;
        for (int k = 0; k < along; k += 4)
            if (!(rows ? f.Black(k, line) : f.Black(line, k))) return n;
    }
    return lines;
}

class FullScreenOnXvfb : public ::testing::TestWithParam<std::pair<int, int>> {
  protected:
    std::filesystem::path dir;
    std::unique_ptr<VirtualDisplay> server;

    void SetUp() override {
        const std::string xvfb = FindXvfb();
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
        std::string tmpl = (std::filesystem::temp_directory_path() / "fullscreen-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        const auto [w, h] = GetParam();
        server = std::make_unique<VirtualDisplay>(
            std::to_string(w) + "x" + std::to_string(h) + "x24", dir.string());
        ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", server->display().c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);

        engine::Engine::Configure({.headless = false, .virtualClock = true});
        engine::Engine::ResetForTests();
        engine::SaveStore::Open((dir / "save.db").string());
        LogTest::SetServerUrlSetting("https://127.0.0.1:9/");
        engine::Renderer::Install();
        ASSERT_TRUE(engine::Renderer::Open(
            {.title = "Paws Drop", .width = 1280, .height = 720, .fullScreen = true}));
        LogTest::Init();
        RegisterScenes();
        engine::SceneManager::LoadSceneNow(kGameScene);
    }

    void TearDown() override {
        engine::SceneManager::UnloadAll();
        engine::Renderer::Close();
        engine::Engine::ResetForTests();
        engine::SaveStore::Close();
        server.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    static void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::Engine::RunFrame();
    }
    XvfbScreen Shot() const { return ReadXwd(dir / "Xvfb_screen0"); }
};

TEST_P(FullScreenOnXvfb, ThePlayScreenFillsThePictureAndOnlyEvenBarsStayBlack) {
    const auto [w, h] = GetParam();
    Frames(10);
    EXPECT_TRUE(engine::Screen::fullScreen());
    EXPECT_EQ(engine::Screen::outputWidth(), w) << "the game draws to the size the window has";
    EXPECT_EQ(engine::Screen::outputHeight(), h);
    const engine::Rect picture = engine::Screen::PictureIn(w, h);
    EXPECT_EQ(engine::Screen::width(), int(picture.width));
    EXPECT_EQ(engine::Screen::height(), int(picture.height));

    const XvfbScreen f = Shot();
    ASSERT_EQ(f.width, w);
    ASSERT_EQ(f.height, h);
    EXPECT_EQ(BlackLines(f, Edge::Top), int(picture.y));
    EXPECT_EQ(BlackLines(f, Edge::Bottom), h - int(picture.y + picture.height));
    EXPECT_EQ(BlackLines(f, Edge::Left), int(picture.x));
    EXPECT_EQ(BlackLines(f, Edge::Right), w - int(picture.x + picture.width));

    // Out of full screen the window takes its own size again, and back in it covers the screen.
    engine::Screen::SetFullScreen(false);
    Frames(10);
    EXPECT_FALSE(engine::Screen::fullScreen());
    EXPECT_EQ(engine::Screen::outputWidth(), 1280);
    EXPECT_EQ(engine::Screen::outputHeight(), 720);
    EXPECT_EQ(engine::Screen::width(), 1280);
    engine::Screen::SetFullScreen(true);
    Frames(10);
    EXPECT_EQ(engine::Screen::outputWidth(), w);
    EXPECT_EQ(engine::Screen::width(), int(picture.width));
    const XvfbScreen again = Shot();
    ASSERT_EQ(again.width, w);
    EXPECT_EQ(BlackLines(again, Edge::Top), int(picture.y));
    EXPECT_EQ(BlackLines(again, Edge::Left), int(picture.x));
}

INSTANTIATE_TEST_SUITE_P(Shapes, FullScreenOnXvfb,
                         ::testing::Values(std::pair{1920, 1200}, std::pair{1440, 1080},
                                           std::pair{2560, 1080}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" +
                                    std::to_string(info.param.second);
                         });

}  // namespace
