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
        {1920, 1080, {0, 0, 1920, 1080}},    {3840, 2160, {0, 0, 3840, 2160}},
        {1920, 1200, {0, 60, 1920, 1080}},   {1440, 1080, {0, 135, 1440, 810}},
        {2560, 1080, {320, 0, 1920, 1080}},  {1080, 2340, {0, 866, 1080, 608}},
        {1366, 768, {0, 0, 1366, 768}},      {1, 1, {0, 0, 1, 1}},  // a pixel off: no bar
    };
    for (const Row& r : rows) EXPECT_EQ(Screen::PictureIn(r.w, r.h), r.picture) << r.w << "x" << r.h;

    Screen::SetOutputSize(1920, 1200);
    EXPECT_EQ(Screen::width(), 1920);
    EXPECT_EQ(Screen::height(), 1080);
    EXPECT_EQ(Screen::outputHeight(), 1200);
    EXPECT_EQ(Screen::safeArea(), Rect(0, 0, 1920, 1080)) << "the safe area is the picture's";
    Screen::SetMetrics(1920, 1080);
    EXPECT_EQ(Screen::pictureRect(), Rect(0, 0, 1920, 1080)) << "test metrics have no bars";
}

TEST(Letterbox, TouchesAreReadInPicturePixels) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    Engine::Configure({.headless = true, .virtualClock = true});
    Engine::ResetForTests();
    Input::Install();
    Screen::SetOutputSize(2560, 1080);  // bars of 320 on either side

    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.touchId = 3;
    finger.tfinger.fingerId = 1;
    finger.tfinger.x = 320.f / 2560.f;  // the picture's top-left corner
    finger.tfinger.y = 0;
    SDL_PushEvent(&finger);
    finger.tfinger.fingerId = 2;
    finger.tfinger.x = 0.5f;  // the centre
    finger.tfinger.y = 0.5f;
    SDL_PushEvent(&finger);
    Engine::RunFrame();
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(0, 1080));
    EXPECT_EQ(Input::GetTouch(1).position, Vector2(960, 540));

    Engine::ResetForTests();
    Screen::SetMetrics(1920, 1080);
    SDL_Quit();
}

}  // namespace
}  // namespace engine
