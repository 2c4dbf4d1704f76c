// The one-line text input field.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/utf8.h"
#include "engine/input/input.h"
#include "engine/platform/screen.h"
#include "engine/time/time.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_internal.h"

namespace engine {

namespace {
// Edits one line of text. A single router hands the typed and composed text from SDL to the one
// focused field, while OnUpdateSelected, called by the event system on the selected object,
// handles the editing keys. Selecting a field starts editing and deselecting ends it; Enter and
// Escape end it too while the field stays selected. Positions count characters and are turned into
// byte offsets just before the string is cut or filled. Changes to text, composition or caret end
// in UpdateLabel, which rebuilds what is shown.
constexpr double kRepeatDelay = 0.5;  // real seconds before a held editing key repeats
// Real seconds between repeats once the delay is over, so at most 20 a second.
constexpr double kRepeatRate = 0.05;
// Length of one phase: the caret shows for 0.53 and hides for 0.53.
constexpr double kBlinkPeriod = 0.53;

// The caret and the limit count characters (int, as the field's API does).
int CharCount(std::string_view s) { return static_cast<int>(Utf8::Count(s)); }
std::size_t ByteOffset(std::string_view s, int chars) {
    // A negative count would become a huge one in the unsigned type, so it is raised to 0 first.
    return Utf8::ByteOffset(s, static_cast<std::size_t>(std::max(0, chars)));
}

// One editing key with its own repeat while held.
struct KeyRepeat {
    // Real time from which a held key may fire again.
    double next = 0;
    // True on the press and then on each repeat, at most once a call.
    bool Fire(Key key) {
        const double now = Time::realtimeSinceStartup();
        if (Input::GetKeyDown(key)) {
            next = now + kRepeatDelay;
            return true;
        }
        if (Input::GetKey(key) && now + 1e-9 >= next) {
            // Counted from now, so a slow frame gives one repeat instead of several at once.
            next = now + kRepeatRate;
            return true;
        }
        return false;
    }
};

// Text typed and composed through SDL reaches the focused field. Only one field has focus.
struct TextInputRouter {
    ComponentRef<InputField> focused;
    std::string committed;  // text typed since the field last read it
    int listener = 0;

    void Install() {
        // One listener serves all fields, so it is added once. The callback keeps a pointer to the
        // router, which lives as a static in Router().
        if (listener) return;
        listener = Input::AddPlatformEventListener([this](const SDL_Event& e) { OnEvent(e); });
    }
    void OnEvent(const SDL_Event& e);
};
TextInputRouter& Router() {
    static TextInputRouter r;
    return r;
}

// Without SDL video, the clipboard and SDL's text input are left alone, while focus and editing in
// the field still work.
bool VideoUp() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// Takes three bytes in UTF-8, so caret position 2 in a row of dots is byte 6; UpdateLabel
// therefore looks up the offset in the string it shows.
constexpr const char* kPasswordDot = "●";

// Whether the pad used last is held in a direction: a pad cannot type, so its navigation still
// moves the selection out of a field being edited.
bool PadSteering() {
    const int pad = Input::currentGamepad();
    if (pad == 0) return false;
    for (PadButton b :
         {PadButton::DpadUp, PadButton::DpadDown, PadButton::DpadLeft, PadButton::DpadRight})
        if (Input::GetPadButton(pad, b)) return true;
    const float x = Input::GetPadAxis(pad, PadAxis::LeftX);
    const float y = Input::GetPadAxis(pad, PadAxis::LeftY);
    // 0.36 is 0.6 squared, the same length at which the event system begins to see a direction, so
    // a stick that navigates also releases the keys here.
    return x * x + y * y >= 0.36f;
}

std::string ClipboardText() {
    if (!VideoUp() || !SDL_HasClipboardText()) return {};
    // SDL hands over ownership of this text: it is copied and then freed with SDL_free.
    char* text = SDL_GetClipboardText();
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
}

// Tells the input method where the field is, so its candidate window opens beside it.
void PlaceCandidateWindow(const InputField& f) {
    // Two opposite corners are enough for the rectangle; min, max and fabs below keep it right
    // when the field is turned or mirrored.
    std::array<Vector3, 4> k;
    RectTransform::Of(f.gameObject()).GetWorldCorners(k);
    const Canvas* canvas = f.gameObject().GetComponentInParent<Canvas>();
    const Camera* cam = canvas ? canvas->eventCamera() : nullptr;
    const Vector2 lo = RectTransformUtility::WorldToScreenPoint(cam, k[0]);
    const Vector2 hi = RectTransformUtility::WorldToScreenPoint(cam, k[2]);
    SDL_Rect r;
    // SDL counts in window pixels from the top; the picture sits inside the bars.
    const Rect picture = Screen::pictureRect();
    r.x = static_cast<int>(picture.x + std::min(lo.x, hi.x));
    // Screen points count up from the bottom, so the field's upper edge is subtracted: with a
    // picture 720 high that begins at 40 and an upper edge at 200, y is 40 + 720 - 200 = 560.
    r.y = static_cast<int>(picture.y + Screen::height() - std::max(lo.y, hi.y));
    r.w = static_cast<int>(std::fabs(hi.x - lo.x));
    r.h = static_cast<int>(std::fabs(hi.y - lo.y));
    SDL_SetTextInputRect(&r);
}
}  // namespace

// Friend-less bridge from the router into the field's private editing operations.
struct InputFieldAccess {
    static void Type(InputField& f, const std::string& text);
    static void Compose(InputField& f, const std::string& text);
};

void TextInputRouter::OnEvent(const SDL_Event& e) {
    InputField* f = focused.get();
    // Events that come while no field is being edited are dropped.
    if (!f || !f->isFocused()) return;
    if (e.type == SDL_TEXTINPUT)
        InputFieldAccess::Type(*f, e.text.text);
    else if (e.type == SDL_TEXTEDITING)
        InputFieldAccess::Compose(*f, e.edit.text);
}

void InputFieldAccess::Type(InputField& f, const std::string& text) { f.Insert(text); }
void InputFieldAccess::Compose(InputField& f, const std::string& text) {
    // Each editing event brings the present composition, so it replaces the old one; an empty text
    // ends it.
    f._composition = text;
    f.UpdateLabel();
}

void InputField::SetCharacterLimit(int limit) {
    // 0 means no limit, and negative values become 0.
    _characterLimit = std::max(0, limit);
    // Setting the present text again cuts it to the new limit and notifies only if something was
    // cut.
    SetText(_text);
}

void InputField::SetTextWithoutNotify(std::string text) {
    // Cuts by characters, so no character is split: a limit of 3 turns "héllo" into "hél". The
    // content type is applied in Insert, not here.
    _text = _characterLimit > 0 ? std::string(Utf8::Prefix(text, _characterLimit)) : text;
    // A shorter text may leave the caret past its end.
    _caret = std::clamp(_caret, 0, CharCount(_text));
    UpdateLabel();
}

void InputField::SetText(std::string text) {
    const std::string before = _text;
    SetTextWithoutNotify(std::move(text));
    // Compared after the cut, so a longer text that is cut back to the same content raises no
    // event.
    if (_text != before) onValueChanged.Invoke(_text);
}

bool InputField::Accepts(char32_t c) const {
    // Refuses control characters and delete, so tabs and line breaks do not enter the text.
    if (c < 0x20 || c == 0x7F) return false;
    if (_contentType == ContentType::IntegerNumber) return c >= '0' && c <= '9';
    return true;
}

// Puts text in at the caret and carries on in the overflow field. With a limit of 4 and "12"
// present, inserting "345" adds "34" and leaves "5" for the next field.
void InputField::Insert(const std::string& utf8) {
    _composition.clear();
    std::string add, rest;
    int count = CharCount(_text);
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8::Character c = Utf8::At(utf8, i);
        const std::string_view ch(utf8.data() + i, c.size);
        i += c.size;
        // Tested before the limit, so refused characters take up no room and are not passed on.
        if (!Accepts(c.code)) continue;
        if (_characterLimit > 0 && count >= _characterLimit) {
            rest.append(ch);
            continue;
        }
        add.append(ch);
        ++count;
    }
    if (!add.empty()) {
        _text.insert(ByteOffset(_text, _caret), add);
        _caret += CharCount(add);
        _caretBlinkStart = Time::realtimeSinceStartup();
    }
    UpdateLabel();
    // Called when text, caret and label already agree, as the handler may read or change the
    // field.
    if (!add.empty()) onValueChanged.Invoke(_text);
    // Typing that fills the field goes on in the next one, with what did not fit.
    InputField* next = _overflowField.get();
    const bool full = _characterLimit > 0 && count >= _characterLimit;
    if (!next || next == this || !full || (add.empty() && rest.empty())) return;
    // Selecting the next field deselects this one, which ends its editing and raises onEndEdit.
    // This also happens when the text fits exactly and nothing is left over.
    next->Select();
    // The rest is passed on only if the next field really took focus. That field may fill up too
    // and hand on what remains.
    if (next->isFocused() && !rest.empty()) next->Insert(rest);
}

void InputField::Paste() {
    std::string text = ClipboardText();
    // One line: a copied number often ends in a line break.
    std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
    // Empty if the clipboard held nothing but line breaks.
    if (!text.empty()) Insert(text);
}

void InputField::Backspace() {
    if (_caret <= 0) return;
    // The byte range of the one character before the caret: in "né" with the caret at 2 it is
    // bytes 1 to 3, so both bytes of the é go together.
    const std::size_t from = ByteOffset(_text, _caret - 1), to = ByteOffset(_text, _caret);
    _text.erase(from, to - from);
    --_caret;
    UpdateLabel();
    onValueChanged.Invoke(_text);
}

void InputField::Delete() {
    if (_caret >= CharCount(_text)) return;
    // Removes the character after the caret, so the caret itself stays.
    const std::size_t from = ByteOffset(_text, _caret), to = ByteOffset(_text, _caret + 1);
    _text.erase(from, to - from);
    UpdateLabel();
    onValueChanged.Invoke(_text);
}

void InputField::ActivateInputField() {
    if (_focused || !isActiveAndEnabled() || !IsInteractable()) return;
    auto& r = Router();
    // The other field is closed first because closing stops SDL's text input; done later, it would
    // switch off what is started below.
    if (InputField* other = r.focused.get(); other && other != this) other->DeactivateInputField();
    r.Install();
    r.focused = this;
    _focused = true;
    // Kept for Escape, which puts it back.
    _textAtStart = _text;
    _composition.clear();
    _caret = CharCount(_text);
    _caretBlinkStart = Time::realtimeSinceStartup();
    if (VideoUp()) {
        PlaceCandidateWindow(*this);
        SDL_StartTextInput();
    }
    UpdateLabel();
}

void InputField::DeactivateInputField() {
    if (!_focused) return;
    // Cleared before any callback, so a second call from within onEndEdit returns at once.
    _focused = false;
    _composition.clear();
    auto& r = Router();
    if (r.focused.get() == this) r.focused = nullptr;
    if (VideoUp()) SDL_StopTextInput();
    UpdateLabel();
    // Last, when focus is released and the label is up to date.
    onEndEdit.Invoke(_text);
}

void InputField::OnSelect(BaseEventData& e) {
    Selectable::OnSelect(e);
    ActivateInputField();
}

void InputField::OnDeselect(BaseEventData& e) {
    DeactivateInputField();
    Selectable::OnDeselect(e);
}

void InputField::OnPointerClick(PointerEventData& e) {
    // Needed for a field that is still selected after Enter or Escape, as a click on it brings no
    // new OnSelect.
    if (e.button == PointerButton::Left) ActivateInputField();
}

void InputField::OnSubmit(BaseEventData&) { ActivateInputField(); }

void InputField::OnUpdateSelected(BaseEventData& e) {
    // While the pad steers, the event stays unused and ProcessNavigation can move the selection
    // away.
    if (!_focused || PadSteering()) return;
    // Claims the keys for this frame. Without it, arrows would move the selection, and the Enter
    // that ends editing would go on as a submit and start it again.
    e.Use();
    // Shared by all fields, which works as only one is edited at a time.
    static KeyRepeat back, del, left, right;
    const bool ctrl = Input::GetKey(Key::LeftCtrl) || Input::GetKey(Key::RightCtrl);
    if (ctrl && Input::GetKeyDown(Key::V) && _composition.empty()) {
        Paste();
        return;
    }
    if (Input::GetKeyDown(Key::Enter) || Input::GetKeyDown(Key::NumpadEnter)) {
        DeactivateInputField();
        return;
    }
    if (Input::GetKeyDown(Key::Escape)) {
        // Goes through SetText, so listeners hear that the typed text was undone before onEndEdit
        // reports the restored one.
        SetText(_textAtStart);
        DeactivateInputField();
        return;
    }
    // While composing, the input method owns the editing keys.
    if (!_composition.empty()) return;
    if (back.Fire(Key::Backspace)) Backspace();
    if (del.Fire(Key::Delete)) Delete();
    // Taken after the deletions, which refresh the label themselves; only caret movement is left
    // to handle.
    const int before = _caret;
    if (left.Fire(Key::LeftArrow)) _caret = std::max(0, _caret - 1);
    if (right.Fire(Key::RightArrow)) _caret = std::min(CharCount(_text), _caret + 1);
    if (Input::GetKeyDown(Key::Home)) _caret = 0;
    if (Input::GetKeyDown(Key::End)) _caret = CharCount(_text);
    if (_caret != before) {
        _caretBlinkStart = Time::realtimeSinceStartup();
        UpdateLabel();
    }
}

void InputField::LateUpdate() {
    if (!_focused) return;
    const double t = Time::realtimeSinceStartup() - _caretBlinkStart;
    // Even phases show the caret: 0.6 after the start is phase 1, hidden, and 1.1 is phase 2,
    // visible again. Moving the start to now makes it visible at once.
    const bool visible = static_cast<long>(t / kBlinkPeriod) % 2 == 0;
    if (visible != _caretVisible) {
        _caretVisible = visible;
        UpdateLabel();
    }
}

void InputField::OnDisable() {
    // Leaving the screen ends typing quietly; the text stays as typed.
    if (_focused) {
        // Done by hand instead of through DeactivateInputField, which would raise onEndEdit.
        _focused = false;
        _composition.clear();
        auto& r = Router();
        if (r.focused.get() == this) r.focused = nullptr;
        if (VideoUp()) SDL_StopTextInput();
    }
    Selectable::OnDisable();
}

void InputField::UpdateLabel() {
    std::string shown = _text;
    if (_contentType == ContentType::Password) {
        shown.clear();
        // One dot for each character, so the caret index holds for the dots as well.
        for (int i = CharCount(_text); i > 0; --i) shown += kPasswordDot;
    }
    if (Text* label = _textComponent.get()) {
        std::string s = shown;
        if (_focused) {
            const int caretInShown = _caret;
            const std::size_t at = ByteOffset(s, caretInShown);
            s.insert(at, _composition);
            // The caret stands after the composition: "abcd" with the caret at 2 and "xy" being
            // composed shows "abxycd" with the caret at 4. An index of -1 hides it.
            label->SetCaretIndex(_caretVisible ? caretInShown + CharCount(_composition) : -1);
        } else {
            label->SetCaretIndex(-1);
        }
        // Typed markup must appear as typed.
        label->SetRichText(false);
        label->SetScrollsInRect(true);  // never runs out of the field
        label->SetText(s);
    }
    // The hint also goes away while the first characters are still being composed.
    if (Graphic* p = _placeholder.get()) p->SetEnabled(_text.empty() && _composition.empty());
}

}  // namespace engine
