#pragma once
// The button names a prompt shows for each pad family, read from the action's bindings so a
// changed binding relabels its prompt.
#include <string>
#include <string_view>

#include "engine/input/input.h"
#include "ui/input_device_manager.h"

class DeviceButtonImage;

// How `family` prints the pad control at a binding path ("Gamepad/rightShoulder" is "RB" on an
// Xbox pad, "R1" on a PlayStation pad, "R" on a Switch pad); empty for a path it prints no name
// for (keys, whole sticks). Face buttons go by position, so a Switch pad's east button is "A".
std::string PadControlName(std::string_view path, InputDeviceManager::InputDeviceType family);

// The label of `action` for `family`: the names of its pad bindings joined by " / ", a
// composite's parts by a space ("◀ ▶"); bindings without a name are left out.
std::string PadLabel(const engine::InputAction& action, InputDeviceManager::InputDeviceType family);

// Gives a prompt its pad families' labels from `action`'s bindings.
void LabelFromBindings(DeviceButtonImage& prompt, const engine::InputAction& action);
