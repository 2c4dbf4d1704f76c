#pragma once
// How far two pictures of one size are apart: the largest difference of any colour channel at
// any pixel, and where (pixels from the bottom left).
#include <algorithm>
#include <cstdlib>

#include "engine/render/render.h"

struct PictureDifference {
    int worst = 0, x = 0, y = 0;
};

inline PictureDifference ComparePictures(const engine::Texture2D& a, const engine::Texture2D& b) {
    PictureDifference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const engine::Color32 p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            const int worst =
                std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
            if (worst > d.worst) d = {worst, x, y};
        }
    return d;
}
