// Control paths ("Keyboard/space", "Gamepad/leftStick/up"): their names, and what each reads
// of the device state this frame.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "engine/input/input_internal.h"
#include "engine/input/input_state.h"

namespace engine {

namespace {

using namespace input_detail;

// Radial dead zone of the sticks, as normalised actuation.
constexpr float kStickDeadMin = 0.125f;
// A tilt from here on reads as full, so a stick need not reach length 1 to give 1.
constexpr float kStickDeadMax = 0.925f;

// Built once, at the first call. The transparent comparison lets ParsePath search with a
// string_view without making a string. Letters, the digits 1 to 9, the function keys and the
// numpad digits 1 to 9 are computed from their first key, so these runs must stay consecutive in
// Key: "c" is Key::A + 2.
const std::map<std::string, Key, std::less<>>& KeyNames() {
    static const std::map<std::string, Key, std::less<>> names = [] {
        std::map<std::string, Key, std::less<>> m;
        for (int i = 0; i < 26; ++i)
            m[std::string(1, char('a' + i))] = static_cast<Key>(static_cast<int>(Key::A) + i);
        for (int i = 1; i <= 9; ++i)
            m[std::to_string(i)] = static_cast<Key>(static_cast<int>(Key::Digit1) + i - 1);
        // Zero is set by itself, since the loop above counts on from Digit1 and covers only 1 to
        // 9. The numpad is handled the same way.
        m["0"] = Key::Digit0;
        for (int i = 1; i <= 12; ++i)
            m["f" + std::to_string(i)] = static_cast<Key>(static_cast<int>(Key::F1) + i - 1);
        for (int i = 1; i <= 9; ++i)
            m["numpad" + std::to_string(i)] =
                static_cast<Key>(static_cast<int>(Key::Numpad1) + i - 1);
        m["numpad0"] = Key::Numpad0;
        const std::pair<const char*, Key> named[] = {
            {"enter", Key::Enter},
            {"escape", Key::Escape},
            {"backspace", Key::Backspace},
            {"tab", Key::Tab},
            {"space", Key::Space},
            {"minus", Key::Minus},
            {"equals", Key::Equals},
            {"leftBracket", Key::LeftBracket},
            {"rightBracket", Key::RightBracket},
            {"backslash", Key::Backslash},
            {"semicolon", Key::Semicolon},
            {"quote", Key::Quote},
            {"backquote", Key::Backquote},
            {"comma", Key::Comma},
            {"period", Key::Period},
            {"slash", Key::Slash},
            {"capsLock", Key::CapsLock},
            {"printScreen", Key::PrintScreen},
            {"scrollLock", Key::ScrollLock},
            {"pause", Key::Pause},
            {"insert", Key::Insert},
            {"home", Key::Home},
            {"pageUp", Key::PageUp},
            {"delete", Key::Delete},
            {"end", Key::End},
            {"pageDown", Key::PageDown},
            {"rightArrow", Key::RightArrow},
            {"leftArrow", Key::LeftArrow},
            {"downArrow", Key::DownArrow},
            {"upArrow", Key::UpArrow},
            {"numLock", Key::NumLock},
            {"numpadDivide", Key::NumpadDivide},
            {"numpadMultiply", Key::NumpadMultiply},
            {"numpadMinus", Key::NumpadMinus},
            {"numpadPlus", Key::NumpadPlus},
            {"numpadEnter", Key::NumpadEnter},
            {"numpadPeriod", Key::NumpadPeriod},
            {"leftCtrl", Key::LeftCtrl},
            {"leftShift", Key::LeftShift},
            {"leftAlt", Key::LeftAlt},
            {"leftMeta", Key::LeftMeta},
            {"rightCtrl", Key::RightCtrl},
            {"rightShift", Key::RightShift},
            {"rightAlt", Key::RightAlt},
            {"rightMeta", Key::RightMeta},
        };
        for (const auto& [name, key] : named) m[name] = key;
        return m;
    }();
    return names;
}

// Rescales the range between the two limits to 0 to 1, so the output starts at 0 and does not jump
// at the edge. A tilt of 0.525 gives (0.525 - 0.125) / 0.8 = 0.5, the press point; 0.925 and more
// give 1.
float Deadzone(float magnitude) {
    if (magnitude < kStickDeadMin) return 0;
    return std::min(1.f, (magnitude - kStickDeadMin) / (kStickDeadMax - kStickDeadMin));
}

// Stick 0 reads axes 0 and 1, stick 1 reads axes 2 and 3. The dead zone acts on the length and not
// on each axis, so the direction is kept: (0.315, 0.42) has length 0.525, which becomes 0.5, and
// the result is about (0.3, 0.4).
Vector2 StickValue(const std::array<float, kPadAxisCount>& axes, int stick) {
    const Vector2 raw{axes[stick * 2], axes[stick * 2 + 1]};
    const float m = raw.Magnitude();
    // A centred stick has no direction, and the division below would be by zero.
    if (m <= 0) return {};
    return raw * (Deadzone(m) / m);
}

// A button tapped within the frame counts as held for that frame, so its direction is read.
Vector2 DpadValue(const Pad& p) {
    auto b = [&](PadButton button) {
        const int i = static_cast<int>(button);
        return p.held[i] || p.down[i] ? 1.f : 0.f;
    };
    // Opposite buttons cancel out. A diagonal has length 1.41 here, which EvaluatePad shortens.
    return {b(PadButton::DpadRight) - b(PadButton::DpadLeft),
            b(PadButton::DpadUp) - b(PadButton::DpadDown)};
}

// One direction of a two-axis value: 1 up, 2 down, 3 left, 4 right.
float DirectionOf(Vector2 v, int direction) {
    // Gives the part of the value that points in this direction, 0 when it points the other way.
    // For (-0.6, 0.2), left is 0.6, right is 0 and up is 0.2. Direction 0 would give 0, so callers
    // handle the whole stick before coming here.
    switch (direction) {
        case 1:
            return std::max(0.f, v.y);
        case 2:
            return std::max(0.f, -v.y);
        case 3:
            return std::max(0.f, -v.x);
        case 4:
            return std::max(0.f, v.x);
        default:
            return 0;
    }
}

// True only in the frame that reaches the point: 0.4 to 0.5 is a press, 0.5 to 0.7 is not. An
// input that stays above the point does not press again.
bool Crossed(float before, float now) { return before < kPressPoint && now >= kPressPoint; }

// The magnitude is the length of the value, so a scalar placed in x loses its sign there.
input_detail::Sample FromValue(Vector2 v, bool pressed) { return {v, v.Magnitude(), pressed}; }

// Reads one control of one pad. Buttons take their press from the down flags, while sticks and
// triggers have theirs worked out from the axes of this frame and the previous one.
input_detail::Sample EvaluatePad(const Pad& p, const input_detail::Source& src) {
    using C = input_detail::Source::Control;
    switch (src.control) {
        case C::PadButton: {
            // A button tapped within the frame gives value 0 with the press flag set. The
            // composite Evaluate and InputAction::Update recognise a tap by exactly this pair.
            const bool held = p.held[src.index];
            return FromValue({held ? 1.f : 0.f, 0}, p.down[src.index]);
        }
        case C::Trigger: {
            // Triggers have no dead zone here: the axis value is used as it is.
            const float v = p.axis[src.index], before = p.previousAxis[src.index];
            return FromValue({v, 0}, Crossed(before, v));
        }
        case C::Stick: {
            const Vector2 now = StickValue(p.axis, src.index);
            // The earlier position goes through the same dead zone, so both sides of the
            // comparison are on one scale.
            const Vector2 before = StickValue(p.previousAxis, src.index);
            if (src.direction == 0)
                return FromValue(now, Crossed(before.Magnitude(), now.Magnitude()));
            // A single direction is pressed by its own share of the tilt. At (0.4, 0.4) the whole
            // stick has length 0.57 and is pressed, while "up" at 0.4 is not. Swinging a fully
            // tilted stick from right to up presses "up" but not the whole stick.
            const float d = DirectionOf(now, src.direction);
            return FromValue({d, 0}, Crossed(DirectionOf(before, src.direction), d));
        }
        case C::Dpad: {
            const Vector2 v = DpadValue(p);
            const int first = static_cast<int>(PadButton::DpadUp);
            if (src.direction == 0) {
                bool down = false;
                // Counts on the four d-pad buttons being consecutive, starting with DpadUp.
                for (int i = first; i < first + 4; ++i) down = down || p.down[i];
                const float m = v.Magnitude();
                return FromValue(m > 1 ? v / m : v, down);
            }
            // Up, down, left, right follow SDL's d-pad button order.
            const int button = first + src.direction - 1;
            // A single direction acts like a plain button: a tap reads 0 with the press flag set,
            // whereas the whole d-pad reads a tap as held for the frame.
            return FromValue({p.held[button] ? 1.f : 0.f, 0}, p.down[button]);
        }
        case C::AnyPad: {
            input_detail::Sample out;
            // Folds one control into the result. The strongest actuation is kept, and a press of a
            // weaker control is not lost.
            auto take = [&](float m, bool pressed) {
                out.magnitude = std::max(out.magnitude, m);
                out.pressedThisFrame = out.pressedThisFrame || pressed;
            };
            for (int i = 0; i < kPadButtonCount; ++i) take(p.held[i] ? 1.f : 0.f, p.down[i]);
            // The sticks are measured after the dead zone, so a slight drift at rest does not
            // count as use of the pad.
            for (int stick = 0; stick < 2; ++stick)
                take(StickValue(p.axis, stick).Magnitude(),
                     Crossed(StickValue(p.previousAxis, stick).Magnitude(),
                             StickValue(p.axis, stick).Magnitude()));
            // The sticks take up axes 0 to 3 and were handled above; this loop takes every axis
            // from LeftTrigger to the end as a scalar.
            for (int a = static_cast<int>(PadAxis::LeftTrigger); a < kPadAxisCount; ++a)
                take(p.axis[a], Crossed(p.previousAxis[a], p.axis[a]));
            out.value = {out.magnitude, 0};
            return out;
        }
        // Keyboard and mouse controls do not get here, because Evaluate answers them before it
        // looks at the pads.
        default:
            return {};
    }
}

}  // namespace

// ---------------------------------------------------------------- bindings

namespace input_detail {

// Splits at the first slash only, so a pad control keeps a direction that follows it:
// "Gamepad/leftStick/up" gives the device "Gamepad" and the control "leftStick/up". Names match
// exactly, case included, and anything unknown gives nullopt.
std::optional<Source> ParsePath(std::string_view path) {
    const auto slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view device = path.substr(0, slash);
    std::string_view control = path.substr(slash + 1);
    Source s;
    if (device == "Keyboard") {
        if (control == "*") {
            s.control = Source::Control::AnyKey;
            return s;
        }
        const auto it = KeyNames().find(control);
        if (it == KeyNames().end()) return std::nullopt;
        s.control = Source::Control::Key;
        // The index is the enum value itself, with which Evaluate addresses the key arrays
        // directly.
        s.index = static_cast<int>(it->second);
        return s;
    }
    if (device == "Mouse") {
        s.device = Source::Device::Mouse;
        if (control == "*") {
            s.control = Source::Control::AnyMouse;
            return s;
        }
        static const std::pair<const char*, MouseButton> buttons[] = {
            {"leftButton", MouseButton::Left},
            {"rightButton", MouseButton::Right},
            {"middleButton", MouseButton::Middle},
            {"backButton", MouseButton::Back},
            {"forwardButton", MouseButton::Forward}};
        for (const auto& [name, button] : buttons)
            if (control == name) {
                s.control = Source::Control::MouseButton;
                s.index = static_cast<int>(button);
                return s;
            }
        return std::nullopt;
    }
    s.device = Source::Device::Pad;
    static const std::pair<const char*, PadFamily> families[] = {
        {"Xbox", PadFamily::Xbox},
        {"DualShock4", PadFamily::DualShock4},
        {"DualSense", PadFamily::DualSense},
        {"SwitchPro", PadFamily::SwitchPro}};
    // "Gamepad" leaves anyFamily set and so reads every pad. A family name, as in
    // "Xbox/buttonSouth", limits the source to pads of that family.
    if (device != "Gamepad") {
        const auto* f = std::find_if(std::begin(families), std::end(families),
                                     [&](const auto& e) { return device == e.first; });
        if (f == std::end(families)) return std::nullopt;
        s.anyFamily = false;
        s.family = f->second;
    }
    if (control == "*") {
        s.control = Source::Control::AnyPad;
        return s;
    }
    // An optional direction: "leftStick/up", "dpad/left".
    if (const auto sub = control.find('/'); sub != std::string_view::npos) {
        const std::string_view dir = control.substr(sub + 1);
        control = control.substr(0, sub);
        static const char* directions[] = {"up", "down", "left", "right"};
        // Codes start at 1 because 0 stands for the whole stick or d-pad. A direction that is
        // still 0 after the loop was not recognised, and the path is refused.
        for (int i = 0; i < 4; ++i)
            if (dir == directions[i]) s.direction = i + 1;
        if (s.direction == 0) return std::nullopt;
        // Only the d-pad and the sticks have directions, so "Gamepad/leftTrigger/up" is refused
        // and not read as the trigger.
        if (control != "dpad" && control != "leftStick" && control != "rightStick")
            return std::nullopt;
    }
    if (control == "dpad") {
        s.control = Source::Control::Dpad;
        return s;
    }
    if (control == "leftStick" || control == "rightStick") {
        s.control = Source::Control::Stick;
        // This is the number of the stick, not of an axis; StickValue turns it into a pair of
        // axes.
        s.index = control == "leftStick" ? 0 : 1;
        return s;
    }
    if (control == "leftTrigger" || control == "rightTrigger") {
        s.control = Source::Control::Trigger;
        // For triggers the index is the axis number itself, unlike for sticks.
        s.index = static_cast<int>(control == "leftTrigger" ? PadAxis::LeftTrigger
                                                            : PadAxis::RightTrigger);
        return s;
    }
    static const std::pair<const char*, PadButton> buttons[] = {
        {"buttonSouth", PadButton::South},
        {"buttonEast", PadButton::East},
        {"buttonWest", PadButton::West},
        {"buttonNorth", PadButton::North},
        {"select", PadButton::Back},
        {"start", PadButton::Start},
        {"home", PadButton::Guide},
        {"leftStickPress", PadButton::LeftStick},
        {"rightStickPress", PadButton::RightStick},
        {"leftShoulder", PadButton::LeftShoulder},
        {"rightShoulder", PadButton::RightShoulder},
        {"touchpadButton", PadButton::Touchpad}};
    for (const auto& [name, button] : buttons)
        if (control == name) {
            s.control = Source::Control::PadButton;
            s.index = static_cast<int>(button);
            return s;
        }
    return std::nullopt;
}

// Keyboard and mouse are answered straight from the shared state. Pad controls fall out of the
// switch and are merged over all matching pads.
Sample Evaluate(const Source& src) {
    const auto& s = S();
    using C = Source::Control;
    switch (src.control) {
        case C::Key:
            // A key tapped within the frame reads 0 with the press flag set, the same as a pad
            // button.
            return FromValue({s.keyHeld[src.index] ? 1.f : 0.f, 0}, s.keyDown[src.index]);
        case C::AnyKey: {
            const bool any = std::find(s.keyHeld.begin(), s.keyHeld.end(), true) != s.keyHeld.end();
            return FromValue({any ? 1.f : 0.f, 0}, s.anyKeyDown);
        }
        case C::MouseButton:
            return FromValue({s.mouseHeld[src.index] ? 1.f : 0.f, 0}, s.mouseDown[src.index]);
        case C::AnyMouse: {
            const bool any =
                std::find(s.mouseHeld.begin(), s.mouseHeld.end(), true) != s.mouseHeld.end();
            const bool down =
                std::find(s.mouseDown.begin(), s.mouseDown.end(), true) != s.mouseDown.end();
            // Scrolling counts as a press but holds nothing down. With no button held the sample
            // has magnitude 0 and a press, which InputAction::Update treats as a tap.
            return FromValue({any ? 1.f : 0.f, 0}, down || s.scroll.x != 0 || s.scroll.y != 0);
        }
        default:
            break;
    }
    // Pads: the strongest matching pad gives the value; a press on any of them counts.
    Sample best;
    bool pressed = false;
    for (const auto& p : s.pads) {
        if (!src.anyFamily && p.family != src.family) continue;
        const Sample one = EvaluatePad(p, src);
        pressed = pressed || one.pressedThisFrame;
        // On equal magnitude the pad listed first wins. Without a matching pad the sample stays at
        // rest.
        if (one.magnitude > best.magnitude) best = one;
    }
    // Set after the loop, since copying the strongest pad's sample would otherwise lose a press
    // made on a weaker one.
    best.pressedThisFrame = pressed;
    return best;
}

// Compares one entry of the frame's press list with the source. A scalar control answers (1, 0),
// the whole d-pad answers with a direction, and nullopt lets the caller try its next part or
// binding.
std::optional<Vector2> PressValue(const Source& src, const Press& press) {
    using C = Source::Control;
    using D = Press::Device;
    const Vector2 one{1, 0};
    switch (src.control) {
        case C::Key:
            if (press.device == D::Key && press.code == src.index) return one;
            return std::nullopt;
        case C::AnyKey:
            if (press.device == D::Key) return one;
            return std::nullopt;
        case C::MouseButton:
            if (press.device == D::Mouse && press.code == src.index) return one;
            return std::nullopt;
        case C::AnyMouse:
            if (press.device == D::Mouse) return one;
            return std::nullopt;
        default:
            break;
    }
    // The sources left are all pad controls. The codes of different devices may overlap, so the
    // device has to be ruled out before codes are compared.
    if (press.device != D::Pad) return std::nullopt;
    // A press carries the id of its pad but not the family, which is looked up in the current pad
    // list. A press of a pad that is no longer listed matches no family.
    if (!src.anyFamily) {
        const auto& pads = S().pads;
        const auto it =
            std::find_if(pads.begin(), pads.end(), [&](const Pad& p) { return p.id == press.pad; });
        if (it == pads.end() || it->family != src.family) return std::nullopt;
    }
    switch (src.control) {
        case C::PadButton:
            if (press.code == src.index) return one;
            return std::nullopt;
        case C::AnyPad:
            return one;
        case C::Dpad: {
            // Up, down, left, right follow SDL's d-pad button order.
            const int direction = press.code - static_cast<int>(PadButton::DpadUp) + 1;
            // Other pad buttons fall outside 1 to 4 here. The code DpadUp + 2 gives direction 3,
            // left, and so unit[2], which is (-1, 0).
            if (direction < 1 || direction > 4) return std::nullopt;
            // A single direction answers as a scalar, (1, 0) even for "dpad/left". Within a
            // composite, the part code supplies the direction.
            if (src.direction != 0)
                return direction == src.direction ? std::optional(one) : std::nullopt;
            static const Vector2 unit[] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}};
            return unit[direction - 1];
        }
        // InputAction::Update makes up for this: when the action was pressed but no listed press
        // matched, it adds an entry of its own.
        default:
            return std::nullopt;  // sticks and triggers are read as levels
    }
}

}  // namespace input_detail

}  // namespace engine
