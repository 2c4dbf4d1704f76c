// Peak resident memory of the play screen with 200 cats: the game's scene loaded, the box filled
// (game-over sensor off, so play goes on), ten seconds played on the virtual clock with a
// frame drawn every second, as the result capture and screenshots do. Headless by default;
// --window opens the game's 1600 x 900 window (a display or Xvfb needed) and draws every frame.
// The figure is the process's ru_maxrss, so run it on its own:
//   build/bench_peak_memory [--window] [--cats 200]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/play_box.h"
#include "engine/input/input.h"
#include "engine/render/render.h"

namespace {

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
    bool window = false;
    int cats = 200;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--window")
            window = true;
        else if (a == "--cats" && i + 1 < argc)
            cats = std::atoi(argv[++i]);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const double atStart = PeakMegabytes();
    {
        bench::PlayBox play(!window);
        if (window &&
            !engine::Renderer::Open({.title = "Paws Drop", .width = 1600, .height = 900})) {
            std::fprintf(stderr, "no window (is there a display?)\n");
            return 1;
        }
        if (window) engine::Input::Install();
        play.Load();
        play.KeepPlayingWhenFull();
        play.Fill(cats);
        for (int f = 0; f < 600; ++f) {
            engine::Engine::RunFrame();
            if (!window && f % 60 == 0) (void)engine::Renderer::CaptureScreen();
        }
        std::printf(
            "%s, %d cats in the box: peak resident memory %.1f MB (%.1f MB before the "
            "game started)\n",
            window ? "windowed" : "headless", play.CatsLeft(), PeakMegabytes(), atStart);
    }
    engine::Renderer::Close();
    return 0;
}
