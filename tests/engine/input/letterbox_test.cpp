// On a window of another shape the game's 16:9 picture sits between even bars; touches are read
// in picture pixels, so a point on the picture's corner is the picture's corner.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/platform/screen.h"

namespace engine {
namespace {

TEST(Letterbox, ThePictureIsTheLargestCentred16By9Block) {
    struct Row {
        int w, h;
        Rect picture;
    };
    const Row rows[] = {
        {1920, 1080, {0, 0, 1920, 1080}},   {3840, 2160, {0, 0, 3840, 2160}},
        {1920, 1200, {0, 60, 1920, 1080}},  {1440, 1080, {0, 135, 1440, 810}},
        {2560, 1080, {320, 0, 1920, 1080}}, {1080, 2340, {0, 866, 1080, 608}},
        {1366, 768, {0, 0, 1366, 768}},     {1, 1, {0, 0, 1, 1}},  // a pixel off: no bar
    };
    for (const Row& r : rows)
        EXPECT_EQ(Screen::PictureIn(r.w, r.h), r.picture) << r.w << "x" << r.h;

    Screen::SetOutputSize(1920, 1200);
    EXPECT_EQ(Screen::width(), 1920);
    EXPECT_EQ(Screen::height(), 1080);
    EXPECT_EQ(Screen::outputHeight(), 1200);
    EXPECT_EQ(Screen::safeArea(), Rect(0, 0, 1920, 1080)) << "the safe area is the picture's";
    Screen::SetMetrics(1920, 1080);
    EXPECT_EQ(Screen::pictureRect(), Rect(0, 0, 1920, 1080)) << "test metrics have no bars";
}

// Bars at the sides and bars at the top and bottom: the picture's corners and centre, touched
// or pointed at in the window, are the picture's corners and centre.
TEST(Letterbox, TouchesAndThePointerAreReadInPicturePixels) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    struct Shape {
        int w, h;  // the window
        int barX, barY;
    };
    const Shape shapes[] = {{2560, 1080, 320, 0}, {1920, 1200, 0, 60}, {1440, 1080, 0, 135}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.w) + "x" + std::to_string(shape.h));
        Engine::Configure({.headless = true, .virtualClock = true});
        Engine::ResetForTests();
        Input::Install();
        Screen::SetOutputSize(shape.w, shape.h);
        const Rect picture = Screen::pictureRect();
        ASSERT_EQ(picture.x, shape.barX);
        ASSERT_EQ(picture.y, shape.barY);
        SDL_Window* window = SDL_CreateWindow("letterbox", 0, 0, shape.w, shape.h, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();

        struct Point {
            int x, y;      // in the window, from its top-left corner
            Vector2 seen;  // in the picture, from its lower-left corner
        };
        const float pw = static_cast<float>(picture.width);
        const float ph = static_cast<float>(picture.height);
        const Point points[] = {
            {shape.barX, shape.barY, {0, ph}},                      // top-left corner
            {shape.w / 2, shape.h / 2, {pw / 2, ph / 2}},           // centre
            {shape.w - shape.barX, shape.h - shape.barY, {pw, 0}},  // bottom-right corner
        };
        for (const Point& p : points) {
            SDL_Event finger{};
            finger.type = SDL_FINGERDOWN;
            finger.tfinger.touchId = 3;
            finger.tfinger.fingerId = 1;
            finger.tfinger.x = static_cast<float>(p.x) / static_cast<float>(shape.w);
            finger.tfinger.y = static_cast<float>(p.y) / static_cast<float>(shape.h);
            SDL_PushEvent(&finger);
            SDL_Event motion{};
            motion.type = SDL_MOUSEMOTION;
            motion.motion.windowID = SDL_GetWindowID(window);
            motion.motion.x = p.x;
            motion.motion.y = p.y;
            SDL_PushEvent(&motion);
            Engine::RunFrame();
            ASSERT_GE(Input::touchCount(), 1);
            EXPECT_EQ(Input::GetTouch(0).position, p.seen) << "touch at " << p.x << "," << p.y;
            EXPECT_EQ(Input::mousePosition(), p.seen) << "pointer at " << p.x << "," << p.y;
            finger.type = SDL_FINGERUP;
            SDL_PushEvent(&finger);
            Engine::RunFrame();
        }
        SDL_DestroyWindow(window);
    }
    Engine::ResetForTests();
    Screen::SetMetrics(1920, 1080);
    SDL_Quit();
}

}  // namespace
}  // namespace engine
