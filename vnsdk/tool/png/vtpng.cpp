// PNG reading and writing through libpng. libpng reports errors by a long
// jump, so the work under each jump buffer lives in its own function whose
// state is kept in a record of the caller's frame (never in locals that the
// jump would leave indeterminate), and holds no objects with destructors.
#include "vnsdk/tool/png/vtpng.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/src/plcore/bastubs.h"

namespace
{
constexpr VnUInt32 kHint = 0x3010D;
// Twice the largest texture any of our devices takes (a larger image still
// resamples down to it); headers beyond it are refused before anything is
// allocated for their pixels.
constexpr png_uint_32 kMaxImageSide = 8192;
// Ancillary chunks (text, palettes, profiles) are small in real files; a
// length beyond this is refused before it is allocated.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxCachedChunks = 256;
// Deflate packs at most about 1032 bytes into one, and the read transforms
// widen a row at most eightfold (1-bit samples to bytes): an image larger
// than this many times its file cannot be what the file holds.
constexpr VnUInt64 kMaxBytesPerFileByte = 8 * 1040;
constexpr VnUInt64 kSlackBytes = 64 * 1024;

void Fail(VnInt32 code) { _vnErrorRecord(vtIDPNGTOOLKIT, code); }

// libpng reports an over-long ancillary chunk only as a warning and then
// allocates its declared length: no buffer of libpng's may be larger than a
// chunk may be (image rows are the engine's own, allocated elsewhere).
png_voidp PngMalloc(png_structp, png_alloc_size_t size)
{
    return size > kMaxChunkBytes ? nullptr : vnMalloc(size, kHint);
}
void PngFree(png_structp, png_voidp pointer) { vnFree(pointer); }

void PngRead(png_structp png, png_bytep data, png_size_t length)
{
    VnStream *stream = static_cast<VnStream *>(png_get_io_ptr(png));
    if (!stream)
        png_error(png, "no stream");
    // A short read would leave libpng decoding whatever the buffer held.
    if (VnStreamRead(stream, data, static_cast<VnUInt32>(length)) != length)
        png_error(png, "unexpected end of file");
}

void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    VnStream *stream = static_cast<VnStream *>(png_get_io_ptr(png));
    if (!stream)
        png_error(png, "no stream");
    if (!VnStreamWrite(stream, data, static_cast<VnUInt32>(length)))
        png_error(png, "write failed");
}

struct ReadJob
{
    VnStream *stream;
    png_structp png;
    png_infop info;
    VnImage *image;
    png_bytep *rows;
    VnInt64 fileBytes; // -1 when the stream cannot tell
    bool outOfMemory;
};

// Chooses the transformations and returns the image depth, or 0 for a
// colour type the reader does not know.
VnInt32 SetReadTransforms(png_structp png, int bitDepth, int colourType)
{
    png_set_strip_16(png);
    switch (colourType)
    {
    case PNG_COLOR_TYPE_GRAY:
        // Only the grey values are widened: a tRNS chunk must not turn into
        // an alpha byte that the 8-bit rows have no room for.
        if (bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        return 8;
    case PNG_COLOR_TYPE_RGB: png_set_filler(png, 0xFF, PNG_FILLER_AFTER); return 32;
    case PNG_COLOR_TYPE_PALETTE:
        if (bitDepth < 8)
        {
            png_set_packing(png);
            return 4;
        }
        return 8;
    case PNG_COLOR_TYPE_GRAY_ALPHA: png_set_gray_to_rgb(png); return 32;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 32;
    default: return 0;
    }
}

void FillPalette(png_structp png, png_infop info, VnImage *image, int colourType)
{
    const int entries = 1 << image->depth;
    for (int i = 0; i < entries; ++i)
        image->palette[i] = {VnUInt8(i), VnUInt8(i), VnUInt8(i), 255};
    if (png_get_valid(png, info, PNG_INFO_PLTE))
    {
        png_colorp plte = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &plte, &count);
        for (int i = 0; i < count && i < entries; ++i)
            image->palette[i] = {plte[i].red, plte[i].green, plte[i].blue, 255};
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS))
    {
        png_bytep alpha = nullptr;
        int count = 0;
        png_color_16p unused = nullptr;
        png_get_tRNS(png, info, &alpha, &count, &unused);
        for (int i = 0; alpha && i < count && i < entries; ++i)
            image->palette[i].alpha = alpha[i];
    }
}

bool DecodePng(ReadJob *job)
{
    if (setjmp(png_jmpbuf(job->png)))
        return false;
    png_set_read_fn(job->png, job->stream, PngRead);
    png_set_user_limits(job->png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(job->png, kMaxChunkBytes);
    png_set_chunk_cache_max(job->png, kMaxCachedChunks);
    png_set_keep_unknown_chunks(job->png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_read_info(job->png, job->info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(job->png, job->info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    const VnInt32 depth = SetReadTransforms(job->png, bitDepth, colourType);
    if (depth == 0)
        return false;
    png_set_interlace_handling(job->png);
    png_read_update_info(job->png, job->info);
    const VnUInt64 imageBytes = VnUInt64(png_get_rowbytes(job->png, job->info)) * height;
    if (job->fileBytes >= 0 && imageBytes > VnUInt64(job->fileBytes) * kMaxBytesPerFileByte + kSlackBytes)
        return false;

    job->image = VnImageCreate(static_cast<VnInt32>(width), static_cast<VnInt32>(height), depth);
    if (!job->image || !VnImageAllocatePixels(job->image))
    {
        job->outOfMemory = true;
        return false;
    }
    // The transformed rows must fit the image rows.
    const size_t rowBytes = png_get_rowbytes(job->png, job->info);
    if (rowBytes > static_cast<size_t>(job->image->stride))
        return false;
    const size_t pointerBytes = sizeof(png_bytep) * (height ? height : 1);
    job->rows = static_cast<png_bytep *>(vnMalloc(pointerBytes, kHint));
    if (!job->rows)
    {
        job->outOfMemory = true;
        return false;
    }
    for (png_uint_32 y = 0; y < height; ++y)
        job->rows[y] = job->image->pixels + static_cast<size_t>(y) * job->image->stride;
    if (depth != 32)
        FillPalette(job->png, job->info, job->image, colourType);
    png_read_image(job->png, job->rows);
    png_read_end(job->png, nullptr);
    return true;
}

struct WriteJob
{
    VnStream *stream;
    png_structp png;
    png_infop info;
    const VnImage *image;
    png_bytep *rows;
    png_colorp plte;
    png_bytep trns;
    bool outOfMemory;
};

bool SetPalette(WriteJob *job)
{
    const VnImage *image = job->image;
    const int entries = 1 << image->depth;
    job->plte = static_cast<png_colorp>(vnMalloc(sizeof(png_color) * entries, kHint));
    job->trns = static_cast<png_bytep>(vnMalloc(static_cast<size_t>(entries), kHint));
    if (!job->plte || !job->trns)
    {
        job->outOfMemory = true;
        return false;
    }
    for (int i = 0; i < entries; ++i)
    {
        job->plte[i] = {image->palette[i].red, image->palette[i].green, image->palette[i].blue};
        job->trns[i] = image->palette[i].alpha;
    }
    png_set_PLTE(job->png, job->info, job->plte, entries);
    png_set_tRNS(job->png, job->info, job->trns, entries, nullptr);
    return true;
}

bool EncodePng(WriteJob *job)
{
    if (setjmp(png_jmpbuf(job->png)))
        return false;
    const VnImage *image = job->image;
    // Streams need no flush: the shared do-nothing routine serves.
    png_set_write_fn(job->png, job->stream, PngWrite, NoOp<png_structp>);
    const bool indexed = image->depth != 32;
    png_set_IHDR(job->png, job->info, static_cast<png_uint_32>(image->width), static_cast<png_uint_32>(image->height),
                 image->depth == 4 ? 4 : 8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed && !SetPalette(job))
        return false;
    png_write_info(job->png, job->info);
    png_set_packing(job->png);
    const size_t pointerBytes = sizeof(png_bytep) * static_cast<size_t>(image->height ? image->height : 1);
    job->rows = static_cast<png_bytep *>(vnMalloc(pointerBytes, kHint));
    if (!job->rows)
    {
        job->outOfMemory = true;
        return false;
    }
    for (VnInt32 y = 0; y < image->height; ++y)
        job->rows[y] = image->pixels + static_cast<size_t>(y) * image->stride;
    png_write_image(job->png, job->rows);
    png_write_end(job->png, nullptr);
    return true;
}
} // namespace

VnImage *VtPNGImageRead(const char *imageName)
{
    if (!imageName)
    {
        Fail(_vnerror(vnERRORNULLARG));
        return nullptr;
    }
    ReadJob job = {};
    job.stream = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, imageName);
    if (!job.stream)
        return nullptr;
    job.fileBytes = _vnStreamBytesLeft(job.stream);
    job.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr, PngMalloc, PngFree);
    job.info = job.png ? png_create_info_struct(job.png) : nullptr;
    const bool ok = job.info && DecodePng(&job);
    if (job.png)
        png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
    vnFree(job.rows);
    VnStreamClose(job.stream, nullptr);
    if (ok)
        return job.image;
    if (job.image)
        VnImageDestroy(job.image);
    Fail(_vnerror(job.outOfMemory || !job.info ? vnERRORMEMORY : vnERRORIMAGEFORMAT));
    return nullptr;
}

VnImage *VtPNGImageWrite(VnImage *image, const char *imageName)
{
    if (!image)
        return nullptr;
    if (!imageName)
        return image;
    const bool indexed = image->depth == 4 || image->depth == 8;
    if ((!indexed && image->depth != 32) || !image->pixels || (indexed && !image->palette) || image->width <= 0 ||
        image->height <= 0)
    {
        Fail(_vnerror(indexed || image->depth == 32 ? vnERRORNULLARG : vnERRORIMAGEDEPTH));
        return nullptr;
    }
    WriteJob job = {};
    job.image = image;
    job.stream = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMWRITE, imageName);
    if (!job.stream)
        return nullptr;
    job.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr, PngMalloc, PngFree);
    job.info = job.png ? png_create_info_struct(job.png) : nullptr;
    const bool ok = job.info && EncodePng(&job);
    if (job.png)
        png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
    vnFree(job.rows);
    vnFree(job.plte);
    vnFree(job.trns);
    VnStreamClose(job.stream, nullptr);
    if (!ok)
    {
        Fail(_vnerror(job.outOfMemory || !job.info ? vnERRORMEMORY : vnERRORIMAGEFORMAT));
        return nullptr;
    }
    return image;
}
