// Images: device-independent pictures in main memory (4- or 8-bit indexed
// with a palette, or 32-bit RGBA), the image search path, the registry of
// image file formats, gamma tables and the box-filter resampler (baresamp).
#pragma once

#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/batkreg.h"
#include "vnsdk/src/plcore/batypes.h"

// Image flags.
constexpr VnUInt32 vnIMAGEALLOCATED = 0x1;       // owns its pixel block
constexpr VnUInt32 vnIMAGEGAMMACORRECTED = 0x2;

struct VnImage
{
    VnUInt32 flags;
    VnInt32 width;
    VnInt32 height;
    VnInt32 depth;      // 4, 8 or 32
    VnInt32 stride;     // bytes per row, set when pixels are allocated
    VnUInt8 *pixels;    // index bytes (4/8) or VnRGBA (32), rows from the top
    VnRGBA *palette;    // 16 or 256 entries, null for 32-bit images
};

typedef VnImage *(*VnImageCallBackRead)(const char *imageName);
typedef VnImage *(*VnImageCallBackWrite)(VnImage *image, const char *imageName);

// One registered file extension; chained newest first.
struct VnImageFormat
{
    char lowerExtension[20];   // "." and up to 18 characters, lower case
    char upperExtension[20];
    VnImageCallBackRead imageRead;
    VnImageCallBackWrite imageWrite;
    VnImageFormat *nextFormat;
};

// Extension blocks of images.
extern VnPluginRegistry vnImageTKList;
VnInt32 VnImageRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                              VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB);
VnInt32 VnImageGetPluginOffset(VnUInt32 pluginID);

// ---- Records and pixels ------------------------------------------------------
VnImage *VnImageCreate(VnInt32 width, VnInt32 height, VnInt32 depth);
VnBool VnImageDestroy(VnImage *image);
VnImage *VnImageAllocatePixels(VnImage *image);
VnImage *VnImageFreePixels(VnImage *image);
VnImage *VnImageCopy(VnImage *dest, const VnImage *source);

inline VnInt32 VnImageGetWidth(const VnImage *image) { return image->width; }
inline VnInt32 VnImageGetHeight(const VnImage *image) { return image->height; }
inline VnInt32 VnImageGetDepth(const VnImage *image) { return image->depth; }
inline VnInt32 VnImageGetStride(const VnImage *image) { return image->stride; }
inline VnUInt8 *VnImageGetPixels(const VnImage *image) { return image->pixels; }
inline VnRGBA *VnImageGetPalette(const VnImage *image) { return image->palette; }
// The caller's buffers: the image does not free them.
inline VnImage *VnImageSetStride(VnImage *image, VnInt32 stride)
{
    image->stride = stride;
    return image;
}
inline VnImage *VnImageSetPixels(VnImage *image, VnUInt8 *pixels)
{
    image->pixels = pixels;
    return image;
}
inline VnImage *VnImageSetPalette(VnImage *image, VnRGBA *palette)
{
    image->palette = palette;
    return image;
}

// ---- Masks and gamma -----------------------------------------------------------
VnImage *VnImageMakeMask(VnImage *image);
VnImage *VnImageApplyMask(VnImage *image, const VnImage *mask);
VnBool VnImageSetGamma(VnReal gamma);
VnReal VnImageGetGamma();
VnImage *VnImageGammaCorrect(VnImage *image);
// The current tables (256 entries each), null while the module is closed.
const VnUInt8 *_vnImageGetGammaTable();
const VnUInt8 *_vnImageGetInverseGammaTable();

// ---- Path, formats and reading by name -----------------------------------------
const char *VnImageSetPath(const char *path);
const char *VnImageGetPath();
VnBool VnImageRegisterImageFormat(const char *extension, VnImageCallBackRead imageRead,
                                  VnImageCallBackWrite imageWrite);
// The record registered for an extension given with or without its dot
// (compared as registered: lower- or upper-case form), or null.
const VnImageFormat *_vnImageFindFormat(const char *extension);
VnImage *VnImageRead(const char *imageName, const char *maskName);
VnImage *_vnImageReadByExtension(const char *imageName);
const char *_vnImageFindFileType(const char *imageName);

// ---- Resampling (baresamp) -----------------------------------------------------
VnImage *VnImageResample(VnImage *dest, const VnImage *source);
VnImage *VnImageCreateResample(const VnImage *source, VnInt32 width, VnInt32 height);

// Module open count (engine module 0x406).
VnInt32 _vnImageModuleGetOpenCount();
