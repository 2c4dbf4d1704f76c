// Particle systems on the virtual clock: emission counts, lifetimes, stopping, motion, removal
// of finished effects and drawing.
#include "engine/particles/particles.h"

#include <string>
#include <vector>

#include "engine/platform/screen.h"
#include "support/engine_fixture.h"

using namespace engine;

namespace {

// Ten seconds is 600 frames, longer than any test here runs, so counts fall only where a test
// shortens the lifetime or clears the system. Zero speed keeps particles where they were emitted.
ParticleSettings Base() {
    ParticleSettings s;
    s.lifetime = {10, 10};  // outlive every test unless a case says otherwise
    s.speed = {0, 0};
    return s;
}

}  // namespace

class ParticlesTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        LoadScene("particles", [] {});
    }
    // The system stays idle until the caller plays it. Settings come by value, so a test can go on
    // using its own copy.
    ParticleSystem& Make(ParticleSettings s, Vector3 at = {0, 0, 0}) {
        GameObject& o = GameObject::Create("effect");
        o.transform().SetPosition(at);
        return o.AddComponent<ParticleSystem>(std::move(s));
    }
};

TEST_F(ParticlesTest, EmitsBurstsAndRateOncePerPlay) {
    struct Case {
        const char* what;
        std::vector<ParticleBurst> bursts;
        float rate, duration;
        bool looping;
        int maxParticles;
        // Totals must rise within a case, since the loop runs only the difference: {30, 15}, {60,
        // 30} runs 30 frames, then 30 more.
        std::vector<std::pair<int, int>> framesAndCount;  // total frames run -> live particles
    };
    // At 60 frames a second a burst at 0.5 s is due at frame 30; the checks at 29 and 31 keep
    // clear of rounding on that frame. A rate of 30 gives 15 particles in half a second and 30 in
    // the full one, then no more. The looping case adds its 2 every 30 frames: 2, 4, 6.
    const Case cases[] = {
        {"a burst at 0 fires in the first update", {{0, 5}}, 0, 1, false, 300, {{1, 5}, {120, 5}}},
        {"a later burst when the clock passes it",
         {{0, 3}, {0.5f, 4}},
         0,
         1,
         false,
         300,
         {{29, 3}, {31, 7}}},
        {"rate over the duration", {}, 30, 1, false, 300, {{30, 15}, {60, 30}, {120, 30}}},
        {"looping repeats the bursts every cycle",
         {{0, 2}},
         0,
         0.5f,
         true,
         300,
         {{1, 2}, {31, 4}, {61, 6}}},
        {"never more than the cap", {{0, 50}}, 0, 1, false, 10, {{1, 10}}},
    };
    for (const Case& c : cases) {
        ParticleSettings s = Base();
        s.bursts = c.bursts;
        s.rate = c.rate;
        s.duration = c.duration;
        s.looping = c.looping;
        s.maxParticles = c.maxParticles;
        ParticleSystem& p = Make(s);
        Frames(3);
        EXPECT_EQ(p.particleCount(), 0) << c.what << ": nothing before Play";
        p.Play();
        int ran = 0;
        for (auto [frames, count] : c.framesAndCount) {
            Frames(frames - ran);
            ran = frames;
            EXPECT_EQ(p.particleCount(), count) << c.what << " after " << frames << " frames";
        }
        // Each case removes its effect before the next one makes another.
        Destroy(p.gameObject());
        Frames(1);
    }
}

TEST_F(ParticlesTest, ParticlesExpireAfterTheirLifetime) {
    ParticleSettings s = Base();
    s.bursts = {{0, 8}};
    s.duration = 0.1f;
    // The checks fall just outside this range, so they hold whatever life each particle gets from
    // it.
    s.lifetime = {0.25f, 0.5f};
    ParticleSystem& p = Make(s);
    p.Play();
    Frames(1);
    EXPECT_EQ(p.particleCount(), 8);
    Frames(14);  // 0.23 s of age: none has reached the shortest life
    EXPECT_EQ(p.particleCount(), 8);
    Frames(17);  // 0.52 s: all gone
    EXPECT_EQ(p.particleCount(), 0);
    EXPECT_FALSE(p.isPlaying());  // a single play of 1 s has long stopped
    EXPECT_FALSE(p.IsAlive());
}

TEST_F(ParticlesTest, StopEndsEmissionAndLetsLiveParticlesFinish) {
    ParticleSettings s = Base();
    // About one particle a frame: some 20 after 20 frames, none yet past its 30-frame life.
    // Looping keeps emission going until Stop ends it.
    s.rate = 60;
    s.looping = true;
    s.lifetime = {0.5f, 0.5f};
    ParticleSystem& p = Make(s);
    p.Play();
    Frames(20);
    const int live = p.particleCount();
    EXPECT_GT(live, 15);
    EXPECT_TRUE(p.isPlaying());
    p.Stop();
    EXPECT_FALSE(p.isPlaying());
    EXPECT_EQ(p.particleCount(), live);  // nothing vanishes at Stop
    // This is frame 35: particles from about the first 5 frames have died, later ones have not.
    Frames(15);
    EXPECT_GT(p.particleCount(), 0);
    EXPECT_LT(p.particleCount(), live);  // older ones die, no new ones come
    EXPECT_TRUE(p.IsAlive());
    // Now 40 frames since Stop, more than the 30 that the youngest can live.
    Frames(25);
    EXPECT_EQ(p.particleCount(), 0);
    // Play restarts emission.
    p.Play();
    Frames(10);
    EXPECT_GT(p.particleCount(), 5);
}

TEST_F(ParticlesTest, ParticlesFlyInWorldSpaceUnderGravity) {
    ParticleSettings s = Base();
    s.bursts = {{0, 1}};
    // Equal ends of the range and no spread fix the starting velocity at (2, 0), so the path can
    // be worked out beforehand.
    s.speed = {2, 2};
    s.direction = 0;
    s.spread = 0;
    s.gravity = 4;
    ParticleSystem& p = Make(s, {1, 1, 0});
    p.Play();
    Frames(1);
    ASSERT_EQ(p.particleCount(), 1);
    // A particle does not move in the frame that emits it; one step would already put x at 1 +
    // 2/60, about 1.033.
    EXPECT_FLOAT_EQ(p.particles()[0].position.x, 1);
    // Moving the emitter leaves emitted particles where they are.
    p.transform().SetPosition({-5, -5, 0});
    Frames(30);
    const auto& q = p.particles()[0];
    EXPECT_NEAR(q.position.x, 2, 0.01);         // 2 units/s for 0.5 s
    // The tolerance leaves room for motion added up in steps of 1/60 s, which can miss the exact
    // curve by about 4 * 0.5 / 60 / 2 = 0.017.
    EXPECT_NEAR(q.position.y, 1 - 0.5f, 0.02);  // falls about g t^2 / 2
    EXPECT_NEAR(q.velocity.y, -2, 0.01);
}

TEST_F(ParticlesTest, AFinishedEffectRemovesItselfWhenAsked) {
    // The root waits for a longer-lived system beneath it.
    GameObject& root = GameObject::Create("erase");
    ParticleSettings quick = Base();
    quick.bursts = {{0, 3}};
    quick.lifetime = {0.2f, 0.2f};
    quick.duration = 0.1f;
    quick.stopAction = ParticleStopAction::Destroy;
    auto& rootSystem = root.AddComponent<ParticleSystem>(quick);
    ParticleSettings slow = quick;
    // 36 frames of life against the root's 12: at frame 20 only the child has particles, at frame
    // 45 neither has.
    slow.lifetime = {0.6f, 0.6f};
    // The child asks for no removal of its own; it goes when the root does.
    slow.stopAction = ParticleStopAction::None;
    auto& childSystem = GameObject::Create("slow", &root).AddComponent<ParticleSystem>(slow);
    // This handle can still be asked after the object is gone, when root and rootSystem no longer
    // refer to anything.
    const auto life = root.Life();

    Frames(30);
    EXPECT_FALSE(life.expired()) << "never played: kept";
    rootSystem.Play();
    childSystem.Play();
    Frames(20);
    EXPECT_EQ(rootSystem.particleCount(), 0);
    EXPECT_FALSE(life.expired()) << "the child still has particles";
    Frames(25);
    EXPECT_TRUE(life.expired());
}

TEST_F(ParticlesTest, ParticlesDrawAtTheirPlaceWithTheirColour) {
    Screen::SetMetrics(1920, 1080);
    GameObject& cam = GameObject::Create("Main Camera");
    cam.SetTag("MainCamera");
    Camera& camera = cam.AddComponent<Camera>();
    // On black, red and green stay near 0 wherever nothing is drawn, which the below-40 checks
    // rely on.
    camera.SetBackgroundColor({0, 0, 0, 1});
    ParticleSettings s = Base();
    s.bursts = {{0, 1}};
    s.size = {1, 1};
    s.colors = {{1, 0, 0, 1}};
    ParticleSystem& p = Make(s, {2, 0, 0});
    p.Play();
    Frames(1);
    auto shot = Renderer::CaptureScreen();
    ASSERT_TRUE(shot);
    // Maps a world point to its pixel through the camera. It holds shot by reference, so after the
    // second capture it reads the new picture.
    auto at = [&](Vector3 w) {
        const Vector3 px = camera.WorldToScreenPoint(w);
        return shot->GetPixel(static_cast<int>(px.x), static_cast<int>(px.y));
    };
    EXPECT_GT(at({2, 0, 0}).r, 200);
    EXPECT_LT(at({2, 0, 0}).g, 40);
    EXPECT_LT(at({3, 0, 0}).r, 40);  // outside the 1-unit square
    // A stopped system that has no particles left draws nothing.
    p.Clear();
    shot = Renderer::CaptureScreen();
    ASSERT_TRUE(shot);
    EXPECT_LT(at({2, 0, 0}).r, 40);
}
