// The layout tables: every table under assets/layout/ loads, a broken one says which table and
// which entry, and a built table gives its objects in order, by name, with its hooks.
#include "ui/layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/render/render.h"
#include "support/layout_refusal.h"
#include "support/ui_fixture.h"
#include "ui/button_action.h"
#include "ui/localization.h"

namespace {

namespace fs = std::filesystem;

// Adds the picture folder and the string tables to the UI fixture. Parsing a layout checks sprite
// names and string keys against them, so without this setup even a correct table could be refused.
class LayoutTest : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        engine::Sprites::SetFolder(GAME_ASSET_DIR "/art");
        Localization::SetUpTables();
    }
};

TEST_F(LayoutTest, EveryTableUnderAssetsLoads) {
    // Names are gathered before loading so that an empty folder fails the test instead of passing
    // with no table checked.
    std::vector<std::string> files;
    for (const auto& f : fs::directory_iterator(GAME_ASSET_DIR "/layout"))
        if (f.path().extension() == ".json") files.push_back(f.path().filename().string());
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        // The try sits inside the loop: a table that throws is recorded as a failure with its own
        // message, and the remaining tables are still loaded.
        try {
            const layout::Table table = layout::Load(file);
            EXPECT_FALSE(table.objects.empty()) << file;
        } catch (const layout::Error& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// One refused table. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct BrokenTable {
    const char* name;
    const char* json;
    std::vector<std::string> message;  // parts the message must hold
};

// One entry "Good" that loads, then the broken one.
#define GOOD R"({"name": "Good", "kind": "Panel", "position": [0, 0], "size": [10, 10]})"

// WithParamInterface is mixed in because LayoutTest already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class LayoutErrorTest : public LayoutTest, public ::testing::WithParamInterface<BrokenTable> {};

TEST_P(LayoutErrorTest, NamesTheTableAndTheEntry) {
    const BrokenTable& c = GetParam();
    // The file name is just a label handed to Parse along with the text; no such file is read. The
    // message must contain it as well as the listed parts.
    ExpectRefused([&] { (void)layout::Parse(c.json, "broken_window.json"); }, "broken_window.json",
                  c.message);
}

// Each row breaks one thing, so the refusal can be traced to it. MisspeltField, for example, also
// carries a correct "position", so it fails for the unknown field and not for a missing one.
// UnknownStringKey puts its bad entry inside a parent's children, which shows that nested entries
// are checked and named too. A Caption without a name is identified in the message by its key.
INSTANTIATE_TEST_SUITE_P(
    Tables, LayoutErrorTest,
    ::testing::Values(
        BrokenTable{"UnknownPicture",
                    R"({"objects": [)" GOOD R"(, {"name": "Face", "kind": "Picture",
                       "sprite": "ui/no_such_picture", "position": [0, 0], "size": [1, 1]}]})",
                    {"\"Face\"", "unknown picture \"ui/no_such_picture\""}},
        BrokenTable{"UnknownStringKey",
                    R"({"objects": [{"name": "Box", "kind": "Element", "position": [0, 0],
                       "size": [1, 1], "children": [)" GOOD R"(, {"name": "Question",
                       "kind": "KeyLabel", "key": "menu_titel", "position": [0, 0],
                       "size": [1, 1], "font": 20}]}]})",
                    {"\"Question\"", "unknown string key \"menu_titel\""}},
        BrokenTable{"UnknownKind",
                    R"({"objects": [)" GOOD R"(, {"name": "Spinner", "kind": "Spinner"}]})",
                    {"\"Spinner\"", "unknown kind \"Spinner\""}},
        BrokenTable{"CaptionWithUnknownKeyIsNamedByIt",
                    R"({"objects": [)" GOOD R"(, {"kind": "Caption", "key": "no_such_caption",
                       "position": [0, 0], "size": [1, 1], "font": 20}]})",
                    {"\"no_such_caption\"", "unknown string key"}},
        BrokenTable{"MalformedJson", R"({"objects": [)" GOOD R"(, {"name": "Cut", )", {"not JSON"}},
        BrokenTable{"MisspeltField",
                    R"({"objects": [{"name": "Back", "kind": "Panel", "positon": [0, 0],
                       "position": [0, 0], "size": [1, 1]}]})",
                    {"\"Back\"", "field \"positon\""}},
        BrokenTable{"MissingField",
                    R"({"objects": [{"name": "Back", "kind": "Panel", "position": [0, 0]}]})",
                    {"\"Back\"", "no \"size\""}},
        BrokenTable{"UnknownColour",
                    R"({"objects": [{"name": "Note", "kind": "Label", "position": [0, 0],
                       "size": [1, 1], "font": 20, "color": "mauve"}]})",
                    {"\"Note\"", "unknown colour \"mauve\""}},
        BrokenTable{"NoObjects", R"({"windows": []})", {"\"objects\""}}),
    [](const auto& info) { return std::string(info.param.name); });

// Shared by the two tests below. It holds two objects named "Ok" on purpose, a button in the
// dialog and a label inside "Back", so that a lookup by bare name is ambiguous while a full path
// is not. "Accept" is its one hook.
constexpr const char* kWindow = R"({"objects": [
  {"name": "TestCanvas", "kind": "OverlayCanvas", "order": 5, "children": [
    {"name": "TestDialog", "kind": "ModalWindow", "size": [600, 400], "key": "menu_title",
     "position": [0, -40], "children": [
      {"kind": "Caption", "key": "menu_play_time", "position": [0, 100], "size": [300, 40], "font": 28},
      {"name": "Ok", "kind": "Button", "key": "common_yes", "position": [-100, -100],
       "size": [200, 90], "hook": "Accept"},
      {"name": "Back", "kind": "Panel", "position": [0, 0], "size": [80, 80], "children": [
        {"name": "Ok", "kind": "ValueLabel", "text": "7", "position": [0, 0], "size": [80, 80], "font": 30, "align": "right"}
      ]}
    ]}
  ]}
]})";

TEST_F(LayoutTest, BuildsInChildOrderAndFindsByNameOrPath) {
    const layout::Objects built = layout::Build(layout::Parse(kWindow, "test_dialog.json"));
    EXPECT_EQ(built.root().name(), "TestCanvas");
    // "Frame" is not in the table: the ModalWindow entry creates it under "TestDialog". The
    // window's children hang on it, and the window's position, here y -40, ends up on it too.
    engine::GameObject& frame = built["Frame"];
    EXPECT_EQ(frame.transform().parent()->gameObject().name(), "TestDialog");
    EXPECT_EQ(engine::RectTransform::Of(frame).anchoredPosition().y, -40);
    std::vector<std::string> names;
    for (const auto& child : frame.children()) names.push_back(child->name());
    // "Heading" comes from the window itself and precedes the table's children, which keep their
    // order. The nameless Caption takes its key, menu_play_time, as its object name.
    EXPECT_EQ(names, (std::vector<std::string>{"Heading", "menu_play_time", "Ok", "Back"}));
    // The path starts at the root object and reaches the label, not the button of the same name.
    EXPECT_EQ(built.Get<engine::Text>("TestCanvas/TestDialog/Frame/Back/Ok").text(), "7");
    EXPECT_EQ(built.Get<engine::Text>("TestCanvas/TestDialog/Frame/Back/Ok").alignment(),
              engine::TextAnchor::MiddleRight);

    // The lookup must throw with the table's name in the message, so a mistyped name in code
    // points back to its table.
    auto lookupFails = [&](const std::string& name, const std::string& part) {
        SCOPED_TRACE(name);
        ExpectRefused([&] { (void)built[name]; }, "test_dialog.json", {part});
    };
    lookupFails("Okay", "\"Okay\"");
    lookupFails("Ok", "more than once");
}

TEST_F(LayoutTest, HooksAreCheckedBothWaysBeforeAnyIsConnected) {
    const layout::Table table = layout::Parse(kWindow, "test_dialog.json");
    struct Case {
        const char* what;
        std::vector<std::string> given;
        std::string message;  // empty: connects
    };
    // The hooks given and the hooks in the table must match exactly. In the second row "Accept"
    // fits its button, yet the whole set is refused because no entry carries "Cancel".
    const Case cases[] = {
        {"the table's hook not given", {}, "entry \"Ok\": unknown hook \"Accept\""},
        {"a given hook no entry carries", {"Accept", "Cancel"}, "hook \"Cancel\""},
        {"exactly the table's hooks", {"Accept"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is parsed once but built anew for every case, so the previous case's objects
        // and connections are cleared first.
        engine::Engine::ResetForTests();
        const layout::Objects built = layout::Build(table);
        int clicks = 0;
        layout::Hooks hooks;
        // Every given hook raises the same counter, so any connection made to the clicked button
        // shows up in it.
        for (const std::string& h : c.given) hooks[h] = [&clicks] { ++clicks; };
        try {
            built.Connect(hooks);
            // Reaching this line means the set was accepted, which is right only for the row with
            // an empty message; the catch block checks the opposite.
            EXPECT_EQ(c.message, "") << "connected";
        } catch (const layout::Error& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("test_dialog.json"), std::string::npos) << m;
            EXPECT_NE(c.message, "") << m;
            EXPECT_NE(m.find(c.message), std::string::npos) << m;
        }
        // The button is clicked after a refusal as well. In the second row a Connect that wired
        // hooks while still checking them could leave "Accept" connected and count 1 instead of 0.
        built.Get<ButtonAction>("TestCanvas/TestDialog/Frame/Ok").onClick.Invoke();
        EXPECT_EQ(clicks, c.message.empty() ? 1 : 0) << "a refused set connects nothing";
    }
}

TEST_F(LayoutTest, ABuildThatCannotBeMadeNamesTheTableAndTheEntry) {
    // This set knows the single action "Drop", so the prompt's "Shaek" cannot be found in it. It
    // is declared outside the loop because Build receives a plain pointer to it.
    const auto actions = engine::InputActionSet::Parse(
        R"({"actions": [{"name": "Drop", "bindings": ["Keyboard/space"]}]})", "test");
    struct Case {
        const char* what;
        const char* json;
        std::string message;
    };
    // Each bad entry is a child of a valid one, and the message has to name the child:
    // "ShakePrompt", not "Hud".
    const Case cases[] = {
        {"a prompt for an action the input lacks",
         R"({"objects": [{"name": "Hud", "kind": "OverlayCanvas", "order": 0, "children": [
            {"name": "ShakePrompt", "kind": "Prompt", "sprite": "ui/prompts/shake",
             "action": "Shaek", "position": [0, 0], "size": [170, 61], "labelPosition": [27, 0],
             "labelSize": [110, 44], "font": 25}]}]})",
         "entry \"ShakePrompt\": unknown action \"Shaek\""},
        {"a character of a kind never registered",
         R"({"objects": [{"name": "Crowd", "kind": "Object", "children": [
            {"name": "Spectator1", "kind": "Character", "character": "spectator_99",
             "position": [0, 0], "layer": "Default"}]}]})",
         "entry \"Spectator1\": unknown character \"spectator_99\""},
        {"a canvas inside another",
         R"({"objects": [{"name": "Hud", "kind": "OverlayCanvas", "order": 0, "children": [
            {"name": "Inner", "kind": "OverlayCanvas", "order": 1}]}]})",
         "entry \"Inner\": a canvas is a top-level object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Parse and Build run in the same lambda, so the test accepts a refusal from either step.
        ExpectRefused(
            [&] { (void)layout::Build(layout::Parse(c.json, "hud.json"), nullptr, actions.get()); },
            "hud.json", {c.message});
    }
}

}  // namespace
