#pragma once
// A frame's drawing calls, recorded and then drawn. What has stayed the same for a while is kept
// in a picture of its own: the frame copies that picture once and draws only the rest over it.
// With a software GL driver every blended pixel costs about as much as two copied ones, so a
// full box whose cats lie still costs little more than its moving parts.
//
// What may be kept: a call unchanged (same texture, vertices, colours, blending) for
// kSettledFrames frames, unless something not kept and drawn before it touches its pixels;
// drawing the kept ones first then gives the same picture. The kept picture is mended only where
// a call joined or left it.
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "engine/render/render.h"

namespace engine::render_detail {

class FrameCache {
  public:
    static constexpr int kSettledFrames = 30;
    // A call put out of the picture by something changing under it waits twice as long to come
    // back each time, up to this: a picture mended over and over costs more than drawing it.
    static constexpr int kLongestSettle = 960;

    // Off: every frame is drawn whole, in order. What was kept stays as it was and those frames
    // do not count, so frames may be drawn both ways, one after the other, and compared.
    void SetKeeping(bool on);
    bool keeping() const { return _keeping; }

    // A new frame: a target of width x height pixels, filled with `base` before anything.
    void Begin(int width, int height, SDL_Color base);
    // Triangles; `opaque`: every pixel drawn is opaque, so it overwrites instead of blending.
    // `pixels`: the target pixels they cover.
    void AddGeometry(SDL_Texture* texture, const SDL_Vertex* vertices, int count,
                     const int* indices, int indexCount, bool opaque, double pixels);
    // A copy through the renderer's own (turned about `centre`, colour and alpha modulated);
    // `corners`: where it lands.
    void AddCopy(SDL_Texture* texture, const SDL_Rect& source, const SDL_FRect& target,
                 double angle, SDL_FPoint centre, SDL_RendererFlip flip, SDL_Color color,
                 const SDL_FPoint (&corners)[4], double pixels);
    // Draws the frame into the renderer's current target, in `viewport`, and
    // adds what it drew to `stats`: calls, texture switches, vertices, triangles, pixels (the
    // kept picture's copy included), the calls recorded and those drawn from the picture.
    // Every draw state it sets (target, viewport, clip, scale, draw colour and blend mode) is
    // as before when it returns; each call sets its own texture's blending and colour.
    void Draw(SDL_Renderer* renderer, const SDL_Rect& viewport, RenderStats& stats);

    // `texture` is being destroyed: a later texture at its address is another picture.
    void Forget(SDL_Texture* texture);
    // Drops the kept picture and everything known of earlier frames; called before the
    // renderer goes, whose texture the picture is.
    void Reset();

  private:
    struct Command {
        bool copy = false;
        SDL_Texture* texture = nullptr;
        bool opaque = false;
        int firstVertex = 0, vertexCount = 0, firstIndex = 0, indexCount = 0;  // geometry
        SDL_Rect source{};                                                     // copy
        SDL_FRect target{};
        double angle = 0;
        SDL_FPoint centre{};
        SDL_RendererFlip flip = SDL_FLIP_NONE;
        SDL_Color color{};
        SDL_Rect bounds{};  // the target pixels it may touch
        double pixels = 0;
        std::uint64_t key = 0;  // never 0 for a recorded call
        // Filled when drawing:
        int age = 1;                  // frames drawn unchanged (since it last left the picture)
        int settle = kSettledFrames;  // the age at which it is kept
        int previous = -1;            // the same call in the last frame
        bool kept = false;            // drawn from the kept picture
    };
    struct Frame {
        std::vector<Command> commands;
        std::vector<SDL_Vertex> vertices;
        std::vector<int> indices;
        void Clear() {
            commands.clear();
            vertices.clear();
            indices.clear();
        }
    };

    void Push(Command c);
    void Match();
    bool Choose();
    // The base colour over `area` (null: everything), overwriting.
    void Fill(SDL_Renderer* renderer, const SDL_Rect* area);
    // Redraws the picture where `damage` lies (or whole), then draws into `frameTarget` again.
    void Mend(SDL_Renderer* renderer, SDL_Texture* frameTarget, const std::vector<SDL_Rect>& damage,
              bool whole, RenderStats& counts);
    // Draws the commands picked by `pick`, clipped to `clip` (null: everything), batching
    // neighbouring triangles of one texture into one call; `mirror`: upside down.
    template <class Pick>
    void Replay(SDL_Renderer* renderer, const SDL_Rect* clip, bool mirror, Pick pick,
                RenderStats& counts);
    SDL_Rect Mirrored(const SDL_Rect& r) const;
    bool EnsurePicture(SDL_Renderer* renderer);

    bool _keeping = false;
    int _width = 0, _height = 0;
    SDL_Color _base{};
    Frame _frame, _last;
    // The kept picture: what `_last`'s kept commands drew over the base, in order.
    SDL_Texture* _picture = nullptr;
    bool _pictureValid = false;
    int _pictureWidth = 0, _pictureHeight = 0;
    SDL_Color _pictureBase{};
    // SDL's GL renderers keep a target upside down, and a triangle edge through pixel centres
    // gives those pixels to the neighbour on the other side there: so the picture is drawn
    // upside down into it, rasterised as on the screen, and flipped when copied.
    bool _mirrored = false;
    // SDL's software renderer steps texture coordinates from where its clipping starts, so a
    // part mended under a clip could read neighbouring texels: there the picture is redrawn
    // whole.
    bool _wholeMends = false;
    std::vector<SDL_Vertex> _batchVertices;
    std::vector<int> _batchIndices;
};

}  // namespace engine::render_detail
