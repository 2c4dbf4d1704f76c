/*
 * Fills the result dialog at the end of play and handles the two ways out of it. ShowDialog writes
 * the score, time and cats, then sends the top-score request; its reply, good or bad, starts
 * MoveFrame, and the end of that fade sets dialogOpen. Restart and NextTitle do nothing before
 * that point, nor once _goToNext records that the scene is being left.
 */
#include "game/game_over.h"

#include "engine/core/core.h"
#include "engine/transition/transition.h"
#include "engine/tween/tween.h"
#include "game/score_display.h"
#include "globals/bridge.h"
#include "online/server_request.h"
#include "sound/sound_manager.h"
#include "ui/button_action.h"

using engine::GameObject;
using Kind = SoundManager::SoundKind;

// ---------------- ResultCat, ResultTime ----------------

void ResultCat::Awake() { _image = GetComponent<engine::Image>(); }

void ResultCat::SetCatMaterial(std::int32_t lv) {
    engine::Image* image = _image.get();
    if (!image) return;
    if (lv == 0 || lv == 1) {
        image->SetEnabled(false);
    } else if (lv >= 2 && lv <= 9) {
        // Level 2 takes entry 0 and level 9 entry 7. The range test runs before the cast, so a
        // negative level never turns into a huge index.
        image->SetMaterial(materialLv[static_cast<std::size_t>(lv - 2)]);
    } else {
        image->SetMaterial(image->material());
    }
}

// Each call creates eight new materials; to share one set between pictures, hand on the returned
// pointers.
std::array<std::shared_ptr<engine::Material>, 8> CatLevelLooks(const std::string& namePrefix) {
    std::array<std::shared_ptr<engine::Material>, 8> looks;
    for (int lv = 2; lv <= 9; ++lv) {
        auto look = engine::Material::Create(namePrefix + std::to_string(lv));
        look->SetBackdrop(engine::Sprites::Get("cats/level_" + std::to_string(lv)));
        looks[static_cast<std::size_t>(lv - 2)] = std::move(look);
    }
    return looks;
}

void ResultTime::Awake() { _resultTimeStr = GetComponent<engine::Text>(); }

void ResultTime::SetResult(const std::string& tex) {
    if (engine::Text* t = _resultTimeStr.get()) t->SetText(tex);
}

// ---------------- GameOver ----------------

void GameOver::Awake() {
    SetUpDialog();
    _goToNext = false;
}

void GameOver::Start() {
    // Without this object the reference stays empty, and NextTitle ends after its click sound.
    if (GameObject* o = GameObject::Find("ConfirmationDialog"))
        _confirmationDialog = o->GetComponent<ConfirmationDialog>();
}

void GameOver::ShowDialog(std::int64_t score, const std::string& time, std::int32_t blockKind,
                          const std::array<std::int32_t, 9>& catLv) {
    if (scope) scope->Open();
    if (ButtonAction* b = forcusSelectButton.get()) b->Select();
    if (group) group->SetBlocksRaycasts(true);
    if (scoreStr) scoreStr->SetData(score);
    if (_timeStr)
        if (engine::Text* label = _timeStr->label()) label->SetText(time);

    // The child count is tested first because GetChild(0) needs a child; the loop below skips a
    // null result.
    auto levelLook = [](GameObject* pose) -> ResultCat* {
        if (!pose || pose->transform().childCount() == 0) return nullptr;
        return pose->transform().GetChild(0).gameObject().GetComponent<ResultCat>();
    };
    for (std::size_t i = 0; i < 9 && i < cat.size() && i < escapeCat.size(); ++i) {
        // With blockKind 3, index 2 hides cat[2] and keeps escapeCat[2]. With 0 the comparison is
        // against -1, so no index matches and the ordinary poses stay. The kept pose is not
        // switched on here; it must already be active.
        const bool endedTheGame = static_cast<std::int32_t>(i) == blockKind - 1;
        GameObject* hidden = endedTheGame ? cat[i] : escapeCat[i];
        GameObject* shown = endedTheGame ? escapeCat[i] : cat[i];
        if (hidden) hidden->SetActive(false);
        if (ResultCat* look = levelLook(shown)) look->SetCatMaterial(catLv[i]);
    }
    GetRanking();
}

void GameOver::GetRanking() {
    ServerRequest::Send(gameObject(), GetScoreSendData{std::to_string(Bridge::playerID)},
                        [this](const ServerResult<GetScoreData>& r) { OnRanking(r); });
}

void GameOver::OnRanking(const ServerResult<GetScoreData>& result) {
    if (result.outcome == ServerOutcome::Success) {
        if (_weekTopScore) _weekTopScore->SetData(std::to_string(result.reply.weekScore));
        if (_monthTopScore) _monthTopScore->SetData(std::to_string(result.reply.monthScore));
    }
    // Any failure shows the dialog all the same, with the labels as they were.
    MoveFrame();
}

void GameOver::MoveFrame() {
    engine::CanvasGroup* g = group;
    // The listener runs before dialogOpen is set, so a Restart called from inside it is still
    // ignored.
    auto done = [this] {
        if (complete) complete(true);
        dialogOpen = true;
    };
    // With no canvas group there is nothing to fade, but the buttons still unlock after the same 1
    // s.
    if (!g) {
        engine::Tweens::DelayedCall(1.0f, done)->SetLink(gameObject());
        return;
    }
    engine::Tweens::To([g] { return g->alpha(); }, [g](float a) { g->SetAlpha(a); }, 1.0f, 1.0f)
        ->SetLink(gameObject())
        ->OnComplete(done);
}

void GameOver::Restart() {
    if (_goToNext || !dialogOpen) return;
    _goToNext = true;
    PlaySE("pawsdropSE_click1");
    engine::SceneTransition::ChangeScene(engine::SceneManager::activeSceneName());
}

void GameOver::NextTitle() {
    if (_goToNext || !dialogOpen) return;
    PlaySE("pawsdropSE_click1");
    ConfirmationDialog* confirm = _confirmationDialog.get();
    if (!confirm) return;
    confirm->SetConfirmation(ConfirmationDialog::Location::GameTitle);
    confirm->OpenDialog();
    // _goToNext is set only on OK, so after any other answer both ways out still work.
    confirm->FixDialog = [this](DialogResult result) {
        if (result == DialogResult::OK) {
            _goToNext = true;
            engine::SceneTransition::ChangeScene("1_Title");
        }
        if (buttonComponent) buttonComponent->Select();
    };
}
