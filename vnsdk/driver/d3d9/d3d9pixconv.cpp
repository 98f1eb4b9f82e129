// Pixel conversions of the Direct3D 9 driver. Channel widening does not
// replicate bits: a 5-bit channel v becomes v << 3.
#include "vnsdk/driver/d3d9/d3d9pixconv.h"

#include "vnsdk/src/plcore/baerr.h"

namespace
{
// Cuts a shifted word down to its low eight bits. The readers lean on this: ReadX1R5G5B5 passes p
// << 3 for blue with green and red bits still above it, and the cut removes them.
VnUInt8 B(VnUInt32 v) { return static_cast<VnUInt8>(v & 0xFF); }
// The weights add up to 100, so the result stays within 0 to 255: white gives 255, and pure green
// gives 59 * 255 / 100 = 150.
VnUInt32 Lum(const VnRGBA &c) { return (30u * c.red + 59u * c.green + 11u * c.blue) / 100u; }

// ---- Packing ------------------------------------------------------------------
VnUInt32 Pack1555(const VnRGBA &c)
{
    // Only the top alpha bit survives: alpha 128 and above sets bit 15, 127 and below clears it.
    // Opaque red (255, 0, 0, 255) packs as 0x8000 | 31 << 10 = 0xFC00.
    return (VnUInt32(c.alpha & 0x80) << 8) | (VnUInt32(c.red >> 3) << 10) | (VnUInt32(c.green >> 3) << 5) |
           (c.blue >> 3);
}
VnUInt32 Pack555(const VnRGBA &c)
{
    return (VnUInt32(c.red >> 3) << 10) | (VnUInt32(c.green >> 3) << 5) | (c.blue >> 3);
}
VnUInt32 Pack565(const VnRGBA &c)
{
    return (VnUInt32(c.red >> 3) << 11) | (VnUInt32(c.green >> 2) << 5) | (c.blue >> 3);
}
VnUInt32 Pack4444(const VnRGBA &c)
{
    return (VnUInt32(c.alpha >> 4) << 12) | (VnUInt32(c.red >> 4) << 8) | (VnUInt32(c.green >> 4) << 4) |
           (c.blue >> 4);
}
// The format has no alpha channel, so transparency darkens the value instead: white with alpha 128
// packs as 255 * 128 / 255 = 128.
VnUInt32 PackLum8(const VnRGBA &c) { return Lum(c) * c.alpha / 255u; }
VnUInt32 Pack8888(const VnRGBA &c)
{
    return (VnUInt32(c.alpha) << 24) | (VnUInt32(c.red) << 16) | (VnUInt32(c.green) << 8) | c.blue;
}
VnUInt32 Pack888(const VnRGBA &c)
{
    // The unused top byte is filled with ones, so the word still reads as opaque when taken as
    // 8888.
    return (0xFFu << 24) | (VnUInt32(c.red) << 16) | (VnUInt32(c.green) << 8) | c.blue;
}
VnUInt32 PackA8R3G3B2(const VnRGBA &c)
{
    // Alpha takes the high byte; the low byte holds red in bits 5-7, green in 2-4 and blue in 0-1.
    // Colour (255, 128, 64) gives 0xE0 | 0x10 | 0x01 = 0xF1 there.
    return (VnUInt32(c.alpha) << 8) | (c.red & 0xE0u) | ((c.green & 0xE0u) >> 3) | (c.blue >> 6);
}
VnUInt32 PackX4R4G4B4(const VnRGBA &c)
{
    return (0xFu << 12) | (VnUInt32(c.red >> 4) << 8) | (VnUInt32(c.green >> 4) << 4) | (c.blue >> 4);
}
VnUInt32 PackABGR(const VnRGBA &c)
{
    return VnUInt32(c.red) | (VnUInt32(c.green) << 8) | (VnUInt32(c.blue) << 16) | (VnUInt32(c.alpha) << 24);
}
VnUInt32 PackXBGR(const VnRGBA &c)
{
    return (0xFFu << 24) | (VnUInt32(c.blue) << 16) | (VnUInt32(c.green) << 8) | c.red;
}
// Unlike PackLum8, the luminance is not scaled by alpha, because the high byte keeps alpha itself.
VnUInt32 PackA8L8(const VnRGBA &c) { return Lum(c) | (VnUInt32(c.alpha) << 8); }
VnUInt32 PackV8U8(const VnRGBA &c) { return VnUInt32(c.red) | (VnUInt32(c.green) << 8); }
VnUInt32 PackL6V5U5(const VnRGBA &c)
{
    // Red goes to bits 0-4, green to 5-9 and blue to 10-15; ReadL6V5U5 takes them apart in the
    // same order.
    return (VnUInt32(c.blue >> 2) << 10) | (VnUInt32(c.green >> 3) << 5) | (c.red >> 3);
}
VnUInt32 PackL16(const VnRGBA &c)
{
    return ((30u * c.red + 59u * c.green + 11u * c.blue) * c.alpha / (100u * 255u)) * 255u;
}

// ---- Unpacking --------------------------------------------------------------------
VnRGBA ReadX1R5G5B5(VnUInt32 p) { return {B((p >> 7) & 0xF8), B((p >> 2) & 0xF8), B(p << 3), 255}; }
VnRGBA ReadA1R5G5B5(VnUInt32 p)
{
    // The colour comes from the X1 reader, whose fixed alpha of 255 is then replaced by the top
    // bit stretched to 0 or 255.
    VnRGBA c = ReadX1R5G5B5(p);
    c.alpha = (p & 0x8000) ? 255 : 0;
    return c;
}
VnRGBA ReadR5G6B5(VnUInt32 p) { return {B((p >> 8) & 0xF8), B((p >> 3) & 0xFC), B(p << 3), 255}; }
VnRGBA ReadA4R4G4B4(VnUInt32 p)
{
    // A full alpha nibble widens to 255 rather than 0xF0, so an opaque pixel stays opaque; other
    // values are only shifted, for example 0x7 becomes 0x70.
    const VnUInt8 a = (p & 0xF000) == 0xF000 ? 255 : B((p >> 8) & 0xF0);
    return {B((p >> 4) & 0xF0), B(p & 0xF0), B(p << 4), a};
}
VnRGBA ReadX4R4G4B4(VnUInt32 p) { return {B((p >> 4) & 0xF0), B(p & 0xF0), B(p << 4), 255}; }
VnRGBA ReadL6V5U5(VnUInt32 p) { return {B(p << 3), B((p >> 2) & 0xF8), B((p >> 8) & 0xFC), 255}; }
// Two-bit blue lands at the top of its byte, so blue 3 reads back as 192; the cut to eight bits
// drops the channels above it.
VnRGBA ReadA8R3G3B2(VnUInt32 p) { return {B(p & 0xE0), B((p << 3) & 0xE0), B(p << 6), B(p >> 8)}; }
VnRGBA ReadR3G3B2(VnUInt32 p) { return {B(p & 0xE0), B((p << 3) & 0xE0), B(p << 6), 255}; }
VnRGBA ReadX8R8G8B8(VnUInt32 p) { return {B(p >> 16), B(p >> 8), B(p), 255}; }
VnRGBA ReadA8R8G8B8(VnUInt32 p) { return {B(p >> 16), B(p >> 8), B(p), B(p >> 24)}; }
VnRGBA ReadX8B8G8R8(VnUInt32 p) { return {B(p), B(p >> 8), B(p >> 16), 255}; }
VnRGBA ReadA8B8G8R8(VnUInt32 p) { return {B(p), B(p >> 8), B(p >> 16), B(p >> 24)}; }
VnRGBA ReadV8U8(VnUInt32 p) { return {B(p), B(p >> 8), 0, 255}; }
VnRGBA ReadL8(VnUInt32 p) { return {B(p), B(p), B(p), 255}; }
// An alpha-only pixel carries no colour and reads as white with that alpha.
VnRGBA ReadA8(VnUInt32 p) { return {255, 255, 255, B(p)}; }
VnRGBA ReadA4L4(VnUInt32 p)
{
    // The low nibble is luminance and the high one alpha. As in ReadA4R4G4B4, full alpha becomes
    // 255, while full luminance stays at 0xF0.
    const VnUInt8 l = B(p << 4);
    return {l, l, l, B(p) >= 0xF0 ? VnUInt8(255) : B(p & 0xF0)};
}
VnRGBA ReadA8L8(VnUInt32 p) { return {B(p), B(p), B(p), B(p >> 8)}; }
VnRGBA ReadL16(VnUInt32 p) { return {B(p >> 8), B(p >> 8), B(p >> 8), 255}; }

struct ReaderEntry
{
    VnUInt32 format;
    VnD3D9PixelReader reader;
};

// Formats with the same byte layout share a reader, such as D3DFMT_Q8W8V8U8 with D3DFMT_A8B8G8R8.
// Bytes of signed formats are copied as they are, with no shift of range.
constexpr ReaderEntry kReaders[] = {
    {D3DFMT_X1R5G5B5, ReadX1R5G5B5}, {D3DFMT_R5G6B5, ReadR5G6B5},     {D3DFMT_L6V5U5, ReadL6V5U5},
    {D3DFMT_A1R5G5B5, ReadA1R5G5B5}, {D3DFMT_A4R4G4B4, ReadA4R4G4B4}, {D3DFMT_A8R3G3B2, ReadA8R3G3B2},
    {D3DFMT_R3G3B2, ReadR3G3B2},     {D3DFMT_X4R4G4B4, ReadX4R4G4B4}, {D3DFMT_X8R8G8B8, ReadX8R8G8B8},
    {D3DFMT_X8B8G8R8, ReadX8B8G8R8}, {D3DFMT_X8L8V8U8, ReadX8B8G8R8}, {D3DFMT_V8U8, ReadV8U8},
    {D3DFMT_CxV8U8, ReadV8U8},       {D3DFMT_A8R8G8B8, ReadA8R8G8B8}, {D3DFMT_A8B8G8R8, ReadA8B8G8R8},
    {D3DFMT_Q8W8V8U8, ReadA8B8G8R8}, {D3DFMT_L8, ReadL8},             {D3DFMT_A8, ReadA8},
    {D3DFMT_A4L4, ReadA4L4},         {D3DFMT_A8L8, ReadA8L8},         {D3DFMT_L16, ReadL16},
};

struct WriterEntry
{
    VnUInt32 format;
    VnD3D9PixelWriter writer;
};

// D3DFMT_A8, D3DFMT_A4L4 and D3DFMT_R3G3B2 have a reader but no writer here;
// _vnD3D9LuminanceFromRGBA packs those bytes.
constexpr WriterEntry kWriters[] = {
    {D3DFMT_A8R8G8B8, Pack8888},     {D3DFMT_X8R8G8B8, Pack888},      {D3DFMT_R5G6B5, Pack565},
    {D3DFMT_X1R5G5B5, Pack555},      {D3DFMT_A1R5G5B5, Pack1555},     {D3DFMT_A4R4G4B4, Pack4444},
    {D3DFMT_A8R3G3B2, PackA8R3G3B2}, {D3DFMT_X4R4G4B4, PackX4R4G4B4}, {D3DFMT_A8B8G8R8, PackABGR},
    {D3DFMT_Q8W8V8U8, PackABGR},     {D3DFMT_X8B8G8R8, PackXBGR},     {D3DFMT_X8L8V8U8, PackXBGR},
    {D3DFMT_L8, PackLum8},           {D3DFMT_A8L8, PackA8L8},         {D3DFMT_V8U8, PackV8U8},
    {D3DFMT_CxV8U8, PackV8U8},       {D3DFMT_L6V5U5, PackL6V5U5},     {D3DFMT_L16, PackL16},
};

bool PaletteOpaque(const VnRGBA *palette, VnInt32 entries)
{
    for (VnInt32 i = 0; i < entries; ++i)
        if (palette[i].alpha != 255)
            return false;
    return true;
}

// An index beyond the palette (a 4-bit image holds 16 entries) names no
// entry and is not looked up.
bool UsedEntryTranslucent(const VnImage *image, VnInt32 entries)
{
    for (VnInt32 y = 0; y < image->height; ++y)
    {
        // The cast makes the row offset a size_t product, so a tall image does not overflow 32-bit
        // arithmetic in a 64-bit build. Each pixel is one index byte, at depth 4 too.
        const VnUInt8 *row = image->pixels + static_cast<size_t>(y) * image->stride;
        for (VnInt32 x = 0; x < image->width; ++x)
            if (row[x] < entries && image->palette[row[x]].alpha != 255)
                return true;
    }
    return false;
}

// Picks the format from the alpha values present. A pixel with alpha 16 to 254 needs real alpha
// steps and settles the answer at once; alpha below 16 marks a cut-out, for which one alpha bit
// will do; 255 throughout needs no alpha. The 32-bit formats also require a deep back buffer and
// their own texture check.
VnInt32 Find32BitFormat(const VnImage *image, const VnD3D9FormatCaps &caps)
{
    bool cutOut = false;
    for (VnInt32 y = 0; y < image->height; ++y)
    {
        const VnRGBA *row = reinterpret_cast<const VnRGBA *>(image->pixels + static_cast<size_t>(y) * image->stride);
        for (VnInt32 x = 0; x < image->width; ++x)
        {
            const VnUInt8 a = row[x].alpha;
            if (a >= 16 && a <= 254)
            {
                if (caps.deep && caps.textureA8R8G8B8)
                    return vnRASTERFORMAT8888;
                return caps.textureA4R4G4B4 ? vnRASTERFORMAT4444 : vnRASTERFORMAT1555;
            }
            // The scan goes on after a cut-out pixel, since a later half-transparent one outranks
            // it.
            if (a < 16)
                cutOut = true;
        }
    }
    if (cutOut)
        return caps.deep && caps.textureA8R8G8B8 ? vnRASTERFORMAT8888 : vnRASTERFORMAT1555;
    return caps.deep && caps.textureX8R8G8B8 ? vnRASTERFORMAT888 : vnRASTERFORMAT565;
}

VnInt32 FloorPowerOfTwo(VnInt32 v)
{
    VnInt32 p = 1;
    // Comparing with v / 2 stops before p could overflow: for 300 the loop ends at 256, as 256 >
    // 150. Zero or negative input would give 1, so the caller tests for a positive side first.
    while (p <= v / 2)
        p *= 2;
    return p;
}
} // namespace

// The whole 32-bit word is written even for 16-bit and 8-bit formats, so the target needs room for
// four bytes.
VnBool _vnD3D9RGBAToPixel(VnUInt32 *pixel, const VnRGBA *colour, VnInt32 formatFlags)
{
    const VnRGBA &c = *colour;
    switch (formatFlags & vnRASTERFORMATPIXELFORMATMASK)
    {
    case vnRASTERFORMAT1555: *pixel = Pack1555(c); break;
    case vnRASTERFORMAT565: *pixel = Pack565(c); break;
    case vnRASTERFORMAT4444: *pixel = Pack4444(c); break;
    case vnRASTERFORMATLUM8: *pixel = PackLum8(c); break;
    case vnRASTERFORMAT888: *pixel = Pack888(c); break;
    case vnRASTERFORMAT555: *pixel = Pack555(c); break;
    default: *pixel = Pack8888(c); break;
    }
    return 1;
}

VnBool _vnD3D9PixelToRGBA(VnRGBA *colour, const VnUInt32 *pixel, VnInt32 formatFlags)
{
    const VnUInt32 p = *pixel;
    // The palette bit must be tested before the format: a palettised raster also carries 888 or
    // 8888, whose readers would take red from bits 16-23 instead of the low byte.
    if (formatFlags & vnRASTERFORMATPAL8)
    {
        *colour = {B(p), B(p >> 8), B(p >> 16), B(p >> 24)};
        return 1;
    }
    switch (formatFlags & vnRASTERFORMATPIXELFORMATMASK)
    {
    case vnRASTERFORMAT1555: *colour = ReadA1R5G5B5(p); return 1;
    case vnRASTERFORMAT565: *colour = ReadR5G6B5(p); return 1;
    case vnRASTERFORMAT4444: *colour = ReadA4R4G4B4(p); return 1;
    case vnRASTERFORMATLUM8: *colour = ReadL8(p); return 1;
    case vnRASTERFORMAT8888: *colour = ReadA8R8G8B8(p); return 1;
    case vnRASTERFORMAT888: *colour = ReadX8R8G8B8(p); return 1;
    case vnRASTERFORMAT555: *colour = ReadX1R5G5B5(p); return 1;
    // The default format 0 and the depth formats end here as well, and the colour is left
    // unwritten.
    default: _vnErrorRecord(vnIDCORE, _vnerror(vnERRORRASTERFORMAT)); return 0;
    }
}

VnInt32 _vnD3D9StdRGBToPixel(void *pixel, void *colour, VnInt32 formatFlags)
{
    return _vnD3D9RGBAToPixel(static_cast<VnUInt32 *>(pixel), static_cast<const VnRGBA *>(colour), formatFlags);
}

VnInt32 _vnD3D9StdPixelToRGB(void *colour, void *pixel, VnInt32 formatFlags)
{
    return _vnD3D9PixelToRGBA(static_cast<VnRGBA *>(colour), static_cast<const VnUInt32 *>(pixel), formatFlags);
}

VnD3D9PixelReader _vnD3D9FindPixelReader(D3DFORMAT d3dFormat)
{
    for (const ReaderEntry &e : kReaders)
        if (e.format == d3dFormat)
            return e.reader;
    return nullptr;
}

VnD3D9PixelWriter _vnD3D9FindPixelWriter(D3DFORMAT d3dFormat)
{
    for (const WriterEntry &e : kWriters)
        if (e.format == d3dFormat)
            return e.writer;
    return nullptr;
}

VnRGBA _vnD3D9ReadA2R10G10B10(VnUInt32 p)
{
    // Each colour shift drops the two lowest of ten bits. The two alpha bits times 85 spread
    // evenly over 0, 85, 170 and 255.
    return {B(p >> 22), B(p >> 12), B(p >> 2), static_cast<VnUInt8>((p >> 30) * 85)};
}

VnBool _vnD3D9LuminanceFromRGBA(VnUInt8 *value, const VnRGBA *colour, D3DFORMAT d3dFormat)
{
    const VnRGBA &c = *colour;
    switch (d3dFormat)
    {
    case D3DFMT_L8: *value = B(Lum(c) * c.alpha / 255u); return 1;
    case D3DFMT_A8: *value = c.alpha; return 1;
    case D3DFMT_A4L4: *value = B((Lum(c) >> 4) | (c.alpha & 0xF0u)); return 1;
    case D3DFMT_R3G3B2: *value = B((c.red & 0xE0u) | ((c.green & 0xE0u) >> 3) | (c.blue >> 6)); return 1;
    default: return 0;
    }
}

VnInt32 _vnD3D9ImageFindFormatFor(const VnImage *image, const VnD3D9FormatCaps *caps)
{
    if (!image->pixels)
        return 0;
    switch (image->depth)
    {
    case 32: return Find32BitFormat(image, *caps);
    case 4:
    case 8:
    {
        if (!image->palette)
            return 0;
        const VnInt32 palBit = image->depth == 4 ? vnRASTERFORMATPAL4 : vnRASTERFORMATPAL8;
        const VnInt32 entries = 1 << image->depth;
        // The palette test spares the pixel scan when no entry has alpha. A translucent entry that
        // no pixel uses does not count: a 4-bit image using indices 0 to 14 with only entry 15
        // translucent still gets 888.
        if (PaletteOpaque(image->palette, entries) || !UsedEntryTranslucent(image, entries))
            return palBit | vnRASTERFORMAT888;
        return palBit | vnRASTERFORMAT8888;
    }
    default: return 0;
    }
}

void _vnD3D9RasterAdjustSizeFor(VnInt32 *width, VnInt32 *height, VnInt32 flags, const VnD3D9SizeCaps *caps)
{
    // A limit of 0 means no limit. Clamping comes before rounding so that an odd limit cannot undo
    // it: width 1000 against a limit of 900 ends at 512 when rounding applies.
    if (caps->maxTextureWidth > 0 && *width > caps->maxTextureWidth)
        *width = caps->maxTextureWidth;
    if (caps->maxTextureHeight > 0 && *height > caps->maxTextureHeight)
        *height = caps->maxTextureHeight;
    // The conditional capability allows odd sizes only without mip levels, so a mipmapped request
    // is still rounded. Type 0 counts as plain whatever its mip flag, as _vnD3D9ImageRasterRequest
    // strips those bits from its request.
    const bool plain = (flags & vnRASTERTYPEMASK) == 0 || !(flags & vnRASTERFORMATMIPMAP);
    const bool roundDown = plain ? (caps->pow2 && !caps->nonPow2Conditional) : caps->pow2;
    if (roundDown)
    {
        if (*width > 0)
            *width = FloorPowerOfTwo(*width);
        if (*height > 0)
            *height = FloorPowerOfTwo(*height);
    }
    // Runs last, on the rounded sides: 300 x 200 becomes 256 x 128 and then 128 x 128.
    if (caps->squareOnly)
        *width = *height = *width < *height ? *width : *height;
}

VnBool _vnD3D9ImageRasterRequest(VnInt32 *width, VnInt32 *height, VnInt32 *requestFlags, const VnImage *image,
                                 VnInt32 flags, const VnD3D9FormatCaps *formatCaps, const VnD3D9SizeCaps *sizeCaps)
{
    constexpr VnInt32 kMipBits = vnRASTERFORMATMIPMAP | vnRASTERFORMATAUTOMIPMAP;
    *width = image->width;
    *height = image->height;
    const VnInt32 type = flags & vnRASTERTYPEMASK;
    switch (type)
    {
    case 0:
        // The size is adjusted with the caller's full flags, but the mip bits are then left out of
        // the request.
        _vnD3D9RasterAdjustSizeFor(width, height, flags, sizeCaps);
        *requestFlags = _vnD3D9ImageFindFormatFor(image, formatCaps) | (flags & ~kMipBits);
        return 1;
    case 1:
    // These types keep the image's size and the caller's flags as given; the image's contents have
    // no say in their format.
    case 2: *requestFlags = flags; return 1;
    case 4:
    case 5:
        // Of the caller's flags only the type and the mip bits survive here. When no format suits
        // the image, the format bits stay 0, the default.
        _vnD3D9RasterAdjustSizeFor(width, height, flags, sizeCaps);
        *requestFlags = type | _vnD3D9ImageFindFormatFor(image, formatCaps) | (flags & kMipBits);
        return 1;
    default: _vnErrorRecord(vnIDCORE, _vnerror(vnERRORRASTERFORMAT)); return 0;
    }
}
