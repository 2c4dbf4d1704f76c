// The program itself, run headless on the virtual clock: it starts on the title, plays the
// logo, shows the title menu, and the play screen reaches running play; each run writes its
// last frame, which must show a full, drawn screen that differs from the others.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/render/render.h"
#include "support/temp_folder.h"

namespace {

struct ProgramRun {
    const char* what;
    const char* scene;  // empty: the program's first scene
    int frames;
};

// Share of pixels that differ between two frames of the same size.
double Differing(const engine::Texture2D& a, const engine::Texture2D& b) {
    const auto& pa = a.pixels();
    const auto& pb = b.pixels();
    std::size_t differ = 0;
    for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i)
        differ += pa[i].r != pb[i].r || pa[i].g != pb[i].g || pa[i].b != pb[i].b;
    return static_cast<double>(differ) / static_cast<double>(pa.size());
}

}  // namespace

TEST(HeadlessRun, TheProgramShowsTheLogoThenTheTitleAndPlays) {
    const ProgramRun runs[] = {
        {"logo", "", 60},         // 1 s into the first visit's 6 s logo
        {"title", "", 480},       // 8 s: the logo is over, the menu takes input
        {"play", "2_Game", 300},  // 5 s: the banner has gone, play runs
    };
    const TempFolder folder("headless-run");
    std::vector<engine::Texture2D> frames;
    for (const ProgramRun& r : runs) {
        SCOPED_TRACE(r.what);
        const std::string shot = (folder.path() / (std::string(r.what) + ".png")).string();
        std::string command = std::string(TEST_BINARY_DIR "/pawsdrop --headless --seed 1") +
                              " --frames " + std::to_string(r.frames) +
                              " --server-url https://127.0.0.1:9/ --save-file " +
                              (folder.path() / r.what / "save.db").string() + " --capture " + shot;
        if (*r.scene) command += std::string(" --scene ") + r.scene;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        auto frame = engine::Texture2D::Load(shot);
        ASSERT_TRUE(frame) << "no picture at " << shot;
        EXPECT_EQ(frame->width(), 1920);
        EXPECT_EQ(frame->height(), 1080);
        // Not blank: a drawn screen has art in it, not one fill colour.
        std::set<std::uint32_t> colours;
        for (const engine::Color32& p : frame->pixels())
            colours.insert(static_cast<std::uint32_t>(p.r) << 16 | p.g << 8 | p.b);
        EXPECT_GT(colours.size(), 200u);
        frames.push_back(std::move(*frame));
    }
    EXPECT_GT(Differing(frames[0], frames[1]), 0.2) << "the logo gives way to the title";
    EXPECT_GT(Differing(frames[1], frames[2]), 0.2) << "the play screen is not the title";
}

// A server URL that is not https is refused with the same one line whether it comes from the
// command line or the environment, and the default server is kept.
TEST(HeadlessRun, ABadServerUrlIsReportedOnOneLineWhereverItComesFrom) {
    const struct {
        const char* what;
        const char* environment;
        const char* option;
    } cases[] = {
        {"option", "", " --server-url http://scores.example.test/"},
        {"environment", "PAWSDROP_SERVER_URL=http://scores.example.test/", ""},
    };
    const TempFolder folder("bad-server-url");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto err = folder.path() / (std::string(c.what) + ".err");
        const std::string command =
            std::string("env -u PAWSDROP_SERVER_URL ") + c.environment +
            " " TEST_BINARY_DIR "/pawsdrop --headless --frames 1 --save-file " +
            (folder.path() / c.what / "save.db").string() + c.option + " 2>" + err.string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(err);
        std::vector<std::string> said;
        for (std::string line; std::getline(in, line);)
            if (line.find("server URL") != std::string::npos) said.push_back(line);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0], "server URL must start with https:// — keeping https://127.0.0.1:8443/");
    }
}
