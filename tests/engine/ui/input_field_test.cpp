// The text input field: typing through SDL's text events (pushed onto SDL's queue, which the
// input layer pumps), editing keys through the scripted input.
#include <SDL2/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/ui_fixture.h"

using namespace engine;

// Each test gets a field centred on the screen with its label and placeholder wired up. The two
// listeners keep every reported text in order, so a test can check how often the field reported,
// not just its final text.
class InputFieldTest : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        // SDL counts subsystem inits, so this one is paired with the quit in TearDown.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        // SDL's queue belongs to the whole process: text left by an earlier test would otherwise
        // be typed into this field.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        field = &MakeButton<InputField>("field", {0, 0}, {400, 80});
        auto& labelObject = MakeRect("label", field->gameObject(), {0, 0}, {380, 70});
        label = &labelObject.AddComponent<Text>();
        auto& hintObject = MakeRect("hint", field->gameObject(), {0, 0}, {380, 70});
        hint = &hintObject.AddComponent<Text>();
        hint->SetText("name");
        field->SetTextComponent(label);
        field->SetPlaceholder(hint);
        field->onValueChanged.AddListener([this](const std::string& t) { changes.push_back(t); });
        field->onEndEdit.AddListener([this](const std::string& t) { ends.push_back(t); });
    }
    void TearDown() override {
        UiFixture::TearDown();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    // Input and editing events keep their text in different members of the SDL_Event union, hence
    // the branch. The event starts zeroed and the copy stops one byte short of the buffer, so the
    // text stays terminated; in SDL2 that cuts it after 31 bytes.
    static void PushText(Uint32 type, const char* utf8) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_TEXTINPUT)
            std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
        else
            std::strncpy(e.edit.text, utf8, sizeof e.edit.text - 1);
        SDL_PushEvent(&e);
    }
    // Runs one frame so the text has reached the field on return; PushText alone leaves it in the
    // queue.
    static void Type(const char* utf8) {
        PushText(SDL_TEXTINPUT, utf8);
        Frames(1);
    }

    InputField* field = nullptr;
    Text* label = nullptr;
    Text* hint = nullptr;
    std::vector<std::string> changes, ends;
};

TEST_F(InputFieldTest, TypingEditingAndTheCharacterLimit) {
    field->SetCharacterLimit(5);
    Tap({0, 0});
    ASSERT_TRUE(field->isFocused()) << "selecting the field starts editing";
    EXPECT_TRUE(hint->enabled());
    Type("ねこ");
    EXPECT_EQ(field->text(), "ねこ");
    EXPECT_FALSE(hint->enabled()) << "the placeholder hides once there is text";
    // Two of the five characters are taken, so "cat" fits and "!!" is dropped. In bytes "ねこ" alone
    // is already six.
    Type("cat!!");
    EXPECT_EQ(field->text(), "ねこcat") << "cut at five characters, not bytes";
    // The caret moves from 5 to 4, between "a" and "t"; Backspace then removes the "a" and leaves
    // the caret at 3, where a byte offset would read 7.
    TapKey(Key::LeftArrow);
    TapKey(Key::Backspace);
    EXPECT_EQ(field->text(), "ねこct");
    EXPECT_EQ(field->caretPosition(), 3);
    // From position 0, Delete takes the character after the caret, all three bytes of "ね".
    TapKey(Key::Home);
    TapKey(Key::Delete);
    EXPECT_EQ(field->text(), "こct");
    // One report for each edit that altered the text; caret moves add none.
    EXPECT_EQ(changes, (std::vector<std::string>{"ねこ", "ねこcat", "ねこct", "こct"}));
    TapKey(Key::Enter);
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(ends, (std::vector<std::string>{"こct"}));
    EXPECT_EQ(label->text(), "こct");
    EXPECT_EQ(eventSystem->currentSelectedGameObject(), &field->gameObject())
        << "ending the edit keeps the selection";
}

TEST_F(InputFieldTest, EscapeRestoresTheTextOfTheEditsStart) {
    field->SetText("tama");
    // Drops anything SetText reported, so the list below holds just what the edit caused.
    changes.clear();
    field->Select();
    Type("x");
    EXPECT_EQ(field->text(), "tamax");
    // Putting the old text back counts as a change, and the end of the edit then reports the
    // restored text, not "tamax".
    TapKey(Key::Escape);
    EXPECT_EQ(field->text(), "tama");
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(changes, (std::vector<std::string>{"tamax", "tama"}));
    EXPECT_EQ(ends, (std::vector<std::string>{"tama"}));
}

TEST_F(InputFieldTest, CompositionShowsAtTheCaretUntilCommitted) {
    field->Select();
    Type("ab");
    // With the caret between "a" and "b", a composition wrongly added at the end would show as
    // "abね".
    TapKey(Key::LeftArrow);
    PushText(SDL_TEXTEDITING, "ね");
    Frames(1);
    EXPECT_EQ(label->text(), "aねb");
    EXPECT_EQ(field->text(), "ab") << "composition is not text yet";
    TapKey(Key::Backspace);
    EXPECT_EQ(field->text(), "ab") << "while composing, the input method owns Backspace";
    // The committed text takes the place of the composition: "ね" is gone from the label and "猫"
    // stands where it was.
    Type("猫");
    EXPECT_EQ(field->text(), "a猫b");
    EXPECT_EQ(label->text(), "a猫b");
}

TEST_F(InputFieldTest, WhileEditingArrowsAndSubmitStayInTheField) {
    // Placed straight below the field, so Down has somewhere to go once the field lets go of the
    // arrows.
    auto& other = MakeButton("other", {0, -200});
    int clicks = 0;
    other.onClick.AddListener([&] { ++clicks; });
    field->Select();
    Type("ab");
    TapKey(Key::DownArrow);
    EXPECT_EQ(eventSystem->currentSelectedGameObject(), &field->gameObject());
    TapKey(Key::Enter);  // ends the edit; not a submit
    EXPECT_FALSE(field->isFocused());
    TapKey(Key::DownArrow);
    EXPECT_EQ(eventSystem->currentSelectedGameObject(), &other.gameObject())
        << "once the edit has ended the field navigates like any control";
    EXPECT_EQ(ends, (std::vector<std::string>{"ab"}));
    other.Select();
    // Selecting again opens a second edit. It changes nothing, yet its end is reported too, which
    // gives the second "ab".
    field->Select();
    EXPECT_TRUE(field->isFocused());
    other.Select();
    EXPECT_FALSE(field->isFocused()) << "losing the selection ends the edit";
    EXPECT_EQ(ends, (std::vector<std::string>{"ab", "ab"}));
    EXPECT_EQ(clicks, 0);
}

TEST_F(InputFieldTest, ContentTypesFilterAndMask) {
    struct Case {
        InputField::ContentType type;
        const char* typed;
        const char* text;
        const char* shown;
    };
    for (Case c : {Case{InputField::ContentType::IntegerNumber, "12a-3", "123", "123"},
                   Case{InputField::ContentType::Password, "n3ko", "n3ko", "●●●●"},
                   Case{InputField::ContentType::Standard, "a\tb", "ab", "ab"}}) {
        // One field serves all the cases, so the previous text is cleared before the new content
        // type applies.
        field->SetText("");
        field->SetContentType(c.type);
        field->Select();
        Type(c.typed);
        EXPECT_EQ(field->text(), c.text);
        EXPECT_EQ(label->text(), c.shown);
        // Ends the edit, so the next pass begins a new one with Select.
        eventSystem->SetSelectedGameObject(nullptr);
    }
}

TEST_F(InputFieldTest, ALongTextStaysInItsFieldAndScrollsWithTheCaret) {
    // The field dark, its text light: ink is the text. The label spans x 770..1150 on screen.
    field->GetComponent<Image>()->SetColor({0, 0, 0, 1});
    // Without wrapping, the long text must stay on one line and scroll sideways.
    label->SetWrap(false);
    label->SetAlignment(TextAnchor::MiddleLeft);
    Tap({0, 0});
    ASSERT_TRUE(field->isFocused());
    Type("iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii");
    Type("WWWWWWWWWWWWWWWWWWWW");
    // Ink in columns [from, to) of the field's rows.
    const auto ink = [](const Texture2D& shot, int from, int to) {
        int n = 0;
        // The 80 pixel high field is centred on row 540 and covers rows 500 to 580; five are left
        // out at either edge.
        for (int y = 505; y < 575; ++y)
            for (int x = from; x < to; ++x) n += shot.GetPixel(x, y).r > 128 ? 1 : 0;
        return n;
    };
    const auto editing = Renderer::CaptureScreen();
    ASSERT_TRUE(editing);
    // Counting starts two pixels past the label's right edge at 1150.
    EXPECT_EQ(ink(*editing, 1152, 1920), 0) << "the text runs out of its field";
    eventSystem->SetSelectedGameObject(nullptr);
    Frames(1);
    ASSERT_FALSE(field->isFocused());
    const auto resting = Renderer::CaptureScreen();
    ASSERT_TRUE(resting);
    EXPECT_EQ(ink(*resting, 1152, 1920), 0) << "the text runs out of its field";
    // Editing at the end shows the last letters typed, the wide ones; at rest the start shows.
    EXPECT_GT(ink(*editing, 1000, 1150), 2 * ink(*resting, 1000, 1150));
    // Shows the text was drawn at all; the zero counts above would also hold for an empty label.
    EXPECT_GT(ink(*resting, 770, 900), 0);
}

TEST_F(InputFieldTest, ABrokenByteIsOneCharacterAndKeepsTheNextWhole) {
    // A three-byte lead followed by a letter: the letter is its own character, so the limit,
    // the caret and Backspace treat it as such.
    field->SetCharacterLimit(3);
    field->Select();
    // The literal is split because a hex escape takes in every hex digit after it, and "A" and "B"
    // are hex digits. The limit of three keeps the lone byte, "A" and "B", and drops "!".
    Type(
        "\xE3"
        "AB!");
    EXPECT_EQ(field->text(),
              "\xE3"
              "AB");
    EXPECT_EQ(field->caretPosition(), 3);
    // Two steps take the caret from 3 to 1, just behind the broken byte.
    TapKey(Key::LeftArrow);
    TapKey(Key::LeftArrow);
    TapKey(Key::Backspace);
    EXPECT_EQ(field->text(), "AB") << "only the broken byte goes";
}
