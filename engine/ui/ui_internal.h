#pragma once
// Private to engine/ui: the interface's engine system, the tree walk shared by drawing and
// raycasts, and the camera conversions.
#include <functional>
#include <vector>

#include "engine/ui/ui.h"

namespace engine {

// Friend of Graphic: sets draw depths and draws.
class UiPass {
  public:
    static void SetDepth(Graphic& g, int depth) { g._depth = depth; }
    static void Draw(Graphic& g, const Camera* cam) { g.Draw(cam); }
};

}  // namespace engine

namespace engine::ui_internal {

// Registers the interface's engine system (overlay fitting each frame, drawing) once.
void EnsureSystem();

// Canvases that are not inside another canvas, enabled and active, back to front: world
// canvases first, then overlays, each kind by sorting order (ties: order of enabling).
std::vector<Canvas*> RootCanvases();

// Visits the enabled graphics of an active canvas tree in draw order (parents before children,
// earlier siblings first).
void ForEachGraphic(Canvas& canvas, const std::function<void(Graphic&)>& visit);

// Every raycast target under a screen point, topmost first.
std::vector<RaycastResult> Raycast(Vector2 screen);

// The camera a world canvas is seen through: its own, else the main camera; may be null.
Camera* CameraFor(const Canvas& canvas);

// The world-pass drawer of a world canvas (ui_draw.cpp); the canvas registers it.
std::unique_ptr<WorldDrawer> MakeWorldDrawer(Canvas& canvas);
// Draws the overlay canvases (the overlay painter).
void DrawOverlays();

}  // namespace engine::ui_internal
