#pragma once
// What every scene holds: the services that live for the whole run (a later copy removes
// itself), the main camera, and the player's input with the interface's event system.
#include <vector>

#include "engine/input/input.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"

class SaveData;

struct SceneBase {
    // The save data that lives for the whole run (this scene's copy on the first load only).
    SaveData& saveData;
    engine::Camera& camera;
    engine::PlayerInput& input;
    engine::EventSystem& events;
};

// Call first in a scene's builder: later objects look these up by name when they are created.
// It also builds the debug overlay "DebugOverlay", active only when ShowDebugOverlay asked.
SceneBase BuildSceneBase();

// Call last in a scene's builder: keeps the selection on the scene's controls (those of every
// window included, since all are built by then). `notSelectables` are pointer-only controls that
// must hand the selection back at once (null entries are skipped).
void KeepSelection(const std::vector<engine::GameObject*>& notSelectables = {});
