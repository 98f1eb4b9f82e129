// Records what the 2D overlays hand the device: each immediate-mode strip's
// vertices with the texture, depth-test, vertex-alpha, filter and blend
// states it was drawn with. Install it over the open device's 2D draw for a
// test and put the saved one back after.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/badevice.h"

namespace overlaytest
{
struct Draw
{
    std::vector<VnIm2DVertex> vertices;
    uintptr_t texture, zTest, vertexAlpha, filter, srcBlend, destBlend;
};

inline std::vector<Draw> &Draws()
{
    static std::vector<Draw> draws;
    return draws;
}

inline uintptr_t StateOf(VnInt32 state)
{
    uintptr_t v = 0;
    VnRenderStateGet(state, &v);
    return v;
}

inline VnInt32 Capture(VnInt32 type, const VnIm2DVertex *vertices, VnInt32 count)
{
    EXPECT_EQ(type, vnPRIMTYPETRISTRIP);
    Draws().push_back({std::vector<VnIm2DVertex>(vertices, vertices + count), StateOf(vnRSTEXTURERASTER),
                       StateOf(vnRSZTESTENABLE), StateOf(vnRSVERTEXALPHAENABLE), StateOf(vnRSTEXTUREFILTER),
                       StateOf(vnRSSRCBLEND), StateOf(vnRSDESTBLEND)});
    return 1;
}

// Captures the device's 2D draws while it lives.
class CaptureScope
{
  public:
    CaptureScope() : saved(vnInstance->dOpenDevice.fpIm2DRenderPrimitive)
    {
        Draws().clear();
        vnInstance->dOpenDevice.fpIm2DRenderPrimitive = Capture;
    }
    ~CaptureScope() { vnInstance->dOpenDevice.fpIm2DRenderPrimitive = saved; }
    CaptureScope(const CaptureScope &) = delete;
    CaptureScope &operator=(const CaptureScope &) = delete;

  private:
    VnIm2DRenderPrimitiveFunction saved;
};
} // namespace overlaytest
