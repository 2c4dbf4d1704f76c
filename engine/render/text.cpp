// Text: fonts found through fontconfig, lines laid out and rasterised by SDL_ttf, cached by
// (text, size, font, layout) so an unchanged label costs a hash look-up per frame.
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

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

// Code points of UTF-8 text (a broken sequence reads as U+FFFD).
std::vector<char32_t> CodePoints(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the sequence length; 0 marks a byte that cannot
        // start one.
        const std::size_t n = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xe  ? 3
                              : (lead >> 3) == 0x1e ? 4
                                                    : 0;
        // A bad lead or a sequence cut off by the end consumes one byte, so reading can pick up
        // again at the next.
        if (n == 0 || i + n > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits, and each further byte adds six. For E3 81 82 the
        // lead gives 3, then 3 * 64 + 1 = 193, then 193 * 64 + 2 = 12354, which is U+3042.
        char32_t cp = n == 1 ? lead : lead & (0x7f >> n);
        for (std::size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
        out.push_back(cp);
        i += n;
    }
    return out;
}

// The font closest to `pattern` that has every glyph of `chars` (fontconfig's sorted list), or
// an empty path when none has them all.
FontFile MatchFontCovering(const std::string& pattern, const std::vector<char32_t>& chars) {
    FontFile file;
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
    if (!pat) return file;
    FcCharSet* wanted = FcCharSetCreate();
    for (char32_t c : chars) FcCharSetAddChar(wanted, static_cast<FcChar32>(c));
    FcPatternAddCharSet(pat, FC_CHARSET, wanted);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    // The list is left untrimmed: trimming drops fonts whose glyphs earlier ones supply between
    // them, and that could remove the one font that has them all.
    FcFontSet* set = FcFontSort(nullptr, pat, FcFalse, nullptr, &result);
    for (int i = 0; set && i < set->nfont && file.path.empty(); ++i) {
        FcCharSet* has = nullptr;
        FcChar8* path = nullptr;
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
            FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) != FcResultMatch)
            continue;
        // A text is drawn with a single font, so partial coverage is no use here.
        if (!FcCharSetIsSubset(wanted, has)) continue;
        file.path = reinterpret_cast<const char*>(path);
        int index = 0;
        if (FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) == FcResultMatch)
            file.index = index;
    }
    if (set) FcFontSetDestroy(set);
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pat);
    return file;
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

// The font for a whole text: the pattern's own, or, when that lacks some of the text's glyphs
// (simplified Chinese in a Japanese font), the nearest font that has them all.
FontFile FontForText(const std::string& pattern, std::string_view text, int pixelSize, bool bold) {
    const FontFile& primary = MatchFont(pattern);
    TTF_Font* font = OpenFontFile(primary, pixelSize, bold);
    // Without an opened font the glyphs cannot be checked; the caller's own attempt to open it
    // then fails too.
    if (!font) return primary;
    std::vector<char32_t> missing;
    // Control characters such as the newline are not drawn, so their absence must not force
    // another font.
    for (char32_t c : CodePoints(text))
        if (c >= 0x20 && !TTF_GlyphIsProvided32(font, c)) missing.push_back(c);
    if (missing.empty()) return primary;
    static std::map<std::pair<std::string, std::u32string>, FontFile> fallbacks;
    std::u32string all;
    for (char32_t c : CodePoints(text))
        if (c >= 0x20) all.push_back(c);
    const auto key = std::make_pair(pattern, all);
    if (auto it = fallbacks.find(key); it != fallbacks.end()) return it->second;
    // The search asks for all the text's characters, not just the missing ones, because the
    // fallback replaces the primary font for the whole text.
    FontFile fallback = MatchFontCovering(pattern, {all.begin(), all.end()});
    if (fallback.path.empty()) fallback = primary;  // boxes for what no font has
    return fallbacks.emplace(key, fallback).first->second;
}

// An invalid lead counts as one byte, so a walk over broken text still moves forward.
std::size_t Utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xe) return 3;
    if ((lead >> 3) == 0x1e) return 4;
    return 1;
}

// Byte offset after `chars` code points of `s` (clamped to its end).
std::size_t ByteOffset(std::string_view s, int chars) {
    // Two characters of "aあb" end at byte 1 + 3 = 4. A sequence cut off at the end could step past
    // it, hence the clamp.
    std::size_t pos = 0;
    for (int i = 0; i < chars && pos < s.size(); ++i)
        pos += Utf8Length(static_cast<unsigned char>(s[pos]));
    return std::min(pos, s.size());
}

// The size of a rendered line; its height can exceed the font's, since some glyphs reach below
// the stated descent.
std::pair<int, int> LineSize(TTF_Font* font, const std::string& line) {
    int w = 0, h = 0;
    if (line.empty() || TTF_SizeUTF8(font, line.c_str(), &w, &h) != 0) return {0, 0};
    return {w, h};
}

// Greedy breaking: the longest head that fits, cut after its last space when it has one
// (words stay whole), else at the last character that fits (text without spaces).
void BreakParagraph(TTF_Font* font, std::string_view paragraph, int wrapPixels,
                    std::vector<std::string>& lines) {
    // An empty paragraph still adds a line, which keeps blank lines in the layout.
    if (wrapPixels <= 0 || paragraph.empty()) {
        lines.emplace_back(paragraph);
        return;
    }
    std::string_view rest = paragraph;
    // Every pass takes at least one character off the front or returns, so the loop ends even when
    // nothing fits.
    while (!rest.empty()) {
        // SDL_ttf needs a terminated string, which a view into the middle of the text is not.
        const std::string restText(rest);
        int extent = 0, count = 0;
        // If measuring fails, the remainder becomes one unbroken line rather than being lost.
        if (TTF_MeasureUTF8(font, restText.c_str(), wrapPixels, &extent, &count) != 0) {
            lines.emplace_back(rest);
            return;
        }
        std::size_t cut = ByteOffset(rest, count);
        if (cut >= rest.size()) {
            lines.emplace_back(rest);
            return;
        }
        // The search includes the character after the cut, so a word ending exactly at the limit
        // stays: with two characters fitting in "ab cd", the space at 2 is found and the line is
        // "ab". A space at 0 is ignored, since it would give an empty line.
        const std::size_t space = rest.substr(0, cut + 1).rfind(' ');
        if (space != std::string_view::npos && space > 0) cut = space;
        if (cut == 0) cut = ByteOffset(rest, 1);  // one character wider than the line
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

// The pointer leads into the cache and holds until that block is evicted; adding other blocks does
// not move it. Null means no font could be opened, and that result is not cached.
TextBlock* GetTextBlock(const TextKey& key) {
    auto& cache = Cache();
    if (auto it = cache.blocks.find(key); it != cache.blocks.end()) return &it->second;
    TextBlock block;
    block.font = FontForText(key.font, key.text, key.pixelSize, key.bold);
    TTF_Font* font = OpenFontFile(block.font, key.pixelSize, key.bold);
    if (!font) return nullptr;
    std::string_view text = key.text;
    // Each newline ends a paragraph, so "a\n" gives "a" and an empty line, and an empty text gives
    // one empty line.
    while (true) {
        const std::size_t nl = text.find('\n');
        BreakParagraph(font, text.substr(0, nl), key.wrapPixels, block.lines);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    const int skip = TTF_FontLineSkip(font);
    // A line skip of 20 with 1500 permille gives 30. At least 1 keeps lines from sharing a row.
    block.lineStep =
        std::max(1, static_cast<int>(std::lround(skip * key.spacingPermille / 1000.0)));
    int bottom = 0;  // the lowest row any line's glyphs reach
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        const auto [w, h] = LineSize(font, block.lines[i]);
        block.lineWidths.push_back(w);
        block.width = std::max(block.width, w);
        bottom = std::max(bottom, static_cast<int>(i) * block.lineStep + h);
    }
    block.height =
        key.text.empty()
            ? 0
            : std::max(bottom, block.lineStep * (static_cast<int>(block.lines.size()) - 1) +
                                   std::max(TTF_FontHeight(font), 1));
    return &cache.blocks.emplace(key, std::move(block)).first->second;
}

SDL_Texture* GetTextTexture(SDL_Renderer* renderer, const TextKey& key, TextBlock& block) {
    // A texture works only with the renderer that made it, so another renderer causes a fresh one.
    if (block.texture && block.owner == renderer) return block.texture;
    FreeTexture(block);
    if (block.width <= 0 || block.height <= 0) return nullptr;
    TTF_Font* font = OpenFontFile(block.font, key.pixelSize, key.bold);
    if (!font) return nullptr;
    SDL_Surface* canvas =
        SDL_CreateRGBSurfaceWithFormat(0, block.width, block.height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!canvas) return nullptr;
    // The clear pixels are white rather than black, so soft glyph edges blend towards white and do
    // not darken.
    SDL_FillRect(canvas, nullptr, SDL_MapRGBA(canvas->format, 255, 255, 255, 0));
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        if (block.lines[i].empty()) continue;
        // White glyphs: the colour is applied when drawing, so a colour change costs nothing.
        SDL_Surface* line =
            TTF_RenderUTF8_Blended(font, block.lines[i].c_str(), {255, 255, 255, 255});
        if (!line) continue;
        // A 60 pixel line in a 100 pixel block leaves 40 free: it starts at 0, 20 or 40.
        const int free = block.width - block.lineWidths[i];
        SDL_Rect dst{key.align == TextAlign::Left     ? 0
                     : key.align == TextAlign::Center ? free / 2
                                                      : free,
                     static_cast<int>(i) * block.lineStep, line->w, line->h};
        // Blended, so a line's transparent top never wipes the descenders of the line above.
        SDL_SetSurfaceBlendMode(line, SDL_BLENDMODE_BLEND);
        SDL_BlitSurface(line, nullptr, canvas, &dst);
        SDL_FreeSurface(line);
    }
    block.texture = SDL_CreateTextureFromSurface(renderer, canvas);
    SDL_FreeSurface(canvas);
    // If the upload fails the block keeps no texture, and the next call tries again.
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
