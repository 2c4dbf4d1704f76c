// Frame cost of the real play screen with 50, 100 and 200 cats in the box, against a bare
// b2World stepping the same number of round bodies; and the cost of drawing one frame of it.
// Everything runs in one process, so the ratios (scene_per_bare) are the figures to read.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "engine/core/engine.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/store/store.h"
#include "game/block.h"
#include "game/game_manager.h"
#include "globals/bridge.h"
#include "scenes/scenes.h"

namespace {

constexpr int kPerRow = 12;

engine::Vector2 Start(int i) {
    return {-5.6f + static_cast<float>(i % kPerRow) * 1.02f, -3.6f + static_cast<float>(i / kPerRow) * 0.95f};
}

GameManager& LoadGame() {
    static const auto dir = std::filesystem::temp_directory_path() / "pawsdrop-bench-scene";
    engine::Engine::Configure({.headless = true, .virtualClock = true});
    engine::Engine::ResetForTests();
    std::filesystem::remove_all(dir);
    engine::SaveStore::Open((dir / "save.db").string());
    LogTest::SetServerUrlSetting("https://127.0.0.1:9/");
    engine::Screen::SetMetrics(1920, 1080);
    LogTest::Init();
    RegisterScenes();
    engine::SceneManager::LoadSceneNow(kGameScene);
    auto* gm = engine::GameObject::Find("GameManager")->GetComponent<GameManager>();
    while (!gm->isRunning) engine::Engine::RunFrame();
    return *gm;
}

// Cats released in a grid; neighbours differ in kind, so the pile stays (few erasures).
void FillBox(GameManager& gm, int cats) {
    for (int i = 0; i < cats; ++i) {
        const auto p = Start(i);
        auto& piece = engine::Instantiate(gm.blocks3[static_cast<std::size_t>(i % 9)], {p.x, p.y, 10}, &gm.gameObject());
        piece.GetComponent<Block>()->SetStart();
    }
    engine::Engine::RunFrame();  // their Start makes them held pieces; then drop them all
    for (auto& child : gm.gameObject().children())
        if (auto* b = child->GetComponent<Block>(); b && child.get() != gm.heldCat() && child.get() != gm.previewCat())
            b->SetDynamic();
    for (int f = 0; f < 180; ++f) engine::Engine::RunFrame();
}

void BM_GameSceneFrame(benchmark::State& state) {
    GameManager& gm = LoadGame();
    FillBox(gm, static_cast<int>(state.range(0)));
    double sceneSeconds = 0;
    long frames = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        engine::Engine::RunFrame();
        sceneSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++frames;
    }

    // The same number of bodies in a bare world, stepped as often.
    b2World world({0, -9.81f});
    b2BodyDef ground;
    b2Body* box = world.CreateBody(&ground);
    b2PolygonShape wall;
    wall.SetAsBox(7.1f, 0.4f, {0, -4.82f}, 0);
    box->CreateFixture(&wall, 0);
    wall.SetAsBox(0.4f, 6, {-6.86f, 1}, 0);
    box->CreateFixture(&wall, 0);
    wall.SetAsBox(0.4f, 6, {6.86f, 1}, 0);
    box->CreateFixture(&wall, 0);
    for (int i = 0; i < state.range(0); ++i) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        const auto p = Start(i);
        def.position = {p.x, p.y};
        b2CircleShape circle;
        circle.m_radius = 0.3f + 0.04f * static_cast<float>(i % 9);
        world.CreateBody(&def)->CreateFixture(&circle, 1);
    }
    for (int f = 0; f < 180; ++f) world.Step(1.0f / 60, 8, 3);
    const auto t0 = std::chrono::steady_clock::now();
    for (long f = 0; f < frames; ++f) world.Step(1.0f / 60, 8, 3);
    const double bareSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    int cats = 0;
    for (auto& child : gm.gameObject().children()) cats += child->activeSelf() ? 1 : 0;
    state.counters["cats_left"] = cats;
    state.counters["scene_per_bare"] = bareSeconds > 0 ? sceneSeconds / bareSeconds : 0;
    engine::Engine::ResetForTests();
    engine::SaveStore::Close();
}
BENCHMARK(BM_GameSceneFrame)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// One drawn frame of the play screen with 100 cats (headless software renderer).
void BM_GameSceneDrawnFrame(benchmark::State& state) {
    GameManager& gm = LoadGame();
    FillBox(gm, 100);
    for (auto _ : state) benchmark::DoNotOptimize(engine::Renderer::CaptureScreen());
    engine::Engine::ResetForTests();
    engine::SaveStore::Close();
}
BENCHMARK(BM_GameSceneDrawnFrame)->Unit(benchmark::kMillisecond);

}  // namespace
