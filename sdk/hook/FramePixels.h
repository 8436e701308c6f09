// What the overlay works out once for each frame the host sends (straight-alpha ARGB32 rows,
// BGRA in memory), so that drawing it each game frame costs as little as it can.
#pragma once

#include <cstddef>
#include <cstdint>

namespace OvlHook {

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const PixelRect& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

// The smallest rectangle holding every pixel whose alpha is not zero; empty when there is none.
// Pixels outside it would blend to nothing, so they are not drawn at all.
PixelRect visibleBounds(const uint8_t* pixels, int width, int height, size_t stride);

// Straight alpha to premultiplied (each colour times alpha / 255, rounded), `count` pixels.
// `from` and `to` may be the same.
void premultiply(const uint8_t* from, uint8_t* to, size_t count);

} // namespace OvlHook
