#pragma once
// The play screen's company and decoration: the six spectator cats around the box and their
// manager, animated characters, the particle effects of erasing and celebrating, and the
// drifting background layers.
//
// References between these components are set while the scene is built and point into the same
// scene, so they stay valid for the components' whole lives.
#include <functional>
#include <string>
#include <vector>

#include "engine/anim/anim.h"
#include "engine/core/core.h"
#include "engine/particles/particles.h"
#include "engine/render/render.h"

// One spectator cat: the idle loop "animation" on track 0, and "eye" on track 1 while a combo
// runs. Sits on an object with a SkeletonAnimation and its SkeletonRenderer.
class OuterAnime : public engine::Component {
  public:
    std::function<void(bool)> complete;  // kept for callers; nothing uses it

    void Awake() override;
    // Subscribes to the animation events and starts the idle loop after a random 0.1..1 s of
    // real time.
    void Start() override;

    void VisibleCombo();
    // Mixes the eye animation out over 0.5 s.
    void InvisibleCombo();
    void ChangeTimeScale(float speed);
    void SetAnime(float timeScale, int track, const std::string& str, bool loop);
    void FailedSortig();
    void RevivalSortig();
    void ChangeSkin();

    void OnAnimationStart(engine::TrackEntry& entry);
    void OnAnimationInterrupt(engine::TrackEntry& entry);
    void OnAnimationEnd(engine::TrackEntry& entry);
    void OnAnimationDispose(engine::TrackEntry& entry);
    void OnAnimationComplete(engine::TrackEntry& entry);

  private:
    void AnimePause();
    void AnimeResume();
    void AnimeReset();

    engine::SkeletonAnimation* animatedSkeleton = nullptr;
    engine::AnimationState* animationState = nullptr;
    engine::Skeleton* skeleton = nullptr;
    engine::SkeletonRenderer* mesh = nullptr;
};

// The group of six spectators. The game's per-frame scan drives it.
class OuterManager : public engine::Component {
  public:
    std::vector<OuterAnime*> anime;  // entries 0..5, set while building the scene

    // Spectators animate faster the more cats are in the box (1.0 + 0.1 per cat).
    void SetCatSpeed(int catCount);
    // One spectator, drawn from the global generator, starts the eye animation.
    void SetCatEye();
    // Every spectator drops the eye animation.
    void AllCatFormat();

  private:
    int _catCount = 0;
};

// An animated character that blinks ("eye/blink") from its first frame, with the rainbow fade of
// its material at half.
class GameAnime : public engine::Component {
  public:
    std::function<void(bool)> complete;  // kept for callers; nothing uses it
    bool animeLoop = false;              // loop flag of the last AnimeStart

    void Awake() override;
    void Start() override;

    void AnimeStart(float timeScale, const std::string& str, bool loop);
    void AnimePause();
    void AnimeResume();
    void AnimeStop();
    void AnimeReset();
    void ChangeSkin();

    void OnAnimationStart(engine::TrackEntry& entry);
    void OnAnimationInterrupt(engine::TrackEntry& entry);
    void OnAnimationEnd(engine::TrackEntry& entry);
    void OnAnimationDispose(engine::TrackEntry& entry);
    void OnAnimationComplete(engine::TrackEntry& entry);

  private:
    engine::SkeletonAnimation* animatedSkeleton = nullptr;
    engine::AnimationState* animationState = nullptr;
    engine::Skeleton* skeleton = nullptr;
};

// Data only: two points and a step; nothing reads them.
class OuterMove : public engine::Component {
  public:
    engine::Vector2 start, end;

  private:
    float moveX = 0, moveY = 0;
};

// Shows, through the SkeletonRenderer of its own object (with that object's sorting and
// material), whatever pose the source character shows, copied after every frame's updates.
class SkeletonMimic : public engine::Component {
  public:
    engine::SkeletonRenderer* skeletonMesh = nullptr;  // the source, set while building the scene

    void Start() override;
    void LateUpdate() override;

  private:
    engine::SkeletonRenderer* myFilter = nullptr;
};

// Particle systems played and stopped together.
class CustomParticle : public engine::Component {
  public:
    std::vector<engine::ParticleSystem*> particle;  // on this object or beneath it

    void Play();
    void Stop();
    // Moves the effect to (point.x, point.y, 10) in its parent's space, then plays it.
    void StartParticle(engine::Vector3 point);
};

// The scene object "CustomParticleManager": the erase effect and the staggered celebration.
class CustomParticleManager : public engine::Component {
  public:
    std::vector<engine::Template> eraseBlock;        // by level; each root carries a CustomParticle
    std::vector<engine::GameObject*> stageParticle;  // entries 0..2, each with a CustomParticle

    // Plays stage effect 1 now, 0 after 0.3 s and 2 after 0.6 s of real time.
    void StartParticle();
    // An instance of eraseBlock[lv] at (pos.x, pos.y, 10) under this object, played.
    void EraceBlock(int lv, engine::Vector3 pos);
};

// Decoration layers that drift along the object's angle and change their opacity at four
// distances, restarting at the origin after the fourth.
class BackGroundMove : public engine::Component {
  public:
    std::vector<engine::GameObject*> pic;  // nothing reads it
    float angle = 0;                       // nothing reads it
    // Despite their names: `sin` holds the cosine of the object's angle (the x share of the
    // drift) and `cos` its sine (the y share).
    float sin = 0;
    float cos = 0;
    float speed = 0;
    engine::Color invisible, colorDataPink, colorDataLinePink, colorDataBlack;
    engine::SpriteRenderer* cat1 = nullptr;
    engine::SpriteRenderer* cat2_1 = nullptr;
    engine::SpriteRenderer* cat2_2 = nullptr;
    std::vector<engine::SpriteRenderer*> cat3;  // entries 0, 2 and 3 are used

    void Start() override;
    void FixedUpdate() override;
};
