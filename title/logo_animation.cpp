#include "title/logo_animation.h"

#include "engine/tween/tween.h"
#include "globals/bridge.h"

using namespace engine;

namespace {
void Show(CanvasGroup* g, float alpha, bool blocks) {
    if (!g) return;
    g->SetAlpha(alpha);
    g->SetBlocksRaycasts(blocks);
}

// An alpha fade of a group over 1 s on the default ease; a plain timer keeps the rhythm when
// the scene lacks the group.
TweenPtr Fade(const GameObject& owner, CanvasGroup* g) {
    if (!g) return Tweens::DelayedCall(1.0f, [] {})->SetLink(owner);
    return Tweens::To([g] { return g->alpha(); }, [g](float a) { g->SetAlpha(a); }, 0.0f, 1.0f)
        ->SetLink(owner);
}
}  // namespace

void LogoAnimation::Awake() {
    Show(allData.get(), 1, true);
    Show(logoData.get(), 1, true);
}

void LogoAnimation::LogoAnemeStart(bool logo) {
    if (!logo) {
        StartCoroutine(GameStart());
        return;
    }
    Report();
    Show(allData.get(), 0, false);
    Show(logoData.get(), 0, false);
}

void LogoAnimation::Report() {
    if (!FixDialog) return;
    auto call = FixDialog;  // the listener may replace itself
    call(LogoAnimationResult::Cancel);
}

Routine LogoAnimation::GameStart() {
    co_await Wait(3);
    Fade(gameObject(), logoData.get())->OnComplete([this] {
        if (CanvasGroup* g = logoData.get()) g->SetBlocksRaycasts(false);
        StartCoroutine(BackgroundEnd());
    });
}

Routine LogoAnimation::BackgroundEnd() {
    co_await Wait(1);
    Fade(gameObject(), allData.get())->OnComplete([this] {
        Bridge::logo = true;
        Report();
        if (CanvasGroup* g = allData.get()) g->SetBlocksRaycasts(false);
    });
}
