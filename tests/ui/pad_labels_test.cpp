// Prompt labels come from the bindings: the game's own file gives the labels the pads print, and
// a copy of it with one binding changed relabels that action's prompt.
#include "ui/pad_labels.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/input/input.h"

namespace {

using Type = InputDeviceManager::InputDeviceType;

// A file that cannot be opened gives an empty text, which then fails in Changed and in the
// parsing.
std::string ActionsFile() {
    std::ifstream in(GAME_ASSET_DIR "/input/actions.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file with the first `from` in it changed to `to`.
std::string Changed(std::string text, const std::string& from, const std::string& to) {
    // A missing pattern is recorded as a failure and the text is returned unchanged. EXPECT is
    // used because ASSERT does not compile in a function that returns a value.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// One action in one version of the file; the playstation label is checked for both DualShock4 and
// DualSense.
struct Case {
    const char* what;
    std::string file;
    const char* action;
    const char* xbox;
    const char* playstation;
    const char* nintendo;
};

TEST(PadLabels, FollowTheBindingsFile) {
    const std::string file = ActionsFile();
    // Labels follow binding order, joined by " / ": replacing Drop's right trigger with the left
    // shoulder turns "RB / RT" into "RB / LB". Keyboard bindings add nothing, so Move keeps just
    // "▶" and Credit becomes empty. The Shake pattern spans two bindings because buttonNorth alone
    // also labels Language, and Changed replaces the first match.
    const Case cases[] = {
        {"as shipped", file, "Drop", "RB / RT", "R1 / R2", "R / ZR"},
        {"as shipped", file, "Move", "◀ ▶", "◀ ▶", "◀ ▶"},
        {"as shipped", file, "Shake", "Y / LT", "△ / L2", "X / ZL"},
        {"as shipped", file, "Language", "Y", "△", "X"},
        {"as shipped", file, "HowToCancel", "X", "□", "Y"},
        {"as shipped", file, "Credit", "LB", "L1", "L"},
        {"drop on a left shoulder",
         Changed(file, "\"Gamepad/rightTrigger\"", "\"Gamepad/leftShoulder\""), "Drop", "RB / LB",
         "R1 / L1", "R / L"},
        {"shake on a west button",
         Changed(file, "\"Gamepad/buttonNorth\", \"Gamepad/leftTrigger\"",
                 "\"Gamepad/buttonWest\", \"Gamepad/leftTrigger\""),
         "Shake", "X / LT", "□ / L2", "Y / ZL"},
        {"move left on a key only",
         Changed(file, "\"left\": \"Gamepad/dpad/left\"", "\"left\": \"Keyboard/j\""), "Move", "▶",
         "▶", "▶"},
        {"a pad binding dropped", Changed(file, "\"Gamepad/leftShoulder\"", "\"Keyboard/v\""),
         "Credit", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.action);
        // The set owns the action referenced below, so it has to stay alive until the checks are
        // done.
        auto set = engine::InputActionSet::Parse(c.file, "actions copy");
        ASSERT_TRUE(set->HasAction(c.action));
        const engine::InputAction& a = set->FindAction(c.action);
        EXPECT_EQ(PadLabel(a, Type::Xbox), c.xbox);
        EXPECT_EQ(PadLabel(a, Type::DualShock4), c.playstation);
        EXPECT_EQ(PadLabel(a, Type::DualSense), c.playstation);
        EXPECT_EQ(PadLabel(a, Type::Switch), c.nintendo);
        EXPECT_EQ(PadLabel(a, Type::Keyboard), "");
    }
}

}  // namespace
