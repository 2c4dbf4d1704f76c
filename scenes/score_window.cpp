// The score book "ScoreDialog": the best score and the totals, the week's and the month's top
// scores, and every kind of cat at the highest level it reached.
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/game_over.h"
#include "game/score_display.h"
#include "scenes/title_windows.h"
#include "title/score_dialog.h"
#include "title/title_dialogs.h"
#include "ui/button_action.h"
#include "ui/sprite_no.h"
#include "ui/ui_kit.h"

using engine::GameObject;
using engine::Vector2;
using engine::Vector3;

namespace {
using ui_kit::KeyLabel;
using ui_kit::Label;

// A label on the left and its value on the right of a row of `width`.
engine::Text& StatRow(GameObject& parent, const std::string& key, const std::string& name,
                      Vector2 at, float width) {
    KeyLabel("Label", parent, key, {at.x - width / 4, at.y}, {width / 2, 50}, 30)
        .SetAlignment(engine::TextAnchor::MiddleLeft);
    auto& value = ui_kit::ValueLabel(name, parent, "0", {at.x + width / 4, at.y}, {width / 2, 50}, 36);
    value.SetAlignment(engine::TextAnchor::MiddleRight);
    return value;
}

// The top score of a period: heading, score and the period's dates.
void TopScoreBox(GameObject& frame, const std::string& key, const std::string& name, Vector2 at,
                 engine::ComponentRef<WeekMonthScore>& score,
                 engine::ComponentRef<engine::Text>& between) {
    ui_kit::Panel(name + "Box", frame, at, {480, 200}).SetColor({1, 0.93f, 0.8f, 1});
    KeyLabel("Label", frame, key, {at.x, at.y + 58}, {440, 44}, 28);
    auto& value = ui_kit::ValueLabel(name + "Score", frame, "-", {at.x, at.y + 4}, {440, 60}, 46);
    score = &value.gameObject().AddComponent<WeekMonthScore>();
    auto& period = Label(name + "Between", frame, "", {at.x, at.y - 54}, {440, 36}, 22);
    period.SetRichText(false);
    between = &period;
}
}  // namespace

void BuildScoreDialog(GameObject& canvas) {
    const ui_kit::Window window = ui_kit::ModalWindow("ScoreDialog", canvas, {1400, 900}, "score_title");
    GameObject& frame = window.frame;
    GameObject& root = window.root;
    auto& book = root.AddComponent<ScoreDialog>();

    // Left: the best score and the totals.
    KeyLabel("BestLabel", frame, "score_best", {-330, 300}, {560, 44}, 30);
    GameObject& digitsObject = ui_kit::Element("BestScore", frame, {-330, 230}, {600, 116});
    digitsObject.transform().SetLocalScale({0.8f, 0.8f, 1});
    auto& digits = digitsObject.AddComponent<ImageNo>();
    std::vector<engine::SpritePtr> pictures;
    for (int d = 0; d <= 9; ++d)
        pictures.push_back(engine::Sprites::Get("digits/digit_" + std::to_string(d)));
    digits.SetSpriteList(std::move(pictures));
    digits.ChangeSpan(72);
    digits.SetMaxWidth(560 / 0.8f);  // inside the left column
    book.bestScore = &digitsObject.AddComponent<Score>();
    KeyLabel("DateLabel", frame, "score_best_date", {-470, 160}, {260, 40}, 24)
        .SetAlignment(engine::TextAnchor::MiddleLeft);
    auto& date = ui_kit::ValueLabel("BestScoreDate", frame, "", {-250, 160}, {300, 40}, 26);
    date.SetAlignment(engine::TextAnchor::MiddleRight);
    book.bestScoreDateTimeText = &date;
    const float statWidth = 580;
    book.totalTimeText = &StatRow(frame, "score_total_time", "TotalTime", {-330, 90}, statWidth);
    book.maxComboText = &StatRow(frame, "score_max_combo", "MaxCombo", {-330, 35}, statWidth);
    book.catCountText = &StatRow(frame, "score_cat_count", "CatCount", {-330, -20}, statWidth);
    book.shakeCountText =
        &StatRow(frame, "score_shake_count", "ShakeCount", {-330, -75}, statWidth);
    book.cucumberCountText =
        &StatRow(frame, "score_cucumber_count", "CucumberCount", {-330, -130}, statWidth);

    // Right: the week's and the month's top scores from the server.
    TopScoreBox(frame, "score_week_top", "Week", {330, 200}, book.weekTopScoreText,
                book.weekBetweenText);
    TopScoreBox(frame, "score_month_top", "Month", {330, -20}, book.monthTopScoreText,
                book.monthBetweenText);

    // Bottom: every kind at the highest level it reached, in its level's look; a kind never
    // erased shows nothing.
    KeyLabel("CatsLabel", frame, "score_cat_levels", {0, -186}, {1200, 40}, 26);
    const auto looks = CatLevelLooks("ScoreBookLv");
    for (int kind = 1; kind <= 9; ++kind) {
        const Vector2 at{static_cast<float>(kind - 5) * 140.0f, -262};
        const std::string k = std::to_string(kind);
        engine::Image& cat = ui_kit::Picture("Cat" + k, frame, "cats/cat_" + k, at, {120, 120});
        auto& shown = cat.gameObject().AddComponent<ResultCat>();
        shown.materialLv = looks;
        book.resultCat[static_cast<std::size_t>(kind - 1)] = &shown;
    }

    ButtonAction& close =
        ui_kit::Button("CloseButton", frame, "common_close", {0, -385}, {260, 76}, {.dark = true});
    close.onClick.AddListener(CloseUnlessPadSouth(book));
    book.forcusSelectButton = &close;
}
