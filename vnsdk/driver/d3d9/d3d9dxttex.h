// DXT (S3TC) textures and DDS files: the software block decoders used when
// the device cannot take a compressed format, the DDS header and its checks,
// and the readers that turn a DDS file into a raster or a texture.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/batypes.h"

struct VnRaster;
struct VnStream;
struct VnTexture;

// ---- Block decoders ----------------------------------------------------------
// Each decodes (width / 4) x (height / 4) whole 4 x 4 blocks into `out`, a
// 32-bit image of `width` pixels per row.
// 1 when some texel is transparent (index 3 of a three-colour block).
VnInt32 _vnD3D9DecompressDXT1(VnInt32 width, VnInt32 height, VnRGBA *out, const void *blocks);
void _vnD3D9DecompressDXT3(VnInt32 width, VnInt32 height, VnRGBA *out, const void *blocks);
void _vnD3D9DecompressDXT5(VnInt32 width, VnInt32 height, VnRGBA *out, const void *blocks);

// ---- DDS header ----------------------------------------------------------------
constexpr VnUInt32 vnDDSMAGIC = 0x20534444; // "DDS "
constexpr VnUInt32 vnDDSHEADERSIZE = 124;

constexpr VnUInt32 vnDDSDCAPS = 0x1;
constexpr VnUInt32 vnDDSDHEIGHT = 0x2;
constexpr VnUInt32 vnDDSDWIDTH = 0x4;
constexpr VnUInt32 vnDDSDPITCH = 0x8;
constexpr VnUInt32 vnDDSDPIXELFORMAT = 0x1000;
constexpr VnUInt32 vnDDSDMIPMAPCOUNT = 0x20000;
constexpr VnUInt32 vnDDSDLINEARSIZE = 0x80000;

constexpr VnUInt32 vnDDPFALPHAPIXELS = 0x1;
constexpr VnUInt32 vnDDPFFOURCC = 0x4;
constexpr VnUInt32 vnDDPFRGB = 0x40;

constexpr VnUInt32 vnDDSCAPSCOMPLEX = 0x8;
constexpr VnUInt32 vnDDSCAPS2CUBEMAP = 0x200;
constexpr VnUInt32 vnDDSCAPS2CUBEFACES = 0xFE00;
// Face bits of caps2 in face order +X, -X, +Y, -Y, +Z, -Z.
constexpr VnUInt32 vnDDSCAPS2FACE[6] = {0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};

// The fields of the 124-byte header that the reader uses.
struct VnDDSHeader
{
    VnUInt32 flags;
    VnUInt32 height;
    VnUInt32 width;
    VnUInt32 pitchOrLinearSize;
    VnUInt32 mipMapCount;
    VnUInt32 pfFlags;
    VnUInt32 fourCC;
    VnUInt32 rgbBitCount;
    VnUInt32 rBitMask;
    VnUInt32 gBitMask;
    VnUInt32 bBitMask;
    VnUInt32 aBitMask;
    VnUInt32 caps;
    VnUInt32 caps2;
};

// Unpacks the header (the 124 bytes after the magic, little-endian).
void _vnDDSHeaderUnpack(VnDDSHeader *header, const VnUInt8 bytes[vnDDSHEADERSIZE]);
// 1 when at least one of the caps, height, width and pixel-format bits is set
// and the size is one a texture can have (1..32768 on each side).
VnBool _vnDDSHeaderIsValid(const VnDDSHeader *header);
VnBool _vnDDSHeaderIsCubeMap(const VnDDSHeader *header);
// Levels stored in the file per face (the mip count with DDSD_MIPMAPCOUNT,
// else 1), checked against the size; 0 when the count is impossible.
VnInt32 _vnDDSHeaderLevelCount(const VnDDSHeader *header);

// 1 for the FourCCs DXT1 .. DXT5.
VnBool _vnD3D9FormatIsDXT(D3DFORMAT format);
// Bytes of one DXT level of w x h texels: whole 4 x 4 blocks (8 bytes for
// DXT1, else 16), partial edge blocks counted whole.
VnUInt64 _vnD3D9DXTLevelSize(D3DFORMAT format, VnUInt32 width, VnUInt32 height);

// ---- Readers ---------------------------------------------------------------------
// Reads one DDS file from an open stream into a raster, or null.
VnRaster *_vnD3D9DDSTextureStreamRead(VnStream *stream);
// Looks for name + ".dds" along the image path and makes a texture of it.
VnTexture *VnD3D9DDSTextureRead(const char *name, const char *maskName);

// An empty raster given a texture of the Direct3D format (also used by the
// native texture reader). flags: type and format bits as for VnRasterCreate.
VnRaster *_vnD3D9RasterCreateFromD3DFormat(VnInt32 width, VnInt32 height, D3DFORMAT format,
                                           VnInt32 flags);
// Gives an empty raster (made with vnRASTERDONTALLOCATE) a managed texture,
// or a cube texture, of its size and the format, and stores the format;
// when the device refuses, the raster is destroyed and the result is null.
VnRaster *_vnD3D9RasterGiveManagedTexture(VnRaster *raster, bool cube, UINT levels, DWORD usage,
                                          D3DFORMAT format);
