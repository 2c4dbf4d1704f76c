/*
 * Turns an action's bindings into the button text of each pad family. LabelFromBindings asks
 * PadLabel for three labels, PadLabel walks the bindings and asks PadControlName about each
 * control, and that picks the family's column from the path's row in a constant table. A control
 * without a name travels as an empty string, which Append drops along with its separator.
 */
#include "ui/pad_labels.h"

#include <array>
#include <map>

#include "ui/widgets.h"

using Type = InputDeviceManager::InputDeviceType;

namespace {

// Xbox, PlayStation, Switch.
const std::map<std::string, std::array<const char*, 3>, std::less<>> kNames = {
    {"Gamepad/buttonSouth", {"A", "✕", "B"}},    {"Gamepad/buttonEast", {"B", "○", "A"}},
    {"Gamepad/buttonWest", {"X", "□", "Y"}},     {"Gamepad/buttonNorth", {"Y", "△", "X"}},
    {"Gamepad/leftShoulder", {"LB", "L1", "L"}}, {"Gamepad/rightShoulder", {"RB", "R1", "R"}},
    {"Gamepad/leftTrigger", {"LT", "L2", "ZL"}}, {"Gamepad/rightTrigger", {"RT", "R2", "ZR"}},
    {"Gamepad/dpad/up", {"▲", "▲", "▲"}},        {"Gamepad/dpad/down", {"▼", "▼", "▼"}},
    {"Gamepad/dpad/left", {"◀", "◀", "◀"}},      {"Gamepad/dpad/right", {"▶", "▶", "▶"}},
};

// The index into a row of kNames, or -1 for the keyboard, which has no column; test for -1 before
// indexing.
int Column(Type family) {
    switch (family) {
        case Type::Xbox:
            return 0;
        case Type::DualShock4:
        case Type::DualSense:
            return 1;
        case Type::Switch:
            return 2;
        case Type::Keyboard:
            break;
    }
    return -1;
}

// The separator goes in just between two non-empty names, so a key binding among pad bindings
// leaves no stray " / ".
void Append(std::string& out, const std::string& name, const char* separator) {
    if (name.empty()) return;
    if (!out.empty()) out += separator;
    out += name;
}

}  // namespace

std::string PadControlName(std::string_view path, Type family) {
    const int column = Column(family);
    // The map's std::less<> lets find take the string_view without building a std::string.
    auto found = kNames.find(path);
    if (column < 0 || found == kNames.end()) return "";
    return found->second[column];
}

std::string PadLabel(const engine::InputAction& action, Type family) {
    std::string label;
    for (const engine::InputBinding& b : action.bindings()) {
        std::string names;
        // Parts named other than these six are skipped.
        if (b.composite.empty())
            names = PadControlName(b.path, family);
        else
            // In reading order, whatever order the file gave the parts in.
            for (const char* part : {"up", "down", "left", "negative", "right", "positive"})
                for (const auto& [name, path] : b.parts)
                    if (name == part) Append(names, PadControlName(path, family), " ");
        Append(label, names, " / ");
    }
    return label;
}

void LabelFromBindings(DeviceButtonImage& prompt, const engine::InputAction& action) {
    // DualShock4 stands for both PlayStation pads, which share column 1.
    prompt.xbox = PadLabel(action, Type::Xbox);
    prompt.playstation = PadLabel(action, Type::DualShock4);
    prompt.nintendo = PadLabel(action, Type::Switch);
}
