/*
 * Sizes orthographic cameras to the screen's shape and moves elements to keep their distance from
 * its edges. Both camera components go through one helper that remembers the last aspect and does
 * nothing while it is unchanged; one runs at Start on phones, the other at Awake and, if flagged,
 * on every frame. InterfaceAdjustment works once, in Awake, from the screen bounds in Bridge, so
 * these must be set before it wakes.
 */
#include "ui/screen_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/platform/screen.h"
#include "engine/ui/ui.h"
#include "globals/bridge.h"

using namespace engine;

namespace {
// Height over width, not the more usual inverse: 1920 by 1080 gives 0.5625. A width of zero gives
// 0.
float ScreenAspect() {
    const int w = Screen::width();
    return w > 0 ? static_cast<float>(Screen::height()) / static_cast<float>(w) : 0.f;
}

// Shared by both components: stop on an unchanged aspect, else size the camera.
template <class BaseType>
void Apply(Component& self, Camera*& camera, float& currentAspect, BaseType base, float baseWidth,
           float baseHeight, float pixelPerUnit) {
    const float a = ScreenAspect();
    if (ApproximatelyEqual(a, currentAspect)) return;
    currentAspect = a;
    // Looked up once; the reference parameter stores the result in the calling component.
    if (!camera) camera = self.GetComponent<Camera>();
    if (!camera) return;  // the scene must give the object a camera
    camera->SetOrthographicSize(
        FittedOrthographicSize(base, baseWidth, baseHeight, pixelPerUnit, a));
}
}  // namespace

bool ApproximatelyEqual(float a, float b) {
    // The tolerance is relative: near 0.5625, differences below about 5.6e-7 count as equal. The
    // tiny second term is what makes two zeros equal, since a bare relative tolerance would be 0
    // there.
    return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)),
                                       std::numeric_limits<float>::denorm_min() * 8);
}

// ---------------------------------------------------------------- CameraUpdater

void CameraUpdater::Start() { ApplyFor(CurrentPlayerPlatform()); }

void CameraUpdater::ApplyFor(PlayerPlatform platform) {
    // On other platforms the camera keeps the size set in the scene.
    if (platform == PlayerPlatform::Android || platform == PlayerPlatform::IPhone)
        UpdateOrthographicSize();
}

void CameraUpdater::UpdateOrthographicSize() {
    Apply(*this, _camera, _currentAspect, _baseType, _baseWidth, _baseHeight, _pixelPerUnit);
}

// ---------------------------------------------------------------- CameraSizeUpdater

void CameraSizeUpdater::Awake() {
    // Added before the sizing call, which gives up without a camera.
    if (!GetComponent<Camera>()) gameObject().AddComponent<Camera>();
    UpdateOrthographicSize();
}

void CameraSizeUpdater::Update() {
    if (_isAlwaysUpdate) UpdateOrthographicSize();
}

void CameraSizeUpdater::UpdateOrthographicSize() {
    Apply(*this, _camera, _currentAspect, _baseType, _baseWidth, _baseHeight, _pixelPerUnit);
}

// ---------------------------------------------------------------- InterfaceAdjustment

void InterfaceAdjustment::Awake() {
    auto* rect = GetComponent<RectTransform>();
    auto* renderer = GetComponent<SpriteRenderer>();
    const Vector3 p = transform().localPosition();
    Vector2 min = Bridge::screenMinSize, max = Bridge::screenMaxSize;

    // Without a RectTransform a base width of 1920 becomes 19.2, while the local position is used
    // unscaled. The fields are scaled in place, so a second run would shrink them again.
    if (!rect) {
        // World units: everything given in design units is scaled to them.
        baseSize = baseSize * 0.01f;
        basePivot = basePivot * 0.01f;
        min = min * 0.01f;
        max = max * 0.01f;
        const Rect drawn = renderer ? renderer->bounds() : Rect{};
        if (pivotX == PivotX::Left || pivotX == PivotX::Right) offsetSize.x = drawn.width * 0.5f;
        if (pivotY == PivotY::Top || pivotY == PivotY::Bottom) offsetSize.y = drawn.height * 0.5f;
    } else {
        const Rect r = rect->rect();
        if (pivotX == PivotX::Left || pivotX == PivotX::Right) offsetSize.x = r.width * 0.5f;
        if (pivotY == PivotY::Top || pivotY == PivotY::Bottom) offsetSize.y = r.height * 0.5f;
    }
    // A nonzero base pivot replaces the half size found above; zero on an axis keeps it.
    if (basePivot.x != 0) offsetSize.x = basePivot.x;
    if (basePivot.y != 0) offsetSize.y = basePivot.y;

    if (move != Move::Distance) return;
    // The axes are independent: one without a matching fit keeps its scene coordinate, and z is
    // passed through.
    float x = p.x, y = p.y;
    switch (fitX) {
        case FitX::Left:
            // Keeps the distance to the design edge: with base width 1920 and x at -900 the
            // element is 60 from the edge at -960, so a screen edge at -1200 puts it at -1140,
            // plus the offset.
            x = min.x - (baseSize.x * -0.5f - p.x) + offsetSize.x;
            break;
        // The offset is added on this side too: scenes lay their elements out by that rule.
        case FitX::Right:
            x = max.x - (baseSize.x * 0.5f - p.x) + offsetSize.x;
            break;
        default:
            break;
    }
    switch (fitY) {
        case FitY::Top:
            // The offset is subtracted at the top and added at the bottom, so a positive one moves
            // the element inward on both.
            y = max.y - (baseSize.y * 0.5f - p.y) - offsetSize.y;
            break;
        case FitY::Bottom:
            y = min.y - (baseSize.y * -0.5f - p.y) + offsetSize.y;
            break;
        default:
            break;
    }
    transform().SetLocalPosition({x, y, p.z});
}

void PinToEdge(GameObject& element, InterfaceAdjustment::FitX fitX,
               InterfaceAdjustment::FitY fitY) {
    auto& pin = element.AddComponent<InterfaceAdjustment>();
    // Puts the design edges 960 to either side of the centre and 540 above and below it, the lines
    // from which distances are kept.
    pin.baseSize = {1920, 1080};
    pin.move = InterfaceAdjustment::Move::Distance;
    pin.fitX = fitX;
    pin.fitY = fitY;
}
