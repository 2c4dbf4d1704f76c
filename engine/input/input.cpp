// The device state: SDL's events and the script turned into keys, mouse, touches and pads each
// frame, read raw here and through control paths by the actions.
#include "engine/input/input.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "engine/core/engine.h"
#include "engine/input/input_internal.h"
#include "engine/input/input_state.h"
#include "engine/log/log.h"
#include "engine/platform/screen.h"

namespace engine {

// Key values are USB HID usages, as SDL scancodes are: the mapping is the identity.
static_assert(SDL_SCANCODE_A == static_cast<int>(Key::A));
static_assert(SDL_SCANCODE_0 == static_cast<int>(Key::Digit0));
static_assert(SDL_SCANCODE_CAPSLOCK == static_cast<int>(Key::CapsLock));
static_assert(SDL_SCANCODE_F12 == static_cast<int>(Key::F12));
static_assert(SDL_SCANCODE_UP == static_cast<int>(Key::UpArrow));
static_assert(SDL_SCANCODE_KP_PERIOD == static_cast<int>(Key::NumpadPeriod));
static_assert(SDL_SCANCODE_RGUI == static_cast<int>(Key::RightMeta));
static_assert(SDL_NUM_SCANCODES == kKeyCount);
// Pad buttons and axes follow SDL's game-controller order.
static_assert(SDL_CONTROLLER_BUTTON_A == static_cast<int>(PadButton::South));
static_assert(SDL_CONTROLLER_BUTTON_Y == static_cast<int>(PadButton::North));
static_assert(SDL_CONTROLLER_BUTTON_DPAD_RIGHT == static_cast<int>(PadButton::DpadRight));
static_assert(SDL_CONTROLLER_BUTTON_TOUCHPAD == static_cast<int>(PadButton::Touchpad));
static_assert(SDL_CONTROLLER_BUTTON_MAX == kPadButtonCount);
static_assert(SDL_CONTROLLER_AXIS_TRIGGERRIGHT == static_cast<int>(PadAxis::RightTrigger));
static_assert(SDL_CONTROLLER_AXIS_MAX == kPadAxisCount);

using namespace input_detail;

State& input_detail::S() {
    static State s;
    return s;
}

namespace {

constexpr int kKeyboardId = 1;
constexpr int kMouseId = 2;

Event MakeEvent(Event::Kind kind, int code = 0, std::int64_t id = 0, Vector2 position = {}) {
    Event e;
    e.kind = kind;
    e.code = code;
    e.id = id;
    e.position = position;
    return e;
}

// Samples input in BeginFrame, so once per frame and ahead of FixedUpdate and Update; components
// that read it later in the same frame see the same values.
struct InputSystem final : EngineSystem {
    void BeginFrame() override;
    void Reset() override;
};

InputSystem& System() {
    static InputSystem system;
    static bool registered = false;
    if (!registered) {
        registered = true;
        Engine::AddSystem(&system);
    }
    return system;
}

// Reads and scripted events come through here, so the first use of input hooks it into the frame
// loop. Code that runs inside BeginFrame uses S() directly.
State& Use() {
    System();
    return S();
}

Pad* FindPad(std::int64_t id) {
    for (auto& p : S().pads)
        if (p.id == id) return &p;
    return nullptr;
}

// Scripted pads have no controller and are skipped, so their instance field cannot be taken for a
// real device.
Pad* FindPadByInstance(SDL_JoystickID instance) {
    for (auto& p : S().pads)
        if (p.controller && p.instance == instance) return &p;
    return nullptr;
}

// Finds only a touch still in progress. A finished record stays in the list until the next
// StartFrame, and the same finger id may come down again before that.
TouchRecord* FindTouch(std::int64_t finger) {
    for (auto& t : S().touches)
        if (t.touch.fingerId == finger && t.touch.phase != TouchPhase::Ended &&
            t.touch.phase != TouchPhase::Canceled)
            return &t;
    return nullptr;
}

const char* DefaultPadName(PadFamily family) {
    switch (family) {
        case PadFamily::Xbox:
            return "Xbox Wireless Controller";
        case PadFamily::DualShock4:
            return "PS4 Controller";
        case PadFamily::DualSense:
            return "DualSense Wireless Controller";
        case PadFamily::SwitchPro:
            return "Nintendo Switch Pro Controller";
        case PadFamily::Other:
            break;
    }
    return "Generic Gamepad";
}

PadFamily FamilyOf(SDL_GameController* controller) {
    switch (SDL_GameControllerGetType(controller)) {
        case SDL_CONTROLLER_TYPE_XBOX360:
        case SDL_CONTROLLER_TYPE_XBOXONE:
            return PadFamily::Xbox;
        case SDL_CONTROLLER_TYPE_PS4:
            return PadFamily::DualShock4;
        case SDL_CONTROLLER_TYPE_PS5:
            return PadFamily::DualSense;
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
            return PadFamily::SwitchPro;
        default:
            return PadFamily::Other;
    }
}

// ---- frame state ----

void StartFrame() {
    // Drops the one-frame facts (edges, presses, scroll) and leaves held keys, axes and positions
    // as they were, since events report only changes.
    auto& s = S();
    s.keyDown.fill(false);
    s.keyUp.fill(false);
    s.anyKeyDown = false;
    s.mouseDown.fill(false);
    s.mouseUp.fill(false);
    s.presses.clear();
    s.scroll = {};
    for (auto& p : s.pads) {
        p.down.fill(false);
        p.up.fill(false);
        p.previousAxis = p.axis;
    }
    // These were readable as finished for a whole frame. They must go before the loop below, which
    // would give them a new phase.
    std::erase_if(s.touches, [](const TouchRecord& t) {
        return t.touch.phase == TouchPhase::Ended || t.touch.phase == TouchPhase::Canceled;
    });
    for (auto& t : s.touches) {
        t.touch.deltaPosition = {};
        // If both flags are set, the end wins. The flags need no clearing, because the record is
        // erased by the next StartFrame.
        if (t.endNextFrame)
            t.touch.phase = TouchPhase::Ended;
        else if (t.cancelNextFrame)
            t.touch.phase = TouchPhase::Canceled;
        else
            t.touch.phase = TouchPhase::Stationary;
    }
}

// A touch that began this frame must show Began for the whole frame, so its finish is put off:
// down and up both in frame 10 read as Began in 10 and Ended in 11, and the touch is gone in 12.
void EndTouch(TouchRecord& t, bool cancel) {
    if (t.touch.phase == TouchPhase::Began) {
        (cancel ? t.cancelNextFrame : t.endNextFrame) = true;
    } else {
        t.touch.phase = cancel ? TouchPhase::Canceled : TouchPhase::Ended;
    }
}

// The one place where events change the state, whether they come from SDL or a script. An event
// that changes nothing, such as a second press of a held key or a button on an unknown pad, is
// dropped, so edges mark real transitions only.
void Apply(Event& e) {
    auto& s = S();
    using K = Event::Kind;
    switch (e.kind) {
        case K::KeyDown:
            if (e.code <= 0 || e.code >= kKeyCount || s.keyHeld[e.code]) return;
            s.keyHeld[e.code] = true;
            s.keyDown[e.code] = true;
            // The last value tells whether the key was already released this frame: held, then up
            // and down within one frame gives true, a fresh press gives false. The list keeps both
            // presses of a double tap, which the keyDown flag alone would merge.
            s.presses.push_back({Press::Device::Key, e.code, 0, s.keyUp[e.code]});
            s.anyKeyDown = true;
            return;
        case K::KeyUp:
            if (e.code <= 0 || e.code >= kKeyCount || !s.keyHeld[e.code]) return;
            s.keyHeld[e.code] = false;
            s.keyUp[e.code] = true;
            return;
        case K::MouseDown:
            if (e.code < 0 || e.code >= kMouseButtonCount || s.mouseHeld[e.code]) return;
            s.mouseHeld[e.code] = true;
            s.mouseDown[e.code] = true;
            s.presses.push_back({Press::Device::Mouse, e.code, 0, s.mouseUp[e.code]});
            return;
        case K::MouseUp:
            if (e.code < 0 || e.code >= kMouseButtonCount || !s.mouseHeld[e.code]) return;
            s.mouseHeld[e.code] = false;
            s.mouseUp[e.code] = true;
            return;
        case K::MouseMove:
            s.mousePosition = e.position;
            return;
        case K::Scroll:
            s.scroll += e.position;
            return;
        case K::TouchDown: {
            // A finger that comes down twice without an up gets its old touch canceled and a new
            // record. old is not used after the push_back, which may move the records.
            if (auto* old = FindTouch(e.id)) EndTouch(*old, true);
            TouchRecord t;
            t.touch = {e.id, TouchPhase::Began, e.position, {}};
            s.touches.push_back(t);
            return;
        }
        case K::TouchMove:
            if (auto* t = FindTouch(e.id)) {
                // The delta is taken before the position is overwritten, and summed: x going 100,
                // 110, 125 in one frame gives 10 + 15 = 25.
                t->touch.deltaPosition += e.position - t->touch.position;
                t->touch.position = e.position;
                if (t->touch.phase != TouchPhase::Began) t->touch.phase = TouchPhase::Moved;
            }
            return;
        case K::TouchUp:
        case K::TouchCancel:
            if (auto* t = FindTouch(e.id)) EndTouch(*t, e.kind == K::TouchCancel);
            return;
        case K::CancelAllTouches:
            for (auto& t : s.touches)
                if (t.touch.phase != TouchPhase::Ended && t.touch.phase != TouchPhase::Canceled)
                    EndTouch(t, true);
            return;
        case K::PadAdded: {
            if (FindPad(e.id)) return;
            Pad p;
            p.id = static_cast<int>(e.id);
            p.family = e.family;
            p.name = e.name.empty() ? DefaultPadName(e.family) : e.name;
            p.controller = e.controller;
            p.instance = e.instance;
            s.pads.push_back(std::move(p));
            s.currentPad = static_cast<int>(e.id);
            return;
        }
        case K::PadRemoved: {
            auto it = std::find_if(s.pads.begin(), s.pads.end(),
                                   [&](const Pad& p) { return p.id == e.id; });
            if (it == s.pads.end()) return;
            // The Pad record holds the controller opened in Translate; it is closed here, before
            // the record and its pointer go. Scripted pads have none.
            if (it->controller) SDL_GameControllerClose(it->controller);
            s.pads.erase(it);
            // Falls back to the most recently added pad that is left, or 0 for none: with 4, 5 and
            // 6 plugged and 6 current, removing 6 makes 5 current, while removing 4 changes
            // nothing.
            if (s.currentPad == e.id) s.currentPad = s.pads.empty() ? 0 : s.pads.back().id;
            return;
        }
        case K::PadButtonDown:
        case K::PadButtonUp: {
            Pad* p = FindPad(e.id);
            if (!p || e.code < 0 || e.code >= kPadButtonCount) return;
            const bool down = e.kind == K::PadButtonDown;
            if (p->held[e.code] == down) return;
            if (down) s.presses.push_back({Press::Device::Pad, e.code, p->id, p->up[e.code]});
            p->held[e.code] = down;
            (down ? p->down : p->up)[e.code] = true;
            if (down) s.currentPad = p->id;
            return;
        }
        case K::PadAxis: {
            Pad* p = FindPad(e.id);
            if (!p || e.code < 0 || e.code >= kPadAxisCount) return;
            // Triggers come last in the axis order, so one comparison separates their 0..1 range
            // from the sticks' -1..1.
            const bool trigger = e.code >= static_cast<int>(PadAxis::LeftTrigger);
            p->axis[e.code] = std::clamp(e.value, trigger ? 0.f : -1.f, 1.f);
            if (std::fabs(p->axis[e.code]) >= kPressPoint) s.currentPad = p->id;
            return;
        }
    }
}

// ---- SDL ----

// Window points (top-left origin, maybe not pixels on high-density screens) to picture
// pixels (lower-left origin); points on the bars fall outside the picture.
Vector2 OutputToPicture(float fx, float fy) {
    // fx and fy are fractions of the output, measured from the top left. With a 1920x1080 output
    // and a 1440x1080 picture at x 240, (0.5, 0.25) gives x 960 - 240 = 720 and y 1080 - 270 =
    // 810; fx 0.05 gives x -144, on the left bar.
    const Rect p = Screen::pictureRect();
    return {fx * Screen::outputWidth() - p.x, p.y + p.height - fy * Screen::outputHeight()};
}

Vector2 WindowToPixels(Uint32 windowId, int x, int y) {
    int w = 0, h = 0;
    if (SDL_Window* window = SDL_GetWindowFromID(windowId)) SDL_GetWindowSize(window, &w, &h);
    if (w <= 0 || h <= 0) {  // no window: no scaling
        const int height = Screen::height();
        return {float(x), float(height > 0 ? height - y : y)};
    }
    return OutputToPicture(float(x) / float(w), float(y) / float(h));
}

int MouseButtonIndex(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return static_cast<int>(MouseButton::Left);
        case SDL_BUTTON_RIGHT:
            return static_cast<int>(MouseButton::Right);
        case SDL_BUTTON_MIDDLE:
            return static_cast<int>(MouseButton::Middle);
        case SDL_BUTTON_X1:
            return static_cast<int>(MouseButton::Back);
        case SDL_BUTTON_X2:
            return static_cast<int>(MouseButton::Forward);
        default:
            return -1;
    }
}

void OpenControllers() {
    auto& s = S();
    if (s.controllersOpened || Engine::headless()) return;
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;  // the window layer has not started SDL yet
    // Set before the attempt, so a failure is logged once instead of every frame. Translate also
    // ignores pad arrivals until this is true.
    s.controllersOpened = true;
    // Face buttons by position on every family (South is always the lower button).
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        Log::Warning(std::string("input: game pads unavailable: ") + SDL_GetError());
    // Connected pads arrive as SDL_CONTROLLERDEVICEADDED events.
}

// Turns one SDL event into input events; events input does not read are left alone.
void Translate(const SDL_Event& ev) {
    Event e = MakeEvent(Event::Kind::KeyDown);
    using K = Event::Kind;
    switch (ev.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Apply would ignore a repeat for a held key, but after Reset a key still down is no
            // longer marked held, and its repeats would look like new presses.
            if (ev.key.repeat) return;
            e.kind = ev.type == SDL_KEYDOWN ? K::KeyDown : K::KeyUp;
            e.code = ev.key.keysym.scancode;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            e.code = MouseButtonIndex(ev.button.button);
            if (e.code < 0) return;
            // The press happens where the button event says, even without a motion event.
            Event move = MakeEvent(K::MouseMove);
            move.position = WindowToPixels(ev.button.windowID, ev.button.x, ev.button.y);
            Apply(move);
            e.kind = ev.type == SDL_MOUSEBUTTONDOWN ? K::MouseDown : K::MouseUp;
            break;
        }
        case SDL_MOUSEMOTION:
            e.kind = K::MouseMove;
            e.position = WindowToPixels(ev.motion.windowID, ev.motion.x, ev.motion.y);
            break;
        case SDL_MOUSEWHEEL:
            e.kind = K::Scroll;
            e.position = {ev.wheel.preciseX, ev.wheel.preciseY};
            if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) e.position = -e.position;
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            if (ev.tfinger.touchId == SDL_MOUSE_TOUCHID) return;  // the mouse is not a touch
            e.kind = ev.type == SDL_FINGERDOWN ? K::TouchDown
                     : ev.type == SDL_FINGERUP ? K::TouchUp
                                               : K::TouchMove;
            e.id = ev.tfinger.fingerId;
            e.position = OutputToPicture(ev.tfinger.x, ev.tfinger.y);
            break;
        case SDL_WINDOWEVENT:
            // Finger-ups may not reach a window that has lost focus, so the touches in progress
            // are canceled rather than left stuck.
            if (ev.window.event != SDL_WINDOWEVENT_FOCUS_LOST) return;
            e.kind = K::CancelAllTouches;
            break;
        case SDL_CONTROLLERDEVICEADDED: {
            if (!S().controllersOpened) return;
            // For an added device, which is a device index; in the other controller events it is
            // the instance id. Hence the lookup of the instance below.
            SDL_GameController* gc = SDL_GameControllerOpen(ev.cdevice.which);
            if (!gc) return;
            const SDL_JoystickID instance =
                SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
            // Apply cannot spot a repeat, because the id assigned below is always fresh; the
            // instance id can.
            if (FindPadByInstance(instance)) {
                SDL_GameControllerClose(gc);  // drops the extra reference
                return;
            }
            e.kind = K::PadAdded;
            // Shares its counter with PlugPad, so real and scripted pads do not get the same id.
            e.id = S().nextPadId++;
            e.family = FamilyOf(gc);
            const char* name = SDL_GameControllerName(gc);
            // SDL may have no name and return null, which a std::string must not be built from; an
            // empty name makes Apply use the family's default.
            e.name = name ? name : "";
            e.controller = gc;
            e.instance = instance;
            break;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            Pad* p = FindPadByInstance(ev.cdevice.which);
            if (!p) return;
            e.kind = K::PadRemoved;
            e.id = p->id;
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            Pad* p = FindPadByInstance(ev.cbutton.which);
            if (!p) return;
            e.kind = ev.type == SDL_CONTROLLERBUTTONDOWN ? K::PadButtonDown : K::PadButtonUp;
            e.id = p->id;
            e.code = ev.cbutton.button;
            break;
        }
        case SDL_CONTROLLERAXISMOTION: {
            Pad* p = FindPadByInstance(ev.caxis.which);
            if (!p) return;
            e.kind = K::PadAxis;
            e.id = p->id;
            e.code = ev.caxis.axis;
            // Half travel, 16384, gives about 0.5; the extreme -32768 lands just past -1 and is
            // clamped in Apply.
            float v = ev.caxis.value / 32767.f;
            // SDL's stick y points down; ours points up.
            if (e.code == SDL_CONTROLLER_AXIS_LEFTY || e.code == SDL_CONTROLLER_AXIS_RIGHTY) v = -v;
            e.value = v;
            break;
        }
        case SDL_QUIT:
            Engine::Quit();
            return;
        default:
            return;
    }
    Apply(e);
}

void PumpSdl() {
    // Without SDL's events only the script feeds input. OpenControllers is called every frame
    // because SDL may start late, and before polling so that the arrivals it causes can be read in
    // the loop below.
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    OpenControllers();
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        // State first, then listeners: a listener that reads Input sees this event already
        // applied. Listeners also get events that Translate ignores.
        Translate(ev);
        // Listeners may add or remove listeners: walk a copy.
        const auto listeners = S().listeners;
        for (const auto& l : listeners) l.callback(ev);
    }
}

void InputSystem::BeginFrame() {
    // The order matters: old edges are cleared, device events applied, then the script on top, so
    // a scripted pointer position wins over the real one. Actions come last because they read the
    // finished state.
    StartFrame();
    PumpSdl();
    // Taken out of the state first: whatever an action callback queues during UpdateActions waits
    // for the next frame, while events queued by a platform listener in PumpSdl are still in this
    // batch.
    auto events = std::move(S().scripted);
    S().scripted.clear();
    for (auto& e : events) Apply(e);
    input_detail::UpdateActions();
}

// Forgets keys, mouse, touches, scripted pads and queued events, but keeps what others still hold
// on to: open controllers, listeners and registered actions.
void InputSystem::Reset() {
    auto& s = S();
    std::vector<Pad> kept;
    for (auto& p : s.pads)
        if (p.controller) kept.push_back(p);  // real pads stay plugged in
    auto listeners = std::move(s.listeners);
    auto actions = std::move(s.actions);
    // The counters go on, so an id handed out before the reset does not come to mean another pad
    // or listener.
    const int nextPad = s.nextPadId, nextListener = s.nextListenerId;
    const bool opened = s.controllersOpened;
    s = State{};
    s.pads = std::move(kept);
    for (auto& p : s.pads) {
        p.held.fill(false);
        p.axis.fill(0);
        p.previousAxis.fill(0);
    }
    s.listeners = std::move(listeners);
    s.actions = std::move(actions);
    s.nextPadId = nextPad;
    s.nextListenerId = nextListener;
    // Kept so that OpenControllers does not start the subsystem a second time and Translate goes
    // on accepting new pads.
    s.controllersOpened = opened;
    s.currentPad = s.pads.empty() ? 0 : s.pads.back().id;
}

// Nothing changes at the call: the event waits for the next BeginFrame, so after PressKey, GetKey
// stays false until a frame has begun. Use() makes sure the system is registered to pick it up.
void Queue(Event e) { Use().scripted.push_back(std::move(e)); }

}  // namespace

// ---------------------------------------------------------------- raw reads

namespace {
bool KeyIndexOk(Key key) {
    const int i = static_cast<int>(key);
    return i > 0 && i < kKeyCount;
}
int MouseIndex(MouseButton b) { return std::clamp(static_cast<int>(b), 0, kMouseButtonCount - 1); }
const Pad* PadFor(int id) { return FindPad(id); }
bool ButtonOk(PadButton b) {
    return static_cast<int>(b) >= 0 && static_cast<int>(b) < kPadButtonCount;
}
bool AxisOk(PadAxis a) { return static_cast<int>(a) >= 0 && static_cast<int>(a) < kPadAxisCount; }
}  // namespace

bool Input::GetKey(Key key) { return KeyIndexOk(key) && Use().keyHeld[static_cast<int>(key)]; }
// Down and up can both be true in one frame: a key tapped between two frames gives GetKeyDown and
// GetKeyUp true but GetKey false, so polling GetKey alone misses it.
bool Input::GetKeyDown(Key key) { return KeyIndexOk(key) && Use().keyDown[static_cast<int>(key)]; }
bool Input::GetKeyUp(Key key) { return KeyIndexOk(key) && Use().keyUp[static_cast<int>(key)]; }
bool Input::anyKeyDown() { return Use().anyKeyDown; }

bool Input::GetMouseButton(MouseButton b) { return Use().mouseHeld[MouseIndex(b)]; }
bool Input::GetMouseButtonDown(MouseButton b) { return Use().mouseDown[MouseIndex(b)]; }
bool Input::GetMouseButtonUp(MouseButton b) { return Use().mouseUp[MouseIndex(b)]; }
Vector2 Input::mousePosition() { return Use().mousePosition; }
Vector2 Input::mouseScrollDelta() { return Use().scroll; }

// Includes touches that ended or were canceled this frame, so their last phase can be read.
int Input::touchCount() { return static_cast<int>(Use().touches.size()); }
// An index is good for one frame only, since finished touches are erased and later ones move down;
// follow a touch by its fingerId. An index out of range gives a Canceled touch, not an error.
Touch Input::GetTouch(int index) {
    const auto& touches = Use().touches;
    if (index < 0 || index >= static_cast<int>(touches.size()))
        return {0, TouchPhase::Canceled, {}, {}};
    return touches[index].touch;
}

std::vector<InputDevice> Input::Gamepads() {
    std::vector<InputDevice> out;
    for (const auto& p : Use().pads)
        out.push_back({p.id, InputDeviceKind::Gamepad, p.family, p.name});
    return out;
}
int Input::currentGamepad() { return Use().currentPad; }
bool Input::GetPadButton(int id, PadButton b) {
    Use();
    const Pad* p = PadFor(id);
    return p && ButtonOk(b) && p->held[static_cast<int>(b)];
}
bool Input::GetPadButtonDown(int id, PadButton b) {
    Use();
    const Pad* p = PadFor(id);
    return p && ButtonOk(b) && p->down[static_cast<int>(b)];
}
bool Input::GetPadButtonUp(int id, PadButton b) {
    Use();
    const Pad* p = PadFor(id);
    return p && ButtonOk(b) && p->up[static_cast<int>(b)];
}
float Input::GetPadAxis(int id, PadAxis axis) {
    Use();
    const Pad* p = PadFor(id);
    return p && AxisOk(axis) ? p->axis[static_cast<int>(axis)] : 0.f;
}
std::vector<std::string> Input::GetJoystickNames() {
    std::vector<std::string> out;
    for (const auto& p : Use().pads) out.push_back(p.name);
    return out;
}
std::vector<InputDevice> Input::Devices() {
    std::vector<InputDevice> out{
        {kKeyboardId, InputDeviceKind::Keyboard, PadFamily::Other, "Keyboard"},
        {kMouseId, InputDeviceKind::Mouse, PadFamily::Other, "Mouse"}};
    for (auto& pad : Gamepads()) out.push_back(std::move(pad));
    return out;
}

int Input::AddPlatformEventListener(PlatformEventListener listener) {
    auto& s = Use();
    const int id = s.nextListenerId++;
    s.listeners.push_back({id, std::move(listener)});
    return id;
}
void Input::RemovePlatformEventListener(int id) {
    std::erase_if(Use().listeners, [id](const Listener& l) { return l.id == id; });
}
// Registers input without reading it. Systems run in the order of registration, so an early call
// fixes input's place among them.
void Input::Install() { System(); }

// ---------------------------------------------------------------- scripted source

using EK = Event::Kind;
void ScriptedInput::PressKey(Key key) { Queue(MakeEvent(EK::KeyDown, static_cast<int>(key))); }
void ScriptedInput::ReleaseKey(Key key) { Queue(MakeEvent(EK::KeyUp, static_cast<int>(key))); }
void ScriptedInput::PressMouseButton(MouseButton b) {
    Queue(MakeEvent(EK::MouseDown, static_cast<int>(b)));
}
void ScriptedInput::ReleaseMouseButton(MouseButton b) {
    Queue(MakeEvent(EK::MouseUp, static_cast<int>(b)));
}
// Scripted positions go straight into the state without window scaling, so they must already be
// picture pixels from the lower left.
void ScriptedInput::MovePointer(Vector2 pixels) { Queue(MakeEvent(EK::MouseMove, 0, 0, pixels)); }
void ScriptedInput::Scroll(Vector2 steps) { Queue(MakeEvent(EK::Scroll, 0, 0, steps)); }
void ScriptedInput::TouchDown(std::int64_t finger, Vector2 pixels) {
    Queue(MakeEvent(EK::TouchDown, 0, finger, pixels));
}
void ScriptedInput::TouchMove(std::int64_t finger, Vector2 pixels) {
    Queue(MakeEvent(EK::TouchMove, 0, finger, pixels));
}
void ScriptedInput::TouchUp(std::int64_t finger) { Queue(MakeEvent(EK::TouchUp, 0, finger)); }
void ScriptedInput::TouchCancel(std::int64_t finger) {
    Queue(MakeEvent(EK::TouchCancel, 0, finger));
}
int ScriptedInput::PlugPad(PadFamily family, std::string name) {
    // The id is reserved now though the pad appears at the next BeginFrame. Queued events apply in
    // order, so a script may press this pad's buttons straight away.
    const int id = Use().nextPadId++;
    Event e = MakeEvent(EK::PadAdded, 0, id);
    e.family = family;
    e.name = std::move(name);
    Queue(std::move(e));
    return id;
}
void ScriptedInput::UnplugPad(int padId) { Queue(MakeEvent(EK::PadRemoved, 0, padId)); }
void ScriptedInput::PressPadButton(int padId, PadButton b) {
    Queue(MakeEvent(EK::PadButtonDown, static_cast<int>(b), padId));
}
void ScriptedInput::ReleasePadButton(int padId, PadButton b) {
    Queue(MakeEvent(EK::PadButtonUp, static_cast<int>(b), padId));
}
void ScriptedInput::SetPadAxis(int padId, PadAxis axis, float value) {
    Event e = MakeEvent(EK::PadAxis, static_cast<int>(axis), padId);
    e.value = value;
    Queue(std::move(e));
}

// ---------------------------------------------------------------- action registry

namespace input_detail {
void Register(InputAction* a) {
    auto& v = Use().actions;
    // Registering twice has no effect, so an action is updated once per frame. Only the pointer is
    // held: an action must be unregistered before it is destroyed.
    if (std::find(v.begin(), v.end(), a) == v.end()) v.push_back(a);
}
void Unregister(InputAction* a) { std::erase(S().actions, a); }
bool IsRegistered(const InputAction* a) {
    const auto& v = S().actions;
    return std::find(v.begin(), v.end(), a) != v.end();
}
void UpdateActions() {
    // Callbacks may enable, disable or destroy actions: walk a copy and skip the ones gone.
    const std::vector<InputAction*> snapshot = S().actions;
    // An action registered by a callback waits for the next frame. IsRegistered compares pointers
    // without touching what they point to.
    for (InputAction* a : snapshot)
        if (IsRegistered(a)) InputActionAccess::Update(*a);
}
}  // namespace input_detail

}  // namespace engine
