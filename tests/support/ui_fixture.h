#pragma once
// Interface tests: a 1920 x 1080 screen, an overlay canvas and an event system, helpers that
// make controls, and pointer and key scripts that run the frames they need.
#include <functional>
#include <string>

#include "engine/input/input.h"
#include "engine/platform/screen.h"
#include "engine/ui/ui.h"
#include "support/engine_fixture.h"

class UiFixture : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        engine::Screen::SetMetrics(1920, 1080);
        canvasObject = &engine::GameObject::Create("Canvas");
        canvas = &canvasObject->AddComponent<engine::Canvas>();
        eventSystemObject = &engine::GameObject::Create("EventSystem");
        eventSystem = &eventSystemObject->AddComponent<engine::EventSystem>();
    }

    // Runs `make` as a scene build does: creation steps wait until it returns, so fields set
    // after AddComponent are in place when they run. Leaves an empty object "Build" behind.
    static void Built(const std::function<void()>& make) {
        engine::Instantiate(engine::Template{"Build", [&](engine::GameObject&) { make(); }}, {});
    }

    // A control of `size` design units centred at `pos` (design units from the canvas centre).
    static engine::GameObject& MakeRect(const std::string& name, engine::GameObject& parent,
                                        engine::Vector2 pos, engine::Vector2 size) {
        auto& o = engine::GameObject::Create(name, &parent);
        auto& r = o.AddComponent<engine::RectTransform>();
        r.SetSizeDelta(size);
        r.SetAnchoredPosition(pos);
        return o;
    }
    template <class T = engine::Button>
    T& MakeButton(const std::string& name, engine::Vector2 pos, engine::Vector2 size = {200, 100},
                  engine::GameObject* parent = nullptr) {
        auto& o = MakeRect(name, parent ? *parent : *canvasObject, pos, size);
        o.AddComponent<engine::Image>();
        return o.template AddComponent<T>();
    }

    // Screen point of a design position on the 1920 x 1080 overlay (origin at the centre).
    static engine::Vector2 Screen(engine::Vector2 design) {
        return {960 + design.x, 540 + design.y};
    }

    static void MoveTo(engine::Vector2 design) {
        engine::ScriptedInput::MovePointer(Screen(design));
        Frames(1);
    }
    static void Press(engine::MouseButton b = engine::MouseButton::Left) {
        engine::ScriptedInput::PressMouseButton(b);
        Frames(1);
    }
    static void Release(engine::MouseButton b = engine::MouseButton::Left) {
        engine::ScriptedInput::ReleaseMouseButton(b);
        Frames(1);
    }
    // Move there, press, release: three frames.
    static void Tap(engine::Vector2 design, engine::MouseButton b = engine::MouseButton::Left) {
        MoveTo(design);
        Press(b);
        Release(b);
    }
    // Press and release a key over two frames.
    static void TapKey(engine::Key k) {
        engine::ScriptedInput::PressKey(k);
        Frames(1);
        engine::ScriptedInput::ReleaseKey(k);
        Frames(1);
    }

    engine::GameObject* canvasObject = nullptr;
    engine::Canvas* canvas = nullptr;
    engine::GameObject* eventSystemObject = nullptr;
    engine::EventSystem* eventSystem = nullptr;
};
