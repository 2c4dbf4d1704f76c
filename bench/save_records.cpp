// A finished game with 10 000 games already stored: append its record, then recompute the best
// score and totals as the score book does. Compare with the cost of the recompute alone.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/core/engine.h"
#include "engine/store/store.h"
#include "globals/bridge.h"
#include "globals/save_data.h"

namespace {
struct Fixture {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "pawsdrop-bench-records";
    SaveData* save = nullptr;
    Fixture() {
        std::filesystem::remove_all(dir);
        engine::SaveStore::Open((dir / "save.db").string());
        engine::Engine::Configure({.headless = true, .virtualClock = true});
        engine::SceneManager::Register("bench", [] { engine::GameObject::Create("SaveData").AddComponent<SaveData>(); });
        engine::SceneManager::LoadSceneNow("bench");
        save = SaveData::Instance;
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < 10'000; ++i) {
            SaveDataUnit u{"2026", "12", "26", "10:00:00", 3, 1000 + i, 120, 4, 30, 20, 2, 1};
            list.push_back(u);
        }
        engine::SaveStore::SaveList(SaveData::kRecordsKey, list);
    }
    ~Fixture() {
        engine::Engine::ResetForTests();
        engine::SaveStore::Close();
        std::filesystem::remove_all(dir);
    }
};

SaveDataUnit Finished() { return {"", "", "", "", 3, 4321, 95, 6, 28, 17, 1, 2}; }

void BM_AppendAndRecompute(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        f.save->SetSaveData(Finished());
        f.save->UpdateSaveData();
        benchmark::DoNotOptimize(f.save->BestScore());
    }
}
BENCHMARK(BM_AppendAndRecompute)->Unit(benchmark::kMillisecond);

void BM_RecomputeOnly(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        f.save->UpdateSaveData();
        benchmark::DoNotOptimize(f.save->BestScore());
    }
}
BENCHMARK(BM_RecomputeOnly)->Unit(benchmark::kMillisecond);
}  // namespace
