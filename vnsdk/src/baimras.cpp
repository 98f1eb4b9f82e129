// Bridges between rasters and images: conversion both ways through the
// driver, the format an image would get as a raster, one pixel of a raster,
// and a raster read from an image file.
#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
// Room for a raster record with its extension blocks on the caller's stack;
// the driver's format query fills only core fields.
struct ScratchRaster
{
    VnRaster raster;
    alignas(8) VnUInt8 extensions[512];
};
} // namespace

VnImage *VnImageSetFromRaster(VnImage *image, VnRaster *raster)
{
    if (!VnEngineStandardCall(vnSTANDARDIMAGEGETRASTER, image, raster, 0))
        return nullptr;
    if (raster->privateFlags & vnRASTERGAMMACORRECTED)
        image->flags |= vnIMAGEGAMMACORRECTED;
    return image;
}

VnImage *_vnImageCreateFromRaster(VnRaster *raster)
{
    VnImage *image = VnImageCreate(VnRasterGetWidth(raster), VnRasterGetHeight(raster), 32);
    if (image && (!VnImageAllocatePixels(image) || !VnImageSetFromRaster(image, raster)))
    {
        VnImageDestroy(image);
        image = nullptr;
    }
    return image;
}

VnRaster *VnRasterSetFromImage(VnRaster *raster, VnImage *image)
{
    if (!VnEngineStandardCall(vnSTANDARDRASTERSETIMAGE, raster, image, 0))
        return nullptr;
    if (image->flags & vnIMAGEGAMMACORRECTED)
        raster->privateFlags |= vnRASTERGAMMACORRECTED;
    return raster;
}

VnImage *VnImageFindRasterFormat(VnImage *image, VnInt32 rasterType, VnInt32 *width, VnInt32 *height,
                                 VnInt32 *depth, VnInt32 *flags)
{
    ScratchRaster scratch;
    std::memset(&scratch, 0, sizeof(scratch));
    scratch.raster.parent = &scratch.raster;
    if (!VnEngineStandardCall(vnSTANDARDIMAGEFINDRASTERFORMAT, &scratch.raster, image, rasterType))
        return nullptr;
    *width = scratch.raster.width;
    *height = scratch.raster.height;
    *depth = scratch.raster.depth;
    *flags = (static_cast<VnInt32>(scratch.raster.format) << 8) | scratch.raster.type;
    return image;
}

VnRGBA *VnRasterReadPixel(VnRGBA *colour, VnRaster *raster, VnInt32 x, VnInt32 y)
{
    // A position outside the raster would make the 1 x 1 view lock memory
    // beyond the pixels.
    if (x < 0 || y < 0 || x >= raster->width || y >= raster->height)
    {
        _vnErrorRecord(vnIDCORE, vnERRORARGRANGE);
        return nullptr;
    }
    VnRaster *view = VnRasterCreate(0, 0, 0, vnRASTERTYPENORMAL);
    if (!view)
        return nullptr;
    const VnRect rect = {x, y, 1, 1};
    if (!VnRasterSubRaster(view, raster, &rect))
    {
        VnRasterDestroy(view);
        return nullptr;
    }
    VnImage *image = VnImageCreate(1, 1, 32);
    if (!image)
    {
        VnRasterDestroy(view);
        return nullptr;
    }
    VnImageSetStride(image, 4);
    VnImageSetPixels(image, reinterpret_cast<VnUInt8 *>(colour));
    // A pixel that could not be read is no colour: the caller gets null.
    const VnBool read = VnEngineStandardCall(vnSTANDARDIMAGEGETRASTER, image, view, 0);
    VnImageSetPixels(image, nullptr);
    VnImageDestroy(image);
    VnRasterDestroy(view);
    return read ? colour : nullptr;
}

VnRaster *VnRasterRead(const char *name, const char *maskName)
{
    VnImage *image = VnImageRead(name, maskName);
    if (!image)
        return nullptr;
    VnRaster *raster = VnRasterCreate(image->width, image->height, 0, vnRASTERTYPENORMAL);
    if (!raster)
    {
        VnImageDestroy(image);
        return nullptr;
    }
    // A raster the image could not be written into holds no picture.
    if (!VnEngineStandardCall(vnSTANDARDRASTERSETIMAGE, raster, image, 0))
    {
        VnImageDestroy(image);
        VnRasterDestroy(raster);
        return nullptr;
    }
    if (image->flags & vnIMAGEGAMMACORRECTED)
        raster->privateFlags |= vnRASTERGAMMACORRECTED;
    VnImageDestroy(image);
    return raster;
}
