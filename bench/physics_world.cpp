// Frame cost of N dynamic polygon bodies falling into a box and piling up, through our physics
// layer (a whole engine frame: transform sync, step, contact reports) against the same bodies
// in a bare b2World stepped alone. Both run side by side in one run; layer_per_bare is the
// figure.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/engine.h"
#include "engine/physics/physics.h"

namespace {

constexpr float kHalfWidth = 6.1f;
constexpr int kPerRow = 12;

// A rounded outline of a cat-sized body: eight corners, radius 0.45.
std::vector<engine::Vector2> Outline() {
    std::vector<engine::Vector2> points;
    for (int i = 0; i < 8; ++i) {
        const float a = 2 * engine::Mathf::PI * (static_cast<float>(i) + 0.5f) / 8;
        points.push_back({0.45f * std::cos(a), 0.45f * std::sin(a)});
    }
    return points;
}

engine::Vector2 Start(int i) {
    return {-kHalfWidth + 0.55f + static_cast<float>(i % kPerRow) * 1.0f,
            1.0f + static_cast<float>(i / kPerRow) * 1.0f};
}

struct Wall {
    engine::Vector2 centre, size;
};
const Wall kWalls[] = {{{0, -0.5f}, {2 * kHalfWidth + 2, 1}},
                       {{-kHalfWidth - 0.5f, 12}, {1, 25}},
                       {{kHalfWidth + 0.5f, 12}, {1, 25}}};

void BuildLayer(int bodies) {
    for (const Wall& w : kWalls) {
        auto& o = engine::GameObject::Create("Wall");
        o.transform().SetPosition({w.centre.x, w.centre.y, 0});
        o.AddComponent<engine::BoxCollider2D>().SetSize(w.size);
    }
    const auto outline = Outline();
    for (int i = 0; i < bodies; ++i) {
        auto& o = engine::GameObject::Create("Cat");
        const auto p = Start(i);
        o.transform().SetPosition({p.x, p.y, 10});
        o.AddComponent<engine::Rigidbody2D>();
        o.AddComponent<engine::PolygonCollider2D>().SetPoints(outline);
    }
}

void BuildBare(b2World& world, int bodies) {
    for (const Wall& w : kWalls) {
        b2BodyDef def;
        def.position.Set(w.centre.x, w.centre.y);
        b2PolygonShape box;
        box.SetAsBox(w.size.x / 2, w.size.y / 2);
        world.CreateBody(&def)->CreateFixture(&box, 0);
    }
    std::vector<b2Vec2> points;
    for (auto p : Outline()) points.emplace_back(p.x, p.y);
    b2PolygonShape shape;
    shape.Set(points.data(), static_cast<int>(points.size()));
    b2MassData unit;
    shape.ComputeMass(&unit, 1);
    for (int i = 0; i < bodies; ++i) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        const auto p = Start(i);
        def.position.Set(p.x, p.y);
        b2FixtureDef fixture;
        fixture.shape = &shape;
        fixture.density = 1 / unit.mass;  // 1 kg, as the layer's default mass
        fixture.friction = 0.4f;
        world.CreateBody(&def)->CreateFixture(&fixture);
    }
}

void BM_PhysicsLayerVsBareBox2D(benchmark::State& state) {
    const int bodies = static_cast<int>(state.range(0));
    engine::Engine::Configure({.headless = true, .virtualClock = true});
    engine::Engine::ResetForTests();
    BuildLayer(bodies);
    b2World bare({0, -9.81f});
    BuildBare(bare, bodies);

    using Clock = std::chrono::steady_clock;
    double layerSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        engine::Engine::RunFrame();
        const auto t1 = Clock::now();
        bare.Step(1.0f / 60, 8, 3);
        const auto t2 = Clock::now();
        layerSeconds += std::chrono::duration<double>(t1 - t0).count();
        bareSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    engine::Engine::ResetForTests();

    using benchmark::Counter;
    state.counters["layer_us"] = Counter(layerSeconds * 1e6, Counter::kAvgIterations);
    state.counters["bare_us"] = Counter(bareSeconds * 1e6, Counter::kAvgIterations);
    state.counters["layer_per_bare"] = bareSeconds > 0 ? layerSeconds / bareSeconds : 0;
}
// 600 frames: ten seconds of falling, piling up and settling, the same for every run.
BENCHMARK(BM_PhysicsLayerVsBareBox2D)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Iterations(600)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
