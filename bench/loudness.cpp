// Loudness of every volume step in the game's own output, as SDL's disk audio driver writes it:
// the title music alone, the click alone, and the click at effects step 2 under the music muted
// and at step 10. Usage: bench_loudness [seconds of music per step, default 2]
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "sound/sound_data.h"
#include "tests/support/sound_output.h"
#include "tests/support/temp_folder.h"

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: bench_loudness [seconds of music per step]\n");
        return 2;
    }
    TempFolder temp("bench-loudness");
    sound_output::SoundOutput output(temp.path());
    if (const std::string problem = output.problem(); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    const auto m = output.Measure(SoundData::Decide, seconds);
    const auto whole = output.WholeTune(10);
    std::array<std::optional<double>, 11> under;
    for (int step = 0; step <= 10; ++step)
        under[step] = output.ClickUnder(SoundData::Decide, 10, step);
    if (!m || !whole || std::find(under.begin(), under.end(), std::nullopt) != under.end()) {
        std::fprintf(stderr, "the recording stalled\n");
        return 1;
    }
    const auto db = [](double v) { return v <= sound_output::kSilentDb ? -INFINITY : v; };
    const auto peakDb = [](float p) { return p > 0 ? 20 * std::log10(p) : -INFINITY; };
    std::printf("title music: first %.1f s of the tune; effects: \"%s\" from its first sample\n",
                seconds, SoundData::Decide);
    std::printf(
        "step   music RMS   music peak   effects RMS   effects peak   effects RMS under "
        "music step 10   (dBFS)\n");
    for (std::size_t step = 0; step <= 10; ++step) {
        const auto& mu = m->music[step];
        const auto& fx = m->effects[step];
        const double quiet = step == 0 ? sound_output::kSilentDb : *under[step];
        std::printf("%4zu   %9.1f   %10.1f   %11.1f   %12.1f   %30.1f\n", step, db(mu.rmsDb),
                    peakDb(mu.peak), db(fx.rmsDb), peakDb(fx.peak), db(quiet));
    }
    std::printf("whole tune at music step 10: peak %.1f dBFS\n", peakDb(whole->peak));
    std::printf(
        "click at effects step 2: %.2f dBFS with the music muted, %.2f dBFS under the "
        "music at step 10 (%+.2f dB)\n",
        m->clickMutedDb, m->clickUnderLoudMusicDb, m->clickUnderLoudMusicDb - m->clickMutedDb);
    return 0;
}
