// One 1920 x 1080 frame in SDL's software renderer (dummy video driver): 200 turned cat
// sprites and 20 labels, against an empty frame (clear and present) in the same run. The ratio
// of the two is the figure; the changing-labels case shows what the text cache saves.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/render/render.h"
#include "engine/time/time.h"

using namespace engine;

namespace {

struct Scene {
    std::vector<int> painters;
    bool open = false;

    Scene(int cats, int labels, bool changingText) {
        // A window on SDL's dummy driver: no display needed, the software renderer draws.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        Engine::Configure({.headless = false, .virtualClock = true});
        Engine::ResetForTests();
        Sprites::SetFolder(GAME_ASSET_DIR "/art");
        open =
            Renderer::Open({.title = "bench", .width = 1920, .height = 1080, .resizable = false});
        SceneManager::Register("bench", [cats] {
            GameObject::Create("Main Camera").AddComponent<Camera>();
            for (int i = 0; i < cats; ++i) {
                auto& o = GameObject::Create("cat");
                o.transform().SetPosition({-6.f + (i % 20) * 0.62f, -4.5f + (i / 20) * 0.9f, 0});
                o.transform().SetRotation(static_cast<float>(i * 37 % 360));
                auto& r = o.AddComponent<SpriteRenderer>();
                r.SetSprite(Sprites::Get("cats/cat_" + std::to_string(i % 9 + 1)));
                r.SetSortingLayerName("Block");
            }
        });
        SceneManager::LoadSceneNow("bench");
        if (labels > 0)
            painters.push_back(Renderer::AddOverlayPainter([labels, changingText] {
                TextStyle style;
                style.size = 40;
                for (int i = 0; i < labels; ++i) {
                    const std::string text =
                        changingText ? "スコア " + std::to_string(Time::frameCount() * 7 + i)
                                     : "スコア " + std::to_string(1000 * i);
                    Draw::DrawText(text, style, {-900.f + (i % 4) * 450.f, 500.f - (i / 4) * 60.f},
                                   Color::White(), {0, 1}, 0, DrawSpace::Design);
                }
            }));
        Engine::RunFrame();  // rasterise the pictures once, outside the timing
    }
    ~Scene() {
        for (int id : painters) Renderer::RemoveOverlayPainter(id);
        Engine::ResetForTests();
        Renderer::Close();
    }
};

void Run(benchmark::State& state, int cats, int labels, bool changingText) {
    Scene scene(cats, labels, changingText);
    if (!scene.open) {
        state.SkipWithError("no window on the dummy video driver");
        return;
    }
    for (auto _ : state) Engine::RunFrame();
    state.counters["draw_ms"] = Renderer::stats().frameTimeMs;
    state.counters["draw_calls"] = Renderer::stats().drawCalls;
    state.counters["sprites"] = Renderer::stats().spritesDrawn;
}

void BM_EmptyFrame(benchmark::State& state) { Run(state, 0, 0, false); }
void BM_Frame200Cats20Labels(benchmark::State& state) { Run(state, 200, 20, false); }
void BM_Frame200Cats20ChangingLabels(benchmark::State& state) { Run(state, 200, 20, true); }

BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame200Cats20Labels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame200Cats20ChangingLabels)->Unit(benchmark::kMillisecond);

}  // namespace
