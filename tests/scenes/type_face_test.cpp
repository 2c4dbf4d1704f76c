// The game's type: Latin in a proportional face, Japanese and Chinese still drawn in full, and
// a name typed in any script drawn with glyphs, never the missing-glyph box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/utf8.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "scenes/scenes.h"
#include "support/engine_fixture.h"

namespace {

using namespace engine;

constexpr Color32 kBack{20, 20, 20, 255};

// Alpha is ignored, and each channel may be off by 30: against kBack's 20, a channel of 50 still
// counts as background and 51 does not, so the faintest edge pixels of a glyph are not taken for
// ink.
bool Near(Color32 a, Color32 b) {
    return std::abs(a.r - b.r) <= 30 && std::abs(a.g - b.g) <= 30 && std::abs(a.b - b.b) <= 30;
}

class TypeFaceTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Screen::SetMetrics(1920, 1080);
        RegisterScenes();  // sets the game's face
        LoadScene("type", [] {
            auto& cam = GameObject::Create("Main Camera");
            cam.SetTag("MainCamera");
            cam.AddComponent<Camera>().SetBackgroundColor(kBack.ToColor());
        });
    }
    void TearDown() override {
        Renderer::SetDefaultFont({});
        EngineFixture::TearDown();
    }
    static std::vector<Color32> Drawn(const std::string& text) {
        TextStyle style;
        style.size = 80;
        const int id = Renderer::AddOverlayPainter([&] {
            Draw::DrawText(text, style, {100, 100}, Color::White(), {0, 0});
        });
        std::optional<Texture2D> shot = Renderer::CaptureScreen();
        Renderer::RemoveOverlayPainter(id);
        return shot ? shot->GetPixels(100, 100, 400, 100) : std::vector<Color32>{};
    }
};

TEST_F(TypeFaceTest, LatinIsProportionalAndJapaneseAndChineseAreDrawnInFull) {
    TextStyle style;
    style.size = 40;
    const float narrow = Draw::MeasureText("iiiiiiii", style).x;
    const float wide = Draw::MeasureText("WWWWWWWW", style).x;
    EXPECT_LT(narrow, wide * 0.6f) << "a typewriter face gives every letter one width";

    // Private-use code points: no face has them, so they come out as the missing-glyph box.
    const auto boxes = Drawn("\U000F0001\U000F0002\U000F0003");
    for (const std::string text : {"日本語", "ネクスト", "设语择", "Score"}) {
        const auto drawn = Drawn(text);
        // Keeps boxes[i] in range below. Two failed captures would pass as 0 == 0, but then ink
        // stays 0 and the test still fails.
        ASSERT_EQ(drawn.size(), boxes.size());
        int ink = 0, differing = 0;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            ink += Near(drawn[i], kBack) ? 0 : 1;
            // Needs the ink count beside it: a blank drawing would also differ from the boxes,
            // wherever they have ink.
            differing += Near(drawn[i], boxes[i]) ? 0 : 1;
        }
        EXPECT_GT(ink, 1000) << text;
        EXPECT_GT(differing, 1000) << text << " is drawn like missing glyphs";
    }
}

// A player's name in one script, or in several at once.
struct Name {
    const char* script;
    const char* text;
};

class TypedNameTest : public TypeFaceTest, public ::testing::WithParamInterface<Name> {
  protected:
    // The name drawn on one line, the whole width of the screen.
    static std::vector<Color32> Line(const std::string& text) {
        TextStyle style;
        style.size = 44;
        const int id = Renderer::AddOverlayPainter([&] {
            Draw::DrawText(text, style, {10, 100}, Color::White(), {0, 0});
        });
        std::optional<Texture2D> shot = Renderer::CaptureScreen();
        Renderer::RemoveOverlayPainter(id);
        return shot ? shot->GetPixels(0, 80, 1920, 100) : std::vector<Color32>{};
    }
};

TEST_P(TypedNameTest, EveryCharacterIsDrawnWithAGlyph) {
    // Each character in turn is put out of every face (a private-use code point): if the
    // drawing stays the same, that character was a missing-glyph box too.
    const std::string name = GetParam().text;
    const auto drawn = Line(name);
    int ink = 0;
    for (const Color32& c : drawn) ink += Near(c, kBack) ? 0 : 1;
    EXPECT_GT(ink, 200) << name;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t size = engine::Utf8::At(name, at).size;
        const std::string character = name.substr(at, size);
        if (character != " ") {
            const std::string missing = name.substr(0, at) + "\U000F0001" + name.substr(at + size);
            const auto boxed = Line(missing);
            ASSERT_EQ(boxed.size(), drawn.size());
            int differing = 0;
            for (std::size_t i = 0; i < drawn.size(); ++i)
                differing += Near(drawn[i], boxed[i]) ? 0 : 1;
            EXPECT_GT(differing, 20)
                << "\"" << character << "\" in \"" << name << "\" is drawn as a missing glyph";
        }
        at += size;
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, TypedNameTest,
                         ::testing::Values(Name{"Latin", "Zoë Åsa"}, Name{"Greek", "Ελένη"},
                                           Name{"Cyrillic", "Мария"}, Name{"Hebrew", "שרה כהן"},
                                           Name{"Arabic", "ليلى"}, Name{"Chinese", "王小明"},
                                           Name{"Korean", "김민준"}, Name{"Emoji", "😺🐟⭐"},
                                           Name{"Mixed", "Zoë Ελένη Мария שרה ليلى 王小明 猫😺"}),
                         [](const auto& info) { return std::string(info.param.script); });

}  // namespace
