/*
 * Runs a round of play from the opening banner to the scoring of each erase. Awake looks up the
 * helpers by name, Start resets the round and makes the held and the preview cat, and
 * GameStartRoutine sets isRunning, without which Update does nothing. Each frame then moves the
 * held cat, handles drops, scans all cats for points and erases, and checks for milestones and the
 * end of play, in that order. The slots _next[0] (held) and _next[1] (preview) and the state
 * _createPermit tie dropping to refilling. Input callbacks either store a direction for the next
 * frame or call the same drop and shake methods as the mouse.
 */
#include "game/game_manager.h"

#include <cmath>
#include <string>

#include "engine/log/log.h"
#include "engine/time/time.h"
#include "game/block.h"
#include "game/effects.h"
#include "game/menu_dialog.h"
#include "game/score_display.h"
#include "globals/bridge.h"
#include "globals/save_data.h"
#include "online/server_request.h"
#include "sound/sound_manager.h"
#include "ui/input_device_manager.h"
#include "ui/widgets.h"

using engine::GameObject;
using engine::Tweens;
using engine::Vector3;
using Kind = SoundManager::SoundKind;

// ---------------- StageCursor, GameStart, StageShake ----------------

void StageCursor::Start() {
    // Without a child sr stays empty, and SetLineEnable then does nothing.
    if (transform().childCount() == 0) return;
    sr = transform().GetChild(0).gameObject().GetComponent<engine::SpriteRenderer>();
    SetLineEnable(true);
}

// Hides the line through its alpha and keeps the rest of its colour, so the renderer stays enabled
// and showing it again needs no other state.
void StageCursor::SetLineEnable(bool show) {
    if (auto* r = sr.get()) {
        engine::Color c = r->color();
        c.a = show ? 1.0f : 0.0f;
        r->SetColor(c);
    }
}

void GameStart::Awake() {
    group = GetComponent<engine::CanvasGroup>();
    if (transform().childCount() >= 2) {
        game = &transform().GetChild(0).gameObject();
        start = &transform().GetChild(1).gameObject();
    }
    // The banner group blocks pointer input from the start; Game lifts that once the parts have
    // slid out.
    if (auto* g = group.get()) {
        g->SetAlpha(1);
        g->SetBlocksRaycasts(true);
    }
}

// Both parts slide to x = 0 in 1.0 s, then leave on opposite sides in 1.2 s, 2.2 s in all. Since
// they take equally long, only the second one carries the completion step.
void GameStart::Game() {
    GameObject* g = game.get();
    GameObject* s = start.get();
    if (!g || !s) return;
    auto slide = [](GameObject& part, float away) {
        auto seq = Tweens::NewSequence();
        seq->Append(Tweens::LocalMoveX(part.transform(), 0, 1.0f)->SetEase(engine::Ease::OutExpo));
        seq->Append(
            Tweens::LocalMoveX(part.transform(), away, 1.2f)->SetEase(engine::Ease::InExpo));
        seq->SetLink(part);
        return seq;
    };
    slide(*g, 2000);
    slide(*s, -2000)->OnComplete([this] {
        // Read at the moment the slide ends, so the callback may be set after Game was called, as
        // GameStartRoutine does.
        if (complete) complete(true);
        if (auto* grp = group.get()) {
            grp->SetAlpha(0);
            grp->SetBlocksRaycasts(false);
        }
    });
}

// The rest position is taken once. Shake aims at it and not at the current position, so a shake
// started during another one still ends at the right place.
void StageShake::Start() { originalPosition = transform().position(); }

// Jolts left, right and back, then up and back, in 0.12 s altogether.
void StageShake::Shake() {
    const float x0 = originalPosition.x, y0 = originalPosition.y;
    engine::Transform& t = transform();
    // Reads the position anew at each step and replaces only y, so x and z keep whatever they have
    // at that time.
    auto moveY = [&t](float y, float d) {
        return Tweens::To([&t] { return t.position().y; },
                          [&t](float v) {
                              Vector3 p = t.position();
                              p.y = v;
                              t.SetPosition(p);
                          },
                          y, d);
    };
    auto seq = Tweens::NewSequence();
    // The middle leg covers 1.2 units in 0.04 s, twice the way in twice the time of the first, so
    // the speed stays the same.
    seq->Append(Tweens::MoveX(t, x0 - 0.6f, 0.02f))
        ->Append(Tweens::MoveX(t, x0 + 0.6f, 0.04f))
        ->Append(Tweens::MoveX(t, x0, 0.02f))
        ->Append(moveY(y0 + 0.6f, 0.02f))
        ->Append(moveY(y0, 0.02f));
    seq->SetLink(gameObject());
}

// ---------------- GameManager: start-up and the frame ----------------

void GameManager::Awake() {
    _cam = engine::Camera::main();
    auto find = [](const char* name) { return GameObject::Find(name); };
    if (auto* o = find("SoundManager")) _soundManager = o->GetComponent<SoundManager>();
    if (auto* o = find("CustomParticleManager"))
        _customParticleManager = o->GetComponent<CustomParticleManager>();
    if (auto* o = find("StageBlocks")) _stageShake = o->GetComponent<StageShake>();
    if (auto* o = find("GameStart")) _gameStart = o->GetComponent<GameStart>();
    // The lasting save data: a copy that came with a later load of this scene removes itself
    // after its first frame, and a handle on it would go empty.
    if (SaveData::Instance)
        _saveData = SaveData::Instance;
    else if (auto* o = find("SaveData"))
        _saveData = o->GetComponent<SaveData>();
    if (actionInput) _menukey = &actionInput->actions().FindAction("Menu");
}

// Makes the piece a child of this object, which is how BlockCheck finds it. The index must lie
// within blocks; GetBlockKind draws it from the current size.
GameObject& GameManager::MakePiece(std::int32_t index, Vector3 at) {
    GameObject& piece =
        engine::Instantiate(blocks[static_cast<std::size_t>(index)], at, &gameObject());
    if (auto* b = piece.GetComponent<Block>()) b->SetStart();
    return piece;
}

void GameManager::Start() {
    // The reply arrives through OnRanking. Start does not reset the fields that it fills.
    GetRanking();

    Bridge::blockKindSelectNo = 3;
    // Ensures at least nine entries, then overwrites them from blocks3 as far as that goes. With
    // five entries in blocks3, indexes 0 to 4 are replaced and the rest stay as they were.
    if (blocks.size() < 9) blocks.resize(9);
    for (std::size_t i = 0; i < 9 && i < blocks3.size(); ++i) blocks[i] = blocks3[i];

    if (nextFrame) {
        const Vector3 p = nextFrame->transform().position();
        _nextBlockPosition = {p.x, p.y};
    }
    _next = {nullptr, nullptr};
    _move = {0, 0};
    // 2 means a cat is ready to drop; BlockFall describes the full cycle.
    _createPermit = 2;
    _score = 0;
    if (scoreStr) scoreStr->SetData(0);

    const std::int32_t b = GetBlockKind();
    const std::int32_t c = GetBlockKind();
    const Vector3 cursorPos = cursor ? cursor->transform().position() : Vector3{};
    // The first piece goes to the cursor as the held cat, the second to the preview frame.
    _next[0] = &MakePiece(b, {cursorPos.x, cursorPos.y, 10});
    _next[1] = &MakePiece(c, {_nextBlockPosition.x, _nextBlockPosition.y, 10});

    if (SoundManager* sm = _soundManager.get()) {
        // The volumes are set first and muting then overrides them with 0, so the levels kept in
        // Bridge survive a mute.
        sm->SetVolume(Kind::BGM, Bridge::bgm);
        sm->SetVolume(Kind::SE, Bridge::se);
        if (Bridge::bgmMute) sm->SetVolume(Kind::BGM, 0);
        if (Bridge::seMute) sm->SetVolume(Kind::SE, 0);
    }

    _allCatCount = 0;
    _combo = 0;
    _moveMin = -6.1f;
    _moveMax = 6.1f;
    currentComboTime = 0;
    comboTime = 6;
    currentDataSendTime = 5;
    dataSendTime = 5;
    _praiseScore = kPraiseScore;
    _praise.fill(false);
    _praiseNo = 0;
    _catLv.fill(0);

    if (SoundManager* sm = _soundManager.get();
        sm && static_cast<int>(sm->GetStatus(Kind::BGM)) == 0)
        sm->Play(Kind::BGM, "pawsdropjazz_bluesA_20240403demo");

    StartCoroutine(GameStartRoutine());

    if (InputDeviceManager* idm = InputDeviceManager::Instance)
        _deviceListener = idm->OnChangeDeviceType.Add([this] { OnChangeDeviceTypeHandler(); });
}

void GameManager::OnDestroy() {
    // The listener captures this object, so it must be gone before the object is. The manager may
    // itself no longer exist by then, hence the check.
    if (InputDeviceManager* idm = InputDeviceManager::Instance; idm && _deviceListener)
        idm->OnChangeDeviceType.Remove(_deviceListener);
    _deviceListener = 0;
}

// With a banner, play begins about 3.2 s after Start: 1 s of waiting and 2.2 s of sliding.
engine::Routine GameManager::GameStartRoutine() {
    co_await engine::Wait(1.0);
    if (GameStart* banner = _gameStart.get()) {
        banner->Game();
        banner->complete = [this](bool done) {
            // A pause menu opened during the banner starts play itself when it closes.
            if (done && !_menuOpen) isRunning = true;
        };
    } else if (!_menuOpen) {
        isRunning = true;  // no banner in this scene: play at once
    }
}

// The order matters: StageEffectCheck compares the score that BlockCheck has just raised, and
// GameOverCheck acts on the flag that BlockCheck sets. While isRunning is false, the play time and
// the combo timer stand still too.
void GameManager::Update() {
    if (!isRunning) return;
    _gameTime += engine::Time::deltaTime();
    Move();  // keys and pads: desktop only, which is all this build targets
    MouseMove();
    BlockCheck();
    StageEffectCheck();
    GameOverCheck();
    // Opens the menu only when neither the dialog nor a confirmation of it is up, so one key press
    // cannot open it twice.
    if (_menukey && _menukey->WasPressedThisFrame() && menuDialog && !menuDialog->GetDialogOpen() &&
        !menuDialog->currentConfirmation)
        MenuDialog();
}

// Only stores the direction. Move applies it every frame, so holding a key keeps the cat moving
// until the cancel event clears it.
void GameManager::OnMove(const engine::InputAction::CallbackContext& context) {
    if (context.performed())
        _move = context.ReadVector2();
    else if (context.canceled())
        _move = {0, 0};
}

// Reacts to the performed phase alone, so the other phases of the same press do not drop a second
// cat.
void GameManager::BlockCreate(const engine::InputAction::CallbackContext& context) {
    if (context.performed()) BlockFall();
}

void GameManager::BlockShake(const engine::InputAction::CallbackContext& context) {
    if (context.performed()) BlockShakeButton();
}

// Changes only x; height and depth come from the held cat. With no cat held, between a drop and
// the refill, the cursor stays where it is.
void GameManager::PlaceCursor(float x) {
    GameObject* held = _next[0];
    if (!cursor || !held) return;
    const Vector3 h = held->transform().position();
    cursor->transform().SetPosition({x, h.y, h.z});
}

void GameManager::Move() {
    GameObject* held = _next[0];
    if (!held || !cursor) return;
    if (_move.x < 0) {
        const float heldX = held->transform().position().x;
        // The limit is tested before the step, so the cat can pass it briefly: from -6.05 a step
        // leads to -6.15, and the next frame with the key down puts it at -6.1.
        PlaceCursor(heldX <= _moveMin ? _moveMin : cursor->transform().position().x - 0.1f);
    }
    if (_move.x > 0) {
        const float heldX = held->transform().position().x;
        PlaceCursor(heldX >= _moveMax ? _moveMax : cursor->transform().position().x + 0.1f);
    }
    // Runs without any input too, so the held cat stays on the cursor.
    held->transform().SetPosition(cursor->transform().position());
}

// Dragging with the left button places the cat, letting go drops it, and the right button shakes
// the box. Over a UI element all three are ignored, so clicking a button does not drop a cat.
void GameManager::MouseMove() {
    if (engine::EventSystem* es = engine::EventSystem::current();
        es && es->IsPointerOverGameObject())
        return;
    GameObject* held = _next[0];
    if (engine::Input::GetMouseButton(engine::MouseButton::Left) && held && cursor) {
        const engine::Camera* cam = _cam.get() ? _cam.get() : engine::Camera::main();
        if (cam) {
            const engine::Vector2 screen = engine::Input::mousePosition();
            const Vector3 p = cam->ScreenToWorldPoint({screen.x, screen.y, 0});
            _mousePosition = {p.x, p.y};
            // Here the target itself is limited, unlike in Move: a pointer at x = 7.3 puts the cat
            // at 6.1 at once.
            const float x = p.x <= _moveMin ? _moveMin : (p.x >= _moveMax ? _moveMax : p.x);
            PlaceCursor(x);
            held->transform().SetPosition(cursor->transform().position());
        }
    }
    if (engine::Input::GetMouseButtonUp(engine::MouseButton::Left)) BlockFall();
    if (engine::Input::GetMouseButtonDown(engine::MouseButton::Right)) BlockShakeButton();
}

// _createPermit goes from 2 (ready) to 0 (dropped) to 1 (refill pending), and LightStart brings it
// back to 2. Calls that arrive at 1 do nothing, so a key and a mouse drop in the same frame
// release just one cat.
void GameManager::BlockFall() {
    if (!isRunning) return;
    if (_createPermit == 2) {
        _createPermit = 0;
        if (SoundManager* sm = _soundManager.get()) sm->Play(Kind::SE, "pawsdropSE_click2");
        if (GameObject* held = _next[0]) {
            if (Block* b = held->GetComponent<Block>()) {
                b->SetDynamic();
                // Pieces of kind 9 are counted apart from the others.
                if (b->kind == 9)
                    ++_cucumberCount;
                else
                    ++_blockCount;
            }
        }
        // Empties the slot so that Move and MouseMove no longer drag the falling cat along.
        _next[0] = nullptr;
    }
    if (_createPermit == 0) {
        // Set before the coroutine starts, so that a further call cannot start a second refill.
        _createPermit = 1;
        StartCoroutine(LightStart());
    }
}

// After 0.4 s the preview becomes the held cat at the cursor's present place, and a new preview
// takes its slot.
engine::Routine GameManager::LightStart() {
    co_await engine::Wait(0.4);
    const std::int32_t k = GetBlockKind();
    _next[0] = _next[1];
    const Vector3 c = cursor ? cursor->transform().position() : Vector3{};
    if (_next[0]) _next[0]->transform().SetPosition({c.x, c.y, 10});
    _next[1] = &MakePiece(k, {_nextBlockPosition.x, _nextBlockPosition.y, 10});
    // Comes last, so a drop is allowed only once both slots are filled.
    _createPermit = 2;
}

std::int32_t GameManager::GetBlockKind() {
    const engine::LocalDateTime now = engine::LocalClock::Now();
    // Day and time as one number: the 15th at 09:30:45 gives 15093045. The largest, 31235959, fits
    // in 32 bits even with the random part added.
    const std::int32_t s = std::stoi(engine::LocalClock::Format(now, "ddHHmmss"));
    const std::int32_t r = engine::Random::Range(0, 100);
    // Reseeds the shared generator on each call, so other users of engine::Random continue from
    // this seed as well.
    engine::Random::InitState(static_cast<std::uint32_t>(s + r));
    const int count = static_cast<int>(blocks.size());
    std::int32_t k = engine::Random::Range(0, count);
    // Index 9 is drawn again once, which makes it rare but still possible: with ten templates its
    // chance drops from 1 in 10 to 1 in 100. With nine templates it does not come up.
    if (k == 9) k = engine::Random::Range(0, count);
    return k;
}

// Passes the device name to the save data and to Bridge, and switches the three button prompts to
// match.
void GameManager::OnChangeDeviceTypeHandler() {
    InputDeviceManager* idm = InputDeviceManager::Instance;
    if (!idm) return;
    const auto t = idm->CurrentDeviceType();
    const std::string name = InputDeviceManager::NameOf(t);
    engine::Log::Info("入力デバイスの種別が変更されました。\n現在の入力デバイスの種別：" + name);
    if (SaveData* save = _saveData.get()) save->SetDevice(name);
    Bridge::device = name;
    for (DeviceButtonImage* prompt : {deviceButton1, deviceButton2, deviceButton3})
        if (prompt) prompt->ChangeButtonString(t);
}

// ---------------- GameManager: the scan, milestones, shake ----------------

void GameManager::BlockCheck() {
    check_total = check_blockCount = check_blockNo = check_blockLv = check_catCount = 0;
    check_timeRate = 0;

    // Copy the children first: erasing only deactivates, but the list must not shift under us.
    std::vector<GameObject*> pieces;
    for (auto& child : gameObject().children()) pieces.push_back(child.get());
    for (GameObject* child : pieces) {
        Block* b = child->GetComponent<Block>();
        // A cat already marked as deleted stays active while it shrinks; skipping it here keeps it
        // from scoring again.
        if (!child->activeInHierarchy() || !b || b->GetDel()) continue;
        ++check_catCount;
        if (b->lvUpScore >= 1) {
            _score += static_cast<std::int64_t>(b->lvUpScore);
            // Cleared once added, so the bonus counts a single time.
            b->lvUpScore = 0;
            if (scoreStr) scoreStr->SetData(_score);
        }
        // Points are the cat's point value times its level times the combo plus one: 10 points at
        // level 3 with a combo of 2 give 10 * 3 * 3 = 90. The combo rises only after the loop, so
        // all cats erased in one frame get the same factor.
        if (b->GetDelPermit()) {
            b->SetDel(true);
            ++check_blockCount;
            // 32-bit arithmetic as in the stored game data; wraps only past two billion.
            const std::int64_t points = static_cast<std::int64_t>(b->point) * b->_lv * (_combo + 1);
            check_total = static_cast<std::int32_t>(static_cast<std::uint32_t>(check_total) +
                                                    static_cast<std::uint32_t>(points));
            Tweens::Scale(child->transform(), {0.01f, 0.01f, 0.01f}, 0.1f)->OnComplete([child] {
                child->SetActive(false);
            });
            if (CustomParticleManager* pm = _customParticleManager.get())
                pm->EraceBlock(2, child->transform().position());
            // The kind is that of the last erased cat in child order, while the level is the
            // highest among all erased this frame.
            check_blockNo = b->kind;
            if (b->_lv > check_blockLv) check_blockLv = b->_lv;
        }
        if (b->gameOver) {
            // Only recorded here; GameOverCheck acts on it later in the same frame.
            _gameOver = true;
            _gameOverBlockKind = b->kind;
        }
    }
    _allCatCount = check_catCount;
    if (outerManager) outerManager->SetCatSpeed(check_catCount);
    // Large erases extend the combo time: four cats add 2 s, six add 2 * (6 - 3) = 6 s.
    if (check_blockCount >= 4) check_timeRate += 2.0f * static_cast<float>(check_blockCount - 3);

    if (check_total >= 1) {
        _eraseBlockCount += check_blockCount;
        _score += check_total;
        if (scoreStr) scoreStr->SetData(_score);
        // Rises by one per frame with scoring erases, however many cats went.
        _combo += 1;
        // Restarts the timer and discards what was left. With comboTime at 6, six cats give 12 s.
        currentComboTime = comboTime + check_timeRate;
        if (comboUI) comboUI->ChainVisible(_combo);
        if (outerManager) outerManager->SetCatEye();
        if (SaveData* save = _saveData.get()) save->SaveCatLv(check_blockNo, check_blockLv);
        // The level table has nine entries for kinds 1 to 9; other kinds are left out.
        if (check_blockNo >= 1 && check_blockNo <= 9)
            _catLv[static_cast<std::size_t>(check_blockNo - 1)] = check_blockLv;
        if (check_blockLv == 9) StartEffect();
        if (SoundManager* sm = _soundManager.get()) {
            // Four or more cats share one merge sound. Fewer play the voice of the erased kind,
            // and a kind outside 1 to 9 gives an empty cue and stays silent.
            const std::string cue =
                check_blockCount >= 4 ? std::string("pawsdrop_SE_cat_merge1_custom")
                : (check_blockNo >= 1 && check_blockNo <= 9)
                    ? Bridge::_eraceCatVoiceStr[static_cast<std::size_t>(check_blockNo - 1)]
                    : std::string();
            if (!cue.empty()) sm->Play(Kind::SE, cue);
        }
    }

    if (_combo >= 1) {
        if (_combo > _maxCombo) _maxCombo = _combo;
        // The combo ends in the first frame that finds the timer below zero, and the score factor
        // falls back to 1.
        if (currentComboTime >= 0) {
            currentComboTime -= engine::Time::deltaTime();
        } else {
            if (comboUI) comboUI->ChainInvisible();
            if (outerManager) outerManager->AllCatFormat();
            _combo = 0;
        }
    }
}

// Each target celebrates once, guarded by its flag, and only when the score has passed it: 5000
// exactly does not trigger the first milestone, 5001 does.
void GameManager::StageEffectCheck() {
    if (!_weekCheck && _weekScore < _score) {
        _weekCheck = true;
        StartEffect();
    }
    if (!_monthCheck && _monthScore < _score) {
        _monthCheck = true;
        StartEffect();
    }
    // Looks at every milestone, so a jump from 4000 to 12000 sets off both 5000 and 10000 in the
    // same frame.
    for (std::size_t i = 0; i < _praise.size(); ++i) {
        if (!_praise[i] && _praiseScore[i] < _score) {
            _praise[i] = true;
            StartEffect();
        }
    }
}

void GameManager::StartEffect() {
    if (SoundManager* sm = _soundManager.get()) sm->Play(Kind::SE, "pawsdrop_SE_particle");
    if (CustomParticleManager* pm = _customParticleManager.get()) pm->StartParticle();
}

// The count goes up for each accepted press, whether or not the scene has a StageShake.
void GameManager::BlockShakeButton() {
    if (!isRunning || _gameOver) return;
    if (SoundManager* sm = _soundManager.get()) sm->Play(Kind::SE, "pawsdropSE_click2");
    if (StageShake* shake = _stageShake.get()) shake->Shake();
    ++_shakeCount;
}

void GameManager::GetRanking() {
    ServerRequest::Send(gameObject(), GetScoreSendData{std::to_string(Bridge::playerID)},
                        [this](const ServerResult<GetScoreData>& r) { OnRanking(r); });
}

void GameManager::OnRanking(const ServerResult<GetScoreData>& result) {
    switch (result.outcome) {
        case ServerOutcome::Success:
            // From here on these are the scores to beat in StageEffectCheck.
            _weekScore = result.reply.weekScore;
            _monthScore = result.reply.monthScore;
            if (_weekTopScore) _weekTopScore->SetData(std::to_string(result.reply.weekScore));
            if (_monthTopScore) _monthTopScore->SetData(std::to_string(result.reply.monthScore));
            break;
        case ServerOutcome::StatusFailure:
        case ServerOutcome::TransportFailure:
            _weekScore = _monthScore = 0;
            // Marks both targets as done. Otherwise the zero scores above would make the very
            // first point celebrate a new top score.
            _weekCheck = _monthCheck = true;
            break;
        case ServerOutcome::Unreadable:
            break;  // a reply that cannot be read changes nothing
    }
}
