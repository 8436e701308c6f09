// A widget source's renderer that fills every frame with one colour, standing in for the
// plugin's render object where a test needs pixels it can recognise.
#pragma once

#include "ovlsdk/OverlaySdk.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ZynTest {

class SolidRenderer : public nsOverlaySDK::CustomSourceInterface {
public:
    explicit SolidRenderer(uint32_t colour) : colour(colour) {}
    int OnTick(uint32_t, uint32_t) override { return 0; }
    int OnUpdate(void* data, uint32_t linesize, uint32_t lines) override
    {
        for (uint32_t y = 0; y < lines; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data) + size_t(y) * linesize);
            std::fill(row, row + linesize / 4, colour);
        }
        return nsOverlaySDK::kUpdateOk;
    }

private:
    const uint32_t colour;
};

} // namespace ZynTest
