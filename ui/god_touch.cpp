/*
 * Reduces the left mouse button or the first touch to began, moved and ended phases, and derives
 * positions from the same input. GetPhase advances static flags shared by all callers, and in
 * mouse mode several position readers call it again. The order of reads within a frame therefore
 * matters: on the release frame the first read gets Ended and clears the flag, so a GetPosition
 * after it gives zero, while GetEndPosition still holds the release point.
 */
#include "ui/god_touch.h"

#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"

#if defined(__APPLE__)
#include <TargetConditionals.h>
#endif

#if defined(__ANDROID__)
bool GodTouch::IsAndroid = true;
#else
bool GodTouch::IsAndroid = false;
#endif
#if defined(__APPLE__) && TARGET_OS_IPHONE
bool GodTouch::IsIOS = true;
#else
bool GodTouch::IsIOS = false;
#endif
bool GodTouch::IsEditor = !GodTouch::IsAndroid && !GodTouch::IsIOS;

namespace {

using engine::Input;
using engine::MouseButton;
using engine::Vector3;

Vector3 Mouse() { return Input::mousePosition(); }

bool PointerOverInterface() {
    const auto* es = engine::EventSystem::current();
    return es && es->IsPointerOverGameObject();
}

// Any raycast hit under the finger counts as interface.
bool FingerOverInterface(const engine::Touch& t) {
    const auto* es = engine::EventSystem::current();
    return es && !es->RaycastAll(t.position).empty();
}

Vector3 World(Vector3 screen) {
    const engine::Camera* cam = engine::Camera::main();
    return cam ? cam->ScreenToWorldPoint(screen) * 100 : Vector3{};
}

// The pixel position becomes a percentage of the screen: x 960 on a width of 1920 gives 50. The
// size check prevents a division by zero.
Vector3 View(Vector3 screen) {
    const int w = engine::Screen::width(), h = engine::Screen::height();
    if (!engine::Camera::main() || w <= 0 || h <= 0) return {};
    return Vector3{screen.x / w, screen.y / h, screen.z} * 100;
}

bool TouchMode() { return !GodTouch::IsEditor; }

}  // namespace

GodPhase GodTouch::GetPhase() {
    if (!TouchMode()) {
        const bool over = PointerOverInterface();
        const bool down = Input::GetMouseButtonDown(MouseButton::Left);
        const bool up = Input::GetMouseButtonUp(MouseButton::Left);
        // A press on the interface still returns Began below; this flag only withholds Ended from
        // a release on the interface.
        if (over && down) touchUI = true;
        // The touch flag stays set on this path, but Moved also needs the button held, so reads
        // give None until the next press.
        if (over && up && touchUI) {
            touchUI = false;
            return GodPhase::None;
        }
        if (down) {
            touch = true;
            prebPosition = Mouse();
            return GodPhase::Began;
        }
        // A held button counts as Moved even when the mouse stands still.
        if (Input::GetMouseButton(MouseButton::Left) && touch) return GodPhase::Moved;
        if (up && touch) {
            endPosition = Mouse();
            touch = false;
            return GodPhase::Ended;
        }
        return GodPhase::None;
    }

    if (Input::touchCount() == 0) {
        // In touch mode at most one of the two flags is set, so clearing one is enough. This also
        // drops a touch that vanished without an Ended phase.
        if (touchUI)
            touchUI = false;
        else if (touch)
            touch = false;
        return GodPhase::None;
    }
    const engine::Touch first = Input::GetTouch(0);
    // Tested only while no touch is followed, so a finger that began on the scene may slide across
    // a control and keep its phases.
    if (!touchUI && !touch && FingerOverInterface(first)) touchUI = true;
    if (touchUI) return GodPhase::None;
    touchPhase = first.phase;
    switch (first.phase) {
        case engine::TouchPhase::Began:
            touch = true;
            return GodPhase::Began;
        case engine::TouchPhase::Moved:
            return touch ? GodPhase::Moved : GodPhase::None;
        case engine::TouchPhase::Ended:
            if (!touch) return GodPhase::None;
            touch = false;
            return GodPhase::Ended;
        // A resting finger reads None but stays followed, so its next movement is Moved again.
        default:
            return GodPhase::None;
    }
}

namespace {
// The first touch's position, zero without a touch.
Vector3 TouchPosition() {
    return Input::touchCount() > 0 ? Vector3(Input::GetTouch(0).position) : Vector3{};
}
}  // namespace

Vector3 GodTouch::GetPosition() {
    if (TouchMode()) return TouchPosition();
    return GetPhase() != GodPhase::None ? Mouse() : Vector3{};
}

// In mouse mode the last release point persists until the next release; in touch mode this is the
// current touch, zero once the finger is gone.
Vector3 GodTouch::GetEndPosition() { return TouchMode() ? TouchPosition() : endPosition; }

Vector3 GodTouch::GetWorldPosition() {
    if (TouchMode()) return Input::touchCount() > 0 ? World(TouchPosition()) : Vector3{};
    return GetPhase() != GodPhase::None ? World(Mouse()) : Vector3{};
}

Vector3 GodTouch::GetWorldEndPosition() {
    if (TouchMode()) return GetWorldPosition();
    return World(endPosition);
}

Vector3 GodTouch::GetViewPosition() {
    if (TouchMode()) return Input::touchCount() > 0 ? View(TouchPosition()) : Vector3{};
    return GetPhase() != GodPhase::None ? View(Mouse()) : Vector3{};
}

Vector3 GodTouch::GetViewEndPosition() {
    if (TouchMode()) return GetViewPosition();
    return View(endPosition);
}

Vector3 GodTouch::GetDeltaPosition() {
    if (TouchMode()) {
        return Input::touchCount() > 0 ? Vector3(Input::GetTouch(0).deltaPosition) : Vector3{};
    }
    if (GetPhase() == GodPhase::None) return {};
    // GetPhase sets the reference on a press and each read moves it on: mouse x at 100 on the
    // press, then 110 and 125, gives 0, 10 and 15. A second read in the same frame gives zero.
    const Vector3 delta = Mouse() - prebPosition;
    prebPosition = Mouse();
    return delta;
}
