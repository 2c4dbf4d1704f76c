#pragma once
// The play screen played as a player does: cats dealt by kind, dropped by the pointer at a
// world x, falling under the real physics of the scene's box.
#include <algorithm>
#include <vector>

#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "game/block.h"
#include "game/game_manager.h"
#include "scenes/game_scene_fixture.h"

class BoxPlayFixture : public GameSceneFixture {
  protected:
    std::vector<engine::Template> templates;  // the scene's nine, kind 1 first

    void SetUp() override {
        GameSceneFixture::SetUp();
        templates = gm->blocks3;
        ASSERT_EQ(templates.size(), 9u);
    }
    // Before the first frame: the held and the preview cat, and all cats after them, are of
    // `kind` until Deal says otherwise.
    void DealFromStart(int kind) {
        gm->blocks3.assign(9, templates.at(static_cast<std::size_t>(kind - 1)));
    }
    // Every cat drawn from now on is of `kind`. The held and the preview cat are made already,
    // so the change shows from the third drop on.
    void Deal(int kind) {
        for (auto& t : gm->blocks) t = templates.at(static_cast<std::size_t>(kind - 1));
    }
    // Drags the held cat to world x with the pointer, releases (the drop) and waits out the
    // 0.4 s refill. Returns the dropped cat.
    Block& DropAt(float x) {
        engine::GameObject* held = gm->heldCat();
        EXPECT_NE(held, nullptr);
        const engine::Vector3 screen = engine::Camera::main()->WorldToScreenPoint({x, 0, 0});
        engine::ScriptedInput::MovePointer({screen.x, 540});
        engine::ScriptedInput::PressMouseButton(engine::MouseButton::Left);
        Frames(1);
        engine::ScriptedInput::ReleaseMouseButton(engine::MouseButton::Left);
        Frames(25);
        return *held->GetComponent<Block>();
    }
    // World y of the highest point of a piece's outline.
    static float Top(const Block& b) {
        float top = -1e9f;
        const auto* shape = b.GetComponent<engine::PolygonCollider2D>();
        for (engine::Vector2 p : shape->GetPath(0))
            top = std::max(top, b.transform().TransformPoint({p.x, p.y, 0}).y);
        return top;
    }
    // World y of the line drawn across the top of the box.
    static float LineY() {
        return engine::GameObject::Find("SensorLine")->transform().position().y;
    }
};
