#pragma once
// Private to engine/input: the device state that input.cpp keeps from SDL's events and the
// script, and that the control paths (input_paths.cpp) read.
#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/input/input.h"

namespace engine::input_detail {

inline constexpr int kMouseButtonCount = 5;
inline constexpr int kFirstPadId = 100;

// One change of input, whatever its source (SDL or the script).
struct Event {
    enum class Kind {
        KeyDown,
        KeyUp,
        MouseDown,
        MouseUp,
        MouseMove,
        Scroll,
        TouchDown,
        TouchMove,
        TouchUp,
        TouchCancel,
        CancelAllTouches,
        PadAdded,
        PadRemoved,
        PadButtonDown,
        PadButtonUp,
        PadAxis,
    };
    Kind kind = Kind::KeyDown;
    int code = 0;         // key, mouse button, pad button or axis
    std::int64_t id = 0;  // finger or pad id
    Vector2 position;     // pixels (lower-left origin), scroll steps
    float value = 0;      // axis value
    PadFamily family = PadFamily::Other;
    std::string name;
    SDL_GameController* controller = nullptr;
    SDL_JoystickID instance = -1;
};

struct Pad {
    int id = 0;
    PadFamily family = PadFamily::Other;
    std::string name;
    SDL_GameController* controller = nullptr;  // null for a scripted pad
    SDL_JoystickID instance = -1;
    std::array<bool, kPadButtonCount> held{}, down{}, up{};
    std::array<float, kPadAxisCount> axis{}, previousAxis{};
};

struct TouchRecord {
    Touch touch;
    bool endNextFrame = false;  // lifted in the frame it began
    bool cancelNextFrame = false;
};

// A key, mouse button or pad button going down, as the frame's events came.
struct Press {
    enum class Device { Key, Mouse, Pad };
    Device device = Device::Key;
    int code = 0;        // key, mouse button or pad button
    int pad = 0;         // pads: the pad's id
    bool again = false;  // it had gone up earlier in the same frame
};

struct Listener {
    int id;
    Input::PlatformEventListener callback;
};

struct State {
    std::array<bool, kKeyCount> keyHeld{}, keyDown{}, keyUp{};
    bool anyKeyDown = false;
    std::array<bool, kMouseButtonCount> mouseHeld{}, mouseDown{}, mouseUp{};
    std::vector<Press> presses;  // this frame's, in order
    Vector2 mousePosition;
    Vector2 scroll;
    std::vector<TouchRecord> touches;
    std::vector<Pad> pads;
    int currentPad = 0;
    int nextPadId = kFirstPadId;
    std::vector<Event> scripted;
    std::vector<InputAction*> actions;
    std::vector<Listener> listeners;
    int nextListenerId = 1;
    bool controllersOpened = false;
};

// The one device state.
State& S();

}  // namespace engine::input_detail
