// Rich-text tags of the text label.
#include <gtest/gtest.h>

#include "engine/ui/ui.h"

using namespace engine;

// Parses strings directly, without a canvas or a frame. Each case lists the runs expected from a
// base size of 36.
TEST(TextParse, TagsStyleWhatTheyEncloseAndUnknownOnesStayText) {
    const Color red{1, 0, 0, 1};
    // The two last digits of #0000ff80 are the alpha, 0x80 = 128 of 255.
    const Color halfBlue{0, 0, 1, 128 / 255.0f};
    const Color white = Color::White();
    using R = Text::Run;
    struct Case {
        const char* text;
        bool rich;
        std::vector<R> runs;
    };
    // Each run lists text, colour, size, bold and whether it starts a new line. A tag left open
    // holds to the end, a closing tag without an opening one disappears, and closing a size
    // returns to 36. Unsupported tags, and a colour given by name, are kept as plain text, as is
    // everything when rich text is off.
    const std::vector<Case> cases = {
        {"plain", true, {R{"plain", white, 36, false, false}}},
        {"a<color=#ff0000>b</color>c",
         true,
         {R{"a", white, 36, false, false}, R{"b", red, 36, false, false},
          R{"c", white, 36, false, false}}},
        {"<size=20>s<b>t</b></size>u",
         true,
         {R{"s", white, 20, false, false}, R{"t", white, 20, true, false},
          R{"u", white, 36, false, false}}},
        {"x<color=#0000ff80>y",
         true,
         {R{"x", white, 36, false, false}, R{"y", halfBlue, 36, false, false}}},
        {"one\ntwo", true, {R{"one", white, 36, false, false}, R{"two", white, 36, false, true}}},
        {"<i>no</i> <color=red>", true, {R{"<i>no</i> <color=red>", white, 36, false, false}}},
        {"a<b>c", false, {R{"a<b>c", white, 36, false, false}}},
        {"</color></b>left", true, {R{"left", white, 36, false, false}}},
    };
    for (const Case& c : cases) {
        const auto runs = Text::Parse(c.text, c.rich, 36);
        // The loop below indexes both lists, so a different number of runs has to stop the test
        // here.
        ASSERT_EQ(runs.size(), c.runs.size()) << c.text;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, c.runs[i].text) << c.text << " run " << i;
            EXPECT_EQ(runs[i].color, c.runs[i].color) << c.text << " run " << i;
            EXPECT_EQ(runs[i].size, c.runs[i].size) << c.text << " run " << i;
            EXPECT_EQ(runs[i].bold, c.runs[i].bold) << c.text << " run " << i;
            EXPECT_EQ(runs[i].newLine, c.runs[i].newLine) << c.text << " run " << i;
        }
    }
}
