/*
 * Slides the screenshot notice in and out as one tween sequence, with each target point converted
 * to the space its canvas uses.
 */
#include "game/move_screenshot.h"

#include "engine/render/render.h"

using engine::Tweens;

void MoveScreenshot::Awake() { _image = GetComponent<engine::Image>(); }

engine::Vector3 MoveScreenshot::Place(engine::Vector3 world) const {
    auto* rect = gameObject().GetComponent<engine::RectTransform>();
    engine::Canvas* canvas = nullptr;
    if (auto* image = _image.get()) canvas = image->canvas();
    const bool overlay =
        rect && canvas && canvas->renderMode() == engine::Canvas::RenderMode::ScreenSpaceOverlay;
    // Both the overlay canvas and a main camera are needed for the conversion; otherwise the world
    // point is used unchanged.
    const engine::Camera* cam = engine::Camera::main();
    if (!overlay || !cam) return world;
    const engine::Vector3 s = cam->WorldToScreenPoint(world);
    return {s.x, s.y, 0};
}

void MoveScreenshot::MoveUp() {
    // The old sequence is stopped first, or two of them would move the same transform.
    if (_sequence) _sequence->Kill();
    _sequence = Tweens::NewSequence();
    _sequence->Append(Tweens::Move(transform(), Place(kShown), 0.3f))
        ->AppendInterval(2.0f)
        ->Append(Tweens::Move(transform(), Place(kHidden), 0.6f));
    _sequence->SetLink(gameObject());
}
