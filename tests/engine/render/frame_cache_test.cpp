// Drawing that keeps what stayed the same must give, frame after frame, the pixels of drawing
// everything: two renderers of one kind are fed the same scripted frames, one keeping and one
// not, and their targets compared. Both SDL's software renderer and its OpenGL one (in windows
// on an X server of the test's own; Mesa's software GL where there is no GPU), which keeps its
// targets upside down.
#include "engine/render/frame_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/virtual_display.h"

using engine::RenderStats;
using engine::render_detail::FrameCache;

namespace {

constexpr int kWidth = 160, kHeight = 120;
const SDL_Rect kPicture{10, 6, 140, 108};  // letterboxed: the cache draws inside this only

// One thing drawn: a textured (texture -1: plain colour) rectangle, turned, as triangles or as
// the renderer's copy.
struct Item {
    int texture = 0;
    float x = 0, y = 0, w = 30, h = 30, angle = 0;
    SDL_Color color{255, 255, 255, 255};
    bool copy = false;
    bool opaque = false;  // overwrites (only for the opaque picture)
    bool half = false;    // triangles: only the first of the two
};

// Pixels of texture k, one colour each: 0 and 3 opaque, 1 and 2 translucent. One colour, since
// SDL's software renderer steps texture coordinates from where its clipping starts, so a
// clipped triangle may read the neighbouring texel; the GL renderers' scissor does not.
std::vector<Uint32> Pixels(int k, int side) {
    static constexpr Uint32 kColours[4] = {0xff5a3c28, 0xa03070d0, 0x60e0c040, 0xff208050};
    return std::vector<Uint32>(static_cast<std::size_t>(side * side), kColours[k]);
}

enum class Kind { Software, OpenGl };

// A target, its renderer, its textures and its cache.
struct Target {
    SDL_Surface* surface = nullptr;  // software: the target
    SDL_Window* window = nullptr;    // OpenGL
    SDL_Renderer* renderer = nullptr;
    std::vector<SDL_Texture*> textures;
    std::vector<Uint32> pixels;  // the last frame drawn, ARGB8888
    FrameCache cache;
    static constexpr int kSide = 32;

    Target(bool keeping, Kind kind) {
        if (kind == Kind::Software) {
            surface =
                SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
            renderer = SDL_CreateSoftwareRenderer(surface);
        } else {
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);  // as the game's window has it
            SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
            window = SDL_CreateWindow("cache", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
            SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
            renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
        }
        if (!renderer) return;
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        for (int k = 0; k < 4; ++k) textures.push_back(Make(k));
        cache.SetKeeping(keeping);
    }
    ~Target() {
        cache.Reset();
        for (SDL_Texture* t : textures) SDL_DestroyTexture(t);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
        if (window) SDL_DestroyWindow(window);
    }
    SDL_Texture* Make(int k) {
        SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STATIC, kSide, kSide);
        const auto px = Pixels(k, kSide);
        SDL_UpdateTexture(t, nullptr, px.data(), kSide * 4);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        return t;
    }
    // Texture k gets the pixels of texture `as` at the same address: what happens when a
    // texture is destroyed and the next one made lands where it was.
    void Remake(int k, int as) {
        SDL_Texture* t = textures[static_cast<std::size_t>(k)];
        cache.Forget(t);
        const auto px = Pixels(as, kSide);
        SDL_UpdateTexture(t, nullptr, px.data(), kSide * 4);
    }

    RenderStats Frame(const std::vector<Item>& items, SDL_Color base) {
        SDL_RenderSetViewport(renderer, nullptr);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderSetViewport(renderer, &kPicture);
        cache.Begin(kPicture.w, kPicture.h, base);
        for (const Item& it : items) Add(it);
        RenderStats counts;
        cache.Draw(renderer, kPicture, counts);
        pixels.assign(static_cast<std::size_t>(kWidth * kHeight), 0);
        SDL_RenderSetViewport(renderer, nullptr);
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                             kWidth * 4);
        if (window) SDL_RenderPresent(renderer);
        return counts;
    }

    void Add(const Item& it) {
        SDL_Texture* t = it.texture < 0 ? nullptr : textures[static_cast<std::size_t>(it.texture)];
        const float rad = it.angle * 3.14159265f / 180, c = std::cos(rad), s = std::sin(rad);
        const float cx = it.x + it.w / 2, cy = it.y + it.h / 2;
        SDL_FPoint corners[4];
        const float xs[4] = {-it.w / 2, it.w / 2, it.w / 2, -it.w / 2};
        const float ys[4] = {-it.h / 2, -it.h / 2, it.h / 2, it.h / 2};
        for (int i = 0; i < 4; ++i)
            corners[i] = {cx + xs[i] * c - ys[i] * s, cy + xs[i] * s + ys[i] * c};
        const double pixels = static_cast<double>(it.w) * it.h;
        if (it.copy) {
            const SDL_Rect source{0, 0, kSide, kSide};
            const SDL_FRect target{it.x, it.y, it.w, it.h};
            cache.AddCopy(t, source, target, it.angle, {it.w / 2, it.h / 2}, SDL_FLIP_NONE,
                          it.color, corners, pixels);
            return;
        }
        const SDL_FPoint uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        SDL_Vertex v[4];
        for (int i = 0; i < 4; ++i) v[i] = {corners[i], it.color, uv[i]};
        static constexpr int kQuad[6] = {0, 1, 2, 0, 2, 3};
        cache.AddGeometry(t, v, 4, kQuad, it.half ? 3 : 6, it.opaque, pixels);
    }
};

// A scripted scene: `Items(frame)` and `Base(frame)`, plus changes to textures at given frames.
struct Script {
    std::string name;
    int frames;
    std::function<std::vector<Item>(int)> items;
    std::function<SDL_Color(int)> base = [](int) { return SDL_Color{90, 120, 150, 255}; };
    std::function<void(int, Target&)> before = [](int, Target&) {};
};

// A room: an opaque backdrop, still furniture on it, a still pile.
std::vector<Item> Room() {
    std::vector<Item> r{{0, 0, 0, 140, 108, 0, {255, 255, 255, 255}, false, true}};
    for (int i = 0; i < 6; ++i)
        r.push_back({1 + i % 3, 8.f + 21 * i, 60.f + (i % 2) * 9, 28, 28, 17.f * i});
    r.push_back({3, 40, 10, 40, 24, 0, {255, 255, 255, 255}, true});  // a copy
    // Two pieces of one picture meeting on a row of pixel centres: which of them takes that
    // row depends on which way up the target is.
    r.push_back({3, 96.5f, 20.5f, 30, 20});
    r.push_back({0, 96.5f, 40.5f, 30, 20});
    return r;
}

std::vector<Script> Scripts() {
    std::vector<Script> s;
    s.push_back({"a still room", 70, [](int) { return Room(); }});
    s.push_back({"a cat falls through the room over and under still ones", 120, [](int f) {
                     auto r = Room();
                     Item cat{1, 20.f + f * 0.8f, -20.f + f * 1.1f, 30, 30, f * 3.f};
                     r.insert(r.begin() + 3, cat);  // between still ones: those after go live
                     r.push_back({2, 100.f - f * 0.5f, 20, 26, 26, 0});
                     return r;
                 }});
    s.push_back({"a sprite blinks: joins and leaves the picture", 200, [](int f) {
                     auto r = Room();
                     if ((f / 37) % 2 == 0) r.push_back({3, 70, 40, 36, 36, 10});
                     r.insert(r.begin() + 2, Item{2, 30, 30, 40, 40, (f / 45) * 20.f});
                     return r;
                 }});
    s.push_back({"two still ones change places in the order", 100, [](int f) {
                     auto r = Room();
                     Item a{1, 50, 50, 40, 40, 0}, b{3, 60, 55, 40, 40, 30};
                     if (f < 50)
                         r.insert(r.end(), {a, b});
                     else
                         r.insert(r.end(), {b, a});
                     return r;
                 }});
    s.push_back({"the clear colour changes", 90,
                 [](int) {
                     auto r = Room();
                     r.erase(r.begin());  // no backdrop: the base shows
                     return r;
                 },
                 [](int f) {
                     return f < 45 ? SDL_Color{90, 120, 150, 255} : SDL_Color{200, 40, 40, 255};
                 }});
    s.push_back({"a kept call's texture is destroyed and another takes its address", 100,
                 [](int) { return Room(); },
                 [](int) {
                     return SDL_Color{90, 120, 150, 255};
                 },
                 [](int f, Target& t) {
                     if (f == 50) t.Remake(1, 3);
                 }});
    s.push_back(
        {"a window opens over the room: a plain translucent shade, a window on it", 90, [](int f) {
             auto r = Room();
             if (f >= 10) {
                 r.push_back({-1, 0, 0, 140, 108, 0, {40, 20, 10, 140}});
                 r.push_back({3, 30, 20, 80, 60, 0});
                 r.push_back({-1, 40, 30, 60, 12, 0, {250, 240, 220, 200}});
             }
             return r;
         }});
    // A kept call that changes in one way at frame 50, long after it joined the picture: the
    // picture must not show it as it was.
    const auto changed = [](Item before, Item after) {
        return [before, after](int f) {
            auto r = Room();
            r.insert(r.begin() + 1, f < 50 ? before : after);  // under still ones
            return r;
        };
    };
    const Item plain{-1, 30, 30, 40, 30, 0, {200, 60, 60, 160}};
    Item recoloured = plain, moved = plain, halved = plain, textured = plain;
    recoloured.color = {60, 60, 200, 160};
    moved.x += 7;
    moved.h += 5;
    halved.half = true;
    textured.texture = 2;
    Item copyBefore{1, 60, 30, 40, 40, 0, {255, 255, 255, 255}, true}, copyTinted = copyBefore;
    copyTinted.color = {255, 120, 0, 200};
    Item copyRetextured = copyBefore;
    copyRetextured.texture = 2;
    s.push_back({"a kept call's colour changes", 90, changed(plain, recoloured)});
    s.push_back({"a kept call's geometry changes", 90, changed(plain, moved)});
    s.push_back({"a kept call's indices change", 90, changed(plain, halved)});
    s.push_back({"a kept call's texture changes", 90, changed(plain, textured)});
    s.push_back({"a kept copy's colour changes", 90, changed(copyBefore, copyTinted)});
    s.push_back({"a kept copy's texture changes", 90, changed(copyBefore, copyRetextured)});
    s.push_back({"two kept plain calls change places in the order", 90, [](int f) {
                     auto r = Room();
                     const Item a{-1, 40, 40, 40, 40, 0, {200, 60, 60, 160}};
                     const Item b{-1, 55, 50, 40, 40, 0, {60, 200, 60, 160}};
                     if (f < 50)
                         r.insert(r.end(), {a, b});
                     else
                         r.insert(r.end(), {b, a});
                     return r;
                 }});
    s.push_back({"tinted and fading", 90, [](int f) {
                     auto r = Room();
                     r.push_back({1,
                                  60,
                                  30,
                                  50,
                                  50,
                                  0,
                                  {255, 200, 100, static_cast<Uint8>(f < 60 ? 255 : 300 - 4 * f)}});
                     return r;
                 }});
    return s;
}

// Software: the same pixels. GL: Mesa blends into a texture and into a window a level apart
// now and then; anything drawn in the wrong place or order is many levels off.
bool SamePixels(const Target& a, const Target& b, std::string& where) {
    const int tolerance = a.window ? 2 : 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Uint32 pa = a.pixels[static_cast<std::size_t>(y * kWidth + x)];
            const Uint32 pb = b.pixels[static_cast<std::size_t>(y * kWidth + x)];
            int worst = 0;
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(worst, std::abs(static_cast<int>((pa >> shift) & 255) -
                                                 static_cast<int>((pb >> shift) & 255)));
            if (worst > tolerance) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): %08x kept, %08x whole", x, y, pa, pb);
                where = text;
                return false;
            }
        }
    return true;
}

class FrameCacheOn : public ::testing::TestWithParam<Kind> {
  protected:
    std::unique_ptr<VirtualDisplay> display;

    void SetUp() override {
        if (GetParam() == Kind::Software) return;
        display = std::make_unique<VirtualDisplay>("640x480x24");
        if (display->display().empty()) GTEST_SKIP() << "Xvfb cannot run here";
        setenv("DISPLAY", display->display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        if (display && !display->display().empty()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // A pair fed alike: one keeping, one drawing everything.
    struct Pair {
        Target kept, whole;
        explicit Pair(Kind kind) : kept(true, kind), whole(false, kind) {}
    };
};

TEST_P(FrameCacheOn, KeepingDrawsTheSamePixelsAsDrawingEverything) {
    for (const Script& script : Scripts()) {
        SCOPED_TRACE(script.name);
        Pair pair(GetParam());
        Target &kept = pair.kept, &whole = pair.whole;
        ASSERT_TRUE(kept.renderer && whole.renderer) << SDL_GetError();
        int keptFrames = 0;
        for (int f = 0; f < script.frames; ++f) {
            script.before(f, kept);
            script.before(f, whole);
            const auto items = script.items(f);
            const RenderStats k = kept.Frame(items, script.base(f));
            whole.Frame(items, script.base(f));
            keptFrames += k.keptDrawCalls > 0 ? 1 : 0;
            std::string where;
            ASSERT_TRUE(SamePixels(kept, whole, where)) << "frame " << f << " at " << where;
        }
        // Without this the comparison would prove nothing.
        EXPECT_GT(keptFrames, 0) << "nothing was ever kept";
    }
}

TEST_P(FrameCacheOn, AStillFrameCopiesThePictureAndDrawsOnlyWhatMoves) {
    Target kept(true, GetParam());
    ASSERT_TRUE(kept.renderer) << SDL_GetError();
    RenderStats last;
    for (int f = 0; f < 2 * FrameCache::kSettledFrames; ++f) {
        auto items = Room();
        items.push_back({2, 10.f + f, 80, 20, 20, 0});  // moves on top
        last = kept.Frame(items, {90, 120, 150, 255});
    }
    EXPECT_EQ(last.keptDrawCalls, static_cast<int>(Room().size()));
    EXPECT_EQ(last.recordedDrawCalls, static_cast<int>(Room().size()) + 1);
    // The picture's copy and the mover: one call each.
    EXPECT_EQ(last.drawCalls, 2);
}

TEST_P(FrameCacheOn, SomethingChangingUnderAKeptCallKeepsItOutLongerEachTime) {
    // A still sprite over one that turns every 100 frames. A turn puts the still one out of the
    // picture (the one under it is drawn afresh for its first 30 frames), and each time it
    // leaves it must wait twice as long as before to come back: 30, 60, 120, 240, 480 frames.
    // It joins at 29; 60 frames after leaving at 100; at 329, once the one under it is kept
    // again, 120 frames after leaving at 200 having passed; 240 after 400; 480 after 700. Five
    // joins in 1200 frames rather than twelve, each join and leave being a mend.
    Pair pair(GetParam());
    Target &kept = pair.kept, &whole = pair.whole;
    ASSERT_TRUE(kept.renderer && whole.renderer) << SDL_GetError();
    std::vector<int> joins;
    bool wasKept = false;
    for (int f = 0; f < 1200; ++f) {
        std::vector<Item> items{{0, 0, 0, 140, 108, 0, {255, 255, 255, 255}, false, true},
                                {1, 20, 20, 40, 40, static_cast<float>(f / 100) * 30},
                                {3, 30, 30, 40, 40, 0}};
        const RenderStats k = kept.Frame(items, {0, 0, 0, 255});
        whole.Frame(items, {0, 0, 0, 255});
        const bool isKept = k.keptDrawCalls == 3;
        if (isKept && !wasKept) joins.push_back(f);
        wasKept = isKept;
        std::string where;
        ASSERT_TRUE(SamePixels(kept, whole, where)) << "frame " << f << " " << where;
    }
    EXPECT_EQ(joins, (std::vector<int>{29, 160, 329, 640, 1180}));
}

TEST_P(FrameCacheOn, WhatDrawsAfterTheFrameFindsTheDrawStateItLeft) {
    // Whatever the kept picture's mending sets (target, clip, blending, colour, scale,
    // viewport), the renderer is as it was once the frame is drawn: frames where the picture
    // is made, mended in part, copied alone.
    Target kept(true, GetParam());
    ASSERT_TRUE(kept.renderer) << SDL_GetError();
    SDL_Renderer* r = kept.renderer;
    for (int f = 0; f < 80; ++f) {
        SDL_RenderSetViewport(r, &kPicture);
        kept.cache.Begin(kPicture.w, kPicture.h, {90, 120, 150, 255});
        auto items = Room();
        if (f >= 40) items.push_back({-1, 20, 20, 30, 30, 0, {10, 20, 30, 128}});
        for (const Item& it : items) kept.Add(it);
        const SDL_Rect clip{3, 4, 50, 40};
        SDL_RenderSetClipRect(r, &clip);
        SDL_SetRenderDrawColor(r, 1, 2, 3, 4);
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_ADD);
        RenderStats counts;
        kept.cache.Draw(r, kPicture, counts);
        SDL_Rect viewport, clipNow;
        SDL_RenderGetViewport(r, &viewport);
        SDL_RenderGetClipRect(r, &clipNow);
        Uint8 c[4];
        SDL_GetRenderDrawColor(r, &c[0], &c[1], &c[2], &c[3]);
        SDL_BlendMode mode;
        SDL_GetRenderDrawBlendMode(r, &mode);
        float sx, sy;
        SDL_RenderGetScale(r, &sx, &sy);
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_EQ(SDL_GetRenderTarget(r), nullptr);
        EXPECT_TRUE(SDL_RectEquals(&viewport, &kPicture));
        EXPECT_TRUE(SDL_RenderIsClipEnabled(r));
        EXPECT_TRUE(SDL_RectEquals(&clipNow, &clip));
        EXPECT_EQ((std::vector<int>{c[0], c[1], c[2], c[3]}), (std::vector<int>{1, 2, 3, 4}));
        EXPECT_EQ(mode, SDL_BLENDMODE_ADD);
        EXPECT_EQ(sx, 1.f);
        EXPECT_EQ(sy, 1.f);
        SDL_RenderSetClipRect(r, nullptr);
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        if (f == 79) EXPECT_GT(counts.keptDrawCalls, 0) << "the picture was never made";
    }
}

INSTANTIATE_TEST_SUITE_P(Renderers, FrameCacheOn, ::testing::Values(Kind::Software, Kind::OpenGl),
                         [](const auto& info) {
                             return info.param == Kind::Software ? "Software" : "OpenGl";
                         });

}  // namespace
