/*
 * Simulates and draws short-lived sprites for one object. Play resets the emission clock and sorts
 * the bursts; each Update first ages and moves the live particles, then advances that clock and
 * lets Emit append new ones, so a new particle is first drawn at age 0. DrawWorld derives size,
 * alpha and tint from age and the current settings without changing any particle. Registration
 * with the renderer follows enable and disable, separately from whether the system is playing.
 */
#include "engine/particles/particles.h"

#include <algorithm>
#include <cmath>

#include "engine/time/time.h"
#include "engine/tween/tween.h"

namespace engine {

ParticleSystem::ParticleSystem() = default;

ParticleSystem::ParticleSystem(ParticleSettings settings) : _settings(std::move(settings)) {}

// Unregisters here too, so the renderer is not left with a pointer to a destroyed drawer if
// OnDisable has not run.
ParticleSystem::~ParticleSystem() {
    if (_drawing) Renderer::RemoveWorldDrawer(this);
}

void ParticleSystem::Awake() {
    if (_settings.playOnAwake) Play();
}

void ParticleSystem::OnEnable() {
    if (_drawing) return;
    Renderer::AddWorldDrawer(this);
    _drawing = true;
}

void ParticleSystem::OnDisable() {
    if (!_drawing) return;
    Renderer::RemoveWorldDrawer(this);
    _drawing = false;
}

// Restarts the clock but leaves live particles alone; call Clear as well for an empty start.
void ParticleSystem::Play() {
    if (!_seeded) {
        // Distinct streams per system without touching the game's global generator.
        static std::uint32_t counter = 0;
        // A nonzero seed gives a repeatable sequence. Seeding happens once, so a second Play
        // continues the sequence and looks different from the first.
        _random.seed(_settings.seed != 0 ? _settings.seed : 0x9E3779B9u * ++counter + 0x7F4A7C15u);
        _seeded = true;
    }
    // Works on a sorted copy: edits to the settings' bursts take effect at the next Play, and
    // bursts with equal times keep their listed order.
    _bursts = _settings.bursts;
    std::stable_sort(
        _bursts.begin(), _bursts.end(),
        [](const ParticleBurst& a, const ParticleBurst& b) { return a.time < b.time; });
    _playing = true;
    _played = true;
    _clock = 0;
    _rateDebt = 0;
    _nextBurst = 0;
}

void ParticleSystem::Stop() { _playing = false; }

void ParticleSystem::Clear() { _particles.clear(); }

// An empty or reversed range yields min without drawing from the generator, which also keeps the
// distribution's min <= max precondition.
float ParticleSystem::Pick(MinMax range) {
    if (range.max <= range.min) return range.min;
    return std::uniform_real_distribution<float>(range.min, range.max)(_random);
}

void ParticleSystem::Emit(int count) {
    // Trims to the free room: with 290 live and a cap of 300, a request for 20 emits 10. The rest
    // are dropped, not owed later.
    count = std::min(count, _settings.maxParticles - particleCount());
    if (count <= 0) return;
    const Vector3 origin = transform().position();
    const float baseAngle = _settings.direction + transform().rotation();
    for (int i = 0; i < count; ++i) {
        Particle p;
        const float angle =
            (baseAngle + Pick({-_settings.spread / 2, _settings.spread / 2})) * Mathf::PI / 180.0f;
        const float speed = Pick(_settings.speed);
        p.velocity = {std::cos(angle) * speed, std::sin(angle) * speed};
        p.position = {origin.x, origin.y};
        if (_settings.radius > 0) {
            // Uniform over the disc: the radius goes with the square root.
            const float r = _settings.radius * std::sqrt(Pick({0, 1}));
            const float a = Pick({0, 2 * Mathf::PI});
            p.position += Vector2{std::cos(a) * r, std::sin(a) * r};
        }
        // The floor keeps the age / lifetime division in DrawWorld finite.
        p.lifetime = std::max(Pick(_settings.lifetime), 1e-3f);
        p.size = Pick(_settings.size);
        p.rotation = Pick(_settings.rotation);
        p.spin = Pick(_settings.spin);
        const auto& colors = _settings.colors;
        p.color =
            colors.empty()
                ? Color::White()
                : colors[std::uniform_int_distribution<std::size_t>(0, colors.size() - 1)(_random)];
        if (!_settings.sprites.empty())
            p.sprite = std::uniform_int_distribution<int>(
                0, static_cast<int>(_settings.sprites.size()) - 1)(_random);
        _particles.push_back(p);
    }
}

bool ParticleSystem::TreeFinished() const {
    for (const ParticleSystem* s : gameObject().GetComponentsInChildren<ParticleSystem>())
        if (s->IsAlive()) return false;
    return true;
}

void ParticleSystem::Update() {
    const float dt = Time::deltaTime();

    // Clamped so that a long frame with strong drag stops a particle instead of reversing it. Drag
    // 0.5 over 0.1 s keeps 0.95 of the velocity.
    const float keep = std::max(0.0f, 1 - _settings.drag * dt);
    for (Particle& p : _particles) {
        p.age += dt;
        p.velocity.y -= _settings.gravity * dt;
        p.velocity = p.velocity * keep;
        p.position += p.velocity * dt;
        p.rotation += p.spin * dt;
    }
    std::erase_if(_particles, [](const Particle& p) { return p.age >= p.lifetime; });

    // Emission in steps that end at the end of each cycle, so a looping system's bursts repeat.
    float remaining = dt;
    const float duration = std::max(_settings.duration, 1e-3f);
    while (_playing) {
        // Splits a frame that crosses a cycle end: with duration 1, clock 0.9 and dt 0.3, a
        // looping system takes steps of 0.1 and 0.2 and ends at clock 0.2.
        const float step = std::min(remaining, duration - _clock);
        const float end = _clock + step;
        // Inclusive, so a burst at 0 fires even on a zero-length step; the advancing index keeps
        // it from firing twice in a cycle.
        while (_nextBurst < _bursts.size() && _bursts[_nextBurst].time <= end)
            Emit(_bursts[_nextBurst++].count);
        // Carries the fraction between frames: at rate 30 and dt 0.016 the debt goes 0.48, 0.96,
        // 1.44, then one particle is emitted and 0.44 stays.
        _rateDebt += _settings.rate * step;
        const int owed = static_cast<int>(std::floor(_rateDebt));
        _rateDebt -= static_cast<float>(owed);
        Emit(owed);
        _clock = end;
        remaining -= step;
        if (_clock < duration) break;
        if (!_settings.looping) {
            _playing = false;
            break;
        }
        _clock = 0;
        _nextBurst = 0;
        // When the frame ends exactly on the cycle end, the next cycle's burst at 0 waits for the
        // next Update.
        if (remaining <= 0) break;
    }

    // Requiring _played spares a system still waiting for its first Play, which is also not alive.
    if (_settings.stopAction == ParticleStopAction::Destroy && _played && !IsAlive() &&
        !gameObject().destroyed() && TreeFinished())
        engine::Destroy(gameObject());
}

void ParticleSystem::DrawWorld(const Camera& camera) {
    if (!isActiveAndEnabled()) return;
    const ParticleSettings& s = _settings;
    for (const Particle& p : _particles) {
        const float life = Mathf::Clamp01(p.age / p.lifetime);
        float grow = 1;
        if (s.growTime > 0 && life < s.growTime) {
            // Life is rescaled to the grow phase: growTime 0.2 at life 0.1 evaluates the ease at
            // 0.5.
            grow = Evaluate(Ease::OutBack, life / s.growTime);
        } else if (s.growTime < 1) {
            const float rest = (life - s.growTime) / (1 - s.growTime);
            grow = Mathf::LerpUnclamped(1, s.endSize, Evaluate(Ease::InQuad, rest));
        }
        // The lower of the two ramps wins where they overlap. With fadeOut 0.25, life 0.9 gives
        // alpha 0.4.
        float alpha = 1;
        if (s.fadeIn > 0) alpha = std::min(alpha, life / s.fadeIn);
        if (s.fadeOut > 0) alpha = std::min(alpha, (1 - life) / s.fadeOut);
        alpha = Mathf::Clamp01(alpha);

        // Settings may change after emission, so the stored index is checked again; one out of
        // range draws a plain square.
        const Sprite* sprite = p.sprite >= 0 && p.sprite < static_cast<int>(s.sprites.size())
                                   ? s.sprites[static_cast<std::size_t>(p.sprite)].get()
                                   : nullptr;
        const float w = p.size * grow;
        if (w <= 0) continue;
        const Vector2 px = sprite ? sprite->size() : Vector2{1, 1};
        Quad q;
        q.sprite = sprite;
        q.position = p.position;
        // Width sets the scale and height follows the sprite: 64 by 32 pixels at width 0.5 gives
        // height 0.25.
        q.size = {w, px.x > 0 ? w * px.y / px.x : w};
        q.rotation = p.rotation;
        q.color = {p.color.r * Mathf::LerpUnclamped(1, s.endTint.r, life),
                   p.color.g * Mathf::LerpUnclamped(1, s.endTint.g, life),
                   p.color.b * Mathf::LerpUnclamped(1, s.endTint.b, life),
                   p.color.a * Mathf::LerpUnclamped(1, s.endTint.a, life) * alpha};
        q.space = DrawSpace::World;
        q.camera = &camera;
        Draw::DrawQuad(q);
    }
}

}  // namespace engine
