// The program in a real X window (Xvfb, no window manager), played with real X key and pointer
// events from xdotool: a click on empty space must not cost the pause menu its selection, and
// after play resumes, keys that also navigate and submit must reach no hidden button. Skipped
// only when Xvfb or xdotool cannot run here.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/render.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/virtual_display.h"

namespace {

// Mean brightness of a captured frame, 0..1.
double MeanBrightness(const std::filesystem::path& png) {
    auto shot = engine::Texture2D::Load(png.string());
    if (!shot || shot->empty()) return -1;
    double sum = 0;
    int n = 0;
    for (int y = 0; y < shot->height(); y += 8)
        for (int x = 0; x < shot->width(); x += 8) {
            const auto c = shot->GetPixel(x, y);
            sum += (0.3 * c.r + 0.59 * c.g + 0.11 * c.b) / 255.0;
            ++n;
        }
    return n ? sum / n : -1;
}

// The screenshots in `folder`, oldest first.
std::vector<std::filesystem::path> Shots(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(RealWindow, FocusAndThePauseMenuUnderRealKeysAndPointer) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
    VirtualDisplay x;
    if (x.display().empty()) GTEST_SKIP() << "Xvfb cannot run here";
    TempFolder dir{"real-window"};
    const auto desktop = dir.path() / "Desktop";
    std::filesystem::create_directories(desktop);
    const std::string display = "DISPLAY=" + x.display();
    const pid_t game = Spawn({TEST_BINARY_DIR "/pawsdrop", "--scene", "2_Game", "--seed", "1",
                              "--save-file", (dir.path() / "save.db").string()},
                             {display, "HOME=" + dir.path().string(), "XDG_CONFIG_HOME=" + dir.path().string(),
                              "XDG_DATA_HOME=" + dir.path().string(), "SDL_AUDIODRIVER=dummy",
                              "PAWSDROP_SERVER_URL=https://127.0.0.1:9/"});
    ASSERT_NE(game, 0);
    struct Stop {
        pid_t pid;
        ~Stop() { WaitFor(pid, 0); }
    } stop{game};
    // The window, once it is mapped; without a window manager it takes the focus itself.
    const pid_t find = Spawn({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Paws.Drop",
                              "windowfocus", "--sync", "mousemove", "--window", "%1", "800", "450"},
                             {display});
    ASSERT_TRUE(find && WaitFor(find, 30) == 0) << "no game window appeared";

    // Once play runs, a first screenshot (only a running game takes one). Open the pause menu:
    // a screenshot now must not come. Click on empty space; Down, Up and Enter must still work
    // the menu's buttons: back to the game, and the next screenshot comes. Then, playing: Down
    // (also a drop) and Enter must open nothing over the game, and the last screenshot must not
    // be shaded. Screenshots are named by the second, so they lie more than a second apart.
    const std::vector<std::string> script = {
        "sleep 4.5", "key F12", "sleep 1.1", "key Escape", "sleep 0.6", "key F12", "sleep 0.3",
        "search --onlyvisible --name Paws.Drop mousemove --window %1 30 300 click 1",
        "sleep 0.3", "key Down", "sleep 0.2", "key Up", "sleep 0.2", "key Return", "sleep 0.6",
        "key F12", "sleep 1.1", "key Down", "sleep 0.2", "key Return", "sleep 0.8", "key F12",
    };
    // "key" holds each key for a tenth of a second: a press and release within one frame
    // would move no selection, as with a real finger.
    for (const std::string& line : script) {
        std::vector<std::string> args{"xdotool"};
        std::istringstream words(line);
        for (std::string w; words >> w;) args.push_back(w);
        if (args[1] == "sleep") {
            std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(args[2])));
            continue;
        }
        if (args[1] == "key") args = {"xdotool", "keydown", args[2], "sleep", "0.1", "keyup", args[2]};
        const pid_t step = Spawn(args, {display});
        ASSERT_TRUE(step && WaitFor(step, 10) == 0) << "xdotool failed: " << line;
    }
    for (int i = 0; i < 100 && Shots(desktop).size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing more may come
    const auto shots = Shots(desktop);
    ASSERT_EQ(shots.size(), 3u) << "one while playing, none while paused, one after resuming "
                                   "and one after the keys that must open nothing";
    const double playing = MeanBrightness(shots[0]), later = MeanBrightness(shots[2]);
    ASSERT_GT(playing, 0);
    // A window's shade darkens the whole screen.
    EXPECT_GT(later, playing - 0.1) << "a window opened over the game: " << later << " after "
                                    << playing;
}

}  // namespace
