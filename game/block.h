#pragma once
// A cat piece in the box: grows when bumped by a falling cat of another kind, marks itself and
// its neighbours for erasing when it touches two or more of its own kind, and flags the end of
// the game when it reaches the sensor. It never changes the score itself: the game controller's
// per-frame scan banks its points and erases it.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"

class SoundManager;

class Block : public engine::Component {
  public:
    std::array<std::shared_ptr<engine::Material>, 8> materialLv{};  // levels 2..9, template data
    std::int32_t kind = 1;                                          // 1..9, 9 is the cucumber
    std::int32_t point = 0;                                         // base points when erased
    std::int32_t size = 0;                                          // growth class 0, 1 or 2
    float scaleRatio = 0;       // template value, used when `size` is outside 0..2
    std::vector<Block*> lists;  // same-kind pieces touching this one (same scene only)
    std::int32_t _lv = 1;
    bool keep = true;
    bool fall = false;
    bool gameOver = false;
    std::int32_t lvUpScore = 0;

    void Awake() override;
    void Start() override;
    void OnCollisionEnter2D(engine::GameObject& other) override;
    void OnCollisionExit2D(engine::GameObject& other) override;
    void OnBecameVisible() override;

    void SetStart() {}
    void SetDynamic();
    bool GetDelPermit() const { return _delPermit; }
    bool GetDel() const { return _del; }
    void SetDel(bool del) { _del = del; }
    int GetID() const { return gameObject().GetInstanceID(); }
    std::int32_t GetScore() const { return point * _lv; }
    void Growing();
    engine::Vector3 GetNewSize() const;
    engine::Vector3 GetNewSizeLv(std::int32_t lv) const;
    void LvUp(std::int32_t lv);

    std::int32_t hitCount() const { return _hit; }
    std::int32_t blockHitCount() const { return _blockHitCount; }
    engine::Vector3 originalScale() const { return _originalScale; }

    // Points banked when a level is reached (index = level).
    static constexpr std::int32_t kLevelPoints[10] = {0, 0, 30, 60, 90, 120, 150, 300, 600, 900};

  private:
    engine::ComponentRef<SoundManager> _soundManager;
    engine::ComponentRef<engine::Rigidbody2D> _rb2d;
    engine::ComponentRef<engine::PolygonCollider2D> _coll;
    engine::ComponentRef<engine::SpriteRenderer> _spriteRend;
    std::int32_t _hit = 0;
    Block* _delBlock = nullptr;
    bool _delPermit = false;
    bool _del = false;
    std::int32_t _blockHitCount = 0;
    engine::Vector3 _originalScale{1, 1, 1};
};

// The game-over sensor: freezes the piece that touches it and flags the end of the game.
class StageEndTrigger : public engine::Component {
  public:
    void OnCollisionEnter2D(engine::GameObject& other) override;
};
