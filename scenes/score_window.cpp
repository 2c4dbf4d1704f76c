// The score book "ScoreDialog" (its layout the table score_dialog.json): the best score and the
// totals, the week's and the month's top scores, and every kind of cat at the highest level it
// reached (a kind never erased shows nothing).
#include "engine/ui/ui.h"
#include "game/game_over.h"
#include "game/score_display.h"
#include "scenes/title_windows.h"
#include "title/score_dialog.h"
#include "title/title_dialogs.h"
#include "ui/button_action.h"
#include "ui/layout.h"

void BuildScoreDialog(engine::GameObject& canvas) {
    const layout::Objects o = layout::Build(layout::Load("score_dialog.json"), &canvas);
    auto& book = o.root().AddComponent<ScoreDialog>();
    book.bestScore = &o["BestScore"].AddComponent<Score>();
    book.bestScoreDateTimeText = &o.Get<engine::Text>("BestScoreDate");
    book.totalTimeText = &o.Get<engine::Text>("TotalTime");
    book.maxComboText = &o.Get<engine::Text>("MaxCombo");
    book.catCountText = &o.Get<engine::Text>("CatCount");
    book.shakeCountText = &o.Get<engine::Text>("ShakeCount");
    book.cucumberCountText = &o.Get<engine::Text>("CucumberCount");
    book.weekTopScoreText = &o["WeekScore"].AddComponent<WeekMonthScore>();
    book.weekBetweenText = &o.Get<engine::Text>("WeekBetween");
    book.monthTopScoreText = &o["MonthScore"].AddComponent<WeekMonthScore>();
    book.monthBetweenText = &o.Get<engine::Text>("MonthBetween");
    const auto looks = CatLevelLooks("ScoreBookLv");
    for (std::size_t kind = 1; kind <= book.resultCat.size(); ++kind) {
        auto& shown = o["Cat" + std::to_string(kind)].AddComponent<ResultCat>();
        shown.materialLv = looks;
        book.resultCat[kind - 1] = &shown;
    }
    o.Connect({{"Close", CloseUnlessPadSouth(book)}});
    book.forcusSelectButton = &o.Get<ButtonAction>("CloseButton");
}
