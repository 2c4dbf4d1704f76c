#pragma once
// Particle effects: a ParticleSystem component emits sprites from its object's world position
// and simulates them on game time (Time::deltaTime) in its Update. Particles live in world space:
// once emitted they no longer follow the object. They are drawn in the world pass by sorting
// layer and order, like sprite renderers.
//
// Play starts (or restarts) emission: bursts fire when the emission clock passes their time (a
// burst at 0 fires in the first Update after Play), and `rate` particles per second flow while
// emitting. A non-looping system stops emitting after `duration`; a looping one restarts its
// clock until Stop. Stop only ends emission: live particles finish their lives. Nothing plays
// until Play unless playOnAwake is set. Randomness comes from the system's own generator, so
// effects never disturb the game's global random sequence.
// Everything here is main-thread only.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/math.h"
#include "engine/render/render.h"

namespace engine {

// A value drawn uniformly from [min, max] for each particle.
struct MinMax {
    float min = 0, max = 0;
};

struct ParticleBurst {
    float time = 0;  // seconds into the emission clock
    int count = 0;
};

enum class ParticleStopAction {
    None,
    // Destroys the object once this system and every system beneath it have stopped emitting
    // and have no live particles (only after it was played).
    Destroy,
};

struct ParticleSettings {
    float duration = 1;  // seconds of emission per play
    bool looping = false;
    bool playOnAwake = false;

    MinMax lifetime{1, 1};    // seconds
    MinMax speed{1, 2};       // world units per second
    float direction = 90;     // degrees from +x, counter-clockwise, plus the object's rotation
    float spread = 360;       // full width of the emission cone, degrees
    float radius = 0;         // particles start anywhere on a disc of this radius
    MinMax size{0.3f, 0.3f};  // world units across (the sprite's aspect is kept)
    MinMax rotation{0, 0};    // start rotation, degrees
    MinMax spin{0, 0};        // degrees per second
    float gravity = 0;        // world units per second², pulling towards -y
    float drag = 0;           // share of the velocity lost per second (0 keeps it)

    float rate = 0;  // particles per second while emitting
    std::vector<ParticleBurst> bursts;
    int maxParticles = 300;

    // Over a particle's life (0 at birth, 1 at death): it pops up to its size over the first
    // `growTime` share (springy), then eases to endSize x its size; alpha rises over `fadeIn` and
    // falls over the last `fadeOut`; its colour moves from its start colour towards start x
    // endTint.
    float growTime = 0;
    float endSize = 1;
    float fadeIn = 0;
    float fadeOut = 0;
    Color endTint = Color::White();

    std::vector<Color> colors{Color::White()};  // each particle takes one at random
    std::vector<SpritePtr> sprites;             // each particle takes one; none: plain squares

    std::string sortingLayerName = "Effect";
    int sortingOrder = 0;
    ParticleStopAction stopAction = ParticleStopAction::None;
    std::uint32_t seed = 0;  // 0: a seed of its own per system
};

class ParticleSystem : public Component, public WorldDrawer {
  public:
    struct Particle {
        Vector2 position, velocity;
        float age = 0, lifetime = 1;
        float size = 1;
        float rotation = 0, spin = 0;
        Color color;
        int sprite = -1;
    };

    ParticleSystem();
    explicit ParticleSystem(ParticleSettings settings);
    ~ParticleSystem() override;

    // Changes apply to particles emitted from now on (sizes and colours over life at once).
    ParticleSettings& settings() { return _settings; }
    const ParticleSettings& settings() const { return _settings; }

    void Play();
    void Stop();
    // Removes every live particle at once.
    void Clear();
    // Emitting now.
    bool isPlaying() const { return _playing; }
    // Emitting or with live particles.
    bool IsAlive() const { return _playing || !_particles.empty(); }
    int particleCount() const { return static_cast<int>(_particles.size()); }
    const std::vector<Particle>& particles() const { return _particles; }

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

    // WorldDrawer
    const std::string& sortingLayerName() const override { return _settings.sortingLayerName; }
    int sortingOrder() const override { return _settings.sortingOrder; }
    void DrawWorld(const Camera& camera) override;

  private:
    void Emit(int count);
    float Pick(MinMax range);
    bool TreeFinished() const;

    ParticleSettings _settings;
    std::vector<Particle> _particles;
    std::vector<ParticleBurst> _bursts;  // of this play, by time
    std::mt19937 _random;
    bool _seeded = false;
    bool _playing = false;
    bool _played = false;
    bool _drawing = false;  // registered with the renderer
    float _clock = 0;       // emission clock of this play
    float _rateDebt = 0;    // fractional particles owed by `rate`
    std::size_t _nextBurst = 0;
};

}  // namespace engine
