// Direct3D 9 raster operations: locking a level or the palette, sub-rasters,
// the current raster context, drawing a raster into the context (a textured
// quad into cameras, a surface copy into textures) and clearing the context.
#include <cstring>

#include "platform/d3d9/d3d9backend.h"

#include "vnsdk/driver/d3d9/d3d9convrt.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
// The driver's copy of the current raster context, set by the raster module's
// context stack. The module clears it when it tears the stack down (the
// stack's records are freed then) and an engine open starts without one, so
// it never outlives the raster it names.
VnRaster *currentContext = nullptr;

// The four pre-transformed vertices of a drawn raster.
struct RasterVertex
{
    // Seven four-byte members make 28 bytes. The quad is cast to VnIm2DVertex when drawn, so the
    // order and size here have to stay in step with that type.
    VnReal x, y, z, rhw;
    VnUInt32 colour;
    VnReal u, v;
};

constexpr const char *kRenderCombination = "SRC, DST Raster render combination not supported";

void RecordError(VnInt32 code) { _vnErrorRecord(vnIDCORE, code); }

VnBool IsTextureType(VnInt32 type) { return type == vnRASTERTYPENORMAL || type == vnRASTERTYPETEXTURE; }
VnBool IsCameraType(VnInt32 type) { return type == vnRASTERTYPECAMERA || type == vnRASTERTYPECAMERATEXTURE; }

// Yields 0 when no caps are available, which makes CopyFilter fall through to D3DTEXF_NONE.
DWORD StretchFilterCaps()
{
    const D3DCAPS9 *caps = VnD3D9GetCaps();
    return caps ? caps->StretchRectFilterCaps : 0;
}

// Chooses the StretchRect filter: linear for a scaled copy, point for a 1:1 copy, each only if the
// device reports a matching StretchRect cap. Without one the result is D3DTEXF_NONE, which needs
// no cap.
D3DTEXTUREFILTERTYPE CopyFilter(VnBool scaled)
{
    const DWORD caps = StretchFilterCaps();
    if (scaled && (caps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR)))
        return D3DTEXF_LINEAR;
    if (!scaled && (caps & (D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT)))
        return D3DTEXF_POINT;
    return D3DTEXF_NONE;
}

// Gives the raster's place inside its top-level raster, with right and bottom exclusive as
// Direct3D expects. A 64x32 sub-raster at offset (16, 8) gives {16, 8, 80, 40}.
RECT RasterRect(const VnRaster *raster)
{
    return {raster->offsetX, raster->offsetY, raster->offsetX + raster->width, raster->offsetY + raster->height};
}

// The surface that stands for a raster in copies: with a reference when
// `owned` comes back 1.
IDirect3DSurface9 *CopySurface(VnRaster *top, VnBool *owned)
{
    *owned = 0;
    // A camera's surface is borrowed from the raster or the device, so `owned` stays 0 and the
    // caller must not release it.
    if (top->type == vnRASTERTYPECAMERA)
        return _vnD3D9RasterGetCameraSurface(top);
    // Fetching a level from a texture adds a reference, so a non-null result has to be released by
    // the caller, normally through ReleaseIf.
    IDirect3DSurface9 *surface = _vnD3D9RasterGetLevelSurface(top, 0);
    *owned = surface != nullptr;
    return surface;
}

// Lets callers release at one point whether the surface was borrowed, referenced or null.
void ReleaseIf(IDirect3DSurface9 *surface, VnBool owned)
{
    if (surface && owned)
        surface->Release();
}

// Copies a rectangle between two surfaces of one format through their locks.
// The device's own copies accept only system-memory sources and default-pool
// destinations; textures of the managed pool are copied this way instead.
HRESULT CpuCopy(IDirect3DSurface9 *source, const RECT &sourceRect, IDirect3DSurface9 *dest, POINT at)
{
    D3DSURFACE_DESC from = {}, to = {};
    // Raw bytes are copied with no conversion, so both surfaces must have the same format.
    if (FAILED(source->GetDesc(&from)) || FAILED(dest->GetDesc(&to)) || from.Format != to.Format)
        return D3DERR_INVALIDCALL;
    // The row arithmetic below needs whole bytes per pixel. A format of 4 bits per pixel gives 4 /
    // 8 = 0 and is refused.
    const UINT bytes = D3d9GetFormatInfo(from.Format).bitsPerPixel / 8;
    if (bytes == 0)
        return D3DERR_INVALIDCALL;
    LONG left = sourceRect.left, top = sourceRect.top, right = sourceRect.right, bottom = sourceRect.bottom;
    // A source rectangle that leaves its surface is an error. Only overhang on the right and
    // bottom of the destination is trimmed, further down.
    if (left < 0 || top < 0 || right > static_cast<LONG>(from.Width) || bottom > static_cast<LONG>(from.Height))
        return D3DERR_INVALIDCALL;
    if (at.x < 0 || at.y < 0)
        return D3DERR_INVALIDCALL;
    // Trims the copy to what fits in the destination. With at.x = 200, a 100-wide source and a
    // 256-wide destination, right becomes left + 56.
    if (at.x + (right - left) > static_cast<LONG>(to.Width))
        right = left + static_cast<LONG>(to.Width) - at.x;
    if (at.y + (bottom - top) > static_cast<LONG>(to.Height))
        bottom = top + static_cast<LONG>(to.Height) - at.y;
    // Trimming may leave nothing to copy, which counts as success.
    if (right <= left || bottom <= top)
        return D3D_OK;
    D3DLOCKED_RECT in = {}, out = {};
    const RECT readRect = {left, top, right, bottom};
    const RECT writeRect = {at.x, at.y, at.x + (right - left), at.y + (bottom - top)};
    if (FAILED(source->LockRect(&in, &readRect, D3DLOCK_READONLY)))
        return D3DERR_INVALIDCALL;
    // The source is already locked here, so it has to be unlocked before leaving or it would stay
    // locked.
    if (FAILED(dest->LockRect(&out, &writeRect, 0)))
    {
        source->UnlockRect();
        return D3DERR_INVALIDCALL;
    }
    // Rows are copied one at a time because the two pitches may differ and may include padding
    // beyond the pixel bytes.
    const size_t rowBytes = static_cast<size_t>(right - left) * bytes;
    for (LONG y = 0; y < bottom - top; ++y)
        std::memcpy(static_cast<VnUInt8 *>(out.pBits) + y * out.Pitch,
                    static_cast<const VnUInt8 *>(in.pBits) + y * in.Pitch, rowBytes);
    dest->UnlockRect();
    source->UnlockRect();
    return D3D_OK;
}

// Copies the raster's rectangle into the context at (x, y). Both may be sub-rasters: the surfaces
// come from their top-level rasters and the offsets place the rectangles. Only the StretchRect
// path uses w and h as a size; the other paths take just the top-left corner of the destination.
VnBool SurfaceCopy(VnRaster *raster, VnRaster *context, VnInt32 x, VnInt32 y, VnInt32 w, VnInt32 h,
                   VnBool scaled)
{
    VnRaster *sourceTop = _vnD3D9RasterGetTopLevel(raster);
    VnRaster *destTop = _vnD3D9RasterGetTopLevel(context);
    VnBool sourceOwned = 0, destOwned = 0;
    IDirect3DSurface9 *source = CopySurface(sourceTop, &sourceOwned);
    IDirect3DSurface9 *dest = CopySurface(destTop, &destOwned);
    HRESULT hr = D3DERR_INVALIDCALL;
    if (source && dest)
    {
        const RECT sourceRect = RasterRect(raster);
        const RECT destRect = {context->offsetX + x, context->offsetY + y, context->offsetX + x + w,
                               context->offsetY + y + h};
        // The pair of raster kinds selects the device call: StretchRect works between render
        // targets, GetRenderTargetData reads a target back to system memory, and UpdateSurface
        // goes from system memory to the default pool.
        const VnBool sourceTarget = IsCameraType(sourceTop->type);
        const VnBool destTarget = IsCameraType(destTop->type);
        if (sourceTarget && destTarget)
            hr = _vnD3D9Device->StretchRect(source, &sourceRect, dest, &destRect, CopyFilter(scaled));
        else
        {
            const POINT at = {destRect.left, destRect.top};
            hr = sourceTarget ? _vnD3D9Device->GetRenderTargetData(source, dest)
                              : _vnD3D9Device->UpdateSurface(source, &sourceRect, dest, &at);
            // The device refuses pairs whose pools or formats don't suit its call, such as managed
            // textures. The lock-based copy is then the second try, and its result decides the
            // outcome.
            if (FAILED(hr))
                hr = CpuCopy(source, sourceRect, dest, at);
        }
    }
    // Reached on success and failure alike, also when only one of the two surfaces was found, so
    // no reference is left behind.
    ReleaseIf(source, sourceOwned);
    ReleaseIf(dest, destOwned);
    return SUCCEEDED(hr);
}

// Holds the states DrawQuad overwrites. A state newly changed there must also be added here, in
// SaveStates and in RestoreStates, or it would leak into later drawing.
struct SavedStates
{
    VnUInt32 srcBlend, destBlend, vertexAlpha, fog, filter, addressU, addressV;
    void *textureRaster;
    VnUInt32 zEnable, cullMode;
};

SavedStates SaveStates()
{
    SavedStates s = {};
    VnRenderStateGet(vnRSSRCBLEND, &s.srcBlend);
    VnRenderStateGet(vnRSDESTBLEND, &s.destBlend);
    VnRenderStateGet(vnRSVERTEXALPHAENABLE, &s.vertexAlpha);
    VnRenderStateGet(vnRSFOGENABLE, &s.fog);
    VnRenderStateGet(vnRSTEXTUREFILTER, &s.filter);
    VnRenderStateGet(vnRSTEXTUREADDRESSU, &s.addressU);
    VnRenderStateGet(vnRSTEXTUREADDRESSV, &s.addressV);
    VnRenderStateGet(vnRSTEXTURERASTER, &s.textureRaster);
    // Depth test and culling are read and written through the device layer's own calls with D3DRS
    // names, unlike the engine render states above.
    VnD3D9GetRenderState(D3DRS_ZENABLE, &s.zEnable);
    VnD3D9GetRenderState(D3DRS_CULLMODE, &s.cullMode);
    return s;
}

// VnRenderStateSet takes its value as a pointer. Going through uintptr_t widens the 32-bit value
// without sign extension on 64-bit builds.
void *AsValue(VnUInt32 value) { return reinterpret_cast<void *>(static_cast<uintptr_t>(value)); }

void RestoreStates(const SavedStates &s)
{
    VnRenderStateSet(vnRSTEXTURERASTER, s.textureRaster);
    VnRenderStateSet(vnRSVERTEXALPHAENABLE, AsValue(s.vertexAlpha));
    VnRenderStateSet(vnRSSRCBLEND, AsValue(s.srcBlend));
    VnRenderStateSet(vnRSDESTBLEND, AsValue(s.destBlend));
    VnRenderStateSet(vnRSFOGENABLE, AsValue(s.fog));
    VnRenderStateSet(vnRSTEXTUREFILTER, AsValue(s.filter));
    VnRenderStateSet(vnRSTEXTUREADDRESSU, AsValue(s.addressU));
    VnRenderStateSet(vnRSTEXTUREADDRESSV, AsValue(s.addressV));
    VnD3D9SetRenderState(D3DRS_ZENABLE, s.zEnable);
    VnD3D9SetRenderState(D3DRS_CULLMODE, s.cullMode);
}

// Draws the raster as a textured rectangle into whatever target is bound, then puts the render
// states back. The caller must have set the target and viewport and begun the scene.
void DrawQuad(VnRaster *raster, VnInt32 x, VnInt32 y, VnInt32 w, VnInt32 h, VnBool scaled, VnBool blend)
{
    VnRaster *top = _vnD3D9RasterGetTopLevel(raster);
    // The sizes are divisors below, so a zero width or height is replaced by 1.
    const VnReal topWidth = top->width > 0 ? static_cast<VnReal>(top->width) : 1.0f;
    const VnReal topHeight = top->height > 0 ? static_cast<VnReal>(top->height) : 1.0f;
    const VnReal x0 = static_cast<VnReal>(x), y0 = static_cast<VnReal>(y);
    const VnReal x1 = x0 + static_cast<VnReal>(w), y1 = y0 + static_cast<VnReal>(h);
    // Texture coordinates are fractions of the top-level raster, since that is the texture bound.
    // A 32-wide sub-raster at offsetX 64 in a 256-wide raster spans u from 0.25 to 0.375.
    const VnReal u0 = raster->offsetX / topWidth, u1 = (raster->offsetX + raster->width) / topWidth;
    const VnReal v0 = raster->offsetY / topHeight, v1 = (raster->offsetY + raster->height) / topHeight;
    // The corners run top-left, bottom-left, top-right, bottom-right. With rhw at 1 the positions
    // are taken as pixels and no perspective applies.
    RasterVertex quad[4] = {
        {x0, y0, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v0},
        {x0, y1, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v1},
        {x1, y0, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v0},
        {x1, y1, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v1},
    };
    // Has to come before the texture is set, or the saved texture raster would be the one drawn
    // here.
    const SavedStates saved = SaveStates();
    _vnD3D9SetTextureRaster(top, 0);
    // Blending needs both the caller's wish and an alpha flag on the top-level raster; otherwise
    // vertex alpha is switched off and the blend factors are left alone.
    if (blend && VnD3D9RasterGetExt(top)->alpha)
    {
        VnRenderStateSet(vnRSVERTEXALPHAENABLE, AsValue(1));
        VnRenderStateSet(vnRSSRCBLEND, AsValue(D3DBLEND_SRCALPHA));
        VnRenderStateSet(vnRSDESTBLEND, AsValue(D3DBLEND_INVSRCALPHA));
    }
    else
        VnRenderStateSet(vnRSVERTEXALPHAENABLE, AsValue(0));
    VnRenderStateSet(vnRSFOGENABLE, AsValue(0));
    VnRenderStateSet(vnRSTEXTUREFILTER, AsValue(scaled ? 2 : 1));
    // Clamping keeps a filtered sample at the border from wrapping round to the opposite edge of
    // the texture.
    VnRenderStateSet(vnRSTEXTUREADDRESSU, AsValue(D3DTADDRESS_CLAMP));
    VnRenderStateSet(vnRSTEXTUREADDRESSV, AsValue(D3DTADDRESS_CLAMP));
    // The quad must cover its area whatever was drawn before, so neither depth nor winding may
    // reject it.
    VnD3D9SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    VnD3D9SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    static_assert(sizeof(RasterVertex) == 28, "the 2D vertex layout");
    // With no 2D primitive function installed nothing is drawn, but the states are still restored
    // below.
    if (vnInstance->dOpenDevice.fpIm2DRenderPrimitive)
        vnInstance->dOpenDevice.fpIm2DRenderPrimitive(4, reinterpret_cast<const VnIm2DVertex *>(quad), 4);
    RestoreStates(saved);
}

// Draws the raster as a quad into a camera or camera texture context. For a camera texture it
// tries to render straight into the texture; if that target can't be set, it draws into the back
// buffer and copies the result across.
VnInt32 TexturedQuad(VnRaster *raster, VnRaster *context, VnInt32 x, VnInt32 y, VnInt32 w, VnInt32 h,
                     VnBool scaled, VnBool blend)
{
    VnRaster *contextTop = _vnD3D9RasterGetTopLevel(context);
    VnBool targetSet = 0;
    if (contextTop->type == vnRASTERTYPECAMERATEXTURE)
        targetSet = VnD3D9SetRenderTargetFromRaster(0, contextTop);
    if (!targetSet)
        VnD3D9SetRenderTarget(0, _vnD3D9BackBufferSurface);
    // Direct3D 9 needs a depth surface at least as large as the render target. The quad uses no
    // depth, so detaching it avoids a mismatch with a larger texture.
    VnD3D9SetDepthStencilSurface(nullptr);
    const D3DVIEWPORT9 viewport = {static_cast<DWORD>(context->offsetX), static_cast<DWORD>(context->offsetY),
                                   static_cast<DWORD>(context->width), static_cast<DWORD>(context->height), 0.0f,
                                   1.0f};
    // Direct3D 9 resets the viewport when render target 0 changes, so this has to follow the
    // target calls.
    _vnD3D9Device->SetViewport(&viewport);
    // If the scene can't begin, the quad is skipped, yet the function still reports 1.
    if (_vnD3D9BeginScene())
        DrawQuad(raster, x, y, w, h, scaled, blend);
    if (contextTop->type != vnRASTERTYPECAMERATEXTURE)
        return 1;
    // The texture was the target itself, so only the back buffer and the device's depth surface
    // need to be bound again, or later drawing would land in the texture.
    if (targetSet)
    {
        VnD3D9SetRenderTarget(0, _vnD3D9BackBufferSurface);
        VnD3D9SetDepthStencilSurface(_vnD3D9DepthStencilSurface);
        return 1;
    }
    // The quad went into the back buffer: copy it into the texture.
    IDirect3DSurface9 *surface = _vnD3D9RasterGetLevelSurface(contextTop, 0);
    if (surface)
    {
        // The same rectangle serves for both surfaces, so the copy lands in the texture at the
        // coordinates it had in the back buffer.
        const RECT rect = RasterRect(context);
        _vnD3D9Device->StretchRect(_vnD3D9BackBufferSurface, &rect, surface, &rect, CopyFilter(scaled));
        surface->Release();
    }
    return 1;
}

// Records the combination error and returns 0, so callers can use it directly as their result.
VnInt32 RenderFailed()
{
    _vnErrorRecord(vnIDCORE, _vnerror(vnERRORRASTERCREATEFORMAT, kRenderCombination));
    return 0;
}

// Common path of the three render entry points. It picks a method from the types of the source and
// the context: a texture context gets a surface copy, a camera context gets a quad, or a copy if
// the source is a camera too. A null `size` means the raster's own width and height.
VnInt32 Render(VnRaster *raster, VnInt32 x, VnInt32 y, const VnInt32 *size, VnBool scaled, VnBool blend)
{
    if (!raster)
        return 0;
    const VnInt32 type = raster->type;
    // These types are skipped quietly: nothing is drawn, no error is recorded and the call reports
    // success.
    if (type == 3 || type > vnRASTERTYPECAMERATEXTURE)
        return 1;
    VnRaster *context = currentContext;
    if (!context || !_vnD3D9Device)
        return RenderFailed();
    const VnInt32 w = size ? size[0] : raster->width;
    const VnInt32 h = size ? size[1] : raster->height;
    const VnInt32 contextType = context->type;
    if (type == vnRASTERTYPEZBUFFER)
        return RenderFailed();
    // Writing into a texture is a plain copy, so `blend` has no effect on this path.
    if (IsTextureType(contextType))
        return SurfaceCopy(raster, context, x, y, w, h, scaled) ? 1 : RenderFailed();
    if (IsCameraType(contextType))
    {
        // A camera raster stands for a plain surface rather than a texture that could be sampled,
        // so it is copied instead of drawn as a quad.
        if (type == vnRASTERTYPECAMERA)
            return SurfaceCopy(raster, context, x, y, w, h, scaled) ? 1 : RenderFailed();
        return TexturedQuad(raster, context, x, y, w, h, scaled, blend);
    }
    return RenderFailed();
}

// ---- Clearing ----------------------------------------------------------------------

D3DCOLOR DeviceColour(VnRaster *context, VnUInt32 pixel)
{
    // Device clears and fills take a 32-bit ARGB colour. A 32-bit raster's pixel is passed on as
    // it is; others are unpacked to RGBA and packed again as 8888.
    if (context->depth == 32)
        return pixel;
    VnRGBA colour = {0, 0, 0, 0};
    VnUInt32 packed = pixel;
    // The raster stores its format shifted right by 8 bits, so a stored 0x05 becomes 0x0500 for
    // the conversion call.
    const VnInt32 format = static_cast<VnInt32>(context->format) << 8;
    // `packed` is the input of the first call and the output of the second. If either fails, the
    // unconverted pixel is returned rather than a half-converted one.
    if (VnEngineStandardCall(vnSTANDARDPIXELTORGB, &colour, &packed, format) &&
        VnEngineStandardCall(vnSTANDARDRGBTOPIXEL, &packed, &colour, vnRASTERFORMAT8888))
        return packed;
    return pixel;
}

// The rectangle limited to the raster (a clear never writes outside it).
VnBool ClipRect(const VnRect &in, VnInt32 width, VnInt32 height, VnRect *out)
{
    VnInt32 x0 = in.x < 0 ? 0 : in.x, y0 = in.y < 0 ? 0 : in.y;
    // The far edges are summed in 64 bits so that a large x plus a large w can't overflow. With x
    // = -10, w = 50 and a width of 32, x0 is 0, x1 is 40 cut to 32, and the result is 32 wide.
    VnInt64 x1 = static_cast<VnInt64>(in.x) + in.w, y1 = static_cast<VnInt64>(in.y) + in.h;
    if (x1 > width)
        x1 = width;
    if (y1 > height)
        y1 = height;
    // Also catches zero and negative sizes. `out` is not written in this case, so callers must
    // check the result before using it.
    if (x1 <= x0 || y1 <= y0)
        return 0;
    *out = {x0, y0, static_cast<VnInt32>(x1 - x0), static_cast<VnInt32>(y1 - y0)};
    return 1;
}

// The value is packed as the palette's format packs it (0xAARRGGBB: bytes
// B, G, R, A); the entries hold R, G, B, A.
VnUInt8 NearestPaletteIndex(const VnD3D9Palette *palette, VnUInt32 value)
{
    // Reordered to R, G, B, A so that each index matches the same channel of `have` below, where
    // peFlags supplies the alpha.
    const VnInt32 want[4] = {static_cast<VnInt32>((value >> 16) & 0xFF), static_cast<VnInt32>((value >> 8) & 0xFF),
                             static_cast<VnInt32>(value & 0xFF), static_cast<VnInt32>(value >> 24)};
    VnInt32 best = 0;
    // Marks that no entry has been measured yet, so entry 0 is always accepted first.
    VnInt64 bestDistance = -1;
    for (VnInt32 i = 0; i < 256; ++i)
    {
        const PALETTEENTRY &e = palette->entries[i];
        const VnInt32 have[4] = {e.peRed, e.peGreen, e.peBlue, e.peFlags};
        VnInt64 distance = 0;
        for (VnInt32 c = 0; c < 4; ++c)
            distance += static_cast<VnInt64>(want[c] - have[c]) * (want[c] - have[c]);
        // The measure is the sum of squared channel differences. Being strict, the comparison
        // keeps the lowest index among equal entries, and an exact match ends the search.
        if (bestDistance < 0 || distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
            if (distance == 0)
                break;
        }
    }
    return static_cast<VnUInt8>(best);
}

// Fills a rectangle through a write lock. `rect` is relative to the context itself, because the
// lock of a sub-raster starts at that sub-raster's corner.
VnInt32 CpuClear(VnRaster *context, const VnRect &rect, VnUInt32 pixel)
{
    VnUInt8 *pixels = VnRasterLock(context, 0, vnRASTERLOCKWRITE);
    if (!pixels)
    {
        RecordError(vnERRORRASTERFORMAT);
        return 0;
    }
    VnRect clip;
    VnInt32 result = 1;
    const VnInt32 depth = context->depth;
    // The raster is already locked, so a depth that can't be written only sets the result;
    // returning here would skip the unlock.
    if (depth != 32 && depth != 16 && depth != 8)
        result = 0;
    else if (ClipRect(rect, context->width, context->height, &clip))
    {
        const VnD3D9Palette *palette = VnD3D9RasterGetExt(_vnD3D9RasterGetTopLevel(context))->palette;
        // A luminance raster has no palette: its byte is the value itself.
        const VnUInt8 index = palette ? NearestPaletteIndex(palette, pixel) : static_cast<VnUInt8>(pixel);
        for (VnInt32 y = clip.y; y < clip.y + clip.h; ++y)
        {
            // The stride is valid only while the raster is locked. At 16 bits with a stride of 64,
            // pixel (3, 2) lies at byte 2 * 64 + 3 * 2 = 134.
            VnUInt8 *row = pixels + static_cast<size_t>(y) * context->stride;
            for (VnInt32 x = clip.x; x < clip.x + clip.w; ++x)
            {
                if (depth == 32)
                    std::memcpy(row + x * 4, &pixel, 4);
                else if (depth == 16)
                {
                    const VnUInt16 low = static_cast<VnUInt16>(pixel);
                    std::memcpy(row + x * 2, &low, 2);
                }
                else
                    row[x] = index;
            }
        }
    }
    VnRasterUnlock(context);
    if (!result)
        RecordError(vnERRORRASTERFORMAT);
    return result;
}

// Clips the request to the current context, then clears by the means its type allows. A request
// wholly outside the context succeeds without touching anything, while a missing context or device
// is an error.
VnInt32 ClearContext(const VnRect &request, VnUInt32 pixel)
{
    VnRaster *context = currentContext;
    if (!context || !_vnD3D9Device)
    {
        RecordError(vnERRORRASTERFORMAT);
        return 0;
    }
    VnRaster *top = _vnD3D9RasterGetTopLevel(context);
    VnRect local;
    if (!ClipRect(request, context->width, context->height, &local))
        return 1;
    // Device calls work on the whole surface, so the context's offset is added. For a context at
    // (100, 50), a local rectangle of (0, 0, 20, 10) becomes {100, 50, 120, 60}.
    const RECT rect = {context->offsetX + local.x, context->offsetY + local.y,
                       context->offsetX + local.x + local.w, context->offsetY + local.y + local.h};
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(top);
    switch (context->type)
    {
    case vnRASTERTYPECAMERA:
    {
        // Clear acts on the bound target, so the back buffer is bound first in case something else
        // was set.
        VnD3D9SetRenderTarget(0, _vnD3D9BackBufferSurface);
        VnD3D9SetDepthStencilSurface(_vnD3D9DepthStencilSurface);
        return SUCCEEDED(_vnD3D9Device->Clear(1, &rect, D3DCLEAR_TARGET, DeviceColour(context, pixel), 1.0f, 0));
    }
    case vnRASTERTYPECAMERATEXTURE:
    {
        IDirect3DSurface9 *surface = _vnD3D9RasterGetLevelSurface(top, 0);
        if (!surface)
            return 0;
        // ColorFill names its surface directly, so the bound render target is left alone.
        const HRESULT hr = _vnD3D9Device->ColorFill(surface, &rect, DeviceColour(context, pixel));
        surface->Release();
        return SUCCEEDED(hr);
    }
    case vnRASTERTYPENORMAL:
    case vnRASTERTYPETEXTURE:
    {
        IDirect3DSurface9 *surface = _vnD3D9RasterGetLevelSurface(top, 0);
        // ColorFill works only on default-pool surfaces. Textures in other pools are filled
        // through a lock, with the context-relative rectangle.
        if (surface && surface->GetPool() == D3DPOOL_DEFAULT)
        {
            const HRESULT hr = _vnD3D9Device->ColorFill(surface, &rect, DeviceColour(context, pixel));
            surface->Release();
            return SUCCEEDED(hr);
        }
        if (surface)
            surface->Release();
        return CpuClear(context, local, pixel);
    }
    case vnRASTERTYPEZBUFFER:
    {
        // For a z-buffer raster, `texture` holds a depth surface. It is bound only for this clear,
        // which sets the far value 1.0 and ignores the pixel value, and then the device's own
        // depth surface returns.
        VnD3D9SetDepthStencilSurface(static_cast<IDirect3DSurface9 *>(ext->texture));
        const HRESULT hr = _vnD3D9Device->Clear(1, &rect, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        VnD3D9SetDepthStencilSurface(_vnD3D9DepthStencilSurface);
        return SUCCEEDED(hr);
    }
    default: RecordError(vnERRORRASTERFORMAT); return 0;
    }
}

// ---- Locking -------------------------------------------------------------------------

IDirect3DSurface9 *RenderTargetSurface(VnRaster *top, VnUInt32 level, VnBool *owned)
{
    *owned = 0;
    // Only a camera texture has levels to choose from. A camera's surface is borrowed and `level`
    // plays no part.
    if (top->type == vnRASTERTYPECAMERATEXTURE)
    {
        IDirect3DSurface9 *surface = _vnD3D9RasterGetLevelSurface(top, level);
        *owned = surface != nullptr;
        return surface;
    }
    return _vnD3D9RasterGetCameraSurface(top);
}

// Publishes a successful lock on the raster. A non-null `pixels` is what marks it as locked, and
// the unlock relies on the flags, saved size and level recorded here.
void FinishLock(VnRaster *raster, VnD3D9RasterExt *ext, VnUInt32 level, VnInt32 mode, VnUInt8 **out)
{
    if (mode & vnRASTERLOCKREAD)
        raster->privateFlags |= vnRASTERPIXELLOCKEDREAD;
    if (mode & vnRASTERLOCKWRITE)
        raster->privateFlags |= vnRASTERPIXELLOCKEDWRITE;
    raster->pixels = static_cast<VnUInt8 *>(ext->lockedRect.pBits);
    // The full size must be saved before width and height are replaced by those of the locked
    // level.
    raster->lockedWidth0 = raster->width;
    raster->lockedHeight0 = raster->height;
    // Each level halves the size, with a minimum of 1. A 256x4 raster locked at level 3 reports
    // 32x1.
    const VnInt32 w = raster->width >> level, h = raster->height >> level;
    raster->width = w > 0 ? w : 1;
    raster->height = h > 0 ? h : 1;
    raster->stride = ext->lockedRect.Pitch;
    ext->lockedLevel = static_cast<VnUInt8>(level);
    *out = raster->pixels;
}

// Undoes FinishLock. Only the pixel lock flags are cleared, so a palette lock held at the same
// time survives.
void RestoreSize(VnRaster *raster)
{
    raster->width = raster->lockedWidth0;
    raster->height = raster->lockedHeight0;
    raster->stride = 0;
    raster->pixels = nullptr;
    raster->privateFlags &= static_cast<VnUInt8>(~(vnRASTERPIXELLOCKEDREAD | vnRASTERPIXELLOCKEDWRITE));
}

HRESULT LockSurface(IDirect3DSurface9 *surface, VnRaster *raster, D3DLOCKED_RECT *locked, DWORD flags)
{
    // A raster that is its own parent is top-level and locks the whole surface. A sub-raster locks
    // only its rectangle, so the returned pointer is already at its first pixel.
    if (raster->parent == raster)
        return surface->LockRect(locked, nullptr, flags);
    const RECT rect = RasterRect(raster);
    return surface->LockRect(locked, &rect, flags);
}
} // namespace

// ---- Views for the device driver ------------------------------------------------------

IDirect3DBaseTexture9 *_vnD3D9RasterGetD3DTexture(const VnRaster *raster)
{
    VnRaster *top = _vnD3D9RasterGetTopLevel(const_cast<VnRaster *>(raster));
    IUnknown *texture = VnD3D9RasterGetExt(top)->texture;
    // Cameras and z-buffers may hold a plain surface here, which can't be bound as a texture, so
    // they give null. The result carries no added reference.
    if (!texture || (texture->kind != D3d9Kind::Texture && texture->kind != D3d9Kind::CubeTexture))
        return nullptr;
    return static_cast<IDirect3DBaseTexture9 *>(texture);
}

VnBool _vnD3D9RasterGetAlphaFlag(const VnRaster *raster)
{
    return VnD3D9RasterGetExt(_vnD3D9RasterGetTopLevel(const_cast<VnRaster *>(raster)))->alpha != 0;
}

// Reads the number from the top-level raster's palette, or gives -1 when it has none.
VnInt32 _vnD3D9RasterGetPaletteNumber(const VnRaster *raster)
{
    const VnD3D9Palette *palette =
        VnD3D9RasterGetExt(_vnD3D9RasterGetTopLevel(const_cast<VnRaster *>(raster)))->palette;
    return palette ? palette->number : -1;
}

// The face sits in the upper four bits of `cube`: 0x30 gives face 3.
VnInt32 _vnD3D9RasterGetCubeFace(const VnRaster *raster)
{
    return VnD3D9RasterGetExt(_vnD3D9RasterGetTopLevel(const_cast<VnRaster *>(raster)))->cube >> 4;
}

void _vnD3D9RasterGetOffset(const VnRaster *raster, VnInt32 *x, VnInt32 *y)
{
    *x = raster->offsetX;
    *y = raster->offsetY;
}

VnRaster *_vnD3D9RasterGetCurrentContext() { return currentContext; }

// Returns one level as a surface with its own reference, which the caller must release. The result
// is null when there is no texture, when the object is neither a texture nor a cube texture, or
// when the device call fails.
IDirect3DSurface9 *_vnD3D9RasterGetLevelSurface(VnRaster *topLevel, VnUInt32 level)
{
    IUnknown *texture = VnD3D9RasterGetExt(topLevel)->texture;
    IDirect3DSurface9 *surface = nullptr;
    if (!texture)
        return nullptr;
    if (texture->kind == D3d9Kind::Texture)
        static_cast<IDirect3DTexture9 *>(texture)->GetSurfaceLevel(level, &surface);
    else if (texture->kind == D3d9Kind::CubeTexture)
        static_cast<IDirect3DCubeTexture9 *>(texture)->GetCubeMapSurface(
            static_cast<D3DCUBEMAP_FACES>(VnD3D9RasterGetExt(topLevel)->cube >> 4), level, &surface);
    return surface;
}

// A camera with its own swap chain uses the surface kept in its record; others share the device's
// back buffer. No reference is added, so the caller must not release the result.
IDirect3DSurface9 *_vnD3D9RasterGetCameraSurface(VnRaster *topLevel)
{
    const VnD3D9RasterExt *ext = VnD3D9RasterGetExt(topLevel);
    if (ext->swapChain && ext->texture && ext->texture->kind == D3d9Kind::Surface)
        return static_cast<IDirect3DSurface9 *>(ext->texture);
    return _vnD3D9BackBufferSurface;
}

// ---- Standard functions --------------------------------------------------------------

VnInt32 _vnD3D9SetRasterContext(void *, void *raster, VnInt32)
{
    currentContext = static_cast<VnRaster *>(raster);
    return 1;
}

// Copies the parent's layout into the sub-raster. No Direct3D object is copied, as drawing and
// locking find it through the top-level raster. `pixels` starts null, meaning not locked.
VnInt32 _vnD3D9RasterSubRaster(void *object, void *parentObject, VnInt32)
{
    VnRaster *raster = static_cast<VnRaster *>(object);
    const VnRaster *parent = static_cast<const VnRaster *>(parentObject);
    raster->stride = parent->stride;
    raster->depth = parent->depth;
    raster->type = parent->type;
    raster->format = parent->format;
    raster->pixels = nullptr;
    return 1;
}

// The value arrives signed because of the shared function signature; the cast keeps its bits, so
// -1 is 0xFFFFFFFF.
VnInt32 _vnD3D9RasterClearRect(void *, void *rect, VnInt32 pixelValue)
{
    return ClearContext(*static_cast<const VnRect *>(rect), static_cast<VnUInt32>(pixelValue));
}

VnInt32 _vnD3D9RasterClear(void *, void *, VnInt32 pixelValue)
{
    // Checked here as well as in ClearContext because the context's size is read first.
    if (!currentContext)
    {
        RecordError(vnERRORRASTERFORMAT);
        return 0;
    }
    const VnRect all = {0, 0, currentContext->width, currentContext->height};
    return ClearContext(all, static_cast<VnUInt32>(pixelValue));
}

// Locks one level and hands out its pixels. Textures are locked in place. Camera types are locked
// through a system-memory copy, which the unlock writes back. The locked surface stays referenced
// in the raster's record until then.
VnInt32 _vnD3D9RasterLock(void *out, void *object, VnInt32 levelAndMode)
{
    VnRaster *raster = static_cast<VnRaster *>(object);
    VnUInt8 **pixels = static_cast<VnUInt8 **>(out);
    if (raster->pixels)
    {
        RecordError(vnERRORRASTERLOCK);
        return 0;
    }
    // The level is in bits 8 to 15 and the mode in the low byte, so 0x0201 means level 2 with mode
    // 1.
    const VnUInt32 level = (static_cast<VnUInt32>(levelAndMode) >> 8) & 0xFF;
    const VnInt32 mode = levelAndMode & 0xFF;
    VnRaster *top = _vnD3D9RasterGetTopLevel(raster);
    // The lock record belongs to the raster itself, while the surface comes from its top level, so
    // the unlock must be given the same raster.
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(raster);
    DWORD flags = D3DLOCK_NOSYSLOCK;
    // A lock without write intent must not mark the texture as changed, which would cause a
    // needless upload of a managed texture.
    if (!(mode & vnRASTERLOCKWRITE))
        flags |= D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE;
    if (IsTextureType(raster->type))
    {
        IDirect3DSurface9 *surface = _vnD3D9RasterGetLevelSurface(top, level);
        if (!surface)
            return 0;
        if (FAILED(LockSurface(surface, raster, &ext->lockedRect, flags)))
        {
            surface->Release();
            return 0;
        }
        ext->lockSurface = surface;
        FinishLock(raster, ext, level, mode, pixels);
        return 1;
    }
    if (!IsCameraType(raster->type) || !_vnD3D9Device)
    {
        RecordError(vnERRORRASTERLOCK);
        return 0;
    }
    VnBool owned = 0;
    IDirect3DSurface9 *target = RenderTargetSurface(top, level, &owned);
    if (!target)
        return 0;
    D3DSURFACE_DESC desc = {};
    IDirect3DSurface9 *copy = nullptr;
    HRESULT hr = target->GetDesc(&desc);
    // Render targets in general can't be locked, so a system-memory surface stands in. It has the
    // target's full size and format even for a sub-raster, because GetRenderTargetData copies
    // whole surfaces.
    if (SUCCEEDED(hr))
        hr = _vnD3D9Device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                        &copy, nullptr);
    // A write-only lock skips the slow readback. Its pixels then start undefined, and the caller
    // has to fill the whole locked area, since all of it is copied back.
    if (SUCCEEDED(hr) && (mode & vnRASTERLOCKREAD))
        hr = _vnD3D9Device->GetRenderTargetData(target, copy);
    if (SUCCEEDED(hr))
        hr = LockSurface(copy, raster, &ext->lockedRect, flags);
    // The target is fetched again at unlock, so its reference isn't held during the lock.
    ReleaseIf(target, owned);
    if (FAILED(hr))
    {
        if (copy)
            copy->Release();
        return 0;
    }
    ext->lockSurface = copy;
    FinishLock(raster, ext, level, mode, pixels);
    return 1;
}

// Ends a pixel lock: it releases the surface, restores the raster's size and, after a write,
// copies camera pixels back and rebuilds the lower mip levels where needed.
VnInt32 _vnD3D9RasterUnlock(void *, void *object, VnInt32)
{
    VnRaster *raster = static_cast<VnRaster *>(object);
    if (!raster->pixels)
    {
        RecordError(vnERRORRASTERUNLOCK);
        return 0;
    }
    VnRaster *top = _vnD3D9RasterGetTopLevel(raster);
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(raster);
    // The flag and the level must be read now, since the steps below reset both.
    const VnBool wrote = (raster->privateFlags & vnRASTERPIXELLOCKEDWRITE) != 0;
    const VnUInt32 level = ext->lockedLevel;
    // The levels are rebuilt here only if level 0 was written, the format asks for automatic
    // mipmaps and the record doesn't mark them as generated automatically. The format constant is
    // shifted because the raster stores it shifted.
    const VnBool generateLevels = wrote && level == 0 && (raster->format & (vnRASTERFORMATAUTOMIPMAP >> 8)) &&
                                  !(VnD3D9RasterGetExt(top)->autoMipmapAndCompression & vnD3D9RASTERAUTOMIPMAP);
    IDirect3DSurface9 *surface = ext->lockSurface;
    ext->lockSurface = nullptr;
    ext->lockedLevel = vnD3D9RASTERNOLEVEL;
    if (IsTextureType(raster->type))
    {
        if (surface)
        {
            surface->UnlockRect();
            surface->Release();
        }
        // The raster has to be back in its unlocked state before mipmaps are built, because
        // _vnD3D9RasterLock refuses a raster whose `pixels` is still set.
        RestoreSize(raster);
        if (generateLevels)
            VnTextureRasterGenerateMipmaps(top, nullptr);
        return 1;
    }
    if (!IsCameraType(raster->type))
    {
        RecordError(vnERRORRASTERUNLOCK);
        return 0;
    }
    // Has to precede the copy back, where RasterRect needs the raster's full size rather than the
    // size of the locked level.
    RestoreSize(raster);
    if (!surface)
        return 0;
    surface->UnlockRect();
    HRESULT hr = D3D_OK;
    // A read-only lock changed nothing, so its copy is simply dropped.
    if (wrote && _vnD3D9Device)
    {
        VnBool owned = 0;
        IDirect3DSurface9 *target = RenderTargetSurface(top, level, &owned);
        if (!target)
            hr = D3DERR_INVALIDCALL;
        else if (raster->parent == raster)
            hr = _vnD3D9Device->UpdateSurface(surface, nullptr, target, nullptr);
        else
        {
            // The copy has the target's full size, so one rectangle gives both source and
            // destination, and pixels outside the sub-raster stay as they were.
            const RECT rect = RasterRect(raster);
            const POINT at = {rect.left, rect.top};
            hr = _vnD3D9Device->UpdateSurface(surface, &rect, target, &at);
        }
        ReleaseIf(target, owned);
    }
    surface->Release();
    if (raster->type == vnRASTERTYPECAMERATEXTURE && wrote && level == 0 &&
        (raster->format & (vnRASTERFORMATAUTOMIPMAP >> 8)))
        VnTextureRasterGenerateMipmaps(top, nullptr);
    return SUCCEEDED(hr);
}

// `position` points to two integers, x then y. The raster is drawn at its own size, with blending
// if it has alpha.
VnInt32 _vnD3D9RasterRender(void *raster, void *position, VnInt32)
{
    const VnInt32 *at = static_cast<const VnInt32 *>(position);
    return Render(static_cast<VnRaster *>(raster), at[0], at[1], nullptr, 0, 1);
}

// The rectangle's w and h become the drawn size, and the scaled flag selects the filter.
VnInt32 _vnD3D9RasterRenderScaled(void *raster, void *rect, VnInt32)
{
    const VnRect *r = static_cast<const VnRect *>(rect);
    const VnInt32 size[2] = {r->w, r->h};
    return Render(static_cast<VnRaster *>(raster), r->x, r->y, size, 1, 1);
}

// Differs from the plain render only in passing 0 for `blend`, so alpha is ignored.
VnInt32 _vnD3D9RasterRenderFast(void *raster, void *position, VnInt32)
{
    const VnInt32 *at = static_cast<const VnInt32 *>(position);
    return Render(static_cast<VnRaster *>(raster), at[0], at[1], nullptr, 0, 0);
}

// Hands out the driver's own palette entries, not a copy, so writes change them at once. The
// device sees them only after an unlock that follows a write lock.
VnInt32 _vnD3D9RasterLockPalette(void *out, void *object, VnInt32 lockMode)
{
    VnRaster *raster = static_cast<VnRaster *>(object);
    const VnInt32 type = raster->type;
    if (!IsTextureType(type) && type != vnRASTERTYPECAMERATEXTURE)
    {
        RecordError(vnERRORRASTERLOCK);
        return 0;
    }
    // Sub-rasters share the palette of their top-level raster, but the pointer and flags set below
    // go on the raster passed in, so that raster must also be unlocked.
    VnD3D9Palette *palette = VnD3D9RasterGetExt(_vnD3D9RasterGetTopLevel(raster))->palette;
    // A raster without a palette record has nothing to hand out.
    if (!palette)
    {
        RecordError(vnERRORRASTERLOCK);
        return 0;
    }
    raster->palette = reinterpret_cast<VnUInt8 *>(palette->entries);
    raster->privateFlags |= vnRASTERPALETTELOCKED;
    if (lockMode & vnRASTERLOCKWRITE)
        raster->privateFlags |= vnRASTERPALETTELOCKEDWRITE;
    *static_cast<VnUInt8 **>(out) = raster->palette;
    return 1;
}

VnInt32 _vnD3D9RasterUnlockPalette(void *, void *object, VnInt32)
{
    VnRaster *raster = static_cast<VnRaster *>(object);
    const VnInt32 type = raster->type;
    if (!IsTextureType(type) && type != vnRASTERTYPECAMERATEXTURE)
    {
        RecordError(vnERRORRASTERUNLOCK);
        return 0;
    }
    const VnD3D9Palette *palette = VnD3D9RasterGetExt(_vnD3D9RasterGetTopLevel(raster))->palette;
    // The entries are sent to the device under the palette's number only after a write lock; a
    // read lock leaves the device's palette as it is.
    if ((raster->privateFlags & vnRASTERPALETTELOCKEDWRITE) && palette && _vnD3D9Device)
        _vnD3D9Device->SetPaletteEntries(static_cast<UINT>(palette->number), palette->entries);
    raster->palette = nullptr;
    // Pixel lock flags are left alone, so the pixels may stay locked after the palette is
    // released.
    raster->privateFlags &= static_cast<VnUInt8>(~(vnRASTERPALETTELOCKED | vnRASTERPALETTELOCKEDWRITE));
    return 1;
}

// Fills the engine's function table with this driver's entries. Slots not set here or by the
// conversion module keep what the caller put in them, so the caller should provide defaults.
void _vnD3D9RasterInstallStandards(VnStandardFunction *table)
{
    currentContext = nullptr;
    table[vnSTANDARDCAMERABEGINUPDATE] = _vnD3D9CameraBeginUpdate;
    table[vnSTANDARDRASTERCREATE] = _vnD3D9RasterCreate;
    table[vnSTANDARDRASTERDESTROY] = _vnD3D9RasterDestroy;
    table[vnSTANDARDSTOREINTEGER] = _vnD3D9StoreInteger;
    table[vnSTANDARDCAMERAENDUPDATE] = _vnD3D9CameraEndUpdate;
    table[vnSTANDARDSETRASTERCONTEXT] = _vnD3D9SetRasterContext;
    table[vnSTANDARDRASTERSUBRASTER] = _vnD3D9RasterSubRaster;
    table[vnSTANDARDRASTERCLEARRECT] = _vnD3D9RasterClearRect;
    table[vnSTANDARDRASTERCLEAR] = _vnD3D9RasterClear;
    table[vnSTANDARDRASTERLOCK] = _vnD3D9RasterLock;
    table[vnSTANDARDRASTERUNLOCK] = _vnD3D9RasterUnlock;
    table[vnSTANDARDRASTERRENDER] = _vnD3D9RasterRender;
    table[vnSTANDARDRASTERRENDERSCALED] = _vnD3D9RasterRenderScaled;
    table[vnSTANDARDRASTERRENDERFAST] = _vnD3D9RasterRenderFast;
    table[vnSTANDARDRASTERSHOWRASTER] = _vnD3D9RasterShowRaster;
    table[vnSTANDARDCAMERACLEAR] = _vnD3D9CameraClear;
    table[vnSTANDARDRASTERLOCKPALETTE] = _vnD3D9RasterLockPalette;
    table[vnSTANDARDRASTERUNLOCKPALETTE] = _vnD3D9RasterUnlockPalette;
    table[vnSTANDARDRASTERGETMIPLEVELS] = _vnD3D9RasterGetMipLevels;
    _vnD3D9ConvertInstallStandards(table);
}
