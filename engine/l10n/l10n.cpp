/*
 * Looks up texts by table, locale and key, in entries added by code first and then in JSON files
 * that are read on first use. The public calls reach one shared State through Use, which also
 * registers the reset hook. Configure has to come before lookups that need files and before
 * AddEntries, because it empties both stores. Changing the locale calls the listeners with the new
 * code.
 */
#include "engine/l10n/l10n.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/engine.h"
#include "engine/log/log.h"

namespace engine {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

struct Listener {
    int id;
    StringTables::LocaleChanged callback;
};

struct State {
    StringTables::Settings settings;
    bool configured = false;
    std::string current;
    std::map<std::string, Table, std::less<>> fromFiles;  // "<table>.<locale>", read once
    std::map<std::string, Table, std::less<>> added;      // AddEntries
    std::vector<Listener> listeners;
    int nextListenerId = 1;
    std::vector<std::string> reportedLocales;
};

// Plain access without registration, for the reset hook and the helpers that run below Use.
State& S() {
    static State s;
    return s;
}

// Engine::ResetForTests puts the start-up locale back; tables and listeners stay.
struct L10nSystem final : EngineSystem {
    // Assigns the locale directly, so listeners are not told.
    void Reset() override { S().current = S().settings.startupLocale; }
};

State& Use() {
    static L10nSystem system;
    static bool registered = false;
    if (!registered) {
        // Set before the call, so that a nested Use during registration would not register a
        // second time.
        registered = true;
        Engine::AddSystem(&system);
    }
    return S();
}

// "menu" and "de" give "menu.de", which is the key in both stores and the file name before
// ".json".
std::string TableId(std::string_view table, std::string_view locale) {
    return std::string(table) + "." + std::string(locale);
}

// A failure yields an empty table, which FileTable caches, so a missing file is reported once and
// not at each lookup.
Table ReadTable(const std::string& path) {
    Table out;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Log::UserError("text: cannot read the string table " + path);
        return out;
    }
    std::stringstream text;
    text << in.rdbuf();
    const auto doc = nlohmann::json::parse(text.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        Log::UserError("text: the string table " + path + " is not a JSON object");
        return out;
    }
    for (const auto& [key, value] : doc.items()) {
        if (value.is_string())
            out[key] = value.get<std::string>();
        else
            Log::Warning("text: " + path + ": \"" + key + "\" is not a text");
    }
    return out;
}

// The reference stays valid while other tables are added, as map nodes do not move, but not beyond
// the next Configure.
const Table& FileTable(std::string_view table, std::string_view locale) {
    auto& s = S();
    const std::string id = TableId(table, locale);
    auto it = s.fromFiles.find(id);
    if (it == s.fromFiles.end()) {
        Table t;
        if (s.configured) t = ReadTable(s.settings.directory + "/" + id + ".json");
        it = s.fromFiles.emplace(id, std::move(t)).first;
    }
    return it->second;
}

}  // namespace

// Guarantees at least one locale and a startup locale from the list: with "de" and "fr" known and
// "en" requested, it starts in "de". Listeners are not called.
void StringTables::Configure(Settings settings) {
    auto& s = Use();
    if (settings.locales.empty()) settings.locales.push_back("en");
    if (std::find(settings.locales.begin(), settings.locales.end(), settings.startupLocale) ==
        settings.locales.end())
        settings.startupLocale = settings.locales.front();
    s.settings = std::move(settings);
    s.configured = true;
    s.fromFiles.clear();
    s.added.clear();
    s.current = s.settings.startupLocale;
}

bool StringTables::configured() { return Use().configured; }
const std::vector<std::string>& StringTables::locales() { return Use().settings.locales; }
// Refers to the shared state, so the text changes with the locale; copy it to keep the old code.
const std::string& StringTables::currentLocale() { return Use().current; }

// Returns false and changes nothing for an unknown locale, warning once per code. Choosing the
// current locale again succeeds without calling listeners.
bool StringTables::SetCurrentLocale(std::string_view code) {
    auto& s = Use();
    const auto& known = s.settings.locales;
    if (std::find(known.begin(), known.end(), code) == known.end()) {
        if (std::find(s.reportedLocales.begin(), s.reportedLocales.end(), code) ==
            s.reportedLocales.end()) {
            s.reportedLocales.emplace_back(code);
            Log::Warning("text: no locale \"" + std::string(code) + "\"");
        }
        return false;
    }
    if (s.current == code) return true;
    s.current = std::string(code);
    const auto listeners = s.listeners;  // listeners may add or remove listeners
    for (const auto& l : listeners) {
        // Checks the live list, so a listener removed by an earlier one is not called.
        const bool stillThere = std::any_of(s.listeners.begin(), s.listeners.end(),
                                            [&](const Listener& x) { return x.id == l.id; });
        if (stillThere) l.callback(s.current);
    }
    return true;
}

// Looks in exactly this locale, without fallback. An added entry hides the file's text, and an
// empty text counts as found.
std::optional<std::string> StringTables::Find(std::string_view table, std::string_view locale,
                                              std::string_view key) {
    auto& s = Use();
    if (const auto a = s.added.find(TableId(table, locale)); a != s.added.end())
        if (const auto e = a->second.find(key); e != a->second.end()) return e->second;
    const Table& t = FileTable(table, locale);
    if (const auto e = t.find(key); e != t.end()) return e->second;
    return std::nullopt;
}

// With "de" current and "en" as fallback, a key absent from the German table gives the English
// text. If no locale has it, the key itself is returned.
std::string StringTables::Get(std::string_view table, std::string_view key) {
    auto& s = Use();
    if (auto text = Find(table, s.current, key)) return *text;
    for (const auto& locale : s.settings.fallback)
        if (auto text = Find(table, locale, key)) return *text;
    return std::string(key);
}

// Overwrites earlier added entries with the same key and keeps the others.
void StringTables::AddEntries(std::string_view table, std::string_view locale,
                              const std::map<std::string, std::string>& entries) {
    auto& t = Use().added[TableId(table, locale)];
    for (const auto& [k, v] : entries) t[k] = v;
}

int StringTables::AddLocaleChangedListener(LocaleChanged listener) {
    auto& s = Use();
    const int id = s.nextListenerId++;
    s.listeners.push_back({id, std::move(listener)});
    return id;
}

// An unknown id has no effect. Listeners may call this while being notified.
void StringTables::RemoveLocaleChangedListener(int id) {
    std::erase_if(Use().listeners, [id](const Listener& l) { return l.id == id; });
}

}  // namespace engine
