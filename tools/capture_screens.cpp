// Pictures of every screen and window of the game, drawn headless, in each language and screen
// shape: to see the whole game at once and to check that a change of how scenes are assembled
// leaves what a player sees as it was.
//   capture_screens --out DIR [--languages ja,en,zh] [--shapes 1280x720,1024x768] [--frames N]
//   capture_screens --compare BEFORE AFTER [--tolerance 2]
// The second form compares every picture of BEFORE with its namesake in AFTER, prints the
// largest channel difference of each and fails when one is missing or further apart.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/store/store.h"
#include "engine/time/time.h"
#include "globals/bridge.h"
#include "online/name_entry.h"
#include "support/offline_scenes.h"
#include "support/picture_difference.h"
#include "support/screenfuls.h"
#include "support/temp_folder.h"
#include "title/how_to_play_dialog.h"

namespace fs = std::filesystem;
using namespace screenfuls;

namespace {

// A screen goes still well within this; pictures are taken this long after it opened unless
// --frames says otherwise (1: the first frame it is drawn).
constexpr int kSettleFrames = 150;

struct Shape {
    int width, height;
};

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// The shared screens, then those only a picture needs: the bare title and play screens, the
// title in a room, every page of the how-to book and the logo of a first visit.
std::vector<Screenful> Screens() {
    std::vector<Screenful> all = All();
    // The room panel comes with a log-in; here the game is told of one without a server.
    const auto online = [](const char* room, bool owner) {
        return [room, owner] {
            Bridge::roomNo = room;
            Bridge::roomPass = *room ? "pass1234" : "";
            Bridge::roomOwner = owner;
            Title()->entryData->complete(true);
            return true;
        };
    };
    all.push_back({"Title", kTitleScene, [] { return true; }});
    all.push_back({"TitleOnLine", kTitleScene, online("", false)});
    all.push_back({"TitleInRoomAsMember", kTitleScene, online("AB12CD34", false)});
    all.push_back({"TitleInRoomAsOwner", kTitleScene, online("AB12CD34", true)});
    all.push_back({"Play", kGameScene, [] { return UntilPlay(); }});
    for (int page = 2; page <= 9; ++page) {
        static std::deque<std::string> names;  // keeps each name where it is
        names.push_back("HowToBookPage" + std::to_string(page));
        all.push_back({names.back().c_str(), kTitleScene,
                       [page] {
                           Title()->HowToPlay();
                           auto* book = Named<HowToPlayDialog>("HowToPlayDialog");
                           for (int p = 1; p < page; ++p) {
                               for (int i = 0; i < 120 && !book->pageMovePermit(); ++i) Frames(1);
                               book->MoveRight();
                           }
                           return book->currentPage == page;
                       },
                       "HowToPlayDialog"});
    }
    return all;
}

bool Capture(const Screenful& screen, const std::string& language, Shape shape, int frames,
             const fs::path& file) {
    TempFolder folder{"capture"};
    engine::Engine::Configure({.headless = true, .virtualClock = true});
    engine::Engine::ResetForTests();
    PrepareOfflineScenes(folder.path());
    engine::Screen::SetOutputSize(shape.width, shape.height);  // a 16:9 picture, bars around it
    engine::SaveStore::SaveString("language", language);
    engine::Random::InitState(1);  // the same cats and spectators in every run
    Bridge::logo = true;           // a later visit: no logo sequence
    Bridge::roomNo.clear();
    Bridge::roomPass.clear();
    Bridge::roomOwner = false;
    // Play is reached through the title, which applies the stored language.
    bool ok = screen.scene == std::string(kTitleScene) || LoadScene(kTitleScene);
    if (ok && screen.scene != std::string(kTitleScene)) Frames(90);
    ok = ok && LoadScene(screen.scene) && screen.open();
    for (int f = 0; ok && f < frames; ++f) {
        screen.step(f);
        Frames(1);
    }
    const auto picture = engine::Renderer::CaptureScreen();
    ok = ok && picture && picture->WritePNG(file.string());
    engine::SceneManager::UnloadAll();
    engine::Engine::ResetForTests();
    engine::SaveStore::Close();
    return ok;
}

int CaptureAll(const fs::path& out, const std::vector<std::string>& languages,
               const std::vector<Shape>& shapes, int frames) {
    fs::create_directories(out);
    int failed = 0;
    for (const Screenful& screen : Screens())
        for (const std::string& language : languages)
            for (Shape shape : shapes) {
                const std::string name = std::string(screen.name) + "-" + language + "-" +
                                         std::to_string(shape.width) + "x" +
                                         std::to_string(shape.height) + ".png";
                const bool ok = Capture(screen, language, shape, frames, out / name);
                std::printf("%s %s\n", ok ? "wrote" : "FAILED", name.c_str());
                failed += ok ? 0 : 1;
            }
    return failed == 0 ? 0 : 1;
}

int CompareAll(const fs::path& before, const fs::path& after, int tolerance) {
    int bad = 0, worst = 0;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(before))
        if (entry.path().extension() == ".png") files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    for (const fs::path& name : files) {
        const auto a = engine::Texture2D::Load((before / name).string());
        const auto b = engine::Texture2D::Load((after / name).string());
        if (!a || !b || a->width() != b->width() || a->height() != b->height()) {
            std::printf("MISSING or other size: %s\n", name.c_str());
            ++bad;
            continue;
        }
        const PictureDifference d = ComparePictures(*a, *b);
        worst = std::max(worst, d.worst);
        const bool over = d.worst > tolerance;
        bad += over ? 1 : 0;
        std::printf("%s %3d at (%d, %d) %s\n", over ? "OVER" : "ok  ", d.worst, d.x, d.y,
                    name.c_str());
    }
    std::printf("%zu pictures, worst %d, %d over %d or missing\n", files.size(), worst, bad,
                tolerance);
    return bad == 0 && !files.empty() ? 0 : 1;
}

void Usage() {
    std::puts(
        "capture_screens --out DIR [--languages ja,en,zh] [--shapes 1280x720,1024x768] [--frames "
        "150]\n"
        "capture_screens --compare BEFORE AFTER [--tolerance 2]");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    fs::path out, before, after;
    std::vector<std::string> languages{"ja", "en", "zh"};
    std::vector<Shape> shapes{{1280, 720}, {1024, 768}};
    int tolerance = 2;
    int frames = kSettleFrames;
    for (size_t i = 0; i < args.size(); ++i) {
        const bool more = i + 1 < args.size();
        if (args[i] == "--out" && more) {
            out = args[++i];
        } else if (args[i] == "--compare" && i + 2 < args.size()) {
            before = args[++i];
            after = args[++i];
        } else if (args[i] == "--languages" && more) {
            languages = Split(args[++i]);
        } else if (args[i] == "--frames" && more) {
            frames = std::max(1, std::stoi(args[++i]));
        } else if (args[i] == "--tolerance" && more) {
            tolerance = std::stoi(args[++i]);
        } else if (args[i] == "--shapes" && more) {
            shapes.clear();
            for (const std::string& s : Split(args[++i])) {
                Shape shape{};
                if (std::sscanf(s.c_str(), "%dx%d", &shape.width, &shape.height) != 2) {
                    Usage();
                    return 2;
                }
                shapes.push_back(shape);
            }
        } else {
            Usage();
            return args[i] == "--help" ? 0 : 2;
        }
    }
    if (!before.empty()) return CompareAll(before, after, tolerance);
    if (out.empty()) {
        Usage();
        return 2;
    }
    return CaptureAll(out, languages, shapes, frames);
}
