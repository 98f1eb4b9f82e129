// The Direct3D 9 driver's side of rasters: the raster extension (0x40C), the
// tables between engine raster formats and Direct3D formats, creation and
// destruction of every raster type, palettes, the video-memory list that is
// released before and rebuilt after a device reset, and the per-raster
// operations (locking, sub-rasters, contexts, drawing, clearing). The camera
// functions of the driver (begin/end update, clear, show) are declared here
// as well, since they share the raster extension.
//
// The standard functions are installed in the driver's table by id:
//   1 _vnD3D9CameraBeginUpdate   10 _vnD3D9CameraEndUpdate   20 _vnD3D9RasterShowRaster
//   21 _vnD3D9CameraClear        4 _vnD3D9RasterCreate       5 _vnD3D9RasterDestroy
//   8 _vnD3D9StoreInteger        28 _vnD3D9RasterGetMipLevels
//   11 _vnD3D9SetRasterContext   12 _vnD3D9RasterSubRaster   13 _vnD3D9RasterClearRect
//   14 _vnD3D9RasterClear        15 _vnD3D9RasterLock        16 _vnD3D9RasterUnlock
//   17 _vnD3D9RasterRender       18 _vnD3D9RasterRenderScaled 19 _vnD3D9RasterRenderFast
//   23 _vnD3D9RasterLockPalette  24 _vnD3D9RasterUnlockPalette
// _vnD3D9RasterInstallStandards writes exactly these entries into a table,
// and the conversions 2, 3, 6, 7 and 9 of d3d9convrt.h.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "vnsdk/driver/d3d9/d3d9links.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baraster.h"

struct VnCamera;
struct VnTexture;

// A palettised texture's palette: 256 entries and its Direct3D palette slot.
struct VnD3D9Palette
{
    PALETTEENTRY entries[256];
    VnInt32 number;
};

// The driver's block behind every raster.
struct VnD3D9RasterExt
{
    IUnknown *texture;          // texture, cube texture, depth surface or swap-chain back buffer
    VnD3D9Palette *palette;
    VnUInt8 alpha;              // 1 when the pixels carry alpha
    VnUInt8 cube;               // low nibble: cube texture; high nibble: the face used
    VnUInt8 autoMipmapAndCompression;  // bit 0 hardware mipmaps; high nibble 1: DXT
    VnUInt8 lockedLevel;        // 0xFF when none
    IDirect3DSurface9 *lockSurface;
    D3DLOCKED_RECT lockedRect;
    D3DFORMAT d3dFormat;
    IDirect3DSwapChain9 *swapChain;
    HWND window;
    VnUInt8 sharesDeviceDepth;  // a Z raster standing for the device's own depth surface
};

constexpr VnUInt8 vnD3D9RASTERAUTOMIPMAP = 0x01;
constexpr VnUInt8 vnD3D9RASTERCOMPRESSED = 0x10;
constexpr VnUInt8 vnD3D9RASTERNOLEVEL = 0xFF;

// Offset of the extension in a raster (negative before the attach).
extern VnInt32 _vnD3D9RasterExtOffset;
inline VnD3D9RasterExt *VnD3D9RasterGetExt(const VnRaster *raster)
{
    return reinterpret_cast<VnD3D9RasterExt *>(
        reinterpret_cast<VnUInt8 *>(const_cast<VnRaster *>(raster)) + _vnD3D9RasterExtOffset);
}
// The top-level raster (follows parent until a raster is its own parent).
VnRaster *_vnD3D9RasterGetTopLevel(VnRaster *raster);

// ---- Format tables ----------------------------------------------------------
struct VnD3D9FormatRow
{
    D3DFORMAT d3dFormat;
    VnInt32 bits;
    VnUInt8 alpha;
};
struct VnD3D9ReverseRow
{
    VnUInt8 alpha;
    VnUInt8 bits;
    VnUInt16 engineFormat;
};
// Row of an engine format number (flags & 0xF00); rows past 0xA00 are the default's.
const VnD3D9FormatRow *_vnD3D9RasterFormatRow(VnInt32 formatFlags);
// Row of a Direct3D format below 128 (DXT and larger numbers give {0, 0, 0}).
VnD3D9ReverseRow _vnD3D9RasterReverseRow(D3DFORMAT format);
VnBool _vnD3D9IsDepthFormat(D3DFORMAT format);  // 70..80

// ---- Format checks ---------------------------------------------------------------
VnBool _vnD3D9CheckTextureFormat(D3DFORMAT format);
VnBool _vnD3D9CheckRenderTargetTextureFormat(D3DFORMAT format);
VnBool _vnD3D9CheckDepthTextureFormat(D3DFORMAT format);
VnBool _vnD3D9CheckCubeTextureFormat(D3DFORMAT format);
VnBool _vnD3D9CheckRenderTargetCubeTextureFormat(D3DFORMAT format);
VnBool _vnD3D9CheckAutoMipmapTextureFormat(D3DFORMAT format);
VnBool _vnD3D9CheckAutoMipmapRenderTargetTextureFormat(D3DFORMAT format);
VnBool _vnD3D9CheckAutoMipmapCubeTextureFormat(D3DFORMAT format);

// ---- Attach, device start and stop, reset --------------------------------------------
// (_vnD3D9RasterDriverAttach is declared in badevice.h; the open, close,
// release and restore functions in d3d9links.h.)
VnInt32 _vnD3D9RasterPaletteCount();  // palette numbers handed out and not returned

// ---- Standard functions -------------------------------------------------------------
VnInt32 _vnD3D9RasterCreate(void *unused, void *raster, VnInt32 flags);
VnInt32 _vnD3D9RasterDestroy(void *unused, void *raster, VnInt32 unused2);
VnInt32 _vnD3D9StoreInteger(void *out, void *value, VnInt32 number);
VnInt32 _vnD3D9RasterGetMipLevels(void *count, void *raster, VnInt32 unused);
VnInt32 _vnD3D9SetRasterContext(void *unused, void *raster, VnInt32 unused2);
VnInt32 _vnD3D9RasterSubRaster(void *raster, void *parent, VnInt32 unused);
VnInt32 _vnD3D9RasterClearRect(void *unused, void *rect, VnInt32 pixelValue);
VnInt32 _vnD3D9RasterClear(void *unused, void *unused2, VnInt32 pixelValue);
VnInt32 _vnD3D9RasterLock(void *pixels, void *raster, VnInt32 levelAndMode);
VnInt32 _vnD3D9RasterUnlock(void *unused, void *raster, VnInt32 unused2);
VnInt32 _vnD3D9RasterRender(void *raster, void *position, VnInt32 unused);
VnInt32 _vnD3D9RasterRenderScaled(void *raster, void *rect, VnInt32 unused);
VnInt32 _vnD3D9RasterRenderFast(void *raster, void *position, VnInt32 unused);
VnInt32 _vnD3D9RasterLockPalette(void *palette, void *raster, VnInt32 lockMode);
VnInt32 _vnD3D9RasterUnlockPalette(void *unused, void *raster, VnInt32 unused2);

VnInt32 _vnD3D9CameraBeginUpdate(void *unused, void *camera, VnInt32 unused2);
VnInt32 _vnD3D9CameraEndUpdate(void *unused, void *camera, VnInt32 unused2);
VnInt32 _vnD3D9CameraClear(void *camera, void *colour, VnInt32 flags);
VnInt32 _vnD3D9RasterShowRaster(void *raster, void *unused, VnInt32 flags);

// Writes the raster and camera entries above into a standard-function table
// of at least 29 entries.
void _vnD3D9RasterInstallStandards(VnStandardFunction *table);

// ---- Helpers ---------------------------------------------------------------------------
VnInt32 _vnD3D9RasterFindFormat(VnInt32 type, VnInt32 flags);
VnBool _vnD3D9RasterSetFormat(VnRaster *raster, VnInt32 flags);
void _vnD3D9RasterAdjustSize(VnInt32 *width, VnInt32 *height, VnInt32 flags);
VnUInt8 _vnD3D9TextureHasAlpha(const VnTexture *texture);
void _vnD3D9RasterClearAlpha(VnRaster *raster);
VnUInt8 _vnD3D9RasterIsCubeRaster(const VnRaster *raster);
VnUInt8 _vnD3D9RasterIsCompressed(const VnRaster *raster);
void _vnD3D9RasterConvertToNonPalettized(VnRaster *raster);
// Adds a raster to / takes it off the video-memory list.
VnBool _vnD3D9RasterAddToVideoMemoryList(VnRaster *raster);
void _vnD3D9RasterRemoveFromVideoMemoryList(VnRaster *raster);
VnBool _vnD3D9RasterIsOnVideoMemoryList(const VnRaster *raster);

// The level-0 surface (or the selected cube face) of a raster's texture, with
// a reference the caller releases; null without a texture.
IDirect3DSurface9 *_vnD3D9RasterGetLevelSurface(VnRaster *topLevel, VnUInt32 level);
// The surface a camera raster stands for: its swap chain's back buffer, else
// the device's back buffer (no reference taken).
IDirect3DSurface9 *_vnD3D9RasterGetCameraSurface(VnRaster *topLevel);

// ---- Camera (begin/end update, clear, show) ------------------------------------------
VnBool _vnD3D9BeginScene();
VnBool _vnD3D9CameraCreateSwapChain(VnCamera *camera, HWND window);
// Set when a camera texture that cannot be a render target is drawn through
// the back buffer and copied into the texture at end update.
extern VnBool _vnD3D9CopyAtEnd;
// The view and projection of the current camera, and the cached product that
// the vertex-shader constants keep (cleared at every begin update).
extern D3DMATRIX _vnD3D9ViewMatrix;
extern D3DMATRIX _vnD3D9ProjectionMatrix;
extern const D3DMATRIX *_vnD3D9ViewProjectionCache;
VnCamera *_vnD3D9CameraGetCurrent();
