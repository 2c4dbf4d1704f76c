// The play field's table: the one under assets/ loads, and a broken one says which file and
// which entry.
#include "scenes/play_field.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/render/render.h"
#include "support/engine_fixture.h"
#include "support/layout_refusal.h"
#include "ui/layout.h"

namespace {

class PlayFieldTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The table names its pictures, and an unknown name is refused, so the art folder has to
        // be set before a table is parsed.
        engine::Sprites::SetFolder(GAME_ASSET_DIR "/art");
    }
    // Returns the real table as raw text, so each broken case differs from it in one place only.
    // If the file cannot be opened the result is empty, and the search in the parameterised test
    // then fails.
    static std::string Text() {
        std::ifstream in(GAME_ASSET_DIR "/game/play_field.json", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(PlayFieldTest, TheTableUnderAssetsLoads) {
    // A refused table is reported through the error's own message.
    try {
        const play_field::Field f = play_field::Load();
        // Small cats grow fast and score little, big ones the reverse (the cucumber aside).
        for (std::size_t i = 1; i < 8; ++i) {
            // Index i holds kind i + 1, so the loop compares neighbours from kinds 1 and 2 up to
            // kinds 7 and 8 and stops before index 8, the cucumber. Equal neighbours fail too.
            EXPECT_GT(f.cats[i].scale, f.cats[i - 1].scale) << "kind " << i + 1;
            EXPECT_GT(f.cats[i].point, f.cats[i - 1].point) << "kind " << i + 1;
        }
    } catch (const layout::Error& e) {
        FAIL() << e.what();
    }
}

// One way to spoil the table, and what the refusal must then say.
struct Breakage {
    const char* name;
    const char* from;                  // the real table with this text...
    const char* to;                    // ...replaced by this
    std::vector<std::string> message;  // parts the message must hold
};

// WithParamInterface adds only the parameter, since the fixture already brings its own test base
// class; TestWithParam would bring a second one.
class PlayFieldErrorTest : public PlayFieldTest, public ::testing::WithParamInterface<Breakage> {};

TEST_P(PlayFieldErrorTest, NamesTheFileAndTheEntry) {
    const Breakage& c = GetParam();
    std::string text = Text();
    // Only the first match is replaced, so the text searched for must occur first in the entry the
    // message names.
    const std::size_t at = text.find(c.from);
    // If the table changes and the text is gone, the case stops here; otherwise the unbroken table
    // would be parsed.
    ASSERT_NE(at, std::string::npos) << c.from;
    // An empty replacement deletes the text, which is how MissingMass drops the field.
    text.replace(at, std::string(c.from).size(), c.to);
    // The file name given to Parse is the one expected back in the message. The parsed result is
    // discarded because only the refusal matters.
    ExpectRefused([&] { (void)play_field::Parse(text, "play_field.json"); }, "play_field.json",
                  c.message);
}

// Each case's name becomes part of the test's name, so it must be unique and hold no spaces or
// punctuation. TenKinds puts an empty entry ahead of the nine real ones, and MalformedJson strips
// the quotes from a key.
INSTANTIATE_TEST_SUITE_P(
    Tables, PlayFieldErrorTest,
    ::testing::Values(
        Breakage{"MisspeltField", "\"wallTop\"", "\"wallTp\"", {"entry \"box\"", "\"wallTop\""}},
        Breakage{"UnknownField",
                 "\"markerHeight\": 0.95",
                 "\"markerHeight\": 0.95, \"z\": 1",
                 {"entry \"cursor\"", "unknown field \"z\""}},
        Breakage{"MissingMass", "\"mass\": 0.8, ", "", {"entry \"cats/1\"", "no \"mass\""}},
        Breakage{"MassAsText",
                 "\"mass\": 1.5",
                 "\"mass\": \"1.5\"",
                 {"entry \"cats/8\"", "\"mass\" is not a number"}},
        Breakage{"ZeroMass",
                 "\"mass\": 1.5",
                 "\"mass\": 0",
                 {"entry \"cats/8\"", "\"mass\" is not above 0"}},
        Breakage{"PointsNotWhole",
                 "\"point\": 10,",
                 "\"point\": 10.5,",
                 {"entry \"cats/1\"", "\"point\" is not a whole number"}},
        Breakage{"OutlineTooFewPoints",
                 "\"points\": 14",
                 "\"points\": 2",
                 {"entry \"cats/9/outline\"", "below 3"}},
        Breakage{
            "TenKinds", "\"cats\": [", "\"cats\": [{}, ", {"entry \"cats\"", "a list of 9 kinds"}},
        Breakage{"UnknownPicture",
                 "\"ui/drop_cursor\"",
                 "\"ui/drop_cursr\"",
                 {"entry \"pictures/Marker\"", "unknown picture \"ui/drop_cursr\""}},
        Breakage{"MaterialMisspelt",
                 "\"bounciness\": 0.05",
                 "\"bouncines\": 0.05",
                 {"entry \"catMaterial\"", "\"bounciness\""}},
        Breakage{"MalformedJson", "\"catMaterial\"", "catMaterial", {"not JSON"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
