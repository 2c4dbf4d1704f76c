/*
 * Shows and hides modal dialogs by tweening a canvas group's alpha and the scale of a frame child,
 * and tells one listener, FixDialog, how the dialog ended. A Dialog is reusable: Awake puts it in
 * the closed state, OpenDialog fades it in, and OnOk or OnCancel fades it back out. A GameDialog
 * appears at once and its Close destroys the object, so it serves a single showing. Missing
 * groups, frames or sound managers are tolerated throughout, because the tween helpers fall back
 * to timers and sounds are skipped.
 */
#include "ui/dialog.h"

#include "engine/l10n/l10n.h"
#include "engine/log/log.h"
#include "engine/time/time.h"
#include "engine/tween/tween.h"
#include "sound/sound_manager.h"
#include "ui/button_action.h"

using namespace engine;

namespace {
constexpr float kFade = 0.3f;
const Vector3 kClosedScale{0.9f, 0.9f, 0};
const Vector3 kOpenScale{1, 1, 0};

SoundManager* FindSoundManager() {
    GameObject* o = GameObject::Find("SoundManager");
    return o ? o->GetComponent<SoundManager>() : nullptr;
}

// The frame is found by position, as the child at index 1, so reordering the children in the scene
// changes what gets scaled. A null result is accepted by ScaleTo.
RectTransform* SecondChildRect(GameObject& o) {
    if (o.transform().childCount() < 2) {
        Log::Error("dialog " + o.name() + " has no frame (child 1)");
        return nullptr;
    }
    return &RectTransform::Of(o.transform().GetChild(1).gameObject());
}

// An alpha tween on a canvas group. Without the group (a scene fault) a plain timer keeps the
// timing, so completions still run. Either dies with `owner`.
TweenPtr FadeTo(const GameObject& owner, CanvasGroup* g, float to) {
    if (!g) return Tweens::DelayedCall(kFade, [] {})->SetLink(owner);
    return Tweens::To([g] { return g->alpha(); }, [g](float a) { g->SetAlpha(a); }, to, kFade)
        ->SetLink(owner);
}

TweenPtr ScaleTo(const GameObject& owner, RectTransform* frame, Vector3 to, float seconds) {
    if (!frame) return Tweens::DelayedCall(seconds, [] {})->SetLink(owner);
    return Tweens::Scale(frame->transform(), to, seconds)->SetLink(owner);
}

// Listeners may replace themselves; call a copy.
template <class R>
void Report(const std::function<void(R)>& listener, R result) {
    if (!listener) return;
    auto call = listener;
    call(result);
}
}  // namespace

void Dialog::Awake() { SetUpDialog(); }

void Dialog::SetUpDialog() {
    soundManager = FindSoundManager();
    group = GetComponent<CanvasGroup>();
    scope = GetComponent<NavigationScope>();
    // The scope is created on demand, unlike the group, which stays null if the scene lacks it.
    if (!scope) scope = &gameObject().AddComponent<NavigationScope>();
    scope->Close();
    frame = SecondChildRect(gameObject());
    // Zero seconds puts the frame at 90 % without a visible shrink, ready for the first opening.
    ScaleTo(gameObject(), frame, kClosedScale, 0);
    if (group) {
        group->SetAlpha(0);
        // An invisible group would still catch pointer clicks meant for whatever lies beneath it.
        group->SetBlocksRaycasts(false);
    }
    dialogOpen = false;
}

void Dialog::PlaySE(const std::string& cue) {
    if (SoundManager* s = soundManager.get()) s->Play(SoundManager::SoundKind::SE, cue);
}

void Dialog::OpenDialog() {
    ++_phase;
    if (scope) scope->Open();
    // Selection moves at once, while pointer input and dialogOpen wait for the fade to end 0.3 s
    // later; until then KeyMove stays silent.
    if (ButtonAction* b = forcusSelectButton.get()) b->Select();
    FadeTo(gameObject(), group, 1)->OnComplete([this] {
        if (group) group->SetBlocksRaycasts(true);
        dialogOpen = true;
    });
    ScaleTo(gameObject(), frame, kOpenScale, kFade)->SetEase(Ease::OutSine);
}

void Dialog::OnOk() {
    ++_phase;
    if (scope) scope->Close();
    // OK is reported at once, before the sound and the fade, so the listener runs while the dialog
    // is still visible. Cancel is reported only after the fade.
    Report(FixDialog, DialogResult::OK);
    PlaySE("pawsdropSE_01_cancelA");
    FadeTo(gameObject(), group, 0);
    ScaleTo(gameObject(), frame, kClosedScale, kFade)->SetEase(Ease::OutSine)->OnComplete([this] {
        if (group) group->SetBlocksRaycasts(false);
        dialogOpen = false;
    });
}

void Dialog::OnCancel() {
    ++_phase;
    if (scope) scope->Close();
    PlaySE("pawsdropSE_01_cancelA");
    FadeTo(gameObject(), group, 0)->OnComplete([this] {
        if (group) group->SetBlocksRaycasts(false);
        dialogOpen = false;
        // Reported last, so the listener finds dialogOpen already false and may reopen the dialog
        // from here.
        Report(FixDialog, DialogResult::Cancel);
    });
    ScaleTo(gameObject(), frame, kClosedScale, kFade)->SetEase(Ease::OutSine);
}

void Dialog::CloseDialog() { OnCancel(); }

void Dialog::KeyMove() {
    if (dialogOpen) PlaySE("pawsdropSE_01_decideB");
}

// ---------------------------------------------------------------- ConfirmationDialog

void ConfirmationDialog::KeyMove() { PlaySE("pawsdropSE_01_decideB"); }

void ConfirmationDialog::SetConfirmation(Location location) {
    // There is no default case: a location not listed leaves both texts as they were.
    switch (location) {
        case Location::TitleExit:
            SetConfirmationData("title_confirmation", "title_confirmation_gameEnd");
            break;
        case Location::GameTitle:
            SetConfirmationData("title_confirmation", "game_back_title");
            break;
        case Location::GameRestart:
            SetConfirmationData("title_confirmation", "game_restart");
            break;
    }
}

void ConfirmationDialog::SetConfirmationData(const std::string& titleStr,
                                             const std::string& contextStr) {
    if (Text* t = titleText.get()) t->SetText(StringTables::Get("TextData", titleStr));
    if (Text* t = contentText.get()) t->SetText(StringTables::Get("TextData", contextStr));
}

// ---------------------------------------------------------------- GameDialog

void GameDialog::Start() {
    group = GetComponent<CanvasGroup>();
    frame = SecondChildRect(gameObject());
    soundManager = FindSoundManager();
}

// The leading :: reaches the free template above; unqualified, the name would find this member
// instead.
void GameDialog::Report(DialogResult r) { ::Report(FixDialog, r); }

void GameDialog::Open() {
    // Start finds the group, so a call before it has run shows nothing.
    if (!group) return;
    group->SetBlocksRaycasts(true);
    group->SetAlpha(1);
}

void GameDialog::Close() {
    // Game speed returns to normal before the listener runs, so a time scale the listener sets is
    // kept.
    Time::SetTimeScale(1);
    Report(DialogResult::Close);
    GameObject* self = &gameObject();
    // Without a group the timer still completes, so the object is destroyed after 0.3 s either
    // way.
    FadeTo(*self, group, 0)->OnComplete([self] { Destroy(*self); });
}

// Only reports the choice; the dialog stays up unless the listener closes it. Restart works the
// same way.
void GameDialog::NextTitle() { Report(DialogResult::Home); }

void GameDialog::Restart() { Report(DialogResult::Restart); }

void GameDialog::Setting() {
    if (SoundManager* s = soundManager.get())
        s->Play(SoundManager::SoundKind::SE, "SE_system_decide_00");
}

void GameDialog::Test() {
    Log::Info("Test");
    if (group) group->SetAlpha(1);
}
