// Visible bounds and premultiplication of the host's frames.
#include "FramePixels.h"

namespace ovlhook {
namespace {

inline bool visible(const uint8_t* row, int x) { return row[size_t(x) * 4 + 3] != 0; }

} // namespace

PixelRect visibleBounds(const uint8_t* pixels, int width, int height, size_t stride)
{
    PixelRect r;
    if (pixels == nullptr || width <= 0 || height <= 0)
        return r;
    auto rowOf = [&](int y) { return pixels + size_t(y) * stride; };
    auto rowVisible = [&](int y) {
        const uint8_t* row = rowOf(y);
        for (int x = 0; x < width; ++x) {
            if (visible(row, x))
                return true;
        }
        return false;
    };
    int top = 0;
    while (top < height && !rowVisible(top))
        ++top;
    if (top == height)
        return r;
    int bottom = height - 1;
    while (!rowVisible(bottom))
        --bottom;
    // Each row only narrows what is left to look at: every pixel is read at most once.
    int left = width, right = -1;
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* row = rowOf(y);
        for (int x = 0; x < left; ++x) {
            if (visible(row, x)) {
                left = x;
                break;
            }
        }
        for (int x = width - 1; x > right; --x) {
            if (visible(row, x)) {
                right = x;
                break;
            }
        }
    }
    r.x = left;
    r.y = top;
    r.width = right - left + 1;
    r.height = bottom - top + 1;
    return r;
}

void premultiply(const uint8_t* from, uint8_t* to, size_t count)
{
    for (size_t i = 0; i < count; ++i, from += 4, to += 4) {
        const uint32_t a = from[3];
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = from[c] * a + 128;
            to[c] = uint8_t((v + (v >> 8)) >> 8);
        }
        to[3] = uint8_t(a);
    }
}

} // namespace ovlhook
