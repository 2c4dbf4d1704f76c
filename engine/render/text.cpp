// Text: fonts found through fontconfig, lines laid out and rasterised by SDL_ttf, cached by
// (text, size, font, layout) so an unchanged label costs a hash look-up per frame.
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "engine/core/utf8.h"
#include "engine/render/render_internal.h"

namespace engine::render_detail {
namespace {

// Turns a string and a style into measured lines and then into a white texture. MakeTextKey rounds
// the style to whole pixels, GetTextBlock finds or lays out the block for that key, and
// GetTextTexture rasterises it when a renderer first needs it. Font matches, opened fonts and
// blocks sit in static tables without locks; the fonts stay open, while EvictText removes blocks
// together with their textures. The default pattern is written into the key, so a key stands for
// one definite font request.
std::string& DefaultFont() {
    static std::string pattern = ":lang=ja";
    return pattern;
}

// The font file fontconfig picks for a pattern (an empty path when there is none).
const FontFile& MatchFont(const std::string& pattern) {
    // Failed matches are stored too, with an empty path, so a font installed later is not noticed
    // while the program runs. Map nodes do not move, so the returned references stay valid as
    // entries are added.
    static std::map<std::string, FontFile> matched;
    if (auto it = matched.find(pattern); it != matched.end()) return it->second;
    FontFile file;
    if (FcInit()) {
        FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
        if (pat) {
            // Fontconfig expects both substitutions before a match, as they apply the user's rules
            // and fill in defaults.
            FcConfigSubstitute(nullptr, pat, FcMatchPattern);
            FcDefaultSubstitute(pat);
            FcResult result = FcResultNoMatch;
            FcPattern* match = FcFontMatch(nullptr, pat, &result);
            if (match) {
                FcChar8* path = nullptr;
                // The string belongs to the match, so it is copied into the file before the
                // pattern is destroyed.
                if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
                    file.path = reinterpret_cast<const char*>(path);
                int index = 0;
                // A font collection holds several faces in one file; the index says which one to
                // open.
                if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch)
                    file.index = index;
                FcPatternDestroy(match);
            }
            FcPatternDestroy(pat);
        }
    }
    if (file.path.empty())
        ReportOnce("font:" + pattern, "No font found for \"" + pattern +
                                          "\": install fonts-vlgothic; text is not drawn");
    return matched.emplace(pattern, file).first->second;
}

// Every face fontconfig knows, nearest to `pattern` first, that SDL_ttf draws at any size:
// outline faces, not colour bitmaps (which it draws at their one size, untinted). Asked for
// only once some text needs a glyph its own face lacks.
const FcFontSet* FallbackFaces(const std::string& pattern) {
    static std::map<std::string, FcFontSet*> sets;
    if (auto it = sets.find(pattern); it != sets.end()) return it->second;
    FcFontSet* kept = FcFontSetCreate();
    if (FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()))) {
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult result = FcResultNoMatch;
        FcFontSet* sorted = FcFontSort(nullptr, pat, FcFalse, nullptr, &result);
        for (int i = 0; sorted && i < sorted->nfont; ++i) {
            FcPattern* face = sorted->fonts[i];
            FcBool outline = FcFalse, colour = FcFalse;
            FcCharSet* chars = nullptr;
            FcChar8* path = nullptr;
            if (FcPatternGetBool(face, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline ||
                (FcPatternGetBool(face, FC_COLOR, 0, &colour) == FcResultMatch && colour) ||
                FcPatternGetCharSet(face, FC_CHARSET, 0, &chars) != FcResultMatch ||
                FcPatternGetString(face, FC_FILE, 0, &path) != FcResultMatch)
                continue;
            FcPatternReference(face);
            FcFontSetAdd(kept, face);
        }
        if (sorted) FcFontSetDestroy(sorted);
        FcPatternDestroy(pat);
    }
    return sets.emplace(pattern, kept).first->second;
}

FontFile FileOf(FcPattern* face) {
    FontFile file;
    FcChar8* path = nullptr;
    if (FcPatternGetString(face, FC_FILE, 0, &path) == FcResultMatch && path)
        file.path = reinterpret_cast<const char*>(path);
    int index = 0;
    if (FcPatternGetInteger(face, FC_INDEX, 0, &index) == FcResultMatch) file.index = index;
    return file;
}

// The nearest fallback face that has every one of `chars`; an empty path when none has.
FontFile FaceCovering(const std::string& pattern, const std::u32string& chars) {
    const FcFontSet* faces = FallbackFaces(pattern);
    for (int i = 0; i < faces->nfont; ++i) {
        FcCharSet* has = nullptr;
        FcPatternGetCharSet(faces->fonts[i], FC_CHARSET, 0, &has);
        bool all = true;
        for (char32_t c : chars) all = all && FcCharSetHasChar(has, static_cast<FcChar32>(c));
        if (all) return FileOf(faces->fonts[i]);
    }
    return {};
}

// Bold is part of the key because the style is set on the opened font itself; sharing one handle
// would make plain text bold as well.
struct FontKey {
    std::string path;
    int index = 0, pixelSize = 0;
    bool bold = false;
    auto operator<=>(const FontKey&) const = default;
};

TTF_Font* OpenFontFile(const FontFile& file, int pixelSize, bool bold) {
    static std::map<FontKey, TTF_Font*> fonts;
    if (file.path.empty() || pixelSize <= 0) return nullptr;
    // The library starts at the first font request. A failed start is not cached, so the next call
    // tries again.
    if (!TTF_WasInit() && TTF_Init() != 0) {
        ReportOnce("ttf", std::string("Could not start the text renderer: ") + TTF_GetError());
        return nullptr;
    }
    const FontKey key{file.path, file.index, pixelSize, bold};
    if (auto it = fonts.find(key); it != fonts.end()) return it->second;
    TTF_Font* font = TTF_OpenFontIndex(file.path.c_str(), pixelSize, file.index);
    if (!font) {
        ReportOnce("fontopen:" + file.path,
                   "Could not open the font " + file.path + ": " + TTF_GetError());
    } else {
        TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
        if (bold) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    }
    // A null font is stored as well, so a file that fails to open is not tried again at that size
    // and style.
    fonts.emplace(key, font);
    return font;
}

// Opens the pattern's own font with no fallback for missing glyphs, which suits metrics that do
// not depend on a text.
TTF_Font* OpenFont(const std::string& pattern, int pixelSize, bool bold) {
    return OpenFontFile(MatchFont(pattern), pixelSize, bold);
}

// Joiners, variation selectors and the like: drawn by no face, they go with the character
// before them.
bool Invisible(char32_t c) {
    return c < 0x20 || c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x206F) ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// The script of a character (HarfBuzz's tag); common and inherited ones (spaces, digits,
// marks) take the script of the text around them.
hb_script_t ScriptOf(char32_t c) {
    return hb_unicode_script(hb_unicode_funcs_get_default(), static_cast<hb_codepoint_t>(c));
}
bool Neutral(hb_script_t s) {
    return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}
bool RightToLeft(std::uint32_t script) {
    return hb_script_get_horizontal_direction(static_cast<hb_script_t>(script)) == HB_DIRECTION_RTL;
}

// The faces a text is set in. Its own face when that has every glyph; else the nearest face
// that has them all (Chinese in a Japanese face), so a name keeps one look; else, character by
// character, its own face where it has the glyph and the nearest that has it where not
// (a name in Latin, Cyrillic and CJK with an emoji). What no face has comes out as its own
// face's box.
class TextFaces {
  public:
    TextFaces(const std::string& pattern, std::string_view text, TTF_Font* primaryFont)
        : _pattern(pattern), _primary(MatchFont(pattern)), _font(primaryFont) {
        std::u32string missing, all;
        for (char32_t c : Utf8::CodePoints(text)) {
            if (Invisible(c)) continue;
            all.push_back(c);
            if (!TTF_GlyphIsProvided32(_font, c)) missing.push_back(c);
        }
        if (missing.empty()) return;
        _whole = FaceCovering(pattern, all);
        _perCharacter = _whole.path.empty();
    }
    const FontFile& primary() const { return _primary; }
    // The face whose line spacing the text keeps.
    const FontFile& lineFace() const { return _whole.path.empty() ? _primary : _whole; }

    // `text` cut where the face or the direction changes; each piece shaped as the script of
    // its first letter.
    std::vector<TextBlock::Piece> Pieces(std::string_view text) const {
        std::vector<TextBlock::Piece> out;
        for (std::size_t at = 0; at < text.size();) {
            const Utf8::Character character = Utf8::At(text, at);
            const std::string_view bytes = text.substr(at, character.size);
            at += character.size;
            const char32_t c = character.code;
            const hb_script_t script = ScriptOf(c);
            TextBlock::Piece* last = out.empty() ? nullptr : &out.back();
            const bool rtl = Neutral(script) ? last && RightToLeft(last->script)
                                             : RightToLeft(static_cast<std::uint32_t>(script));
            // A space or digit stays in the face around it when that face has it.
            const bool same =
                last && (FaceOf(c) == last->font || (Neutral(script) && Has(last->font, c)));
            if (last && (Invisible(c) || (rtl == RightToLeft(last->script) && same))) {
                last->text += bytes;
                if (Neutral(static_cast<hb_script_t>(last->script)))
                    last->script = static_cast<std::uint32_t>(script);
                continue;
            }
            out.push_back({FaceOf(c), std::string(bytes), static_cast<std::uint32_t>(script)});
        }
        // Spaces ending a right-to-left stretch that left-to-right text (or the end) follows
        // belong to the line's own direction, left to right.
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (!RightToLeft(out[i].script)) continue;
            if (i + 1 < out.size() && RightToLeft(out[i + 1].script)) continue;
            const std::size_t keep = out[i].text.find_last_not_of(' ') + 1;
            if (keep == 0 || keep == out[i].text.size()) continue;
            TextBlock::Piece spaces{out[i].font, out[i].text.substr(keep), HB_SCRIPT_COMMON};
            out[i].text.resize(keep);
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(spaces));
        }
        return out;
    }

  private:
    static bool Has(const FontFile& face, char32_t c) {
        TTF_Font* font = OpenFontFile(face, 16, false);
        return font && TTF_GlyphIsProvided32(font, c);
    }
    FontFile FaceOf(char32_t c) const {
        if (!_whole.path.empty()) return _whole;
        if (!_perCharacter || TTF_GlyphIsProvided32(_font, c)) return _primary;
        static std::map<std::pair<std::string, char32_t>, FontFile> faces;
        const auto key = std::make_pair(_pattern, c);
        auto it = faces.find(key);
        if (it == faces.end()) it = faces.emplace(key, FaceCovering(_pattern, {c})).first;
        return it->second.path.empty() ? _primary : it->second;
    }

    std::string _pattern;
    FontFile _primary;
    TTF_Font* _font;
    FontFile _whole;  // one face for the whole text, when its own lacks glyphs
    bool _perCharacter = false;
};

// The face of a piece at the text's size, shaped for the piece's script and direction.
TTF_Font* PieceFont(const TextBlock::Piece& piece, int pixelSize, bool bold) {
    TTF_Font* font = OpenFontFile(piece.font, pixelSize, bold);
    if (!font) return nullptr;
    const auto script = static_cast<hb_script_t>(piece.script);
    if (Neutral(script)) {
        TTF_SetFontScriptName(font, "Zyyy");
        TTF_SetFontDirection(font, TTF_DIRECTION_LTR);
        return font;
    }
    char tag[5] = {};
    hb_tag_to_string(hb_script_to_iso15924_tag(script), tag);
    TTF_SetFontScriptName(font, tag);
    TTF_SetFontDirection(font, RightToLeft(piece.script) ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
    return font;
}

// A line's pieces side by side on one baseline, the own face's unless a taller face needs
// more room above it. Its height can exceed the face's, since some glyphs reach below the
// stated descent.
TextBlock::Line LayLine(const TextFaces& faces, std::string_view text, int pixelSize, bool bold) {
    TextBlock::Line line;
    line.pieces = faces.Pieces(text);
    int baseline = 0;
    if (TTF_Font* own = OpenFontFile(faces.lineFace(), pixelSize, bold))
        baseline = TTF_FontAscent(own);
    for (const TextBlock::Piece& p : line.pieces)
        if (TTF_Font* f = PieceFont(p, pixelSize, bold))
            baseline = std::max(baseline, TTF_FontAscent(f));
    std::vector<int> widths;
    for (TextBlock::Piece& p : line.pieces) {
        TTF_Font* f = PieceFont(p, pixelSize, bold);
        int w = 0, h = 0;
        if (f && TTF_SizeUTF8(f, p.text.c_str(), &w, &h) == 0) {
            p.y = baseline - TTF_FontAscent(f);
            line.height = std::max(line.height, p.y + h);
        }
        widths.push_back(w);
    }
    // Left to right, except that pieces running right to left (a Hebrew name in two faces)
    // stand in the other order among themselves.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < line.pieces.size();) {
        if (!RightToLeft(line.pieces[i].script)) {
            order.push_back(i++);
            continue;
        }
        std::size_t end = i + 1;
        while (end < line.pieces.size() && RightToLeft(line.pieces[end].script)) ++end;
        for (std::size_t k = end; k-- > i;) order.push_back(k);
        i = end;
    }
    for (std::size_t k : order) {
        line.pieces[k].x = line.width;
        line.width += widths[k];
    }
    return line;
}

// Code points of `text` that fit in `pixels`.
int FittingChars(const TextFaces& faces, const std::string& text, int pixels, int pixelSize,
                 bool bold) {
    const auto pieces = faces.Pieces(text);
    if (pieces.size() == 1) {  // one face: its own measure
        int extent = 0, count = 0;
        TTF_Font* font = PieceFont(pieces.front(), pixelSize, bold);
        if (font && TTF_MeasureUTF8(font, text.c_str(), pixels, &extent, &count) == 0) return count;
        return static_cast<int>(Utf8::Count(text));
    }
    int lo = 0, hi = static_cast<int>(Utf8::Count(text));
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        const std::string head =
            text.substr(0, Utf8::ByteOffset(text, static_cast<std::size_t>(mid)));
        if (LayLine(faces, head, pixelSize, bold).width <= pixels)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Greedy breaking: the longest head that fits, cut after its last space when it has one
// (words stay whole), else at the last character that fits (text without spaces).
void BreakParagraph(const TextFaces& faces, std::string_view paragraph, int wrapPixels,
                    int pixelSize, bool bold, std::vector<std::string>& lines) {
    if (wrapPixels <= 0 || paragraph.empty()) {
        lines.emplace_back(paragraph);
        return;
    }
    std::string_view rest = paragraph;
    while (!rest.empty()) {
        const int count = FittingChars(faces, std::string(rest), wrapPixels, pixelSize, bold);
        std::size_t cut = Utf8::ByteOffset(rest, static_cast<std::size_t>(std::max(0, count)));
        if (cut >= rest.size()) {
            lines.emplace_back(rest);
            return;
        }
        const std::size_t space = rest.substr(0, cut + 1).rfind(' ');
        if (space != std::string_view::npos && space > 0) cut = space;
        if (cut == 0) cut = Utf8::ByteOffset(rest, 1);  // one character wider than the line
        lines.emplace_back(rest.substr(0, cut));
        rest.remove_prefix(cut);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
}

struct TextCache {
    std::unordered_map<TextKey, TextBlock, TextKeyHash> blocks;
};
TextCache& Cache() {
    static TextCache c;
    return c;
}

// ForgetTexture runs while the handle is still valid. Clearing both fields makes a second call
// harmless.
void FreeTexture(TextBlock& b) {
    if (b.texture) {
        ForgetTexture(b.texture);
        SDL_DestroyTexture(b.texture);
    }
    b.texture = nullptr;
    b.owner = nullptr;
}

}  // namespace

std::size_t TextKeyHash::operator()(const TextKey& k) const {
    std::size_t h = std::hash<std::string>()(k.text);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>()(k.font));
    mix(static_cast<std::size_t>(k.pixelSize));
    mix(static_cast<std::size_t>(k.wrapPixels));
    // Doubling the alignment leaves the lowest bit for bold, so the two do not overlap.
    mix(static_cast<std::size_t>(k.align) * 2 + (k.bold ? 1 : 0));
    mix(static_cast<std::size_t>(k.spacingPermille));
    return h;
}

TextKey MakeTextKey(std::string_view utf8, const TextStyle& style, float pixelsPerUnit) {
    TextKey k;
    k.font = style.font.empty() ? DefaultFont() : style.font;
    k.text = std::string(utf8);
    k.pixelSize = std::max(1, static_cast<int>(std::lround(style.size * pixelsPerUnit)));
    k.bold = style.bold;
    // Rounded down so that lines stay within the width. A tiny positive width becomes 1, because 0
    // means no wrapping: 0.004 units at 100 pixels each would otherwise switch it off.
    k.wrapPixels = style.wrapWidth > 0
                       ? std::max(1, static_cast<int>(std::floor(style.wrapWidth * pixelsPerUnit)))
                       : 0;
    k.align = style.align;
    // Whole thousandths make keys compare exactly: a spacing of 1.25 is stored as 1250.
    k.spacingPermille = static_cast<int>(std::lround(style.lineSpacing * 1000));
    return k;
}

TextBlock* GetTextBlock(const TextKey& key) {
    auto& cache = Cache();
    if (auto it = cache.blocks.find(key); it != cache.blocks.end()) return &it->second;
    TTF_Font* font = OpenFont(key.font, key.pixelSize, key.bold);
    if (!font) return nullptr;
    const TextFaces faces(key.font, key.text, font);
    std::vector<std::string> texts;
    std::string_view text = key.text;
    while (true) {
        const std::size_t nl = text.find('\n');
        BreakParagraph(faces, text.substr(0, nl), key.wrapPixels, key.pixelSize, key.bold, texts);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    TextBlock block;
    if (TTF_Font* spaced = OpenFontFile(faces.lineFace(), key.pixelSize, key.bold)) font = spaced;
    const int skip = TTF_FontLineSkip(font);
    block.lineStep =
        std::max(1, static_cast<int>(std::lround(skip * key.spacingPermille / 1000.0)));
    int bottom = 0;  // the lowest row any line's glyphs reach
    for (std::size_t i = 0; i < texts.size(); ++i) {
        block.lines.push_back(LayLine(faces, texts[i], key.pixelSize, key.bold));
        const TextBlock::Line& line = block.lines.back();
        block.width = std::max(block.width, line.width);
        bottom = std::max(bottom, static_cast<int>(i) * block.lineStep + line.height);
    }
    block.height =
        key.text.empty()
            ? 0
            : std::max(bottom, block.lineStep * (static_cast<int>(block.lines.size()) - 1) +
                                   std::max(TTF_FontHeight(font), 1));
    return &cache.blocks.emplace(key, std::move(block)).first->second;
}

SDL_Texture* GetTextTexture(SDL_Renderer* renderer, const TextKey& key, TextBlock& block) {
    if (block.texture && block.owner == renderer) return block.texture;
    FreeTexture(block);
    if (block.width <= 0 || block.height <= 0) return nullptr;
    SDL_Surface* canvas =
        SDL_CreateRGBSurfaceWithFormat(0, block.width, block.height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!canvas) return nullptr;
    SDL_FillRect(canvas, nullptr, SDL_MapRGBA(canvas->format, 255, 255, 255, 0));
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        const TextBlock::Line& line = block.lines[i];
        const int free = block.width - line.width;
        const int left = key.align == TextAlign::Left     ? 0
                         : key.align == TextAlign::Center ? free / 2
                                                          : free;
        for (const TextBlock::Piece& piece : line.pieces) {
            TTF_Font* font = PieceFont(piece, key.pixelSize, key.bold);
            if (!font || piece.text.empty()) continue;
            // White glyphs: the colour is applied when drawing, so a colour change costs nothing.
            SDL_Surface* drawn =
                TTF_RenderUTF8_Blended(font, piece.text.c_str(), {255, 255, 255, 255});
            if (!drawn) continue;
            SDL_Rect dst{left + piece.x, static_cast<int>(i) * block.lineStep + piece.y, drawn->w,
                         drawn->h};
            // Blended, so a line's transparent top never wipes the descenders of the line above.
            SDL_SetSurfaceBlendMode(drawn, SDL_BLENDMODE_BLEND);
            SDL_BlitSurface(drawn, nullptr, canvas, &dst);
            SDL_FreeSurface(drawn);
        }
    }
    block.texture = SDL_CreateTextureFromSurface(renderer, canvas);
    SDL_FreeSurface(canvas);
    if (block.texture) {
        SDL_SetTextureBlendMode(block.texture, SDL_BLENDMODE_BLEND);
        block.owner = renderer;
    }
    return block.texture;
}

bool GetFontPixelMetrics(const std::string& font, int pixelSize, bool bold, FontMetrics& out) {
    TTF_Font* f = OpenFont(font.empty() ? DefaultFont() : font, pixelSize, bold);
    if (!f) return false;
    out.ascent = static_cast<float>(TTF_FontAscent(f));
    // SDL_ttf gives the descent as a negative number below the baseline; it is stored here as a
    // positive distance.
    out.descent = static_cast<float>(-TTF_FontDescent(f));
    out.lineHeight = static_cast<float>(TTF_FontLineSkip(f));
    return true;
}

// A block whose lastUsed equals olderThan stays. Pointers from GetTextBlock to evicted blocks are
// dead afterwards.
void EvictText(std::int64_t olderThan, bool all) {
    auto& blocks = Cache().blocks;
    for (auto it = blocks.begin(); it != blocks.end();) {
        if (all || it->second.lastUsed < olderThan) {
            // The block holds the texture as a raw pointer, so it must be freed before erase
            // discards the entry.
            FreeTexture(it->second);
            it = blocks.erase(it);
        } else {
            ++it;
        }
    }
}

int TextTextureCount() {
    int n = 0;
    for (auto& [k, b] : Cache().blocks) n += b.texture ? 1 : 0;
    return n;
}

void SetDefaultFont(std::string pattern) {
    DefaultFont() = pattern.empty() ? ":lang=ja" : std::move(pattern);
    // Drops every block, so callers must fetch theirs again after changing the font.
    EvictText(0, true);
}

}  // namespace engine::render_detail
