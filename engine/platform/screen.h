#pragma once
// The display as the game sees it: size in pixels, safe area, resolution, full-screen mode.
// The window layer keeps these up to date; headless runs and tests set them directly.
//
// The game always draws one 16:9 picture. On a window of another shape the picture is scaled
// to the largest centred 16:9 block and even bars fill the rest, so every layout made for the
// design screen stays whole. width() and height() are the picture's; output*() the window's.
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

    // The window's drawable size, and the picture inside it: pixels, origin top-left, y down.
    static int outputWidth();
    static int outputHeight();
    static Rect pictureRect();
    // The largest 16:9 block centred in an output of this size (whole pixels, bars split evenly).
    static Rect PictureIn(int outputWidth, int outputHeight);

    // Window layer: the drawable size changed; the picture follows.
    static void SetOutputSize(int width, int height);
    // Tests: a picture of exactly this size that fills its output (no bars). A safe area of zero
    // size means "whole screen".
    static void SetMetrics(int width, int height, Rect safeArea = {});
    static void SetCurrentResolution(Resolution r);
    // Window layer: called when the game asks for a full-screen change.
    using FullScreenHandler = void (*)(bool fullScreen);
    static void SetFullScreenHandler(FullScreenHandler handler);
    static void SetFullScreenState(bool fullScreen);
};

}  // namespace engine
