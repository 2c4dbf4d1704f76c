// The window on displays of other shapes and sizes (an X server of the test's own, no window
// manager): it opens at the largest size of the asked shape, no larger than asked, that fits
// the screen, centred and wholly on it, and comes back there after full screen. Its place is
// read from the X server by xdotool, as any other program sees it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "engine/core/engine.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "support/virtual_display.h"

namespace {

struct Display {
    int width, height;
    int windowWidth, windowHeight;  // the largest 16:9 size, at most 1600 x 900, that fits
};

// X, Y, WIDTH and HEIGHT of the window named `title`, as the X server has them.
std::map<std::string, int> Geometry(const std::string& display, const std::string& title) {
    const std::string command = "DISPLAY=" + display + " xdotool search --name '" + title +
                                "' getwindowgeometry --shell 2>/dev/null";
    std::map<std::string, int> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 256> line;
    while (std::fgets(line.data(), line.size(), pipe)) {
        std::string text(line.data());
        const auto eq = text.find('=');
        if (eq != std::string::npos) out[text.substr(0, eq)] = std::atoi(text.c_str() + eq + 1);
    }
    pclose(pipe);
    return out;
}

class WindowPlacement : public ::testing::TestWithParam<Display> {
  protected:
    std::unique_ptr<VirtualDisplay> display;

    void SetUp() override {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool is not installed";
        const Display& d = GetParam();
        display = std::make_unique<VirtualDisplay>(std::to_string(d.width) + "x" +
                                                   std::to_string(d.height) + "x24");
        if (display->display().empty()) GTEST_SKIP() << "Xvfb cannot run here";
        setenv("DISPLAY", display->display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        engine::Engine::Configure({.headless = false, .virtualClock = true});
        engine::Engine::ResetForTests();
        engine::Renderer::Install();
    }
    void TearDown() override {
        engine::Renderer::Close();
        engine::Engine::ResetForTests();
    }
};

TEST_P(WindowPlacement, OpensAtTheLargestFittingSizeCentredAndWhollyOnTheScreen) {
    const Display& d = GetParam();
    ASSERT_TRUE(engine::Renderer::Open({.title = "Placement", .width = 1600, .height = 900}));
    engine::Engine::RunFrame();
    const auto place = [&] {
        auto g = Geometry(display->display(), "Placement");
        return std::array<int, 4>{g["X"], g["Y"], g["WIDTH"], g["HEIGHT"]};
    };
    const std::array<int, 4> expected{(d.width - d.windowWidth) / 2,
                                      (d.height - d.windowHeight) / 2, d.windowWidth,
                                      d.windowHeight};
    EXPECT_EQ(place(), expected) << "x, y, width, height";
    EXPECT_EQ(engine::Screen::outputWidth(), d.windowWidth);
    EXPECT_EQ(engine::Screen::outputHeight(), d.windowHeight);

    engine::Screen::SetFullScreen(true);
    for (int i = 0; i < 5; ++i) engine::Engine::RunFrame();
    EXPECT_EQ(engine::Screen::outputWidth(), d.width) << "full screen covers the display";
    engine::Screen::SetFullScreen(false);
    for (int i = 0; i < 5; ++i) engine::Engine::RunFrame();
    EXPECT_EQ(place(), expected) << "back from full screen";
}

INSTANTIATE_TEST_SUITE_P(
    Displays, WindowPlacement,
    ::testing::Values(Display{1366, 768, 1360, 765}, Display{1280, 1024, 1280, 720},
                      Display{1440, 900, 1440, 810}, Display{1920, 1080, 1600, 900}),
    [](const auto& info) {
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

}  // namespace
