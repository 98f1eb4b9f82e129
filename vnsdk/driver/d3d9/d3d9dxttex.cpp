// DDS files into rasters and textures: straight into a device texture of the
// file's own format when the device takes it, otherwise the top level is
// decoded in software and converted into an ordinary raster.
#include "vnsdk/driver/d3d9/d3d9dxttex.h"

#include <cstring>

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9pixconv.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/os/win/osintf.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/src/plcore/bastream.h"

namespace
{
constexpr VnUInt32 kHintBuffer = 0x10018;
constexpr size_t kFileNameSize = 256;

inline VnUInt32 Read32(const VnUInt8 *p)
{
    return VnUInt32(p[0]) | (VnUInt32(p[1]) << 8) | (VnUInt32(p[2]) << 16) | (VnUInt32(p[3]) << 24);
}

// How the file's pixels are laid out, and what the reader makes of them.
enum class Kind
{
    FourCC,
    Rgb,
    Rgba,
    Luminance,
};

struct Plan
{
    Kind kind;
    D3DFORMAT format; // D3DFMT_UNKNOWN: no format fits, the file is refused
    bool direct;      // false: software path
};

bool HasMipFilter(DWORD caps)
{
    return (caps & (D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR)) != 0;
}

// 24-bit files become X8R8G8B8 textures (rows widened as they are read):
// three-byte pixels convert nowhere else in the engine.
bool WidensRows(const VnDDSHeader &h)
{
    return h.pfFlags == vnDDPFRGB && h.rgbBitCount == 24;
}

D3DFORMAT RgbFormat(const VnDDSHeader &h)
{
    if (h.rgbBitCount == 24)
        return D3DFMT_X8R8G8B8;
    switch (h.rBitMask)
    {
    case 0xFF0000:
        return D3DFMT_X8R8G8B8;
    case 0xF800:
        return D3DFMT_R5G6B5;
    case 0xE0:
        return D3DFMT_R3G3B2;
    default:
        return D3DFMT_UNKNOWN;
    }
}

D3DFORMAT RgbaFormat(const VnDDSHeader &h)
{
    switch (h.rBitMask)
    {
    case 0xFF0000:
        return D3DFMT_A8R8G8B8;
    case 0x7C00:
        return D3DFMT_A1R5G5B5;
    case 0xF000:
        return D3DFMT_A4R4G4B4;
    case 0x3FF:
        return D3DFMT_A2R10G10B10;
    default:
        break;
    }
    if (h.bBitMask == 0x3FF)
        return D3DFMT_A2B10G10R10;
    if (h.rBitMask == 0xE0)
        return D3DFMT_A8R3G3B2;
    return D3DFMT_UNKNOWN;
}

D3DFORMAT LuminanceFormat(const VnDDSHeader &h)
{
    if (h.rgbBitCount == 16 && h.rBitMask == 0xFFFF)
        return D3DFMT_L16;
    if (h.rgbBitCount == 16 && h.rBitMask == 0xFF && h.aBitMask == 0xFF00)
        return D3DFMT_A8L8;
    if (h.rgbBitCount == 8 && h.rBitMask == 0xFF)
        return D3DFMT_L8;
    if (h.rgbBitCount == 8 && h.aBitMask == 0xFF)
        return D3DFMT_A8;
    return D3DFMT_UNKNOWN;
}

bool SizeWouldChange(const VnDDSHeader &h, VnInt32 mipFlag)
{
    VnInt32 w = static_cast<VnInt32>(h.width);
    VnInt32 ht = static_cast<VnInt32>(h.height);
    _vnD3D9RasterAdjustSize(&w, &ht, vnRASTERTYPETEXTURE | mipFlag);
    return w != static_cast<VnInt32>(h.width) || ht != static_cast<VnInt32>(h.height);
}

// Chooses the format and the path. A plan with no format refuses the file.
Plan ChoosePlan(const VnDDSHeader &h, bool cube, VnInt32 mipFlag)
{
    const Plan refuse = {Kind::FourCC, D3DFMT_UNKNOWN, false};
    if (h.pfFlags == vnDDPFFOURCC)
    {
        const D3DFORMAT f = h.fourCC;
        // Sizes the device cannot take go the software way too (plain
        // textures) or are refused (cube maps).
        const bool sizeOk = !SizeWouldChange(h, mipFlag);
        if (cube)
            return _vnD3D9CheckCubeTextureFormat(f) && sizeOk ? Plan{Kind::FourCC, f, true}
                                                              : refuse;
        const bool direct = _vnD3D9CheckTextureFormat(f) && sizeOk;
        // The software path decodes DXT blocks and 16-bit channels only.
        if (!direct && !_vnD3D9FormatIsDXT(f) && f != D3DFMT_A16B16G16R16)
            return refuse;
        return {Kind::FourCC, f, direct};
    }
    Plan plan = refuse;
    if (h.pfFlags == vnDDPFRGB)
    {
        plan = {Kind::Rgb, RgbFormat(h), false};
        if (plan.format == D3DFMT_UNKNOWN || (cube && plan.format == D3DFMT_R3G3B2))
            return refuse;
        plan.direct =
            cube ? _vnD3D9CheckCubeTextureFormat(plan.format)
                 : (plan.format == D3DFMT_R5G6B5 || _vnD3D9CheckTextureFormat(plan.format));
    }
    else if (h.pfFlags == (vnDDPFRGB | vnDDPFALPHAPIXELS))
    {
        plan = {Kind::Rgba, RgbaFormat(h), false};
        const bool cubeFormat = plan.format == D3DFMT_A8R8G8B8 || plan.format == D3DFMT_A1R5G5B5 ||
                                plan.format == D3DFMT_A4R4G4B4;
        if (plan.format == D3DFMT_UNKNOWN || (cube && !cubeFormat))
            return refuse;
        plan.direct =
            cube ? _vnD3D9CheckCubeTextureFormat(plan.format)
                 : (plan.format == D3DFMT_A1R5G5B5 || _vnD3D9CheckTextureFormat(plan.format));
    }
    else
    {
        if (cube)
            return refuse;
        plan = {Kind::Luminance, LuminanceFormat(h), false};
        if (plan.format == D3DFMT_UNKNOWN || !_vnD3D9CheckTextureFormat(plan.format))
            return refuse;
        plan.direct = true;
    }
    if (cube && !plan.direct)
        return refuse;
    if (SizeWouldChange(h, mipFlag))
    {
        if (cube)
            return refuse;
        plan.direct = false;
    }
    // The software path has no decoder for luminance and alpha files: such a
    // file is refused rather than turned into an empty texture.
    if (plan.kind == Kind::Luminance && !plan.direct)
        return refuse;
    return plan;
}

VnInt32 EngineFormatOf(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_R8G8B8:
    case D3DFMT_X8R8G8B8:
        return vnRASTERFORMAT888;
    case D3DFMT_R5G6B5:
        return vnRASTERFORMAT565;
    case D3DFMT_A8R8G8B8:
        return vnRASTERFORMAT8888;
    case D3DFMT_A1R5G5B5:
        return vnRASTERFORMAT1555;
    case D3DFMT_A4R4G4B4:
        return vnRASTERFORMAT4444;
    default:
        return vnRASTERFORMATDEFAULT;
    }
}

void SetEngineFormat(VnRaster *raster, VnInt32 formatFlags, VnInt32 depth)
{
    raster->format = static_cast<VnUInt8>((raster->format & 0xF0) | ((formatFlags >> 8) & 0x0F));
    raster->depth = depth;
}

// An empty texture raster given a texture or cube texture of the file's
// format (FourCC files, and cube maps of every kind).
VnRaster *CreateDirect(const VnDDSHeader &h, const Plan &plan, bool cube, VnInt32 mipFlag)
{
    if (!cube && plan.kind != Kind::FourCC)
        return _vnD3D9RasterCreateFromD3DFormat(static_cast<VnInt32>(h.width),
                                                static_cast<VnInt32>(h.height), plan.format,
                                                vnRASTERTYPETEXTURE | mipFlag);
    if (!_vnD3D9Device)
        return nullptr;
    VnRaster *raster = VnRasterCreate(static_cast<VnInt32>(h.width), static_cast<VnInt32>(h.height),
                                      0, vnRASTERTYPETEXTURE | vnRASTERDONTALLOCATE | mipFlag);
    if (!raster)
        return nullptr;
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(raster);
    const bool fileMips = (h.flags & vnDDSDMIPMAPCOUNT) != 0;
    const UINT fileLevels = static_cast<UINT>(_vnDDSHeaderLevelCount(&h));
    UINT levels = fileMips ? fileLevels : 1;
    if (cube)
    {
        const D3DCAPS9 *caps = VnD3D9GetCaps();
        if (!caps || !HasMipFilter(caps->CubeTextureFilterCaps))
            levels = 1;
    }
    if (!_vnD3D9RasterGiveManagedTexture(raster, cube, levels, 0, plan.format))
        return nullptr;
    if (_vnD3D9FormatIsDXT(plan.format))
        ext->autoMipmapAndCompression |= vnD3D9RASTERCOMPRESSED;
    if (plan.kind != Kind::FourCC)
    {
        const VnD3D9ReverseRow row = _vnD3D9RasterReverseRow(plan.format);
        SetEngineFormat(raster, EngineFormatOf(plan.format), row.bits);
    }
    return raster;
}

// Bytes per pixel of a non-FourCC file's rows when the header gives no pitch.
VnUInt32 BytesPerPixel(const VnDDSHeader &h)
{
    switch (h.rgbBitCount)
    {
    case 8:
        return 1;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    case 64:
        return 8;
    default:
        return h.rBitMask == 0xFF0000 ? 4 : 2;
    }
}

// Bytes of a stored level (w x h of the level) for the skip of levels the
// texture does not have.
VnUInt64 StoredLevelSize(const VnDDSHeader &h, const Plan &plan, VnUInt32 w, VnUInt32 ht)
{
    if (_vnD3D9FormatIsDXT(plan.format))
        return _vnD3D9DXTLevelSize(plan.format, w, ht);
    VnUInt32 bits =
        plan.kind == Kind::FourCC ? _vnD3D9RasterReverseRow(plan.format).bits : h.rgbBitCount;
    return VnUInt64(bits / 8) * w * ht;
}

bool SkipBytes(VnStream *stream, VnUInt64 n)
{
    while (n > 0)
    {
        const VnUInt32 piece = n > 0x40000000u ? 0x40000000u : static_cast<VnUInt32>(n);
        if (!VnStreamSkip(stream, piece))
            return false;
        n -= piece;
    }
    return true;
}

// Rows of B, G, R bytes into X8R8G8B8 rows.
bool ReadWidenedRows(VnStream *stream, VnUInt8 *pixels, VnInt32 pitch, VnUInt32 w, VnUInt32 ht)
{
    for (VnUInt32 y = 0; y < ht; ++y)
    {
        VnUInt8 *row = pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        // Read into the row's tail, then widen front to back: each pixel's
        // bytes are read before its wider copy overwrites them.
        VnUInt8 *packed = row + w;
        if (VnStreamRead(stream, packed, w * 3) != w * 3)
            return false;
        for (VnUInt32 x = 0; x < w; ++x)
        {
            const VnUInt8 b = packed[3 * x], g = packed[3 * x + 1], r = packed[3 * x + 2];
            row[4 * x] = b;
            row[4 * x + 1] = g;
            row[4 * x + 2] = r;
            row[4 * x + 3] = 0xFF;
        }
    }
    return true;
}

// Reads one face's levels into the locked levels of the raster.
bool ReadFace(VnStream *stream, VnRaster *raster, const VnDDSHeader &h, const Plan &plan,
              VnInt32 fileLevels, VnInt32 textureLevels)
{
    const bool dxt = _vnD3D9FormatIsDXT(plan.format);
    for (VnInt32 level = 0; level < fileLevels; ++level)
    {
        VnUInt32 w = h.width >> level;
        VnUInt32 ht = h.height >> level;
        w = w ? w : 1;
        ht = ht ? ht : 1;
        if (level >= textureLevels)
        {
            if (!SkipBytes(stream, StoredLevelSize(h, plan, w, ht)))
                return false;
            continue;
        }
        VnUInt8 *pixels = VnRasterLock(raster, static_cast<VnUInt8>(level), vnRASTERLOCKWRITE);
        if (!pixels)
            return false;
        const VnUInt32 rows = dxt ? (ht + 3) / 4 : ht;
        const VnUInt64 bytes = VnUInt64(static_cast<VnUInt32>(VnRasterGetStride(raster))) * rows;
        const bool ok =
            WidensRows(h)
                ? ReadWidenedRows(stream, pixels, VnRasterGetStride(raster), w, ht)
                : bytes <= 0xFFFFFFFFu && VnStreamRead(stream, pixels, static_cast<VnUInt32>(bytes)) ==
                                              static_cast<VnUInt32>(bytes);
        VnRasterUnlock(raster);
        if (!ok)
            return false;
    }
    return true;
}

bool ReadLevels(VnStream *stream, VnRaster *raster, const VnDDSHeader &h, const Plan &plan,
                bool cube)
{
    const VnInt32 fileLevels = _vnDDSHeaderLevelCount(&h);
    VnInt32 textureLevels = VnRasterGetNumLevels(raster);
    if (textureLevels < 1)
        return false;
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(raster);
    if (!cube)
        return ReadFace(stream, raster, h, plan, fileLevels, textureLevels);
    for (VnUInt32 face = 0; face < 6; ++face)
    {
        // The first face in the file is always +X.
        if (face > 0 && !(h.caps2 & vnDDSCAPS2FACE[face]))
            continue;
        ext->cube = static_cast<VnUInt8>((ext->cube & 0x0F) | (face << 4));
        if (!ReadFace(stream, raster, h, plan, fileLevels, textureLevels))
        {
            ext->cube &= 0x0F;
            return false;
        }
    }
    ext->cube &= 0x0F;
    return true;
}

// 1 when a three-colour block has a texel of index 3 inside w x h.
bool Dxt1LevelHasTransparency(const VnUInt8 *blocks, VnInt32 pitch, VnUInt32 w, VnUInt32 h)
{
    const VnUInt32 across = (w + 3) / 4;
    const VnUInt32 down = (h + 3) / 4;
    for (VnUInt32 by = 0; by < down; ++by)
    {
        const VnUInt8 *row = blocks + static_cast<size_t>(by) * static_cast<size_t>(pitch);
        for (VnUInt32 bx = 0; bx < across; ++bx)
        {
            const VnUInt8 *b = row + bx * 8;
            const VnUInt32 c0 = b[0] | (b[1] << 8);
            const VnUInt32 c1 = b[2] | (b[3] << 8);
            if (c0 > c1)
                continue;
            const VnUInt32 indices = Read32(b + 4);
            for (VnUInt32 t = 0; t < 16; ++t)
            {
                const VnUInt32 x = bx * 4 + t % 4;
                const VnUInt32 y = by * 4 + t / 4;
                if (x < w && y < h && ((indices >> (2 * t)) & 3) == 3)
                    return true;
            }
        }
    }
    return false;
}

bool Dxt1RasterHasTransparency(VnRaster *raster, bool cube, VnUInt32 caps2)
{
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(raster);
    const VnInt32 levels = VnRasterGetNumLevels(raster);
    bool found = false;
    for (VnUInt32 face = 0; face < (cube ? 6u : 1u) && !found; ++face)
    {
        if (cube && face > 0 && !(caps2 & vnDDSCAPS2FACE[face]))
            continue;
        ext->cube = static_cast<VnUInt8>((ext->cube & 0x0F) | (face << 4));
        for (VnInt32 level = 0; level < levels && !found; ++level)
        {
            VnUInt8 *pixels = VnRasterLock(raster, static_cast<VnUInt8>(level), vnRASTERLOCKREAD);
            if (!pixels)
                continue;
            found = Dxt1LevelHasTransparency(pixels, VnRasterGetStride(raster),
                                             static_cast<VnUInt32>(VnRasterGetWidth(raster)),
                                             static_cast<VnUInt32>(VnRasterGetHeight(raster)));
            VnRasterUnlock(raster);
        }
    }
    ext->cube &= 0x0F;
    return found;
}

void SetResultFormat(VnRaster *raster, const VnDDSHeader &h, const Plan &plan, bool cube)
{
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(raster);
    if (plan.kind != Kind::FourCC)
    {
        ext->alpha = (h.pfFlags & vnDDPFALPHAPIXELS) || h.aBitMask ? 1 : 0;
        return;
    }
    if (plan.format == D3DFMT_DXT1)
    {
        const bool transparent = Dxt1RasterHasTransparency(raster, cube, h.caps2);
        ext->alpha = transparent ? 1 : 0;
        SetEngineFormat(raster, transparent ? vnRASTERFORMAT1555 : vnRASTERFORMAT565, 16);
        return;
    }
    if (_vnD3D9FormatIsDXT(plan.format))
    {
        ext->alpha = 1;
        SetEngineFormat(raster, vnRASTERFORMAT4444, 16);
        return;
    }
    const VnD3D9ReverseRow row = _vnD3D9RasterReverseRow(plan.format);
    ext->alpha = row.alpha;
    SetEngineFormat(raster, row.engineFormat, row.bits);
}

// Bytes of every face and level the file says it holds.
VnUInt64 StoredBytes(const VnDDSHeader &h, const Plan &plan, bool cube)
{
    VnUInt64 face = 0;
    const VnInt32 levels = _vnDDSHeaderLevelCount(&h);
    for (VnInt32 level = 0; level < levels; ++level)
    {
        const VnUInt32 w = h.width >> level, ht = h.height >> level;
        face += StoredLevelSize(h, plan, w ? w : 1, ht ? ht : 1);
    }
    VnUInt32 faces = 1;
    for (VnUInt32 f = 1; cube && f < 6; ++f)
        faces += (h.caps2 & vnDDSCAPS2FACE[f]) ? 1 : 0;
    return face * faces;
}

VnRaster *ReadDirect(VnStream *stream, const VnDDSHeader &h, const Plan &plan, bool cube,
                     VnInt32 mipFlag)
{
    // No texture is made for levels the file does not hold.
    const VnInt64 left = _vnStreamBytesLeft(stream);
    if (left >= 0 && StoredBytes(h, plan, cube) > VnUInt64(left))
        return nullptr;
    VnRaster *raster = CreateDirect(h, plan, cube, mipFlag);
    if (!raster)
        return nullptr;
    if (!ReadLevels(stream, raster, h, plan, cube))
    {
        VnRasterDestroy(raster);
        return nullptr;
    }
    SetResultFormat(raster, h, plan, cube);
    return raster;
}

// ---- Software path ----------------------------------------------------------------

bool Supported(D3DFORMAT format)
{
    return _vnD3D9CheckTextureFormat(format) != 0;
}

VnInt32 AlphaFormat()
{
    if (Supported(D3DFMT_A8R8G8B8))
        return vnRASTERFORMAT8888;
    return Supported(D3DFMT_A4R4G4B4) ? vnRASTERFORMAT4444 : vnRASTERFORMAT1555;
}

VnInt32 Alpha4444Format()
{
    return Supported(D3DFMT_A4R4G4B4) ? vnRASTERFORMAT4444 : vnRASTERFORMAT1555;
}

VnInt32 OpaqueFormat()
{
    return Supported(D3DFMT_X8R8G8B8) ? vnRASTERFORMAT888 : vnRASTERFORMAT565;
}

// The layout of the top level in the file as the software path reads it.
struct TopLevel
{
    VnUInt64 bytes;    // read from the file
    VnUInt64 rowBytes; // distance of the rows (not used for DXT)
    VnUInt64 needed;   // what the decoder touches
};

bool SoftwareLayout(const VnDDSHeader &h, const Plan &plan, TopLevel *top)
{
    if (plan.kind == Kind::FourCC)
    {
        const bool dxt = _vnD3D9FormatIsDXT(plan.format);
        const VnUInt32 bits = _vnD3D9RasterReverseRow(plan.format).bits;
        top->rowBytes = VnUInt64(bits / 8) * h.width;
        top->needed =
            dxt ? _vnD3D9DXTLevelSize(plan.format, h.width, h.height) : top->rowBytes * h.height;
    }
    else
    {
        const VnUInt64 tight = VnUInt64(BytesPerPixel(h)) * h.width;
        const bool pitchGiven = !(h.flags & vnDDSDLINEARSIZE) && h.pitchOrLinearSize != 0;
        top->rowBytes = pitchGiven ? h.pitchOrLinearSize : tight;
        // A row shorter than its pixels would make the decoder read into the
        // next row and past the end of the level.
        if (top->rowBytes < tight)
            return false;
        top->needed = top->rowBytes * (h.height - 1) + tight;
    }
    // The linear size (or the pitch's rows) must hold what the decoder reads;
    // a smaller one is refused, and no more than that is read.
    const bool linear = plan.kind == Kind::FourCC || (h.flags & vnDDSDLINEARSIZE);
    if (linear && h.pitchOrLinearSize != 0 && h.pitchOrLinearSize < top->needed)
        return false;
    top->bytes = top->needed;
    return top->bytes <= 0x7FFFFFFFu;
}

VnRGBA Unpack(D3DFORMAT format, VnUInt32 p)
{
    VnD3D9PixelReader reader = _vnD3D9FindPixelReader(format);
    return reader ? reader(p) : VnRGBA{0, 0, 0, 255};
}

VnRGBA Ten10(VnUInt32 p, bool redLow)
{
    const VnUInt8 hi = static_cast<VnUInt8>(p >> 22);
    const VnUInt8 mid = static_cast<VnUInt8>(p >> 12);
    const VnUInt8 lo = static_cast<VnUInt8>(p >> 2);
    const VnUInt8 a = static_cast<VnUInt8>((p >> 30) * 85);
    return redLow ? VnRGBA{lo, mid, hi, a} : VnRGBA{hi, mid, lo, a};
}

VnUInt32 ReadPixel(const VnUInt8 *p, VnUInt32 bytes)
{
    VnUInt32 v = 0;
    for (VnUInt32 i = 0; i < bytes && i < 4; ++i)
        v |= VnUInt32(p[i]) << (8 * i);
    return v;
}

// Decodes an uncompressed top level; returns the raster format to use.
VnInt32 DecodeRows(const VnDDSHeader &h, const Plan &plan, const TopLevel &top, const VnUInt8 *data,
                   VnImage *image)
{
    const VnUInt32 bpp = plan.kind == Kind::FourCC ? 8 : BytesPerPixel(h);
    for (VnUInt32 y = 0; y < h.height; ++y)
    {
        const VnUInt8 *row = data + top.rowBytes * y;
        auto *out =
            reinterpret_cast<VnRGBA *>(image->pixels + static_cast<size_t>(image->stride) * y);
        for (VnUInt32 x = 0; x < h.width; ++x)
        {
            const VnUInt8 *px = row + VnUInt64(bpp) * x;
            const VnUInt32 p = ReadPixel(px, bpp);
            switch (plan.format)
            {
            case D3DFMT_A16B16G16R16:
                out[x] = {px[1], px[3], px[5], px[7]};
                break;
            case D3DFMT_R8G8B8:
                out[x] = {px[2], px[1], px[0], 255};
                break;
            case D3DFMT_X8R8G8B8:
                out[x] = {static_cast<VnUInt8>(p >> 16), static_cast<VnUInt8>(p >> 8),
                          static_cast<VnUInt8>(p), 255};
                break;
            case D3DFMT_A8R8G8B8:
                out[x] = {static_cast<VnUInt8>(p >> 16), static_cast<VnUInt8>(p >> 8),
                          static_cast<VnUInt8>(p), static_cast<VnUInt8>(p >> 24)};
                break;
            case D3DFMT_A4R4G4B4:
                out[x] = Unpack(plan.format, p);
                out[x].alpha = static_cast<VnUInt8>((p >> 8) & 0xF0);
                break;
            case D3DFMT_A2R10G10B10:
                out[x] = Ten10(p, false);
                break;
            case D3DFMT_A2B10G10R10:
                out[x] = Ten10(p, true);
                break;
            default:
                out[x] = Unpack(plan.format, p);
                break;
            }
        }
    }
    switch (plan.format)
    {
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A2B10G10R10:
        return AlphaFormat();
    case D3DFMT_R8G8B8:
    case D3DFMT_X8R8G8B8:
        return OpaqueFormat();
    case D3DFMT_A1R5G5B5:
        return vnRASTERFORMAT1555;
    case D3DFMT_A4R4G4B4:
        return Alpha4444Format();
    case D3DFMT_A8R3G3B2:
        return vnRASTERFORMAT4444;
    default:
        return vnRASTERFORMAT565;
    }
}

VnInt32 Decode(const VnDDSHeader &h, const Plan &plan, const TopLevel &top, const VnUInt8 *data,
               VnImage *image)
{
    auto *out = reinterpret_cast<VnRGBA *>(image->pixels);
    const VnInt32 w = static_cast<VnInt32>(h.width);
    const VnInt32 ht = static_cast<VnInt32>(h.height);
    switch (plan.format)
    {
    case D3DFMT_DXT1:
        return _vnD3D9DecompressDXT1(w, ht, out, data) ? vnRASTERFORMAT1555 : vnRASTERFORMAT565;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
        _vnD3D9DecompressDXT3(w, ht, out, data);
        return Alpha4444Format();
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        _vnD3D9DecompressDXT5(w, ht, out, data);
        return Alpha4444Format();
    default:
        break;
    }
    if (plan.kind == Kind::FourCC && plan.format != D3DFMT_A16B16G16R16)
        return vnRASTERFORMATDEFAULT;
    return DecodeRows(h, plan, top, data, image);
}

// A 32-bit image of the file's size; DXT blocks decode whole 4 x 4 blocks,
// so the image is padded to whole blocks and cut afterwards.
VnImage *DecodeTopLevel(const VnDDSHeader &h, const Plan &plan, const TopLevel &top,
                        const VnUInt8 *data, VnInt32 *format)
{
    const bool dxt = _vnD3D9FormatIsDXT(plan.format);
    const VnInt32 w = static_cast<VnInt32>(h.width);
    const VnInt32 ht = static_cast<VnInt32>(h.height);
    const VnInt32 padW = dxt ? (w + 3) / 4 * 4 : w;
    const VnInt32 padH = dxt ? (ht + 3) / 4 * 4 : ht;
    VnImage *image = VnImageCreate(padW, padH, 32);
    if (!image || !VnImageAllocatePixels(image))
    {
        if (image)
            VnImageDestroy(image);
        return nullptr;
    }
    std::memset(image->pixels, 0, static_cast<size_t>(image->stride) * static_cast<size_t>(padH));
    VnDDSHeader padded = h;
    padded.width = static_cast<VnUInt32>(padW);
    padded.height = static_cast<VnUInt32>(padH);
    *format = Decode(dxt ? padded : h, plan, top, data, image);
    if (!dxt || (padW == w && padH == ht))
        return image;
    // Keep the file's size: the image's rows stay padW apart.
    image->width = w;
    image->height = ht;
    return image;
}

// Reads `bytes` bytes into a buffer that grows with what actually arrives,
// so that a header claiming a huge level costs no more memory than the file
// holds; null on a short read.
VnUInt8 *ReadAllocating(VnStream *stream, VnUInt64 bytes)
{
    constexpr VnUInt64 kFirstPiece = 64 * 1024;
    VnUInt64 capacity = bytes < kFirstPiece ? bytes : kFirstPiece;
    auto *data = static_cast<VnUInt8 *>(vnMalloc(static_cast<size_t>(capacity ? capacity : 1), kHintBuffer));
    VnUInt64 done = 0;
    while (data && done < bytes)
    {
        if (done == capacity)
        {
            capacity = capacity * 2 < bytes ? capacity * 2 : bytes;
            auto *grown = static_cast<VnUInt8 *>(vnRealloc(data, static_cast<size_t>(capacity), kHintBuffer));
            if (!grown)
                break;
            data = grown;
        }
        const VnUInt32 piece = static_cast<VnUInt32>(capacity - done);
        if (VnStreamRead(stream, data + done, piece) != piece)
            break;
        done += piece;
    }
    if (data && done < bytes)
    {
        vnFree(data);
        data = nullptr;
    }
    return data;
}

VnRaster *ReadSoftware(VnStream *stream, const VnDDSHeader &h, const Plan &plan, VnInt32 mipFlag)
{
    TopLevel top = {};
    if (!SoftwareLayout(h, plan, &top))
        return nullptr;
    VnUInt8 *data = ReadAllocating(stream, top.bytes);
    if (!data)
        return nullptr;
    VnInt32 format = 0;
    VnImage *image = DecodeTopLevel(h, plan, top, data, &format);
    vnFree(data);
    if (!image)
        return nullptr;
    VnInt32 flags = vnRASTERTYPETEXTURE | format;
    if (mipFlag)
        flags |= vnRASTERFORMATMIPMAP | vnRASTERFORMATAUTOMIPMAP;
    VnRaster *raster = VnRasterCreate(image->width, image->height, 32, flags);
    if (!raster)
    {
        VnImageDestroy(image);
        return nullptr;
    }
    if (VnRasterGetWidth(raster) != image->width || VnRasterGetHeight(raster) != image->height)
    {
        VnImage *resampled =
            VnImageCreateResample(image, VnRasterGetWidth(raster), VnRasterGetHeight(raster));
        VnImageDestroy(image);
        image = resampled;
    }
    const bool ok = image && VnRasterSetFromImage(raster, image);
    if (image)
        VnImageDestroy(image);
    if (!ok)
    {
        VnRasterDestroy(raster);
        return nullptr;
    }
    return raster;
}
} // namespace

VnRaster *_vnD3D9DDSTextureStreamRead(VnStream *stream)
{
    VnUInt8 magic[4];
    if (!stream || VnStreamRead(stream, magic, 4) != 4 || Read32(magic) != vnDDSMAGIC)
        return nullptr;
    VnUInt8 bytes[vnDDSHEADERSIZE];
    if (VnStreamRead(stream, bytes, vnDDSHEADERSIZE) != vnDDSHEADERSIZE)
        return nullptr;
    VnDDSHeader h;
    _vnDDSHeaderUnpack(&h, bytes);
    if (!_vnDDSHeaderIsValid(&h))
        return nullptr;
    const bool cube = _vnDDSHeaderIsCubeMap(&h);
    // A cube map has square faces; any other would not fit the faces of a
    // cube texture, which are made from the width alone.
    if (cube && h.width != h.height)
        return nullptr;
    const VnInt32 mipFlag = (h.flags & vnDDSDMIPMAPCOUNT) ? vnRASTERFORMATMIPMAP : 0;
    const Plan plan = ChoosePlan(h, cube, mipFlag);
    if (plan.format == D3DFMT_UNKNOWN)
        return nullptr;
    return plan.direct ? ReadDirect(stream, h, plan, cube, mipFlag)
                       : ReadSoftware(stream, h, plan, mipFlag);
}

namespace
{
// name + ".dds" after `prefix` into a 256-byte buffer; false when it would
// not fit (the name is not cut short).
bool BuildFileName(char *buffer, const char *prefix, size_t prefixLength, const char *name)
{
    const size_t nameLength = std::strlen(name);
    if (prefixLength + nameLength + 4 + 1 > kFileNameSize)
        return false;
    std::memcpy(buffer, prefix, prefixLength);
    std::memcpy(buffer + prefixLength, name, nameLength);
    std::memcpy(buffer + prefixLength + nameLength, ".dds", 5);
    return true;
}

// 1 read, 0 no file, -1 the file exists and could not be read.
VnInt32 TryFile(const char *fileName, VnRaster **raster)
{
    if (!vnInstance->fileFuncs.vnfexist || !vnInstance->fileFuncs.vnfexist(fileName))
        return 0;
    VnStream *stream = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, fileName);
    if (!stream)
        return -1;
    *raster = _vnD3D9DDSTextureStreamRead(stream);
    VnStreamClose(stream, nullptr);
    return *raster ? 1 : -1;
}

VnTexture *MakeTexture(VnRaster *raster, const char *name)
{
    VnTexture *texture = VnTextureCreate(raster);
    if (!texture)
    {
        VnRasterDestroy(raster);
        return nullptr;
    }
    VnTextureSetFilterMode(texture, (VnRasterGetFormat(raster) & vnRASTERFORMATMIPMAP)
                                        ? vnFILTERLINEARMIPLINEAR
                                        : vnFILTERLINEAR);
    VnTextureSetName(texture, name);
    return texture;
}

const char *BaseName(const char *name)
{
    const char *base = name;
    for (const char *p = name; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    return base;
}
} // namespace

VnTexture *VnD3D9DDSTextureRead(const char *name, const char *)
{
    if (!name || !name[0])
        return nullptr;
    char fileName[kFileNameSize];
    VnRaster *raster = nullptr;
    const char *path = VnImageGetPath();
    if (_vnOsPathIsAbsolute(name) || name[0] == '/' || !path || !path[0])
    {
        if (!BuildFileName(fileName, "", 0, name) || TryFile(fileName, &raster) != 1)
            return nullptr;
        return MakeTexture(raster, BaseName(name));
    }
    for (const char *entry = path; *entry;)
    {
        const char *end = std::strchr(entry, ';');
        const size_t length = end ? static_cast<size_t>(end - entry) : std::strlen(entry);
        if (BuildFileName(fileName, entry, length, name) && TryFile(fileName, &raster) == 1)
            return MakeTexture(raster, name);
        if (!end)
            break;
        entry = end + 1;
    }
    return nullptr;
}

// ---- Rasters of a Direct3D format -----------------------------------------------------

VnRaster *_vnD3D9RasterGiveManagedTexture(VnRaster *raster, bool cube, UINT levels, DWORD usage,
                                          D3DFORMAT format)
{
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(raster);
    const UINT width = static_cast<UINT>(VnRasterGetWidth(raster));
    HRESULT hr;
    if (cube)
    {
        // Cube faces are square: the width alone gives their size.
        IDirect3DCubeTexture9 *texture = nullptr;
        hr = _vnD3D9Device->CreateCubeTexture(width, levels, usage, format, D3DPOOL_MANAGED,
                                              &texture, nullptr);
        ext->texture = texture;
    }
    else
    {
        IDirect3DTexture9 *texture = nullptr;
        hr = _vnD3D9Device->CreateTexture(width, static_cast<UINT>(VnRasterGetHeight(raster)),
                                          levels, usage, format, D3DPOOL_MANAGED, &texture,
                                          nullptr);
        ext->texture = texture;
    }
    if (FAILED(hr) || !ext->texture)
    {
        ext->texture = nullptr;
        VnRasterDestroy(raster);
        return nullptr;
    }
    raster->flags = static_cast<VnUInt8>(raster->flags & ~vnRASTERDONTALLOCATE);
    ext->d3dFormat = format;
    if (cube)
        ext->cube = 1;
    return raster;
}

VnRaster *_vnD3D9RasterCreateFromD3DFormat(VnInt32 width, VnInt32 height, D3DFORMAT format,
                                           VnInt32 flags)
{
    const VnInt32 type = flags & vnRASTERTYPEMASK;
    const VnInt32 autoMips = vnRASTERFORMATMIPMAP | vnRASTERFORMATAUTOMIPMAP;
    if (type == vnRASTERTYPENORMAL || type == vnRASTERTYPEZBUFFER)
        flags &= ~autoMips;
    if (!_vnD3D9Device)
        return nullptr;
    VnRaster *raster = VnRasterCreate(width, height, 0, flags | vnRASTERDONTALLOCATE);
    if (!raster)
        return nullptr;
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(raster);
    // The creation above judged the default format; this texture has its own.
    ext->autoMipmapAndCompression = 0;
    if ((flags & autoMips) == autoMips && _vnD3D9CheckAutoMipmapTextureFormat(format))
        ext->autoMipmapAndCompression |= vnD3D9RASTERAUTOMIPMAP;

    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_MANAGED;
    bool passes;
    if (type == vnRASTERTYPECAMERATEXTURE)
    {
        passes = _vnD3D9CheckRenderTargetTextureFormat(format);
        usage = D3DUSAGE_RENDERTARGET;
        pool = D3DPOOL_DEFAULT;
    }
    else if (_vnD3D9IsDepthFormat(format))
    {
        passes = _vnD3D9CheckDepthTextureFormat(format);
        usage = D3DUSAGE_DEPTHSTENCIL;
        pool = D3DPOOL_DEFAULT;
    }
    else
        passes = _vnD3D9CheckTextureFormat(format);
    if (ext->autoMipmapAndCompression & vnD3D9RASTERAUTOMIPMAP)
        usage |= D3DUSAGE_AUTOGENMIPMAP;
    if (!passes)
    {
        VnRasterDestroy(raster);
        return nullptr;
    }
    IDirect3DTexture9 *texture = nullptr;
    const UINT levels = (flags & vnRASTERFORMATMIPMAP) ? 0 : 1;
    const HRESULT hr = _vnD3D9Device->CreateTexture(static_cast<UINT>(VnRasterGetWidth(raster)),
                                                    static_cast<UINT>(VnRasterGetHeight(raster)),
                                                    levels, usage, format, pool, &texture, nullptr);
    if (FAILED(hr) || !texture)
    {
        VnRasterDestroy(raster);
        return nullptr;
    }
    ext->texture = texture;
    ext->d3dFormat = format;
    raster->flags = static_cast<VnUInt8>(raster->flags & ~vnRASTERDONTALLOCATE);
    if (pool == D3DPOOL_DEFAULT)
        _vnD3D9RasterAddToVideoMemoryList(raster);
    raster->format = static_cast<VnUInt8>(raster->format & 0xF0);
    if (_vnD3D9FormatIsDXT(format))
    {
        ext->autoMipmapAndCompression |= vnD3D9RASTERCOMPRESSED;
        const bool dxt1 = format == D3DFMT_DXT1;
        ext->alpha = dxt1 ? 0 : 1;
        SetEngineFormat(raster, dxt1 ? vnRASTERFORMAT565 : vnRASTERFORMAT4444, 16);
    }
    else if (format < 128)
    {
        const VnD3D9ReverseRow row = _vnD3D9RasterReverseRow(format);
        ext->alpha = row.alpha;
        SetEngineFormat(raster, row.engineFormat, row.bits);
    }
    return raster;
}
