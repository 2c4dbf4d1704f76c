#pragma once
// Input: raw keyboard, mouse, touch and game-pad state per frame, named actions with bindings
// loaded from a data file, the player-input component, and a scripted source for tests.
//
// The frame: the input system is an EngineSystem that registers itself on first use of anything
// in this header. Its BeginFrame (phase 1 of the frame) drains SDL's event queue, applies the
// scripted events queued since the last frame, builds this frame's state (pressed / held /
// released), then updates every enabled action and runs its callbacks. All reads below return
// this frame's state until the next BeginFrame. Main thread only.
//
// The one SDL event pump: nobody else calls SDL_PollEvent. Every SDL event is offered, after
// input has read it, to the platform-event listeners (the window layer takes window and quit
// events, input fields take text input). SDL_QUIT also asks the engine to quit. Input polls only
// once SDL's event subsystem is up (the window layer initialises SDL); it opens game pads through
// SDL's game-controller API itself, except when the engine is headless, where only scripted pads
// exist so that tests never see the machine's hardware.
//
// Units: pointer and touch positions are screen pixels with the origin at the lower-left corner
// (Screen::width() x Screen::height()). Stick axes are -1..1 with y pointing up, triggers 0..1.
// A control counts as pressed past the press point 0.5 (buttons and keys are 0 or 1).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/math.h"

union SDL_Event;  // only its name: SDL stays out of this header

namespace engine {

// ---------------------------------------------------------------- controls

// Keyboard keys by position, numbered as USB HID keyboard usages (which SDL scancodes follow).
// clang-format off
enum class Key : std::uint16_t {
    None = 0,
    A = 4, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit1 = 30, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0,
    Enter = 40, Escape, Backspace, Tab, Space, Minus, Equals, LeftBracket, RightBracket,
    Backslash,
    Semicolon = 51, Quote, Backquote, Comma, Period, Slash, CapsLock,
    F1 = 58, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    PrintScreen = 70, ScrollLock, Pause, Insert, Home, PageUp, Delete, End, PageDown,
    RightArrow = 79, LeftArrow, DownArrow, UpArrow,
    NumLock = 83, NumpadDivide, NumpadMultiply, NumpadMinus, NumpadPlus, NumpadEnter,
    Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9, Numpad0,
    NumpadPeriod,
    LeftCtrl = 224, LeftShift, LeftAlt, LeftMeta, RightCtrl, RightShift, RightAlt, RightMeta,
};
// clang-format on
inline constexpr int kKeyCount = 512;  // key values are below this

enum class MouseButton { Left, Right, Middle, Back, Forward };

// Pad families, told apart by SDL_GameControllerGetType. `Other` is any other pad: it drives the
// generic "Gamepad/..." bindings but no family's any-control action.
enum class PadFamily { Other, Xbox, DualShock4, DualSense, SwitchPro };

// Face buttons by position: South is A on Xbox, Cross on PlayStation, B on Switch.
enum class PadButton {
    South,
    East,
    West,
    North,
    Back,
    Guide,
    Start,
    LeftStick,
    RightStick,
    LeftShoulder,
    RightShoulder,
    DpadUp,
    DpadDown,
    DpadLeft,
    DpadRight,
    Misc,
    Paddle1,
    Paddle2,
    Paddle3,
    Paddle4,
    Touchpad,
};
inline constexpr int kPadButtonCount = 21;
enum class PadAxis { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };
inline constexpr int kPadAxisCount = 6;

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

// One finger on the screen. A touch that begins and ends within one frame shows Began in that
// frame and Ended in the next, so no touch goes unseen.
struct Touch {
    std::int64_t fingerId = 0;
    TouchPhase phase = TouchPhase::Began;
    Vector2 position;       // pixels, lower-left origin
    Vector2 deltaPosition;  // pixels moved during this frame
};

enum class InputDeviceKind { Keyboard, Mouse, Gamepad };

struct InputDevice {
    int id = 0;  // keyboard 1, mouse 2, pads 100 and up (never reused within a run)
    InputDeviceKind kind = InputDeviceKind::Keyboard;
    PadFamily family = PadFamily::Other;  // pads only
    std::string name;
};

// ---------------------------------------------------------------- raw state

class Input {
  public:
    Input() = delete;

    // Keys. "Down" is true only in the frame of the press, "Up" only in the frame of the
    // release; a press and release within one frame give both, and GetKey false.
    static bool GetKey(Key key);
    static bool GetKeyDown(Key key);
    static bool GetKeyUp(Key key);
    static bool anyKeyDown();  // a key went down in this frame

    // Mouse buttons, the same way. The mouse never counts as touch.
    static bool GetMouseButton(MouseButton button);
    static bool GetMouseButtonDown(MouseButton button);
    static bool GetMouseButtonUp(MouseButton button);
    static Vector2 mousePosition();     // pixels, lower-left origin
    static Vector2 mouseScrollDelta();  // wheel steps in this frame

    // Fingers, in the order they touched down. GetTouch(0) is the first touch; index must be
    // below touchCount() (else a Canceled touch at the origin is returned).
    static int touchCount();
    static Touch GetTouch(int index);

    // Connected pads, in the order they were connected.
    static std::vector<InputDevice> Gamepads();
    // The pad used last (else the one connected last); 0 when none is connected.
    static int currentGamepad();
    static bool GetPadButton(int padId, PadButton button);
    static bool GetPadButtonDown(int padId, PadButton button);
    static bool GetPadButtonUp(int padId, PadButton button);
    static float GetPadAxis(int padId, PadAxis axis);  // 0 for an unknown pad
    // The names of the connected pads.
    static std::vector<std::string> GetJoystickNames();
    // Keyboard, mouse and every connected pad.
    static std::vector<InputDevice> Devices();

    // The platform-event listeners (see the top of this file). A listener runs inside the
    // input system's BeginFrame, once per SDL event. Listeners stay across Engine::ResetForTests.
    using PlatformEventListener = std::function<void(const SDL_Event&)>;
    static int AddPlatformEventListener(PlatformEventListener listener);
    static void RemovePlatformEventListener(int id);

    // Registers the input system with the engine now (any other call here does it too).
    static void Install();
};

// ---------------------------------------------------------------- actions

enum class InputActionType {
    Value,        // started when it leaves rest, performed on every change, canceled at rest
    Button,       // started and performed on press, canceled on release
    PassThrough,  // performed on every change of any bound control; never started or canceled
};
// What an action's value is.
enum class InputValueKind { Button, Axis, Vector2 };
enum class InputActionPhase { Disabled, Waiting, Started, Performed, Canceled };

// One binding. Paths are "<Device>/<control>":
//   Device: Keyboard, Mouse, Gamepad (any pad), Xbox, DualShock4, DualSense, SwitchPro.
//   Keyboard controls: key names ("a", "space", "enter", "leftArrow", "f12", "numpadEnter"...),
//     "*" for any key.
//   Mouse: "leftButton", "rightButton", "middleButton", "backButton", "forwardButton", "*" (any
//     button or the wheel).
//   Pads: "buttonSouth", "buttonEast", "buttonWest", "buttonNorth", "select", "start", "home",
//     "leftStickPress", "rightStickPress", "leftShoulder", "rightShoulder", "leftTrigger",
//     "rightTrigger", "touchpadButton", "dpad" and "leftStick"/"rightStick" (two axes), with
//     "/up", "/down", "/left", "/right" for one direction, and "*" (any control).
// A composite gathers several paths: "2DVector" with parts up, down, left, right (each optional;
// diagonals are normalised), "1DAxis" with parts negative and positive.
struct InputBinding {
    std::string path;                                        // empty for a composite
    std::string composite;                                   // "", "2DVector" or "1DAxis"
    std::vector<std::pair<std::string, std::string>> parts;  // part name -> path
};

struct InputCallbackId {
    std::uint64_t value = 0;
    explicit operator bool() const { return value != 0; }
};

// A named action. Made by an InputActionSet (from the data file) or directly in code. Not
// copyable or movable: the input system refers to it while it is enabled. Destroying it
// disables it.
class InputAction {
  public:
    struct Options {
        InputActionType type = InputActionType::Button;
        InputValueKind valueKind = InputValueKind::Button;
        // Press interaction: performed only in a frame in which one of the bound controls is
        // pressed (past the press point), canceled when none is held any more.
        bool press = false;
    };

    // What a callback receives: the phase and the action's value at that moment.
    class CallbackContext {
      public:
        InputActionPhase phase() const { return _phase; }
        bool started() const { return _phase == InputActionPhase::Started; }
        bool performed() const { return _phase == InputActionPhase::Performed; }
        bool canceled() const { return _phase == InputActionPhase::Canceled; }
        const InputAction& action() const { return *_action; }
        float ReadFloat() const { return _value.x; }
        Vector2 ReadVector2() const { return _value; }

      private:
        friend class InputAction;
        CallbackContext(const InputAction& a, InputActionPhase p, Vector2 v)
            : _action(&a), _phase(p), _value(v) {}
        const InputAction* _action;
        InputActionPhase _phase;
        Vector2 _value;
    };
    using Callback = std::function<void(const CallbackContext&)>;

    InputAction(std::string name, Options options, std::vector<InputBinding> bindings);
    ~InputAction();
    InputAction(const InputAction&) = delete;
    InputAction& operator=(const InputAction&) = delete;

    const std::string& name() const { return _name; }
    const Options& options() const { return _options; }
    const std::vector<InputBinding>& bindings() const { return _bindings; }

    // An enabled action is updated every frame. Enabling while a bound control is held does not
    // count as a press.
    void Enable();
    void Disable();
    bool enabled() const { return _enabled; }

    // Per-frame results; false while disabled. A bound control released and pressed again
    // within one frame is a press (and a release) of that frame.
    bool WasPressedThisFrame() const { return _enabled && _pressedThisFrame; }
    bool WasReleasedThisFrame() const { return _enabled && _releasedThisFrame; }
    bool WasPerformedThisFrame() const { return _enabled && _performedThisFrame; }
    bool IsPressed() const { return _enabled && _held; }
    // Each press of a bound key or button in this frame, in the order they came: a slow frame
    // keeps every tap, also one released again before the frame. Sticks and triggers have no
    // presses of their own: the action leaving rest by one is one, after the frame's others.
    struct Press {
        Vector2 value;  // the action's value for that control alone (a composite part's direction)
        int order = 0;  // its place among the frame's presses of every control, so that two
                        // actions' presses can be put back in the order the player made them
    };
    const std::vector<Press>& PressesThisFrame() const;
    InputActionPhase phase() const { return _enabled ? _phase : InputActionPhase::Disabled; }
    // The current value, computed anew on every read; zero while disabled. For Button and Axis
    // actions the value is in x.
    float ReadFloat() const { return ReadVector2().x; }
    Vector2 ReadVector2() const;

    // Callbacks run inside the input system's BeginFrame, in the order added. With `life` set
    // (GameObject::Life()), a callback is dropped once its object is gone. A callback may add or
    // remove callbacks and enable or disable actions.
    InputCallbackId AddStarted(Callback cb, std::weak_ptr<void> life = {});
    InputCallbackId AddPerformed(Callback cb, std::weak_ptr<void> life = {});
    InputCallbackId AddCanceled(Callback cb, std::weak_ptr<void> life = {});
    void RemoveCallback(InputCallbackId id);

  private:
    friend struct InputActionAccess;
    struct Handler {
        std::uint64_t id;
        InputActionPhase phase;
        Callback callback;
        std::weak_ptr<void> life;
        bool hasLife;
        bool removed = false;
    };
    InputCallbackId Add(InputActionPhase phase, Callback cb, std::weak_ptr<void> life);
    void Fire(InputActionPhase phase, Vector2 value);
    void Update();  // once per frame while enabled

    std::string _name;
    Options _options;
    std::vector<InputBinding> _bindings;
    struct Compiled;  // bindings resolved to controls, in input_internal.h
    std::unique_ptr<Compiled> _compiled;
    bool _enabled = false;
    bool _held = false;
    bool _pressedThisFrame = false;
    bool _releasedThisFrame = false;
    bool _performedThisFrame = false;
    std::vector<Press> _presses;
    InputActionPhase _phase = InputActionPhase::Disabled;
    Vector2 _lastValue;
    std::vector<std::shared_ptr<Handler>> _handlers;
};

// A set of named actions, as read from an actions file:
//   {"actions": [{"name": "Navigate", "type": "Value", "valueKind": "Vector2",
//                 "bindings": ["Gamepad/leftStick",
//                              {"composite": "2DVector", "up": "Keyboard/upArrow", ...}]},
//                {"name": "Submit", "type": "Button", "bindings": ["Keyboard/enter"]}]}
// "type" is Value, Button or PassThrough (default Button); "valueKind" Button, Axis or Vector2
// (default Button); "press": true adds the press interaction. The set owns its actions; they
// start disabled.
class InputActionSet {
  public:
    InputActionSet();
    ~InputActionSet();
    InputActionSet(const InputActionSet&) = delete;
    InputActionSet& operator=(const InputActionSet&) = delete;

    // A file or text that cannot be read gives an empty set (reported once). Bindings with an
    // unknown path are dropped with a warning; the rest of the file still loads.
    static std::unique_ptr<InputActionSet> LoadFile(const std::string& path);
    static std::unique_ptr<InputActionSet> Parse(std::string_view json, std::string_view origin);

    InputAction& Add(std::string name, InputAction::Options options,
                     std::vector<InputBinding> bindings);
    bool HasAction(std::string_view name) const;
    // The named action; for a name the set lacks, an inert stand-in that never fires (reported
    // once per name), so a missing binding in the data never crashes the game.
    InputAction& FindAction(std::string_view name);
    const std::vector<std::unique_ptr<InputAction>>& actions() const { return _actions; }
    void Enable();
    void Disable();

  private:
    std::vector<std::unique_ptr<InputAction>> _actions;
    std::unique_ptr<InputAction> _standIn;
    std::vector<std::string> _reportedMissing;
};

// The devices paired with one player. A single-player game pairs every device there is.
class InputUser {
  public:
    bool valid() const { return _valid; }
    const std::vector<InputDevice>& pairedDevices() const { return _devices; }

  private:
    friend class PlayerInput;
    bool _valid = false;
    std::vector<InputDevice> _devices;
};

// The player-input component: owns the scene's action set and enables it while the component is
// enabled and its object active.
class PlayerInput : public Component {
  public:
    PlayerInput();
    explicit PlayerInput(std::unique_ptr<InputActionSet> actions);
    ~PlayerInput() override;

    // Replaces the set (the old one is destroyed, with its actions).
    void SetActions(std::unique_ptr<InputActionSet> actions);
    // Never null: an empty set until one is given.
    InputActionSet& actions() { return *_actions; }
    // Valid while the component is active and enabled; paired with every connected device.
    InputUser user() const;

    void OnEnable() override;
    void OnDisable() override;

  private:
    std::unique_ptr<InputActionSet> _actions;
};

// ---------------------------------------------------------------- scripted source

// Scripted input for tests and demos: each call queues an event that the input system applies
// at the next BeginFrame, in call order, through the same path as SDL's events. So
//   ScriptedInput::PressKey(Key::Space); Engine::RunFrame();   // pressed in this frame
//   ScriptedInput::ReleaseKey(Key::Space); Engine::RunFrame(); // released in this frame
// Positions are pixels with the lower-left origin. The queue is cleared by
// Engine::ResetForTests, and so are the scripted pads.
class ScriptedInput {
  public:
    ScriptedInput() = delete;

    static void PressKey(Key key);
    static void ReleaseKey(Key key);
    static void PressMouseButton(MouseButton button);
    static void ReleaseMouseButton(MouseButton button);
    static void MovePointer(Vector2 pixels);
    static void Scroll(Vector2 steps);

    static void TouchDown(std::int64_t fingerId, Vector2 pixels);
    static void TouchMove(std::int64_t fingerId, Vector2 pixels);
    static void TouchUp(std::int64_t fingerId);
    static void TouchCancel(std::int64_t fingerId);

    // Connects a pad of `family` at the next frame and returns its id at once, so that later
    // calls can name it. The name defaults to one typical of the family.
    static int PlugPad(PadFamily family, std::string name = {});
    static void UnplugPad(int padId);
    static void PressPadButton(int padId, PadButton button);
    static void ReleasePadButton(int padId, PadButton button);
    static void SetPadAxis(int padId, PadAxis axis, float value);
};

}  // namespace engine
