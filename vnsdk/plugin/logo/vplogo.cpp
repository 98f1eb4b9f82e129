// The logo plug-in. The picture is drawn here in code: a dark rounded badge
// with an orange rim, the letters "QV" and a road stripe below them.
#include "vnsdk/plugin/logo/vplogo.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "vnsdk/driver/d3d9/d3d92drend.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"

namespace
{
constexpr VnInt32 kStride = vpLOGOWIDTH * 4;

// One per camera: whether the logo is on, and the update functions the camera had before the
// plug-in hooked it, which the hooks call in turn.
struct CameraExt
{
    VnInt32 state;
    VnCameraEndUpdateFunc endUpdate;
    VnCameraBeginUpdateFunc beginUpdate;
    VnInt32 unused;
};

VnInt32 engineOffset = -1;
VnInt32 cameraOffset = -1;
VnInt32 openCount = 0;

// Filled once and kept for the life of the process, so a later engine start reuses the picture.
// MakeRaster only reads it and works on a copy.
VnUInt8 pixels[vpLOGOHEIGHT * kStride];
bool pixelsMade = false;

VpLogoGlobals *Globals(void *instance, VnInt32 offset)
{
    return reinterpret_cast<VpLogoGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
}
// Null unless the engine is open, because the globals live inside the engine instance.
VpLogoGlobals *Globals() { return openCount > 0 ? Globals(vnInstance, engineOffset) : nullptr; }
CameraExt *Ext(const void *camera, VnInt32 offset)
{
    return reinterpret_cast<CameraExt *>(const_cast<VnUInt8 *>(static_cast<const VnUInt8 *>(camera)) + offset);
}

// Does no range check; callers keep x within 0..127 and y within 0..63. Pixel (2, 1) starts at
// byte 512 + 8 = 520.
void Put(VnInt32 x, VnInt32 y, VnUInt8 r, VnUInt8 g, VnUInt8 b, VnUInt8 a)
{
    VnUInt8 *p = pixels + y * kStride + x * 4;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

// Distance outside a rounded rectangle (negative inside).
float RoundedBox(float x, float y, float halfW, float halfH, float radius)
{
    // qx and qy are measured from the box shrunk by the radius. Past both, the distance to that
    // inner corner is taken, which rounds the outer corner; elsewhere the larger of the two
    // decides.
    const float qx = std::fabs(x) - (halfW - radius);
    const float qy = std::fabs(y) - (halfH - radius);
    const float ox = qx > 0 ? qx : 0, oy = qy > 0 ? qy : 0;
    const float inside = qx > qy ? qx : qy;
    return std::sqrt(ox * ox + oy * oy) + (inside < 0 ? inside : 0) - radius;
}

void MakePixels()
{
    // 5 x 7 letters, one row a byte, bit 4 the left column.
    static const VnUInt8 kQ[7] = {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D};
    static const VnUInt8 kV[7] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04};
    constexpr VnInt32 kScale = 5, kTop = 10, kLeft = 36, kGap = 30;
    for (VnInt32 y = 0; y < vpLOGOHEIGHT; ++y)
        for (VnInt32 x = 0; x < vpLOGOWIDTH; ++x)
        {
            // Sampled at pixel centres, with the badge one pixel smaller than the picture on each
            // side. In the middle of the top edge, row 0 gives 0.5 and is half-transparent rim,
            // rows 1 to 3 give -0.5 to -2.5 and are solid rim, and row 4 gives -3.5 and is badge.
            const float d = RoundedBox(x + 0.5f - vpLOGOWIDTH / 2.0f, y + 0.5f - vpLOGOHEIGHT / 2.0f,
                                       vpLOGOWIDTH / 2.0f - 1, vpLOGOHEIGHT / 2.0f - 1, 12.0f);
            if (d > 0.5f)
                Put(x, y, 0, 0, 0, 0);
            else if (d > -3.0f)
                Put(x, y, 240, 140, 30, static_cast<VnUInt8>(d > -0.5f ? 128 : 255));
            else
                Put(x, y, 22, 34, 70, 210);
            // Each letter cell covers 5 x 5 pixels, so the letters take rows 10 to 44, the first
            // from column 36 and the second from column 66.
            const VnInt32 gy = (y - kTop) / kScale;
            for (VnInt32 letter = 0; letter < 2; ++letter)
            {
                const VnInt32 gx = (x - kLeft - letter * kGap) / kScale;
                // Integer division rounds towards zero, so x = 33 would also give column 0; the
                // tests against the top and left edges rule that out. They come before the table
                // lookup and keep its index and shift in range. Column 0 tests bit 4 and column 4
                // tests bit 0.
                if (y >= kTop && gy < 7 && x >= kLeft + letter * kGap && gx < 5 &&
                    ((letter ? kV : kQ)[gy] >> (4 - gx) & 1))
                    Put(x, y, 250, 250, 245, 255);
            }
            // Dashes of 8 pixels with gaps of 8: columns 24 to 31, 40 to 47 and so on up to 88 to
            // 95. Drawn last, they overwrite colour and alpha of the badge.
            if (y >= 50 && y < 54 && x >= 24 && x < 104 && ((x - 24) / 8) % 2 == 0)
                Put(x, y, 240, 140, 30, 255);
        }
    pixelsMade = true;
}

// Turns the pixels into a texture raster in a format and size the device offers. Each failing step
// destroys what was made so far and returns null, which makes Open fail.
VnRaster *MakeRaster()
{
    if (!pixelsMade)
        MakePixels();
    VnImage *image = VnImageCreate(vpLOGOWIDTH, vpLOGOHEIGHT, 32);
    if (!image)
        return nullptr;
    // The image only borrows the pixels; gamma correction works on a copy.
    VnImage *own = VnImageCreate(vpLOGOWIDTH, vpLOGOHEIGHT, 32);
    if (!own || !VnImageAllocatePixels(own))
    {
        VnImageDestroy(own);
        VnImageDestroy(image);
        return nullptr;
    }
    VnImageSetStride(image, kStride);
    VnImageSetPixels(image, pixels);
    const bool copied = VnImageCopy(own, image) != nullptr;
    VnImageDestroy(image);
    if (!copied)
    {
        VnImageDestroy(own);
        return nullptr;
    }
    VnInt32 width = 0, height = 0, depth = 0, flags = 0;
    if (!VnImageFindRasterFormat(own, vnRASTERTYPETEXTURE, &width, &height, &depth, &flags))
    {
        VnImageDestroy(own);
        return nullptr;
    }
    // The device may ask for another size than 128 x 64; the picture is then resampled, and the
    // original copy is destroyed whether or not that worked.
    if (width != vpLOGOWIDTH || height != vpLOGOHEIGHT)
    {
        VnImage *resampled = VnImageCreateResample(own, width, height);
        VnImageDestroy(own);
        if (!resampled)
            return nullptr;
        own = resampled;
    }
    VnImageGammaCorrect(own);
    VnRaster *raster = VnRasterCreate(width, height, depth, flags);
    if (raster && !VnRasterSetFromImage(raster, own))
    {
        VnRasterDestroy(raster);
        raster = nullptr;
    }
    VnImageDestroy(own);
    return raster;
}

void *Open(void *instance, VnInt32 offset, VnInt32)
{
    VpLogoGlobals *g = Globals(instance, offset);
    std::memset(g, 0, sizeof(*g));
    engineOffset = offset;
    ++openCount;
    g->raster = MakeRaster();
    // A failed Open takes its count back, so Globals() does not hand out an extension without a
    // raster.
    if (!g->raster)
    {
        --openCount;
        return nullptr;
    }
    g->position = vpLOGOPOSITIONLOWERLEFT;
    return instance;
}

void *Close(void *instance, VnInt32 offset, VnInt32)
{
    VpLogoGlobals *g = Globals(instance, offset);
    if (g->raster)
        VnRasterDestroy(g->raster);
    g->raster = nullptr;
    if (openCount > 0)
        --openCount;
    return instance;
}

// Works out the logo's rectangle for this camera and leaves it in the engine globals, which all
// cameras share; EndUpdate uses what the latest BeginUpdate put there. The rectangle is zeroed
// first, so an early return means no logo.
void Place(const VnCamera *camera, VpLogoGlobals *g)
{
    const VnRaster *target = camera->frameBuffer;
    g->x = g->y = g->width = g->height = 0;
    if (!target)
        return;
    const VnInt32 w = VnRasterGetWidth(target), h = VnRasterGetHeight(target);
    VnInt16 ox = 0, oy = 0;
    VnRasterGetOffset(target, &ox, &oy);
    // Height per pixel of width that keeps the picture 2:1 in the view even when raster pixels are
    // not square there. It is computed before w and h are checked: a zero divisor gives infinity
    // or no number, and the test below rejects both.
    const double k = static_cast<double>(h) * camera->viewWindow.x /
                     (static_cast<double>(w) * camera->viewWindow.y * 2.0);
    // A view without an aspect, or a raster without pixels, shows no logo.
    if (w <= 0 || h <= 0 || !(k > 0.0) || !std::isfinite(k))
        return;
    // On a 640 x 480 raster with a view window of 1 by 0.75, k is 0.5: the logo is 64 x 32 and
    // stands at (16, 424).
    VnInt32 width = static_cast<VnInt32>(w * 0.1);
    VnInt32 height = static_cast<VnInt32>(width * k);
    // Keeps 24 pixels free above and below. With h = 60 and k = 0.5 a height of 32 is cut to 12
    // and the width follows as 24. A raster of 40 rows gives a height of -8, which EndUpdate does
    // not draw.
    if (h - 48 < height)
    {
        height = h - 48;
        const double fit = (h - 48) / k;
        width = fit < 1e9 ? static_cast<VnInt32>(fit) : 0;
    }
    g->width = width;
    g->height = height;
    g->x = ox + 16;
    g->y = oy + h - height - 24;
}

VnCamera *BeginUpdate(VnCamera *camera)
{
    const CameraExt *e = Ext(camera, cameraOffset);
    if (VpLogoGlobals *g = Globals(); g && g->raster)
        Place(camera, g);
    return e->beginUpdate ? e->beginUpdate(camera) : camera;
}

void Draw(const VnCamera *camera, const VpLogoGlobals *g)
{
    // Each state changed below must be in this list, or the change would outlast the logo and
    // affect later drawing. The 10 in both arrays and both loops has to grow with it.
    static const VnInt32 kSaved[10] = {vnRSZTESTENABLE,   vnRSZWRITEENABLE,  vnRSVERTEXALPHAENABLE, vnRSSRCBLEND,
                                       vnRSDESTBLEND,     vnRSTEXTURERASTER, vnRSTEXTUREFILTER,     vnRSCULLMODE,
                                       vnRSTEXTUREADDRESSU, vnRSTEXTUREADDRESSV};
    const VnDevice &device = vnInstance->dOpenDevice;
    if (!device.fpRenderStateGet || !device.fpRenderStateSet || !device.fpIm2DRenderPrimitive)
        return;
    uintptr_t saved[10] = {};
    for (VnInt32 i = 0; i < 10; ++i)
        device.fpRenderStateGet(kSaved[i], &saved[i]);
    const auto value = [](uintptr_t v) { return reinterpret_cast<void *>(v); };
    device.fpRenderStateSet(vnRSZTESTENABLE, value(0));
    device.fpRenderStateSet(vnRSZWRITEENABLE, value(0));
    device.fpRenderStateSet(vnRSVERTEXALPHAENABLE, value(0));
    device.fpRenderStateSet(vnRSSRCBLEND, value(5));
    device.fpRenderStateSet(vnRSDESTBLEND, value(6));
    device.fpRenderStateSet(vnRSTEXTURERASTER, g->raster);
    device.fpRenderStateSet(vnRSTEXTUREFILTER, value(2));
    device.fpRenderStateSet(vnRSCULLMODE, value(1));
    device.fpRenderStateSet(vnRSTEXTUREADDRESSU, value(1));
    device.fpRenderStateSet(vnRSTEXTUREADDRESSV, value(1));
    const float x0 = static_cast<float>(g->x), y0 = static_cast<float>(g->y);
    const float x1 = x0 + static_cast<float>(g->width), y1 = y0 + static_cast<float>(g->height);
    const float z = device.zBufferNear;
    // A near plane of zero or less would give no usable reciprocal, so 1 is used instead.
    const float rhw = camera->nearPlane > 0.0f ? 1.0f / camera->nearPlane : 1.0f;
    const VnIm2DVertex fan[4] = {{x0, y0, z, rhw, 0xFFFFFFFFu, 0, 0},
                                 {x0, y1, z, rhw, 0xFFFFFFFFu, 0, 1},
                                 {x1, y1, z, rhw, 0xFFFFFFFFu, 1, 1},
                                 {x1, y0, z, rhw, 0xFFFFFFFFu, 1, 0}};
    device.fpIm2DRenderPrimitive(vnPRIMTYPETRIFAN, fan, 4);
    for (VnInt32 i = 0; i < 10; ++i)
        device.fpRenderStateSet(kSaved[i], value(saved[i]));
}

// Draws first and calls the camera's former function afterwards, so the logo goes over the
// finished view while the update is still open.
VnCamera *EndUpdate(VnCamera *camera)
{
    const CameraExt *e = Ext(camera, cameraOffset);
    const VpLogoGlobals *g = Globals();
    if (g && g->raster && e->state && g->x > 0 && g->y > 0 && g->width > 0 && g->height > 0)
        Draw(camera, g);
    return e->endUpdate ? e->endUpdate(camera) : camera;
}

void *CameraConstruct(void *object, VnInt32 offset, VnInt32)
{
    // The former functions are saved before the hooks replace them; in the other order the hooks
    // would call themselves. The initialiser follows the struct's order, with endUpdate ahead of
    // beginUpdate.
    auto *c = static_cast<VnCamera *>(object);
    *Ext(c, offset) = {0, c->endUpdate, c->beginUpdate, 0};
    c->beginUpdate = BeginUpdate;
    c->endUpdate = EndUpdate;
    return object;
}
void *CameraDestruct(void *object, VnInt32 offset, VnInt32)
{
    Ext(object, offset)->state = 0;
    return object;
}
void *CameraCopy(void *, const void *, VnInt32, VnInt32) { return nullptr; }
} // namespace

VnBool VpLogoPluginAttach()
{
    engineOffset =
        VnEngineRegisterPlugin(static_cast<VnInt32>(sizeof(VpLogoGlobals)), vpIDLOGOPLUGIN, Open, Close);
    if (engineOffset < 0)
        return 0;
    cameraOffset = VnCameraRegisterPlugin(static_cast<VnInt32>(sizeof(CameraExt)), vpIDLOGOPLUGIN, CameraConstruct,
                                          CameraDestruct, CameraCopy);
    return cameraOffset >= 0;
}

VnInt32 VpLogoSetState(VnCamera *camera, VnInt32 state)
{
    if (cameraOffset < 0 || !camera)
        return 0;
    CameraExt *e = Ext(camera, cameraOffset);
    const VnInt32 previous = e->state;
    e->state = state;
    return previous;
}

VnInt32 VpLogoGetState(const VnCamera *camera)
{
    return cameraOffset >= 0 && camera ? Ext(camera, cameraOffset)->state : 0;
}

const VpLogoGlobals *_vpLogoGetGlobals() { return Globals(); }

// Works without a running engine, since the picture is made on the first request by either this or
// MakeRaster.
const VnUInt8 *_vpLogoGetPixels()
{
    if (!pixelsMade)
        MakePixels();
    return pixels;
}
