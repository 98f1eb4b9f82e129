// A started engine for the image benchmarks, and a photograph-like test image:
// smooth gradients, soft blobs and fine noise.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/d3d9/d3d9record.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/badevice.h"

namespace imagebench
{
// Starts the engine once per process and computes a square 32-bit test picture, so benchmarks that
// use both work on identical pixels. The recording backend is configured before the engine is
// initialised, opened and started. A failed start leaves the flag false, so the next call tries
// again.
inline bool StartEngine()
{
    static bool started = false;
    if (started)
        return true;
    D3d9RecordConfigure(D3d9RecordDefaultConfig());
    static HWND window = nullptr;
    started = VnEngineInit(nullptr, 0, 1 << 16) && VnEngineOpen(&window) && VnEngineStart();
    return started;
}

inline VnImage *Photo(int size)
{
    VnImage *image = VnImageCreate(size, size, 32);
    if (!image || !VnImageAllocatePixels(image))
        return nullptr;
    uint32_t seed = 12345;
    for (int y = 0; y < size; ++y)
    {
        VnRGBA *row = reinterpret_cast<VnRGBA *>(image->pixels + static_cast<size_t>(y) * image->stride);
        for (int x = 0; x < size; ++x)
        {
            seed = seed * 1103515245u + 12345u;
            // Bits 16 to 19 give 0 to 15, so the noise spans -7.5 to 7.5; the lowest bits of such
            // a generator repeat after a few steps.
            const float noise = static_cast<float>((seed >> 16) & 15) - 7.5f;
            const float u = static_cast<float>(x) / size, v = static_cast<float>(y) / size;
            const float blob = std::exp(-((u - 0.3f) * (u - 0.3f) + (v - 0.6f) * (v - 0.6f)) * 12.0f);
            // Noise can push a channel out of range: blue at x 0 in the last of 256 rows can reach
            // 254 + 7.5, stored as 255.
            auto clamp = [](float c) { return static_cast<VnUInt8>(c < 0 ? 0 : (c > 255 ? 255 : c)); };
            row[x] = {clamp(200 * u + 55 * blob + noise), clamp(120 + 100 * std::sin(6 * v) * blob + noise),
                      clamp(255 * (1 - u) * v + noise), 255};
        }
    }
    return image;
}
} // namespace imagebench
