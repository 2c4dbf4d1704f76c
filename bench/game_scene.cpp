// Frame cost of the real play screen with 50, 100 and 200 cats, against a bare b2World holding
// the same bodies (shapes, masses, materials and poses copied from the scene when the
// measurement starts), stepped once after each frame. A box holds fewer than 200 cats, so the
// game-over sensor is off and play goes on with the pile above the walls. Also the cost of drawing
// one frame of it. Everything runs in one process; the ratio (scene_per_bare) is the figure.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <ctime>

#include "bench/play_box.h"
#include "engine/render/render.h"

namespace {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_GameSceneFrame(benchmark::State& state) {
    bench::PlayBox play(true);
    GameManager& gm = play.Load();
    play.KeepPlayingWhenFull();
    play.Fill(static_cast<int>(state.range(0)));
    b2World bare({0, -9.81f});
    bench::PlayBox::Mirror(bare);

    // Side by side, frame for frame, so that a change in the machine's load touches both.
    double sceneSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        engine::Engine::RunFrame();
        const double t1 = CpuSeconds();
        bare.Step(1.0f / 60, 8, 3);
        sceneSeconds += t1 - t0;
        bareSeconds += CpuSeconds() - t1;
    }

    state.counters["cats_left"] = play.CatsLeft();
    state.counters["running"] = gm.isRunning && !gm.isGameOver();
    state.counters["scene_per_bare"] = bareSeconds > 0 ? sceneSeconds / bareSeconds : 0;
}
// 600 frames: ten seconds of play after the fill, the same stretch in every run.
BENCHMARK(BM_GameSceneFrame)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Iterations(600)
    ->Unit(benchmark::kMillisecond);

// One drawn frame of the play screen with 100 cats (headless software renderer).
void BM_GameSceneDrawnFrame(benchmark::State& state) {
    bench::PlayBox play(true);
    play.Load();
    play.Fill(100);
    for (auto _ : state) benchmark::DoNotOptimize(engine::Renderer::CaptureScreen());
}
BENCHMARK(BM_GameSceneDrawnFrame)->Unit(benchmark::kMillisecond);

}  // namespace
