// Conversions between rasters and images in the Direct3D 9 driver. Raster
// pixels are reached through the engine's locks; format details (Direct3D
// format, palette, alpha byte) live in the top-level raster's extension, so
// sub-rasters convert like the part of their parent they view.
#include "vnsdk/driver/d3d9/d3d9convrt.h"

#include <cstring>

#include "vnsdk/driver/common/palquant.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
// Copies pixels from rasters to images and back, and reports the device capabilities on which the
// choice of a raster format depends. Both directions refuse compressed rasters, take the locks the
// caller does not already hold, choose a conversion by depth and format, and release just the
// locks they took. Reading demands equal sizes, while writing resamples the image to the raster's
// size and quantises 32-bit images for palettised rasters. The format comes from the top-level
// raster's extension, and writing also keeps the alpha byte there in step with what is stored. The
// entries reach the engine through the standard function table filled at the end.
constexpr const char *kFromCompressed = "Conversion from compressed rasters is not supported.";
constexpr const char *kToCompressed = "Conversion to compressed rasters is not supported.";
constexpr const char *kNotPalettised = "Conversion from non palettised rasters to 8bit images is not supported";
constexpr const char *kTo4Bit = "Conversion from rasters to 4bit images is not supported";

// The conversions lock with the write bit and a driver bit that this driver ignores.
constexpr VnInt32 kConvertWriteLock = vnRASTERLOCKWRITE | 0x4;
// raster->format is a single byte holding the format flags shifted right by 8, so masks for it are
// shifted the same way.
constexpr VnUInt8 kPaletteBits = static_cast<VnUInt8>((vnRASTERFORMATPAL8 | vnRASTERFORMATPAL4) >> 8);

// Returns 0 so that a failing check can record its error and leave in one statement.
VnInt32 Fail(VnInt32 code)
{
    _vnErrorRecord(vnIDCORE, code);
    return 0;
}

VnInt32 FailWith(const char *message)
{
    _vnErrorRecord(vnIDCORE, _vnerror(vnERRORRASTERCREATEFORMAT, message));
    return 0;
}

// Unlike the raster->format byte, this value is unshifted and compares directly with the
// vnRASTERFORMAT constants; the mask strips the bits outside the pixel format.
VnInt32 FormatNumber(const VnRaster *raster) { return VnRasterGetFormat(raster) & vnRASTERFORMATPIXELFORMATMASK; }
bool IsPalettised(const VnRaster *raster) { return (raster->format & kPaletteBits) != 0; }

// Pixels of 1 to 4 bytes, little-endian, at any alignment.
VnUInt32 LoadPixel(const VnUInt8 *at, VnInt32 bytes)
{
    // The bytes 34 12 give 0x1234. Going byte by byte also handles 3-byte pixels.
    VnUInt32 value = 0;
    for (VnInt32 i = 0; i < bytes; ++i)
        value |= static_cast<VnUInt32>(at[i]) << (8 * i);
    return value;
}

void StorePixel(VnUInt8 *at, VnUInt32 value, VnInt32 bytes)
{
    // Bits above the stored size are dropped: with 3 bytes, 0xFF123456 is stored as 56 34 12.
    for (VnInt32 i = 0; i < bytes; ++i)
        at[i] = static_cast<VnUInt8>(value >> (8 * i));
}

VnUInt8 *RasterRow(const VnRaster *raster, VnInt32 y) { return raster->pixels + static_cast<size_t>(y) * raster->stride; }
VnUInt8 *ImageRow(const VnImage *image, VnInt32 y) { return image->pixels + static_cast<size_t>(y) * image->stride; }
VnRGBA *ImageRow32(const VnImage *image, VnInt32 y) { return reinterpret_cast<VnRGBA *>(ImageRow(image, y)); }

// Copies index bytes, in one block when both sides are packed rows.
void CopyIndices(VnUInt8 *dest, VnInt32 destStride, const VnUInt8 *source, VnInt32 sourceStride, VnInt32 width,
                 VnInt32 height)
{
    // Only when both strides equal the width are there no padding bytes between rows; otherwise
    // each row is copied alone and the destination's padding stays as it was.
    if (destStride == width && sourceStride == width)
    {
        std::memcpy(dest, source, static_cast<size_t>(width) * height);
        return;
    }
    for (VnInt32 y = 0; y < height; ++y)
        std::memcpy(dest + static_cast<size_t>(y) * destStride, source + static_cast<size_t>(y) * sourceStride,
                    static_cast<size_t>(width));
}

// The locks a conversion takes itself and releases before it returns.
struct TakenLocks
{
    // A flag stays false when the caller already held that lock, so releasing never ends a lock
    // that was not taken here.
    VnRaster *raster;
    bool pixels;
    bool palette;
};

void ReleaseLocks(const TakenLocks &locks)
{
    if (locks.pixels)
        VnRasterUnlock(locks.raster);
    if (locks.palette)
        VnRasterUnlockPalette(locks.raster);
}

VnD3D9RasterExt *TopExt(VnRaster *raster) { return VnD3D9RasterGetExt(_vnD3D9RasterGetTopLevel(raster)); }

// ---- Raster -> image --------------------------------------------------------------------

// How the pixels of a raster become colours.
struct PixelSource
{
    VnD3D9PixelReader reader;  // null: index bytes through `palette`, grey without one
    const VnRGBA *palette;
    VnInt32 bytes;
};

VnBool FindSource(PixelSource *source, const VnRaster *raster, D3DFORMAT d3dFormat)
{
    const VnInt32 depth = raster->depth;
    const VnInt32 format = FormatNumber(raster);
    source->reader = nullptr;
    source->palette = nullptr;
    source->bytes = depth / 8;
    // Indices take a whole byte each even at depth 4. A raster without a palette flag but with a
    // format number is read as grey levels, since neither reader nor palette is set.
    if ((depth == 4 || depth == 8) && (IsPalettised(raster) || format != 0))
    {
        source->bytes = 1;
        if (IsPalettised(raster))
            source->palette = reinterpret_cast<const VnRGBA *>(raster->palette);
        return 1;
    }
    // These four formats find their reader through the engine's format table; the Direct3D format
    // passed in is not consulted.
    if (depth == 16 && (format == vnRASTERFORMAT4444 || format == vnRASTERFORMAT1555 ||
                        format == vnRASTERFORMAT565 || format == vnRASTERFORMAT555))
    {
        source->reader = _vnD3D9FindPixelReader(_vnD3D9RasterFormatRow(format)->d3dFormat);
        return 1;
    }
    if (depth == 32 && d3dFormat == D3DFMT_A2R10G10B10)
    {
        source->reader = _vnD3D9ReadA2R10G10B10;
        return 1;
    }
    if (depth != 4 && depth != 8 && depth != 16 && depth != 32)
        return Fail(vnERRORCONVERTDEPTH);
    // Depth 4 is stored as one byte per pixel; 4 / 8 would give 0 and the read position would
    // never advance.
    source->bytes = depth == 4 ? 1 : depth / 8;
    source->reader = _vnD3D9FindPixelReader(d3dFormat);
    // A Direct3D format without a reader has no colours to give.
    if (!source->reader)
        return Fail(vnERRORRASTERFORMAT);
    return 1;
}

void ReadInto32(VnImage *image, const VnRaster *raster, const PixelSource &source)
{
    // The loops run over the raster's size, which ImageFitsRaster has already found equal to the
    // image's.
    for (VnInt32 y = 0; y < raster->height; ++y)
    {
        const VnUInt8 *in = RasterRow(raster, y);
        VnRGBA *out = ImageRow32(image, y);
        for (VnInt32 x = 0; x < raster->width; ++x, in += source.bytes)
        {
            // The reader wins over the palette, and the palette over grey. Masking with 0xFF keeps
            // the index within 256 palette entries.
            const VnUInt32 p = LoadPixel(in, source.bytes);
            if (source.reader)
                out[x] = source.reader(p);
            else if (source.palette)
                out[x] = source.palette[p & 0xFF];
            else
                out[x] = {static_cast<VnUInt8>(p), static_cast<VnUInt8>(p), static_cast<VnUInt8>(p), 255};
        }
    }
}

VnBool ReadInto8(VnImage *image, const VnRaster *raster)
{
    // An 8-bit raster with format number 0 is refused even when it is palettised.
    if (raster->depth != 8 || FormatNumber(raster) == 0)
        return FailWith(kNotPalettised);
    // Indices are copied unchanged, so the image must also receive a palette that gives them the
    // same meaning: the raster's own, or a grey ramp in which entry i is grey level i.
    CopyIndices(image->pixels, image->stride, raster->pixels, raster->stride, raster->width, raster->height);
    if (IsPalettised(raster) && raster->palette)
    {
        std::memcpy(image->palette, raster->palette, 256 * sizeof(VnRGBA));
        return 1;
    }
    for (VnInt32 i = 0; i < 256; ++i)
        image->palette[i] = {static_cast<VnUInt8>(i), static_cast<VnUInt8>(i), static_cast<VnUInt8>(i), 255};
    return 1;
}

// The image must be able to take every pixel of the raster.
VnBool ImageFitsRaster(const VnImage *image, const VnRaster *raster)
{
    // A 32-bit image needs no palette; an indexed one must have it allocated, because ReadInto8
    // writes all 256 entries.
    if (!image->pixels || (image->depth != 32 && !image->palette))
        return Fail(vnERRORNULLARG);
    if (image->width != raster->width || image->height != raster->height)
        return Fail(vnERRORIMAGESIZE);
    return 1;
}

// A refused lock does not always leave an error behind (a surface the
// device cannot lock); the conversion records one so that its failure is seen.
VnBool LockForReading(TakenLocks *locks, VnRaster *raster, const VnD3D9RasterExt *topExt)
{
    // A raster locked without the read bit may not hold its pixels (camera
    // locks fetch only for reading); locking again is refused by the driver.
    if (!(raster->privateFlags & vnRASTERPIXELLOCKEDREAD))
    {
        // The flag is set as soon as the lock succeeds, so a later palette failure still lets the
        // caller release the pixels.
        if (!VnRasterLock(raster, 0, vnRASTERLOCKREAD))
            return Fail(vnERRORRASTERLOCK);
        locks->pixels = true;
    }
    // Any existing palette lock is enough for reading, so a second one is taken only when there is
    // none.
    if (IsPalettised(raster) && topExt->palette && !(raster->privateFlags & vnRASTERPALETTELOCKED))
    {
        if (!VnRasterLockPalette(raster, vnRASTERLOCKREAD))
            return Fail(vnERRORRASTERLOCK);
        locks->palette = true;
    }
    return 1;
}

VnBool ConvertToImage(VnImage *image, VnRaster *raster, const VnD3D9RasterExt *topExt)
{
    // The depth is checked first, so a 4-bit image always gets this message whatever its size or
    // pixels.
    if (image->depth == 4)
        return FailWith(kTo4Bit);
    if (image->depth != 8 && image->depth != 32)
        return Fail(vnERRORCONVERTDEPTH);
    if (!ImageFitsRaster(image, raster))
        return 0;
    if (image->depth == 8)
        return ReadInto8(image, raster);
    PixelSource source;
    if (!FindSource(&source, raster, topExt->d3dFormat))
        return 0;
    ReadInto32(image, raster, source);
    return 1;
}

// ---- Image -> raster ---------------------------------------------------------------------

void SetAlpha(VnRaster *raster, VnUInt8 alpha)
{
    // A sub-raster passes only a non-zero alpha up to its top-level raster. Writing an opaque
    // image into one part must not clear the alpha byte of a parent whose other parts may still
    // use it.
    VnD3D9RasterGetExt(raster)->alpha = alpha;
    VnRaster *top = _vnD3D9RasterGetTopLevel(raster);
    if (alpha && top != raster)
        VnD3D9RasterGetExt(top)->alpha = alpha;
}

VnUInt8 AlphaBeforeWriting(const VnRaster *raster, const VnImage *image, D3DFORMAT d3dFormat)
{
    // A raster of the normal type follows the format found for the image. Others follow their own
    // format: P8 says nothing about alpha, so there the raster's format number decides.
    if (raster->type == vnRASTERTYPENORMAL)
        return _vnD3D9RasterFormatRow(_vnD3D9ImageFindFormat(image))->alpha;
    if (d3dFormat == D3DFMT_P8)
        return FormatNumber(raster) == vnRASTERFORMAT8888 ? 1 : 0;
    return _vnD3D9RasterReverseRow(d3dFormat).alpha;
}

// A 256-entry table of pixel values for the palette of an indexed image;
// indices beyond the palette's entries map to 0.
void PaletteTable(VnUInt32 table[256], const VnImage *image, VnD3D9PixelWriter writer)
{
    // A 4-bit image has 16 entries, so palette[16] and beyond are not read and table[16..255]
    // become 0.
    const VnInt32 entries = 1 << image->depth;
    for (VnInt32 i = 0; i < 256; ++i)
        table[i] = i < entries ? writer(image->palette[i]) : 0;
}

// Writes every pixel through `writer` (or `table` for indexed images) as
// `bytes`-byte values.
void WritePixels(VnRaster *raster, const VnImage *image, VnD3D9PixelWriter writer, VnInt32 bytes)
{
    VnUInt32 table[256];
    // Indexed images convert each palette entry once and then need only a lookup per pixel; 32-bit
    // images call the writer for every pixel.
    const bool indexed = image->depth != 32;
    if (indexed)
        PaletteTable(table, image, writer);
    for (VnInt32 y = 0; y < raster->height; ++y)
    {
        VnUInt8 *out = RasterRow(raster, y);
        const VnUInt8 *in = ImageRow(image, y);
        // The output advances by `bytes` while the input is indexed by x, since source and
        // destination pixels differ in size.
        for (VnInt32 x = 0; x < raster->width; ++x, out += bytes)
            StorePixel(out, indexed ? table[in[x]] : writer(reinterpret_cast<const VnRGBA *>(in)[x]), bytes);
    }
}

// Luminance and other one-byte formats without a palette.
VnBool WriteLuminance(VnRaster *raster, const VnImage *image, D3DFORMAT d3dFormat)
{
    // A trial conversion of a dummy colour shows whether the format has a rule, so an unsupported
    // one fails before any pixel is written.
    VnUInt8 unused = 0;
    const VnRGBA any = {0, 0, 0, 0};
    // Only the one-byte formats with a rule can be written.
    if (!_vnD3D9LuminanceFromRGBA(&unused, &any, d3dFormat))
        return Fail(vnERRORRASTERFORMAT);
    VnUInt8 table[256] = {};
    const bool indexed = image->depth != 32;
    // Entries beyond the image's palette keep the 0 from the initialiser.
    if (indexed)
        for (VnInt32 i = 0; i < (1 << image->depth); ++i)
            _vnD3D9LuminanceFromRGBA(&table[i], &image->palette[i], d3dFormat);
    for (VnInt32 y = 0; y < raster->height; ++y)
    {
        VnUInt8 *out = RasterRow(raster, y);
        const VnUInt8 *in = ImageRow(image, y);
        for (VnInt32 x = 0; x < raster->width; ++x)
        {
            if (indexed)
                out[x] = table[in[x]];
            else
                _vnD3D9LuminanceFromRGBA(&out[x], &reinterpret_cast<const VnRGBA *>(in)[x], d3dFormat);
        }
    }
    return 1;
}

void WriteIndexed(VnRaster *raster, const VnImage *image)
{
    // Indices go over unchanged. With the palette below, a 4-bit image brings 16 entries and an
    // 8-bit one 256; the rest of the raster's palette stays as it was.
    CopyIndices(raster->pixels, raster->stride, image->pixels, image->stride, raster->width, raster->height);
    // The palette belongs to the whole raster: only level 0 brings it.
    if (VnD3D9RasterGetExt(raster)->lockedLevel == 0 && raster->palette)
        std::memcpy(raster->palette, image->palette, static_cast<size_t>(1 << image->depth) * sizeof(VnRGBA));
}

// A palette of 1 << (raster depth) colours for a 32-bit image, and the image
// as indices into it.
VnImage *Quantise(const VnImage *image, VnInt32 colours)
{
    // Depth 8 is used even for 16 colours, because WriteIndexed expects one index per byte. The
    // caller owns the returned image and must destroy it; null means failure.
    VnImage *indexed = VnImageCreate(image->width, image->height, 8);
    if (!indexed)
        return nullptr;
    if (!VnImageAllocatePixels(indexed))
    {
        VnImageDestroy(indexed);
        return nullptr;
    }
    // WriteIndexed later copies all 256 entries, so those beyond `colours` must hold a defined
    // value.
    std::memset(indexed->palette, 0, 256 * sizeof(VnRGBA));
    VnPalQuantizer quant;
    // Without its tree the quantiser would leave the indices unwritten.
    if (!_vnPalQuantInit(&quant))
    {
        VnImageDestroy(indexed);
        return nullptr;
    }
    // The order matters: adding the image fills the tree, resolving makes the palette from it, and
    // only then can pixels be matched to palette entries. The tree is given up after the matching.
    _vnPalQuantAddImage(&quant, image, 1.0f);
    _vnPalQuantResolvePalette(indexed->palette, colours, &quant);
    // Depth 8 with pack 0 writes one index per byte, whereas depth 4 with pack 1 would put two in
    // each.
    _vnPalQuantMatchImage(indexed->pixels, indexed->stride, 8, 0, &quant, image);
    _vnPalQuantTerm(&quant);
    return indexed;
}

VnBool WritePalettised(VnRaster *raster, const VnImage *image)
{
    // Indexed images keep their own palette and indices, so no colours are quantised for them.
    if (image->depth != 32)
    {
        WriteIndexed(raster, image);
        return 1;
    }
    // A 4-bit palette holds 16 colours whatever the depth of its storage.
    const VnInt32 colours = (raster->format & (vnRASTERFORMATPAL4 >> 8)) ? 16 : 1 << raster->depth;
    VnImage *indexed = Quantise(image, colours);
    if (!indexed)
        return 0;
    VnD3D9RasterExt *ext = VnD3D9RasterGetExt(raster);
    // When the format found for the quantised image is 888, the raster switches to it as well. The
    // format byte and the alpha byte change together so that they agree, and the bits outside the
    // pixel format, such as the palette flags, are kept.
    if (ext->alpha && (_vnD3D9ImageFindFormat(indexed) & vnRASTERFORMATPIXELFORMATMASK) == vnRASTERFORMAT888)
    {
        raster->format = static_cast<VnUInt8>((raster->format & ~(vnRASTERFORMATPIXELFORMATMASK >> 8)) |
                                              (vnRASTERFORMAT888 >> 8));
        ext->alpha = 0;
    }
    // Done after the format change, and the temporary image can go at once because WriteIndexed
    // copies both indices and palette.
    WriteIndexed(raster, indexed);
    VnImageDestroy(indexed);
    return 1;
}

VnBool Write8(VnRaster *raster, const VnImage *image, D3DFORMAT d3dFormat)
{
    if (IsPalettised(raster))
        return WritePalettised(raster, image);
    return WriteLuminance(raster, image, d3dFormat);
}

VnBool Write16(VnRaster *raster, const VnImage *image, D3DFORMAT d3dFormat)
{
    // The writer is looked up before the pixel loop, so an unsupported format leaves the pixels
    // untouched.
    const VnD3D9PixelWriter writer = _vnD3D9FindPixelWriter(d3dFormat);
    if (!writer)
        return Fail(vnERRORRASTERFORMAT);
    WritePixels(raster, image, writer, 2);
    return 1;
}

// The unused top byte is filled with 0xFF: red 0x12, green 0x34, blue 0x56 give 0xFF123456.
VnUInt32 Write888(const VnRGBA &c) { return 0xFF000000u | (VnUInt32(c.red) << 16) | (VnUInt32(c.green) << 8) | c.blue; }
VnUInt32 Write8888(const VnRGBA &c)
{
    return (VnUInt32(c.alpha) << 24) | (VnUInt32(c.red) << 16) | (VnUInt32(c.green) << 8) | c.blue;
}

VnBool Write32(VnRaster *raster, const VnImage *image, D3DFORMAT d3dFormat)
{
    const VnInt32 format = FormatNumber(raster);
    VnD3D9PixelWriter writer;
    VnUInt8 alpha;
    // The two common formats use the local writers; every other format is looked up by its
    // Direct3D format.
    if (format == vnRASTERFORMAT888)
    {
        writer = Write888;
        alpha = 0;
    }
    else if (format == vnRASTERFORMAT8888)
    {
        writer = Write8888;
        alpha = 1;
    }
    else
    {
        writer = _vnD3D9FindPixelWriter(d3dFormat);
        // The alpha byte follows whether the format keeps alpha at all.
        alpha = _vnD3D9RasterReverseRow(d3dFormat).alpha;
    }
    if (!writer)
        return Fail(vnERRORRASTERFORMAT);
    // The size is 4 bytes at depth 32 and 3 at depth 24, where StorePixel leaves out the top byte.
    WritePixels(raster, image, writer, raster->depth / 8);
    // Setting goes through SetAlpha and so reaches the top-level raster, while clearing touches
    // this raster alone, for the reason given at SetAlpha.
    if (alpha)
        SetAlpha(raster, 1);
    else
        VnD3D9RasterGetExt(raster)->alpha = 0;
    return 1;
}

VnBool WriteByDepth(VnRaster *raster, const VnImage *image, D3DFORMAT d3dFormat)
{
    switch (raster->depth)
    {
    // Depths 4 and 8 share a path because both store one byte per pixel.
    case 4:
    case 8: return Write8(raster, image, d3dFormat);
    case 16: return Write16(raster, image, d3dFormat);
    case 24:
    case 32: return Write32(raster, image, d3dFormat);
    case 64:
    case 128: return 1;
    default: return Fail(vnERRORCONVERTDEPTH);
    }
}

VnBool LockForWriting(TakenLocks *locks, VnRaster *raster, const VnD3D9RasterExt *topExt)
{
    // An existing lock counts only if it includes writing; otherwise a new one is requested for
    // level 0.
    if (!(raster->privateFlags & vnRASTERPIXELLOCKEDWRITE))
    {
        if (!VnRasterLock(raster, 0, kConvertWriteLock))
            return Fail(vnERRORRASTERLOCK);
        locks->pixels = true;
    }
    // No palette lock is needed when the raster has no palette or when the caller already holds it
    // for writing.
    if (!IsPalettised(raster) || !topExt->palette || (raster->privateFlags & vnRASTERPALETTELOCKEDWRITE))
        return 1;
    // Locking the palette again would end the caller's read lock with ours.
    if (raster->privateFlags & vnRASTERPALETTELOCKED)
        return Fail(vnERRORRASTERLOCK);
    if (!VnRasterLockPalette(raster, kConvertWriteLock))
        return Fail(vnERRORRASTERLOCK);
    locks->palette = true;
    return 1;
}

VnBool ImageHasPixels(const VnImage *image)
{
    // Run before the alpha byte is set or anything is resampled, so an unusable image leaves the
    // raster unchanged.
    if (image->depth != 4 && image->depth != 8 && image->depth != 32)
        return Fail(vnERRORCONVERTDEPTH);
    if (!image->pixels || (image->depth != 32 && !image->palette))
        return Fail(vnERRORNULLARG);
    return 1;
}
} // namespace

void _vnD3D9GetFormatCaps(VnD3D9FormatCaps *caps)
{
    // Without a Direct3D object every capability is false, and the short-circuit keeps the queries
    // from being made at all.
    const bool device = _vnD3D9Object != nullptr;
    caps->deep = device && _vnD3D9GetBackBufferDepth() > 16;
    caps->textureA8R8G8B8 = device && _vnD3D9CheckTextureFormat(D3DFMT_A8R8G8B8);
    caps->textureA4R4G4B4 = device && _vnD3D9CheckTextureFormat(D3DFMT_A4R4G4B4);
    caps->textureX8R8G8B8 = device && _vnD3D9CheckTextureFormat(D3DFMT_X8R8G8B8);
}

void _vnD3D9GetSizeCaps(VnD3D9SizeCaps *caps)
{
    const D3DCAPS9 *d3dCaps = VnD3D9GetCaps();
    // Cleared first, so callers see zero limits and false flags when there are no device
    // capabilities.
    std::memset(caps, 0, sizeof(*caps));
    if (!d3dCaps)
        return;
    caps->maxTextureWidth = static_cast<VnInt32>(d3dCaps->MaxTextureWidth);
    caps->maxTextureHeight = static_cast<VnInt32>(d3dCaps->MaxTextureHeight);
    caps->pow2 = (d3dCaps->TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    caps->nonPow2Conditional = (d3dCaps->TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
    caps->squareOnly = (d3dCaps->TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
}

VnInt32 _vnD3D9ImageFindFormat(const VnImage *image)
{
    VnD3D9FormatCaps caps;
    _vnD3D9GetFormatCaps(&caps);
    return _vnD3D9ImageFindFormatFor(image, &caps);
}

VnInt32 _vnD3D9ImageGetFromRaster(void *imageObject, void *rasterObject, VnInt32)
{
    VnImage *image = static_cast<VnImage *>(imageObject);
    VnRaster *raster = static_cast<VnRaster *>(rasterObject);
    if (!image || !raster)
        return Fail(vnERRORNULLARG);
    VnD3D9RasterExt *topExt = TopExt(raster);
    // Compression is judged on the top-level raster, where the format is kept, so a sub-raster of
    // a compressed raster is refused too.
    if (_vnD3D9RasterIsCompressed(_vnD3D9RasterGetTopLevel(raster)))
        return FailWith(kFromCompressed);
    TakenLocks locks = {raster, false, false};
    // A failed lock skips the conversion, but ReleaseLocks runs either way because a pixel lock
    // may already have been taken.
    const VnBool ok = LockForReading(&locks, raster, topExt) && ConvertToImage(image, raster, topExt);
    ReleaseLocks(locks);
    return ok;
}

VnInt32 _vnD3D9RasterSetFromImage(void *rasterObject, void *imageObject, VnInt32)
{
    VnRaster *raster = static_cast<VnRaster *>(rasterObject);
    VnImage *image = static_cast<VnImage *>(imageObject);
    if (!image || !raster)
        return Fail(vnERRORNULLARG);
    VnD3D9RasterExt *topExt = TopExt(raster);
    if (_vnD3D9RasterIsCompressed(_vnD3D9RasterGetTopLevel(raster)))
        return FailWith(kToCompressed);
    if (!ImageHasPixels(image))
        return 0;
    const D3DFORMAT d3dFormat = topExt->d3dFormat;
    // Must precede the writers: WritePalettised tests this alpha byte, and both it and Write32 may
    // replace it.
    SetAlpha(raster, AlphaBeforeWriting(raster, image, d3dFormat));
    VnImage *resampled = nullptr;
    // From here `image` refers to the resampled copy; the caller's image is not changed and the
    // copy is destroyed before returning.
    if (image->width != raster->width || image->height != raster->height)
    {
        resampled = VnImageCreateResample(image, raster->width, raster->height);
        if (!resampled)
            return 0;
        image = resampled;
    }
    TakenLocks locks = {raster, false, false};
    // Locking can change the size the raster shows, which is why the sizes are compared again
    // afterwards.
    VnBool ok = LockForWriting(&locks, raster, topExt);
    // A level locked by the caller may be smaller than the image made for it.
    if (ok && (image->width != raster->width || image->height != raster->height))
        ok = Fail(vnERRORIMAGESIZE);
    if (ok)
        ok = WriteByDepth(raster, image, d3dFormat);
    // Reached on success and failure alike, so neither the locks nor the resampled image outlive
    // the call.
    ReleaseLocks(locks);
    if (resampled)
        VnImageDestroy(resampled);
    return ok;
}

VnInt32 _vnD3D9ImageFindRasterFormat(void *scratchObject, void *imageObject, VnInt32 flags)
{
    VnRaster *scratch = static_cast<VnRaster *>(scratchObject);
    const VnImage *image = static_cast<const VnImage *>(imageObject);
    if (!scratch || !image)
        return Fail(vnERRORNULLARG);
    VnD3D9FormatCaps formatCaps;
    VnD3D9SizeCaps sizeCaps;
    _vnD3D9GetFormatCaps(&formatCaps);
    _vnD3D9GetSizeCaps(&sizeCaps);
    VnInt32 width = 0, height = 0, request = 0;
    // Works out size and format from the image, the flags and the device limits. If it fails, the
    // scratch raster has not been modified.
    if (!_vnD3D9ImageRasterRequest(&width, &height, &request, image, flags, &formatCaps, &sizeCaps))
        return 0;
    // The scratch raster receives the size and a depth of 0 before the format is set on it, and
    // the result of that last step is returned.
    scratch->width = width;
    scratch->height = height;
    scratch->depth = 0;
    return _vnD3D9RasterSetFormat(scratch, request);
}

void _vnD3D9ConvertInstallStandards(VnStandardFunction *table)
{
    // Only these five slots are written; the rest of the table keeps its contents.
    table[vnSTANDARDRGBTOPIXEL] = _vnD3D9StdRGBToPixel;
    table[vnSTANDARDPIXELTORGB] = _vnD3D9StdPixelToRGB;
    table[vnSTANDARDIMAGEGETRASTER] = _vnD3D9ImageGetFromRaster;
    table[vnSTANDARDRASTERSETIMAGE] = _vnD3D9RasterSetFromImage;
    table[vnSTANDARDIMAGEFINDRASTERFORMAT] = _vnD3D9ImageFindRasterFormat;
}
