#pragma once
// The display as the game sees it: size in pixels, safe area, resolution, full-screen mode.
// The window layer keeps these up to date; headless runs and tests set them directly.
#include "engine/core/math.h"

namespace engine {

struct Resolution {
    int width = 0, height = 0, refreshRate = 60;
};

class Screen {
public:
    static int width();
    static int height();
    // Pixels, origin at the lower-left corner of the screen.
    static Rect safeArea();
    static Resolution currentResolution();
    static bool fullScreen();
    // Asks the window layer to switch; the size follows on the next frame.
    static void SetFullScreen(bool fullScreen);

    // Window layer and tests: the current metrics. A safe area of zero size means "whole screen".
    static void SetMetrics(int width, int height, Rect safeArea = {});
    static void SetCurrentResolution(Resolution r);
    // Window layer: called when the game asks for a full-screen change.
    using FullScreenHandler = void (*)(bool fullScreen);
    static void SetFullScreenHandler(FullScreenHandler handler);
    static void SetFullScreenState(bool fullScreen);
};

}  // namespace engine
