#pragma once
// The frame loop. Order of one frame:
//   1. systems' BeginFrame (platform events, input, network completions)
//   2. Start of components not yet started, then the fixed steps owed by the elapsed time:
//      FixedUpdate, then systems' FixedStep (physics)
//   3. Start of components not yet started, Update, routines, systems' PreLateUpdate (tweens),
//      LateUpdate
//   4. systems' Render
//   5. routines waiting for the end of the frame, systems' EndFrame
//   6. removal of destroyed objects, then a requested scene load
// Modules (render, audio, physics, input, net, tween) plug in as systems; core knows none of them.
#include <functional>
#include <string>

namespace engine {

class EngineSystem {
  public:
    virtual ~EngineSystem() = default;
    virtual void BeginFrame() {}
    virtual void FixedStep() {}
    virtual void PreLateUpdate() {}
    virtual void Render() {}
    virtual void EndFrame() {}
    // Before the objects of the old scene are removed by a scene load.
    virtual void SceneUnloading() {}
    // Engine::ResetForTests: drop all state.
    virtual void Reset() {}
};

struct EngineOptions {
    bool headless = false;      // no window, no sound device
    bool virtualClock = false;  // exactly 1/targetFrameRate seconds per frame
};

class Engine {
  public:
    static void Configure(const EngineOptions& options);
    static const EngineOptions& options();
    static bool headless() { return options().headless; }

    // Systems are not owned; they must outlive their registration. Order of registration is
    // the order they run in within each phase.
    static void AddSystem(EngineSystem* system);
    static void RemoveSystem(EngineSystem* system);

    // Runs before the first scene loads, once per process.
    static void SetStartupHook(std::function<void()> hook);
    static void RunStartupHookOnce();

    static void RunFrame();
    // Runs frames until Quit() or `maxFrames` (0 = no limit). Paces to targetFrameRate when the
    // clock is real.
    static void Run(long maxFrames = 0);
    static void Quit();
    static bool quitRequested();

    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);

    // Drops every object, routine and pending work (tests).
    static void ResetForTests();
};

}  // namespace engine
