#include "app/options.h"

#include <charconv>

namespace {
template <class T>
bool ParseNumber(const std::string& text, T& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc{} && ptr == end;
}
}  // namespace

const char* UsageText() {
    return "usage: pawsdrop [--headless] [--frames N] [--scene NAME] [--capture FILE.png] [--seed "
           "N]\n"
           "                [--fullscreen] [--save-file PATH] [--server-url https://HOST/] "
           "[--ca-file PEM]\n"
           "                [--debug-overlay]\n";
}

std::optional<ProgramOptions> ParseOptions(const std::vector<std::string>& args,
                                           std::string& error) {
    ProgramOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--fullscreen") {
            o.fullScreen = true;
        } else if (a == "--debug-overlay") {
            o.debugOverlay = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--frames") {
            if (!value(v)) return std::nullopt;
            if (!ParseNumber(v, o.frames) || o.frames < 0) {
                error = "--frames needs a whole number of frames, not " + v;
                return std::nullopt;
            }
        } else if (a == "--seed") {
            if (!value(v)) return std::nullopt;
            unsigned seed = 0;
            if (!ParseNumber(v, seed)) {
                error = "--seed needs a whole number, not " + v;
                return std::nullopt;
            }
            o.seed = seed;
        } else if (a == "--scene") {
            if (!value(o.scene)) return std::nullopt;
        } else if (a == "--capture") {
            if (!value(o.capturePath)) return std::nullopt;
        } else if (a == "--save-file") {
            if (!value(o.saveFile)) return std::nullopt;
        } else if (a == "--server-url") {
            if (!value(o.serverUrl)) return std::nullopt;
        } else if (a == "--ca-file") {
            if (!value(o.caFile)) return std::nullopt;
        } else {
            error = "unknown option " + a;
            return std::nullopt;
        }
    }
    return o;
}
