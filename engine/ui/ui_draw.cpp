// Drawing of canvases through the render layer: overlays in the overlay pass (screen pixels),
// world canvases in the world pass (world units through the camera).
#include <algorithm>
#include <cmath>

#include "engine/core/utf8.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_internal.h"

namespace engine {

namespace {
// Scaled by the transform's vertical scale when drawn, so the caret thickens along with the text.
constexpr float kCaretWidth = 3;  // design units

// Turns counter-clockwise in a y-up frame: (1, 0) by 90 degrees gives (0, 1).
Vector2 Rotate(Vector2 v, float degrees) {
    const float r = degrees * Mathf::PI / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

Color Mul(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// A null camera stands for the overlay pass throughout this file, so the camera argument alone
// picks pixels or world units.
DrawSpace SpaceFor(const Camera* cam) { return cam ? DrawSpace::World : DrawSpace::Pixels; }

void DrawCanvas(Canvas& canvas, const Camera* cam) {
    ui_internal::ForEachGraphic(canvas, [&](Graphic& g) { UiPass::Draw(g, cam); });
}

// Holds the canvas by reference, so the canvas must outlive its drawer. Every condition is tested
// again on each draw, which lets a canvas be disabled or moved under another one without
// registering anew.
struct CanvasDrawer : WorldDrawer {
    explicit CanvasDrawer(Canvas& c) : canvas(c) {}
    const std::string& sortingLayerName() const override { return canvas.sortingLayerName(); }
    int sortingOrder() const override { return canvas.sortingOrder(); }
    void DrawWorld(const Camera& camera) override {
        // A canvas given its own camera draws only through that one.
        if (Camera* own = canvas.worldCamera(); own && own != &camera) return;
        // RootCanvases leaves out inactive canvases too; returning here spares building and
        // sorting that list for one that is off.
        if (!canvas.isActiveAndEnabled()) return;
        // Nested canvases draw as part of their root.
        const auto roots = ui_internal::RootCanvases();
        // The root's tree walk already visits the graphics of nested canvases, so drawing them
        // here as well would paint them twice.
        if (std::find(roots.begin(), roots.end(), &canvas) == roots.end()) return;
        DrawCanvas(canvas, &camera);
    }
    Canvas& canvas;
};
}  // namespace

namespace ui_internal {

std::unique_ptr<WorldDrawer> MakeWorldDrawer(Canvas& canvas) {
    return std::make_unique<CanvasDrawer>(canvas);
}

void DrawOverlays() {
    // The list comes back to front, so drawing in its order puts higher sorting orders on top.
    for (Canvas* c : RootCanvases())
        if (c->renderMode() == Canvas::RenderMode::ScreenSpaceOverlay) DrawCanvas(*c, nullptr);
}

}  // namespace ui_internal

// ---------------------------------------------------------------- Image

void Image::SetNativeSize() {
    if (!_sprite) return;
    auto& r = rectTransform();
    // A sprite 200 pixels wide at 100 pixels per unit becomes 2 * kUnitsPerWorldUnit wide.
    const Vector2 s = _sprite->size() * (Canvas::kUnitsPerWorldUnit / _sprite->pixelsPerUnit());
    r.SetAnchorMax(r.anchorMin());
    r.SetSizeDelta(s);
}

void Image::Draw(const Camera* cam) {
    Color c = DrawnColor();
    const Material* m = material().get();
    if (m) c = Mul(c, m->color());
    // Tested after the material's tint, so either alpha at zero skips the whole image, backdrop
    // included.
    if (c.a <= 0) return;
    // The material's sprite wins over the image's own. The result can still be null, which is why
    // slicing below checks it.
    const Sprite* sprite = m && m->sprite() ? m->sprite().get() : _sprite.get();
    const RectTransform& rt = rectTransform();
    const Rect r = rt.rect();
    const Vector3 scale = transform().lossyScale();
    Quad q;
    q.sprite = sprite;
    q.position = transform().position();
    // Size takes the magnitude of the scale and the flips take its sign: width 10 at scale -2
    // gives a quad 20 wide with flipX set.
    q.size = {r.width * std::fabs(scale.x), r.height * std::fabs(scale.y)};
    q.pivot = rt.pivot();
    q.rotation = transform().rotation();
    q.color = c;
    q.flipX = scale.x < 0;
    q.flipY = scale.y < 0;
    if (_type == Type::Sliced && sprite) {
        q.sliced = true;
        q.borderUnitsPerPixel =
            Canvas::kUnitsPerWorldUnit / sprite->pixelsPerUnit() * std::fabs(scale.x);
    }
    q.space = SpaceFor(cam);
    q.camera = cam;
    if (m && m->backdrop()) {
        // The backdrop copies the finished quad, so it shares place, tint and flips, and it is
        // drawn first to lie beneath the image. Slicing is turned off because the border scale was
        // worked out for the other sprite.
        Quad glow = q;
        glow.sprite = m->backdrop().get();
        glow.sliced = false;
        Draw::DrawQuad(glow);
    }
    Draw::DrawQuad(q);
}

// ---------------------------------------------------------------- Text

void Text::ScrollIntoRect(std::string& line, int& caret, float room, const TextStyle& style,
                          DrawSpace space, const Camera* cam) {
    const auto width = [&](const std::string& s) {
        return s.empty() ? 0.f : Draw::MeasureText(s, style, space, cam).x;
    };
    // Text of several lines, or text that already fits, keeps both its content and its caret.
    if (line.find('\n') != std::string::npos || width(line) <= room) return;
    // The caret counts characters, not bytes, so the line is cut at character bounds. These views
    // point into `line`, which must stay unchanged until the final join has built its own string.
    const std::vector<std::string_view> chars = Utf8::Split(line);
    const auto join = [&](int from, int to) {
        std::string s;
        for (int i = from; i < to; ++i) s += chars[static_cast<std::size_t>(i)];
        return s;
    };
    // The window kept is [first, last). With ten equally wide characters, room for six and the
    // caret at 8, first moves to 2, last drops to 8 and the caret becomes 6. A negative caret
    // skips the first loop, so only the tail is cut.
    int first = 0, last = static_cast<int>(chars.size());
    // The caret stays in sight: what lies before it goes first, then what lies after it.
    while (caret > first && width(join(first, caret)) > room) ++first;
    while (last > first && width(join(first, last)) > room) --last;
    line = join(first, last);
    if (caret >= 0) caret = std::clamp(caret - first, 0, last - first);
}

void Text::Draw(const Camera* cam) {
    const Color base = DrawnColor();
    if (base.a <= 0) return;
    const DrawSpace space = SpaceFor(cam);
    const RectTransform& rt = rectTransform();
    const Rect r = rt.rect();
    // The vertical scale alone sizes the text, and the rectangle's width is multiplied by the same
    // factor wherever the two are compared.
    const float scale = std::fabs(transform().lossyScale().y);
    const float rotation = transform().rotation();

    // Fractions of the rectangle: ax runs from left to right, ay from bottom to top. They place
    // the anchor point and also serve as the pivot of the text block.
    float ax = 0.5f, ay = 0.5f;
    switch (_alignment) {
        case TextAnchor::UpperLeft:
            ax = 0;
            ay = 1;
            break;
        case TextAnchor::UpperCenter:
            ax = 0.5f;
            ay = 1;
            break;
        case TextAnchor::UpperRight:
            ax = 1;
            ay = 1;
            break;
        case TextAnchor::MiddleLeft:
            ax = 0;
            ay = 0.5f;
            break;
        case TextAnchor::MiddleCenter:
            ax = 0.5f;
            ay = 0.5f;
            break;
        case TextAnchor::MiddleRight:
            ax = 1;
            ay = 0.5f;
            break;
        case TextAnchor::LowerLeft:
            ax = 0;
            ay = 0;
            break;
        case TextAnchor::LowerCenter:
            ax = 0.5f;
            ay = 0;
            break;
        case TextAnchor::LowerRight:
            ax = 1;
            ay = 0;
            break;
    }
    const Vector3 anchor3 =
        transform().TransformPoint({r.x + r.width * ax, r.y + r.height * ay, 0});
    const Vector2 anchor{anchor3.x, anchor3.y};
    // Exact comparison works because ax is only ever assigned 0, 0.5 or 1.
    const TextAlign align =
        ax == 0 ? TextAlign::Left : (ax == 1 ? TextAlign::Right : TextAlign::Center);

    auto styleFor = [&](const Run& run) {
        TextStyle st;
        st.size = run.size * scale;
        st.bold = run.bold;
        st.align = align;
        st.lineSpacing = _lineSpacing;
        return st;
    };

    const auto runs = Parse(_text, _richText, _fontSize);
    // An empty list also passes this test, so the styled layout further down can rely on
    // runs.front().
    const bool oneStyle = std::all_of(runs.begin(), runs.end(), [&](const Run& run) {
        return run.color == Color::White() && run.size == _fontSize && !run.bold;
    });

    if (oneStyle) {
        std::string plain;
        for (const Run& run : runs) {
            if (run.newLine) plain += '\n';
            plain += run.text;
        }
        TextStyle st = styleFor(Run{{}, Color::White(), _fontSize, false, false});
        // The caret and best-fit paths measure the text unwrapped, so either one sets the wrap
        // width to 0.
        st.wrapWidth = _wrap && _caretIndex < 0 && !_bestFit ? r.width * scale : 0;
        if (_bestFit && !plain.empty()) {
            // Glyphs do not scale exactly with the size (hinting, whole pixels): measure again
            // after each step down.
            for (int step = 0; step < 4; ++step) {
                const Vector2 m = Draw::MeasureText(plain, st, space, cam);
                // The tighter axis decides, and the cap at 1 means text only shrinks. Text 200
                // wide in a room of 100 gives k = 0.5; if it then measures 102, the next step
                // multiplies by about 0.98 * 0.98 to get clear of the edge.
                const float k = std::min({1.f, m.x > 0 ? r.width * scale / m.x : 1.f,
                                          m.y > 0 ? r.height * scale / m.y : 1.f});
                if (k >= 1) break;
                st.size *= step == 0 ? k : k * 0.98f;
            }
        }
        // A copy, because scrolling shifts it to match the shortened text while _caretIndex keeps
        // its place in the full text.
        int caret = _caretIndex;
        if (_scrollsInRect) ScrollIntoRect(plain, caret, r.width * scale, st, space, cam);
        _drawnSize = {};
        if (!plain.empty()) {
            Draw::DrawText(plain, st, anchor, base, {ax, ay}, rotation, space, cam);
            // Divided by the scale to store the size in the rectangle's own units; a zero scale
            // stores zero instead of dividing by it.
            _drawnSize = Draw::MeasureText(plain, st, space, cam) * (scale > 0 ? 1 / scale : 0);
        }
        if (caret >= 0 && plain.find('\n') == std::string::npos) {
            // The caret stands after the first `caret` characters of the one line.
            const std::size_t bytes = Utf8::ByteOffset(plain, static_cast<std::size_t>(caret));
            const float full = plain.empty() ? 0 : Draw::MeasureText(plain, st, space, cam).x;
            const float before =
                bytes == 0 ? 0 : Draw::MeasureText(plain.substr(0, bytes), st, space, cam).x;
            const FontMetrics fm = Draw::GetFontMetrics(st, space, cam);
            const float h = fm.lineHeight > 0 ? fm.lineHeight : st.size;
            // Offset from the anchor to the caret's centre before turning. Centred text 100 wide
            // with 30 before the caret gives -50 + 30 = -20; top alignment gives -h / 2, the
            // middle of a line hanging from the anchor.
            const Vector2 offset{-ax * full + before, (0.5f - ay) * h};
            Quad q;
            q.position = anchor + Rotate(offset, rotation);
            q.size = {kCaretWidth * scale, h};
            q.pivot = {0.5f, 0.5f};
            q.rotation = rotation;
            q.color = base;
            q.space = space;
            q.camera = cam;
            Draw::DrawQuad(q);
        }
        return;
    }

    // Styled runs: laid out line by line without wrapping, on a shared baseline.
    struct Placed {
        // Points into `runs`, which must stay alive and unmodified until the drawing loop ends.
        const Run* run;
        TextStyle style;
        Vector2 size;
        float ascent;
    };
    struct Line {
        std::vector<Placed> runs;
        float width = 0, height = 0, ascent = 0;
    };
    std::vector<Line> lines(1);
    for (const Run& run : runs) {
        // The line opens before the empty-text check, so a run holding nothing but a break still
        // yields a blank line.
        if (run.newLine) lines.emplace_back();
        if (run.text.empty()) continue;
        TextStyle st = styleFor(run);
        // Each run is drawn from its own left edge; the alignment is applied to the whole line
        // when x is computed.
        st.align = TextAlign::Left;
        const float ascent = Draw::GetFontMetrics(st, space, cam).ascent;
        lines.back().runs.push_back(
            {&run, st, Draw::MeasureText(run.text, st, space, cam), ascent});
    }
    Vector2 block{0, 0};
    for (Line& line : lines) {
        for (const Placed& p : line.runs) {
            line.width += p.size.x;
            line.height = std::max(line.height, p.size.y);
            line.ascent = std::max(line.ascent, p.ascent);
        }
        // A blank line has nothing to measure and borrows the line height of the first run's
        // style.
        if (line.runs.empty())
            line.height = Draw::GetFontMetrics(styleFor(runs.front()), space, cam).lineHeight;
        line.height *= _lineSpacing;
        block.x = std::max(block.x, line.width);
        block.y += line.height;
    }
    // Offsets from the anchor in the unturned frame, y up.
    float top = (1 - ay) * block.y;
    for (const Line& line : lines) {
        float x = -ax * block.x + (block.x - line.width) * ax;
        for (const Placed& p : line.runs) {
            // Runs hang from their top edge, so a smaller one is lowered by the difference in
            // ascent: 12 in a line of 20 moves down 8, and the baselines meet.
            const Vector2 offset{x, top - (line.ascent - p.ascent)};
            Draw::DrawText(p.run->text, p.style, anchor + Rotate(offset, rotation),
                           Mul(base, p.run->color), {0, 1}, rotation, space, cam);
            x += p.size.x;
        }
        top -= line.height;
    }
}

}  // namespace engine
