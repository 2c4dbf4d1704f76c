#pragma once
// What the operating system tells the game: system language, user folders.
#include <optional>
#include <string>

namespace engine::Platform {

// ISO 639-1 code of the user's language from LC_ALL / LC_MESSAGES / LANG ("en", "ja", "zh"...);
// "" when none is set (the C locale).
std::string SystemLanguage();
void SetSystemLanguageForTests(std::optional<std::string> code);

// The user's desktop folder (XDG user-dirs, else ~/Desktop).
std::string DesktopPath();
// $XDG_DATA_HOME/<app>, else ~/.local/share/<app>. Not created here.
std::string DataPath(const std::string& appName);
std::string HomePath();

}  // namespace engine::Platform
