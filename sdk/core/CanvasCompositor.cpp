// Composition of widget frames onto the canvas (straight alpha).
#include "CanvasCompositor.h"

#include <algorithm>
#include <cstring>

namespace OvlCore {

uint32_t CanvasCompositor::blendPixel(uint32_t source, uint32_t destination)
{
    // Alpha is the top byte. A fully opaque or fully transparent source needs no arithmetic.
    const uint32_t sa = source >> 24;
    if (sa == 255)
        return source;
    if (sa == 0)
        return destination;
    const uint32_t da = destination >> 24;
    // Straight alpha: out_a = sa + da (1 - sa); out_c = (sc sa + dc da (1 - sa)) / out_a,
    // in units of 1/255 (scaled by 255 * 255 to stay in integers).
    const uint32_t inverse = 255 - sa;
    // Example: half-opaque red 0x80FF0000 over opaque blue 0xFF0000FF gives inverse 127 and
    // outA255 = 128*255 + 255*127 = 65025, so alpha rounds to 255. Red becomes (255*128*255 +
    // 32512) / 65025 = 128 and blue becomes (255*255*127 + 32512) / 65025 = 127, giving
    // 0xFF80007F.
    const uint32_t outA255 = sa * 255 + da * inverse;
    if (outA255 == 0)
        return 0;
    // Adding 127 before dividing by 255 rounds alpha to the nearest value instead of truncating
    // it. The channel formula likewise adds half its divisor.
    uint32_t result = ((outA255 + 127) / 255) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t sc = (source >> shift) & 0xff;
        const uint32_t dc = (destination >> shift) & 0xff;
        const uint32_t channel = (sc * sa * 255 + dc * da * inverse + outA255 / 2) / outA255;
        // The clamp keeps each channel within one byte before it is shifted into place.
        result |= std::min<uint32_t>(channel, 255) << shift;
    }
    return result;
}

void CanvasCompositor::blendOver(const PixelSurface& canvas, const ConstPixelSurface& frame, int x, int y)
{
    if (!canvas.pixels || !frame.pixels)
        return;
    // Widen before adding: coordinates come from the plugin unchecked.
    const long long left = std::max<long long>(x, 0);
    const long long top = std::max<long long>(y, 0);
    // Example: x = -10 with a 50-pixel-wide frame on a 30-pixel-wide canvas clips to canvas
    // columns 0..29, which are read from frame columns 10..39.
    const long long right = std::min<long long>(static_cast<long long>(x) + frame.width, canvas.width);
    const long long bottom = std::min<long long>(static_cast<long long>(y) + frame.height, canvas.height);
    if (left >= right || top >= bottom)
        return;
    for (long long row = top; row < bottom; ++row) {
        // row - y and column - x are never negative, because top and left are at least y and x.
        const uint8_t* sourceRow = frame.pixels + static_cast<size_t>(row - y) * frame.stride;
        uint8_t* targetRow = canvas.pixels + static_cast<size_t>(row) * canvas.stride;
        for (long long column = left; column < right; ++column) {
            uint32_t source = 0;
            uint32_t target = 0;
            // memcpy moves whole pixels without assuming the byte rows are 4-byte aligned.
            std::memcpy(&source, sourceRow + static_cast<size_t>(column - x) * 4, 4);
            std::memcpy(&target, targetRow + static_cast<size_t>(column) * 4, 4);
            target = blendPixel(source, target);
            std::memcpy(targetRow + static_cast<size_t>(column) * 4, &target, 4);
        }
    }
}

} // namespace OvlCore
