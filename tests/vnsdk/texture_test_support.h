// Support for the texture, DDS and dictionary tests: stand-ins for the
// driver's image-to-raster conversion (standard function 7) and raster
// format query (9) for the few formats the tests use, installed only while
// the engine has none of its own.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"

namespace texturetest
{
inline VnUInt32 Pack(const VnRGBA &c, VnInt32 format)
{
    switch (format & 0xF00)
    {
    case 0x100:
        return (c.alpha >= 128 ? 0x8000u : 0) | ((c.red >> 3) << 10) | ((c.green >> 3) << 5) |
               (c.blue >> 3);
    case 0x200:
        return ((c.red >> 3) << 11) | ((c.green >> 2) << 5) | (c.blue >> 3);
    case 0x300:
        return ((c.alpha >> 4) << 12) | ((c.red >> 4) << 8) | ((c.green >> 4) << 4) | (c.blue >> 4);
    default:
        return (VnUInt32(format & 0xF00) == 0x600 ? 0xFF000000u : VnUInt32(c.alpha) << 24) |
               (VnUInt32(c.red) << 16) | (VnUInt32(c.green) << 8) | c.blue;
    }
}

// Writes a 32-bit image into the raster's locked level (level 0 when the
// raster is not locked).
inline VnInt32 SetFromImage(void *rasterObject, void *imageObject, VnInt32)
{
    auto *raster = static_cast<VnRaster *>(rasterObject);
    auto *image = static_cast<VnImage *>(imageObject);
    if (image->depth != 32)
        return 0;
    const bool wasLocked = raster->pixels != nullptr;
    if (!wasLocked && !VnRasterLock(raster, 0, vnRASTERLOCKWRITE))
        return 0;
    const VnInt32 bytes = raster->depth / 8;
    for (VnInt32 y = 0; y < raster->height && y < image->height; ++y)
        for (VnInt32 x = 0; x < raster->width && x < image->width; ++x)
        {
            const auto *c = reinterpret_cast<const VnRGBA *>(
                                image->pixels + static_cast<size_t>(y) * image->stride) +
                            x;
            const VnUInt32 p = Pack(*c, VnRasterGetFormat(raster));
            std::memcpy(raster->pixels + static_cast<size_t>(y) * raster->stride + x * bytes, &p,
                        bytes);
        }
    if (!wasLocked)
        VnRasterUnlock(raster);
    return 1;
}

// The size of the image, 32 bits, format 888 with the requested mip bits.
inline VnInt32 FindRasterFormat(void *rasterObject, void *imageObject, VnInt32 flags)
{
    auto *raster = static_cast<VnRaster *>(rasterObject);
    const auto *image = static_cast<const VnImage *>(imageObject);
    raster->width = image->width;
    raster->height = image->height;
    raster->depth = 32;
    raster->type = static_cast<VnUInt8>(flags & vnRASTERTYPEMASK);
    raster->format = static_cast<VnUInt8>(((flags & 0xF000) | vnRASTERFORMAT888) >> 8);
    return 1;
}

// Installs the stand-ins when converting a 1 x 1 image fails (no conversion
// in the driver yet).
inline void EnsureImageConversion()
{
    VnRaster *raster = VnRasterCreate(1, 1, 32, vnRASTERTYPETEXTURE | vnRASTERFORMAT888);
    VnImage *image = VnImageCreate(1, 1, 32);
    bool works = false;
    bool finds = false;
    if (raster && image && VnImageAllocatePixels(image))
    {
        works = VnRasterSetFromImage(raster, image) != nullptr;
        VnInt32 w, h, d, f;
        finds = VnImageFindRasterFormat(image, vnRASTERTYPETEXTURE, &w, &h, &d, &f) != nullptr;
    }
    if (image)
        VnImageDestroy(image);
    if (raster)
        VnRasterDestroy(raster);
    if (!works)
        vnInstance->stdFunc[vnSTANDARDRASTERSETIMAGE] = SetFromImage;
    if (!finds)
        vnInstance->stdFunc[vnSTANDARDIMAGEFINDRASTERFORMAT] = FindRasterFormat;
    VnError e;
    VnErrorGet(&e);
}
// The dictionary's texture names in the order it walks them.
inline std::vector<std::string> NamesOf(VnTexDictionary *dict)
{
    std::vector<std::string> names;
    VnTexDictionaryForAllTextures(
        dict,
        [](VnTexture *t, void *data)
        {
            static_cast<std::vector<std::string> *>(data)->push_back(t->name);
            return t;
        },
        &names);
    return names;
}

} // namespace texturetest
