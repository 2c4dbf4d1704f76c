#pragma once
// The scene-transition effect: an animated cover over the whole screen. ChangeScene starts it:
// the cover closes over `coverSeconds`, the named scene is loaded behind it (at the end of the
// frame in which the cover closed, as SceneManager::LoadScene does), it rests closed for
// `holdSeconds` after the load, and opens again over `uncoverSeconds`.
//
// Time: game time (Time::deltaTime), stepped once per frame in the tween phase. Drawing: an
// overlay painter above the interface (order 1000), so the cover hides everything, overlays
// included. The cover draws nothing while open. It takes no input of its own: what lies under
// it still receives input, so callers guard their own controls. Main thread only.
#include <string>

#include "engine/core/math.h"
#include "engine/render/render.h"

namespace engine {

class SceneTransition {
  public:
    SceneTransition() = delete;

    struct Options {
        float coverSeconds = 0.6f;
        float holdSeconds = 0.15f;
        float uncoverSeconds = 0.6f;
        Color color{0.99f, 0.78f, 0.45f, 1};     // the cover
        Color edgeColor{1.0f, 0.93f, 0.80f, 1};  // the scalloped band along its edge
        // Drawn in the middle of the closed cover (may be null). Shared, not owned.
        SpritePtr emblem;
    };

    // Starts a change to `sceneName` at once, also while another change runs: the running one
    // is taken over (its cover keeps closing from where it is, or closes again when it was
    // opening) and the newest name is the one loaded. False, and nothing changes, for a scene
    // that is not registered.
    static bool ChangeScene(const std::string& sceneName, const Options& options);
    // With the default look and timing.
    static bool ChangeScene(const std::string& sceneName);
    // A change is under way (closing, closed or opening).
    static bool isRunning();
    // How much of the screen the cover hides: 0 open .. 1 closed (before easing).
    static float coverAmount();
    // The scene of the running or last change; empty before the first.
    static const std::string& targetScene();
};

}  // namespace engine
