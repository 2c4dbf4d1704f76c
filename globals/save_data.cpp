#include "globals/save_data.h"

#include <random>

#include "engine/platform/platform.h"
#include "engine/store/store.h"
#include "engine/time/time.h"
#include "globals/bridge.h"

using engine::SaveStore;

namespace {
template <class T> void Read(const nlohmann::json& j, const char* name, T& out) {
    auto it = j.find(name);
    if (it == j.end()) return;
    if constexpr (std::is_same_v<T, std::string>) {
        if (it->is_string()) out = it->get<std::string>();
    } else {
        if (it->is_number_integer()) out = it->get<T>();
    }
}
}  // namespace

void to_json(nlohmann::json& j, const SaveDataUnit& u) {
    j = nlohmann::json{{"year", u.year},
                       {"month", u.month},
                       {"day", u.day},
                       {"time", u.time},
                       {"blockKind", u.blockKind},
                       {"score", u.score},
                       {"playtime", u.playtime},
                       {"maxCombo", u.maxCombo},
                       {"blockCount", u.blockCount},
                       {"eraseBlockCount", u.eraseBlockCount},
                       {"cucumberCount", u.cucumberCount},
                       {"shakeCount", u.shakeCount}};
}

void from_json(const nlohmann::json& j, SaveDataUnit& u) {
    u = SaveDataUnit{};
    if (!j.is_object()) return;
    Read(j, "year", u.year);
    Read(j, "month", u.month);
    Read(j, "day", u.day);
    Read(j, "time", u.time);
    Read(j, "blockKind", u.blockKind);
    Read(j, "score", u.score);
    Read(j, "playtime", u.playtime);
    Read(j, "maxCombo", u.maxCombo);
    Read(j, "blockCount", u.blockCount);
    Read(j, "eraseBlockCount", u.eraseBlockCount);
    Read(j, "cucumberCount", u.cucumberCount);
    Read(j, "shakeCount", u.shakeCount);
}

void SaveData::Awake() {
    if (Instance == nullptr) {
        Instance = this;
        engine::DontDestroyOnLoad(gameObject());
    } else {
        engine::Destroy(gameObject());
    }

    Bridge::playerID = SaveStore::LoadLong("playerID", 0);
    Bridge::playerName = SaveStore::LoadString("playerName", "");
    Bridge::pass = SaveStore::LoadString("pass", "");
    Bridge::entry = SaveStore::LoadString("entry", "");

    Bridge::code = StringUtils::GeneratePassword(16);

    const std::string defaultLanguage = engine::Platform::SystemLanguage() == "en" ? "en" : "ja";
    Bridge::device = SaveStore::LoadString("device", "Keyboard");
    Bridge::language = SaveStore::LoadString("language", defaultLanguage);
    Bridge::bgm = SaveStore::LoadInt("bgmVolume", 2);
    Bridge::se = SaveStore::LoadInt("seVolume", 2);
    Bridge::voice = SaveStore::LoadInt("voiceVolume", 2);
    Bridge::bgmMute = SaveStore::LoadBool("bgmMute", false);
    Bridge::seMute = SaveStore::LoadBool("seMute", false);
    Bridge::voiceMute = SaveStore::LoadBool("voiceMute", false);
    Bridge::roomOwner = SaveStore::LoadBool("roomOwner", false);
    Bridge::roomNo = SaveStore::LoadString("roomNo", "");
    Bridge::roomPass = SaveStore::LoadString("roomPass", "");

    for (std::int32_t kind = 1; kind <= 9; ++kind)
        *Bridge::CatLevelField(kind) = SaveStore::LoadInt("cat" + std::to_string(kind) + "_Lv", 0);
}

void SaveData::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

void SaveData::SetDevice(const std::string& device) { SaveStore::SaveString("device", device); }

bool SaveData::LoadRecords() {
    auto stored = SaveStore::LoadList(kRecordsKey);
    if (!stored) return false;  // never saved: keep the current list
    _saveDataList.clear();
    _saveDataList.reserve(stored->size());
    for (const auto& j : *stored) _saveDataList.push_back(j.get<SaveDataUnit>());
    return true;
}

void SaveData::SetSaveData(const SaveDataUnit& data) {
    const bool stored = LoadRecords();

    const engine::LocalDateTime now = engine::LocalClock::Now();
    SaveDataUnit record = data;
    record.year = std::to_string(now.year);
    record.month = std::to_string(now.month);
    record.day = std::to_string(now.day);
    record.time = engine::LocalClock::LongTimeText(now);
    _saveDataList.push_back(record);

    // The stored list is what was just loaded, so adding the one record saves the whole list.
    if (stored) {
        SaveStore::AppendToList(kRecordsKey, record);
    } else {
        SaveStore::SaveList(kRecordsKey, nlohmann::json(_saveDataList));
    }
}

void SaveData::UpdateSaveData() {
    LoadRecords();
    _bestScore = 0;
    _bestScoreDateTime.clear();
    _totalTime = _maxCombo = _catCount = _shakeCount = _cucumberCount = 0;
    for (const auto& r : _saveDataList) {
        if (r.score >= _bestScore) {
            _bestScore = r.score;
            _bestScoreDateTime = r.year + "-" + r.month + "-" + r.day + " " + r.time;
        }
        _totalTime += r.playtime;
        if (r.maxCombo >= _maxCombo) _maxCombo = r.maxCombo;
        _catCount += r.eraseBlockCount;
        _shakeCount += r.shakeCount;
        _cucumberCount += r.cucumberCount;
    }
}

void SaveData::SaveCatLv(std::int32_t kind, std::int32_t lv) {
    std::int32_t* field = Bridge::CatLevelField(kind);
    if (!field || lv <= *field) return;
    *field = lv;
    SaveStore::SaveInt("cat" + std::to_string(kind) + "_Lv", lv);
}

std::int32_t SaveData::GetScoreCount() {
    LoadRecords();
    return static_cast<std::int32_t>(_saveDataList.size());
}

std::string SaveData::GetScoreData() {
    LoadRecords();
    std::string text;
    int n = 1;
    for (const auto& r : _saveDataList) {
        text += std::to_string(n++) + " : " + r.year + "/" + r.month + "/" + r.day + "/" + r.time + " | " +
                std::to_string(r.score) + " | " + std::to_string(r.playtime) + " | " +
                std::to_string(r.cucumberCount) + " | " + std::to_string(r.shakeCount) + "\n";
    }
    return text;
}

std::string StringUtils::GeneratePassword(std::int32_t length) {
    if (length <= 0) return {};
    // A fresh generator per call, seeded from the system's entropy, so two calls in a row differ.
    std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 61);
    std::string out;
    out.reserve(static_cast<std::size_t>(length));
    for (std::int32_t i = 0; i < length; ++i) out += PASSWORD_CHARS[pick(gen)];
    return out;
}
