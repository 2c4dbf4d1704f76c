#pragma once
// The game's scenes, built in code: "1_Title" and "2_Game".

inline constexpr const char* kTitleScene = "1_Title";
inline constexpr const char* kGameScene = "2_Game";
// The scene the program opens with.
inline constexpr const char* kFirstScene = kTitleScene;

// Registers every scene with the engine's scene manager.
void RegisterScenes();

// Whether scenes built from now on show their debug overlay (frame rate, screen metrics,
// renderer counters). Off unless the developer asks for it; every scene carries the overlay.
void ShowDebugOverlay(bool shown);
