// The default backend hooks: everything happens on the CPU copies.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/d3d9internal.h"

namespace
{

// Right and bottom edges are exclusive, so rectangles that merely touch do not overlap: spans
// 0..10 and 10..20 give left 10 and right 10, which yields false. The output is written even then,
// so callers must test the result before using it.
bool intersect(const RECT &a, const RECT &b, RECT *out)
{
    out->left = std::max(a.left, b.left);
    out->top = std::max(a.top, b.top);
    out->right = std::min(a.right, b.right);
    out->bottom = std::min(a.bottom, b.bottom);
    return out->left < out->right && out->top < out->bottom;
}

// Writes `value` into the bits of `mask` of every pixel in the rectangle.
void fillMasked(IDirect3DSurface9 *s, const RECT &r, uint32_t value, uint32_t mask)
{
    // The rectangle is not clipped here. It has to lie inside the surface already, because rows
    // and pixels are addressed straight from its coordinates.
    const UINT bytes = D3d9GetFormatInfo(s->format).bitsPerPixel / 8;
    // Value and mask are 32 bits wide, so formats under one byte or over four bytes per pixel are
    // left untouched.
    if (bytes == 0 || bytes > 4)
        return;
    for (LONG y = r.top; y < r.bottom; ++y)
    {
        uint8_t *row = s->data.data() + (size_t)y * s->pitch;
        for (LONG x = r.left; x < r.right; ++x)
        {
            uint8_t *at = row + (size_t)x * bytes;
            // A full mask replaces the whole pixel, so the read of the old value is skipped. With
            // a partial mask the old bits must be merged back in.
            const uint32_t old = mask == 0xFFFFFFFFu ? 0 : D3d9ReadPixel(at, bytes);
            D3d9WritePixel(at, bytes, (old & ~mask) | (value & mask));
        }
    }
}

// Describes how depth and stencil share one pixel. The masks select bits in the stored value, the
// shifts move a plain number into place, and depthMax is the integer that depth 1.0 maps to. A
// stencilMask of 0 means the format has no stencil.
struct DepthLayout
{
    uint32_t depthMask, stencilMask;
    int stencilShift;
    uint32_t depthMax;
    int depthShift;
};

// Returns false for formats not listed and leaves the output unset, so it may be read only after a
// true result.
bool depthLayout(D3DFORMAT f, DepthLayout *out)
{
    switch (f)
    {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
        *out = {0xFFFF, 0, 0, 0xFFFF, 0};
        return true;
    // Stencil takes bit 0 and depth the 15 bits above it, so depth 1.0 becomes 0x7FFF shifted left
    // by one, 0xFFFE.
    case D3DFMT_D15S1:
        *out = {0xFFFE, 0x1, 0, 0x7FFF, 1};
        return true;
    case D3DFMT_D24S8:
        *out = {0xFFFFFF00u, 0xFF, 0, 0xFFFFFF, 8};
        return true;
    case D3DFMT_D24X8:
        *out = {0xFFFFFF00u, 0, 0, 0xFFFFFF, 8};
        return true;
    case D3DFMT_D24X4S4:
        *out = {0xFFFFFF00u, 0xF, 0, 0xFFFFFF, 8};
        return true;
    case D3DFMT_D32:
        *out = {0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu, 0};
        return true;
    default:
        return false;
    }
}

// Builds one combined value and mask from the requested planes, so a single pass over the pixels
// clears either or both. The plane that was not requested stays out of the mask and keeps its
// contents: clearing only stencil on D24S8 uses mask 0xFF and preserves the upper 24 depth bits.
void clearDepth(IDirect3DSurface9 *s, const RECT &r, DWORD flags, float z, DWORD stencil)
{
    DepthLayout l;
    if (!depthLayout(s->format, &l))
        return;
    uint32_t value = 0, mask = 0;
    if (flags & D3DCLEAR_ZBUFFER)
    {
        // The product has to be computed in double. As a float, the D32 maximum 0xFFFFFFFF would
        // round up to 2^32, and a depth of 1.0 would wrap to 0. For D24S8, 0.5 gives 8388607.5,
        // rounds to 0x800000 and is stored as 0x80000000.
        const uint32_t d = (uint32_t)std::llround((double)z * l.depthMax);
        value |= (d << l.depthShift) & l.depthMask;
        mask |= l.depthMask;
    }
    if ((flags & D3DCLEAR_STENCIL) && l.stencilMask)
    {
        // Stencil bits beyond the format's width are dropped: 0x1F on D24X4S4 is stored as 0xF.
        value |= (stencil << l.stencilShift) & l.stencilMask;
        mask |= l.stencilMask;
    }
    if (mask)
        fillMasked(s, r, value, mask);
}

// Goes through D3DCOLOR as the common form between two formats. The coordinates are not checked,
// and the caller must already have ruled out pixel sizes that do not fit in 32 bits.
bool readColor(const IDirect3DSurface9 *s, LONG x, LONG y, D3DCOLOR *c)
{
    const UINT bytes = D3d9GetFormatInfo(s->format).bitsPerPixel / 8;
    const uint8_t *at = s->data.data() + (size_t)y * s->pitch + (size_t)x * bytes;
    return D3d9UnpackColor(s->format, D3d9ReadPixel(at, bytes), c);
}

} // namespace

HRESULT D3d9Backend::canCreateDevice(UINT, D3DDEVTYPE, DWORD, const D3DPRESENT_PARAMETERS *)
{
    return D3D_OK;
}

UINT D3d9Backend::availableTextureMem(IDirect3DDevice9 *)
{
    // A fixed 256 MiB, in bytes. It does not shrink as resources are created.
    return 256u << 20;
}
HRESULT D3d9Backend::deviceCreated(IDirect3DDevice9 *)
{
    return D3D_OK;
}
void D3d9Backend::deviceDestroyed(IDirect3DDevice9 *) {}
HRESULT D3d9Backend::reset(IDirect3DDevice9 *)
{
    return D3D_OK;
}
HRESULT D3d9Backend::present(IDirect3DDevice9 *, IDirect3DSwapChain9 *, const RECT *, const RECT *,
                             HWND)
{
    return D3D_OK;
}
HRESULT D3d9Backend::objectCreated(IUnknown *)
{
    return D3D_OK;
}
void D3d9Backend::objectDestroyed(IUnknown *) {}
void D3d9Backend::surfaceWillLock(IDirect3DSurface9 *, DWORD) {}
// Nothing to upload after a lock: the clear and copy methods below work directly on the surface's
// own data.
void D3d9Backend::surfaceUnlocked(IDirect3DSurface9 *, const RECT &, DWORD) {}
void D3d9Backend::bufferUnlocked(D3d9Buffer *, UINT, UINT, DWORD) {}
void D3d9Backend::paletteChanged(IDirect3DDevice9 *, UINT) {}
void D3d9Backend::gammaChanged(IDirect3DDevice9 *) {}
// Reports success without touching a surface, so render targets keep their previous contents.
HRESULT D3d9Backend::draw(IDirect3DDevice9 *, const D3d9DrawCall &)
{
    return D3D_OK;
}

HRESULT D3d9Backend::clear(IDirect3DDevice9 *device, DWORD count, const RECT *rects, DWORD flags,
                           D3DCOLOR color, float z, DWORD stencil)
{
    const D3DVIEWPORT9 &v = device->state.viewport;
    const RECT view = {(LONG)v.X, (LONG)v.Y, (LONG)(v.X + v.Width), (LONG)(v.Y + v.Height)};
    // With a count of 0 the loop still runs once, using the whole viewport, and the rectangle
    // array is never read.
    const DWORD n = count ? count : 1;
    for (DWORD i = 0; i < n; ++i)
    {
        RECT r;
        // Clear rectangles are limited to the viewport: with a 640 wide viewport at 0, a rectangle
        // spanning 600..700 clears only 600..640. An empty result skips just this rectangle.
        if (!intersect(count ? rects[i] : view, view, &r))
            continue;
        if (flags & D3DCLEAR_TARGET)
        {
            // Targets can differ in size and format, so clipping and colour packing are repeated
            // per target. Empty slots and formats that cannot be packed are passed over without
            // failing the call.
            for (IDirect3DSurface9 *rt : device->state.renderTargets)
            {
                RECT in;
                uint32_t pixel;
                if (rt && intersect(r, d3d9::wholeRect(rt), &in) &&
                    D3d9PackColor(rt->format, color, &pixel))
                    fillMasked(rt, in, pixel, 0xFFFFFFFFu);
            }
        }
        // The depth surface is clipped against its own size, separately from the colour targets.
        IDirect3DSurface9 *ds = device->state.depthStencil;
        RECT in;
        if (ds && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) &&
            intersect(r, d3d9::wholeRect(ds), &in))
            clearDepth(ds, in, flags, z, stencil);
    }
    return D3D_OK;
}

// The filter argument is ignored; scaling takes the nearest source pixel at or before the mapped
// position.
HRESULT D3d9Backend::stretchRect(IDirect3DDevice9 *, IDirect3DSurface9 *source, const RECT &s,
                                 IDirect3DSurface9 *dest, const RECT &d, D3DTEXTUREFILTERTYPE)
{
    const UINT sw = (UINT)(s.right - s.left), sh = (UINT)(s.bottom - s.top);
    const UINT dw = (UINT)(d.right - d.left), dh = (UINT)(d.bottom - d.top);
    const bool same = source->format == dest->format;
    // Without scaling or conversion, whole rows can be copied. The device is passed as null, so
    // copyRect must not depend on it when reached from here.
    if (same && sw == dw && sh == dh && !D3d9IsDxt(source->format))
        return copyRect(nullptr, source, s, dest, {d.left, d.top});
    const UINT dbytes = D3d9GetFormatInfo(dest->format).bitsPerPixel / 8;
    const UINT sbytes = D3d9GetFormatInfo(source->format).bitsPerPixel / 8;
    if (dbytes == 0 || dbytes > 4 || sbytes == 0 || sbytes > 4)
        return D3DERR_INVALIDCALL;
    for (UINT y = 0; y < dh; ++y)
    {
        // The 64-bit product avoids overflow before the division. Stretching 2 rows to 4 maps rows
        // 0, 1, 2, 3 to 0, 0, 1, 1, and the result stays below the source height. A zero
        // destination size never reaches the division because the loop does not run.
        const LONG sy = s.top + (LONG)((uint64_t)y * sh / dh);
        for (UINT x = 0; x < dw; ++x)
        {
            const LONG sx = s.left + (LONG)((uint64_t)x * sw / dw);
            const uint8_t *from =
                source->data.data() + (size_t)sy * source->pitch + (size_t)sx * sbytes;
            uint32_t pixel = D3d9ReadPixel(from, sbytes);
            // Equal formats keep the raw pixel bits. Going through D3DCOLOR would cut channels
            // wider than 8 bits.
            if (!same)
            {
                D3DCOLOR c;
                if (!readColor(source, sx, sy, &c) || !D3d9PackColor(dest->format, c, &pixel))
                    return D3DERR_INVALIDCALL;
            }
            uint8_t *to = dest->data.data() + (size_t)(d.top + (LONG)y) * dest->pitch +
                          (size_t)(d.left + (LONG)x) * dbytes;
            D3d9WritePixel(to, dbytes, pixel);
        }
    }
    return D3D_OK;
}

HRESULT D3d9Backend::copyRect(IDirect3DDevice9 *, IDirect3DSurface9 *source, const RECT &r,
                              IDirect3DSurface9 *dest, POINT at)
{
    // Rows are copied as raw bytes, so no conversion is possible here.
    if (source->format != dest->format)
        return D3DERR_INVALIDCALL;
    const D3d9FormatInfo info = D3d9GetFormatInfo(source->format);
    // Work in rows of blocks for compressed formats.
    const LONG unit = info.blockBytes ? 4 : 1;
    // From here on, positions and sizes count units: one pixel, or one 4x4 block for compressed
    // formats.
    const UINT unitBytes = info.blockBytes ? info.blockBytes : info.bitsPerPixel / 8;
    const LONG x0 = r.left / unit, y0 = r.top / unit;
    // Sizes round up so that partial blocks are included: a width of 10 covers 3 blocks, and a 2x2
    // mip level still copies 1.
    const LONG w = (r.right - r.left + unit - 1) / unit, h = (r.bottom - r.top + unit - 1) / unit;
    const LONG dx = at.x / unit, dy = at.y / unit;
    for (LONG y = 0; y < h; ++y)
    {
        // Stops at the end of the shorter surface. The unsigned cast turns a negative row into a
        // huge number, which also ends the loop.
        if ((UINT)(y0 + y) >= source->rows || (UINT)(dy + y) >= dest->rows)
            break;
        // Cuts the row at the destination pitch so that a wide copy does not run into the next
        // row.
        const size_t n =
            std::min<size_t>((size_t)w * unitBytes, dest->pitch - (size_t)dx * unitBytes);
        memcpy(dest->data.data() + (size_t)(dy + y) * dest->pitch + (size_t)dx * unitBytes,
               source->data.data() + (size_t)(y0 + y) * source->pitch + (size_t)x0 * unitBytes, n);
    }
    return D3D_OK;
}

HRESULT D3d9Backend::colorFill(IDirect3DDevice9 *, IDirect3DSurface9 *surface, const RECT &rect,
                               D3DCOLOR color)
{
    uint32_t pixel;
    // Packing comes first, so an unsupported format fails before any pixel changes.
    if (!D3d9PackColor(surface->format, color, &pixel))
        return D3DERR_INVALIDCALL;
    fillMasked(surface, rect, pixel, 0xFFFFFFFFu);
    return D3D_OK;
}

HRESULT D3d9Backend::validateDevice(IDirect3DDevice9 *, DWORD *passes)
{
    *passes = 1;
    return D3D_OK;
}

D3DCAPS9 D3d9BaseCaps()
{
    // Zeroed first, so a capability not set below reads as unsupported; the shader versions and
    // volume texture limits, for example, stay 0.
    D3DCAPS9 c = {};
    c.DeviceType = D3DDEVTYPE_HAL;
    c.Caps2 = D3DCAPS2_CANMANAGERESOURCE | D3DCAPS2_DYNAMICTEXTURES;
    c.Caps3 = D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY |
                D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TLVERTEXVIDEOMEMORY |
                D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
                D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
                D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_PUREDEVICE;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                          D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE |
                          D3DPMISCCAPS_BLENDOP;
    c.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                   D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG;
    c.ZCmpCaps = c.AlphaCmpCaps = D3DPCMPCAPS_ALL;
    c.SrcBlendCaps = c.DestBlendCaps = D3DPBLENDCAPS_ALL;
    c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                  D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    // Neither the power-of-two nor the square-only bit is set, which tells applications that
    // textures may have arbitrary dimensions up to the maximum.
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA |
                    D3DPTEXTURECAPS_ALPHAPALETTE | D3DPTEXTURECAPS_PROJECTED |
                    D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    // Anisotropic filtering is left out, in agreement with MaxAnisotropy of 1 below.
    const DWORD filters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                          D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                          D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c.TextureFilterCaps = c.CubeTextureFilterCaps = filters;
    c.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                              D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR |
                           D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER |
                           D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    c.MaxTextureWidth = c.MaxTextureHeight = 4096; // every GL 3.3 driver has this
    c.MaxTextureRepeat = 8192;
    // Equal to the maximum texture size, so even a 4096x1 texture is within the limit.
    c.MaxTextureAspectRatio = 4096;
    c.MaxAnisotropy = 1;
    c.MaxVertexW = 1e10f;
    c.GuardBandLeft = c.GuardBandTop = -8192.0f;
    c.GuardBandRight = c.GuardBandBottom = 8192.0f;
    c.StencilCaps = D3DSTENCILCAPS_ALL;
    // The low bits of this field hold the number of texture coordinate sets, so this means 8 sets
    // and no extra flags.
    c.FVFCaps = 8;
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    c.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 |
                             D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_POSITIONALLIGHTS |
                             D3DVTXPCAPS_LOCALVIEWER;
    c.MaxActiveLights = 8;
    c.MaxPointSize = 1.0f;
    c.MaxPrimitiveCount = 0xFFFFF;
    // A value above 0xFFFF announces support for 32-bit indices.
    c.MaxVertexIndex = 0xFFFFF;
    c.MaxStreams = 16;
    c.MaxStreamStride = 255;
    c.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
    c.NumberOfAdaptersInGroup = 1;
    c.NumSimultaneousRTs = 1;
    return c;
}
