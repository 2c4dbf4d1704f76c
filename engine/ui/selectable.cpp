// Selectables, buttons and their navigation.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/ui/ui.h"
#include "engine/ui/ui_internal.h"

namespace engine {

// Keeps the list of enabled controls and turns pointer and selection events into three flags, from
// which one visual state is worked out and faded in on the target graphic. A move event looks for
// a neighbour, by explicit links or by position, and asks the event system to select it; the
// system's OnDeselect and OnSelect calls then update the flags on both controls. Button builds on
// this by raising its click event for a left click or a submit.
GameObject* BaseEventData::selectedObject() const {
    return eventSystem ? eventSystem->currentSelectedGameObject() : nullptr;
}

namespace {
std::vector<Selectable*>& Selectables() {
    static std::vector<Selectable*> list;
    return list;
}

Color Multiply(Color c, float k) { return {c.r * k, c.g * k, c.b * k, c.a * k}; }

// The point on a rectangle's edge in direction `dir` (local space), as navigation measures.
Vector2 PointOnRectEdge(const Rect& r, Vector2 dir) {
    const Vector2 center{r.x + r.width * 0.5f, r.y + r.height * 0.5f};
    // Scaling by the larger part carries the point out to the edge: for a 100 by 40 rectangle,
    // (0.6, 0.8) becomes (0.75, 1), which is 37.5 to the side and 20 up from the centre. A zero
    // direction gives the centre.
    const float m = std::max(std::fabs(dir.x), std::fabs(dir.y));
    if (m <= 0) return center;
    dir = dir / m;
    return {center.x + r.width * 0.5f * dir.x, center.y + r.height * 0.5f * dir.y};
}

// Turns counterclockwise with y up: (1, 0) by 90 degrees is (0, 1).
Vector2 RotateBy(Vector2 v, float degrees) {
    const float r = degrees * Mathf::PI / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}
}  // namespace

const std::vector<Selectable*>& Selectable::allSelectables() { return Selectables(); }

void Selectable::Awake() {
    // A graphic that was set beforehand is kept.
    if (!_targetGraphic) _targetGraphic = GetComponent<Graphic>();
}

void Selectable::OnEnable() {
    auto& l = Selectables();
    if (std::find(l.begin(), l.end(), this) == l.end()) l.push_back(this);
    // A control enabled while already selected gets no new OnSelect, so the flag is read from the
    // event system.
    if (auto* es = EventSystem::current(); es && es->currentSelectedGameObject() == &gameObject())
        _hasSelection = true;
    _isPointerDown = false;
    // Instant, so the control appears in its colour without fading from an old one.
    EvaluateAndTransition(true);
}

void Selectable::OnDisable() {
    std::erase(Selectables(), this);
    _isPointerInside = false;
    _isPointerDown = false;
    _hasSelection = false;
    // Called directly, since EvaluateAndTransition does nothing on a control that is not active
    // and enabled.
    DoStateTransition(SelectionState::Normal, true);
}

// The list holds raw pointers that searches walk through, so a destroyed control must not stay in
// it.
Selectable::~Selectable() { std::erase(Selectables(), this); }

void Selectable::SetInteractable(bool v) {
    if (_interactable == v) return;
    _interactable = v;
    if (!v) {
        // A control that can no longer be used gives up the selection. The new value is stored
        // before this, so OnDeselect already sees the control as disabled.
        if (auto* es = EventSystem::current();
            es && es->currentSelectedGameObject() == &gameObject())
            es->SetSelectedGameObject(nullptr);
    }
    EvaluateAndTransition();
}

bool Selectable::IsInteractable() const {
    // A canvas group can block the control even when its own flag allows it.
    return _interactable && CanvasGroup::AllowsInteraction(gameObject());
}

bool Selectable::IsPressed() const {
    return isActiveAndEnabled() && IsInteractable() && _isPointerDown;
}

bool Selectable::IsHighlighted() const {
    return isActiveAndEnabled() && IsInteractable() && _isPointerInside && !_isPointerDown &&
           !_hasSelection;
}

// The order of the tests is the priority: a control that is pressed, selected and under the
// pointer shows as pressed, and one that is not interactable shows as disabled whatever its flags
// say.
SelectionState Selectable::currentSelectionState() const {
    if (!IsInteractable()) return SelectionState::Disabled;
    if (_isPointerDown) return SelectionState::Pressed;
    if (_hasSelection) return SelectionState::Selected;
    if (_isPointerInside) return SelectionState::Highlighted;
    return SelectionState::Normal;
}

void Selectable::EvaluateAndTransition(bool instant) {
    if (!isActiveAndEnabled()) return;
    DoStateTransition(currentSelectionState(), instant);
}

void Selectable::DoStateTransition(SelectionState state, bool instant) {
    Graphic* g = _targetGraphic.get();
    // Without a graphic the flags still work; only the colour change is left out.
    if (!g) return;
    Color c = colors.normalColor;
    switch (state) {
        case SelectionState::Normal:
            c = colors.normalColor;
            break;
        case SelectionState::Highlighted:
            c = colors.highlightedColor;
            break;
        case SelectionState::Pressed:
            c = colors.pressedColor;
            break;
        case SelectionState::Selected:
            c = colors.selectedColor;
            break;
        case SelectionState::Disabled:
            c = colors.disabledColor;
            break;
    }
    g->CrossFadeColor(Multiply(c, colors.colorMultiplier), instant ? 0 : colors.fadeDuration, true);
}

void Selectable::Select() {
    auto* es = EventSystem::current();
    // Returns quietly when called from a select or deselect handler, where SetSelectedGameObject
    // would log an error.
    if (!es || es->alreadySelecting()) return;
    es->SetSelectedGameObject(&gameObject());
}

void Selectable::OnPointerDown(PointerEventData& e) {
    if (e.button != PointerButton::Left) return;
    // With navigation mode None a press does not select the control, though it still shows as
    // pressed.
    if (IsInteractable() && navigation.mode != Navigation::Mode::None && e.eventSystem)
        e.eventSystem->SetSelectedGameObject(&gameObject());
    // Set even when not interactable; the state and IsPressed test that themselves.
    _isPointerDown = true;
    EvaluateAndTransition();
}

void Selectable::OnPointerUp(PointerEventData& e) {
    if (e.button != PointerButton::Left) return;
    _isPointerDown = false;
    EvaluateAndTransition();
}

void Selectable::OnPointerEnter(PointerEventData&) {
    _isPointerInside = true;
    EvaluateAndTransition();
}

void Selectable::OnPointerExit(PointerEventData&) {
    _isPointerInside = false;
    EvaluateAndTransition();
}

void Selectable::OnSelect(BaseEventData&) {
    _hasSelection = true;
    EvaluateAndTransition();
}

void Selectable::OnDeselect(BaseEventData&) {
    _hasSelection = false;
    EvaluateAndTransition();
}

void Selectable::OnMove(AxisEventData& e) {
    Selectable* next = nullptr;
    switch (e.moveDir) {
        case MoveDirection::Left:
            next = FindSelectableOnLeft();
            break;
        case MoveDirection::Right:
            next = FindSelectableOnRight();
            break;
        case MoveDirection::Up:
            next = FindSelectableOnUp();
            break;
        case MoveDirection::Down:
            next = FindSelectableOnDown();
            break;
        case MoveDirection::None:
            break;
    }
    // With no neighbour to go to, the selection stays where it is.
    if (next && next->IsNavigable() && e.eventSystem)
        e.eventSystem->SetSelectedGameObject(&next->gameObject());
}

// Searches the listed controls for the best one in a world-space direction. Null for a zero
// direction or when nothing lies ahead.
Selectable* Selectable::FindSelectable(Vector2 dir) const {
    const float len = dir.Magnitude();
    if (len <= 0) return nullptr;
    dir = dir / len;
    const Transform& t = transform();
    // The search starts from this control's edge facing the direction.
    const Vector2 localDir = RotateBy(dir, -t.rotation());
    // Without a RectTransform the rectangle is empty and the search starts from the control's own
    // position.
    Rect r{};
    if (auto* rt = GetComponent<RectTransform>()) r = rt->rect();
    const Vector3 from = t.TransformPoint(PointOnRectEdge(r, localDir));
    float best = -std::numeric_limits<float>::infinity();
    Selectable* found = nullptr;
    for (Selectable* s : Selectables()) {
        if (s == this || !s->IsNavigable()) continue;
        Rect sr{};
        if (auto* rt = s->GetComponent<RectTransform>()) sr = rt->rect();
        const Vector3 c =
            s->transform().TransformPoint({sr.x + sr.width * 0.5f, sr.y + sr.height * 0.5f, 0});
        const Vector2 v{c.x - from.x, c.y - from.y};
        const float dot = dir.x * v.x + dir.y * v.y;
        // Skips what lies behind the starting edge or exactly sideways. It also rules out a zero
        // distance, which would divide by zero below.
        if (dot <= 0) continue;
        // Favour what lies straight ahead and near.
        const float score = dot / (v.x * v.x + v.y * v.y);
        // A centre straight ahead at 100 scores 100 / 10000 = 0.01, and so does one at (50, 50)
        // with 50 / 5000: being off the line has to be made up for by being nearer. On a tie, the
        // control earlier in the list stays.
        if (score > best) {
            best = score;
            found = s;
        }
    }
    return found;
}

namespace {
bool Horizontal(Navigation::Mode m) {
    return m == Navigation::Mode::Horizontal || m == Navigation::Mode::Automatic;
}
bool Vertical(Navigation::Mode m) {
    return m == Navigation::Mode::Vertical || m == Navigation::Mode::Automatic;
}

// Follows an explicit chain from `from` past neighbours that cannot take the selection now; a
// loop in the chain ends the search.
Selectable* FollowExplicit(const Selectable& from,
                           ComponentRef<Selectable> Navigation::*neighbour) {
    // The start counts as seen, so a chain that leads back to it ends with null instead of running
    // on.
    std::vector<const Selectable*> seen{&from};
    for (Selectable* next = (from.navigation.*neighbour).get(); next;
         next = (next->navigation.*neighbour).get()) {
        if (std::find(seen.begin(), seen.end(), next) != seen.end()) return nullptr;
        // Stops at the first usable one: if A points to B and B to C, and B is disabled, moving
        // from A reaches C.
        if (next->IsNavigable()) return next;
        seen.push_back(next);
    }
    return nullptr;
}
}  // namespace

// Explicit mode uses only the links and does not fall back to the search by position. Otherwise
// the mode must allow this axis.
Selectable* Selectable::FindSelectableOnLeft() const {
    if (navigation.mode == Navigation::Mode::Explicit)
        return FollowExplicit(*this, &Navigation::selectOnLeft);
    // The direction turns with the control, so left means the control's own left side, even when
    // it is rotated.
    return Horizontal(navigation.mode) ? FindSelectable(RotateBy({-1, 0}, transform().rotation()))
                                       : nullptr;
}
Selectable* Selectable::FindSelectableOnRight() const {
    if (navigation.mode == Navigation::Mode::Explicit)
        return FollowExplicit(*this, &Navigation::selectOnRight);
    return Horizontal(navigation.mode) ? FindSelectable(RotateBy({1, 0}, transform().rotation()))
                                       : nullptr;
}
Selectable* Selectable::FindSelectableOnUp() const {
    if (navigation.mode == Navigation::Mode::Explicit)
        return FollowExplicit(*this, &Navigation::selectOnUp);
    return Vertical(navigation.mode) ? FindSelectable(RotateBy({0, 1}, transform().rotation()))
                                     : nullptr;
}
Selectable* Selectable::FindSelectableOnDown() const {
    if (navigation.mode == Navigation::Mode::Explicit)
        return FollowExplicit(*this, &Navigation::selectOnDown);
    return Vertical(navigation.mode) ? FindSelectable(RotateBy({0, -1}, transform().rotation()))
                                     : nullptr;
}

// ---------------------------------------------------------------- Button

void Button::Press() {
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    onClick.Invoke();
}

void Button::OnPointerClick(PointerEventData& e) {
    if (e.button != PointerButton::Left) return;
    Press();
}

Routine Button::FinishSubmit(float seconds) {
    // Real time, so the flash also ends while game time stands still.
    co_await WaitRealtime(seconds);
    // Works the state out afresh, since selection or pointer may have changed during the wait.
    EvaluateAndTransition();
}

void Button::OnSubmit(BaseEventData&) {
    Press();
    // Tested again because a click handler may have disabled the button or closed its panel; the
    // flash would then paint over the right colour.
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    // Flash the pressed colour, then go back to the current state.
    DoStateTransition(SelectionState::Pressed, false);
    StartCoroutine(FinishSubmit(colors.fadeDuration));
}

}  // namespace engine
