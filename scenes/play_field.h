#pragma once
// The play field as data (assets/game/play_field.json, read when the play scene is built): the
// box's geometry, the drop cursor's height, the pictures of both, each cat kind and the physics
// materials. A value missing, misspelt or of the wrong type throws layout::Error naming the file
// and the entry.
#include <array>
#include <string>
#include <string_view>

#include "engine/core/core.h"
#include "engine/physics/physics.h"

namespace play_field {

struct Picture {
    std::string sprite, layer;
    int order = 0;
    float scale = 1;
};

// A collider outline: `points` points on an ellipse of half axes a, b turned by `degrees`.
struct Outline {
    float a = 0, b = 0, degrees = 0;
    int points = 0;
};

struct CatKind {
    float scale = 0;  // template scale: the picture is 2 x 2 world units at scale 1
    int point = 0;    // base points when erased
    int size = 0;     // growth class
    float mass = 0;
    Outline outline;
};

struct Field {
    // World units; the camera shows 19.2 x 10.8 around the origin.
    float boxY = 0;            // centre of the box picture
    float innerHalfWidth = 0;  // the largest held cat at the cursor bounds stays inside
    float floorTop = 0;        // world y of the floor's upper face
    float floorWidth = 0, floorThickness = 0;
    float wallThickness = 0, wallTop = 0;
    float sensorBottom = 0;  // a cat pushed up to here ends the game
    float sensorThickness = 0;
    engine::PhysicsMaterial2D boxMaterial;
    float cursorY = 0;
    float markerHeight = 0;  // the marker's height over the cursor
    Picture boxBack, boxFrame, sensorLine, guideLine, marker;
    std::array<CatKind, 9> cats;  // kinds 1..9
    engine::PhysicsMaterial2D catMaterial;
};

// Reads and checks assets/game/<file>.
Field Load(const std::string& file = "play_field.json");
// The same for text already read.
Field Parse(std::string_view json, const std::string& file);

}  // namespace play_field
