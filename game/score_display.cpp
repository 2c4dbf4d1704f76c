/*
 * Passes scores, combo counts and names to the text labels and digit pictures of the screen. Each
 * component looks up its display in Awake or Start, and writing does nothing where none was found.
 * A combo count goes from ComboUI through Score to ImageNo.
 */
#include "game/score_display.h"

#include "engine/tween/tween.h"
#include "globals/bridge.h"

using engine::Tweens;

void Score::Awake() { _imageNo = GetComponent<ImageNo>(); }

void Score::SetData(std::int64_t score) {
    if (ImageNo* digits = _imageNo.get()) digits->SetNo(static_cast<std::int32_t>(score));
}

void ComboUI::Start() {
    group = GetComponent<engine::CanvasGroup>();
    if (group) group->SetAlpha(0);
}

// The fade starts from the current alpha: hiding at 0.5 runs from 0.5 to 0, still over 0.3 s.
void ComboUI::Fade(float to) {
    engine::CanvasGroup* g = group.get();
    if (!g) return;
    Tweens::To([g] { return g->alpha(); }, [g](float a) { g->SetAlpha(a); }, to, 0.3f)
        ->SetLink(gameObject());
}

void ComboUI::ChainVisible(std::int32_t chainCount) {
    if (_comboStr) _comboStr->SetData(chainCount);
    Fade(1);
}

void ComboUI::ChainInvisible() { Fade(0); }

// The label is looked up here, so text passed to SetData earlier is dropped.
void WeekMonthScore::Start() { _playerData = GetComponent<engine::Text>(); }

void WeekMonthScore::SetData(const std::string& tex) {
    if (engine::Text* label = _playerData.get()) label->SetText(tex);
}

void BestScore::Awake() {
    if (engine::GameObject* o = engine::GameObject::Find("SaveData"))
        _saveData = o->GetComponent<SaveData>();
    _playerData = GetComponent<engine::Text>();
}

void BestScore::Start() {
    SaveData* save = _saveData.get();
    engine::Text* label = _playerData.get();
    if (!save || !label) return;
    save->UpdateSaveData();
    label->SetText(std::to_string(save->BestScore()));
}

void PlayerName::Awake() { _playerData = GetComponent<engine::Text>(); }

void PlayerName::Start() {
    if (engine::Text* label = _playerData.get()) label->SetText(Bridge::playerName);
}
