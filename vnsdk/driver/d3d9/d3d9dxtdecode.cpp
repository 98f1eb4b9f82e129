// Software S3TC block decoding and the DDS header: the pieces of the DDS
// reader that need no device.
#include "vnsdk/driver/d3d9/d3d9dxttex.h"

namespace
{
inline VnUInt16 Read16(const VnUInt8 *p)
{
    return static_cast<VnUInt16>(p[0] | (p[1] << 8));
}

inline VnUInt32 Read32(const VnUInt8 *p)
{
    return VnUInt32(p[0]) | (VnUInt32(p[1]) << 8) | (VnUInt32(p[2]) << 16) | (VnUInt32(p[3]) << 24);
}

// R5G6B5 endpoints widened by bit replication (31 -> 255), as devices decode
// them: a texture decoded here looks as it does on the hardware path.
inline VnRGBA Expand565(VnUInt16 c)
{
    const VnUInt32 r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    return {static_cast<VnUInt8>((r << 3) | (r >> 2)), static_cast<VnUInt8>((g << 2) | (g >> 4)),
            static_cast<VnUInt8>((b << 3) | (b >> 2)), 255};
}

inline VnUInt8 Mix(VnUInt32 a, VnUInt32 b, VnUInt32 wa, VnUInt32 wb, VnUInt32 d)
{
    return static_cast<VnUInt8>((wa * a + wb * b) / d);
}

// The four colours of a colour block. `dxt1` selects the transparent black of
// a three-colour DXT1 block; the DXT3/DXT5 blocks take their alpha elsewhere.
void BlockPalette(const VnUInt8 *block, bool dxt1, VnRGBA colours[4], bool *threeColour)
{
    const VnUInt16 c0 = Read16(block);
    const VnUInt16 c1 = Read16(block + 2);
    colours[0] = Expand565(c0);
    colours[1] = Expand565(c1);
    const VnRGBA &a = colours[0];
    const VnRGBA &b = colours[1];
    if (c0 > c1)
    {
        *threeColour = false;
        colours[2] = {Mix(a.red, b.red, 2, 1, 3), Mix(a.green, b.green, 2, 1, 3),
                      Mix(a.blue, b.blue, 2, 1, 3), 255};
        colours[3] = {Mix(a.red, b.red, 1, 2, 3), Mix(a.green, b.green, 1, 2, 3),
                      Mix(a.blue, b.blue, 1, 2, 3), 255};
        return;
    }
    *threeColour = true;
    colours[2] = {Mix(a.red, b.red, 1, 1, 2), Mix(a.green, b.green, 1, 1, 2),
                  Mix(a.blue, b.blue, 1, 1, 2), 255};
    colours[3] = dxt1 ? VnRGBA{0, 0, 0, 0} : VnRGBA{0, 255, 255, 255};
}

// Writes one colour block's 16 texels; returns 1 when a transparent texel was
// written (DXT1 three-colour index 3).
VnInt32 DecodeColourBlock(const VnUInt8 *block, bool dxt1, VnRGBA *out, VnInt32 rowPixels)
{
    VnRGBA colours[4];
    bool threeColour = false;
    BlockPalette(block, dxt1, colours, &threeColour);
    VnUInt32 indices = Read32(block + 4);
    VnInt32 transparent = 0;
    for (VnInt32 y = 0; y < 4; ++y)
    {
        VnRGBA *row = out + y * rowPixels;
        for (VnInt32 x = 0; x < 4; ++x)
        {
            const VnUInt32 index = indices & 3;
            indices >>= 2;
            row[x] = colours[index];
            if (dxt1 && threeColour && index == 3)
                transparent = 1;
        }
    }
    return transparent;
}

void DecodeExplicitAlpha(const VnUInt8 *block, VnRGBA *out, VnInt32 rowPixels)
{
    for (VnInt32 y = 0; y < 4; ++y)
    {
        VnUInt16 bits = Read16(block + 2 * y);
        VnRGBA *row = out + y * rowPixels;
        for (VnInt32 x = 0; x < 4; ++x)
        {
            row[x].alpha = static_cast<VnUInt8>((bits & 15) * 17);
            bits >>= 4;
        }
    }
}

void DecodeInterpolatedAlpha(const VnUInt8 *block, VnRGBA *out, VnInt32 rowPixels)
{
    const VnUInt32 a0 = block[0];
    const VnUInt32 a1 = block[1];
    VnUInt8 alphas[8];
    alphas[0] = static_cast<VnUInt8>(a0);
    alphas[1] = static_cast<VnUInt8>(a1);
    if (a0 > a1)
    {
        for (VnUInt32 i = 1; i <= 6; ++i)
            alphas[i + 1] = static_cast<VnUInt8>(((7 - i) * a0 + i * a1) / 7);
    }
    else
    {
        for (VnUInt32 i = 1; i <= 4; ++i)
            alphas[i + 1] = static_cast<VnUInt8>(((5 - i) * a0 + i * a1) / 5);
        alphas[6] = 0;
        alphas[7] = 255;
    }
    // 48 index bits in two groups of 24: the first eight texels, then the rest.
    for (VnInt32 group = 0; group < 2; ++group)
    {
        const VnUInt8 *g = block + 2 + 3 * group;
        VnUInt32 bits = VnUInt32(g[0]) | (VnUInt32(g[1]) << 8) | (VnUInt32(g[2]) << 16);
        for (VnInt32 t = 0; t < 8; ++t)
        {
            const VnInt32 texel = group * 8 + t;
            out[(texel / 4) * rowPixels + (texel % 4)].alpha = alphas[bits & 7];
            bits >>= 3;
        }
    }
}

template <typename BlockFn>
VnInt32 ForEachBlock(VnInt32 width, VnInt32 height, VnRGBA *out, const void *blocks,
                     VnInt32 blockBytes, BlockFn fn)
{
    if (width < 4 || height < 4 || !out || !blocks)
        return 0;
    const VnUInt8 *in = static_cast<const VnUInt8 *>(blocks);
    const VnInt32 across = width / 4;
    const VnInt32 down = height / 4;
    VnInt32 result = 0;
    for (VnInt32 by = 0; by < down; ++by)
    {
        VnRGBA *rowStart = out + static_cast<size_t>(by) * 4 * width;
        for (VnInt32 bx = 0; bx < across; ++bx)
        {
            result |= fn(in, rowStart + bx * 4, width);
            in += blockBytes;
        }
    }
    return result;
}
} // namespace

VnInt32 _vnD3D9DecompressDXT1(VnInt32 width, VnInt32 height, VnRGBA *out, const void *blocks)
{
    return ForEachBlock(width, height, out, blocks, 8,
                        [](const VnUInt8 *block, VnRGBA *dst, VnInt32 row)
                        { return DecodeColourBlock(block, true, dst, row); });
}

void _vnD3D9DecompressDXT3(VnInt32 width, VnInt32 height, VnRGBA *out, const void *blocks)
{
    ForEachBlock(width, height, out, blocks, 16,
                 [](const VnUInt8 *block, VnRGBA *dst, VnInt32 row)
                 {
                     DecodeColourBlock(block + 8, false, dst, row);
                     DecodeExplicitAlpha(block, dst, row);
                     return 0;
                 });
}

void _vnD3D9DecompressDXT5(VnInt32 width, VnInt32 height, VnRGBA *out, const void *blocks)
{
    ForEachBlock(width, height, out, blocks, 16,
                 [](const VnUInt8 *block, VnRGBA *dst, VnInt32 row)
                 {
                     DecodeColourBlock(block + 8, false, dst, row);
                     DecodeInterpolatedAlpha(block, dst, row);
                     return 0;
                 });
}

// ---- DDS header ----------------------------------------------------------------

void _vnDDSHeaderUnpack(VnDDSHeader *header, const VnUInt8 bytes[vnDDSHEADERSIZE])
{
    header->flags = Read32(bytes + 4);
    header->height = Read32(bytes + 8);
    header->width = Read32(bytes + 12);
    header->pitchOrLinearSize = Read32(bytes + 16);
    header->mipMapCount = Read32(bytes + 24);
    header->pfFlags = Read32(bytes + 76);
    header->fourCC = Read32(bytes + 80);
    header->rgbBitCount = Read32(bytes + 84);
    header->rBitMask = Read32(bytes + 88);
    header->gBitMask = Read32(bytes + 92);
    header->bBitMask = Read32(bytes + 96);
    header->aBitMask = Read32(bytes + 100);
    header->caps = Read32(bytes + 104);
    header->caps2 = Read32(bytes + 108);
}

namespace
{
// Larger sides than this are refused so that every size computed from the
// header stays far inside 32 bits per row and 64 bits per level.
constexpr VnUInt32 kMaxSide = 32768;

VnInt32 FullChainLength(VnUInt32 width, VnUInt32 height)
{
    VnUInt32 side = width > height ? width : height;
    VnInt32 levels = 1;
    while (side > 1)
    {
        side >>= 1;
        ++levels;
    }
    return levels;
}
} // namespace

VnBool _vnDDSHeaderIsValid(const VnDDSHeader *header)
{
    const VnUInt32 needed = vnDDSDCAPS | vnDDSDHEIGHT | vnDDSDWIDTH | vnDDSDPIXELFORMAT;
    if (!(header->flags & needed))
        return 0;
    if (header->width == 0 || header->height == 0 || header->width > kMaxSide ||
        header->height > kMaxSide)
        return 0;
    return _vnDDSHeaderLevelCount(header) > 0;
}

VnBool _vnDDSHeaderIsCubeMap(const VnDDSHeader *header)
{
    return (header->caps & vnDDSCAPSCOMPLEX) && (header->caps2 & vnDDSCAPS2CUBEFACES);
}

VnInt32 _vnDDSHeaderLevelCount(const VnDDSHeader *header)
{
    if (!(header->flags & vnDDSDMIPMAPCOUNT) || header->mipMapCount == 0)
        return 1;
    if (header->mipMapCount > static_cast<VnUInt32>(FullChainLength(header->width, header->height)))
        return 0;
    return static_cast<VnInt32>(header->mipMapCount);
}

VnBool _vnD3D9FormatIsDXT(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 ||
           format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
}

VnUInt64 _vnD3D9DXTLevelSize(D3DFORMAT format, VnUInt32 width, VnUInt32 height)
{
    // Partial blocks at the edges are whole blocks in the file, as on the
    // device (a 2 x 2 level still holds one block).
    const VnUInt64 across = width ? (VnUInt64(width) + 3) / 4 : 1;
    const VnUInt64 down = height ? (VnUInt64(height) + 3) / 4 : 1;
    return across * down * (format == D3DFMT_DXT1 ? 8 : 16);
}
