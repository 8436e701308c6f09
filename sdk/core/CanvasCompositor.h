// Straight-alpha "source over" of an ARGB32 frame onto an ARGB32 canvas, clipped.
#pragma once

#include <cstdint>

namespace OvlCore {

struct PixelSurface {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    uint32_t stride = 0;  // bytes per row
};

struct ConstPixelSurface {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    uint32_t stride = 0;
};

class CanvasCompositor {
public:
    // Blends `frame` with its top-left corner at (x, y) of `canvas`; parts outside the
    // canvas are cut off.
    static void blendOver(const PixelSurface& canvas, const ConstPixelSurface& frame, int x, int y);
    // One pixel (0xAARRGGBB, not premultiplied) over another.
    static uint32_t blendPixel(uint32_t source, uint32_t destination);
};

} // namespace OvlCore
