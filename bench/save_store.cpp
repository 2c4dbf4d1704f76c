// Save store with 10 000 records in one list: appending one record against loading the whole
// list, measured in the same run. An append that rewrote the list would cost about as much as
// the load or more; append_per_load shows how far below that it stays.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/store/store.h"

namespace {

// Records differ in the score alone (12345, 12346, ...), so they are all of nearly the same size
// and appends stay comparable from one iteration to the next.
nlohmann::json Record(int n) {
    return {{"year", "2024"},   {"month", "3"},          {"day", "7"},         {"time", "9:04:05"},
            {"set", 3},         {"score", 12345 + n},    {"gameTime", 321},    {"maxCombo", 4},
            {"blockCount", 80}, {"eraseBlockCount", 60}, {"cucumberCount", 2}, {"shakeCount", 5}};
}

void BM_SaveStoreAppendVsLoad(benchmark::State& state) {
    namespace fs = std::filesystem;
    // The process id keeps two runs at the same time out of each other's folder; the removal below
    // clears what an earlier process with the same id left.
    const fs::path dir =
        fs::temp_directory_path() / ("bench-save-store-" + std::to_string(getpid()));
    fs::remove_all(dir);
    if (!engine::SaveStore::Open((dir / "save.db").string())) {
        state.SkipWithError("cannot open a save file");
        return;
    }
    const int records = static_cast<int>(state.range(0));
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < records; ++i) list.push_back(Record(i));
    engine::SaveStore::SaveList("games", list);

    using Clock = std::chrono::steady_clock;
    double appendSeconds = 0, loadSeconds = 0;
    // Serves as the number of the next record and as the count the list must reach: 10000 at
    // first, 10005 after five appends, compared with a fresh load at the end.
    int n = records;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        engine::SaveStore::AppendToList("games", Record(n++));
        const auto t1 = Clock::now();
        auto loaded = engine::SaveStore::LoadList("games");
        benchmark::DoNotOptimize(loaded);
        const auto t2 = Clock::now();
        appendSeconds += std::chrono::duration<double>(t1 - t0).count();
        loadSeconds += std::chrono::duration<double>(t2 - t1).count();
        // The reported time covers append plus load; the counters tell the two apart from the sums
        // kept above.
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const auto loaded = engine::SaveStore::LoadList("games");
    if (static_cast<int>(loaded.records.size()) != n) state.SkipWithError("records were lost");
    engine::SaveStore::Close();
    fs::remove_all(dir);

    using benchmark::Counter;
    state.counters["append_ms"] = Counter(appendSeconds * 1e3, Counter::kAvgIterations);
    state.counters["load_ms"] = Counter(loadSeconds * 1e3, Counter::kAvgIterations);
    // A ratio of two sums over the same iterations, so it needs no averaging as the two figures
    // above do.
    state.counters["append_per_load"] = loadSeconds > 0 ? appendSeconds / loadSeconds : 0;
}
BENCHMARK(BM_SaveStoreAppendVsLoad)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
