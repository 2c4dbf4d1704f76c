#pragma once
// Private to engine/input: bindings resolved to controls, and the hooks between the device state
// (input.cpp) and the actions (input_actions.cpp).
#include <optional>
#include <string_view>
#include <vector>

#include "engine/input/input.h"

namespace engine::input_detail {

inline constexpr float kPressPoint = 0.5f;

// One control (or a family of controls) that a path names.
struct Source {
    enum class Device { Keyboard, Mouse, Pad };
    enum class Control {
        Key,
        AnyKey,
        MouseButton,
        AnyMouse,
        PadButton,
        Trigger,
        Stick,
        Dpad,
        AnyPad
    };
    Device device = Device::Keyboard;
    Control control = Control::Key;
    bool anyFamily = true;  // pads: every pad, else only `family`
    PadFamily family = PadFamily::Other;
    int index = 0;  // key, mouse button, pad button, trigger axis or stick (0 left, 1 right)
    // Sticks and the d-pad: 0 both axes, else one direction 1 up, 2 down, 3 left, 4 right.
    int direction = 0;
};
std::optional<Source> ParsePath(std::string_view path);

// A control's state in this frame: its value (scalars in x), its actuation and whether it was
// pressed (crossed the press point or went down) during the frame.
struct Sample {
    Vector2 value;
    float magnitude = 0;
    bool pressedThisFrame = false;
};
Sample Evaluate(const Source& source);

// What `source` reads from one of the frame's presses: its value, or nothing when the press is
// not of a control it names. Sticks and triggers have no presses; they are read as levels.
struct Press;
std::optional<Vector2> PressValue(const Source& source, const Press& press);

struct CompiledBinding {
    enum class Kind { Single, Vector2D, Axis1D };
    Kind kind = Kind::Single;
    std::vector<std::pair<int, Source>> parts;  // composite: part code; single: one entry, code 0
};
// Unknown paths and part names are left out and reported; nullopt when nothing is left.
std::optional<CompiledBinding> Compile(const InputBinding& binding, std::string_view actionName);
Sample Evaluate(const CompiledBinding& binding);
// A composite reads a press of one of its parts as that part's direction.
std::optional<Vector2> PressValue(const CompiledBinding& binding, const Press& press);

// The enabled actions, updated once per frame by the input system.
void Register(InputAction* action);
void Unregister(InputAction* action);
bool IsRegistered(const InputAction* action);
void UpdateActions();

}  // namespace engine::input_detail

namespace engine {
struct InputActionAccess {
    static void Update(InputAction& action) { action.Update(); }
};
struct InputAction::Compiled {
    std::vector<input_detail::CompiledBinding> bindings;
};
}  // namespace engine
