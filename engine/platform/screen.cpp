#include "engine/platform/screen.h"

namespace engine {
namespace {
struct ScreenState {
    int width = 1920, height = 1080;
    Rect safe{0, 0, 1920, 1080};
    Resolution resolution{1920, 1080, 60};
    bool fullScreen = false;
    Screen::FullScreenHandler handler = nullptr;
} g_screen;
}  // namespace

int Screen::width() { return g_screen.width; }
int Screen::height() { return g_screen.height; }
Rect Screen::safeArea() { return g_screen.safe; }
Resolution Screen::currentResolution() { return g_screen.resolution; }
bool Screen::fullScreen() { return g_screen.fullScreen; }

void Screen::SetFullScreen(bool fullScreen) {
    if (g_screen.handler) g_screen.handler(fullScreen);
    else g_screen.fullScreen = fullScreen;
}

void Screen::SetMetrics(int width, int height, Rect safeArea) {
    g_screen.width = width;
    g_screen.height = height;
    if (safeArea.width <= 0 || safeArea.height <= 0)
        safeArea = {0, 0, static_cast<float>(width), static_cast<float>(height)};
    g_screen.safe = safeArea;
}

void Screen::SetCurrentResolution(Resolution r) { g_screen.resolution = r; }
void Screen::SetFullScreenHandler(FullScreenHandler handler) { g_screen.handler = handler; }
void Screen::SetFullScreenState(bool fullScreen) { g_screen.fullScreen = fullScreen; }

}  // namespace engine
