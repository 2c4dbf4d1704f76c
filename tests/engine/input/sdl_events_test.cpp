// SDL's events reach the input state and the platform-event listeners through the one pump.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/platform/screen.h"

namespace engine {
namespace {

// SDL's dummy video driver lets the tests push real SDL events without a display.
class SdlEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The hint has to come before SDL_Init, which picks the driver.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Engine::Configure({.headless = true, .virtualClock = true});
        Engine::ResetForTests();
        // The 800x600 size is what the expected mouse and touch positions below are worked out
        // from.
        Screen::SetMetrics(800, 600);
    }
    void TearDown() override {
        Engine::ResetForTests();
        SDL_Quit();
    }
};

// All events are pushed before one frame, so a single pump must sort them into keys, mouse and
// touches and also pass them to the listener.
TEST_F(SdlEventsTest, EventsFeedTheStateAndEveryListener) {
    std::vector<Uint32> seen;
    const int id =
        Input::AddPlatformEventListener([&](const SDL_Event& e) { seen.push_back(e.type); });

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_RETURN;
    SDL_PushEvent(&key);
    SDL_Event repeat = key;
    // A different key from Return, so that GetKey(A) staying false shows the repeat was ignored.
    repeat.key.keysym.scancode = SDL_SCANCODE_A;
    repeat.key.repeat = 1;  // auto-repeat is no press
    SDL_PushEvent(&repeat);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.x = 100;
    button.button.y = 150;
    SDL_PushEvent(&button);
    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.touchId = 3;
    finger.tfinger.fingerId = 9;
    // Finger coordinates are fractions of the window with y downwards: x is 0.25 * 800 = 200, y is
    // 600 - 0.25 * 600 = 450.
    finger.tfinger.x = 0.25f;
    finger.tfinger.y = 0.25f;
    SDL_PushEvent(&finger);
    SDL_Event mouseTouch = finger;
    mouseTouch.tfinger.touchId = SDL_MOUSE_TOUCHID;  // the mouse posing as a finger
    mouseTouch.tfinger.fingerId = 10;
    SDL_PushEvent(&mouseTouch);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    SDL_PushEvent(&text);

    Engine::RunFrame();
    EXPECT_TRUE(Input::GetKeyDown(Key::Enter));
    EXPECT_FALSE(Input::GetKey(Key::A));
    EXPECT_TRUE(Input::GetMouseButtonDown(MouseButton::Right));
    // Window coordinates (no window: unscaled) turned to the lower-left origin.
    EXPECT_EQ(Input::mousePosition(), Vector2(100, 450));
    // Finger 10 came from the mouse and is left out.
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 9);
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(200, 450));
    // The listener also hears text input. Only presence is checked, because SDL may queue events
    // of its own.
    for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_FINGERDOWN),
                        Uint32(SDL_TEXTINPUT)})
        EXPECT_NE(std::find(seen.begin(), seen.end(), type), seen.end()) << type;

    Input::RemovePlatformEventListener(id);
    // Emptied so that anything heard after the removal would show.
    seen.clear();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    Engine::RunFrame();
    EXPECT_TRUE(seen.empty());
    // The engine notes the quit by itself, with no listener registered.
    EXPECT_TRUE(Engine::quitRequested());
}

}  // namespace
}  // namespace engine
