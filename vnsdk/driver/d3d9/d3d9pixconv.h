// The Direct3D 9 driver's pure pixel conversions: engine raster formats and
// Direct3D formats to and from colours, and the choice of raster format and
// size for an image from the values of the device that matter. Nothing here
// needs a raster object; the raster conversions build on these.
#pragma once

#include "vnsdk/src/baimage.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/batypes.h"

// Raster format flags (bits 8-11 the format number, palette bits above).
constexpr VnInt32 vnRASTERFORMATDEFAULT = 0x000;
constexpr VnInt32 vnRASTERFORMAT1555 = 0x100;
constexpr VnInt32 vnRASTERFORMAT565 = 0x200;
constexpr VnInt32 vnRASTERFORMAT4444 = 0x300;
constexpr VnInt32 vnRASTERFORMATLUM8 = 0x400;
constexpr VnInt32 vnRASTERFORMAT8888 = 0x500;
constexpr VnInt32 vnRASTERFORMAT888 = 0x600;
constexpr VnInt32 vnRASTERFORMAT16 = 0x700;
constexpr VnInt32 vnRASTERFORMAT24 = 0x800;
constexpr VnInt32 vnRASTERFORMAT32 = 0x900;
constexpr VnInt32 vnRASTERFORMAT555 = 0xA00;
constexpr VnInt32 vnRASTERFORMATPIXELFORMATMASK = 0xF00;
constexpr VnInt32 vnRASTERFORMATAUTOMIPMAP = 0x1000;
constexpr VnInt32 vnRASTERFORMATPAL8 = 0x2000;
constexpr VnInt32 vnRASTERFORMATPAL4 = 0x4000;
constexpr VnInt32 vnRASTERFORMATMIPMAP = 0x8000;
constexpr VnInt32 vnRASTERTYPEMASK = 0x7;

// Direct3D 9 pixel format numbers the conversions know.
enum VnD3D9PixelFormat : VnUInt32
{
    vnD3D9FMTUNKNOWN = 0,
    vnD3D9FMTR8G8B8 = 20,
    vnD3D9FMTA8R8G8B8 = 21,
    vnD3D9FMTX8R8G8B8 = 22,
    vnD3D9FMTR5G6B5 = 23,
    vnD3D9FMTX1R5G5B5 = 24,
    vnD3D9FMTA1R5G5B5 = 25,
    vnD3D9FMTA4R4G4B4 = 26,
    vnD3D9FMTR3G3B2 = 27,
    vnD3D9FMTA8 = 28,
    vnD3D9FMTA8R3G3B2 = 29,
    vnD3D9FMTX4R4G4B4 = 30,
    vnD3D9FMTA8B8G8R8 = 32,
    vnD3D9FMTX8B8G8R8 = 33,
    vnD3D9FMTA2R10G10B10 = 35,
    vnD3D9FMTP8 = 41,
    vnD3D9FMTL8 = 50,
    vnD3D9FMTA8L8 = 51,
    vnD3D9FMTA4L4 = 52,
    vnD3D9FMTV8U8 = 60,
    vnD3D9FMTL6V5U5 = 61,
    vnD3D9FMTX8L8V8U8 = 62,
    vnD3D9FMTQ8W8V8U8 = 63,
    vnD3D9FMTL16 = 81,
    vnD3D9FMTCxV8U8 = 117,
};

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
VnD3D9PixelReader _vnD3D9FindPixelReader(VnUInt32 d3dFormat);
VnD3D9PixelWriter _vnD3D9FindPixelWriter(VnUInt32 d3dFormat);
// The engine rule for 32-bit A2R10G10B10 rasters read into images.
VnRGBA _vnD3D9ReadA2R10G10B10(VnUInt32 pixel);
// Byte of an 8-bit luminance raster (L8, A8, A4L4, R3G3B2); 0 for others.
VnBool _vnD3D9LuminanceFromRGBA(VnUInt8 *value, const VnRGBA *colour, VnUInt32 d3dFormat);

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
