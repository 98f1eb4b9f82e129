/*
 * Draws flat textured quads over the finished scene through the device's immediate 2D path. A
 * caller takes its size and depth from the camera, sets the render states, then draws strips with
 * a texture read here. The states stay set after drawing, and the blend is left to the caller, who
 * puts it back with RestoreOverlayBlend.
 */
#include "framework/OverlayQuad.h"

#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"

namespace
{
void *State(uintptr_t v) { return reinterpret_cast<void *>(v); }
} // namespace

OverlayArea OverlayAreaOf(const VnCamera *camera)
{
    OverlayArea a;
    if (!camera)
        return a;
    // A raster with a zero side keeps the default size.
    if (const VnRaster *r = camera->frameBuffer; r && r->width > 0 && r->height > 0)
        a.width = float(r->width), a.height = float(r->height);
    // The test avoids dividing by zero; a near plane of 0.5 gives 2.
    if (camera->nearPlane > 0.0f)
        a.rhw = 1.0f / camera->nearPlane;
    return a;
}

void SetOverlayStates(VnRaster *texture)
{
    VnRenderStateSet(vnRSZTESTENABLE, State(0));
    VnRenderStateSet(vnRSVERTEXALPHAENABLE, State(1));
    VnRenderStateSet(vnRSTEXTUREFILTER, State(2));
    VnRenderStateSet(vnRSTEXTURERASTER, texture);
}

void RestoreOverlayBlend()
{
    VnRenderStateSet(vnRSSRCBLEND, State(5));
    VnRenderStateSet(vnRSDESTBLEND, State(6));
}

void DrawOverlayQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                     uint32_t colour, float rhw)
{
    const VnDevice &device = vnInstance->dOpenDevice;
    if (!device.fpIm2DRenderPrimitive)
        return;
    // All four corners share one depth and one rhw, so the texture runs evenly across the quad.
    const float z = device.zBufferNear;
    const VnIm2DVertex strip[4] = {{x0, y0, z, rhw, colour, u0, v0},
                                   {x0, y1, z, rhw, colour, u0, v1},
                                   {x1, y0, z, rhw, colour, u1, v0},
                                   {x1, y1, z, rhw, colour, u1, v1}};
    device.fpIm2DRenderPrimitive(vnPRIMTYPETRISTRIP, strip, 4);
}

VnTexture *ReadOverlayTexture(const char *name)
{
    VnTexture *t = VnTextureRead(name, nullptr);
    if (t && !VnTextureGetRaster(t))
    {
        // Gives back the reference the read took, since the caller gets null and could not.
        VnTextureDestroy(t);
        return nullptr;
    }
    // One found in the dictionary already is held by the reference the read
    // added.
    if (t && t->dict && t->refCount == 1)
        VnTexDictionaryRemoveTexture(t);
    // A count of 1 means the dictionary's entry is the sole reference; taking it out passes that
    // reference to the caller.
    return t;
}
