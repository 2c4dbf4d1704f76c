/*
 * Runs the skeleton animations, particle effects and layer fades that decorate play. The animated
 * characters fetch their skeleton parts in Awake and use them from Start on; without a
 * SkeletonAnimation those pointers stay null and the methods do nothing to the animation.
 * OuterManager passes game state on to its spectators, and CustomParticleManager starts
 * CustomParticle effects, either at once or through delayed calls. The background instead advances
 * by a fixed amount in each physics step and picks its colours from the distance covered.
 */
#include "game/effects.h"

#include <cmath>

#include "engine/time/time.h"
#include "engine/tween/tween.h"

using engine::TrackEntry;

// ---------------------------------------------------------------- OuterAnime

void OuterAnime::Awake() {
    animatedSkeleton = GetComponent<engine::SkeletonAnimation>();
    // Returning here leaves mesh null too, so the sorting methods also do nothing on an object
    // without a skeleton animation.
    if (!animatedSkeleton) return;
    skeleton = &animatedSkeleton->skeleton();
    animationState = &animatedSkeleton->animationState();
    mesh = GetComponent<engine::SkeletonRenderer>();
}

void OuterAnime::Start() {
    if (!animationState) return;
    animationState->start.Add([this](TrackEntry& e) { OnAnimationStart(e); });
    animationState->interrupt.Add([this](TrackEntry& e) { OnAnimationInterrupt(e); });
    animationState->end.Add([this](TrackEntry& e) { OnAnimationEnd(e); });
    animationState->dispose.Add([this](TrackEntry& e) { OnAnimationDispose(e); });
    animationState->complete.Add([this](TrackEntry& e) { OnAnimationComplete(e); });
    // Real time, so the spectators start whatever the game's time scale does.
    const float delay = engine::Random::Range(0.1f, 1.0f);
    // The random delay keeps the spectators from moving in unison. The callback uses this, so the
    // call is linked to the object it belongs to.
    engine::Tweens::DelayedCall(
        delay, [this] { animationState->SetAnimation(0, "animation", true); }, true)
        ->SetLink(gameObject());
}

void OuterAnime::VisibleCombo() {
    // Track 1 plays on top of the idle loop on track 0, so the body keeps moving while the eyes
    // change.
    if (animationState) animationState->SetAnimation(1, "eye", true);
}

void OuterAnime::InvisibleCombo() {
    if (animationState) animationState->SetEmptyAnimation(1, 0.5f);
}

void OuterAnime::ChangeTimeScale(float speed) {
    if (animationState) animationState->SetTimeScale(speed);
}

void OuterAnime::SetAnime(float timeScale, int track, const std::string& str, bool loop) {
    if (!animationState) return;
    // The time scale belongs to the whole animation state, so it changes the speed of every track,
    // not just the one started here.
    animationState->SetTimeScale(timeScale);
    animationState->SetAnimation(track, str, loop);
}

void OuterAnime::AnimePause() {
    if (animationState) animationState->SetTimeScale(0);
}

void OuterAnime::AnimeResume() {
    // Goes back to speed 1, not to the speed that ran before the pause.
    if (animationState) animationState->SetTimeScale(1);
}

void OuterAnime::AnimeReset() {
    // Resets the slots only; bones and running tracks are not touched here.
    if (skeleton) skeleton->SetSlotsToSetupPose();
}

void OuterAnime::FailedSortig() {
    if (!mesh) return;
    mesh->SetSortingLayerName("UI Over");
    mesh->SetSortingOrder(15);
}

void OuterAnime::RevivalSortig() {
    // Restores fixed values rather than remembered ones, so they must match the sorting the
    // spectators are given in the scene.
    if (!mesh) return;
    mesh->SetSortingLayerName("Player");
    mesh->SetSortingOrder(0);
}

void OuterAnime::ChangeSkin() {}
void OuterAnime::OnAnimationStart(TrackEntry&) {}
void OuterAnime::OnAnimationInterrupt(TrackEntry&) {}
void OuterAnime::OnAnimationEnd(TrackEntry&) {}
void OuterAnime::OnAnimationDispose(TrackEntry&) {}
void OuterAnime::OnAnimationComplete(TrackEntry&) {}

// ---------------------------------------------------------------- OuterManager

void OuterManager::SetCatSpeed(int catCount) {
    const int old = _catCount;
    _catCount = catCount;
    // An unchanged count leaves the current speed alone, including one set through SetAnime. The
    // count starts at 0, so a first call with 0 does nothing either.
    if (catCount == old) return;
    // Five cats give 5 * 0.1 + 1.0 = 1.5 times the normal speed.
    const float speed = static_cast<float>(catCount) * 0.1f + 1.0f;
    for (std::size_t i = 0; i < 6 && i < anime.size(); ++i)
        if (anime[i]) anime[i]->ChangeTimeScale(speed);
}

void OuterManager::SetCatEye() {
    // Each call draws afresh, so repeated calls can leave several spectators with the eye
    // animation, or pick the same one again. If the drawn entry is missing, none starts.
    const int index = engine::Random::Range(0, 6);
    if (static_cast<std::size_t>(index) < anime.size() && anime[static_cast<std::size_t>(index)])
        anime[static_cast<std::size_t>(index)]->VisibleCombo();
}

void OuterManager::AllCatFormat() {
    for (std::size_t i = 0; i < 6 && i < anime.size(); ++i)
        if (anime[i]) anime[i]->InvisibleCombo();
}

// ---------------------------------------------------------------- GameAnime

void GameAnime::Awake() {
    animatedSkeleton = GetComponent<engine::SkeletonAnimation>();
    if (!animatedSkeleton) return;
    skeleton = &animatedSkeleton->skeleton();
    animationState = &animatedSkeleton->animationState();
}

void GameAnime::Start() {
    AnimeStart(1, "eye/blink", true);
    // The renderer's own copy of its material, so no other character changes with it.
    if (auto* renderer = GetComponent<engine::SkeletonRenderer>())
        renderer->material().SetFloat("_RainbowFade", 0.5f);
}

void GameAnime::AnimeStart(float timeScale, const std::string& str, bool loop) {
    // Stored before the null check, so animeLoop reflects the last request even when there is no
    // skeleton to play it.
    animeLoop = loop;
    if (!animationState) return;
    animationState->SetTimeScale(timeScale);
    animationState->SetAnimation(0, str, loop);
}

void GameAnime::AnimePause() {
    if (animationState) animationState->SetTimeScale(0);
}

void GameAnime::AnimeResume() {
    if (animationState) animationState->SetTimeScale(1);
}

void GameAnime::AnimeStop() {}

void GameAnime::AnimeReset() {
    if (skeleton) skeleton->SetSlotsToSetupPose();
}

void GameAnime::ChangeSkin() {}
void GameAnime::OnAnimationStart(TrackEntry&) {}
void GameAnime::OnAnimationInterrupt(TrackEntry&) {}
void GameAnime::OnAnimationEnd(TrackEntry&) {}
void GameAnime::OnAnimationDispose(TrackEntry&) {}
void GameAnime::OnAnimationComplete(TrackEntry&) {}

// ---------------------------------------------------------------- SkeletonMimic

void SkeletonMimic::Start() { myFilter = GetComponent<engine::SkeletonRenderer>(); }

void SkeletonMimic::LateUpdate() {
    // If either renderer is missing, this object keeps the mesh it has.
    if (myFilter && skeletonMesh) myFilter->SetMesh(skeletonMesh->mesh());
}

// ---------------------------------------------------------------- particles

void CustomParticle::Play() {
    for (engine::ParticleSystem* p : particle)
        if (p) p->Play();
}

void CustomParticle::Stop() {
    for (engine::ParticleSystem* p : particle)
        if (p) p->Stop();
}

void CustomParticle::StartParticle(engine::Vector3 point) {
    // The move comes before Play so that the particles start at the new place. The z of the point
    // is ignored.
    transform().SetLocalPosition({point.x, point.y, 10});
    Play();
}

namespace {
void PlayStage(const std::vector<engine::GameObject*>& stage, std::size_t index) {
    // Checked when the delayed call fires, not when it is scheduled; a missing stage is skipped
    // and the others still play.
    if (index >= stage.size() || !stage[index]) return;
    if (auto* effect = stage[index]->GetComponent<CustomParticle>()) effect->Play();
}
}  // namespace

void CustomParticleManager::StartParticle() {
    // Real time: a pause of the game's clock does not hold the celebration back.
    struct Step {
        float delay;
        std::size_t entry;
    };
    // The entry is copied into each callback because the step itself is gone by the time the delay
    // ends. Even the step with no delay goes through the tween system.
    for (const Step step : {Step{0.0f, 1}, Step{0.3f, 0}, Step{0.6f, 2}}) {
        engine::Tweens::DelayedCall(
            step.delay, [this, entry = step.entry] { PlayStage(stageParticle, entry); }, true)
            ->SetLink(gameObject());
    }
}

void CustomParticleManager::EraceBlock(int lv, engine::Vector3 pos) {
    // A level without a template shows no effect. The sign is tested first because a negative lv
    // would turn into a huge index in the cast.
    if (lv < 0 || static_cast<std::size_t>(lv) >= eraseBlock.size() ||
        !eraseBlock[static_cast<std::size_t>(lv)])
        return;
    // Each erase gets its own instance, so effects that overlap in time do not restart one
    // another.
    engine::GameObject& effect = engine::Instantiate(eraseBlock[static_cast<std::size_t>(lv)],
                                                     {pos.x, pos.y, 10}, &gameObject());
    if (auto* particles = effect.GetComponent<CustomParticle>()) particles->Play();
}

// ---------------------------------------------------------------- BackGroundMove

namespace {
void Tint(engine::SpriteRenderer* layer, engine::Color c) {
    if (layer) layer->SetColor(c);
}
}  // namespace

void BackGroundMove::Start() {
    // Replaces any value set earlier. It is a divisor, so a larger speed means a slower drift: 60
    // moves the object 1/60 unit per fixed step.
    speed = 60;
    // Converts the rotation from degrees to radians for the functions below.
    const float theta = transform().localRotation() * 0.017453292f;
    sin = std::cos(theta);
    cos = std::sin(theta);
    invisible = {1, 1, 1, 0};
    colorDataPink = {1, 1, 1, 0.75f};
    colorDataLinePink = {1, 1, 1, 0.5f};
    colorDataBlack = {1, 1, 1, 0.5f};
    Tint(cat1, {1, 1, 1, 0});
}

void BackGroundMove::FixedUpdate() {
    // Gives null for an entry that does not exist, which Tint ignores, so a shorter cat3 is
    // allowed.
    auto layer3 = [this](std::size_t i) { return i < cat3.size() ? cat3[i] : nullptr; };
    engine::Transform& t = transform();
    const engine::Vector3 p = t.position();
    t.SetPosition({p.x + sin / speed, p.y + cos / speed, p.z});
    // The thresholds are multiples of the x share, so from the origin each stage lasts about 60
    // steps at speed 60, whatever the angle. This needs a positive `sin`, that is, an angle
    // between -90 and 90 degrees.
    if (t.position().x > sin) Tint(layer3(3), invisible);
    if (t.position().x > 2 * sin) {
        Tint(cat1, colorDataPink);
        Tint(cat2_2, colorDataLinePink);
        Tint(cat2_1, colorDataLinePink);
        Tint(layer3(0), colorDataBlack);
    }
    if (t.position().x > 3 * sin) Tint(layer3(2), invisible);
    // The earlier tests also hold at this distance and have just hidden layers 3 and 2, so this
    // block must stay last for its colours to win. Moving back to the origin, after about 240
    // steps, starts the cycle again.
    if (t.position().x > 4 * sin) {
        Tint(cat1, invisible);
        Tint(cat2_1, invisible);
        Tint(layer3(0), invisible);
        Tint(layer3(3), colorDataBlack);
        Tint(layer3(2), colorDataBlack);
        t.SetPosition({0, 0, t.position().z});
    }
}
