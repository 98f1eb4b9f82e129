// Rasters: the engine's handles for pixel blocks that the device owns
// (textures, camera frame buffers, Z buffers, camera textures), sub-rasters
// that view part of another raster, the stack of raster contexts into which
// 2D drawing goes, and the bridges between rasters and images (baimras).
// Every device-dependent step is one of the driver's standard functions.
#pragma once

#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/src/plcore/batkreg.h"
#include "vnsdk/src/plcore/batypes.h"

struct VnImage;

// Raster types (creation flags & 7).
constexpr VnInt32 vnRASTERTYPENORMAL = 0;
constexpr VnInt32 vnRASTERTYPEZBUFFER = 1;
constexpr VnInt32 vnRASTERTYPECAMERA = 2;
constexpr VnInt32 vnRASTERTYPETEXTURE = 4;
constexpr VnInt32 vnRASTERTYPECAMERATEXTURE = 5;
constexpr VnInt32 vnRASTERTYPEMASK = 0x7;

// Creation flags.
constexpr VnInt32 vnRASTERDONTALLOCATE = 0x80;
constexpr VnInt32 vnRASTERFORMATDEFAULT = 0x000;
constexpr VnInt32 vnRASTERFORMAT1555 = 0x100;
constexpr VnInt32 vnRASTERFORMAT565 = 0x200;
constexpr VnInt32 vnRASTERFORMAT4444 = 0x300;
constexpr VnInt32 vnRASTERFORMATLUM8 = 0x400;
constexpr VnInt32 vnRASTERFORMAT8888 = 0x500;
constexpr VnInt32 vnRASTERFORMAT888 = 0x600;
constexpr VnInt32 vnRASTERFORMAT16 = 0x700;
constexpr VnInt32 vnRASTERFORMAT24 = 0x800;
constexpr VnInt32 vnRASTERFORMAT32 = 0x900;
constexpr VnInt32 vnRASTERFORMAT555 = 0xA00;
constexpr VnInt32 vnRASTERFORMATPIXELFORMATMASK = 0xF00;
constexpr VnInt32 vnRASTERFORMATAUTOMIPMAP = 0x1000;
constexpr VnInt32 vnRASTERFORMATPAL8 = 0x2000;
constexpr VnInt32 vnRASTERFORMATPAL4 = 0x4000;
constexpr VnInt32 vnRASTERFORMATMIPMAP = 0x8000;

// Private flags.
constexpr VnUInt8 vnRASTERGAMMACORRECTED = 0x01;
constexpr VnUInt8 vnRASTERPIXELLOCKEDREAD = 0x02;
constexpr VnUInt8 vnRASTERPIXELLOCKEDWRITE = 0x04;
constexpr VnUInt8 vnRASTERPALETTELOCKED = 0x08;
constexpr VnUInt8 vnRASTERPALETTELOCKEDWRITE = 0x10;

// Lock modes (low byte of the lock argument).
constexpr VnInt32 vnRASTERLOCKWRITE = 0x1;
constexpr VnInt32 vnRASTERLOCKREAD = 0x2;
constexpr VnInt32 vnRASTERLOCKREADWRITE = 0x3;

// Depth of the raster context stack (the bottom entry and nine pushed).
constexpr VnInt32 vnRASTERCONTEXTSTACKSIZE = 10;

struct VnRect
{
    VnInt32 x;
    VnInt32 y;
    VnInt32 w;
    VnInt32 h;
};

struct VnRaster
{
    VnRaster *parent;   // the top-level raster that owns the pixels (itself when top-level)
    VnUInt8 *pixels;    // while locked
    VnUInt8 *palette;   // while the palette is locked
    VnInt32 width;      // while locked: of the locked level
    VnInt32 height;
    VnInt32 depth;      // bits per pixel
    VnInt32 stride;     // while locked
    VnInt16 offsetX;    // of a sub-raster inside its top-level raster
    VnInt16 offsetY;
    VnUInt8 type;
    VnUInt8 flags;      // creation flags' low byte without the type bits
    VnUInt8 privateFlags;
    VnUInt8 format;     // creation flags >> 8
    VnInt32 lockedWidth0;
    VnInt32 lockedHeight0;
};

inline VnInt32 VnRasterGetWidth(const VnRaster *raster) { return raster->width; }
inline VnInt32 VnRasterGetHeight(const VnRaster *raster) { return raster->height; }
inline VnInt32 VnRasterGetDepth(const VnRaster *raster) { return raster->depth; }
inline VnInt32 VnRasterGetStride(const VnRaster *raster) { return raster->stride; }
inline VnInt32 VnRasterGetType(const VnRaster *raster) { return raster->type; }
inline VnInt32 VnRasterGetFormat(const VnRaster *raster) { return static_cast<VnInt32>(raster->format) << 8; }
inline VnInt32 VnRasterGetFlags(const VnRaster *raster) { return raster->flags; }
inline VnUInt8 *VnRasterGetPixels(const VnRaster *raster) { return raster->pixels; }
inline VnUInt8 *VnRasterGetPalette(const VnRaster *raster) { return raster->palette; }
inline VnRaster *VnRasterGetParent(const VnRaster *raster) { return raster->parent; }
void VnRasterGetOffset(const VnRaster *raster, VnInt16 *x, VnInt16 *y);

// The raster registry (extension blocks behind the core record).
extern VnPluginRegistry vnRasterTKList;
VnInt32 VnRasterRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                               VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB);
VnInt32 VnRasterGetPluginOffset(VnUInt32 pluginID);

// ---- Creation ----------------------------------------------------------------
VnRaster *VnRasterCreate(VnInt32 width, VnInt32 height, VnInt32 depth, VnInt32 flags);
VnBool VnRasterDestroy(VnRaster *raster);
VnRaster *VnRasterSubRaster(VnRaster *raster, VnRaster *parent, const VnRect *rect);

// ---- Pixels ----------------------------------------------------------------------
VnUInt8 *VnRasterLock(VnRaster *raster, VnUInt8 level, VnInt32 lockMode);
VnRaster *VnRasterUnlock(VnRaster *raster);
VnUInt8 *VnRasterLockPalette(VnRaster *raster, VnInt32 lockMode);
VnRaster *VnRasterUnlockPalette(VnRaster *raster);
VnInt32 VnRasterGetNumLevels(VnRaster *raster);

// ---- Drawing and contexts ----------------------------------------------------------
VnRaster *VnRasterRender(VnRaster *raster, VnInt32 x, VnInt32 y);
VnRaster *VnRasterRenderScaled(VnRaster *raster, const VnRect *rect);
VnRaster *VnRasterRenderFast(VnRaster *raster, VnInt32 x, VnInt32 y);
// Clears the current context to a pixel value already in its format.
VnRaster *VnRasterClear(VnInt32 pixelValue);
VnRaster *VnRasterClearRect(const VnRect *rect, VnInt32 pixelValue);
VnRaster *VnRasterGetCurrentContext();
VnRaster *VnRasterPushContext(VnRaster *raster);
VnRaster *VnRasterPopContext();
VnRaster *VnRasterShowRaster(VnRaster *raster, void *window, VnUInt32 flags);

// ---- Images (baimras) ------------------------------------------------------------------
VnImage *VnImageSetFromRaster(VnImage *image, VnRaster *raster);
// A new 32-bit image of the raster's pixels, or null when it cannot be made.
VnImage *_vnImageCreateFromRaster(VnRaster *raster);
VnRaster *VnRasterSetFromImage(VnRaster *raster, VnImage *image);
VnImage *VnImageFindRasterFormat(VnImage *image, VnInt32 rasterType, VnInt32 *width, VnInt32 *height,
                                 VnInt32 *depth, VnInt32 *flags);
VnRGBA *VnRasterReadPixel(VnRGBA *colour, VnRaster *raster, VnInt32 x, VnInt32 y);
VnRaster *VnRasterRead(const char *name, const char *maskName);

// ---- Module (engine module 0x407) ------------------------------------------------------
VnInt32 _vnRasterModuleGetBlockSize();
void *_vnRasterModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnRasterModuleClose(void *instance, VnInt32 offset, VnInt32 size);
VnInt32 _vnRasterModuleGetOpenCount();
