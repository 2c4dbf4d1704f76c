/*
 * Slides the pages of the how-to-play book and reads the keys that turn them. FormatPage lays the
 * pages out and unlocks turning; each turn then locks it until the incoming page has arrived.
 * Pages before the current one rest to the left and later ones to the right, so a turn in either
 * direction finds its page on the correct side.
 */
#include "title/how_to_play_dialog.h"

#include <string>

#include "engine/tween/tween.h"
#include "globals/bridge.h"
#include "sound/sound_manager.h"
#include "ui/button_action.h"

using namespace engine;

namespace {
constexpr float kTurnSeconds = 0.4f;
constexpr float kOffPageX = 18;  // world units: one page width past the screen edge
}  // namespace

// Without an actionInput the three actions stay null and Update skips them; the pages can still be
// turned through MoveLeft and MoveRight.
void HowToPlayDialog::Awake() {
    Dialog::Awake();
    _movePointY = -0.5f;
    _pageMovePermit = false;
    if (PlayerInput* input = actionInput.get()) {
        _key = &input->actions().FindAction("Navigate");
        _cancel = &input->actions().FindAction("Cancel");
        _cancel2 = &input->actions().FindAction("HowToCancel");
    }
}

void HowToPlayDialog::Start() {
    currentPage = 1;
    maxPage = 9;
}

// Null for a page number outside the list, so a scene with fewer than maxPage pages is tolerated
// by the callers.
GameObject* HowToPlayDialog::Page(int page) const {
    if (page < 1 || page > static_cast<int>(obj.size())) return nullptr;
    return obj[static_cast<std::size_t>(page - 1)].get();
}

void HowToPlayDialog::ChangePage() {
    if (Text* t = pageText.get())
        t->SetText(std::to_string(currentPage) + "\u3000/\u3000" + std::to_string(maxPage));
}

void HowToPlayDialog::FormatPage() {
    currentPage = 1;
    ChangePage();
    // Local design units here, world units in Turn: -0.5 becomes -50 and 18 becomes 1800.
    const float y = _movePointY * 100;
    for (int p = 1; p <= maxPage; ++p)
        if (GameObject* page = Page(p))
            page->transform().SetLocalPosition({p == 1 ? 0.0f : kOffPageX * 100, y, 0});
    _pageMovePermit = true;
}

void HowToPlayDialog::MoveRight() { Turn(+1); }
void HowToPlayDialog::MoveLeft() { Turn(-1); }

// From page 3, +1 plays voice 2, sends page 3 to x -18, brings page 4 to 0 and sets currentPage to
// 4 at once, while the slide still runs.
void HowToPlayDialog::Turn(int direction) {
    if (!_pageMovePermit) return;
    _pageMovePermit = false;
    const bool atEnd = direction > 0 ? currentPage >= maxPage : currentPage < 2;
    if (atEnd) {
        _pageMovePermit = true;
    } else {
        // Both directions speak with the voice of the page being left.
        const auto voice = static_cast<std::size_t>(currentPage - 1);
        if (SoundManager* s = soundManager.get(); s && voice < Bridge::_eraceCatVoiceStr.size())
            s->Play(SoundManager::SoundKind::SE, Bridge::_eraceCatVoiceStr[voice]);
        if (GameObject* leaving = Page(currentPage))
            Tweens::Move(leaving->transform(), {-direction * kOffPageX, _movePointY, 0},
                         kTurnSeconds)
                ->SetEase(Ease::InSine);
        if (GameObject* coming = Page(currentPage + direction)) {
            Tweens::Move(coming->transform(), {0, _movePointY, 0}, kTurnSeconds)
                ->SetEase(Ease::InSine)
                ->OnComplete([this] { _pageMovePermit = true; });
        } else {
            _pageMovePermit = true;  // a page missing from the scene must not lock the book
        }
        currentPage += direction;
    }
    ChangePage();
}

// Both cancel actions are read first, so pressing them in the same frame closes the dialog once.
void HowToPlayDialog::Update() {
    if (!dialogOpen) return;
    if (_key && _key->WasPressedThisFrame()) {
        if (_key->ReadVector2().x < 0) MoveLeft();
        if (_key->ReadVector2().x > 0) MoveRight();
        if (_key->ReadVector2().y < 0)
            if (ButtonAction* b = forcusSelectButton.get()) b->Select();
    }
    const bool cancel = _cancel && _cancel->WasPressedThisFrame();
    const bool cancel2 = _cancel2 && _cancel2->WasPressedThisFrame();
    if (cancel || cancel2) OnCancel();
}
