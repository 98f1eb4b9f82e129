// Images, the image path, the image-format registry and gamma tables.
#include "vnsdk/src/baimage.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "vnsdk/os/win/osintf.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/bamodules.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamemory.h"

namespace
{
// Holds device-independent images, their masks and gamma, and the search that turns a bare name
// into a file and hands it to a registered reader. The shared state is one ImageModule block
// inside the engine instance, reached through Module(), so creating images, setting gamma, and
// path or format calls work only between _vnImageModuleOpen and _vnImageModuleClose. An image
// begins as a record from a free list and gets pixels in a second step, either its own block or a
// caller's buffer; vnIMAGEALLOCATED tells the two apart. VnImageRead ties the parts together:
// extension to format, format to reader, path to file name, then an optional mask written into
// alpha.
constexpr VnUInt32 kHintImage = 0x30018;
constexpr VnUInt32 kHintFormat = 0x30406;
constexpr VnUInt32 kHintPath = 0x1040406;
constexpr VnUInt32 kHintScratch = 0x1040018;
constexpr size_t kInitialBuffer = 256;
constexpr size_t kExtensionSpare = 20;
// Pixel blocks stay addressable by i32 strides and offsets.
constexpr VnInt64 kMaxPixelBlock = 0x7FFFFFFF;

// Lives at moduleOffset within the engine instance. Open zeroes it before use and Close zeroes it
// again, so null pointers and zero sizes mean closed or not yet built.
struct ImageModule
{
    VnFreeList *imageFreeList;
    // Storage for the list header itself, passed to the create call so that the header sits inside
    // the module block.
    VnFreeList imageFreeListRecord;
    VnFreeList *formatFreeList;
    VnFreeList formatFreeListRecord;
    // Search path with entries separated by ';'. pathSize is the capacity of the buffer, not the
    // length of the string.
    char *path;
    size_t pathSize;
    VnUInt8 gammaTable[256];
    VnUInt8 inverseGammaTable[256];
    VnReal gamma;
    // Work buffer in which candidate file names are built. Every search shares it, so a name in it
    // lasts only until the next one is built.
    char *scratch;
    size_t scratchSize;
    // Head of the format chain. New records go in front, so a walk meets the latest registration
    // first.
    VnImageFormat *formats;
};

// Stays -1 until the first successful open. Close leaves it set, and the open count is what then
// makes Module() return null.
VnInt32 moduleOffset = -1;
VnInt32 moduleOpenCount = 0;

// The gate to the shared state: callers must test for null, which means the module is not open.
ImageModule *Module()
{
    if (moduleOpenCount <= 0 || moduleOffset < 0)
        return nullptr;
    return VnEngineGetModuleData<ImageModule>(moduleOffset);
}

void RecordError(VnInt32 code) { _vnErrorRecord(vnIDCORE, code); }

bool HasPalette(VnInt32 depth) { return depth == 4 || depth == 8; }
VnInt32 PaletteEntries(VnInt32 depth) { return 1 << depth; }
// Bytes of real pixel data in a row, without the padding that stride may add. Depth rounds up to
// whole bytes, so a 4-bit image uses one byte per pixel: width 10 gives 10 bytes at depth 4 or 8
// and 40 at depth 32.
VnInt32 RowBytes(const VnImage *image) { return (image->depth + 7) / 8 * image->width; }

// Clamps to 0..255 before the cast, because converting an out-of-range float to a byte is
// undefined in C++. It truncates, so the caller adds 0.5 to get rounding.
VnUInt8 TableValue(float v)
{
    // A gamma of zero or below would push values outside the byte.
    const float t = std::trunc(v);
    // Written as a negated test so that NaN, which fails every comparison, also ends up as 0.
    if (!(t > 0.0f))
        return 0;
    if (t >= 255.0f)
        return 255;
    return static_cast<VnUInt8>(t);
}

// Fills both tables from one exponent: the forward table uses 1/gamma, the inverse uses gamma.
// With gamma 2, index 64 is x = 0.251; its root gives 127.75 + 0.5, stored as 128, and its square
// gives 16.06 + 0.5, stored as 16. Gamma 1 maps every index to itself.
void BuildGammaTables(ImageModule *m, VnReal gamma)
{
    m->gamma = gamma;
    m->gammaTable[0] = m->inverseGammaTable[0] = 0;
    const float step = 1.0f / 255.0f;
    for (int i = 1; i < 256; ++i)
    {
        const float x = static_cast<float>(i) * step;
        m->gammaTable[i] = TableValue(255.0f * std::pow(x, 1.0f / gamma) + 0.5f);
        m->inverseGammaTable[i] = TableValue(255.0f * std::pow(x, gamma) + 0.5f);
    }
}

// Grows one of the module's character buffers to hold `needed` bytes.
bool Reserve(char **buffer, size_t *size, size_t needed, VnUInt32 hint)
{
    // Buffers never shrink, and a request that already fits leaves the pointer unchanged.
    if (needed <= *size)
        return true;
    // The result goes to a local first, so that on failure the module keeps its old buffer and
    // matching size.
    char *grown = static_cast<char *>(vnRealloc(*buffer, needed, hint));
    if (!grown)
    {
        RecordError(_vnerror(vnERRORMEMORY, needed));
        return false;
    }
    *buffer = grown;
    *size = needed;
    return true;
}

// Writes the dot itself, so the extension is passed without one: "Bmp" becomes ".bmp" or ".BMP".
// The output must have room for 20 bytes: dot, at most 18 characters and the terminator; anything
// longer is cut. Only ASCII letters change case, independent of locale.
void MakeExtension(char *out, const char *extension, bool upper)
{
    out[0] = '.';
    size_t n = 0;
    for (; n < 18 && extension[n]; ++n)
    {
        char c = extension[n];
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        out[n + 1] = c;
    }
    out[n + 1] = '\0';
}

// The extension of a file name: from its last '.' after the last ':', '/'
// and '\'.
const char *NameExtension(const char *name)
{
    const char *dot = nullptr;
    for (const char *p = name; *p; ++p)
    {
        // A separator discards any dot seen so far, so "maps.old/wood" has no extension while
        // "maps.old/wood.png" yields ".png".
        if (*p == ':' || *p == '/' || *p == '\\')
            dot = nullptr;
        else if (*p == '.')
            dot = p;
    }
    return dot;
}

// Absolute for the engine (backslash or drive letter), or a POSIX absolute
// path on this platform.
bool NameIsAbsolute(const char *name) { return _vnOsPathIsAbsolute(name) || name[0] == '/'; }

// Calls `visit` with each file name to try for `name` + `suffix` along the
// image path, until it returns true. False also when a name cannot be built.
template <typename Visit>
bool ForEachCandidate(ImageModule *m, const char *name, const char *suffix, Visit visit)
{
    // Entry, name and suffix are joined with nothing between them, so a path entry must end in its
    // own separator. With path "tex/;maps/", name "wood" and suffix ".png", the visitor sees
    // "tex/wood.png" and then "maps/wood.png". An empty entry, as after a trailing ';', tries the
    // plain name. The visitor must not change the path, since the walk keeps a pointer into it.
    const size_t nameLength = std::strlen(name);
    const size_t suffixLength = std::strlen(suffix);
    const char *path = m->path ? m->path : "";
    // An absolute name ignores the path, and an empty path leaves nothing to prepend; both get a
    // single try with the name as given.
    if (NameIsAbsolute(name) || path[0] == '\0')
    {
        if (!Reserve(&m->scratch, &m->scratchSize, nameLength + suffixLength + 1, kHintScratch))
            return false;
        std::memcpy(m->scratch, name, nameLength);
        std::memcpy(m->scratch + nameLength, suffix, suffixLength + 1);
        return visit(m->scratch);
    }
    const char *entry = path;
    while (true)
    {
        const char *end = std::strchr(entry, ';');
        const size_t entryLength = end ? static_cast<size_t>(end - entry) : std::strlen(entry);
        const size_t needed = entryLength + nameLength + suffixLength + 1 + kExtensionSpare;
        if (!Reserve(&m->scratch, &m->scratchSize, needed, kHintScratch))
            return false;
        std::memcpy(m->scratch, entry, entryLength);
        std::memcpy(m->scratch + entryLength, name, nameLength);
        std::memcpy(m->scratch + entryLength + nameLength, suffix, suffixLength + 1);
        if (visit(m->scratch))
            return true;
        if (!end)
            return false;
        entry = end + 1;
    }
}

// The palette entry of an index; an index beyond the palette (a 4-bit image
// holds 16 entries) names none and reads as transparent black.
VnRGBA PaletteColour(const VnImage *image, VnUInt8 index)
{
    if (index >= PaletteEntries(image->depth))
        return {0, 0, 0, 0};
    return image->palette[index];
}

void ConvertIndexedTo32(VnImage *dest, const VnImage *source)
{
    for (VnInt32 y = 0; y < source->height; ++y)
    {
        // Each side steps by its own stride, since a caller's buffer may be padded differently.
        // The offset is computed in size_t so that large images do not overflow 32 bits.
        const VnUInt8 *in = source->pixels + static_cast<size_t>(y) * source->stride;
        VnRGBA *out = reinterpret_cast<VnRGBA *>(dest->pixels + static_cast<size_t>(y) * dest->stride);
        for (VnInt32 x = 0; x < source->width; ++x)
            out[x] = PaletteColour(source, in[x]);
    }
}

// The brightest channel serves as the mask strength: (200, 50, 10) gives 200.
VnUInt8 MaxRGB(const VnRGBA &c)
{
    VnUInt8 v = c.red > c.green ? c.red : c.green;
    return v > c.blue ? v : c.blue;
}

// Turns a 4- or 8-bit image into a 32-bit one in place.
bool PromoteTo32(VnImage *image)
{
    // The indexed pixels and palette are saved in a temporary image first, because the image's own
    // block is released before the larger one is requested.
    VnImage *copy = VnImageCreate(image->width, image->height, image->depth);
    if (!copy)
        return false;
    if (!VnImageAllocatePixels(copy) || !VnImageCopy(copy, image))
    {
        VnImageDestroy(copy);
        return false;
    }
    const VnUInt32 gammaFlag = image->flags & vnIMAGEGAMMACORRECTED;
    const VnInt32 oldDepth = image->depth;
    // Frees the block only if the image owns it; a caller's buffer is merely detached. Either way
    // the image owns its new 32-bit block afterwards.
    VnImageFreePixels(image);
    image->depth = 32;
    if (!VnImageAllocatePixels(image))
    {
        // Put the indexed pixels back so the caller's image is intact.
        image->depth = oldDepth;
        if (VnImageAllocatePixels(image))
            VnImageCopy(image, copy);
        VnImageDestroy(copy);
        return false;
    }
    ConvertIndexedTo32(image, copy);
    image->flags = (image->flags & ~vnIMAGEGAMMACORRECTED) | gammaFlag;
    VnImageDestroy(copy);
    return true;
}

// Alpha comes straight from a 32-bit pixel or through the palette for an indexed mask. The caller
// has already checked that the pixels, and the palette where needed, exist.
VnUInt8 MaskAlpha(const VnImage *mask, VnInt32 x, VnInt32 y)
{
    const VnUInt8 *row = mask->pixels + static_cast<size_t>(y) * mask->stride;
    if (mask->depth == 32)
        return reinterpret_cast<const VnRGBA *>(row)[x].alpha;
    return PaletteColour(mask, row[x]).alpha;
}
} // namespace

// sizeOfStruct starts at the bare VnImage size. Open reads it once to set the record size of the
// image free list, so extension blocks have to be registered before the module opens.
VnPluginRegistry vnImageTKList = {sizeof(VnImage), sizeof(VnImage), 0, nullptr, nullptr};

VnInt32 VnImageRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                              VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB)
{
    return _vnPluginRegistryAddPlugin(&vnImageTKList, size, pluginID, constructCB, destructCB, copyCB);
}

VnInt32 VnImageGetPluginOffset(VnUInt32 pluginID) { return _vnPluginRegistryGetPluginOffset(&vnImageTKList, pluginID); }

// ---- Records and pixels ----------------------------------------------------------
VnImage *VnImageCreate(VnInt32 width, VnInt32 height, VnInt32 depth)
{
    // Makes the record only. Width, height and depth are stored unchecked, and
    // VnImageAllocatePixels is where impossible values are refused.
    ImageModule *m = Module();
    if (!m)
    {
        RecordError(_vnerror(vnERRORNOTSTARTED));
        return nullptr;
    }
    VnImage *image = static_cast<VnImage *>(vnFreeListAlloc(m->imageFreeList, kHintImage));
    if (!image)
    {
        RecordError(_vnerror(vnERRORMEMORY, vnImageTKList.sizeOfStruct));
        return nullptr;
    }
    image->flags = 0;
    image->width = width;
    image->height = height;
    image->depth = depth;
    image->stride = 0;
    image->pixels = nullptr;
    image->palette = nullptr;
    // Runs after the core fields are set, so plugin constructors see a complete image without
    // pixels.
    _vnPluginRegistryInitObject(&vnImageTKList, image);
    return image;
}

VnBool VnImageDestroy(VnImage *image)
{
    if (!image)
        return 0;
    // Pixels set by the caller are left alone; only a block owned by the image is freed.
    if (image->flags & vnIMAGEALLOCATED)
        VnImageFreePixels(image);
    _vnPluginRegistryDeInitObject(&vnImageTKList, image);
    // With the module closed there is no free list to return the record to, so that step is
    // skipped.
    if (ImageModule *m = Module())
        vnFreeListFree(m->imageFreeList, image);
    return 1;
}

// Pixels and palette share one block, the palette directly behind the last row, so a single free
// releases both. A 5 x 2 image at depth 8 has stride 8, 16 pixel bytes and 1024 palette bytes:
// 1040 in all, palette at offset 16. An image that already owns a block must have it freed first,
// since the pointer is simply replaced.
VnImage *VnImageAllocatePixels(VnImage *image)
{
    // Sizes may come from files: work in 64 bits and refuse what cannot be
    // addressed rather than wrap.
    const VnInt64 rowBytes = static_cast<VnInt64>((image->depth + 7) / 8) * image->width;
    // Rounds up to a multiple of 4, so 5 bytes become 8. This also keeps the palette behind the
    // rows on a 4-byte boundary.
    const VnInt64 stride = (rowBytes + 3) & ~VnInt64(3);
    const VnInt64 paletteBytes = HasPalette(image->depth) ? 4 * PaletteEntries(image->depth) : 0;
    // The size limit is tested by division, so the product is formed only once it is known to fit;
    // a zero height is accepted before it could become the divisor. At depth 8, 65536 x 65536
    // fails because only 32767 rows of that stride fit.
    const bool valid = image->width >= 0 && image->height >= 0 && image->depth > 0 && stride <= kMaxPixelBlock &&
                       (image->height == 0 || stride <= (kMaxPixelBlock - paletteBytes) / image->height);
    const VnInt64 total = valid ? stride * image->height + paletteBytes : 0;
    // An image with no rows or no columns may need 0 bytes. Asking for 1 keeps a null result
    // meaning failure.
    VnUInt8 *block = valid ? static_cast<VnUInt8 *>(vnMalloc(total > 0 ? static_cast<size_t>(total) : 1, kHintImage))
                           : nullptr;
    if (!block)
    {
        RecordError(_vnerror(vnERRORMEMORY, total));
        return nullptr;
    }
    image->stride = static_cast<VnInt32>(stride);
    image->pixels = block;
    image->palette = paletteBytes ? reinterpret_cast<VnRGBA *>(block + stride * image->height) : nullptr;
    image->flags |= vnIMAGEALLOCATED;
    return image;
}

VnImage *VnImageFreePixels(VnImage *image)
{
    if (image->flags & vnIMAGEALLOCATED)
        vnFree(image->pixels);
    // Cleared whether or not the block was owned, so no pointer to freed or foreign memory
    // remains. The palette needs no free of its own.
    image->pixels = nullptr;
    image->palette = nullptr;
    image->flags &= ~vnIMAGEALLOCATED;
    return image;
}

// Copies between equal depths, from 4 to 8 bits, and from indexed to 32 bits; other pairs are a
// format error. Sizes must match, as nothing is scaled. All checks come before the first write, so
// a null return leaves dest as it was.
VnImage *VnImageCopy(VnImage *dest, const VnImage *source)
{
    if (dest->width != source->width || dest->height != source->height)
    {
        RecordError(_vnerror(vnERRORIMAGESIZE));
        return nullptr;
    }
    if (!dest->pixels || !source->pixels)
    {
        RecordError(_vnerror(vnERRORNULLARG));
        return nullptr;
    }
    const VnInt32 sd = source->depth;
    const VnInt32 dd = dest->depth;
    if (sd == dd)
    {
        // A palette missing on either side is not an error here; the index bytes are still copied.
        if (dest->palette && source->palette && HasPalette(sd))
            std::memcpy(dest->palette, source->palette, sizeof(VnRGBA) * PaletteEntries(sd));
        // Only the pixel bytes are copied, row by row, because the two strides may differ and
        // padding carries no data.
        const size_t bytes = static_cast<size_t>(RowBytes(source));
        for (VnInt32 y = 0; y < source->height; ++y)
            std::memcpy(dest->pixels + static_cast<size_t>(y) * dest->stride,
                        source->pixels + static_cast<size_t>(y) * source->stride, bytes);
    }
    else if (sd == 4 && dd == 8)
    {
        // Both depths store one index per byte, so the rows need no conversion.
        for (VnInt32 y = 0; y < source->height; ++y)
            std::memcpy(dest->pixels + static_cast<size_t>(y) * dest->stride,
                        source->pixels + static_cast<size_t>(y) * source->stride, static_cast<size_t>(source->width));
    }
    else if (HasPalette(sd) && dd == 32)
    {
        if (!source->palette)
        {
            RecordError(_vnerror(vnERRORNULLARG));
            return nullptr;
        }
        ConvertIndexedTo32(dest, source);
    }
    else
    {
        RecordError(_vnerror(vnERRORIMAGEFORMAT));
        return nullptr;
    }
    // The flag describes the pixel values, so dest takes it from source and loses its own;
    // ownership of the block stays as it was.
    dest->flags = (dest->flags & ~vnIMAGEGAMMACORRECTED) | (source->flags & vnIMAGEGAMMACORRECTED);
    return dest;
}

// ---- Masks -----------------------------------------------------------------------
VnImage *VnImageMakeMask(VnImage *image)
{
    // For an indexed image changing the palette is enough, as the pixels look up their alpha
    // there. Colours are kept and any former alpha is overwritten. An image that fits neither
    // branch is returned unchanged, without an error.
    if (HasPalette(image->depth) && image->palette)
    {
        for (VnInt32 i = 0; i < PaletteEntries(image->depth); ++i)
            image->palette[i].alpha = MaxRGB(image->palette[i]);
    }
    else if (image->depth == 32 && image->pixels)
    {
        for (VnInt32 y = 0; y < image->height; ++y)
        {
            VnRGBA *row = reinterpret_cast<VnRGBA *>(image->pixels + static_cast<size_t>(y) * image->stride);
            for (VnInt32 x = 0; x < image->width; ++x)
                row[x].alpha = MaxRGB(row[x]);
        }
    }
    return image;
}

VnImage *VnImageApplyMask(VnImage *image, const VnImage *mask)
{
    // Works on image in place and only reads the mask. Mask and sizes are checked before any
    // promotion, so a bad mask does not cost the image its indexed form.
    if (image->width != mask->width || image->height != mask->height)
    {
        RecordError(_vnerror(vnERRORIMAGESIZE));
        return nullptr;
    }
    const bool maskUsable = (mask->depth == 32 && mask->pixels) || (HasPalette(mask->depth) && mask->pixels && mask->palette);
    if (!maskUsable || !image->pixels)
    {
        RecordError(_vnerror(HasPalette(mask->depth) || mask->depth == 32 ? vnERRORNULLARG : vnERRORIMAGEFORMAT));
        return nullptr;
    }
    // Two pixels sharing an index may need different alpha, which a palette cannot express, so an
    // indexed image becomes 32-bit. This replaces its pixels, palette and stride; pointers fetched
    // earlier no longer apply.
    if (HasPalette(image->depth))
    {
        if (!PromoteTo32(image))
            return nullptr;
    }
    else if (image->depth != 32)
    {
        RecordError(_vnerror(vnERRORIMAGEFORMAT));
        return nullptr;
    }
    for (VnInt32 y = 0; y < image->height; ++y)
    {
        VnRGBA *row = reinterpret_cast<VnRGBA *>(image->pixels + static_cast<size_t>(y) * image->stride);
        for (VnInt32 x = 0; x < image->width; ++x)
            row[x].alpha = MaskAlpha(mask, x, y);
    }
    return image;
}

// ---- Gamma -----------------------------------------------------------------------
VnBool VnImageSetGamma(VnReal gamma)
{
    // Rebuilds the tables only. Images corrected earlier keep their values, and a closed module
    // gives 0 without recording an error.
    ImageModule *m = Module();
    if (!m)
        return 0;
    BuildGammaTables(m, gamma);
    return 1;
}

VnReal VnImageGetGamma()
{
    const ImageModule *m = Module();
    // Reports 1.0, the neutral gamma, while the module is closed.
    return m ? m->gamma : 1.0f;
}

const VnUInt8 *_vnImageGetGammaTable()
{
    const ImageModule *m = Module();
    return m ? m->gammaTable : nullptr;
}

const VnUInt8 *_vnImageGetInverseGammaTable()
{
    const ImageModule *m = Module();
    return m ? m->inverseGammaTable : nullptr;
}

VnImage *VnImageGammaCorrect(VnImage *image)
{
    const ImageModule *m = Module();
    if (!m)
    {
        RecordError(_vnerror(vnERRORNOTSTARTED));
        return nullptr;
    }
    const VnUInt8 *t = m->gammaTable;
    // Alpha is left out because it is coverage, not light intensity.
    auto correct = [t](VnRGBA &c) {
        c.red = t[c.red];
        c.green = t[c.green];
        c.blue = t[c.blue];
    };
    // Indexed images are corrected through the palette alone, at most 256 entries whatever the
    // image size.
    if (HasPalette(image->depth))
    {
        if (!image->palette)
        {
            RecordError(_vnerror(vnERRORNULLARG));
            return nullptr;
        }
        for (VnInt32 i = 0; i < PaletteEntries(image->depth); ++i)
            correct(image->palette[i]);
    }
    else if (image->depth == 32)
    {
        if (!image->pixels)
        {
            RecordError(_vnerror(vnERRORNULLARG));
            return nullptr;
        }
        for (VnInt32 y = 0; y < image->height; ++y)
        {
            VnRGBA *row = reinterpret_cast<VnRGBA *>(image->pixels + static_cast<size_t>(y) * image->stride);
            for (VnInt32 x = 0; x < image->width; ++x)
                correct(row[x]);
        }
    }
    else
    {
        RecordError(_vnerror(vnERRORIMAGEDEPTH));
        return nullptr;
    }
    // The flag is set here but not tested on entry, so a second call runs the table over values
    // already corrected.
    image->flags |= vnIMAGEGAMMACORRECTED;
    return image;
}

// ---- Path and formats --------------------------------------------------------------
const char *VnImageSetPath(const char *path)
{
    ImageModule *m = Module();
    if (!m || !path)
    {
        RecordError(_vnerror(m ? vnERRORNULLARG : vnERRORNOTSTARTED));
        return nullptr;
    }
    const size_t length = std::strlen(path);
    if (!Reserve(&m->path, &m->pathSize, length + 1, kHintPath))
        return nullptr;
    // The argument may be the module's own buffer, as returned by VnImageGetPath, or a tail of it,
    // so the ranges can overlap. Such a string already fits, so Reserve does not move the buffer
    // under it.
    std::memmove(m->path, path, length + 1);
    return m->path;
}

const char *VnImageGetPath()
{
    const ImageModule *m = Module();
    return m && m->path ? m->path : "";
}

// Registering an extension again updates its record instead of adding another, and case makes no
// difference: "PNG" and "png" meet in ".png". A null callback leaves the earlier one in place, so
// reader and writer can be registered separately.
VnBool VnImageRegisterImageFormat(const char *extension, VnImageCallBackRead imageRead,
                                  VnImageCallBackWrite imageWrite)
{
    ImageModule *m = Module();
    if (!m || !extension)
    {
        RecordError(_vnerror(m ? vnERRORNULLARG : vnERRORNOTSTARTED));
        return 0;
    }
    char lower[20];
    MakeExtension(lower, extension, false);
    VnImageFormat *format = m->formats;
    while (format && std::strcmp(format->lowerExtension, lower) != 0)
        format = format->nextFormat;
    if (!format)
    {
        format = static_cast<VnImageFormat *>(vnFreeListAlloc(m->formatFreeList, kHintFormat));
        if (!format)
        {
            RecordError(_vnerror(vnERRORMEMORY, sizeof(VnImageFormat)));
            return 0;
        }
        std::memcpy(format->lowerExtension, lower, sizeof(lower));
        MakeExtension(format->upperExtension, extension, true);
        // Records come from a free list, so both callbacks are cleared explicitly; a null one
        // marks that direction as unsupported.
        format->imageRead = nullptr;
        format->imageWrite = nullptr;
        format->nextFormat = m->formats;
        m->formats = format;
    }
    if (imageRead)
        format->imageRead = imageRead;
    if (imageWrite)
        format->imageWrite = imageWrite;
    return 1;
}

const VnImageFormat *_vnImageFindFormat(const char *extension)
{
    const ImageModule *m = Module();
    if (!m || !extension)
        return nullptr;
    // Overlong input is rejected before copying: with its dot and terminator the text must fit 24
    // bytes.
    char dotted[24];
    if (extension[0] == '.')
    {
        if (std::strlen(extension) >= sizeof(dotted))
            return nullptr;
        std::memcpy(dotted, extension, std::strlen(extension) + 1);
    }
    else
    {
        if (std::strlen(extension) + 1 >= sizeof(dotted))
            return nullptr;
        dotted[0] = '.';
        std::memcpy(dotted + 1, extension, std::strlen(extension) + 1);
    }
    // Matches one of the two stored spellings exactly. ".png" and ".PNG" are found, but a mixed
    // "Png" is not.
    for (const VnImageFormat *f = m->formats; f; f = f->nextFormat)
        if (std::strcmp(f->lowerExtension, dotted) == 0 || std::strcmp(f->upperExtension, dotted) == 0)
            return f;
    return nullptr;
}

// Needs an extension in the name to choose the reader; without one, or with no reader registered,
// it returns null and records no error itself.
VnImage *_vnImageReadByExtension(const char *imageName)
{
    ImageModule *m = Module();
    if (!m || !imageName)
        return nullptr;
    const char *extension = NameExtension(imageName);
    if (!extension)
        return nullptr;
    const VnImageFormat *format = _vnImageFindFormat(extension);
    if (!format || !format->imageRead)
        return nullptr;
    VnImage *image = nullptr;
    const VnImageCallBackRead reader = format->imageRead;
    ForEachCandidate(m, imageName, "", [&](const char *fileName) {
        if (!vnInstance->fileFuncs.vnfexist(fileName))
            return false;
        // A file that exists but cannot be read does not end the search: returning false moves on
        // to the next path entry.
        image = reader(fileName);
        return image != nullptr;
    });
    return image;
}

VnImage *VnImageRead(const char *imageName, const char *maskName)
{
    VnImage *image = _vnImageReadByExtension(imageName);
    // A null or empty mask name means no mask, and the image is returned as read.
    if (!image || !maskName || !maskName[0])
        return image;
    VnImage *mask = _vnImageReadByExtension(maskName);
    // A requested mask that cannot be read fails the whole call, so the caller never gets an
    // unmasked image by surprise.
    if (!mask)
    {
        VnImageDestroy(image);
        return nullptr;
    }
    // Turns the mask picture's brightness into alpha, replacing whatever alpha its file held,
    // before that alpha is copied across.
    VnImageMakeMask(mask);
    VnImage *result = VnImageApplyMask(image, mask);
    // The mask is needed only for the copy, so it goes before the result is tested and neither
    // outcome leaks it.
    VnImageDestroy(mask);
    if (!result)
    {
        VnImageDestroy(image);
        return nullptr;
    }
    return image;
}

// Takes a name without extension and returns the first one that completes an existing file.
// Formats form the outer loop and path entries the inner one, so a newer format wins even when an
// older format's file lies earlier on the path. The result points into the format record and lasts
// until the module closes.
const char *_vnImageFindFileType(const char *imageName)
{
    ImageModule *m = Module();
    if (!m || !imageName)
        return nullptr;
    // The engine's own file layer matches names without regard to case, so
    // there a probe with the upper-case extension would only repeat the
    // lower-case one (a missing texture would pay for two more folder scans);
    // a host's file functions may tell the cases apart and get both.
    const bool caseBlind = vnInstance->fileFuncs.vnfopen == _vnOsFileOpen;
    for (const VnImageFormat *f = m->formats; f; f = f->nextFormat)
    {
        for (const char *extension : {f->lowerExtension, f->upperExtension})
        {
            // Compares addresses, not text: the loop list holds the two array pointers, so this
            // picks out the upper-case pass.
            if (caseBlind && extension == f->upperExtension)
                continue;
            const bool found = ForEachCandidate(m, imageName, extension, [](const char *fileName) {
                return vnInstance->fileFuncs.vnfexist(fileName) != 0;
            });
            if (found)
                return extension;
        }
    }
    return nullptr;
}

// ---- Module ----------------------------------------------------------------------
VnInt32 _vnImageModuleGetBlockSize() { return static_cast<VnInt32>(sizeof(ImageModule)); }

void *_vnImageModuleOpen(void *instance, VnInt32 offset, VnInt32 /*size*/)
{
    ImageModule *m = reinterpret_cast<ImageModule *>(static_cast<VnUInt8 *>(instance) + offset);
    std::memset(static_cast<void *>(m), 0, sizeof(*m));
    // Uses the size accumulated in the registry, so each record has room for its extension blocks
    // as well as the core fields.
    m->imageFreeList = VnFreeListCreateAndPreallocate(vnImageTKList.sizeOfStruct, 128, 4, 1,
                                                      &m->imageFreeListRecord, 0x40018);
    if (!m->imageFreeList)
        return nullptr;
    m->formatFreeList = VnFreeListCreateAndPreallocate(sizeof(VnImageFormat), 128, 4, 1,
                                                       &m->formatFreeListRecord, 0x40406);
    m->path = static_cast<char *>(vnMalloc(kInitialBuffer, kHintPath));
    m->scratch = static_cast<char *>(vnMalloc(kInitialBuffer, kHintScratch));
    // The three later allocations are tested together, so any of them may be null here and
    // whatever did succeed is undone.
    if (!m->formatFreeList || !m->path || !m->scratch)
    {
        vnFree(m->scratch);
        vnFree(m->path);
        if (m->formatFreeList)
            VnFreeListDestroy(m->formatFreeList);
        VnFreeListDestroy(m->imageFreeList);
        std::memset(static_cast<void *>(m), 0, sizeof(*m));
        RecordError(_vnerror(vnERRORMEMORY, kInitialBuffer));
        return nullptr;
    }
    m->path[0] = '\0';
    m->pathSize = kInitialBuffer;
    m->scratch[0] = '\0';
    m->scratchSize = kInitialBuffer;
    // Gamma 1 gives identity tables, so correction changes nothing until VnImageSetGamma is
    // called.
    BuildGammaTables(m, 1.0f);
    // Published last, after everything that can fail, so a failed open leaves Module() as it was.
    moduleOffset = offset;
    ++moduleOpenCount;
    return instance;
}

void *_vnImageModuleClose(void *instance, VnInt32 offset, VnInt32 /*size*/)
{
    ImageModule *m = reinterpret_cast<ImageModule *>(static_cast<VnUInt8 *>(instance) + offset);
    vnFree(m->scratch);
    vnFree(m->path);
    // The format records go back to their free list one by one, which must happen before that list
    // is destroyed. The next pointer is read first because the record is given up in the following
    // step.
    while (m->formats)
    {
        VnImageFormat *next = m->formats->nextFormat;
        vnFreeListFree(m->formatFreeList, m->formats);
        m->formats = next;
    }
    if (m->formatFreeList)
        VnFreeListDestroy(m->formatFreeList);
    if (m->imageFreeList)
        VnFreeListDestroy(m->imageFreeList);
    std::memset(static_cast<void *>(m), 0, sizeof(*m));
    // The guard keeps an unmatched close from driving the count below zero.
    if (moduleOpenCount > 0)
        --moduleOpenCount;
    return instance;
}

VnInt32 _vnImageModuleGetOpenCount() { return moduleOpenCount; }
