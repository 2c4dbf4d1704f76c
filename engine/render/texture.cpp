// CPU textures and their encodings through SDL_image.
#include <SDL_image.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "engine/log/log.h"
#include "engine/render/render_internal.h"

namespace engine {

namespace render_detail {

// Reports are filtered by `key`, not by the text: a second message under the same key is dropped
// even when it says something else. The set is never emptied, so a key stays used for the rest of
// the run.
void ReportOnce(const std::string& key, const std::string& message) {
    static std::unordered_set<std::string> seen;
    if (seen.insert(key).second) Log::UserError(message);
}

// The caller owns the returned surface and must free it. Null means an empty texture or a failed
// allocation.
SDL_Surface* ToSurface(const Texture2D& texture) {
    if (texture.empty()) return nullptr;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, texture.width(), texture.height(), 32,
                                                    SDL_PIXELFORMAT_RGBA32);
    if (!s) return nullptr;
    const auto& px = texture.pixels();
    const std::size_t rowBytes = static_cast<std::size_t>(texture.width()) * 4;
    for (int row = 0; row < texture.height(); ++row) {
        // Surface row 0 is the top; texture row 0 is the bottom.
        const Color32* src = &px[static_cast<std::size_t>(texture.height() - 1 - row) *
                                 static_cast<std::size_t>(texture.width())];
        // Rows are copied one at a time because the surface's pitch may be larger than width * 4.
        // With height 3, surface row 0 takes texture row 2 and surface row 2 takes texture row 0.
        std::memcpy(
            static_cast<std::uint8_t*>(s->pixels) + static_cast<std::size_t>(row) * s->pitch, src,
            rowBytes);
    }
    return s;
}

// The surface passed in stays the caller's; just the converted copy is freed here. Null is
// accepted, so the result of a failed load can be handed straight in.
std::optional<Texture2D> FromSurface(SDL_Surface* surface) {
    if (!surface) return std::nullopt;
    // Palette, 24-bit and other layouts all become four bytes per pixel in r, g, b, a order, which
    // the raw copy into Color32 below depends on.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    if (!rgba) return std::nullopt;
    Texture2D out(rgba->w, rgba->h);
    std::vector<Color32> px(static_cast<std::size_t>(rgba->w) * static_cast<std::size_t>(rgba->h));
    for (int row = 0; row < rgba->h; ++row)
        std::memcpy(
            &px[static_cast<std::size_t>(rgba->h - 1 - row) * static_cast<std::size_t>(rgba->w)],
            static_cast<const std::uint8_t*>(rgba->pixels) +
                static_cast<std::size_t>(row) * rgba->pitch,
            static_cast<std::size_t>(rgba->w) * 4);
    out.SetPixels(0, 0, rgba->w, rgba->h, px);
    SDL_FreeSurface(rgba);
    return out;
}

}  // namespace render_detail

using namespace render_detail;

// Clamping comes before the scaling so that the rounded value fits a byte. 0.5 gives 127.5, which
// lround takes away from zero to 128.
Color32 Color32::From(Color c) {
    auto byte = [](float v) {
        return static_cast<std::uint8_t>(std::lround(Mathf::Clamp01(v) * 255.f));
    };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

Color Color32::ToColor() const { return {r / 255.f, g / 255.f, b / 255.f, a / 255.f}; }

// One side of zero or less empties both, so (5, -1) becomes 0 x 0 with no pixels. The buffer is
// sized from the two members, so they must be declared before it in the class.
Texture2D::Texture2D(int width, int height)
    : _width(width > 0 && height > 0 ? width : 0),
      _height(width > 0 && height > 0 ? height : 0),
      _pixels(static_cast<std::size_t>(_width) * static_cast<std::size_t>(_height)) {}

Texture2D::Texture2D(int width, int height, std::vector<Color32> pixels)
    : Texture2D(width, height) {
    // A buffer of the wrong length is ignored and the texture keeps its value-initialised pixels.
    // The other methods index without further checks on the strength of this size matching width *
    // height.
    if (pixels.size() == _pixels.size()) _pixels = std::move(pixels);
}

// Outside the texture the answer is a value-initialised Color32, not the nearest edge pixel.
// GetPixels relies on this for blocks that hang over an edge.
Color32 Texture2D::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= _width || y >= _height) return {};
    return _pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(_width) +
                   static_cast<std::size_t>(x)];
}

void Texture2D::SetPixel(int x, int y, Color32 c) {
    if (x < 0 || y < 0 || x >= _width || y >= _height) return;
    _pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(_width) +
            static_cast<std::size_t>(x)] = c;
}

// The result has blockWidth * blockHeight entries wherever the block lies, row by row from `y`
// upwards, which is the layout SetPixels takes. For (-1, 0, 2, 1) the first entry is the default
// colour and the second is pixel (0, 0).
std::vector<Color32> Texture2D::GetPixels(int x, int y, int blockWidth, int blockHeight) const {
    if (blockWidth <= 0 || blockHeight <= 0) return {};
    std::vector<Color32> out(static_cast<std::size_t>(blockWidth) *
                             static_cast<std::size_t>(blockHeight));
    for (int row = 0; row < blockHeight; ++row)
        for (int col = 0; col < blockWidth; ++col)
            out[static_cast<std::size_t>(row) * static_cast<std::size_t>(blockWidth) +
                static_cast<std::size_t>(col)] = GetPixel(x + col, y + row);
    return out;
}

// False means a block size of zero or less, or a span whose length does not match it. A block
// lying wholly outside the texture is still a success that writes nothing.
bool Texture2D::SetPixels(int x, int y, int blockWidth, int blockHeight,
                          std::span<const Color32> pixels) {
    if (blockWidth <= 0 || blockHeight <= 0 ||
        pixels.size() !=
            static_cast<std::size_t>(blockWidth) * static_cast<std::size_t>(blockHeight))
        return false;
    // The block is clipped to the texture while the source keeps its full row length. With x = -2,
    // blockWidth = 5 and a width of 10, x0 is 0 and x1 is 3, so each row copies three pixels
    // starting at source column 2.
    const int x0 = std::max(x, 0), x1 = std::min(x + blockWidth, _width);
    if (x0 >= x1) return true;
    for (int row = std::max(y, 0); row < std::min(y + blockHeight, _height); ++row) {
        const Color32* src =
            &pixels[static_cast<std::size_t>(row - y) * static_cast<std::size_t>(blockWidth) +
                    static_cast<std::size_t>(x0 - x)];
        std::copy(src, src + (x1 - x0),
                  &_pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(_width) +
                           static_cast<std::size_t>(x0)]);
    }
    return true;
}

Texture2D Texture2D::Crop(int x, int y, int blockWidth, int blockHeight) const {
    // Both edges are clamped separately, so parts outside are cut off rather than padded as in
    // GetPixels. x = -2 with blockWidth 5 gives a picture 3 wide, and a block fully outside gives
    // an empty texture.
    const int x0 = std::clamp(x, 0, _width), y0 = std::clamp(y, 0, _height);
    const int x1 = std::clamp(x + std::max(blockWidth, 0), 0, _width);
    const int y1 = std::clamp(y + std::max(blockHeight, 0), 0, _height);
    Texture2D out(x1 - x0, y1 - y0);
    if (!out.empty())
        out.SetPixels(0, 0, out.width(), out.height(), GetPixels(x0, y0, x1 - x0, y1 - y0));
    return out;
}

namespace {

// Collects what SDL_image writes into a growing byte buffer.
struct ByteSink {
    std::vector<std::uint8_t> bytes;
    // May lie past the end of `bytes` after a seek; the next write then fills the gap with zeros.
    std::size_t pos = 0;
};

// Writes over existing bytes first and grows the buffer just for the rest, so an encoder can seek
// back and patch what it wrote. With 10 bytes held and pos 8, writing 4 leaves 12. The return
// value counts items, not bytes.
std::size_t SinkWrite(SDL_RWops* ctx, const void* ptr, std::size_t size, std::size_t num) {
    auto* sink = static_cast<ByteSink*>(ctx->hidden.unknown.data1);
    const std::size_t n = size * num;
    if (sink->pos + n > sink->bytes.size()) sink->bytes.resize(sink->pos + n);
    std::memcpy(sink->bytes.data() + sink->pos, ptr, n);
    sink->pos += n;
    return num;
}

Sint64 SinkSeek(SDL_RWops* ctx, Sint64 offset, int whence) {
    auto* sink = static_cast<ByteSink*>(ctx->hidden.unknown.data1);
    Sint64 base = whence == RW_SEEK_SET   ? 0
                  : whence == RW_SEEK_CUR ? static_cast<Sint64>(sink->pos)
                                          : static_cast<Sint64>(sink->bytes.size());
    const Sint64 target = base + offset;
    // A target before the start fails and leaves the position where it was.
    if (target < 0) return -1;
    sink->pos = static_cast<std::size_t>(target);
    return target;
}

Sint64 SinkSize(SDL_RWops* ctx) {
    return static_cast<Sint64>(static_cast<ByteSink*>(ctx->hidden.unknown.data1)->bytes.size());
}

std::size_t SinkRead(SDL_RWops*, void*, std::size_t, std::size_t) { return 0; }
// Frees the SDL_RWops alone. The sink belongs to Encode, which reads its bytes after the close.
int SinkClose(SDL_RWops* ctx) {
    SDL_FreeRW(ctx);
    return 0;
}

// `save` must close `rw` on every path, must not free the surface, and returns 0 on success.
template <class Save>
std::optional<std::vector<std::uint8_t>> Encode(const Texture2D& texture, Save save) {
    SDL_Surface* surface = ToSurface(texture);
    if (!surface) return std::nullopt;
    ByteSink sink;
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) {
        SDL_FreeSurface(surface);
        return std::nullopt;
    }
    rw->size = SinkSize;
    rw->seek = SinkSeek;
    rw->read = SinkRead;
    rw->write = SinkWrite;
    rw->close = SinkClose;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = &sink;
    const int result = save(surface, rw);  // frees rw
    SDL_FreeSurface(surface);
    if (result != 0 || sink.bytes.empty()) return std::nullopt;
    // The move is spelled out because a member of a local is not moved implicitly; without it the
    // whole picture would be copied.
    return std::move(sink.bytes);
}

bool WriteBytes(const std::string& path, const std::optional<std::vector<std::uint8_t>>& bytes) {
    // Checked before the file is opened, since "wb" truncates: a failed encoding leaves an
    // existing file untouched.
    if (!bytes) {
        ReportOnce("encode:" + path, "Could not encode the picture for " + path);
        return false;
    }
    SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "wb");
    if (!rw) {
        ReportOnce("write:" + path, "Could not write " + path + ": " + SDL_GetError());
        return false;
    }
    const bool ok = SDL_RWwrite(rw, bytes->data(), 1, bytes->size()) == bytes->size();
    // The close comes first in the condition so that it runs even after a short write. Its result
    // counts too, because buffered data may reach the disk only then.
    if (SDL_RWclose(rw) != 0 || !ok) {
        ReportOnce("write:" + path, "Could not write " + path);
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> Texture2D::EncodeToJPG(int quality) const {
    // JPEG has no alpha: flatten onto black, as a read-back screen has none anyway.
    const int q = std::clamp(quality, 1, 100);
    return Encode(*this, [q](SDL_Surface* s, SDL_RWops* rw) {
        SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
        if (!rgb) {
            // IMG_SaveJPG_RW would have closed the stream, but it is not reached on this path.
            SDL_RWclose(rw);
            return -1;
        }
        const int r = IMG_SaveJPG_RW(rgb, rw, 1, q);
        SDL_FreeSurface(rgb);
        return r;
    });
}

std::optional<std::vector<std::uint8_t>> Texture2D::EncodeToPNG() const {
    return Encode(*this, [](SDL_Surface* s, SDL_RWops* rw) { return IMG_SavePNG_RW(s, rw, 1); });
}

bool Texture2D::WriteJPG(const std::string& path, int quality) const {
    return WriteBytes(path, EncodeToJPG(quality));
}

bool Texture2D::WritePNG(const std::string& path) const { return WriteBytes(path, EncodeToPNG()); }

std::optional<Texture2D> Texture2D::Decode(std::span<const std::uint8_t> bytes) {
    // SDL takes the length as an int, so a larger buffer is refused before the cast could change
    // its size.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) return std::nullopt;
    // The 1 makes SDL_image close `rw`, whether or not loading works. `rw` reads the caller's
    // bytes in place, so they need to live just until this call returns.
    SDL_Surface* s = IMG_Load_RW(rw, 1);
    auto out = FromSurface(s);
    if (s) SDL_FreeSurface(s);
    return out;
}

std::optional<Texture2D> Texture2D::Load(const std::string& path) {
    SDL_Surface* s = IMG_Load(path.c_str());
    if (!s) {
        ReportOnce("load:" + path, "Could not read the picture " + path + ": " + IMG_GetError());
        return std::nullopt;
    }
    auto out = FromSurface(s);
    SDL_FreeSurface(s);
    return out;
}

}  // namespace engine
