#pragma once
// Localized string tables: one table per name and locale ("TextData" in "en"), read from
// "<directory>/<table>.<locale>.json", a flat JSON object of key -> text. A table is read on its
// first lookup and kept for the process; a missing or damaged file counts as an empty table
// (reported once).
//
// Lookups are synchronous. Fallback: the current locale, then the configured fallback locales in
// order, then the key itself, so a missing text shows its key and never an empty label.
// Main thread only.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class StringTables {
  public:
    StringTables() = delete;

    struct Settings {
        std::string directory;              // where the table files are
        std::vector<std::string> locales;   // the locales that may be selected
        std::vector<std::string> fallback;  // tried in order after the current locale
        std::string startupLocale;          // current until something selects another
    };
    // Sets where tables come from and which locales exist; the current locale becomes
    // `startupLocale` (it must be one of `locales`, else the first of them). Every table read
    // or added so far is dropped. Engine::ResetForTests selects `startupLocale` again.
    static void Configure(Settings settings);
    static bool configured();
    static const std::vector<std::string>& locales();

    static const std::string& currentLocale();
    // Selects a locale of the configured list; listeners run when it differs from the current
    // one. An unknown code changes nothing and returns false (reported once per code).
    static bool SetCurrentLocale(std::string_view code);

    // The text of `key` with the fallback above.
    static std::string Get(std::string_view table, std::string_view key);
    // The text of `key` in exactly this locale, if the table has it.
    static std::optional<std::string> Find(std::string_view table, std::string_view locale,
                                           std::string_view key);
    // Puts entries into a table in memory (merged over what its file gives).
    static void AddEntries(std::string_view table, std::string_view locale,
                           const std::map<std::string, std::string>& entries);

    // Runs after the current locale has changed, with the new code. Listeners run in the order
    // added and may add or remove listeners.
    using LocaleChanged = std::function<void(const std::string& locale)>;
    static int AddLocaleChangedListener(LocaleChanged listener);
    static void RemoveLocaleChangedListener(int id);
};

}  // namespace engine
