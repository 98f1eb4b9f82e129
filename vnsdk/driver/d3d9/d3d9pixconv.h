// The Direct3D 9 driver's pure pixel conversions: engine raster formats and
// Direct3D formats to and from colours, and the choice of raster format and
// size for an image from the values of the device that matter. Nothing here
// needs a raster object; the raster conversions build on these.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/batypes.h"

typedef VnRGBA (*VnD3D9PixelReader)(VnUInt32 pixel);
typedef VnUInt32 (*VnD3D9PixelWriter)(const VnRGBA &colour);

// Standard functions 2 and 3: the format number is flags & 0xF00. Packing an
// unknown format packs as 8888; unpacking one records 0x8000000D and fails.
// Unpacking with the 8-bit palette bit copies the four bytes unchanged.
VnBool _vnD3D9RGBAToPixel(VnUInt32 *pixel, const VnRGBA *colour, VnInt32 formatFlags);
VnBool _vnD3D9PixelToRGBA(VnRGBA *colour, const VnUInt32 *pixel, VnInt32 formatFlags);
// The same in the form of the device's standard-function table.
VnInt32 _vnD3D9StdRGBToPixel(void *pixel, void *colour, VnInt32 formatFlags);
VnInt32 _vnD3D9StdPixelToRGB(void *colour, void *pixel, VnInt32 formatFlags);

// Readers and writers by Direct3D format; null for formats without one.
VnD3D9PixelReader _vnD3D9FindPixelReader(D3DFORMAT d3dFormat);
VnD3D9PixelWriter _vnD3D9FindPixelWriter(D3DFORMAT d3dFormat);
// The engine rule for 32-bit A2R10G10B10 rasters read into images.
VnRGBA _vnD3D9ReadA2R10G10B10(VnUInt32 pixel);
// Byte of an 8-bit luminance raster (L8, A8, A4L4, R3G3B2); 0 for others.
VnBool _vnD3D9LuminanceFromRGBA(VnUInt8 *value, const VnRGBA *colour, D3DFORMAT d3dFormat);

// The device values the format choice depends on.
struct VnD3D9FormatCaps
{
    VnBool deep;              // back buffer of more than 16 bits
    VnBool textureA8R8G8B8;   // texture check passes for the format
    VnBool textureA4R4G4B4;
    VnBool textureX8R8G8B8;
};

// Texture size capabilities.
struct VnD3D9SizeCaps
{
    VnInt32 maxTextureWidth;
    VnInt32 maxTextureHeight;
    VnBool pow2;                  // D3DPTEXTURECAPS_POW2
    VnBool nonPow2Conditional;    // D3DPTEXTURECAPS_NONPOW2CONDITIONAL
    VnBool squareOnly;            // D3DPTEXTURECAPS_SQUAREONLY
};

// The engine format (and palette bits) that suits the image's contents; 0
// for an image without the pixels or palette to judge.
VnInt32 _vnD3D9ImageFindFormatFor(const VnImage *image, const VnD3D9FormatCaps *caps);
// Clamps to the maximum size and applies the power-of-two and square rules
// for raster creation flags `flags`.
void _vnD3D9RasterAdjustSizeFor(VnInt32 *width, VnInt32 *height, VnInt32 flags, const VnD3D9SizeCaps *caps);
// For standard function 9: the size of the raster for an image (adjusted
// where the raster type asks for it) and the flags to find its format with.
// Unknown types record 0x8000000D and fail.
VnBool _vnD3D9ImageRasterRequest(VnInt32 *width, VnInt32 *height, VnInt32 *requestFlags, const VnImage *image,
                                 VnInt32 flags, const VnD3D9FormatCaps *formatCaps, const VnD3D9SizeCaps *sizeCaps);
