#pragma once
// The program's command line.
#include <optional>
#include <string>
#include <vector>

struct ProgramOptions {
    bool headless = false;
    bool fullScreen = false;
    long frames = 0;  // 0: run until the window closes
    std::string scene;
    std::string capturePath;
    std::optional<unsigned> seed;
    std::string saveFile;
    std::string serverUrl;
    std::string caFile;
    bool debugOverlay = false;  // the frame rate and renderer counters over every scene
    bool help = false;
};

// Parses argv; on a bad argument returns nullopt and sets `error`.
std::optional<ProgramOptions> ParseOptions(const std::vector<std::string>& args,
                                           std::string& error);
const char* UsageText();
