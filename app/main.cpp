// The game program: reads the command line, opens the save store, window, sound and network,
// registers the scenes and runs the frame loop.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    std::string error;
    auto options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), UsageText());
        return 2;
    }
    if (options->help) {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    // Record times follow the user's locale; everything else stays in the C locale.
    std::setlocale(LC_TIME, "");
    return RunGame(*options);
}
