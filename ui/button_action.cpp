/*
 * Shrinks a button while it is held, lets through one click per waiting period, and keeps the
 * selection within an allowed set of objects. Pointer events call Press or Release, which both
 * feed Tween; the rectangle stored on pointer down decides when leaving counts as a release. In
 * FocusRequired, hookers on the allowed objects record the one last deselected, and the Keeper
 * coroutine reselects it when the selection goes elsewhere.
 */
#include "ui/button_action.h"

#include <algorithm>

using namespace engine;

// Scratch space shared by all instances: GetRect overwrites it on each call.
std::array<Vector3, 4> ButtonAction::cache;

void ButtonAction::Awake() {
    Button::Awake();
    _rect = &RectTransform::Of(gameObject());
    originalScale = transform().localScale();
}

void ButtonAction::SetForcus() { Select(); }

void ButtonAction::Tween(Vector3 to, const std::string& id) {
    // The same id again does nothing, running or finished: a repeated press shrinks only once.
    if (_tweener && _tweener->id() == id) return;
    if (_tweener) _tweener->Kill();
    _tweener = Tweens::Scale(_rect->transform(), to, 0.12f)->SetId(id);
}

// A repeat while shrunk to 0.9 would aim at 0.81, but Tween drops it because the id is unchanged.
void ButtonAction::Press() { Tween(_rect->transform().localScale() * 0.9f, "press"); }

void ButtonAction::Release() { Tween(originalScale, "release"); }

Rect ButtonAction::GetRect(RectTransform& rect, const PointerEventData& data) {
    rect.GetWorldCorners(cache);
    if (const Camera* cam = data.pressEventCamera()) {
        for (auto& c : cache) {
            const Vector2 s = RectTransformUtility::WorldToScreenPoint(cam, c);
            c = {s.x, s.y, 0};
        }
    }
    return {cache[0].x, cache[0].y, cache[2].x - cache[0].x, cache[2].y - cache[0].y};
}

// GetRect yields a negative width or height when corner 2 has the smaller coordinate, so the edges
// are sorted first: x 300 with width -200 covers 100 up to but not including 300.
bool ButtonAction::InPressRect(Vector2 p) const {
    const Rect& r = _pressRect;
    const float x0 = std::min(r.x, r.x + r.width), x1 = std::max(r.x, r.x + r.width);
    const float y0 = std::min(r.y, r.y + r.height), y1 = std::max(r.y, r.y + r.height);
    return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
}

void ButtonAction::OnPointerDown(PointerEventData& e) {
    Press();
    // Taken before the new tween has changed the scale.
    _pressRect = GetRect(*_rect, e);
    Button::OnPointerDown(e);
}

void ButtonAction::OnPointerUp(PointerEventData& e) {
    Release();
    Button::OnPointerUp(e);
}

void ButtonAction::OnPointerEnter(PointerEventData& e) {
    if (IsPressed()) Press();
    Button::OnPointerEnter(e);
}

void ButtonAction::OnPointerExit(PointerEventData& e) {
    // Shrinking can leave the pointer outside the button yet inside the stored rectangle; that
    // does not count as a release.
    if (!InPressRect(e.position) && IsPressed()) Release();
    Button::OnPointerExit(e);
}

// Catches a pointer that left the shrunken button first and crosses the stored rectangle later,
// when no second exit event comes.
void ButtonAction::OnDrag(PointerEventData& e) {
    if (IsPressed() && !InPressRect(e.position)) Release();
}

void ButtonAction::OnPointerClick(PointerEventData& e) {
    if (!buttonEnabled) return;  // swallowed while the gate is shut
    // Shut before the base call, so a click raised from within its handling is swallowed too.
    buttonEnabled = false;
    StartCoroutine(EnableButton());
    Button::OnPointerClick(e);
}

Routine ButtonAction::EnableButton() {
    co_await Wait(waitTime);
    buttonEnabled = true;
}

// ---------------------------------------------------------------- FocusRequired

void FocusRequired::SelectionHooker::OnDeselect(BaseEventData&) {
    if (FocusRequired* r = Restrictor.get()) r->PreviousSelection = &gameObject();
}

void FocusRequired::Awake() {
    // Every enabled selectable on an active object of the loaded scenes, whether or not its own
    // creation step has run yet.
    std::vector<Selectable*> list;
    for (GameObject* root : SceneManager::RootObjects())
        for (Selectable* s : root->GetComponentsInChildren<Selectable>())
            if (s->enabled()) list.push_back(s);
    for (const ObjectRef& ref : NotSelectables) {
        GameObject* o = ref.get();
        if (!o) continue;
        Selectable* first = o->GetComponent<Selectable>();
        if (!first) continue;
        if (auto it = std::find(list.begin(), list.end(), first); it != list.end()) list.erase(it);
    }
    _selectables.clear();
    for (Selectable* s : list) _selectables.emplace_back(&s->gameObject());
    // Excluded objects get no hooker here, so deselecting one does not replace PreviousSelection.
    for (const ObjectRef& ref : _selectables)
        if (GameObject* o = ref.get()) o->AddComponent<SelectionHooker>().Restrictor = this;
    StartCoroutine(Keeper());
}

bool FocusRequired::Kept(const GameObject* o) const {
    if (!o) return false;
    return std::any_of(_selectables.begin(), _selectables.end(),
                       [o](const ObjectRef& r) { return r.get() == o; });
}

// When selection moves from A to a kept B, the hooker stores A and B stays; when it moves from A
// to nothing, A is selected again. While PreviousSelection is null, nothing is restored.
Routine FocusRequired::Keeper() {
    for (;;) {
        co_await WaitUntil([this] {
            EventSystem* es = EventSystem::current();
            return es && es->currentSelectedGameObject() != PreviousSelection.get();
        });
        EventSystem* es = EventSystem::current();
        GameObject* previous = PreviousSelection.get();
        if (es && previous && !Kept(es->currentSelectedGameObject()))
            es->SetSelectedGameObject(previous);
        // The condition is tested once per frame.
        co_await NextFrame();
    }
}
