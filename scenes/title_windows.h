#pragma once
// Builders of the title scene's windows and services, called from its builder (and from tests
// that build a window on its own).
#include "engine/core/core.h"
#include "ui/layout.h"

// Makes the root object "NameEntry" with its component in the active scene.
engine::GameObject& BuildNameEntry();

// Makes the settings dialog "OptionDialog" on `canvas` (overlay or world space: the cursor's
// rows are world points seen through the main camera), closed, with its rows, check boxes
// "BGMMute", "SEMute" and "Full", steppers, name field and rename button. Must run inside the
// scene's builder, after the objects "SoundManager" and "PlayerInput" (the scene's PlayerInput
// with the actions "Navigate", "Submit" and "Cancel") exist.
void BuildOptionDialog(engine::GameObject& canvas);

// Makes the score book "ScoreDialog" on `canvas` (an overlay canvas), closed, with a close
// button bound to the framework's close. The objects "SoundManager" and "SaveData" must exist.
void BuildScoreDialog(engine::GameObject& canvas);

// Makes the room panel and the four room dialogs of the title scene.
//
// The panel: a world-space canvas "RoomCanvas" (root object, drawn under the overlays) holding
// the object "RoomManager", with the panels "RoomOff" (buttons "CreateRoomButton",
// "JoinRoomButton") and "RoomOn" (labels "RoomNoText", "RoomPassText" with its show toggle
// "ShowPassButton", buttons "ExitRoomButton", "DelRoomButton"), both placed out of sight.
// `roomOpeners` are the four buttons' listeners, by their hooks "CreateRoom", "JoinRoom",
// "ExitRoom" and "DelRoom".
//
// The dialogs, on `canvas` (an overlay canvas, closed at creation): "RoomDialog",
// "JoinRoomDialog", "ExitRoomDialog", "DelRoomDialog". Their own controls are bound here. The
// scene must also hold "SoundManager" and "LoadingDialog" before these are created.
void BuildRoomManager(engine::GameObject& canvas, const layout::Hooks& roomOpeners);
