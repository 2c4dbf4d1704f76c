/*
 * Runs the cover as a small state machine held in one lazily created system. ChangeScene stores
 * the target and moves the phase to Closing; the per-frame update then raises the cover amount to
 * 1 and asks for the scene load. The unloading of the old scene, not a timer, moves it on to
 * Holding, after which the amount falls back to 0 and the phase returns to Idle. Paint only reads
 * this state, so a request that arrives midway carries on from the current amount.
 */
#include "engine/transition/transition.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/engine.h"
#include "engine/log/log.h"
#include "engine/platform/screen.h"
#include "engine/time/time.h"
#include "engine/tween/tween.h"

namespace engine {
namespace {

enum class Phase { Idle, Closing, Loading, Holding, Opening };

class TransitionSystem : public EngineSystem {
  public:
    Phase phase = Phase::Idle;
    float amount = 0;  // 0 open .. 1 closed
    float hold = 0;
    std::string target;
    SceneTransition::Options options;

    void PreLateUpdate() override {
        const float dt = Time::deltaTime();
        switch (phase) {
            case Phase::Idle:
            case Phase::Loading:
                break;
            case Phase::Closing:
                // The amount moves linearly, so 0.06 s of a 0.6 s cover adds 0.1; easing is
                // applied only in Paint. At time scale 0 a phase with a positive duration stands
                // still.
                amount = Step(amount, dt, options.coverSeconds, +1);
                if (amount >= 1) {
                    // Set before the load is asked for, because SceneUnloading reacts only in this
                    // phase.
                    phase = Phase::Loading;
                    SceneManager::LoadScene(target);
                }
                break;
            case Phase::Holding:
                hold += dt;
                if (hold >= options.holdSeconds) phase = Phase::Opening;
                break;
            case Phase::Opening:
                amount = Step(amount, dt, options.uncoverSeconds, -1);
                if (amount <= 0) phase = Phase::Idle;
                break;
        }
    }

    // The old scene goes: the load asked for when the cover closed is happening.
    void SceneUnloading() override {
        // Unloads in other phases come from loads this transition did not ask for, and must not
        // start the hold.
        if (phase != Phase::Loading) return;
        phase = Phase::Holding;
        hold = 0;
    }

    void Reset() override {
        phase = Phase::Idle;
        amount = 0;
        hold = 0;
        target.clear();
        options = {};
    }

    void Paint() const {
        if (phase == Phase::Idle || amount <= 0) return;
        const float w = static_cast<float>(Screen::width());
        const float h = static_cast<float>(Screen::height());
        const float r = h / 18;  // scallop radius
        const float e = Evaluate(Ease::InOutSine, std::clamp(amount, 0.0f, 1.0f));
        // Closing comes down from the top; opening leaves downwards, so the cover travels one way.
        const bool closing = phase == Phase::Closing || phase == Phase::Loading;
        // The edge travels from 2r beyond one side to 2r beyond the other. With h = 900, r is 50:
        // closing takes it from 1000 down to -100, and opening again from 1000 to -100 as e falls.
        // The margin hides the scallops at both ends, since the larger ones reach 1.85r past the
        // edge. At e = 1 both forms cover 0 to 900, so the change of form does not show.
        const float edge = closing ? h + 2 * r - e * (h + 4 * r) : -2 * r + e * (h + 4 * r);
        const float lo = closing ? edge : -r, hi = closing ? h + r : edge;
        const float dir = closing ? -1.0f : 1.0f;  // where the scallops bulge
        // Drawn first, so that the main colour lies over it and leaves only a rim showing.
        Band(w, lo, hi, edge + dir * r * 0.5f, r * 1.35f, options.edgeColor);
        Band(w, lo, hi, edge, r, options.color);
        if (options.emblem && e > 0.6f) {
            Color c = Color::White();
            // Fades in over the last 0.4 of the eased amount: e = 0.8 gives half opacity.
            c.a = std::min(1.0f, (e - 0.6f) / 0.4f);
            const float size = h * 0.22f;
            Draw::DrawQuad({.sprite = options.emblem.get(),
                            .position = {w / 2, closing ? std::max(h / 2, edge + size) : h / 2},
                            .size = {size, size},
                            .color = c});
        }
    }

  private:
    static float Step(float value, float dt, float seconds, int sign) {
        // A zero duration jumps straight to the end and avoids the division.
        if (seconds <= 0) return sign > 0 ? 1.0f : 0.0f;
        return std::clamp(value + sign * dt / seconds, 0.0f, 1.0f);
    }

    // The covered rectangle between lo and hi, and a row of discs centred on y = `row`.
    static void Band(float w, float lo, float hi, float row, float radius, Color color) {
        // Early in closing the edge is still above the top limit, so there is no rectangle to
        // draw.
        if (hi > lo)
            Draw::DrawQuad(
                {.position = {w / 2, (lo + hi) / 2}, .size = {w + 2, hi - lo}, .color = color});
        constexpr int kSegments = 24;
        std::vector<Vertex> vertices;
        std::vector<int> indices;
        // Centres are 1.6 radii apart, so neighbouring discs overlap. For w = 1600 and radius 50
        // that is 20 + 2 discs, the last centred at 1680, past the right side.
        const int discs = static_cast<int>(std::ceil(w / (radius * 1.6f))) + 2;
        for (int d = 0; d < discs; ++d) {
            const Vector2 c{static_cast<float>(d) * radius * 1.6f, row};
            const int base = static_cast<int>(vertices.size());
            vertices.push_back({c, {0.5f, 0.5f}, color});
            for (int s = 0; s < kSegments; ++s) {
                const float a = 2 * Mathf::PI * static_cast<float>(s) / kSegments;
                vertices.push_back(
                    {{c.x + radius * std::cos(a), c.y + radius * std::sin(a)}, {0, 0}, color});
                // One fan triangle per segment; the modulo joins the last rim vertex back to the
                // first.
                indices.insert(indices.end(), {base, base + 1 + s, base + 1 + (s + 1) % kSegments});
            }
        }
        Draw::DrawTriangles(nullptr, vertices, indices, DrawSpace::Pixels);
    }
};

// Registers the system and its painter on first use, once only, whichever SceneTransition call
// comes first.
TransitionSystem& System() {
    static TransitionSystem s;
    static bool registered = false;
    if (!registered) {
        registered = true;
        Engine::AddSystem(&s);
        Renderer::AddOverlayPainter([] { s.Paint(); }, 1000);
    }
    return s;
}

}  // namespace

bool SceneTransition::ChangeScene(const std::string& sceneName, const Options& options) {
    TransitionSystem& s = System();
    if (!SceneManager::IsRegistered(sceneName)) {
        Log::Error("transition to an unknown scene: " + sceneName);
        return false;
    }
    s.target = sceneName;
    s.options = options;
    // The amount is left alone here: from Holding it is still 1, so the next update asks for the
    // load straight away, while from Opening it climbs again from where it had fallen to.
    switch (s.phase) {
        case Phase::Loading:
            SceneManager::LoadScene(sceneName);  // the newest request is the one loaded
            break;
        case Phase::Holding:
            // Closed over a scene that is already the old one: close again at once.
            s.phase = Phase::Closing;
            break;
        default:
            s.phase = Phase::Closing;
            break;
    }
    return true;
}

bool SceneTransition::ChangeScene(const std::string& sceneName) {
    return ChangeScene(sceneName, Options{});
}

bool SceneTransition::isRunning() { return System().phase != Phase::Idle; }
float SceneTransition::coverAmount() { return System().amount; }
const std::string& SceneTransition::targetScene() { return System().target; }

}  // namespace engine
