/*
 * Supplies the two device facts sent at registration: a platform label fixed at build time and a
 * language name looked up at run time. The language lookup searches a constant table in order and
 * falls back to its last entry. The returned views point at string literals, so they stay valid
 * for the whole run.
 */
#include "online/server_protocol.h"

#include <array>

#include "engine/platform/platform.h"

#if defined(__APPLE__)
#include <TargetConditionals.h>
#endif

namespace {
struct LanguageName {
    std::string_view name;
    // Slots that are not filled stay empty views.
    std::array<std::string_view, 4> codes;  // ISO 639-1 codes (older ones too) that mean it
};

// In the server's numbering (the index). The platform reports only the language, not the
// script or region, so the two named Chinese scripts are never chosen: "zh" is "Chinese".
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
    // TARGET_OS_IPHONE comes from TargetConditionals.h. Without that include the macro would count
    // as 0 and an iOS build would report "macOS".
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

std::string_view SystemLanguageName(std::string_view isoCode) {
    // The empty code has to be stopped here: it would equal the unfilled second slot of the first
    // entry and return "Afrikaans".
    if (!isoCode.empty())
        for (const auto& language : kLanguages)
            for (auto code : language.codes)
                if (code == isoCode) return language.name;
    // Relies on "Unknown" staying the last entry of the table.
    return kLanguages.back().name;
}

std::string_view SystemLanguageName() {
    return SystemLanguageName(engine::Platform::SystemLanguage());
}
