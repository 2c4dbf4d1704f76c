/*
 * Turns the build target and a locale string into the fixed texts a registration record carries. A
 * locale is cut into lower-case subtags; Chinese is settled by script or region first, and other
 * codes are looked up in a constant table whose last entry doubles as the fallback. The views
 * returned refer to string literals, so callers may keep them.
 */
#include "online/server_protocol.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "engine/platform/platform.h"

#if defined(__APPLE__)
#include <TargetConditionals.h>
#endif

namespace {
struct LanguageName {
    std::string_view name;
    // Unused slots are empty views, so a search must not be made with an empty code.
    std::array<std::string_view, 4> codes;  // ISO 639-1 codes (older ones too) that mean it
};

// In the server's numbering (the index). The two Chinese scripts are told apart by the
// locale's script or region (ChineseScript), not by a language code of their own.
constexpr std::array<LanguageName, 43> kLanguages{{
    {"Afrikaans", {"af"}},
    {"Arabic", {"ar"}},
    {"Basque", {"eu"}},
    {"Belarusian", {"be"}},
    {"Bulgarian", {"bg"}},
    {"Catalan", {"ca"}},
    {"Chinese", {"zh"}},
    {"Czech", {"cs"}},
    {"Danish", {"da"}},
    {"Dutch", {"nl"}},
    {"English", {"en"}},
    {"Estonian", {"et"}},
    {"Faroese", {"fo"}},
    {"Finnish", {"fi"}},
    {"French", {"fr"}},
    {"German", {"de"}},
    {"Greek", {"el"}},
    {"Hebrew", {"he", "iw"}},
    {"Hungarian", {"hu"}},
    {"Icelandic", {"is"}},
    {"Indonesian", {"id", "in"}},
    {"Italian", {"it"}},
    {"Japanese", {"ja"}},
    {"Korean", {"ko"}},
    {"Latvian", {"lv"}},
    {"Lithuanian", {"lt"}},
    {"Norwegian", {"no", "nb", "nn"}},
    {"Polish", {"pl"}},
    {"Portuguese", {"pt"}},
    {"Romanian", {"ro"}},
    {"Russian", {"ru"}},
    {"SerboCroatian", {"sh", "sr", "hr", "bs"}},
    {"Slovak", {"sk"}},
    {"Slovenian", {"sl"}},
    {"Spanish", {"es"}},
    {"Swedish", {"sv"}},
    {"Thai", {"th"}},
    {"Turkish", {"tr"}},
    {"Ukrainian", {"uk"}},
    {"Vietnamese", {"vi"}},
    {"ChineseSimplified", {}},
    {"ChineseTraditional", {}},
    {"Unknown", {}},
}};
}  // namespace

std::string_view PlatformLabel() {
#if defined(__ANDROID__)
    return "android";
#elif defined(__APPLE__)
#if TARGET_OS_IPHONE
    return "ios";
#else
    return "macOS";
#endif
#elif defined(_WIN32)
    return "win";
#else
    return "other";
#endif
}

namespace {
std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char matters: std::tolower is undefined for negative values other than
    // EOF, which a signed char above 127 would give.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The script a Chinese locale names by its script or region; empty for neither. `tags`: what
// follows "zh", as lower-case subtags.
std::string_view ChineseScript(const std::vector<std::string>& tags) {
    // Scripts get a full pass before regions, so order does not matter: "zh-TW-Hans" gives
    // "ChineseSimplified" although "tw" stands first.
    for (const auto& tag : tags) {
        if (tag == "hans") return "ChineseSimplified";
        if (tag == "hant") return "ChineseTraditional";
    }
    for (const auto& tag : tags) {
        if (tag == "cn" || tag == "sg") return "ChineseSimplified";
        if (tag == "tw" || tag == "hk" || tag == "mo") return "ChineseTraditional";
    }
    return {};
}
}  // namespace

std::string_view SystemLanguageName(std::string_view locale) {
    // Drops an encoding or modifier: "ja_JP.UTF-8" becomes "ja_JP". With neither, npos keeps the
    // whole text.
    locale = locale.substr(0, locale.find_first_of(".@"));
    std::vector<std::string> tags;
    // The <= lets an empty locale still yield one empty tag, which front() below relies on.
    // "pt_BR" gives "pt" (0 to 2) and "br" (3 to 5), then stops at 6.
    for (std::size_t at = 0; at <= locale.size();) {
        const std::size_t end = std::min(locale.find_first_of("_-", at), locale.size());
        tags.push_back(Lower(locale.substr(at, end - at)));
        at = end + 1;
    }
    const std::string language = tags.front();
    tags.erase(tags.begin());
    // Plain "zh", or one with an unlisted region, falls through to the table and becomes
    // "Chinese".
    if (language == "zh")
        if (const auto script = ChineseScript(tags); !script.empty()) return script;
    // Without this test an empty code would equal the first unused slot and return "Afrikaans".
    if (!language.empty())
        for (const auto& entry : kLanguages)
            for (auto code : entry.codes)
                if (code == language) return entry.name;
    return kLanguages.back().name;
}

std::string_view SystemLanguageName() {
    return SystemLanguageName(engine::Platform::SystemLocale());
}
