#pragma once
// The game's button and the selection keeper.
//
// ButtonAction: the interface button with a squash under the pointer (to 90 % in 0.12 s on a
// press, back to the scale it was made with on a release) and a click gate: a pointer click that
// passes shuts the gate for `waitTime` seconds of game time, swallowing further pointer clicks.
// Keyboard and pad submits fire the click listeners directly, gate or not.
//
// FocusRequired: keeps the interface selection on the controls that existed, active, when it was
// created: when one of them loses the selection to nothing or to a control outside that list,
// the selection goes back to it within a frame.
#include <array>
#include <string>
#include <vector>

#include "engine/ui/ui.h"

class ButtonAction : public engine::Button, public engine::IDragHandler {
  public:
    // The click gate: open while true.
    bool buttonEnabled = true;
    // Seconds the gate stays shut after a click; a scene may set another value per button.
    float waitTime = 1.2f;
    // The local scale at creation; a release returns to it.
    engine::Vector3 originalScale{1, 1, 1};

    void Awake() override;
    // Selects this button.
    void SetForcus();

    void OnPointerDown(engine::PointerEventData& e) override;
    void OnPointerUp(engine::PointerEventData& e) override;
    void OnPointerEnter(engine::PointerEventData& e) override;
    void OnPointerExit(engine::PointerEventData& e) override;
    void OnPointerClick(engine::PointerEventData& e) override;
    void OnDrag(engine::PointerEventData& e) override;

  private:
    void Tween(engine::Vector3 to, const std::string& id);
    void Press();
    void Release();
    engine::Rect GetRect(engine::RectTransform& rect, const engine::PointerEventData& data);
    bool InPressRect(engine::Vector2 p) const;
    engine::Routine EnableButton();

    engine::TweenPtr _tweener;
    engine::RectTransform* _rect = nullptr;  // own component
    engine::Rect _pressRect;
    // Scratch for the corner computation, shared by all buttons (main thread only).
    static std::array<engine::Vector3, 4> cache;
};

class FocusRequired : public engine::Component {
  public:
    // Added to every kept object; tells its keeper when the object loses the selection.
    class SelectionHooker : public engine::Component, public engine::IDeselectHandler {
      public:
        engine::ComponentRef<FocusRequired> Restrictor;
        void OnDeselect(engine::BaseEventData& e) override;
    };

    // Set in the scene: objects whose controls may not hold the selection.
    std::vector<engine::ObjectRef> NotSelectables;
    // The kept object that lost the selection last.
    engine::ObjectRef PreviousSelection;

    void Awake() override;

  private:
    bool Kept(const engine::GameObject* o) const;
    engine::Routine Keeper();
    // The objects that may hold the selection, listed at creation (an object with two controls
    // is listed twice).
    std::vector<engine::ObjectRef> _selectables;
};
