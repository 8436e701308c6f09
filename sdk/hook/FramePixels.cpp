// Visible bounds and premultiplication of the host's frames.
#include "FramePixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OvlHook {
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
    // x * a / 255 rounded is (v + (v >> 8)) >> 8 with v = x * a + 128, in 16-bit lanes.
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i half = _mm_set1_epi16(128);
    const __m128i alphaBytes = _mm_set1_epi32(int(0xff000000u));
    const __m128i zero = _mm_setzero_si128();
    auto scale = [&](__m128i pixels16) {
        // Two pixels of four 16-bit lanes (B, G, R, A): each times its pixel's alpha.
        __m128i a = _mm_shufflelo_epi16(pixels16, _MM_SHUFFLE(3, 3, 3, 3));
        a = _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128i v = _mm_add_epi16(_mm_mullo_epi16(pixels16, a), half);
        return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
    };
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * 4));
        const __m128i lo = scale(_mm_unpacklo_epi8(p, zero));
        const __m128i hi = scale(_mm_unpackhi_epi8(p, zero));
        // Colours scaled, alpha as it was.
        const __m128i out = _mm_or_si128(_mm_andnot_si128(alphaBytes, _mm_packus_epi16(lo, hi)),
                                         _mm_and_si128(alphaBytes, p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i * 4), out);
    }
#endif
    for (; i < count; ++i) {
        const uint32_t a = from[i * 4 + 3];
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = from[i * 4 + size_t(c)] * a + 128;
            to[i * 4 + size_t(c)] = uint8_t((v + (v >> 8)) >> 8);
        }
        to[i * 4 + 3] = uint8_t(a);
    }
}

} // namespace OvlHook
