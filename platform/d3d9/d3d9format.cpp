// Format sizes, pixel packing and vertex sizes shared by the layer and its backends.
#include "platform/d3d9/d3d9backend.h"

#include <cstring>

// Maps a D3DFORMAT to its storage size and depth flags, and derives row pitches, row counts and
// format tests from that. DXT formats report bytes per 4x4 block and zero bits per pixel; the
// other known formats do the reverse. Colours convert through 32-bit D3DCOLOR: a Layout gives the
// bits per channel, packing cuts 8-bit channels down to them and unpacking widens them again.
// Vertex sizes and counts come from FVF codes, declaration types and primitive types. No state is
// kept between calls.
D3d9FormatInfo D3d9GetFormatInfo(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_G16R16:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_V16U16:
    case D3DFMT_A2W10V10U10:
    case D3DFMT_G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_INDEX32:
        return {32, 0, false, false, true};
    case D3DFMT_R8G8B8:
        return {24, 0, false, false, true};
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8P8:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_L16:
    case D3DFMT_R16F:
    case D3DFMT_CxV8U8:
    case D3DFMT_INDEX16:
        return {16, 0, false, false, true};
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_P8:
    case D3DFMT_L8:
    case D3DFMT_A4L4:
        return {8, 0, false, false, true};
    case D3DFMT_A16B16G16R16:
    case D3DFMT_Q16W16V16U16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F:
        return {64, 0, false, false, true};
    case D3DFMT_A32B32G32R32F:
        return {128, 0, false, false, true};
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16:
        return {16, 0, true, false, true};
    case D3DFMT_D15S1:
        return {16, 0, true, true, true};
    case D3DFMT_D32:
    case D3DFMT_D24X8:
    case D3DFMT_D32F_LOCKABLE:
        return {32, 0, true, false, true};
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D24FS8:
        return {32, 0, true, true, true};
    case D3DFMT_DXT1:
        return {0, 8, false, false, true};
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return {0, 16, false, false, true};
    default:
        return {0, 0, false, false, false};
    }
}

bool D3d9IsDxt(D3DFORMAT format)
{
    return D3d9GetFormatInfo(format).blockBytes != 0;
}
bool D3d9IsDepthFormat(D3DFORMAT format)
{
    return D3d9GetFormatInfo(format).depth;
}

// Bytes in one tightly packed row, with no alignment padding: three R8G8B8 pixels take 9 bytes.
// For DXT it is a row of blocks, so a DXT1 width of 5 rounds up to two blocks, 16 bytes. An
// unknown format gives 0.
UINT D3d9RowPitch(D3DFORMAT format, UINT width)
{
    const D3d9FormatInfo info = D3d9GetFormatInfo(format);
    if (info.blockBytes)
        return ((width + 3) / 4 > 0 ? (width + 3) / 4 : 1) * info.blockBytes;
    return width * (info.bitsPerPixel / 8);
}

// Counts the rows that D3d9RowPitch measures: block rows for DXT, so a height of 6 gives 2, and
// pixel rows otherwise. Even a height of zero counts as one block row.
UINT D3d9RowCount(D3DFORMAT format, UINT height)
{
    if (D3d9IsDxt(format))
        return (height + 3) / 4 > 0 ? (height + 3) / 4 : 1;
    return height;
}

namespace
{
// Keeps the top bits of an 8-bit channel, dropping the rest without rounding: 0x84 cut to 5 bits
// is 0x10. Zero bits gives 0.
uint32_t channel(D3DCOLOR c, int shift, int bits)
{
    return ((c >> shift) & 0xFF) >> (8 - bits);
}

uint32_t widen(uint32_t v, int bits)
{
    // A format without alpha reads back as opaque. The early return also keeps the loop below from
    // running forever, since its step would be zero.
    if (bits == 0)
        return 0xFF;
    // The value moves to the top of the byte first, then its own bits fill the gap: 5-bit 0x10
    // becomes 0x80, then 0x84.
    uint32_t r = v << (8 - bits);
    // Replicate the high bits so that full values stay full (0x1F -> 0xFF).
    for (int have = bits; have < 8; have += bits)
        r |= r >> bits;
    return r & 0xFF;
}

struct Layout
{
    int a, r, g, b; // bits per channel
};

// Covers only formats that store blue lowest, then green, red and alpha, because pack and unpack
// derive their shifts from that order. An alpha width of 0 marks absent or unused bits. On false,
// *out is left unset.
bool layoutOf(D3DFORMAT format, Layout *out)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
        *out = {8, 8, 8, 8};
        return true;
    case D3DFMT_X8R8G8B8:
        *out = {0, 8, 8, 8};
        return true;
    case D3DFMT_R8G8B8:
        *out = {0, 8, 8, 8};
        return true;
    case D3DFMT_R5G6B5:
        *out = {0, 5, 6, 5};
        return true;
    case D3DFMT_X1R5G5B5:
        *out = {0, 5, 5, 5};
        return true;
    case D3DFMT_A1R5G5B5:
        *out = {1, 5, 5, 5};
        return true;
    case D3DFMT_A4R4G4B4:
        *out = {4, 4, 4, 4};
        return true;
    case D3DFMT_X4R4G4B4:
        *out = {0, 4, 4, 4};
        return true;
    default:
        return false;
    }
}
} // namespace

// Returns false and leaves *pixel alone for formats it can't pack. Luminance is taken from red
// only, not from a weighted mix of the channels.
bool D3d9PackColor(D3DFORMAT format, D3DCOLOR color, uint32_t *pixel)
{
    if (format == D3DFMT_L8)
    {
        *pixel = channel(color, 16, 8);
        return true;
    }
    if (format == D3DFMT_A8)
    {
        *pixel = channel(color, 24, 8);
        return true;
    }
    if (format == D3DFMT_A8L8)
    {
        *pixel = channel(color, 16, 8) | (channel(color, 24, 8) << 8);
        return true;
    }
    Layout l;
    if (!layoutOf(format, &l))
        return false;
    // Each shift is the sum of the widths below it. In R5G6B5 red lands at bit 11, so 0xFFFF0000
    // packs to 0xF800.
    uint32_t p = channel(color, 0, l.b);
    p |= channel(color, 8, l.g) << l.b;
    p |= channel(color, 16, l.r) << (l.b + l.g);
    if (l.a)
        p |= channel(color, 24, l.a) << (l.b + l.g + l.r);
    *pixel = p;
    return true;
}

// Reverses D3d9PackColor up to the precision lost there. Luminance is copied to red, green and
// blue, and A8 comes back with black colour channels.
bool D3d9UnpackColor(D3DFORMAT format, uint32_t pixel, D3DCOLOR *color)
{
    if (format == D3DFMT_L8)
    {
        const uint32_t l = pixel & 0xFF;
        *color = 0xFF000000u | (l << 16) | (l << 8) | l;
        return true;
    }
    if (format == D3DFMT_A8)
    {
        *color = (pixel & 0xFF) << 24;
        return true;
    }
    if (format == D3DFMT_A8L8)
    {
        const uint32_t l = pixel & 0xFF;
        *color = ((pixel >> 8) & 0xFF) << 24 | (l << 16) | (l << 8) | l;
        return true;
    }
    Layout l;
    if (!layoutOf(format, &l))
        return false;
    const uint32_t b = pixel & ((1u << l.b) - 1);
    const uint32_t g = (pixel >> l.b) & ((1u << l.g) - 1);
    const uint32_t r = (pixel >> (l.b + l.g)) & ((1u << l.r) - 1);
    const uint32_t a = l.a ? (pixel >> (l.b + l.g + l.r)) & ((1u << l.a) - 1) : 0;
    *color = (widen(a, l.a) << 24) | (widen(r, l.r) << 16) | (widen(g, l.g) << 8) | widen(b, l.b);
    return true;
}

uint32_t D3d9ReadPixel(const uint8_t *at, UINT bytes)
{
    uint32_t v = 0;
    // Bytes are taken lowest first, and at most four fit the result. The cast keeps a top byte of
    // 0x80 or more from being shifted into the sign bit of an int.
    for (UINT i = 0; i < bytes && i < 4; ++i)
        v |= (uint32_t)at[i] << (8 * i);
    return v;
}

void D3d9WritePixel(uint8_t *at, UINT bytes, uint32_t pixel)
{
    for (UINT i = 0; i < bytes && i < 4; ++i)
        at[i] = (uint8_t)(pixel >> (8 * i));
}

// Adds up the parts an FVF code selects: XYZ, a normal and one two-float texture set make 12 + 12
// + 8 = 32 bytes. An unrecognised position type or more than eight texture sets gives 0.
UINT D3d9FvfStride(DWORD fvf)
{
    UINT size = 0;
    switch (fvf & D3DFVF_POSITION_MASK)
    {
    // A code without a position is accepted; its size comes from the other parts alone.
    case 0:
        break;
    case D3DFVF_XYZ:
        size = 12;
        break;
    case D3DFVF_XYZRHW:
        size = 16;
        break;
    case D3DFVF_XYZW:
        size = 16;
        break;
    // The XYZB types hold three position floats plus one to five further 4-byte values, hence the
    // steps of 4 from 16 to 32.
    case D3DFVF_XYZB1:
        size = 16;
        break;
    case D3DFVF_XYZB2:
        size = 20;
        break;
    case D3DFVF_XYZB3:
        size = 24;
        break;
    case D3DFVF_XYZB4:
        size = 28;
        break;
    case D3DFVF_XYZB5:
        size = 32;
        break;
    default:
        return 0;
    }
    if (fvf & D3DFVF_NORMAL)
        size += 12;
    if (fvf & D3DFVF_PSIZE)
        size += 4;
    if (fvf & D3DFVF_DIFFUSE)
        size += 4;
    if (fvf & D3DFVF_SPECULAR)
        size += 4;
    const UINT texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field can hold up to 15, but the size codes fill only bits 16 to 31. A ninth set
    // would shift by 32, which is undefined for a 32-bit value.
    if (texCount > 8)
        return 0;
    for (UINT i = 0; i < texCount; ++i)
    {
        // Two bits per set from bit 16: 0 two floats, 1 three, 2 four, 3 one.
        const UINT code = (fvf >> (16 + 2 * i)) & 3;
        static const UINT floats[4] = {2, 3, 4, 1};
        size += 4 * floats[code];
    }
    return size;
}

// Indexed by D3DDECLTYPE value, so the table must keep that order. D3DDECLTYPE_UNUSED, which is
// 17, falls past the end and gives 0.
UINT D3d9DeclTypeSize(BYTE type)
{
    static const UINT sizes[17] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < 17 ? sizes[type] : 0;
}

// Strips and fans share vertices between neighbours: ten triangles need 30 vertices as a list but
// 12 as a strip or fan.
UINT D3d9VertexCountOf(D3DPRIMITIVETYPE type, UINT primitiveCount)
{
    switch (type)
    {
    case D3DPT_POINTLIST:
        return primitiveCount;
    case D3DPT_LINELIST:
        return primitiveCount * 2;
    case D3DPT_LINESTRIP:
        return primitiveCount + 1;
    case D3DPT_TRIANGLELIST:
        return primitiveCount * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return primitiveCount + 2;
    default:
        return 0;
    }
}
