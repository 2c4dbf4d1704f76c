// The event system: selection, pointer raycasts and events, navigation, submit and cancel.
#include <algorithm>
#include <cmath>

#include "engine/input/input.h"
#include "engine/log/log.h"
#include "engine/time/time.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_internal.h"

namespace engine {

namespace {
// Turns the frame's input into UI events. Enabled event systems stand in one list, and only the
// last of them acts in Update. Each frame the selected object gets its update first, then Tab and
// the navigation actions may move the selection, and last the pointer is handled. Selection
// changes go through SetSelectedGameObject, which tells the old object and then the new one. The
// pointer part casts one ray and feeds its front hit to the state of three mouse buttons, which
// lasts from press to release, and to the hover chain.
std::vector<EventSystem*>& Systems() {
    static std::vector<EventSystem*> list;
    return list;
}

// A press counts as a repeat only when less than this has passed since the button's previous
// press, on the real-time clock.
constexpr double kDoubleClickTime = 0.3;
// Length below which a vector gives no direction: (0.5, 0.3) has the square 0.34, under 0.36, and
// is ignored; (0.5, 0.4) has 0.41 and counts as Right.
constexpr float kMoveDeadZone = 0.6f;

// Reduces a vector to its stronger axis. An exact diagonal goes to the vertical one, so (0.7, 0.7)
// is Up.
MoveDirection DirectionOf(Vector2 v) {
    if (v.x * v.x + v.y * v.y < kMoveDeadZone * kMoveDeadZone) return MoveDirection::None;
    if (std::fabs(v.x) > std::fabs(v.y))
        return v.x > 0 ? MoveDirection::Right : MoveDirection::Left;
    return v.y > 0 ? MoveDirection::Up : MoveDirection::Down;
}

// Calls one method of handler interface H on the target. The event goes by reference, so what a
// handler marks on it, such as used, is seen by the caller afterwards.
template <class H, class E, class M>
void Send(GameObject* target, E& e, M method) {
    ExecuteEvents::Execute<H>(target, [&](H& h) { (h.*method)(e); });
}

// Finds the nearest object that is a or b itself or an ancestor of both. Null when either is null
// or they share no ancestor.
GameObject* CommonRoot(GameObject* a, GameObject* b) {
    for (GameObject* x = a; x; x = x->parent())
        for (GameObject* y = b; y; y = y->parent())
            if (x == y) return x;
    return nullptr;
}
}  // namespace

// The system enabled last wins; when it is disabled, the one enabled before it takes over again.
EventSystem* EventSystem::current() { return Systems().empty() ? nullptr : Systems().back(); }

void EventSystem::Awake() {
    ui_internal::EnsureSystem();
    ActionSet();
}

void EventSystem::OnEnable() {
    auto& l = Systems();
    // Erasing first keeps one entry per system and moves a system enabled again to the end, which
    // makes it current.
    std::erase(l, this);
    l.push_back(this);
}

void EventSystem::OnDisable() { std::erase(Systems(), this); }

// The list holds raw pointers, so a system must leave it before its memory goes.
EventSystem::~EventSystem() { std::erase(Systems(), this); }

// With a player input set, the default actions are dropped and the player's own are used. Passing
// null leaves any defaults alone, and ActionSet makes them when they are missing.
void EventSystem::SetActionInput(PlayerInput* input) {
    _actionInput = input;
    if (input) _defaultActions.reset();
}

InputActionSet& EventSystem::ActionSet() {
    // Looked up on each call, so the returned set can differ from one call to the next; callers
    // should not keep the reference.
    if (PlayerInput* p = _actionInput.get()) return p->actions();
    // Made at creation, so that a press in the first frames is not missed; again if the player
    // input went away.
    if (!_defaultActions) {
        auto set = std::make_unique<InputActionSet>();
        auto arrows = [](const char* up, const char* down, const char* left, const char* right) {
            return InputBinding{
                "", "2DVector", {{"up", up}, {"down", down}, {"left", left}, {"right", right}}};
        };
        // Navigate, Submit and Cancel are the names ProcessNavigation looks up, whichever set is
        // in use.
        set->Add("Navigate", {InputActionType::Value, InputValueKind::Vector2, false},
                 {{"Gamepad/leftStick", "", {}},
                  {"Gamepad/dpad", "", {}},
                  arrows("Keyboard/upArrow", "Keyboard/downArrow", "Keyboard/leftArrow",
                         "Keyboard/rightArrow"),
                  arrows("Keyboard/w", "Keyboard/s", "Keyboard/a", "Keyboard/d")});
        set->Add("Submit", {},
                 {{"Keyboard/enter", "", {}},
                  {"Keyboard/numpadEnter", "", {}},
                  {"Keyboard/space", "", {}},
                  {"Gamepad/buttonSouth", "", {}}});
        set->Add("Cancel", {}, {{"Keyboard/escape", "", {}}, {"Gamepad/buttonEast", "", {}}});
        set->Enable();
        _defaultActions = std::move(set);
    }
    return *_defaultActions;
}

void EventSystem::Start() {
    // A selection made by other code before Start is kept.
    if (!_selected && _firstSelected) SetSelectedGameObject(_firstSelected.get());
}

// Moves the selection, or clears it when given null. The old object hears OnDeselect while it is
// still the selected one; OnSelect comes when the new one is already stored, so handlers that ask
// for the current selection get a matching answer.
void EventSystem::SetSelectedGameObject(GameObject* selected) {
    // Handlers run inside this method, so a change asked for by OnDeselect or OnSelect is refused;
    // otherwise the outer call would go on with an outdated selection. Selectable::Select tests
    // for this beforehand and returns without the error.
    if (_selecting) {
        Log::Error("SetSelectedGameObject called while already selecting");
        return;
    }
    // Selecting the same object again sends no events. An input field that ended its editing but
    // stayed selected is therefore restarted by a click or submit, not by selection.
    if (selected == _selected.get()) return;
    _selecting = true;
    BaseEventData e;
    e.eventSystem = this;
    Send<IDeselectHandler>(_selected.get(), e, &IDeselectHandler::OnDeselect);
    _selected = selected;
    Send<ISelectHandler>(selected, e, &ISelectHandler::OnSelect);
    _selecting = false;
}

std::vector<RaycastResult> EventSystem::RaycastAll(Vector2 screenPosition) const {
    return ui_internal::Raycast(screenPosition);
}

bool EventSystem::IsPointerOverGameObject() const {
    // Casts a new ray at the present mouse position instead of using the hit from the last update.
    return !ui_internal::Raycast(Input::mousePosition()).empty();
}

void EventSystem::Update() {
    // Several systems may be enabled, but the input of a frame must be handled once.
    if (current() != this) return;
    BaseEventData e;
    e.eventSystem = this;
    // The selected object comes first so that it can claim the frame's keys: an input field being
    // edited marks the event used, and that holds back ProcessNavigation below.
    if (GameObject* sel = _selected.get())
        Send<IUpdateSelectedHandler>(sel, e, &IUpdateSelectedHandler::OnUpdateSelected);
    // Tab does not look at the used flag, so it also leaves a field that is being edited.
    if (sendNavigationEvents) ProcessTab();
    if (sendNavigationEvents && !e.used) ProcessNavigation();
    ProcessPointer();
}

// Selects the first reachable control in reading order. With none reachable the selection stays as
// it is.
void EventSystem::EnterActiveScope() {
    const auto order = Selectable::NavigableInReadingOrder();
    if (!order.empty()) SetSelectedGameObject(&order.front()->gameObject());
}

void EventSystem::ProcessTab() {
    if (!Input::GetKeyDown(Key::Tab)) return;
    const auto order = Selectable::NavigableInReadingOrder();
    if (order.empty()) return;
    const bool back = Input::GetKey(Key::LeftShift) || Input::GetKey(Key::RightShift);
    GameObject* sel = _selected.get();
    const auto at = std::find_if(order.begin(), order.end(),
                                 [sel](Selectable* s) { return &s->gameObject() == sel; });
    const auto n = static_cast<std::ptrdiff_t>(order.size());
    // With the selection not in the list, the start is chosen so that the step below lands on an
    // end: forward goes from -1 to 0, backward from 0 to the last control.
    std::ptrdiff_t i = at == order.end() ? (back ? 0 : -1) : at - order.begin();
    // Wraps at both ends. The remainder of a negative number is negative in C++, hence the added
    // n: with 4 controls, back from 0 gives -1, then 3.
    i = ((back ? i - 1 : i + 1) % n + n) % n;
    SetSelectedGameObject(&order[static_cast<std::size_t>(i)]->gameObject());
}

void EventSystem::ProcessNavigation() {
    InputActionSet& actions = ActionSet();
    InputAction& navigate = actions.FindAction("Navigate");
    // This is what is held now; the taps of the frame are read separately below and may already be
    // over.
    const Vector2 v = navigate.ReadVector2();
    const MoveDirection dir = DirectionOf(v);
    const double now = Time::realtimeSinceStartup();
    // Each press of the frame is one step, even if released before this read, and steps,
    // submit and cancel go in the order pressed: a slow frame must neither lose, merge nor
    // reorder a player's taps. A held direction repeats after the delay, counted from the frame
    // that saw the press, so it never repeats early; it and a stick count from the frame start.
    struct Step {
        // Place among the presses of the frame; -1 marks a step that comes from a held direction
        // and sorts before them.
        int order;
        enum { Move, Submit, Cancel } what;
        Vector2 vector;
        MoveDirection direction = MoveDirection::None;
    };
    std::vector<Step> steps;
    // Each press past the dead zone becomes its own step, so two quick taps to the right in one
    // slow frame move twice.
    for (const auto& p : navigate.PressesThisFrame())
        if (const MoveDirection d = DirectionOf(p.value); d != MoveDirection::None)
            steps.push_back({p.order, Step::Move, p.value, d});
    if (!steps.empty()) {
        // The direction held now, not that of the last press: if the key is up again this is None
        // and nothing repeats.
        _heldDir = dir;
        _nextMoveTime = now + moveRepeatDelay;
    } else if (dir == MoveDirection::None) {
        // Back in the middle, so the same direction counts as new next time.
        _heldDir = MoveDirection::None;
    } else if (dir != _heldDir) {
        // The direction changed without a recorded press, as when a stick rolls from right to up.
        // It steps at once and waits the full delay again.
        steps.push_back({-1, Step::Move, v, dir});
        _heldDir = dir;
        _nextMoveTime = now + moveRepeatDelay;
    } else if (now + 1e-6 >= _nextMoveTime) {
        // The small tolerance lets a frame that falls a rounding error short still repeat. The
        // next time counts from now, so a long frame gives one repeat and no burst: with a rate of
        // 0.1, a repeat due at 10.50 but run at 10.53 is followed by one at 10.63.
        steps.push_back({-1, Step::Move, v, dir});
        _nextMoveTime = now + moveRepeatRate;
    }
    // Submit and cancel give at most one step a frame each, placed at their first press.
    for (const auto& [name, what] :
         {std::pair{"Submit", Step::Submit}, std::pair{"Cancel", Step::Cancel}})
        if (const InputAction& a = actions.FindAction(name); a.WasPressedThisFrame())
            steps.push_back({a.PressesThisFrame().front().order, what, {}});
    // Stable, so steps of equal order stay as they were added: moves, then submit, then cancel.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const Step& a, const Step& b) { return a.order < b.order; });

    // A selection outside the active scope (code put it there, or its window is closing or
    // covered) takes no input; the next move brings the selection into the active scope. A
    // selection that was outside it when the frame began takes no submit or cancel in it.
    const GameObject* first = _selected.get();
    const bool startedInScope = first && NavigationScope::InActive(*first);
    for (const Step& step : steps) {
        // Read again for each step, since the handlers of the step before may have moved the
        // selection or opened another scope.
        GameObject* selected = _selected.get();
        const bool inScope = selected && NavigationScope::InActive(*selected);
        if (step.what == Step::Move) {
            if (inScope) {
                AxisEventData a;
                a.eventSystem = this;
                a.moveVector = step.vector;
                a.moveDir = step.direction;
                Send<IMoveHandler>(selected, a, &IMoveHandler::OnMove);
            } else {
                // Entering the scope uses up this move. Of two taps made from outside, the first
                // selects the first control and the second moves on from it.
                EnterActiveScope();
            }
            continue;
        }
        // Both tests are needed. If a submit opens a new scope, a cancel later in the same frame
        // finds the selection outside it and is dropped; if a move has just entered the scope, a
        // submit after it does not press a control the player had not yet reached.
        if (!inScope || !startedInScope) continue;
        BaseEventData e;
        e.eventSystem = this;
        if (step.what == Step::Submit)
            Send<ISubmitHandler>(selected, e, &ISubmitHandler::OnSubmit);
        else
            Send<ICancelHandler>(selected, e, &ICancelHandler::OnCancel);
    }
}

void EventSystem::ProcessPointer() {
    const Vector2 pos = Input::mousePosition();
    // Without an earlier position the movement is zero, as a jump from the default position would
    // look like a drag.
    const Vector2 delta = _hasLastPointer ? pos - _lastPointer : Vector2{};
    _lastPointer = pos;
    _hasLastPointer = true;

    // One ray serves all three buttons and the hover; handlers that move things during this update
    // do not change the hit.
    const auto hits = ui_internal::Raycast(pos);
    const RaycastResult hit = hits.empty() ? RaycastResult{} : hits.front();
    // Must stay in the order of the PointerButton values, as the same index is cast to that type
    // below.
    static constexpr MouseButton kButtons[3] = {MouseButton::Left, MouseButton::Right,
                                                MouseButton::Middle};
    for (int i = 0; i < 3; ++i) {
        ButtonState& s = _buttons[i];
        s.data.eventSystem = this;
        s.data.button = static_cast<PointerButton>(i);
        s.data.position = pos;
        s.data.delta = delta;
        s.data.pointerCurrentRaycast = hit;
        // The event data lives on between frames for the press and click count, so the flag has to
        // be cleared by hand.
        s.data.used = false;
        const bool down = Input::GetMouseButtonDown(kButtons[i]);
        const bool up = Input::GetMouseButtonUp(kButtons[i]);
        ProcessButton(s, down, up, hit);
        // Hover follows the primary button's data, after its press and before its drag.
        if (i == 0) HandleEnterExit(hit.gameObject);
        ProcessDrag(s);
    }
}

// Clears the selection unless the press belongs to the object already selected. It runs before
// OnPointerDown, so a pressed Selectable can then take the selection.
void EventSystem::DeselectIfSelectionChanged(GameObject* pressed) {
    GameObject* handler = ExecuteEvents::GetEventHandler<ISelectHandler>(pressed);
    if (handler != _selected.get()) SetSelectedGameObject(nullptr);
}

// Handles press, then release, so a click that begins and ends within one frame works. The
// references in s carry the press, click and drag targets from one frame to the next; the pointers
// in d are filled again from them before events go out.
void EventSystem::ProcessButton(ButtonState& s, bool down, bool up, const RaycastResult& hit) {
    PointerEventData& d = s.data;
    GameObject* over = hit.gameObject;
    if (down && !s.pressed) {
        s.pressed = true;
        d.eligibleForClick = true;
        // Movement made before the press must not start a drag: with zero delta, ProcessDrag
        // returns at once in this frame.
        d.delta = {};
        d.dragging = false;
        // Set before OnInitializePotentialDrag, so that a handler can turn the threshold off for
        // this press.
        d.useDragThreshold = true;
        d.pressPosition = d.position;
        d.pointerPressRaycast = hit;
        DeselectIfSelectionChanged(over);
        GameObject* pressed = ExecuteEvents::ExecuteHierarchy<IPointerDownHandler>(
            over, [&](IPointerDownHandler& h) { h.OnPointerDown(d); });
        GameObject* click = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);
        // Where nothing takes the press itself, the click handler stands in, so presses on it
        // still count towards a double click.
        if (!pressed) pressed = click;
        const double now = Time::realtimeSinceStartup();
        // clickTime still holds this button's previous press. Presses on one object at 5.0, 5.2
        // and 5.4 count 1, 2, 3; the next at 5.8 starts again at 1. _lastPress is shared by the
        // buttons, so a press elsewhere with another button also ends the count.
        if (pressed && pressed == _lastPress.get() && now - d.clickTime < kDoubleClickTime)
            ++d.clickCount;
        else
            d.clickCount = 1;
        d.clickTime = now;
        _lastPress = pressed;
        d.pointerPress = pressed;
        d.rawPointerPress = over;
        s.click = click;
        s.press = pressed;
        GameObject* drag = ExecuteEvents::GetEventHandler<IDragHandler>(over);
        d.pointerDrag = drag;
        s.drag = drag;
        Send<IInitializePotentialDragHandler>(
            drag, d, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
    }
    if (up && s.pressed) {
        s.pressed = false;
        // Taken from the references again, as the object may have gone since the press.
        d.pointerPress = s.press.get();
        d.pointerDrag = s.drag.get();
        Send<IPointerUpHandler>(s.press.get(), d, &IPointerUpHandler::OnPointerUp);
        GameObject* clickHere = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);
        // A click needs the same click handler under the pointer at press and release, and a press
        // that no drag has cancelled.
        if (s.click && s.click.get() == clickHere && d.eligibleForClick)
            Send<IPointerClickHandler>(clickHere, d, &IPointerClickHandler::OnPointerClick);
        // OnEndDrag goes only to a drag that got its OnBeginDrag, and comes after the up and click
        // events.
        if (s.drag && d.dragging)
            Send<IEndDragHandler>(s.drag.get(), d, &IEndDragHandler::OnEndDrag);
        d.eligibleForClick = false;
        d.dragging = false;
        d.pointerPress = d.rawPointerPress = d.pointerDrag = nullptr;
        s.press = s.click = s.drag = ObjectRef{};
    }
}

void EventSystem::ProcessDrag(ButtonState& s) {
    PointerEventData& d = s.data;
    if (!s.pressed || !s.drag) return;
    // Holding the pointer still sends no drag events.
    if (d.delta.x == 0 && d.delta.y == 0) return;
    d.pointerPress = s.press.get();
    d.pointerDrag = s.drag.get();
    if (!d.dragging) {
        // Measured from where the press began, not per frame, so slow movement adds up: with a
        // threshold of 10, an offset of (6, 8) has length 10 and starts the drag.
        const Vector2 m = d.position - d.pressPosition;
        if (!d.useDragThreshold || m.Magnitude() >= pixelDragThreshold) {
            Send<IBeginDragHandler>(s.drag.get(), d, &IBeginDragHandler::OnBeginDrag);
            d.dragging = true;
        }
    }
    if (!d.dragging) return;
    if (s.press && s.press.get() != s.drag.get()) {
        // Dragging something else than what took the press ends the press without a click.
        Send<IPointerUpHandler>(s.press.get(), d, &IPointerUpHandler::OnPointerUp);
        d.eligibleForClick = false;
        // With the reference cleared, the release later does not send this object a second
        // OnPointerUp. Where one object took both press and drag, this block is skipped and its
        // click stays possible.
        s.press = ObjectRef{};
        d.pointerPress = d.rawPointerPress = nullptr;
    }
    // Tested again because the handlers above may have removed the target.
    if (s.drag) Send<IDragHandler>(s.drag.get(), d, &IDragHandler::OnDrag);
}

// Keeps _hovered equal to the objects that got an enter and no exit yet: the object under the
// pointer and its ancestors. Moving between two children of one panel sends exit and enter to the
// children only, since the walk stops at their common ancestor.
void EventSystem::HandleEnterExit(GameObject* newEnter) {
    PointerEventData& d = _buttons[0].data;
    std::erase_if(_hovered, [](const ObjectRef& r) { return !r; });
    GameObject* old = _hoverTarget.get();
    // With nothing under the pointer, or the former target gone, there is no path to compare, so
    // everything still listed gets its exit. A new target is then entered with all its ancestors,
    // as the common root is null.
    if (!newEnter || !old) {
        for (auto& h : _hovered)
            if (GameObject* o = h.get()) {
                d.pointerEnter = o;
                Send<IPointerExitHandler>(o, d, &IPointerExitHandler::OnPointerExit);
            }
        _hovered.clear();
        _hoverTarget = ObjectRef{};
        d.pointerEnter = nullptr;
        if (!newEnter) return;
        old = nullptr;
    }
    if (old == newEnter) return;
    GameObject* root = CommonRoot(old, newEnter);
    // Exits go from the old object upwards, and each one leaves the list as it is told.
    for (GameObject* o = old; o && o != root; o = o->parent()) {
        Send<IPointerExitHandler>(o, d, &IPointerExitHandler::OnPointerExit);
        std::erase_if(_hovered, [&](const ObjectRef& r) { return r.get() == o; });
    }
    _hoverTarget = newEnter;
    d.pointerEnter = newEnter;
    for (GameObject* o = newEnter; o && o != root; o = o->parent()) {
        Send<IPointerEnterHandler>(o, d, &IPointerEnterHandler::OnPointerEnter);
        _hovered.push_back(o);
    }
}

}  // namespace engine
