// The score book in a real X window (Xvfb, no window manager) under real X keys from xdotool:
// with the book open, Up three times and Enter, or Down three times and Enter, reach only the
// book's own close button, so the book closes; never the hidden language window behind it nor
// the title's Quit. Every step waits for what the window shows. Skipped only when Xvfb or
// xdotool cannot run here.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/store/store.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/virtual_display.h"
#include "support/xvfb_screen.h"

namespace {

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class TitleWindow {
  public:
    TitleWindow(std::string display, std::filesystem::path dir)
        : _display(std::move(display)), _dir(std::move(dir)) {}

    bool Xdotool(std::vector<std::string> args, const std::string& output = {}) const {
        args.insert(args.begin(), "xdotool");
        const pid_t step = Spawn(args, {"DISPLAY=" + _display}, output);
        return step && WaitFor(step, 30) == 0;
    }
    // Where the window lies on the X screen, as xdotool reports it.
    bool ReadGeometry() {
        _geometry = {};
        const std::string out = (_dir / "geometry").string();
        if (!Xdotool(
                {"search", "--onlyvisible", "--name", "Paws.Drop", "getwindowgeometry", "--shell"},
                out))
            return false;
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X") _geometry.x = value;
            if (key == "Y") _geometry.y = value;
            if (key == "WIDTH") _geometry.width = value;
            if (key == "HEIGHT") _geometry.height = value;
        }
        return _geometry.width > 0 && _geometry.height > 0;
    }
    // A quick tap, pressed and released at once, which the game takes even within one frame.
    bool Key(const std::string& key) const { return Xdotool({"key", key}); }
    // A click at a point of the title's 1920 x 1080 design (origin at the centre, y up), which
    // the window shows matched by height.
    bool ClickDesign(float x, float y) const {
        const float s = static_cast<float>(_geometry.height) / 1080;
        const int px = static_cast<int>(_geometry.width / 2.0f + x * s);
        const int py = static_cast<int>(_geometry.height / 2.0f - y * s);
        return Xdotool({"search", "--onlyvisible", "--name", "Paws.Drop", "mousemove", "--window",
                        "%1", std::to_string(px), std::to_string(py), "mousedown", "1", "sleep",
                        "0.15", "mouseup", "1"});
    }
    // Mean brightness, 0..1, of the window's top left corner: the title's light backdrop, or a
    // window's dim shade over it.
    double Corner() const {
        const XvfbScreen f = ReadXwd(_dir / "Xvfb_screen0");
        if (f.width == 0) return -1;
        double sum = 0;
        int n = 0;
        for (int y = _geometry.y + 10; y < _geometry.y + 130 && y < f.height; y += 4)
            for (int x = _geometry.x + 10; x < _geometry.x + 210 && x < f.width; x += 4) {
                const std::uint32_t c = f.px[static_cast<std::size_t>(y) * f.width + x];
                sum += (0.3 * ((c >> 16) & 255) + 0.59 * ((c >> 8) & 255) + 0.11 * (c & 255)) / 255;
                ++n;
            }
        return n ? sum / n : -1;
    }
    // Darker than the title, lighter than the X screen's black around a window not yet placed.
    bool Shaded() const {
        const double c = Corner();
        return c > 0.25 && c < 0.62;
    }
    bool Clear() const { return Corner() > 0.75; }

  private:
    std::string _display;
    std::filesystem::path _dir;
    Geometry _geometry;
};

TEST(RealWindow, KeysInTheScoreBookStayInTheBook) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
    TempFolder dir{"score-book-window"};
    VirtualDisplay x("1920x1080x24", dir.path().string());
    if (x.display().empty()) GTEST_SKIP() << "Xvfb cannot run here";
    const std::string save = (dir.path() / "save.db").string();
    const pid_t game = Spawn({TEST_BINARY_DIR "/pawsdrop", "--save-file", save},
                             {"DISPLAY=" + x.display(), "HOME=" + dir.path().string(),
                              "XDG_CONFIG_HOME=" + dir.path().string(),
                              "XDG_DATA_HOME=" + dir.path().string(), "SDL_AUDIODRIVER=dummy",
                              "LC_ALL=en_US.UTF-8", "PAWSDROP_SERVER_URL=https://127.0.0.1:9/"});
    ASSERT_NE(game, 0);
    struct Stop {
        pid_t pid;
        ~Stop() {
            if (pid > 0) WaitFor(pid, 0);
        }
    } stop{game};
    TitleWindow window(x.display(), dir.path());
    // The window, once it is mapped; without a window manager it takes the focus itself. SDL
    // replaces its first window when the renderer starts: a search that met the one going
    // fails, and is made again.
    ASSERT_TRUE(WaitUntil(120, [&] {
        return window.Xdotool(
            {"search", "--sync", "--onlyvisible", "--name", "Paws.Drop", "windowfocus", "--sync"});
    })) << "no game window appeared";
    ASSERT_TRUE(window.ReadGeometry());

    // Clicks on the Score button until the book's shade comes (the title takes input once its
    // logo has gone; the window may still be finding its place), then waits for the book's fade
    // to end.
    const auto openTheBook = [&] {
        return WaitUntil(60,
                         [&] {
                             if (!window.ReadGeometry() || !window.ClickDesign(520, 60))
                                 return false;
                             return WaitUntil(1.5, [&] { return window.Shaded(); });
                         }) &&
               WaitUntil(10, [&] { return window.Shaded() && window.Corner() < 0.5; });
    };
    ASSERT_TRUE(openTheBook()) << "the score book did not open: " << window.Corner();

    // Up three times and Enter: the book has one control, its close button, so Enter closes it.
    // Reaching the hidden language window instead would switch the language and leave the book
    // up.
    // Enter is pressed again should a loaded machine lose it; it is the key's target that
    // matters.
    const auto enterCloses = [&] {
        for (int i = 0; i < 4; ++i) {
            if (!window.Key("Return")) return false;
            if (WaitUntil(3, [&] { return window.Clear(); })) return true;
        }
        return false;
    };
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(window.Key("Up"));
    EXPECT_TRUE(enterCloses()) << "Enter did not close the book: " << window.Corner();

    // Down three times and Enter: never the title's Quit behind the book.
    ASSERT_TRUE(openTheBook()) << "the score book did not open again: " << window.Corner();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(window.Key("Down"));
    EXPECT_TRUE(enterCloses()) << "Enter did not close the book: " << window.Corner();
    EXPECT_NE(waitpid(game, nullptr, WNOHANG), game) << "the game quit";

    WaitFor(game, 0);
    stop.pid = 0;
    engine::SaveStore::Open(save);
    EXPECT_EQ(engine::SaveStore::LoadString("language", ""), "en") << "the language changed";
    engine::SaveStore::Close();
}

}  // namespace
