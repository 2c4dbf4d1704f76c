#pragma once
// The process state a test of the real scenes starts from: a fresh save store in `dir`, a server
// address where nothing listens (every request fails at once), a 1920x1080 screen, a fixed clock
// (the next cat is drawn from a generator seeded by it) and screenshots into the test's folder.
#include <filesystem>

#include "engine/platform/screen.h"
#include "engine/store/store.h"
#include "engine/time/time.h"
#include "globals/bridge.h"
#include "scenes/scenes.h"

inline void PrepareOfflineScenes(const std::filesystem::path& dir) {
    engine::SaveStore::Open((dir / "save.db").string());
    LogTest::SetServerUrlSetting("https://127.0.0.1:9/");
    engine::Screen::SetMetrics(1920, 1080);
    engine::LocalClock::SetFixed(engine::LocalDateTime{2026, 12, 26, 10, 0, 0});
    LogTest::Init();
    Bridge::desktopDirectoryPath = (dir / "Desktop").string();
    RegisterScenes();
}
