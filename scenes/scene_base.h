#pragma once
// What every scene holds: the services that live for the whole run (a later copy removes
// itself), the main camera, and the player's input with the interface's event system.
#include "engine/input/input.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"

class SaveData;

struct SceneBase {
    SaveData& saveData;
    engine::Camera& camera;
    engine::PlayerInput& input;
    engine::EventSystem& events;
};

// Call first in a scene's builder: later objects look these up by name when they are created.
SceneBase BuildSceneBase();
