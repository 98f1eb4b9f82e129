// BMP reading and writing. Every field is read and written little-endian one
// by one; sizes from the file are checked against what the file holds before
// anything is allocated from them.
#include "vnsdk/tool/bmp/vtbmp.h"

#include <cstdio>
#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/src/plcore/bastream.h"

namespace
{
// Reads BMP files into engine images and writes engine images as BMP files. Reading goes forward
// through one stream: the headers are parsed, checked against the file size, then palette, masks
// and pixel rows are taken in file order. A running count of consumed bytes tells how far to skip
// to the pixels, so each step that reads from the stream ahead of them must add to it. File rows
// pass through one scratch row and are converted into the image. Writing validates the image, then
// sends header, palette and bottom-up rows. Failures release the stream and what was allocated.
constexpr VnUInt32 kHintRow = 0x10000;
constexpr VnUInt32 kMagic = 0x4D42;
constexpr VnUInt32 kFileHeaderSize = 14;
constexpr VnUInt32 kOs2HeaderSize = 12;
constexpr VnUInt32 kWindowsHeaderSize = 40;
constexpr VnUInt32 kCompressionNone = 0;
constexpr VnUInt32 kCompressionRle8 = 1;
constexpr VnUInt32 kCompressionRle4 = 2;
constexpr VnUInt32 kCompressionBitFields = 3;
// Headers of 52 bytes and more hold the colour masks, 56 and more the alpha mask.
constexpr VnUInt32 kMaskedHeaderSize = 56;

void Fail(VnInt32 code) { _vnErrorRecord(vtIDBMPTOOLKIT, code); }

VnUInt16 U16(const VnUInt8 *p) { return static_cast<VnUInt16>(p[0] | (p[1] << 8)); }
VnUInt32 U32(const VnUInt8 *p)
{
    // Each byte is widened to unsigned before its shift; p[3] << 24 on a promoted int could run
    // into the sign bit.
    return VnUInt32(p[0]) | (VnUInt32(p[1]) << 8) | (VnUInt32(p[2]) << 16) | (VnUInt32(p[3]) << 24);
}
void Put16(VnUInt8 *p, VnUInt32 v)
{
    p[0] = static_cast<VnUInt8>(v);
    p[1] = static_cast<VnUInt8>(v >> 8);
}
void Put32(VnUInt8 *p, VnUInt32 v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// A short read counts as failure, so callers never go on with a partly filled buffer. No error is
// recorded here.
bool ReadExactly(VnStream *stream, void *buffer, VnUInt32 length)
{
    return VnStreamRead(stream, buffer, length) == length;
}

// Both header kinds end up in this one form, so the later steps need infoSize only to tell where
// palette and masks lie.
struct BmpHeader
{
    // Counted from the start of the file, as `consumed` is, so the two can be compared and
    // subtracted directly.
    VnUInt32 pixelOffset;
    VnUInt32 infoSize;
    // Signed on purpose: HeaderFits refuses a width of 0 or less.
    VnInt32 width;
    VnInt32 height;      // negative: rows top-down
    VnUInt32 bits;
    VnUInt32 compression;
    // 0, or more than the bit depth can index, means a full palette; see ReadPalette.
    VnUInt32 coloursUsed;
    VnUInt32 masks[4]; // red, green, blue, alpha: bit fields, from the header or after it
};

// File header and info header; `consumed` is left at the bytes read.
bool ReadHeaders(VnStream *stream, VnInt64 fileSize, BmpHeader *h, VnUInt32 *consumed)
{
    VnUInt8 b[kFileHeaderSize + kMaskedHeaderSize];
    if (!ReadExactly(stream, b, 4))
        return false;
    if (U16(b) != kMagic)
    {
        Fail(_vnerror(vnERRORIMAGEFORMAT));
        return false;
    }
    // These 14 bytes are the other 10 of the file header and the first 4 of the info header, its
    // size. That is why the info fields start at b + 18.
    if (!ReadExactly(stream, b + 4, 14))
        return false;
    h->pixelOffset = U32(b + 10);
    h->infoSize = U32(b + 14);
    // 12 is the only size below 40 that is accepted; the sizes between them would leave Windows
    // fields without data.
    if (h->infoSize != kOs2HeaderSize && h->infoSize < kWindowsHeaderSize)
    {
        Fail(_vnerror(vnERRORIMAGEFORMAT));
        return false;
    }
    // A negative fileSize means the size is unknown, and the check is left out.
    if (fileSize >= 0 && VnInt64(h->infoSize) > fileSize - kFileHeaderSize)
    {
        Fail(_vnerror(vnERRORIMAGESIZE));
        return false;
    }
    // At most 56 bytes are kept, which is what `b` has room for. A 124-byte header keeps 56 and
    // skips 68.
    const VnUInt32 kept = h->infoSize < kMaskedHeaderSize ? h->infoSize : kMaskedHeaderSize;
    // Clears what a shorter header does not supply. After a 40-byte header the four masks
    // therefore read as 0 and not as leftover stack bytes.
    std::memset(b + 18, 0, sizeof(b) - 18);
    if (!ReadExactly(stream, b + 18, kept - 4))
        return false;
    // Longer headers: only the Windows fields and the masks are used.
    if (h->infoSize > kept && !VnStreamSkip(stream, h->infoSize - kept))
        return false;
    *consumed = kFileHeaderSize + h->infoSize;
    const VnUInt8 *info = b + 18;
    if (h->infoSize == kOs2HeaderSize)
    {
        // The 12-byte header holds 16-bit sizes. The cast through VnInt16 keeps the sign, so a
        // negative height still means top-down rows. Masks are not set on this path and keep the
        // zeros the caller put there.
        h->width = static_cast<VnInt16>(U16(info));
        h->height = static_cast<VnInt16>(U16(info + 2));
        h->bits = U16(info + 6);
        h->compression = kCompressionNone;
        h->coloursUsed = 0;
    }
    else
    {
        h->width = static_cast<VnInt32>(U32(info));
        h->height = static_cast<VnInt32>(U32(info + 4));
        h->bits = U16(info + 10);
        h->compression = U32(info + 12);
        h->coloursUsed = U32(info + 28);
        // Offsets here are 4 less than in the header, whose size field was read before: the masks
        // at header offset 40 are at info + 36.
        for (int i = 0; i < 4; ++i)
            h->masks[i] = U32(info + 36 + 4 * i);
    }
    return true;
}

// The 40-byte header keeps its bit fields after itself: red, green, blue.
bool ReadTrailingMasks(VnStream *stream, BmpHeader *h, VnUInt32 *consumed)
{
    // Longer headers already delivered their masks in ReadHeaders; reading 12 bytes more would eat
    // into what follows. With the 40-byte header `consumed` goes from 54 to 66. The alpha mask
    // stays 0, which FieldValue turns into opaque.
    if (h->compression != kCompressionBitFields || h->infoSize != kWindowsHeaderSize)
        return true;
    VnUInt8 m[12];
    if (!ReadExactly(stream, m, sizeof(m)))
        return false;
    for (int i = 0; i < 3; ++i)
        h->masks[i] = U32(m + 4 * i);
    *consumed += sizeof(m);
    return true;
}

// One channel of a bit-field pixel: where it sits and how wide it is.
struct Field
{
    VnUInt32 mask;
    VnUInt32 shift;
    VnUInt32 width;
};

// Finds the lowest run of set bits. The mask 0x07E0 gives shift 5 and width 6; a zero mask gives
// width 0, which FieldValue treats as a missing channel.
Field MakeField(VnUInt32 mask)
{
    Field f = {mask, 0, 0};
    if (!mask)
        return f;
    // Ends only because a zero mask has already returned.
    while (!((mask >> f.shift) & 1))
        ++f.shift;
    // The limit of 32 is tested first, since shifting a 32-bit value by 32 is undefined. The mask
    // 0xFFFFFFFF stops here with width 32.
    while (f.shift + f.width < 32 && ((mask >> (f.shift + f.width)) & 1))
        ++f.width;
    return f;
}

// A channel widened to 8 bits as the engine widens channels (moved to the
// top of the byte); a full alpha field is opaque.
VnUInt8 FieldValue(const Field &f, VnUInt32 pixel, bool alpha)
{
    if (!f.width)
        return alpha ? 255 : 0;
    const VnUInt32 v = (pixel & f.mask) >> f.shift;
    // Without this a full 5-bit alpha would become 31 << 3 = 248, slightly see-through. Width 32
    // has its own constant because 1u << 32 is undefined.
    if (alpha && v == (f.width >= 32 ? 0xFFFFFFFFu : (1u << f.width) - 1))
        return 255;
    // Wide fields lose their low bits, narrow ones are shifted up: 1023 in 10 bits gives 255, 63
    // in 6 bits gives 252.
    return static_cast<VnUInt8>(f.width >= 8 ? v >> (f.width - 8) : v << (8 - f.width));
}

// How a row of pixels deeper than 8 bits becomes RGBA.
struct PixelLayout
{
    VnUInt32 bits;
    bool bitFields;
    // In the order red, green, blue, alpha; meaningful only when bitFields is set.
    Field fields[4];
};

PixelLayout MakeLayout(const BmpHeader &h)
{
    PixelLayout l = {h.bits, false, {}};
    // Masks that name no colour leave the pixels to the plain layout.
    const bool anyColour = (h.masks[0] | h.masks[1] | h.masks[2]) != 0;
    // Other depths ignore the masks, so ConvertBitFieldRow has just two pixel sizes to deal with,
    // 2 and 4 bytes.
    if (h.compression == kCompressionBitFields && (h.bits == 16 || h.bits == 32) && anyColour)
    {
        l.bitFields = true;
        for (int i = 0; i < 4; ++i)
            l.fields[i] = MakeField(h.masks[i]);
    }
    return l;
}

bool KnownBits(VnUInt32 bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// 1-bit images become 4-bit ones, with a palette of 16 entries of which the file can fill two.
// Indexed pixels still take a whole byte each in memory.
VnInt32 ImageDepth(VnUInt32 bits) { return bits <= 4 ? 4 : (bits == 8 ? 8 : 32); }

// 15-bit pixels are stored in two bytes, as 16-bit ones.
VnInt64 FileRowBytes(VnUInt32 bits, VnInt32 width)
{
    const VnInt64 stored = bits == 15 ? 16 : bits;
    // Bits are rounded up to bytes, then bytes to a multiple of 4: 5 pixels of 24 bits are 15
    // bytes, stored as 16. The arithmetic is 64-bit, so a huge width from the header cannot
    // overflow it.
    return ((stored * width + 7) / 8 + 3) & ~VnInt64(3);
}

bool ReadPalette(VnStream *stream, const BmpHeader &h, VnImage *image, VnUInt32 *consumed)
{
    // The caller comes here only for 1, 4 or 8 bits. `count` never exceeds this value, and so
    // never exceeds the image palette, which has 16 or 256 entries.
    const VnUInt32 full = 1u << h.bits;
    VnUInt32 entrySize = 0;
    VnUInt32 count = full;
    // The palette follows the header whatever its size: 3-byte entries
    // after the OS/2 header, 4-byte entries after the Windows ones (40, 108
    // and 124 bytes among them).
    if (h.infoSize == kOs2HeaderSize)
        entrySize = 3;
    else
    {
        entrySize = 4;
        if (h.coloursUsed >= 1 && h.coloursUsed <= full)
            count = h.coloursUsed;
    }
    // Entries the file does not give stay black and clear.
    std::memset(image->palette, 0, sizeof(VnRGBA) * (size_t(1) << image->depth));
    VnUInt8 entry[4];
    for (VnUInt32 i = 0; i < count; ++i)
    {
        if (!ReadExactly(stream, entry, entrySize))
            return false;
        // The file stores blue, green, red. A fourth byte, where there is one, is read but not
        // used as alpha.
        image->palette[i] = {entry[2], entry[1], entry[0], 255};
    }
    *consumed += count * entrySize;
    return true;
}

void ConvertBitFieldRow(const VnUInt8 *in, VnRGBA *rgba, const PixelLayout &l, VnInt32 width)
{
    for (VnInt32 x = 0; x < width; ++x)
    {
        const VnUInt32 v = l.bits == 16 ? U16(in + 2 * x) : U32(in + 4 * x);
        rgba[x] = {FieldValue(l.fields[0], v, false), FieldValue(l.fields[1], v, false),
                   FieldValue(l.fields[2], v, false), FieldValue(l.fields[3], v, true)};
    }
}

// Writes one byte per pixel for depths up to 8 and four bytes for deeper ones, matching
// ImageDepth. The same `out` is therefore addressed in two ways.
void ConvertRow(const VnUInt8 *in, VnUInt8 *out, const PixelLayout &l, VnInt32 width)
{
    VnRGBA *rgba = reinterpret_cast<VnRGBA *>(out);
    if (l.bitFields)
    {
        ConvertBitFieldRow(in, rgba, l, width);
        return;
    }
    for (VnInt32 x = 0; x < width; ++x)
    {
        switch (l.bits)
        {
        // The leftmost pixel is the top bit: x = 10 takes byte 1 shifted right by 5.
        case 1: out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1; break;
        case 4: out[x] = (x & 1) ? (in[x >> 1] & 0x0F) : (in[x >> 1] >> 4); break;
        case 8: out[x] = in[x]; break;
        // 16-bit pixels without bit fields are 5-5-5, as 15-bit ones.
        case 15:
        case 16:
        {
            const VnUInt32 v = U16(in + 2 * x);
            // Each 5-bit channel lands in the top of its byte, the low three bits being 0. Pure
            // red, 0x7C00, gives 0x7C00 >> 7 = 0xF8.
            rgba[x] = {VnUInt8((v >> 7) & 0xF8), VnUInt8((v >> 2) & 0xF8), VnUInt8((v << 3) & 0xFF), 255};
            break;
        }
        case 24: rgba[x] = {in[3 * x + 2], in[3 * x + 1], in[3 * x], 255}; break;
        // The fourth byte is taken as alpha for now; whether it really is can be told only once
        // the whole image has been read.
        default: rgba[x] = {in[4 * x + 2], in[4 * x + 1], in[4 * x], in[4 * x + 3]}; break;
        }
    }
}

// Tools write 32-bit pixels with the fourth byte reserved and 0: an image
// whose alpha is 0 everywhere is opaque.
void OpaqueWhenAlphaUnused(VnImage *image)
{
    // The first pass changes nothing and leaves at the first alpha that is not 0. Only an image
    // scanned to its end without one reaches the second pass.
    for (VnInt32 y = 0; y < image->height; ++y)
    {
        const VnRGBA *row = reinterpret_cast<const VnRGBA *>(image->pixels + static_cast<size_t>(y) * image->stride);
        for (VnInt32 x = 0; x < image->width; ++x)
            if (row[x].alpha)
                return;
    }
    for (VnInt32 y = 0; y < image->height; ++y)
    {
        VnRGBA *row = reinterpret_cast<VnRGBA *>(image->pixels + static_cast<size_t>(y) * image->stride);
        for (VnInt32 x = 0; x < image->width; ++x)
            row[x].alpha = 255;
    }
}

VnUInt8 *ImageRow(VnImage *image, VnInt32 y) { return image->pixels + static_cast<size_t>(y) * image->stride; }

bool ReadUncompressed(VnStream *stream, const BmpHeader &h, VnImage *image, VnUInt8 *row, VnUInt32 rowBytes)
{
    const VnInt32 rows = image->height;
    const PixelLayout layout = MakeLayout(h);
    for (VnInt32 i = 0; i < rows; ++i)
    {
        if (!ReadExactly(stream, row, rowBytes))
            return false;
        // With a positive height the first stored row is the bottom one: of 3 rows, row 0 of the
        // file goes to y = 2.
        const VnInt32 y = h.height < 0 ? i : rows - 1 - i;
        ConvertRow(row, ImageRow(image, y), layout, image->width);
    }
    // Bit-field pixels need no such pass, because FieldValue already makes a missing alpha field
    // opaque.
    if (h.bits == 32 && !layout.bitFields)
        OpaqueWhenAlphaUnused(image);
    return true;
}

enum class RleRow
{
    failed,
    endOfRow,
    endOfBitmap
};

// Reads `n` bytes of an absolute run, keeping those that fit the row.
bool ReadAbsoluteRun(VnStream *stream, VnUInt8 *row, VnInt32 width, VnInt32 *x, VnInt32 n)
{
    // With width 10, x = 8 and n = 5, two bytes are read and three skipped. The stream must move
    // past the whole run, or the next pair would be read from the middle of it.
    const VnInt32 fits = n < width - *x ? n : width - *x;
    if (fits > 0 && !ReadExactly(stream, row + *x, static_cast<VnUInt32>(fits)))
        return false;
    if (n > fits && !VnStreamSkip(stream, static_cast<VnUInt32>(n - fits)))
        return false;
    *x += fits;
    return true;
}

// Decodes one row into `row` (width bytes, zeroed by the caller). Encoders
// let runs cover the row's padding: what passes the row's end is dropped.
RleRow DecodeRleRow(VnStream *stream, VnUInt8 *row, VnInt32 width)
{
    VnInt32 x = 0;
    VnUInt8 pair[2];
    while (true)
    {
        if (!ReadExactly(stream, pair, 2))
            return RleRow::failed;
        const VnInt32 count = pair[0];
        const VnInt32 value = pair[1];
        if (count > 0)
        {
            const VnInt32 fits = count < width - x ? count : width - x;
            std::memset(row + x, value, static_cast<size_t>(fits));
            x += fits;
            continue;
        }
        if (value == 0)
            return RleRow::endOfRow;
        if (value == 1)
            return RleRow::endOfBitmap;
        // Code 2 moves the position within the bitmap, which a decoder working row by row does not
        // support. It leaves the loop and is recorded as a format error.
        if (value == 2)
            break;
        if (!ReadAbsoluteRun(stream, row, width, &x, value))
            return RleRow::failed;
        // Absolute runs are padded to an even length. The parity is that of the full run, not of
        // the part that fitted.
        if ((value & 1) && !VnStreamSkip(stream, 1))
            return RleRow::failed;
    }
    Fail(_vnerror(vnERRORIMAGEFORMAT));
    return RleRow::failed;
}

bool ReadRle8(VnStream *stream, VnImage *image, VnUInt8 *row)
{
    const VnInt32 width = image->width;
    // Rows the data never reaches (an early end of the bitmap) stay index 0.
    for (VnInt32 y = 0; y < image->height; ++y)
        std::memset(ImageRow(image, y), 0, static_cast<size_t>(width));
    for (VnInt32 i = 0; i < image->height; ++i)
    {
        // `row` is used again for each line, so a line that ends early must not show the previous
        // line's pixels.
        std::memset(row, 0, static_cast<size_t>(width));
        const RleRow r = DecodeRleRow(stream, row, width);
        if (r == RleRow::failed)
            return false;
        // The row that carries the end-of-bitmap code may hold pixels too, so it is stored before
        // the code is acted on. Rows always go bottom-up here, since HeaderFits refuses RLE8 with
        // a negative height.
        ConvertRow(row, ImageRow(image, image->height - 1 - i), PixelLayout{8, false, {}}, width);
        if (r == RleRow::endOfBitmap)
            return true;
    }
    return true;
}

// Checks the header against the file; the reasons are recorded.
bool HeaderFits(const BmpHeader &h, VnInt64 fileSize, VnUInt32 consumed)
{
    if (!KnownBits(h.bits))
    {
        Fail(_vnerror(vnERRORIMAGEDEPTH));
        return false;
    }
    // ReadBody repeats this exact condition to pick the decoder; the two must stay the same.
    const bool rle8 = h.bits < 24 && h.compression == kCompressionRle8;
    const bool bitFields16 = h.bits == 16 && h.compression == kCompressionBitFields;
    if (h.compression == kCompressionRle4 ||
        (h.bits < 24 && h.compression != kCompressionNone && !rle8 && !bitFields16) || (rle8 && h.bits != 8))
    {
        Fail(_vnerror(vnERRORIMAGEFORMAT));
        return false;
    }
    // Negated in 64 bits, because -2147483648 has no positive 32-bit counterpart.
    const VnInt64 height = h.height < 0 ? -VnInt64(h.height) : VnInt64(h.height);
    if (h.width <= 0 || height == 0 || (rle8 && h.height < 0))
    {
        Fail(_vnerror(vnERRORIMAGESIZE));
        return false;
    }
    if (fileSize < 0)
        return true;
    // Also keeps `left` below from going negative.
    if (h.pixelOffset > fileSize || VnInt64(consumed) > fileSize)
    {
        Fail(_vnerror(vnERRORIMAGESIZE));
        return false;
    }
    const VnInt64 left = fileSize - h.pixelOffset;
    // An RLE8 pair gives at most 255 pixels; uncompressed rows are all there.
    const bool fits = rle8 ? VnInt64(h.width) * height <= left * 128
                           : FileRowBytes(h.bits, h.width) <= (height ? left / height : 0);
    if (!fits)
        Fail(_vnerror(vnERRORIMAGESIZE));
    return fits;
}

VnImage *ReadBody(VnStream *stream, const BmpHeader &h, VnInt64 fileSize, VnUInt32 consumed)
{
    if (!HeaderFits(h, fileSize, consumed))
        return nullptr;
    const VnInt32 height = h.height < 0 ? -h.height : h.height;
    VnImage *image = VnImageCreate(h.width, height, ImageDepth(h.bits));
    if (!image)
        return nullptr;
    if (!VnImageAllocatePixels(image))
    {
        VnImageDestroy(image);
        return nullptr;
    }
    bool ok = h.bits > 8 || ReadPalette(stream, h, image, &consumed);
    // A copy, because the masks read after a 40-byte header have to be added while `h` is const.
    // The pixel reader must get this copy and not `h`.
    BmpHeader fields = h;
    ok = ok && ReadTrailingMasks(stream, &fields, &consumed);
    // The stream is only moved forward, so pixels said to start inside the data already read
    // cannot be reached. The test also keeps the unsigned subtraction below from wrapping.
    if (ok && h.pixelOffset < consumed)
    {
        Fail(_vnerror(vnERRORIMAGESIZE));
        ok = false;
    }
    ok = ok && VnStreamSkip(stream, h.pixelOffset - consumed);
    const VnUInt32 rowBytes = static_cast<VnUInt32>(FileRowBytes(h.bits, h.width));
    VnUInt8 *row = nullptr;
    if (ok)
    {
        // Plain rows need the file's row bytes, RLE8 rows one byte per pixel; the larger size
        // serves both.
        const size_t rowSize = rowBytes > VnUInt32(h.width) ? rowBytes : VnUInt32(h.width);
        row = static_cast<VnUInt8 *>(vnMalloc(rowSize, kHintRow));
        if (!row)
        {
            Fail(_vnerror(vnERRORMEMORY, rowSize));
            ok = false;
        }
    }
    if (ok)
    {
        const bool rle8 = h.bits < 24 && h.compression == kCompressionRle8;
        ok = rle8 ? ReadRle8(stream, image, row) : ReadUncompressed(stream, fields, image, row, rowBytes);
    }
    vnFree(row);
    if (!ok)
    {
        VnImageDestroy(image);
        return nullptr;
    }
    return image;
}

// ---- Writing ------------------------------------------------------------------------
bool WriteAll(VnStream *stream, const void *data, VnUInt32 length)
{
    return length == 0 || VnStreamWrite(stream, data, length) != nullptr;
}

bool WriteRows(VnStream *stream, const VnImage *image, VnUInt32 bits, VnUInt32 rowBytes, VnUInt8 *scratch)
{
    for (VnInt32 y = image->height - 1; y >= 0; --y)
    {
        const VnUInt8 *in = image->pixels + static_cast<size_t>(y) * image->stride;
        // Clears the padding bytes, and the 4-bit case needs it as well since it ORs its halves
        // in. Pixels 1, 2, 3 become 0x12 0x30.
        std::memset(scratch, 0, rowBytes);
        for (VnInt32 x = 0; x < image->width; ++x)
        {
            if (bits == 4)
                scratch[x >> 1] |= static_cast<VnUInt8>((x & 1) ? (in[x] & 0x0F) : (in[x] << 4));
            else if (bits == 8)
                scratch[x] = in[x];
            else
            {
                const VnRGBA &c = reinterpret_cast<const VnRGBA *>(in)[x];
                scratch[3 * x] = c.blue;
                scratch[3 * x + 1] = c.green;
                scratch[3 * x + 2] = c.red;
            }
        }
        if (!WriteAll(stream, scratch, rowBytes))
            return false;
    }
    return true;
}

// `rowBytes` must already be padded to a multiple of 4. Fields not set below stay 0, among them
// the compression, which marks the rows as uncompressed.
bool WriteBmp(VnStream *stream, const VnImage *image, VnUInt32 bits, VnUInt32 rowBytes)
{
    const VnUInt32 entries = bits <= 8 ? (1u << bits) : 0;
    const VnUInt32 paletteBytes = 4 * entries;
    VnUInt8 header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, rowBytes * static_cast<VnUInt32>(image->height) + 54 + paletteBytes);
    // 54 for 24 bits, 118 for 4 bits and 1078 for 8 bits.
    Put32(header + 10, 54 + paletteBytes);
    Put32(header + 14, 40);
    Put32(header + 18, static_cast<VnUInt32>(image->width));
    // The positive height declares bottom-up rows, the order WriteRows uses.
    Put32(header + 22, static_cast<VnUInt32>(image->height));
    Put16(header + 26, 1);
    Put16(header + 28, bits);
    Put32(header + 46, entries);
    Put32(header + 50, entries);
    if (!WriteAll(stream, header, sizeof(header)))
        return false;
    for (VnUInt32 i = 0; i < entries; ++i)
    {
        const VnRGBA &c = image->palette[i];
        const VnUInt8 entry[4] = {c.blue, c.green, c.red, 255};
        if (!WriteAll(stream, entry, 4))
            return false;
    }
    // A width of 0 gives rows of 0 bytes; asking for 1 byte keeps a null result meaning out of
    // memory.
    const size_t scratchSize = rowBytes > 0 ? rowBytes : 1;
    VnUInt8 *scratch = static_cast<VnUInt8 *>(vnMalloc(scratchSize, kHintRow));
    if (!scratch)
    {
        Fail(_vnerror(vnERRORMEMORY, scratchSize));
        return false;
    }
    const bool ok = WriteRows(stream, image, bits, rowBytes, scratch);
    vnFree(scratch);
    return ok;
}
} // namespace

VnImage *VtBMPImageRead(const char *imageName)
{
    if (!imageName)
    {
        Fail(_vnerror(vnERRORNULLARG));
        return nullptr;
    }
    VnStream *stream = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, imageName);
    if (!stream)
        return nullptr;
    // Nothing is read yet: what is left is the whole file.
    const VnInt64 fileSize = _vnStreamBytesLeft(stream);
    // Zeroed because ReadHeaders leaves the masks alone for the 12-byte header.
    BmpHeader header = {};
    VnUInt32 consumed = 0;
    VnImage *image = ReadHeaders(stream, fileSize, &header, &consumed) ? ReadBody(stream, header, fileSize, consumed)
                                                                       : nullptr;
    VnStreamClose(stream, nullptr);
    return image;
}

VnImage *VtBMPImageWrite(VnImage *image, const char *imageName)
{
    if (!image || !imageName)
    {
        Fail(_vnerror(vnERRORNULLARG));
        return nullptr;
    }
    // An indexed image without a palette falls through to the next test, where it is reported as a
    // null argument and not as a wrong depth.
    const bool indexed = (image->depth == 4 || image->depth == 8) && image->palette;
    if (!indexed && image->depth != 32)
    {
        Fail(_vnerror(image->depth == 4 || image->depth == 8 ? vnERRORNULLARG : vnERRORIMAGEDEPTH));
        return nullptr;
    }
    if (!image->pixels || image->width < 0 || image->height < 0)
    {
        Fail(_vnerror(vnERRORNULLARG));
        return nullptr;
    }
    // 32-bit images are written as 24-bit, so their alpha is not stored.
    const VnUInt32 bits = indexed ? static_cast<VnUInt32>(image->depth) : 24;
    // The same padding as FileRowBytes in one step: 5 pixels of 24 bits give (120 + 31) / 8 = 18,
    // cut down to 16.
    const VnInt64 rowBytes = ((VnInt64(image->width) * bits + 31) / 8) & ~VnInt64(3);
    // The margin stands for the 54 header bytes and the largest palette, 256 entries of 4 bytes,
    // which WriteBmp adds to the pixel bytes.
    if (rowBytes * image->height > 0x7FFFFFFF - 54 - 1024)
    {
        Fail(_vnerror(vnERRORIMAGESIZE));
        return nullptr;
    }
    VnStream *stream = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMWRITE, imageName);
    if (!stream)
        return nullptr;
    const bool ok = WriteBmp(stream, image, bits, static_cast<VnUInt32>(rowBytes));
    VnStreamClose(stream, nullptr);
    // Success hands back the caller's own image, which was only read, not a new one.
    return ok ? image : nullptr;
}
