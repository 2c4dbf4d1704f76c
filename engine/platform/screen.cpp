/*
 * Keeps the display's metrics in one shared record that the static methods of Screen read and
 * write. A new output size goes through PictureIn to find the 16:9 picture, then through
 * SetMetrics, which makes that picture the game's screen. Full-screen requests go to the handler
 * when one is set.
 */
#include "engine/platform/screen.h"

#include <algorithm>

namespace engine {
namespace {
struct ScreenState {
    int width = 1920, height = 1080;
    int outputWidth = 1920, outputHeight = 1080;
    Rect picture{0, 0, 1920, 1080};
    Rect safe{0, 0, 1920, 1080};
    Resolution resolution{1920, 1080, 60};
    bool fullScreen = false;
    Screen::FullScreenHandler handler = nullptr;
} g_screen;
}  // namespace

int Screen::width() { return g_screen.width; }
int Screen::outputWidth() { return g_screen.outputWidth; }
int Screen::outputHeight() { return g_screen.outputHeight; }
Rect Screen::pictureRect() { return g_screen.picture; }

Rect Screen::PictureIn(int outputWidth, int outputHeight) {
    // Sizes below 1 count as 1. 2560 x 1080 gives a picture 1920 wide with bars of 320 at the
    // sides; 1920 x 1200 gives one 1080 high with bars of 60 above and below.
    const long w = std::max(1, outputWidth), h = std::max(1, outputHeight);
    // Integer arithmetic: a 16:9 output gets exactly its own size, with no bar of one pixel.
    // A screen within a pixel of 16:9 (1366 x 768) is filled rather than given a hairline bar.
    long pw = w, ph = h;
    if (w * 9 > h * 16 + 9)
        pw = std::max(1L, (h * 16 + 4) / 9);
    else if (w * 9 + 16 < h * 16)
        ph = std::max(1L, (w * 9 + 8) / 16);
    return {static_cast<float>((w - pw) / 2), static_cast<float>((h - ph) / 2),
            static_cast<float>(pw), static_cast<float>(ph)};
}

void Screen::SetOutputSize(int width, int height) {
    const Rect p = PictureIn(width, height);
    // Must come before the lines below: SetMetrics sets the output and picture to the bare picture
    // size, and the safe area to the whole picture.
    SetMetrics(static_cast<int>(p.width), static_cast<int>(p.height));
    g_screen.outputWidth = std::max(1, width);
    g_screen.outputHeight = std::max(1, height);
    g_screen.picture = p;
}
int Screen::height() { return g_screen.height; }
Rect Screen::safeArea() { return g_screen.safe; }
Resolution Screen::currentResolution() { return g_screen.resolution; }
bool Screen::fullScreen() { return g_screen.fullScreen; }

void Screen::SetFullScreen(bool fullScreen) {
    // With a handler the flag stays as it was until SetFullScreenState reports the new mode.
    if (g_screen.handler)
        g_screen.handler(fullScreen);
    else
        g_screen.fullScreen = fullScreen;
}

void Screen::SetMetrics(int width, int height, Rect safeArea) {
    g_screen.width = width;
    g_screen.height = height;
    // One side of zero or less is enough to replace the whole safe area.
    if (safeArea.width <= 0 || safeArea.height <= 0)
        safeArea = {0, 0, static_cast<float>(width), static_cast<float>(height)};
    g_screen.safe = safeArea;
    g_screen.outputWidth = width;
    g_screen.outputHeight = height;
    g_screen.picture = {0, 0, static_cast<float>(width), static_cast<float>(height)};
}

void Screen::SetCurrentResolution(Resolution r) { g_screen.resolution = r; }
void Screen::SetFullScreenHandler(FullScreenHandler handler) { g_screen.handler = handler; }
void Screen::SetFullScreenState(bool fullScreen) { g_screen.fullScreen = fullScreen; }

}  // namespace engine
