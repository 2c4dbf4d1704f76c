/*
 * Takes a piece from a frozen start through its fall, its growth and its marking for erasure.
 * Start leaves it static with its collider off, and SetDynamic releases it. From then on
 * collisions drive it: a falling piece that meets another kind makes both grow, while touching
 * pieces of its own kind are gathered in a list whose size decides the erase permit. Growth counts
 * bumps, turns some of them into levels and adds their points to lvUpScore. The sensor at the end
 * freezes a piece and raises its gameOver flag.
 */
#include "game/block.h"

#include "engine/tween/tween.h"
#include "globals/bridge.h"
#include "sound/sound_manager.h"
#include "ui/widgets.h"

using engine::Vector3;

namespace {
Vector3 PlusEachAxis(Vector3 v, float r) { return {v.x + r, v.y + r, v.z + r}; }
}  // namespace

void Block::Awake() {
    _rb2d = GetComponent<engine::Rigidbody2D>();
    _spriteRend = GetComponent<engine::SpriteRenderer>();
    _coll = GetComponent<engine::PolygonCollider2D>();
    if (engine::GameObject* o = engine::GameObject::Find("SoundManager"))
        _soundManager = o->GetComponent<SoundManager>();
}

void Block::Start() {
    // The renderer stays off until LvUp reaches level 2.
    if (auto* sr = _spriteRend.get()) sr->SetEnabled(false);
    lvUpScore = 0;
    _hit = 0;
    _lv = 1;
    _blockHitCount = 0;
    if (auto* rb = _rb2d.get()) rb->SetBodyType(engine::RigidbodyType2D::Static);
    if (auto* c = _coll.get()) c->SetEnabled(false);
    keep = true;
    fall = false;
    // Must be taken before any growth, since level sizes are computed from it. The growth step
    // derives from it too: x scale 0.5 in class 0 gives 0.2 per step.
    _originalScale = transform().localScale();
    _delPermit = false;
    _del = false;
    switch (size) {
        case 0:
            scaleRatio = _originalScale.x * 0.4f;
            break;
        case 1:
            scaleRatio = _originalScale.x * 0.3f;
            break;
        case 2:
            scaleRatio = _originalScale.x * 0.2f;
            break;
        default:
            break;
    }
    gameOver = false;
}

void Block::SetDynamic() {
    if (auto* c = _coll.get()) c->SetEnabled(true);
    if (auto* rb = _rb2d.get()) rb->SetBodyType(engine::RigidbodyType2D::Dynamic);
    keep = false;
    fall = true;
}

// Steps from the current scale, whereas GetNewSizeLv starts from the original one and so does not
// depend on earlier growth.
Vector3 Block::GetNewSize() const { return PlusEachAxis(transform().localScale(), scaleRatio); }

Vector3 Block::GetNewSizeLv(std::int32_t lv) const {
    return PlusEachAxis(_originalScale, scaleRatio * static_cast<float>(lv));
}

void Block::Growing() {
    // h is the number of bumps before this one.
    const std::int32_t h = _blockHitCount++;
    auto scaleTo = [this](Vector3 target) { engine::Tweens::Scale(transform(), target, 0.1f); };
    // Holds for h = 2, 5, 8 and so on up to 20, giving levels 2 to 8. At h = 8 the level is 2 + 6
    // / 3 = 4 and the target is the original scale plus three steps.
    if (h >= 2 && h <= 20 && (h - 2) % 3 == 0) {
        _lv = 2 + (h - 2) / 3;
        scaleTo(GetNewSizeLv(_lv - 1));
        LvUp(_lv);
    } else if (h == 23) {
        _lv = 9;
        scaleTo(GetNewSize());
        LvUp(9);
    } else {
        scaleTo(GetNewSize());
        // Once level 9 is reached, each further bump adds 1000 points.
        if (_lv == 9) lvUpScore += 1000;
    }
}

void Block::LvUp(std::int32_t lv) {
    // Keeps lv - 2 within the eight materials and lv within the points table.
    if (lv < 2 || lv > 9) return;
    auto* sr = _spriteRend.get();
    if (sr) {
        if (lv == 2) sr->SetEnabled(true);
        sr->SetSharedMaterial(materialLv[static_cast<std::size_t>(lv - 2)]);
    }
    // Points add up across levels: reaching level 3 has banked 30 + 60 = 90. They count even
    // without a renderer.
    lvUpScore += kLevelPoints[lv];
}

void Block::OnCollisionEnter2D(engine::GameObject& other) {
    if (other.tag() == "Block") {
        if (Block* o = other.GetComponent<Block>()) {
            bool voiceDue = false;
            if (o->kind == kind) {
                ++_hit;
                lists.push_back(o);
            } else if (fall) {
                // Cleared at the first contact with another kind, so one fall triggers growth from
                // this piece only once.
                fall = false;
                Growing();
                o->Growing();
                voiceDue = true;
            }
            if (_hit >= 2) {
                // Two same-kind contacts make a group of three; the permit goes to this piece and
                // to its direct contacts.
                for (Block* b : lists) b->_delPermit = true;
                _delPermit = true;
            }
            if (voiceDue) {
                if (SoundManager* sm = _soundManager.get())
                    sm->Play(SoundManager::SoundKind::SE, Bridge::GetCatSE(kind, o->kind));
            }
        }
    }
    if (other.tag() == "Ground") fall = false;
}

void Block::OnCollisionExit2D(engine::GameObject& other) {
    if (other.tag() != "Block") return;
    Block* o = other.GetComponent<Block>();
    if (!o || o->kind != kind) return;
    bool matched = false;
    for (Block* b : lists) {
        if (b->GetID() == o->GetID()) {
            _delBlock = b;
            matched = true;
        }
    }
    if (!matched) return;
    auto first = std::find(lists.begin(), lists.end(), _delBlock);
    // Removes a single entry, matching the single decrement of _hit, so the count stays in step
    // with the list.
    if (first != lists.end()) lists.erase(first);
    --_hit;
}

void Block::OnBecameVisible() { ColorUtilities::SetAlphasInChildren(gameObject(), 1.0f); }

void StageEndTrigger::OnCollisionEnter2D(engine::GameObject& other) {
    Block* o = other.GetComponent<Block>();
    if (!o) return;
    if (auto* rb = other.GetComponent<engine::Rigidbody2D>())
        rb->SetBodyType(engine::RigidbodyType2D::Static);
    if (auto* c = other.GetComponent<engine::PolygonCollider2D>()) c->SetEnabled(false);
    o->gameOver = true;
}
