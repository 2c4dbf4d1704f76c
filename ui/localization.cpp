/*
 * Translates between languages and locale codes and applies the player's choice. Awake prepares
 * the string tables, then Start launches a delayed routine that checks the stored code and hands
 * it to ChangedLanguage, where locale, Bridge value, save entry and label change together. An
 * unknown stored code ends the routine with a warning and stays stored.
 */
#include "ui/localization.h"

#include "engine/l10n/l10n.h"
#include "engine/log/log.h"
#include "engine/platform/platform.h"
#include "engine/store/store.h"
#include "globals/bridge.h"
#include "sound/sound_manager.h"

namespace {
// Indexed by Language value, so the order must match the enum and the names in languageStr.
constexpr std::array<const char*, 3> kCodes{"ja", "en", "zh"};
}  // namespace

std::string LanguageName(Language language) {
    // The unsigned cast turns a negative value into a huge one, so one comparison rejects both
    // ends.
    const auto i = static_cast<std::size_t>(language);
    return i < kCodes.size() ? kCodes[i] : "";
}

std::optional<Language> LanguageFromName(std::string_view name) {
    for (std::size_t i = 0; i < kCodes.size(); ++i)
        if (name == kCodes[i]) return static_cast<Language>(i);
    return std::nullopt;
}

void Localization::SetUpTables() {
    // The component returns with each load of its scene; this check keeps the system-language
    // default from being configured again.
    if (engine::StringTables::configured()) return;
    engine::StringTables::Configure({GAME_ASSET_DIR "/l10n",
                                     {kCodes.begin(), kCodes.end()},
                                     {"en", "ja"},
                                     engine::Platform::SystemLanguage() == "en" ? "en" : "ja"});
}

void Localization::Awake() {
    SetUpTables();
    if (auto* o = engine::GameObject::Find("SoundManager"))
        soundManager = o->GetComponent<SoundManager>();
    languageStr = {"日本語", "English", "中国語"};
}

void Localization::Start() { StartCoroutine(ApplyStoredLanguage()); }

engine::Routine Localization::ApplyStoredLanguage() {
    co_await engine::Wait(1.0);
    const auto language = LanguageFromName(Bridge::language);
    if (!language) {
        engine::Log::Warning("Localization: stored language \"" + Bridge::language +
                             "\" is none of ja, en, zh; not applied");
        co_return;
    }
    if (auto* label = dropdown.get()) label->SetText(languageStr[static_cast<int>(*language)]);
    ChangedLanguage(*language);
}

void Localization::ChangedLanguage(Language data) {
    const std::string name = LanguageName(data);
    // An empty name marks a value outside the codes; leaving here also keeps the languageStr index
    // below in range.
    if (name.empty()) return;
    engine::StringTables::SetCurrentLocale(name);
    Bridge::language = name;
    engine::SaveStore::SaveString("language", name);
    if (auto* label = dropdown.get()) label->SetText(languageStr[static_cast<int>(data)]);
}

void Localization::OnClick() {
    if (auto* sm = soundManager.get()) sm->Play(SoundManager::SoundKind::SE, "pawsdropSE_click1");
}
