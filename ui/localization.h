#pragma once
// The player's language: selects the locale of the string tables, keeps the code in
// Bridge.language and under the save key "language", and shows the language's name on a label.
// The component applies the stored language 1 s after it starts (every load of its scene) and
// whenever the language dialog asks.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/core.h"
#include "engine/ui/ui.h"

class SoundManager;

// The member names are the locale codes of the string tables and the stored values.
enum class Language { ja = 0, en = 1, zh = 2 };

// "ja", "en" or "zh".
std::string LanguageName(Language language);
// The member of a stored name; nullopt for any other text.
std::optional<Language> LanguageFromName(std::string_view name);

class Localization : public engine::Component {
  public:
    // Scene data: the label that shows the current language's name.
    engine::ComponentRef<engine::Text> dropdown;
    // From the scene object "SoundManager" (persistent), at creation.
    engine::ComponentRef<SoundManager> soundManager;
    // The names shown, by Language value: "日本語", "English", "中国語".
    std::array<std::string, 3> languageStr;

    // Points the string tables at the game's "TextData" files once per run ("ja", "en", "zh";
    // fallback en, then ja). Until the stored language is applied the tables show English on an
    // English system and Japanese otherwise, the first-run choice of the save data.
    static void SetUpTables();

    void Awake() override;
    void Start() override;

    // Selects the locale, writes Bridge.language, saves it and relabels, all within the call.
    // A value outside the three members changes nothing.
    void ChangedLanguage(Language data);
    // The click sound of the scene's language controls.
    void OnClick();

  private:
    engine::Routine ApplyStoredLanguage();
};
