/*
 * Reads the locale, home, desktop and data paths from environment variables on each call, so the
 * locale override is the one piece of state kept here. The language is cut from the locale, and
 * the desktop and data paths fall back to places under the home path. An empty variable counts as
 * unset throughout.
 */
#include "engine/platform/platform.h"

#include <cstdlib>
#include <fstream>

namespace engine::Platform {
namespace {
std::optional<std::string> g_localeOverride;

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    // getenv returns null for an unset name, and a std::string must not be built from null.
    return v ? std::string(v) : std::string();
}
}  // namespace

std::string SystemLocale() {
    if (g_localeOverride) return *g_localeOverride;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string v = Env(var);
        if (v.empty()) continue;
        // A C locale ends the search: LC_ALL=C gives "" even when LANG is ja_JP.UTF-8.
        if (v == "C" || v == "POSIX" || v.rfind("C.", 0) == 0) return "";
        // "en_US.UTF-8" gives "en_US"; with neither mark, find_first_of returns npos and the whole
        // value stays.
        return v.substr(0, v.find_first_of(".@"));
    }
    return "";
}

std::string SystemLanguage() {
    const std::string locale = SystemLocale();
    return locale.substr(0, locale.find_first_of("_-"));
}

void SetSystemLocaleForTests(std::optional<std::string> locale) {
    g_localeOverride = std::move(locale);
}

std::string HomePath() {
    std::string home = Env("HOME");
    return home.empty() ? std::string(".") : home;
}

std::string DesktopPath() {
    const std::string home = HomePath();
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty()) config = home + "/.config";
    std::ifstream dirs(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        const std::string key = "XDG_DESKTOP_DIR=";
        if (line.rfind(key, 0) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        const std::string homeVar = "$HOME";
        // "$HOME/Desk" with home /home/u becomes /home/u/Desk.
        if (v.rfind(homeVar, 0) == 0) v = home + v.substr(homeVar.size());
        if (!v.empty()) return v;
    }
    return home + "/Desktop";
}

std::string DataPath(const std::string& appName) {
    std::string base = Env("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an empty one.
    if (base.empty() || base.front() != '/') base = HomePath() + "/.local/share";
    return base + "/" + appName;
}

}  // namespace engine::Platform
