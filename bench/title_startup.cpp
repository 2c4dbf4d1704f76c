// Start-up to the first drawn title frame: the title scene "1_Title" built from nothing (its
// services, canvases, dialogs and book pages) and drawn once, against a steady title frame drawn
// in the same run. The ratio of the two is the figure. Headless: SDL's software renderer draws
// into an offscreen target, each frame read back as the capture does.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/core/engine.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/store/store.h"
#include "globals/bridge.h"
#include "scenes/scenes.h"

using namespace engine;

namespace {

struct Title {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench-title-startup";

    Title() {
        Engine::Configure({.headless = true, .virtualClock = true});
        Engine::ResetForTests();
        std::filesystem::remove_all(dir);
        SaveStore::Open((dir / "save.db").string());
        LogTest::SetServerUrlSetting("https://127.0.0.1:9/");
        Screen::SetMetrics(1920, 1080);
        LogTest::Init();
        Bridge::logo = true;  // no logo cover, so the whole title is drawn
    }
    ~Title() {
        Engine::ResetForTests();
        SaveStore::Close();
        std::filesystem::remove_all(dir);
    }
    static void FirstFrame() {
        RegisterScenes();
        SceneManager::LoadSceneNow(kTitleScene);
        Engine::RunFrame();
        benchmark::DoNotOptimize(Renderer::CaptureScreen());
    }
};

void BM_TitleStartupToFirstFrame(benchmark::State& state) {
    Title title;
    for (auto _ : state) {
        Title::FirstFrame();
        state.PauseTiming();
        Engine::ResetForTests();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TitleStartupToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_TitleSteadyFrame(benchmark::State& state) {
    Title title;
    Title::FirstFrame();
    for (auto _ : state) {
        Engine::RunFrame();
        benchmark::DoNotOptimize(Renderer::CaptureScreen());
    }
}
BENCHMARK(BM_TitleSteadyFrame)->Unit(benchmark::kMillisecond);

}  // namespace
