// The spectator cats, animated characters, particle effects and drifting background of the play
// screen, on the virtual clock with the real spectator characters.
#include "game/effects.h"

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/time/time.h"
#include "scenes/game_effects.h"
#include "support/engine_fixture.h"

using namespace engine;

namespace {

// The component is dereferenced without a check, so this may only be given a character that
// carries a SkeletonAnimation.
AnimationState& StateOf(OuterAnime* a) {
    return a->GetComponent<SkeletonAnimation>()->animationState();
}

// An unused track gives "", while a track that is being mixed out still has an entry, named
// "<empty>". The tests rely on that difference to tell a finished fade from a running one.
std::string CurrentName(AnimationState& s, int track) {
    TrackEntryPtr e = s.GetCurrent(track);
    return e ? e->animation().name : "";
}

}  // namespace

class EffectsTest : public EngineFixture {
  protected:
    OuterManager* manager = nullptr;

    void SetUp() override {
        EngineFixture::SetUp();
        Sprites::SetFolder(GAME_ASSET_DIR "/art");
        // Seeded before the load, so that random draws made while the scene is built come out the
        // same on each run.
        Random::InitState(20240601);
        LoadScene("2_Game", [] { BuildSpectatorsAndEffects(); });
        manager = FindOuterManager();
        ASSERT_NE(manager, nullptr);
        // The tests index spectators 0 to 5 and draw from Range(0, 6), so any other count would
        // stop them here.
        ASSERT_EQ(manager->anime.size(), 6u);
    }
    void TearDown() override {
        Time::SetTimeScale(1);
        EngineFixture::TearDown();
    }
    // The reference belongs to the current scene's character. Fetch it again after a reload
    // instead of keeping it.
    AnimationState& Spectator(int i) {
        return StateOf(manager->anime[static_cast<std::size_t>(i)]);
    }
};

TEST_F(EffectsTest, SpectatorsStartIdlingAfterARandomRealTimeDelay) {
    // Each spectator draws its delay from the global generator in its first frame, in order.
    Random::InitState(99);
    // The expected delays are predicted, not read back: the same seed is set twice, and the first
    // six draws are taken here. The range and the number of draws must match what the spectators
    // use, or the sequences drift apart.
    std::vector<float> delays;
    for (int i = 0; i < 6; ++i) delays.push_back(Random::Range(0.1f, 1.0f));
    Random::InitState(99);
    Time::SetTimeScale(0);  // game time stands still: the delays count real time
    // -1 marks a spectator that has not idled yet, so that the first frame with an entry on track
    // 0 is kept and later frames do not overwrite it.
    std::vector<int> startFrame(6, -1);
    // The longest delay of 1 s is 60 frames. With the frame that makes the delay and one of
    // rounding, the last start is frame 62, so 70 frames cover them all. A delay of 0.5 s, for
    // example, is expected in frame 31, give or take one.
    for (int frame = 1; frame <= 70; ++frame) {
        Frames(1);
        for (int i = 0; i < 6; ++i)
            if (startFrame[static_cast<std::size_t>(i)] < 0 && Spectator(i).GetCurrent(0))
                startFrame[static_cast<std::size_t>(i)] = frame;
    }
    for (int i = 0; i < 6; ++i) {
        const auto u = static_cast<std::size_t>(i);
        // Made in frame 1, due delay s of real time later: between 0.1 s and 1 s.
        EXPECT_NEAR(startFrame[u], 1 + delays[u] * 60, 1.01) << "spectator " << i;
        // These bounds hold whatever the seed: 0.1 s is 6 frames and 1 s is 60, counted from frame
        // 1, with one extra frame allowed at the upper end.
        EXPECT_GE(startFrame[u], 1 + 6) << "spectator " << i;
        EXPECT_LE(startFrame[u], 1 + 60 + 1) << "spectator " << i;
        TrackEntryPtr idle = Spectator(i).GetCurrent(0);
        ASSERT_TRUE(idle);
        EXPECT_EQ(idle->animation().name, "animation");
        EXPECT_TRUE(idle->loop());
    }
    EXPECT_GT(std::set<int>(startFrame.begin(), startFrame.end()).size(), 1u)
        << "each draws a delay of its own";
}

// The steps share one manager and depend on their order, because the outcome of a call depends on
// the count given before it. A changed count gives 1 + count / 10: 3 cats give 1.3 and 25 give
// 3.5.
TEST_F(EffectsTest, SpectatorSpeedFollowsTheCatCountOnlyWhenItChanges) {
    struct Step {
        const char* what;
        // A value that the formula would not give for that step's count, so a call that wrongly
        // writes the scale is noticed. With nullopt the states keep what the previous step left.
        std::optional<float> presetScale;  // set on every state before the call
        int catCount;
        float expectedScale;
    };
    const Step steps[] = {
        {"no cat counted yet: 0 changes nothing", 0.7f, 0, 0.7f},
        {"3 cats", std::nullopt, 3, 1.3f},
        {"the same count again changes nothing", 0.5f, 3, 0.5f},
        {"0 after 3 is back to 1.0", std::nullopt, 0, 1.0f},
        {"10 cats", std::nullopt, 10, 2.0f},
        {"25 cats", std::nullopt, 25, 3.5f},
    };
    for (const Step& s : steps) {
        if (s.presetScale)
            for (int i = 0; i < 6; ++i) Spectator(i).SetTimeScale(*s.presetScale);
        manager->SetCatSpeed(s.catCount);
        for (int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(Spectator(i).timeScale(), s.expectedScale) << s.what;
    }
}

TEST_F(EffectsTest, ScoringFramesGiveTheEyeAnimationAndTheComboEndTakesItAway) {
    Frames(70);  // every spectator idles
    // Seeds whose first two draws pick the same spectator, and two different ones.
    std::optional<std::uint32_t> sameSeed, differentSeed;
    // Two draws out of six agree about once in six seeds, so both kinds of seed turn up early. The
    // search stops as soon as it has one of each.
    for (std::uint32_t seed = 1; seed < 500 && !(sameSeed && differentSeed); ++seed) {
        Random::InitState(seed);
        const int a = Random::Range(0, 6), b = Random::Range(0, 6);
        if (a == b && !sameSeed) sameSeed = seed;
        if (a != b && !differentSeed) differentSeed = seed;
    }
    ASSERT_TRUE(sameSeed && differentSeed);

    for (std::uint32_t seed : {*sameSeed, *differentSeed}) {
        Random::InitState(seed);
        const int a = Random::Range(0, 6), b = Random::Range(0, 6);
        // Seeded again so that the two SetCatEye calls pick a and then b, the values just drawn. A
        // further draw from the generator between the two calls would shift the second pick.
        Random::InitState(seed);
        manager->SetCatEye();
        // Kept so that the entry can be compared by identity after the second call, as its
        // animation name would be "eye" either way.
        TrackEntryPtr first = Spectator(a).GetCurrent(1);
        Frames(1);
        manager->SetCatEye();
        Frames(1);
        for (int i = 0; i < 6; ++i) {
            // With the first seed a equals b, so one spectator has the eye animation and five have
            // an empty track 1. With the second seed it is two and four.
            const bool eyed = i == a || i == b;
            EXPECT_EQ(CurrentName(Spectator(i), 1), eyed ? "eye" : "")
                << "seed " << seed << " spectator " << i;
            if (eyed) {
                EXPECT_TRUE(Spectator(i).GetCurrent(1)->loop());
            }
            EXPECT_EQ(CurrentName(Spectator(i), 0), "animation");  // the idle loop goes on beneath
        }
        // Drawn twice, the eye animation simply starts again.
        if (a == b) {
            EXPECT_NE(Spectator(a).GetCurrent(1), first);
        }

        // The combo ends: every spectator mixes track 1 out over 0.5 s, eye or not.
        manager->AllCatFormat();
        // Spectators that never had the eye animation get the empty entry as well, so the loop
        // covers all six and not just a and b.
        for (int i = 0; i < 6; ++i) {
            TrackEntryPtr out = Spectator(i).GetCurrent(1);
            ASSERT_TRUE(out) << i;
            EXPECT_EQ(out->animation().name, "<empty>");
            EXPECT_FLOAT_EQ(out->mixDuration(), 0.5f);
        }
        // The fade of 0.5 s is 30 frames. After 20 the entry must still be there, and after 35 it
        // must be gone, which also leaves track 1 empty for the next seed.
        Frames(20);
        EXPECT_TRUE(Spectator(a).GetCurrent(1)) << "still fading";
        Frames(15);
        for (int i = 0; i < 6; ++i) EXPECT_FALSE(Spectator(i).GetCurrent(1)) << "faded out: " << i;
    }
}

TEST_F(EffectsTest, TheEyeAnimationShowsAndFadesBackToTheIdlePose) {
    // By now each spectator is idling, so GetCurrent(0) in the lambda below returns an entry.
    // Before its delay has passed there would be none to ask for a time.
    Frames(70);
    OuterAnime* cat = manager->anime[0];
    Skeleton& skeleton = cat->GetComponent<SkeletonAnimation>()->skeleton();
    // Looks the part up on each call, so that it reports the attachment of the latest frame and
    // not one remembered from here.
    const auto eyes = [&] { return skeleton.FindPart("eyes")->attachment; };
    // The idle loop blinks once in its last half second; otherwise its eyes are open.
    const auto idleEyes = [&] {
        const float t = Spectator(0).GetCurrent(0)->AnimationTime();
        return t >= 2.5f && t < 2.62f ? "eyes_closed" : "eyes_open";
    };
    EXPECT_EQ(eyes(), idleEyes());
    cat->VisibleCombo();
    Frames(2);
    // This cannot be the idle blink: 72 frames are 1.2 s at normal speed, well short of the 2.5 s
    // at which the blink begins.
    EXPECT_EQ(eyes(), "eyes_closed");  // happy eyes while the eye animation plays
    const float headTurn = skeleton.FindPart("head")->rotation;
    cat->InvisibleCombo();
    // 35 frames outlast the 30 of the fade, so the idle loop alone sets the pose again.
    Frames(35);
    EXPECT_EQ(eyes(), idleEyes());
    // The eye animation turns the head too. Its angle must have moved on from the one noted while
    // that animation was playing.
    EXPECT_NE(skeleton.FindPart("head")->rotation, headTurn);
}

TEST_F(EffectsTest, ShadowsCopyTheirCatsPoseWithTheirOwnLook) {
    // All start delays are over by frame 62, so the comparison is made on a pose in motion and not
    // on the resting one.
    Frames(90);
    GameObject* cat = GameObject::Find("Spectator2");
    GameObject* shadow = GameObject::Find("Spectator2Shadow");
    ASSERT_TRUE(cat && shadow);
    // Both meshes are read with no frame between them. The values are compared exactly, so a
    // shadow that lagged by one frame would show up as soon as the pose moves.
    const SkeletonMesh& source = cat->GetComponent<SkeletonRenderer>()->mesh();
    const SkeletonMesh& copy = shadow->GetComponent<SkeletonRenderer>()->mesh();
    // The sizes are asserted before the loop, because it uses the same index for both meshes.
    ASSERT_EQ(source.size(), 4u);
    ASSERT_EQ(copy.size(), source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        EXPECT_EQ(copy[i].name, source[i].name);
        ASSERT_TRUE(source[i].sprite) << source[i].name << " has its picture";
        EXPECT_EQ(copy[i].sprite, source[i].sprite);
        EXPECT_EQ(copy[i].position, source[i].position);
        EXPECT_EQ(copy[i].rotation, source[i].rotation);
    }
    // Same pose, own colour: the cat's parts stay untinted.
    auto* shadowHead = shadow->GetComponent<SkeletonRenderer>()->PartRenderer("head");
    auto* catHead = cat->GetComponent<SkeletonRenderer>()->PartRenderer("head");
    ASSERT_TRUE(shadowHead && catHead);
    EXPECT_LT(shadowHead->sharedMaterial()->color().a, 0.5f);
    // A part with no shared material and a part with a white one both count as untinted. The null
    // test has to come first, since the second half dereferences the material.
    EXPECT_TRUE(!catHead->sharedMaterial() || catHead->sharedMaterial()->color() == Color::White());
}

TEST_F(EffectsTest, CharactersOperationsSetTracksScalesAndSorting) {
    GameObject& o = GameObject::Create("Character");
    o.AddComponent<SkeletonRenderer>();
    auto& anim = o.AddComponent<SkeletonAnimation>(std::string_view("spectator_1"));
    auto& character = o.AddComponent<GameAnime>();
    // The shared material is put in place before the first frame, in which the character sets
    // itself up. The property it writes must then land on a material of its own, leaving this one
    // as it was.
    auto shared = Material::Create("shared look");
    anim.renderer()->SetSharedMaterial(shared);
    Frames(1);
    TrackEntryPtr blink = anim.animationState().GetCurrent(0);
    ASSERT_TRUE(blink);
    EXPECT_EQ(blink->animation().name, "eye/blink");
    EXPECT_TRUE(blink->loop());
    EXPECT_TRUE(character.animeLoop);
    EXPECT_FLOAT_EQ(anim.animationState().timeScale(), 1);
    EXPECT_FLOAT_EQ(anim.renderer()->material().GetFloat("_RainbowFade"), 0.5f);
    EXPECT_FALSE(shared->HasProperty("_RainbowFade"));  // its own copy only

    OuterAnime* spectator = manager->anime[3];
    // The checks tie the arguments to their effects: 2.5 becomes the time scale of the whole
    // state, and 3 is the track that plays "eye".
    spectator->SetAnime(2.5f, 3, "eye", false);
    EXPECT_FLOAT_EQ(StateOf(spectator).timeScale(), 2.5f);
    EXPECT_EQ(CurrentName(StateOf(spectator), 3), "eye");
    spectator->ChangeTimeScale(0.25f);
    EXPECT_FLOAT_EQ(StateOf(spectator).timeScale(), 0.25f);
    auto* look = spectator->GetComponent<SkeletonRenderer>();
    // One part is checked after each call, the body here and the eyes below. Both calls are meant
    // to reach the renderers of the parts, which carry the sorting values.
    spectator->FailedSortig();
    EXPECT_EQ(look->PartRenderer("body")->sortingLayerName(), "UI Over");
    EXPECT_EQ(look->PartRenderer("body")->sortingOrder(), 15);
    spectator->RevivalSortig();
    EXPECT_EQ(look->PartRenderer("eyes")->sortingLayerName(), "Player");
    EXPECT_EQ(look->PartRenderer("eyes")->sortingOrder(), 0);
}

// The manager with three plain stage effects of one particle per play, so plays can be counted.
class StageParticleTest : public EngineFixture {
  protected:
    // Points into the scene that Build made last, as do the entries of `stage`. Another Build
    // replaces them.
    CustomParticleManager* manager = nullptr;
    std::vector<ParticleSystem*> stage;

    void SetUp() override {
        EngineFixture::SetUp();
        Build();
    }
    void TearDown() override {
        Time::SetTimeScale(1);
        EngineFixture::TearDown();
    }
    // Can be called again within a test to start from nothing: the engine is reset and the old
    // pointers are dropped before the new scene fills them in.
    void Build() {
        engine::Engine::ResetForTests();
        stage.clear();
        LoadScene("stage", [this] {
            GameObject& o = GameObject::Create("CustomParticleManager");
            manager = &o.AddComponent<CustomParticleManager>();
            for (int i = 0; i < 3; ++i) {
                GameObject& s = GameObject::Create("Stage" + std::to_string(i), &o);
                // One particle at time 0, living 100 s, far longer than any run here. Particles
                // therefore pile up without expiring, and particleCount() equals the number of
                // plays.
                ParticleSettings one;
                one.bursts = {{0, 1}};
                one.lifetime = {100, 100};
                one.duration = 0.1f;
                auto& system = s.AddComponent<ParticleSystem>(one);
                s.AddComponent<CustomParticle>().particle = {&system};
                // The index in stageParticle decides when an effect plays, so `stage` is filled in
                // the same order.
                manager->stageParticle.push_back(&s);
                stage.push_back(&system);
            }
        });
    }
    // Frame (from 1) in which each stage effect got each of its particles.
    std::vector<std::vector<int>> Run(int frames) {
        std::vector<std::vector<int>> seen(3);
        for (int f = 1; f <= frames; ++f) {
            Frames(1);
            // Frames count from the start of this call. A particle that was there before is
            // entered under frame 1, and two that arrive together get the same frame twice, so the
            // size of each list is the total number of plays.
            for (std::size_t i = 0; i < 3; ++i)
                while (static_cast<int>(seen[i].size()) < stage[i]->particleCount())
                    seen[i].push_back(f);
        }
        return seen;
    }
};

TEST_F(StageParticleTest, CelebrationPlaysCentreThenLeftThenRightOnRealTime) {
    // A play in frame n shows its burst in frame n + 1; a delay of 0 plays on the tween system's
    // next update (frame 1), a delay of d s in frame 60 d.
    for (float timeScale : {1.0f, 0.0f}) {
        // Rebuilt for each scale so that the counts start at zero. The scale is set after it,
        // since Build resets the engine.
        Build();
        Time::SetTimeScale(timeScale);  // 0: the game clock stands still
        manager->StartParticle();
        // The last play is due in frame 37, so the remaining frames would show a play too many.
        const auto seen = Run(50);
        for (std::size_t i = 0; i < 3; ++i)
            ASSERT_EQ(seen[i].size(), 1u) << "entry " << i << ", scale " << timeScale;
        // Entry 1 is the centre with no delay. Entry 0 follows after 0.3 s, about frame 19, and
        // entry 2 after 0.6 s, about frame 37.
        EXPECT_EQ(seen[1][0], 2) << timeScale;
        EXPECT_NEAR(seen[0][0], 1 + 0.3 * 60, 1.01) << timeScale;
        EXPECT_NEAR(seen[2][0], 1 + 0.6 * 60, 1.01) << timeScale;
    }
}

TEST_F(StageParticleTest, ASecondCelebrationAddsItsOwnPlays) {
    manager->StartParticle();
    Frames(12);  // 0.2 s: only entry 1 has played
    // Called while entries 0 and 2 of the first celebration are still waiting. If it cancelled
    // them, those entries would end with one play instead of two.
    manager->StartParticle();
    const auto seen = Run(60);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(seen[i].size(), 2u) << "entry " << i;
}

TEST_F(EffectsTest, AnEraseEffectAppearsAtTheCatAtDepthTenAndGoesWhenDone) {
    GameObject* managerObject = GameObject::Find("CustomParticleManager");
    ASSERT_NE(managerObject, nullptr);
    auto* particles = managerObject->GetComponent<CustomParticleManager>();
    ASSERT_NE(particles, nullptr);
    struct Case {
        Vector3 cat;
    };
    // The depths 0, -7 and 42 differ on purpose: x and y are taken from the cat, but z must come
    // out as 10 each time.
    const Case cases[] = {{{1.5f, -2.0f, 0}}, {{-4.25f, 3.0f, -7}}, {{0, 0, 42}}};
    for (const Case& c : cases) {
        const std::size_t before = managerObject->children().size();
        particles->EraceBlock(2, c.cat);
        ASSERT_EQ(managerObject->children().size(), before + 1);
        // The new effect is expected as the last child, which holds because the count has just
        // grown by one.
        GameObject& effect = *managerObject->children().back();
        EXPECT_EQ(effect.transform().position(), (Vector3{c.cat.x, c.cat.y, 10}));
        EXPECT_FLOAT_EQ(effect.transform().rotation(), 0);
        auto* custom = effect.GetComponent<CustomParticle>();
        ASSERT_NE(custom, nullptr);
        ASSERT_FALSE(custom->particle.empty());
        for (ParticleSystem* p : custom->particle) EXPECT_TRUE(p->isPlaying());
        // A handle that can be asked about the object after it is gone. The reference `effect`
        // must not be used once the 90 frames below have run.
        const auto life = effect.Life();
        Frames(2);
        int live = 0;
        for (ParticleSystem* p : custom->particle) live += p->particleCount();
        EXPECT_GT(live, 0);
        Frames(90);
        EXPECT_TRUE(life.expired()) << "the finished effect removes itself";
    }
    const std::size_t before = managerObject->children().size();
    // Kinds beyond either end of the table are ignored and add no child.
    particles->EraceBlock(99, {0, 0, 0});
    particles->EraceBlock(-1, {0, 0, 0});
    EXPECT_EQ(managerObject->children().size(), before);
}

TEST_F(EffectsTest, BackgroundDriftsAndSwitchesItsLayersAtFourDistances) {
    struct Angle {
        // The expected values belong to 90 degrees minus the rotation: 0 gives sin 1 and cos 0,
        // and 30 gives sin 60° = 0.866 and cos 60° = 0.5.
        float degrees, sin, cos;
    };
    for (const Angle& a : {Angle{0, 1, 0}, Angle{30, 0.8660254f, 0.5f}}) {
        GameObject& o = GameObject::Create("Drift");
        o.transform().SetLocalRotation(a.degrees);
        auto& move = o.AddComponent<BackGroundMove>();
        Frames(1);
        EXPECT_NEAR(move.sin, a.sin, 1e-6) << a.degrees;
        EXPECT_NEAR(move.cos, a.cos, 1e-6) << a.degrees;
        EXPECT_FLOAT_EQ(move.speed, 60);
        // Removed, with a frame to let it take effect, before another object of the same name is
        // made.
        Destroy(o);
        Frames(1);
    }

    GameObject& o = GameObject::Create("Drift");
    auto layer = [&o] { return &GameObject::Create("layer", &o).AddComponent<SpriteRenderer>(); };
    // The layers are assigned after the component is added but before the next frame, because its
    // setup in that frame already colours cat1.
    auto& move = o.AddComponent<BackGroundMove>();
    move.cat1 = layer();
    move.cat2_1 = layer();
    move.cat2_2 = layer();
    move.cat3 = {layer(), layer(), layer(), layer()};
    // A colour that no stage uses, so a layer the code has not written yet can be told from one it
    // has set.
    const Color untouched{0.1f, 0.2f, 0.3f, 0.4f};
    for (SpriteRenderer* r :
         {move.cat2_1, move.cat2_2, move.cat3[0], move.cat3[1], move.cat3[2], move.cat3[3]})
        r->SetColor(untouched);
    Frames(1);  // set up in the first frame, which may already hold a physics step
    EXPECT_EQ(move.cat1->color(), (Color{1, 1, 1, 0}));

    const Color invisible{1, 1, 1, 0}, half{1, 1, 1, 0.5f}, pink{1, 1, 1, 0.75f};
    struct Stage {
        const char* what;
        int steps;  // physics steps so far
        float x;
        Color cat1, cat2_1, cat2_2, cat3_0, cat3_2, cat3_3;
    };
    // Each physics step moves the object 1/60, so 61 steps give 1.017. The counts lie one step
    // either side of a threshold and not on it, where float rounding could decide either way.
    const Stage stages[] = {
        {"one step", 1, 1.0f / 60, invisible, untouched, untouched, untouched, untouched,
         untouched},
        {"just short of 1", 59, 59.0f / 60, invisible, untouched, untouched, untouched, untouched,
         untouched},
        {"beyond 1", 61, 61.0f / 60, invisible, untouched, untouched, untouched, untouched,
         invisible},
        {"beyond 2: pink", 121, 121.0f / 60, pink, half, half, half, untouched, invisible},
        {"beyond 3", 181, 181.0f / 60, pink, half, half, half, invisible, invisible},
    };
    // Reads back from the position whether the first frame already held a physics step, so that
    // the stage counts below start from the true number, 0 or 1.
    int ran = static_cast<int>(std::lround(o.transform().position().x * 60));
    ASSERT_LE(ran, 1);
    for (const Stage& s : stages) {
        // `steps` is a running total, so this runs the difference, for example 61 - 59 = 2 frames,
        // at one physics step per frame.
        Frames(s.steps - ran);
        ran = s.steps;
        EXPECT_NEAR(o.transform().position().x, s.x, 1e-3) << s.what;
        EXPECT_FLOAT_EQ(o.transform().position().y, 0) << s.what;
        EXPECT_EQ(move.cat1->color(), s.cat1) << s.what;
        EXPECT_EQ(move.cat2_1->color(), s.cat2_1) << s.what;
        EXPECT_EQ(move.cat2_2->color(), s.cat2_2) << s.what;
        EXPECT_EQ(move.cat3[0]->color(), s.cat3_0) << s.what;
        EXPECT_EQ(move.cat3[2]->color(), s.cat3_2) << s.what;
        EXPECT_EQ(move.cat3[3]->color(), s.cat3_3) << s.what;
    }
    // Beyond 4 the object jumps back to the origin in the same step.
    int steps = ran;
    // Runs until x no longer grows, which is the jump back. Starting `last` at -1 lets the first
    // pass through, and the limit of 260 ends the loop if the jump never comes.
    for (float last = -1; o.transform().position().x > last && steps < 260; ++steps) {
        last = o.transform().position().x;
        Frames(1);
    }
    // 240 steps of 1/60 make exactly 4, so rounding decides whether step 240 or 241 is the first
    // one beyond it.
    EXPECT_NEAR(steps, 240, 1);
    EXPECT_EQ(o.transform().position(), (Vector3{0, 0, 0}));
    EXPECT_EQ(move.cat1->color(), invisible);
    EXPECT_EQ(move.cat2_1->color(), invisible);
    EXPECT_EQ(move.cat3[0]->color(), invisible);
    EXPECT_EQ(move.cat3[2]->color(), half);
    EXPECT_EQ(move.cat3[3]->color(), half);
    EXPECT_EQ(move.cat2_2->color(), half);        // keeps its pink-stage colour
    EXPECT_EQ(move.cat3[1]->color(), untouched);  // never touched
}
