#pragma once
// The score book of the title: best score with its date, totals, the nine cats at their
// highest levels and the week's and month's top scores. Filled once when the title scene
// starts (the records are reloaded then), not when it is opened. Main thread only.
#include <array>

#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "ui/dialog.h"

class SaveData;
class Score;
class WeekMonthScore;
class ResultCat;

class ScoreDialog : public Dialog {
  public:
    // Scene data.
    engine::ComponentRef<Score> bestScore;
    engine::ComponentRef<engine::Text> bestScoreDateTimeText;
    engine::ComponentRef<engine::Text> totalTimeText;
    engine::ComponentRef<engine::Text> maxComboText;
    engine::ComponentRef<engine::Text> catCountText;
    engine::ComponentRef<engine::Text> shakeCountText;
    engine::ComponentRef<engine::Text> cucumberCountText;
    engine::ComponentRef<WeekMonthScore> weekTopScoreText;
    engine::ComponentRef<WeekMonthScore> monthTopScoreText;
    engine::ComponentRef<engine::Text> weekBetweenText;
    engine::ComponentRef<engine::Text> monthBetweenText;
    std::array<engine::ComponentRef<ResultCat>, 9> resultCat;  // entry kind - 1

    void Awake() override;
    void Start() override;
    // Closes on a pad's south button while open.
    void Update() override;
    // Sends the top-score request; the reply fills the week and month fields.
    void GetRanking();

    // "m:ss" for whole seconds: minutes without leading zeros, no hours.
    static std::string TotalTimeText(std::int64_t seconds);

  private:
    engine::ComponentRef<SaveData> _savedata;
};
