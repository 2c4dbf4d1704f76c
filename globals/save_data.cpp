#include "globals/save_data.h"

#include <optional>
#include <random>

#include "engine/platform/platform.h"
#include "engine/store/store.h"
#include "engine/time/time.h"
#include "globals/bridge.h"

using engine::SaveStore;

namespace {
template <class T>
void Read(const nlohmann::json& j, const char* name, T& out) {
    auto it = j.find(name);
    if (it == j.end()) return;
    if constexpr (std::is_same_v<T, std::string>) {
        if (it->is_string()) out = it->get<std::string>();
    } else {
        if (it->is_number_integer()) out = it->get<T>();
    }
}

// 64-bit sums wrap rather than overflow.
std::int64_t Plus(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// The best score and running totals over records taken oldest first.
struct Totals {
    std::int64_t bestScore = 0;
    std::string bestScoreDateTime;
    std::int64_t totalTime = 0;
    std::int64_t maxCombo = 0;
    std::int64_t catCount = 0;
    std::int64_t shakeCount = 0;
    std::int64_t cucumberCount = 0;

    void Add(const SaveDataUnit& r) {
        // Greater or equal: a later record with an equal score takes over the date.
        if (r.score >= bestScore) {
            bestScore = r.score;
            bestScoreDateTime = r.year + "-" + r.month + "-" + r.day + " " + r.time;
        }
        totalTime = Plus(totalTime, r.playtime);
        if (r.maxCombo >= maxCombo) maxCombo = r.maxCombo;
        catCount = Plus(catCount, r.eraseBlockCount);
        shakeCount = Plus(shakeCount, r.shakeCount);
        cucumberCount = Plus(cucumberCount, r.cucumberCount);
    }

    nlohmann::json ToJson() const {
        return {{"bestScore", bestScore},        {"bestScoreDateTime", bestScoreDateTime},
                {"totalTime", totalTime},        {"maxCombo", maxCombo},
                {"catCount", catCount},          {"shakeCount", shakeCount},
                {"cucumberCount", cucumberCount}};
    }

    // Totals as kept with the list; none unless every member is there with its type.
    static std::optional<Totals> FromJson(const nlohmann::json& j) {
        if (!j.is_object()) return std::nullopt;
        Totals t;
        const auto number = [&](const char* name, std::int64_t& out) {
            const auto it = j.find(name);
            if (it == j.end() || !it->is_number_integer()) return false;
            out = it->get<std::int64_t>();
            return true;
        };
        const auto date = j.find("bestScoreDateTime");
        if (date == j.end() || !date->is_string()) return std::nullopt;
        t.bestScoreDateTime = date->get<std::string>();
        if (number("bestScore", t.bestScore) && number("totalTime", t.totalTime) &&
            number("maxCombo", t.maxCombo) && number("catCount", t.catCount) &&
            number("shakeCount", t.shakeCount) && number("cucumberCount", t.cucumberCount))
            return t;
        return std::nullopt;
    }
};

// The totals kept with the record list, when they still cover every record.
std::optional<Totals> KeptTotals(const SaveStore::Summary& kept) {
    if (kept.found != SaveStore::Found::Yes) return std::nullopt;
    return Totals::FromJson(kept.summary);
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
    const bool firstCopy = Instance == nullptr;
    if (firstCopy) {
        Instance = this;
        engine::DontDestroyOnLoad(gameObject());
    } else {
        engine::Destroy(gameObject());
    }

    Bridge::playerID = SaveStore::LoadLong("playerID", 0);
    // A name the account flow gave that no server has let it store yet stays what every screen
    // shows, rather than going blank when a later scene's copy loads.
    Bridge::playerName = SaveStore::LoadString("playerName", firstCopy ? "" : Bridge::playerName);
    Bridge::pass = SaveStore::LoadString("pass", "");
    Bridge::entry = SaveStore::LoadString("entry", "");
    // An id kept without its password or entry can never log in (an older build saved the
    // identity key by key, and a kill could cut it short): it counts as not registered, so
    // the account flow registers afresh.
    if (Bridge::pass.empty() || Bridge::entry.empty()) Bridge::playerID = 0;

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

void SaveData::SetSaveData(const SaveDataUnit& data) {
    const engine::LocalDateTime now = engine::LocalClock::Now();
    SaveDataUnit record = data;
    record.year = std::to_string(now.year);
    record.month = std::to_string(now.month);
    record.day = std::to_string(now.day);
    record.time = engine::LocalClock::LongTimeText(now);

    // Only ever appended, never saved in full: whatever the store could not read stays stored.
    // The kept totals move on with the record in the same transaction; without them the list
    // alone grows, and the totals are summed afresh when next asked for.
    SaveStore::Writes writes;
    writes.Append(kRecordsKey, record);
    if (auto totals = KeptTotals(SaveStore::LoadListSummary(kRecordsKey))) {
        totals->Add(record);
        writes.Summary(kRecordsKey, totals->ToJson());
    }
    SaveStore::Save(writes);
}

void SaveData::UpdateSaveData() {
    const SaveStore::Summary kept = SaveStore::LoadListSummary(kRecordsKey);
    if (kept.found == SaveStore::Found::Failed) return;  // told on stderr; keep the values
    std::optional<Totals> totals = KeptTotals(kept);
    if (!totals) {
        const SaveStore::List stored = SaveStore::LoadList(kRecordsKey);
        if (stored.found == SaveStore::Found::Failed) return;
        totals.emplace();
        for (const auto& j : stored.records) totals->Add(j.get<SaveDataUnit>());
        if (stored.found == SaveStore::Found::Yes)
            SaveStore::Save(SaveStore::Writes().Summary(kRecordsKey, totals->ToJson()));
    }
    _bestScore = totals->bestScore;
    _bestScoreDateTime = totals->bestScoreDateTime;
    _totalTime = totals->totalTime;
    _maxCombo = totals->maxCombo;
    _catCount = totals->catCount;
    _shakeCount = totals->shakeCount;
    _cucumberCount = totals->cucumberCount;
}

void SaveData::SaveCatLv(std::int32_t kind, std::int32_t lv) {
    std::int32_t* field = Bridge::CatLevelField(kind);
    if (!field || lv <= *field) return;
    *field = lv;
    SaveStore::SaveInt("cat" + std::to_string(kind) + "_Lv", lv);
}

void SaveData::ReloadList() {
    const SaveStore::List stored = SaveStore::LoadList(kRecordsKey);
    if (stored.found == SaveStore::Found::Failed) return;  // told on stderr; keep what we had
    _saveDataList.clear();
    for (const auto& j : stored.records) _saveDataList.push_back(j.get<SaveDataUnit>());
}

std::int32_t SaveData::GetScoreCount() {
    ReloadList();
    return static_cast<std::int32_t>(_saveDataList.size());
}

std::string SaveData::GetScoreData() {
    ReloadList();
    std::string text;
    int n = 1;
    for (const auto& r : _saveDataList) {
        text += std::to_string(n++) + " : " + r.year + "/" + r.month + "/" + r.day + "/" + r.time +
                " | " + std::to_string(r.score) + " | " + std::to_string(r.playtime) + " | " +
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
