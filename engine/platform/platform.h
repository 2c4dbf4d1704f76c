#pragma once
// What the operating system tells the game: system language, user folders.
#include <optional>
#include <string>

namespace engine::Platform {

// The user's locale from LC_ALL / LC_MESSAGES / LANG without its codeset and modifier: the
// ISO 639-1 language code with the region or script the system names ("ja", "en_US", "zh_TW",
// "zh-Hant"); "" when none is set (the C locale).
std::string SystemLocale();
// The language part of SystemLocale() ("en", "ja", "zh"...); "" when none is set.
std::string SystemLanguage();
// Tests: `locale` stands for the system's until nullopt is set again.
void SetSystemLocaleForTests(std::optional<std::string> locale);

// The user's desktop folder (XDG user-dirs, else ~/Desktop).
std::string DesktopPath();
// $XDG_DATA_HOME/<app>, else ~/.local/share/<app>. Not created here.
std::string DataPath(const std::string& appName);
std::string HomePath();

}  // namespace engine::Platform
