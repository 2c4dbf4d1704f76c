/*
 * Fills the score book from the saved records and the cat levels in Bridge, then asks the server
 * for the week's and month's top scores. Awake finds the records, Start reloads them and writes
 * the labels, and the reply fills its four fields later. Update only handles closing.
 */
#include "title/score_dialog.h"

#include <cmath>
#include <cstdio>

#include "engine/input/input.h"
#include "engine/log/log.h"
#include "engine/render/render.h"
#include "game/game_over.h"
#include "game/score_display.h"
#include "globals/bridge.h"
#include "globals/save_data.h"
#include "online/server_request.h"
#include "title/title_dialogs.h"
#include "ui/button_action.h"
#include "ui/sprite_no.h"

using engine::GameObject;
using engine::Vector2;

namespace {
// A label the scene does not set is skipped.
void SetLabel(const engine::ComponentRef<engine::Text>& label, const std::string& text) {
    if (engine::Text* t = label.get()) t->SetText(text);
}
}  // namespace

std::string ScoreDialog::TotalTimeText(std::int64_t seconds) {
    // Minutes in single precision, as the book always showed them.
    const auto minutes = static_cast<std::int64_t>(std::floor(static_cast<float>(seconds) / 60.0f));
    // Room for the two digits and the terminator. 125 seconds give 2 and 5, hence "2:05"; 3600
    // give "60:00".
    char secs[8];
    std::snprintf(secs, sizeof secs, "%02d", static_cast<int>(seconds % 60));
    return std::to_string(minutes) + ":" + secs;
}

void ScoreDialog::Awake() {
    if (GameObject* o = GameObject::Find("SaveData")) _savedata = o->GetComponent<SaveData>();
    SetUpDialog();
}

void ScoreDialog::Start() {
    SaveData* data = _savedata.get();
    // The reload has to come first, as every getter below reads the records it refreshes. Without
    // a SaveData object the page shows zeros and an empty date.
    if (data) data->UpdateSaveData();
    if (Score* best = bestScore.get()) best->SetData(data ? data->BestScore() : 0);
    SetLabel(bestScoreDateTimeText, data ? data->BestScoreDateTime() : std::string());
    SetLabel(totalTimeText, TotalTimeText(data ? data->TotalTime() : 0));
    SetLabel(maxComboText, std::to_string(data ? data->MaxCombo() : 0));
    SetLabel(catCountText, std::to_string(data ? data->CatCount() : 0));
    SetLabel(shakeCountText, std::to_string(data ? data->ShakeCount() : 0));
    SetLabel(cucumberCountText, std::to_string(data ? data->CucumberCount() : 0));
    for (std::int32_t kind = 1; kind <= 9; ++kind) {
        // Kinds count from 1 and the array from 0, so kind 9 uses entry 8. The Bridge field is
        // dereferenced and must exist for all nine kinds.
        ResultCat* cat = resultCat[static_cast<std::size_t>(kind - 1)].get();
        if (cat) cat->SetCatMaterial(*Bridge::CatLevelField(kind));
    }
    GetRanking();
}

void ScoreDialog::Update() {
    if (!dialogOpen) return;
    // Zero stands for no connected pad.
    const int pad = engine::Input::currentGamepad();
    if (pad != 0 && engine::Input::GetPadButtonDown(pad, engine::PadButton::South)) OnCancel();
}

void ScoreDialog::GetRanking() {
    ServerRequest::Send(gameObject(), GetScoreSendData{std::to_string(Bridge::playerID)},
                        [this](const ServerResult<GetScoreData>& r) {
                            // On any failure the four fields keep what they showed before.
                            if (r.outcome != ServerOutcome::Success) return;
                            if (WeekMonthScore* w = weekTopScoreText.get())
                                w->SetData(std::to_string(r.reply.weekScore));
                            if (WeekMonthScore* m = monthTopScoreText.get())
                                m->SetData(std::to_string(r.reply.monthScore));
                            SetLabel(weekBetweenText, r.reply.weekBetween);
                            SetLabel(monthBetweenText, r.reply.monthBetween);
                            engine::Log::Info("Set Ranking");
                        });
}
