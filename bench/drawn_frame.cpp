// Drawn frames of the play screen in a real window, through the accelerated renderer (under Xvfb,
// started here, when there is no display): 100 cats in the box, the spectators cheering and every
// effect playing (erase puffs and the celebration), against a bare SDL loop in a second window
// of the same size drawing as many turned, textured quads over a full-screen background.
//
// Every frame is paced to 60 a second on the real clock, as the game runs.
// 1. CPU time per frame of both, measured in alternating turns of 60 frames, and their ratio
//    (the figure). CPU time is the whole process's, so it includes the GL driver's threads
//    (Mesa llvmpipe rasterises on several). Also the target pixels drawn per frame against the
//    window's own, and the share of the drawing calls taken from the picture of what stayed the
//    same (engine/render/frame_cache.h).
// 2. A stretch of play: frame-time percentiles (the whole of Engine::RunFrame: it starts by
//    showing the frame drawn before, waiting for the driver to finish it if it has not, and
//    ends with this frame handed to the driver), the rate held and the frames over 20 ms. Pin
//    the process to see it on fewer cores: taskset -c 0-3 build/bench_drawn_frame
//
//   bench_drawn_frame [--seconds 60] [--cats 100] [--capture FILE.png]
// --capture only writes the play screen at a fixed moment of the virtual clock, the same in
// every run, to compare pictures before and after a change to the drawing.
#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench/play_box.h"
#include "engine/input/input.h"
#include "engine/render/render.h"
#include "game/effects.h"
#include "scenes/game_effects.h"

namespace {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Xvfb on a display number it picks itself; 0 when a display is already there.
pid_t StartXvfb() {
    if (const char* d = std::getenv("DISPLAY"); d && *d) return 0;
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buffer[16] = {};
    const ssize_t n = pid > 0 ? read(fds[0], buffer, sizeof buffer - 1) : 0;
    close(fds[0]);
    if (n <= 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 0;
    }
    setenv("DISPLAY", (":" + std::string(buffer, static_cast<std::size_t>(n - 1))).c_str(), 1);
    return pid;
}

// Everything the play screen can show at once: an erase puff every quarter second somewhere in
// the box, the celebration every three seconds, a spectator's eyes on every second.
void Cheer(long frame) {
    auto* effects = engine::GameObject::Find("CustomParticleManager");
    auto* particles = effects ? effects->GetComponent<CustomParticleManager>() : nullptr;
    if (particles && frame % 15 == 0) {
        const auto p = bench::PlayBox::Start(static_cast<int>(frame / 15 * 7 % 96));
        particles->EraceBlock(2, {p.x, p.y, 10});
    }
    if (particles && frame % 180 == 0) particles->StartParticle();
    if (OuterManager* spectators = FindOuterManager(); spectators && frame % 60 == 0)
        spectators->SetCatEye();
}

// The bare loop: its own window and renderer, nine round textures of a cat's size drawn turned,
// over an opaque full-screen background.
struct BareLoop {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* background = nullptr;
    std::vector<SDL_Texture*> quads;

    BareLoop(int width, int height) {
        window = SDL_CreateWindow("bare", 0, 0, width, height, 0);
        renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
        if (!renderer) return;
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        SDL_Surface* bg =
            SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                static_cast<Uint32*>(bg->pixels)[y * bg->pitch / 4 + x] =
                    SDL_MapRGBA(bg->format, static_cast<Uint8>(200 + x * 40 / width),
                                static_cast<Uint8>(180 + y * 60 / height), 150, 255);
        background = SDL_CreateTextureFromSurface(renderer, bg);
        SDL_FreeSurface(bg);
        constexpr int kSide = 128;
        for (int k = 0; k < 9; ++k) {
            SDL_Surface* s =
                SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, SDL_PIXELFORMAT_RGBA32);
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const float dx = x - kSide / 2.f + 0.5f, dy = y - kSide / 2.f + 0.5f;
                    const float edge = kSide / 2.f - std::sqrt(dx * dx + dy * dy);
                    const auto a = static_cast<Uint8>(std::clamp(edge, 0.f, 1.f) * 255);
                    static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x] =
                        SDL_MapRGBA(s->format, static_cast<Uint8>(90 + 18 * k),
                                    static_cast<Uint8>(200 - 15 * k), 120, a);
                }
            quads.push_back(SDL_CreateTextureFromSurface(renderer, s));
            SDL_SetTextureBlendMode(quads.back(), SDL_BLENDMODE_BLEND);
            SDL_FreeSurface(s);
        }
    }
    ~BareLoop() {
        for (SDL_Texture* t : quads) SDL_DestroyTexture(t);
        if (background) SDL_DestroyTexture(background);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
    }

    void Frame(int count, long frame) {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        SDL_RenderCopy(renderer, background, nullptr, nullptr);
        const float side = h * 0.1f;  // a cat of about one world unit across
        for (int i = 0; i < count; ++i) {
            const SDL_FRect dst{w * 0.2f + static_cast<float>(i * 37 % 61) / 61 * w * 0.6f,
                                h * 0.15f + static_cast<float>(i * 53 % 47) / 47 * h * 0.75f, side,
                                side};
            SDL_RenderCopyExF(renderer, quads[static_cast<std::size_t>(i) % quads.size()], nullptr,
                              &dst, static_cast<double>((i * 29 + frame) % 360), nullptr,
                              SDL_FLIP_NONE);
        }
        SDL_RenderPresent(renderer);
    }
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct Options {
    double seconds = 60;
    int cats = 100;
    std::string capture;
};

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--seconds")
            o.seconds = std::atof(argv[i + 1]);
        else if (a == "--cats")
            o.cats = std::atoi(argv[i + 1]);
        else if (a == "--capture")
            o.capture = argv[i + 1];
        else
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
    }
    return o;
}

constexpr int kWidth = 1600, kHeight = 900;  // the game's window

// Sleeps until the next 1/60 s tick (skipping ticks when far behind).
struct Pacer {
    double next = WallSeconds();
    void Wait() {
        next += 1.0 / 60;
        const double now = WallSeconds();
        if (next > now)
            std::this_thread::sleep_for(std::chrono::duration<double>(next - now));
        else if (now - next > 0.1)
            next = now;
    }
};

int Run(const Options& o) {
    const bool capture = !o.capture.empty();
    bench::PlayBox play(false, capture);
    if (!engine::Renderer::Open({.title = "Paws Drop", .width = kWidth, .height = kHeight}))
        return 1;
    engine::Input::Install();
    play.Load();
    play.KeepPlayingWhenFull();  // a loose pile of 100 reaches the top
    play.Fill(o.cats);
    Pacer pacer;
    for (long f = 0; f < 120; ++f) {  // every picture and effect rasterised once
        Cheer(f);
        engine::Engine::RunFrame();
        if (!capture) pacer.Wait();
    }
    if (capture) {
        auto frame = engine::Renderer::CaptureScreen();
        if (frame && frame->WritePNG(o.capture)) return 0;
        std::fprintf(stderr, "could not write %s\n", o.capture.c_str());
        return 1;
    }
    const int screenPixels = engine::Screen::width() * engine::Screen::height();
    std::printf("renderer %s, window %d x %d, %d cats in the box\n",
                engine::Renderer::rendererName().c_str(), engine::Screen::width(),
                engine::Screen::height(), play.CatsLeft());

    // 1. Turns of 60 frames each, play screen and bare loop in alternation.
    BareLoop bare(engine::Screen::width(), engine::Screen::height());
    if (!bare.renderer) {
        std::fprintf(stderr, "no second window: %s\n", SDL_GetError());
        return 1;
    }
    double playCpu = 0, bareCpu = 0, pixels = 0, sprites = 0, kept = 0, calls = 0;
    long frame = 120, playFrames = 0, bareFrames = 0;
    for (int turn = 0; turn < 6; ++turn) {
        double t0 = CpuSeconds();
        for (int f = 0; f < 60; ++f, ++frame, ++playFrames) {
            Cheer(frame);
            engine::Engine::RunFrame();
            pixels += engine::Renderer::stats().pixelsDrawn;
            sprites += engine::Renderer::stats().spritesDrawn;
            kept += engine::Renderer::stats().keptDrawCalls;
            calls += engine::Renderer::stats().recordedDrawCalls;
            pacer.Wait();
        }
        playCpu += CpuSeconds() - t0;
        const int count = static_cast<int>(std::lround(sprites / static_cast<double>(playFrames)));
        t0 = CpuSeconds();
        for (int f = 0; f < 60; ++f, ++bareFrames) {
            bare.Frame(count, f);
            pacer.Wait();
        }
        bareCpu += CpuSeconds() - t0;
    }
    const double playMs = playCpu * 1000 / static_cast<double>(playFrames);
    const double bareMs = bareCpu * 1000 / static_cast<double>(bareFrames);
    std::printf(
        "CPU per frame: play screen %.2f ms, bare loop %.2f ms (%.0f quads), "
        "play/bare %.2f\n",
        playMs, bareMs, sprites / static_cast<double>(playFrames), playMs / bareMs);
    std::printf("pixels drawn per frame: %.2f x the screen's %d\n",
                pixels / static_cast<double>(playFrames) / screenPixels, screenPixels);
    std::printf(
        "drawing calls per frame: %.0f, %.0f %% of them from the picture of what stayed "
        "the same\n",
        calls / static_cast<double>(playFrames), calls > 0 ? 100 * kept / calls : 0.0);

    // 2. Play.
    if (o.seconds <= 0) return 0;
    std::vector<double> work;
    const double start = WallSeconds();
    double worst = 0;
    int over20 = 0;
    while (WallSeconds() - start < o.seconds) {
        const double t0 = WallSeconds();
        Cheer(frame++);
        engine::Engine::RunFrame();
        const double ms = (WallSeconds() - t0) * 1000;
        work.push_back(ms);
        worst = std::max(worst, ms);
        over20 += ms > 20 ? 1 : 0;
        pacer.Wait();
    }
    const double elapsed = WallSeconds() - start;
    std::printf(
        "%.0f s of play: %.1f frames a second; frame time p50 %.2f ms, p90 %.2f, "
        "p99 %.2f, max %.2f; %d frames over 20 ms; %d cats left\n",
        elapsed, static_cast<double>(work.size()) / elapsed, Percentile(work, 0.5),
        Percentile(work, 0.9), Percentile(work, 0.99), worst, over20, play.CatsLeft());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // sound plays on, silently, where there is no device
    const pid_t xvfb = StartXvfb();
    const int code = Run(options);
    engine::Renderer::Close();
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return code;
}
