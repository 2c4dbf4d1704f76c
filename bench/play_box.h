#pragma once
// The real play screen "2_Game" for benchmarks, and a box filled with cats, the same in every
// run: a fixed local clock and seed, a save store in a fresh temporary folder, no server.
#include <box2d/box2d.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/physics/physics.h"
#include "engine/platform/screen.h"
#include "engine/store/store.h"
#include "engine/time/time.h"
#include "game/block.h"
#include "game/game_manager.h"
#include "globals/bridge.h"
#include "scenes/scenes.h"

namespace bench {

class PlayBox {
  public:
    // Headless runs draw only when captured; windowed ones open a window first (Renderer::Open).
    // A virtual clock gives exactly 1/60 s per frame.
    explicit PlayBox(bool headless, bool virtualClock = true) {
        char pattern[] = "/tmp/pawsdrop-bench-XXXXXX";
        if (const char* dir = mkdtemp(pattern)) _dir = dir;
        engine::Engine::Configure({.headless = headless, .virtualClock = virtualClock});
        engine::Engine::ResetForTests();
        engine::LocalClock::SetFixed(engine::LocalDateTime{2026, 5, 1, 12, 0, 0});
        engine::Random::InitState(1);
        engine::SaveStore::Open((_dir / "save.db").string());
        LogTest::SetServerUrlSetting("https://127.0.0.1:9/");
        if (headless) engine::Screen::SetMetrics(1920, 1080);
    }
    ~PlayBox() {
        engine::Engine::ResetForTests();
        engine::SaveStore::Close();
        engine::LocalClock::SetFixed(std::nullopt);
        std::error_code ec;
        if (!_dir.empty()) std::filesystem::remove_all(_dir, ec);
    }

    // Loads the play screen and runs it until play has begun.
    GameManager& Load() {
        LogTest::Init();
        RegisterScenes();
        engine::SceneManager::LoadSceneNow(kGameScene);
        _gm = engine::GameObject::Find("GameManager")->GetComponent<GameManager>();
        while (!_gm->isRunning) engine::Engine::RunFrame();
        return *_gm;
    }

    // `cats` cats released in a grid, neighbours of different kinds so that the pile stays
    // (few erasures), then three seconds to fall and settle.
    void Fill(int cats) {
        for (int i = 0; i < cats; ++i) {
            const auto p = Start(i);
            auto& piece = engine::Instantiate(_gm->blocks3[static_cast<std::size_t>(i % 9)],
                                              {p.x, p.y, 10}, &_gm->gameObject());
            piece.GetComponent<Block>()->SetStart();
        }
        engine::Engine::RunFrame();  // their Start makes them held pieces; then drop them all
        for (auto& child : _gm->gameObject().children())
            if (auto* b = child->GetComponent<Block>();
                b && child.get() != _gm->heldCat() && child.get() != _gm->previewCat())
                b->SetDynamic();
        for (int f = 0; f < 180; ++f) engine::Engine::RunFrame();
    }

    // More cats than the box holds would end the game: without the game-over sensor play goes
    // on with the pile above the walls' top.
    void KeepPlayingWhenFull() {
        if (auto* stage = engine::GameObject::Find("StageBlocks"))
            if (auto* sensor = stage->transform().Find("StageEnd"))
                sensor->gameObject().SetActive(false);
    }

    // A bare Box2D world holding the same bodies as the scene now: every active object with an
    // enabled collider, at its pose, with the same convex pieces at the same scale, mass,
    // friction, bounciness and velocity.
    static void Mirror(b2World& world) {
        std::vector<engine::GameObject*> todo;
        for (engine::GameObject* root : engine::SceneManager::RootObjects()) todo.push_back(root);
        while (!todo.empty()) {
            engine::GameObject* o = todo.back();
            todo.pop_back();
            if (!o->activeInHierarchy()) continue;
            for (auto& child : o->children()) todo.push_back(child.get());
            std::vector<engine::Collider2D*> colliders;
            for (auto* c : o->GetComponents<engine::Collider2D>())
                if (c->enabled()) colliders.push_back(c);
            if (colliders.empty()) continue;
            const engine::Transform& t = o->transform();
            const auto* rb = o->GetComponent<engine::Rigidbody2D>();
            const bool dynamic =
                rb && rb->enabled() && rb->bodyType() == engine::RigidbodyType2D::Dynamic;
            b2BodyDef def;
            def.type = dynamic ? b2_dynamicBody : b2_staticBody;
            def.position.Set(t.position().x, t.position().y);
            def.angle = t.rotation() * b2_pi / 180;
            if (dynamic) {
                def.linearVelocity.Set(rb->velocity().x, rb->velocity().y);
                def.angularVelocity = rb->angularVelocity() * b2_pi / 180;
            }
            b2Body* body = world.CreateBody(&def);
            const engine::Vector3 scale = t.lossyScale();
            for (auto* c : colliders)
                for (const auto& piece : c->LocalPieces()) {
                    std::vector<b2Vec2> points;
                    for (auto p : piece) points.emplace_back(p.x * scale.x, p.y * scale.y);
                    if (points.size() < 3) continue;
                    b2PolygonShape shape;
                    shape.Set(points.data(), static_cast<int>(points.size()));
                    b2FixtureDef fixture;
                    fixture.shape = &shape;
                    fixture.density = 1;
                    fixture.friction = c->sharedMaterial().friction;
                    fixture.restitution = c->sharedMaterial().bounciness;
                    fixture.isSensor = c->isTrigger();
                    body->CreateFixture(&fixture);
                }
            if (dynamic) {  // the mass the Rigidbody2D names, spread as the shapes say
                b2MassData md;
                body->GetMassData(&md);
                if (md.mass > 0) {
                    md.I *= rb->mass() / md.mass;
                    md.mass = rb->mass();
                    body->SetMassData(&md);
                }
            }
        }
    }

    int CatsLeft() const {
        int cats = 0;
        for (auto& child : _gm->gameObject().children()) cats += child->activeSelf() ? 1 : 0;
        return cats;
    }

    static constexpr int kPerRow = 12;
    // Where cat i starts: rows of twelve from the floor up.
    static engine::Vector2 Start(int i) {
        return {-5.6f + static_cast<float>(i % kPerRow) * 1.02f,
                -3.6f + static_cast<float>(i / kPerRow) * 0.95f};
    }

  private:
    std::filesystem::path _dir;
    GameManager* _gm = nullptr;
};

}  // namespace bench
