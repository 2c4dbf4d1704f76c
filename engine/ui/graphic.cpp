// Graphics: the shared base, images and text labels (layout and styles; drawing goes through
// the render layer in ui_draw.cpp).
#include <algorithm>
#include <cstdlib>

#include "engine/ui/ui.h"
#include "engine/ui/ui_internal.h"

namespace engine {

namespace {
// Keeps the list of enabled graphics, works out the colour each is drawn with, and splits label
// text into styled runs. A graphic joins the list in OnEnable and leaves it in OnDisable or its
// destructor, so the list holds plain pointers and owns nothing. CrossFadeColor moves _tint, at
// once or through a tween, and DrawnColor combines that tint with the graphic's own colour and the
// alpha of its canvas groups. Text::Parse uses none of this state; it works only from its
// arguments.
std::vector<Graphic*>& Graphics() {
    static std::vector<Graphic*> list;
    return list;
}
}  // namespace

// This is the live list, so enabling or disabling a graphic inside a loop over it invalidates the
// loop's iterators.
const std::vector<Graphic*>& Graphic::allGraphics() { return Graphics(); }

void Graphic::Awake() {
    RectTransform::Of(gameObject());
    ui_internal::EnsureSystem();
}

void Graphic::OnEnable() {
    auto& l = Graphics();
    // The search keeps one entry per graphic even if OnEnable runs again.
    if (std::find(l.begin(), l.end(), this) == l.end()) l.push_back(this);
}

void Graphic::OnDisable() {
    std::erase(Graphics(), this);
    _depth = -1;
}

Graphic::~Graphic() {
    std::erase(Graphics(), this);
    // The tween's lambdas capture this, so it has to be stopped before the object's memory goes.
    if (_tintTween) _tintTween->Kill();
}

RectTransform& Graphic::rectTransform() const { return RectTransform::Of(gameObject()); }

Canvas* Graphic::canvas() const { return gameObject().GetComponentInParent<Canvas>(); }

void Graphic::CrossFadeColor(Color target, float duration, bool ignoreTimeScale) {
    // An earlier fade must end first, or two tweens would write _tint in turn.
    if (_tintTween) _tintTween->Kill();
    _tintTween.reset();
    // With no time to fade, or while inactive, the tint jumps to its target and no tween is made.
    if (duration <= 0 || !isActiveAndEnabled()) {
        _tint = target;
        return;
    }
    _tintTween =
        Tweens::To([this] { return _tint; }, [this](Color c) { _tint = c; }, target, duration)
            ->SetEase(Ease::Linear)
            ->SetUpdate(ignoreTimeScale)
            ->SetLink(gameObject());
}

// The factors multiply: a colour alpha of 0.8, a tint alpha of 0.5 and a group alpha of 0.5 draw
// at 0.2.
Color Graphic::DrawnColor() const {
    Color c{_color.r * _tint.r, _color.g * _tint.g, _color.b * _tint.b, _color.a * _tint.a};
    c.a *= CanvasGroup::EffectiveAlpha(gameObject());
    return c;
}

bool Graphic::Raycast(Vector2 screenPoint, const Camera* camera) const {
    return rectTransform().ContainsScreenPoint(screenPoint, camera);
}

// ---------------------------------------------------------------- Text

void Text::SetText(std::string text) { _text = std::move(text); }

namespace {
// Takes RRGGBB or RRGGBBAA in either letter case; "FF8000" gives 1, 0.502, 0 and alpha 1. On
// failure out is left untouched.
bool ParseHexColor(std::string_view hex, Color& out) {
    if (hex.size() != 6 && hex.size() != 8) return false;
    unsigned v[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < hex.size() / 2; ++i) {
        unsigned byte = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = hex[i * 2 + k];
            byte <<= 4;
            if (c >= '0' && c <= '9')
                byte |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                byte |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                byte |= static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
        }
        v[i] = byte;
    }
    out = {v[0] / 255.0f, v[1] / 255.0f, v[2] / 255.0f, v[3] / 255.0f};
    return true;
}
}  // namespace

std::vector<Text::Run> Text::Parse(const std::string& text, bool richText, float fontSize) {
    std::vector<Run> runs;
    // The bottom entry of each stack is the default style and is never popped, so back() is valid
    // even after stray closing tags.
    std::vector<Color> colors{Color::White()};
    std::vector<float> sizes{fontSize};
    int bold = 0;
    bool newLine = false;
    std::string piece;
    auto flush = [&] {
        // A pending line break is emitted even without text, so "a\n\nb" yields "a", an empty run
        // and "b", the last two marked newLine.
        if (piece.empty() && !newLine) return;
        runs.push_back({piece, colors.back(), sizes.back(), bold > 0, newLine});
        piece.clear();
        newLine = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            // Text before the break is flushed first; the flag then belongs to the run that starts
            // the next line.
            flush();
            newLine = true;
            continue;
        }
        if (richText && c == '<') {
            const std::size_t end = text.find('>', i);
            if (end != std::string::npos) {
                const std::string_view tag(text.data() + i + 1, end - i - 1);
                bool known = true;
                Color col;
                // Every recognised tag flushes before changing the style, so text already gathered
                // keeps the old one.
                if (tag.starts_with("color=#") && ParseHexColor(tag.substr(7), col)) {
                    flush();
                    colors.push_back(col);
                } else if (tag == "/color") {
                    flush();
                    if (colors.size() > 1) colors.pop_back();
                } else if (tag.starts_with("size=")) {
                    char* stop = nullptr;
                    const std::string num(tag.substr(5));
                    const float s = std::strtof(num.c_str(), &stop);
                    // The whole value must be a positive number; "size=12x" and "size=" both fail
                    // and stay visible as text.
                    if (stop && *stop == '\0' && s > 0) {
                        flush();
                        sizes.push_back(s);
                    } else {
                        known = false;
                    }
                } else if (tag == "/size") {
                    flush();
                    if (sizes.size() > 1) sizes.pop_back();
                } else if (tag == "b") {
                    flush();
                    ++bold;
                } else if (tag == "/b") {
                    flush();
                    if (bold > 0) --bold;
                } else {
                    known = false;
                }
                if (known) {
                    // Jumps to the '>', which the loop's increment then steps over.
                    i = end;
                    continue;
                }
            }
        }
        // An unknown tag or an unclosed '<' arrives here too, and its characters are kept
        // literally.
        piece += c;
    }
    flush();
    return runs;
}

}  // namespace engine
