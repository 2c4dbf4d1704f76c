#pragma once
// Local save data: loads the stored settings into Bridge at creation and keeps the list of
// finished games, from which the best score and running totals are derived on request.
//
// The totals are kept in the store with the list and brought up to date with every appended
// record, so neither appending nor recomputing reads the whole list; a list saved without them
// (by an older build) is summed once when they are next asked for.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/core/core.h"

// One finished game.
struct SaveDataUnit {
    std::string year;
    std::string month;
    std::string day;
    std::string time;
    std::int32_t blockKind = 0;
    std::int64_t score = 0;
    std::int64_t playtime = 0;
    std::int32_t maxCombo = 0;
    std::int32_t blockCount = 0;
    std::int32_t eraseBlockCount = 0;
    std::int32_t cucumberCount = 0;
    std::int32_t shakeCount = 0;
};
// Members carry the field names. Reading never fails: a missing or mistyped member is empty.
void to_json(nlohmann::json& j, const SaveDataUnit& u);
void from_json(const nlohmann::json& j, SaveDataUnit& u);

class SaveData : public engine::Component {
  public:
    // The first save-data component of the process; it survives scene loads.
    static inline SaveData* Instance = nullptr;

    void Awake() override;
    void OnDestroy() override;

    void SetDevice(const std::string& device);
    void SetSaveData(const SaveDataUnit& data);
    void UpdateSaveData();
    void SaveCatLv(std::int32_t kind, std::int32_t lv);

    std::int64_t BestScore() const { return _bestScore; }
    const std::string& BestScoreDateTime() const { return _bestScoreDateTime; }
    const std::string& BestScoreDateTimeEn() const { return _bestScoreDateTime_en; }
    std::int64_t TotalTime() const { return _totalTime; }
    std::int64_t MaxCombo() const { return _maxCombo; }
    std::int64_t CatCount() const { return _catCount; }
    std::int64_t ShakeCount() const { return _shakeCount; }
    std::int64_t CucumberCount() const { return _cucumberCount; }

    // Both reload `_saveDataList` from the store; a failed read keeps the list last loaded.
    std::int32_t GetScoreCount();
    std::string GetScoreData();

    // Store key of the record list.
    static constexpr const char* kRecordsKey = "playerSaveData";

  private:
    void ReloadList();

    // The records as last loaded by GetScoreCount or GetScoreData; the game's own paths keep
    // the totals in the store instead of reading every record.
    std::vector<SaveDataUnit> _saveDataList;
    std::int64_t _bestScore = 0;
    std::string _bestScoreDateTime;
    std::string _bestScoreDateTime_en;
    std::int64_t _totalTime = 0;
    std::int64_t _maxCombo = 0;
    std::int64_t _catCount = 0;
    std::int64_t _shakeCount = 0;
    std::int64_t _cucumberCount = 0;
};

// Random strings of letters and digits.
class StringUtils {
  public:
    static constexpr const char* PASSWORD_CHARS =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::string GeneratePassword(std::int32_t length);
};
