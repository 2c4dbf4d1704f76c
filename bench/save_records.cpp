// A finished game with 10 000 games already stored: append its record and recompute the best
// score and totals (game over), recompute alone (what opening the score book asks of the save
// data), and, in the same run, sum every record from scratch: what a list saved without its
// totals (by an older build) costs once, and what every recompute cost when nothing was kept.
// One plain flushed save is timed beside them: what no save can go below on this disk. CPU
// time of the game-over step tells its own work from the wait for the disk.
// BM_ScoreBookStart runs the real score book's start (totals, labels, cats, its top-score
// request) over none and over 10 000 stored games: the two should cost about the same.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "engine/core/engine.h"
#include "engine/l10n/l10n.h"
#include "engine/log/log.h"
#include "engine/net/http.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/store/store.h"
#include "engine/ui/ui.h"
#include "globals/bridge.h"
#include "globals/save_data.h"
#include "scenes/title_windows.h"
#include "title/score_dialog.h"

namespace {
SaveDataUnit Finished() { return {"", "", "", "", 3, 4321, 95, 6, 28, 17, 1, 2}; }

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void BM_GameOverAndScoreBook(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("pawsdrop-bench-records-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    engine::SaveStore::Open((dir / "save.db").string());
    engine::Engine::Configure({.headless = true, .virtualClock = true});
    engine::SceneManager::Register(
        "bench", [] { engine::GameObject::Create("SaveData").AddComponent<SaveData>(); });
    engine::SceneManager::LoadSceneNow("bench");
    SaveData& save = *SaveData::Instance;
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < static_cast<int>(state.range(0)); ++i)
        list.push_back(
            SaveDataUnit{"2026", "12", "26", "10:00:00", 3, 1000 + i, 120, 4, 30, 20, 2, 1});
    engine::SaveStore::SaveList(SaveData::kRecordsKey, list);
    save.UpdateSaveData();  // the one sum of a list saved without totals

    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    double gameOver = 0, gameOverCpu = 0, scoreBook = 0, fullSum = 0, oneSave = 0;
    int n = 0;
    for (auto _ : state) {
        const auto s0 = Clock::now();
        engine::SaveStore::SaveInt("bench", ++n);
        const auto t0 = Clock::now();
        const double cpu0 = CpuMs();
        save.SetSaveData(Finished());
        save.UpdateSaveData();
        gameOverCpu += CpuMs() - cpu0;
        const auto t1 = Clock::now();
        save.UpdateSaveData();
        const auto t2 = Clock::now();
        // A record appended by itself leaves the kept totals behind: the next recompute sums all.
        engine::SaveStore::AppendToList(SaveData::kRecordsKey, nlohmann::json(Finished()));
        const auto t3 = Clock::now();
        save.UpdateSaveData();
        const auto t4 = Clock::now();
        benchmark::DoNotOptimize(save.BestScore());
        oneSave += ms(t0 - s0);
        gameOver += ms(t1 - t0);
        scoreBook += ms(t2 - t1);
        fullSum += ms(t4 - t3);
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    engine::Engine::ResetForTests();
    engine::SaveStore::Close();
    fs::remove_all(dir);

    using benchmark::Counter;
    state.counters["game_over_ms"] = Counter(gameOver, Counter::kAvgIterations);
    state.counters["game_over_cpu_ms"] = Counter(gameOverCpu, Counter::kAvgIterations);
    state.counters["one_save_ms"] = Counter(oneSave, Counter::kAvgIterations);
    state.counters["game_over_per_one_save"] = oneSave > 0 ? gameOver / oneSave : 0;
    state.counters["score_book_ms"] = Counter(scoreBook, Counter::kAvgIterations);
    state.counters["full_sum_ms"] = Counter(fullSum, Counter::kAvgIterations);
    state.counters["game_over_per_full_sum"] = fullSum > 0 ? gameOver / fullSum : 0;
    state.counters["score_book_per_full_sum"] = fullSum > 0 ? scoreBook / fullSum : 0;
}
BENCHMARK(BM_GameOverAndScoreBook)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ScoreBookStart(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("pawsdrop-bench-book-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    engine::SaveStore::Open((dir / "save.db").string());
    engine::Engine::Configure({.headless = true, .virtualClock = true});
    engine::Engine::ResetForTests();
    engine::Log::SetEnabled(false);  // as the game runs: no line per refused request
    engine::Sprites::SetFolder(GAME_ASSET_DIR "/art");
    engine::Screen::SetMetrics(1920, 1080);
    engine::StringTables::Configure(
        {GAME_ASSET_DIR "/l10n", {"ja", "en", "zh"}, {"en", "ja"}, "ja"});
    Bridge::server = "http://127.0.0.1:1/php/";  // refused at once: the request is part of the cost
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < static_cast<int>(state.range(0)); ++i)
        list.push_back(
            SaveDataUnit{"2026", "12", "26", "10:00:00", 3, 1000 + i, 120, 4, 30, 20, 2, 1});
    engine::SaveStore::SaveList(SaveData::kRecordsKey, list);
    engine::SceneManager::Register("book", [] {
        engine::GameObject::Create("SaveData").AddComponent<SaveData>();
        engine::GameObject::Create("EventSystem").AddComponent<engine::EventSystem>();
        engine::GameObject& canvas = engine::GameObject::Create("Canvas");
        canvas.AddComponent<engine::Canvas>();
        BuildScoreDialog(canvas);
    });
    engine::SceneManager::LoadSceneNow("book");
    engine::Engine::RunFrame();  // the book's first start, and the one sum of the stored list
    auto* book = engine::GameObject::Find("ScoreDialog")->GetComponent<ScoreDialog>();
    for (auto _ : state) {
        book->Start();
        state.PauseTiming();
        engine::Engine::RunFrame();  // lets the refused request go
        state.ResumeTiming();
    }
    engine::HttpClient::Reset();
    engine::Engine::ResetForTests();
    engine::SaveStore::Close();
    fs::remove_all(dir);
}
BENCHMARK(BM_ScoreBookStart)->Arg(0)->Arg(10'000)->Unit(benchmark::kMicrosecond);
}  // namespace
