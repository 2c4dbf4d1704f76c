#pragma once
// Numbers and names on the play screen, the result dialog and the score book.
#include <cstdint>
#include <string>

#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "globals/save_data.h"
#include "ui/sprite_no.h"

// A score drawn with digit pictures (the ImageNo on the same object).
class Score : public engine::Component {
  public:
    void Awake() override;
    // Shown as a 32-bit number; a value that does not fit shows as the digit display allows
    // (a negative result is refused and the previous digits stay).
    void SetData(std::int64_t score);

  private:
    engine::ComponentRef<ImageNo> _imageNo;
};

// The combo counter: the count in digits, faded in and out.
class ComboUI : public engine::Component {
  public:
    Score* _comboStr = nullptr;  // scene: the digits of the count

    void Start() override;
    void ChainVisible(std::int32_t chainCount);
    void ChainInvisible();

  private:
    void Fade(float to);
    engine::ComponentRef<engine::CanvasGroup> group;
};

// A label for one top score (the week's or the month's).
class WeekMonthScore : public engine::Component {
  public:
    void Start() override;
    void SetData(const std::string& tex);

  private:
    engine::ComponentRef<engine::Text> _playerData;
};

// The best score of the stored games, written once when the screen starts.
class BestScore : public engine::Component {
  public:
    void Awake() override;
    void Start() override;
    void SetData(const std::string& tex) {}
    void SetResult(const std::string& tex) {}

  private:
    engine::ComponentRef<SaveData> _saveData;
    engine::ComponentRef<engine::Text> _playerData;
};

// The player's name, written once when the screen starts.
class PlayerName : public engine::Component {
  public:
    void Awake() override;
    void Start() override;

  private:
    engine::ComponentRef<engine::Text> _playerData;
};
