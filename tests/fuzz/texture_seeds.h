// Seeds shared by the texture targets: DDS files laid out as the format
// documents them, and textures of the formats a dictionary stores (read
// from those files, or made by the engine), for the native writers.
#pragma once

#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "vnsdk/driver/d3d9/d3d9dxttex.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"

namespace qvfuzz
{
struct DdsShape
{
    const char *name;
    uint32_t width, height, levels;
    uint32_t fourCC;     // 0: uncompressed with the masks below
    uint32_t bits, r, g, b, a;
    bool cube;
};

inline constexpr uint32_t FourCC(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

inline const std::vector<DdsShape> &DdsShapes()
{
    static const std::vector<DdsShape> shapes = {
        {"dxt1-mips", 8, 8, 4, FourCC("DXT1"), 0, 0, 0, 0, 0, false},
        {"dxt3-cube", 4, 4, 1, FourCC("DXT3"), 0, 0, 0, 0, 0, true},
        {"dxt5-odd", 6, 5, 1, FourCC("DXT5"), 0, 0, 0, 0, 0, false},
        {"argb", 4, 4, 3, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false},
        {"rgb565", 4, 2, 1, 0, 16, 0xF800, 0x7E0, 0x1F, 0, false},
        {"rgb24", 3, 2, 1, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0, false},
    };
    return shapes;
}

inline Bytes DdsFile(const DdsShape &s)
{
    ByteWriter w;
    w.u32(vnDDSMAGIC).u32(vnDDSHEADERSIZE);
    uint32_t flags = vnDDSDCAPS | vnDDSDHEIGHT | vnDDSDWIDTH | vnDDSDPIXELFORMAT;
    if (s.levels > 1)
        flags |= vnDDSDMIPMAPCOUNT;
    flags |= s.fourCC ? vnDDSDLINEARSIZE : vnDDSDPITCH;
    const uint32_t blockBytes = s.fourCC == FourCC("DXT1") ? 8 : 16;
    auto levelBytes = [&](uint32_t w_, uint32_t h_)
    {
        return s.fourCC ? ((w_ + 3) / 4) * ((h_ + 3) / 4) * blockBytes : w_ * h_ * (s.bits / 8);
    };
    w.u32(flags).u32(s.height).u32(s.width);
    w.u32(s.fourCC ? levelBytes(s.width, s.height) : s.width * (s.bits / 8));
    w.u32(0).u32(s.levels).fill(44, 0);
    // Pixel format.
    w.u32(32).u32(s.fourCC ? vnDDPFFOURCC : vnDDPFRGB | (s.a ? vnDDPFALPHAPIXELS : 0)).u32(s.fourCC);
    w.u32(s.bits).u32(s.r).u32(s.g).u32(s.b).u32(s.a);
    uint32_t caps = 0x1000;
    if (s.levels > 1 || s.cube)
        caps |= vnDDSCAPSCOMPLEX | (s.levels > 1 ? 0x400000u : 0u);
    w.u32(caps).u32(s.cube ? vnDDSCAPS2CUBEMAP | vnDDSCAPS2CUBEFACES : 0).u32(0).u32(0).u32(0);
    unsigned pattern = 0;
    for (int face = 0; face < (s.cube ? 6 : 1); ++face)
    {
        uint32_t lw = s.width, lh = s.height;
        for (uint32_t level = 0; level < s.levels; ++level)
        {
            const uint32_t n = levelBytes(lw, lh);
            for (uint32_t i = 0; i < n; ++i)
                w.u8(pattern++ * 37 + 11);
            lw = lw > 1 ? lw / 2 : 1;
            lh = lh > 1 ? lh / 2 : 1;
        }
    }
    return w.bytes;
}

// Textures of every stored kind: the DDS shapes read through the DDS reader,
// 8- and 4-bit palettised ones and one that makes its own mip levels. The
// caller destroys them.
inline std::vector<VnTexture *> SeedTextures()
{
    std::vector<VnTexture *> textures;
    for (const DdsShape &shape : DdsShapes())
    {
        const std::string name = std::string("seed-") + shape.name;
        WriteFile(WorkPath((name + ".dds").c_str()), DdsFile(shape));
        if (VnTexture *t = VnD3D9DDSTextureRead(name.c_str(), nullptr))
            textures.push_back(t);
    }
    struct Made
    {
        const char *name;
        VnRaster *raster;
    };
    const Made made[] = {
        {"pal8", VnRasterCreate(4, 4, 8, vnRASTERTYPETEXTURE | vnRASTERFORMATPAL8 | vnRASTERFORMAT888)},
        {"pal4", VnRasterCreate(8, 2, 8, vnRASTERTYPETEXTURE | vnRASTERFORMATPAL4)},
        {"automips", _vnD3D9RasterCreateFromD3DFormat(
                         8, 8, D3DFMT_A8R8G8B8,
                         vnRASTERTYPETEXTURE | vnRASTERFORMATMIPMAP | vnRASTERFORMATAUTOMIPMAP)},
    };
    for (const Made &m : made)
    {
        if (!m.raster)
            continue;
        if (VnUInt8 *pixels = VnRasterLock(m.raster, 0, vnRASTERLOCKWRITE))
        {
            for (VnInt32 i = 0; i < VnRasterGetStride(m.raster) * VnRasterGetHeight(m.raster); ++i)
                pixels[i] = static_cast<VnUInt8>(i * 5 % 16);
            VnRasterUnlock(m.raster);
        }
        VnTexture *t = VnTextureCreate(m.raster);
        if (!t)
        {
            VnRasterDestroy(m.raster);
            continue;
        }
        VnTextureSetName(t, m.name);
        VnTextureSetMaskName(t, "mask");
        VnTextureSetFilterMode(t, vnFILTERLINEARMIPLINEAR);
        textures.push_back(t);
    }
    return textures;
}
} // namespace qvfuzz

namespace qvfuzz
{
// What the game does with a texture it loaded: every level of the raster
// is locked for reading (as an upload does), and a dictionary writes the
// texture back in its native form, whose size must be the one announced.
inline void UseTexture(VnTexture *texture)
{
    VnRaster *raster = VnTextureGetRaster(texture);
    if (!raster)
        return;
    const VnInt32 levels = VnRasterGetNumLevels(raster);
    for (VnInt32 level = 0; level < levels && level < 16; ++level)
        if (VnRasterLock(raster, static_cast<VnUInt8>(level), vnRASTERLOCKREAD))
            VnRasterUnlock(raster);
    VnInt32 size = 0;
    if (!VnEngineStandardCall(vnSTANDARDNATIVETEXTUREGETSIZE, &size, texture, 0))
        return;
    const Bytes written = WrittenBytes(
        [&](VnStream *out) { return VnEngineStandardCall(vnSTANDARDNATIVETEXTUREWRITE, out, texture, size) != 0; });
    if (!written.empty() && written.size() != static_cast<size_t>(size))
        Fail("a native texture's size and its written bytes differ");
}
} // namespace qvfuzz
