#pragma once
// The end of a game on the play screen: the result dialog with score, play time, the row of
// cats and the week's and month's top scores; the cat picture whose look shows a level (also
// used by the score book); and the play-time label.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "ui/dialog.h"

class ButtonAction;
class Score;
class WeekMonthScore;
struct GetScoreData;
template <class Reply>
struct ServerResult;

// A cat's level look on the interface image of its own object. Scene data: the eight looks.
class ResultCat : public engine::Component {
  public:
    // Looks for levels 2..9 (index level - 2). Shared.
    std::array<std::shared_ptr<engine::Material>, 8> materialLv{};

    void Awake() override;
    // 0 or 1: the image is switched off; 2..9: that level's look; anything else: no change.
    // It never switches the image on again.
    void SetCatMaterial(std::int32_t lv);

  private:
    engine::ComponentRef<engine::Image> _image;
};

// The eight level looks of a cat picture (levels 2..9): the level's glow behind the cat, named
// `namePrefix` and the level.
std::array<std::shared_ptr<engine::Material>, 8> CatLevelLooks(const std::string& namePrefix);

// The play-time label: the text label on its own object.
class ResultTime : public engine::Component {
  public:
    void Awake() override;
    void SetResult(const std::string& tex);
    engine::Text* label() const { return _resultTimeStr.get(); }

  private:
    engine::ComponentRef<engine::Text> _resultTimeStr;
};

// The result dialog. Hidden until ShowDialog fills it; it fades in over 1 s once its own
// top-score request has ended (on success and failure alike) and only then takes the buttons.
// It has no way to close: both ways out leave the scene through the scene transition.
// Scene references belong to the same scene and live as long as the dialog.
class GameOver : public Dialog {
  public:
    // Called with true when the fade-in ends, if set.
    std::function<void(bool)> complete;
    // Selected again after the back-to-title confirmation closes.
    ButtonAction* buttonComponent = nullptr;
    Score* scoreStr = nullptr;
    ResultTime* _timeStr = nullptr;
    WeekMonthScore* _weekTopScore = nullptr;
    WeekMonthScore* _monthTopScore = nullptr;
    // Per kind (index kind - 1): the cat in its ordinary and in its escape pose; child 0 of
    // each carries a ResultCat. At least nine entries each.
    std::vector<engine::GameObject*> cat;
    std::vector<engine::GameObject*> escapeCat;

    void Awake() override;
    void Start() override;

    // Fills the dialog and sends its top-score request. `catLv` holds the level per kind.
    void ShowDialog(std::int64_t score, const std::string& time, std::int32_t blockKind,
                    const std::array<std::int32_t, 9>& catLv);
    // Play again: reloads the game scene through the transition (once, and only when open).
    void Restart();
    // Back to the title after a confirmation (only when open).
    void NextTitle();

    bool goToNext() const { return _goToNext; }

  private:
    void MoveFrame();
    void GetRanking();
    void OnRanking(const ServerResult<GetScoreData>& result);

    engine::ComponentRef<ConfirmationDialog> _confirmationDialog;
    bool _goToNext = false;
};
