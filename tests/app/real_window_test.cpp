// The program in a real X window (Xvfb, no window manager), played with real X key and pointer
// events from xdotool: a click on empty space must not cost the pause menu its selection, and
// after play resumes, keys that also navigate and submit must reach no hidden button. Each step
// waits for what the game shows (its screenshots, the window on the X screen). Skipped
// only when Xvfb or xdotool cannot run here.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/render/render.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/virtual_display.h"
#include "support/xvfb_screen.h"

namespace {

// Mean brightness of a picture's pixels, 0..1 (every 8th pixel of every 8th row).
template <class Pixel>
double MeanBrightness(int width, int height, Pixel&& pixel) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < height; y += 8)
        for (int x = 0; x < width; x += 8) {
            const auto [r, g, b] = pixel(x, y);
            sum += (0.3 * r + 0.59 * g + 0.11 * b) / 255.0;
            ++n;
        }
    return n ? sum / n : -1;
}

// Of a screenshot the game wrote.
double ShotBrightness(const std::filesystem::path& file) {
    auto shot = engine::Texture2D::Load(file.string());
    if (!shot || shot->empty()) return -1;
    return MeanBrightness(shot->width(), shot->height(), [&](int x, int y) {
        const auto c = shot->GetPixel(x, y);
        return std::tuple<int, int, int>{c.r, c.g, c.b};
    });
}

// The screenshots in `folder`, oldest first.
std::vector<std::filesystem::path> Shots(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The game's window as the X server shows it, and X input to it through xdotool. Every step
// waits for what it needs from the game, never for a fixed time, so a loaded machine only
// makes the test slower.
class GameWindow {
  public:
    GameWindow(std::string display, std::filesystem::path screenFile)
        : _display(std::move(display)), _screenFile(std::move(screenFile)) {}

    bool Xdotool(std::vector<std::string> args) const {
        args.insert(args.begin(), "xdotool");
        const pid_t step = Spawn(args, {"DISPLAY=" + _display});
        return step && WaitFor(step, 30) == 0;
    }
    // A quick tap, pressed and released at once: the game must take it even when both come
    // within one of its frames, and must not repeat it.
    bool Key(const std::string& key) const { return Xdotool({"key", key}); }
    // Waits until the screen has shown `count` new pictures (the game draws something moving
    // in every frame: spectators, the background). A picture counts once it reads the same
    // twice, so that one caught while the X server is still copying it in is not a frame.
    bool FramesDrawn(int count, double seconds = 30) const {
        std::size_t last = Fingerprint();
        int seen = 0;
        return WaitUntil(seconds, [&] {
            const std::size_t now = Fingerprint();
            if (now != last && Fingerprint() == now) {
                ++seen;
                last = now;
            }
            return seen >= count;
        });
    }
    double Brightness() const {
        const XvfbScreenView f(_screenFile);
        return MeanBrightness(f.width(), f.height(), [&](int x, int y) {
            const std::uint32_t c = f.Pixel(x, y);
            return std::tuple<int, int, int>{(c >> 16) & 255, (c >> 8) & 255, c & 255};
        });
    }

  private:
    std::size_t Fingerprint() const {
        const XvfbScreenView f(_screenFile);
        std::size_t hash = 0;
        for (int y = 0; y < f.height(); y += 7)
            for (int x = 0; x < f.width(); x += 13) hash = hash * 1000003u ^ f.Pixel(x, y);
        return hash;
    }

    std::string _display;
    std::filesystem::path _screenFile;
};

// Screenshots are named by the second: waits until the clock has passed the second of `since`.
void UntilTheNextSecond(std::time_t since) {
    WaitUntil(2, [&] { return std::time(nullptr) > since; });
}

TEST(RealWindow, FocusAndThePauseMenuUnderRealKeysAndPointer) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
    TempFolder dir{"real-window"};
    VirtualDisplay x("1920x1080x24", dir.path().string());
    if (x.display().empty()) GTEST_SKIP() << "Xvfb cannot run here";
    const auto desktop = dir.path() / "Desktop";
    std::filesystem::create_directories(desktop);
    const pid_t game =
        Spawn({TEST_BINARY_DIR "/pawsdrop", "--scene", "2_Game", "--seed", "1", "--save-file",
               (dir.path() / "save.db").string()},
              {"DISPLAY=" + x.display(), "HOME=" + dir.path().string(),
               "XDG_CONFIG_HOME=" + dir.path().string(), "XDG_DATA_HOME=" + dir.path().string(),
               "SDL_AUDIODRIVER=dummy", "PAWSDROP_SERVER_URL=https://127.0.0.1:9/"});
    ASSERT_NE(game, 0);
    struct Stop {
        pid_t pid;
        ~Stop() { WaitFor(pid, 0); }
    } stop{game};
    const GameWindow window(x.display(), dir.path() / "Xvfb_screen0");
    // The window, once it is mapped; without a window manager it takes the focus itself. The
    // pointer rests on empty space, where no window's button will come to lie under it (a
    // button under the pointer takes the selection when its window opens). SDL replaces its
    // first window when the renderer starts: a search that met the one going fails, and is
    // made again.
    ASSERT_TRUE(WaitUntil(120, [&] {
        return window.Xdotool({"search", "--sync", "--onlyvisible", "--name", "Paws.Drop",
                               "windowfocus", "--sync", "mousemove", "--window", "%1", "30",
                               "300"});
    })) << "no game window appeared";
    // A loaded machine may take long over the first frames (the pictures are rasterised then).
    ASSERT_TRUE(window.FramesDrawn(2, 120)) << "the game draws nothing";

    // Only a running game takes a screenshot, within two frames of the key: F12 until the
    // `count`th one has come, once play runs (after the start banner, after the pause menu).
    const auto screenshot = [&](std::size_t count) {
        return WaitUntil(120, [&] {
            if (Shots(desktop).size() >= count) return true;
            window.Key("F12");
            window.FramesDrawn(3);
            return Shots(desktop).size() >= count;
        });
    };
    ASSERT_TRUE(screenshot(1)) << "no screenshot while playing";
    std::time_t shotAt = std::time(nullptr);
    UntilTheNextSecond(shotAt);
    const double playing = window.Brightness();
    ASSERT_GT(playing, 0);
    // A window's shade darkens the whole screen.
    const auto shaded = [&] { return window.Brightness() < playing * 0.8; };

    // The pause menu: a screenshot now must not come. A click on empty space must not cost the
    // menu its selection: Down, Up and Enter still work its buttons, back to the game.
    ASSERT_TRUE(window.Key("Escape"));
    ASSERT_TRUE(WaitUntil(30, shaded)) << "the pause menu did not open";

    ASSERT_TRUE(window.Key("F12"));
    ASSERT_TRUE(window.Xdotool({"search", "--onlyvisible", "--name", "Paws.Drop", "mousemove",
                                "--window", "%1", "30", "300", "click", "1"}));
    for (const char* key : {"Down", "Up", "Return"}) ASSERT_TRUE(window.Key(key)) << key;
    ASSERT_TRUE(WaitUntil(30, [&] { return !shaded(); }))
        << "the menu did not close: " << window.Brightness() << " against " << playing;
    // The keys came in order: the paused F12 was long handled, and it wrote nothing.
    EXPECT_EQ(Shots(desktop).size(), 1u) << "a screenshot was taken while paused";

    UntilTheNextSecond(std::time(nullptr));
    ASSERT_TRUE(screenshot(2)) << "no screenshot after resuming";
    shotAt = std::time(nullptr);

    // Playing: Down (also a drop) and Enter must open nothing over the game. A window would
    // shade the screen within its fade: watch for many frames.
    ASSERT_TRUE(window.Key("Down"));
    ASSERT_TRUE(window.Key("Return"));
    bool opened = false;
    for (int i = 0; i < 60 && !opened && window.FramesDrawn(1); ++i) opened = shaded();
    EXPECT_FALSE(opened) << "a window opened over the game: " << window.Brightness() << " after "
                         << playing;
    UntilTheNextSecond(shotAt);
    ASSERT_TRUE(screenshot(3)) << "no screenshot after the keys";
    window.FramesDrawn(5);  // nothing more may come
    const auto shots = Shots(desktop);
    ASSERT_EQ(shots.size(), 3u) << "one while playing, none while paused, one after resuming "
                                   "and one after the keys that must open nothing";
    EXPECT_GT(ShotBrightness(shots[2]), ShotBrightness(shots[0]) - 0.1)
        << "the last screenshot is shaded";
}

}  // namespace
