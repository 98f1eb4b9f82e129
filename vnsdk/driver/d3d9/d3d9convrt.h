// The Direct3D 9 driver's conversions between rasters and images: a raster's
// pixels into an image (standard function 6), an image into a raster's
// pixels, resampled to the raster's size and quantised to a palette where the
// raster needs one (standard function 7), and the size and format a raster
// would get for an image on this device (standard function 9). The pixel
// rules themselves are in d3d9pixconv.
#pragma once

#include "vnsdk/driver/d3d9/d3d9pixconv.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"

// The device's answers that the format choice depends on: back-buffer depth
// and the texture checks, and the texture size caps. Without a device every
// answer is "no" and the sizes are unlimited.
void _vnD3D9GetFormatCaps(VnD3D9FormatCaps *caps);
void _vnD3D9GetSizeCaps(VnD3D9SizeCaps *caps);

// The engine format (and palette bits) that suits the image's contents on
// this device; 0 for an image without pixels or palette to judge.
VnInt32 _vnD3D9ImageFindFormat(const VnImage *image);

// Standard function 6: (image, raster, 0). The image must have the raster's
// width and height (of the locked level while locked) and its pixels (and
// palette for 8 bits) allocated.
VnInt32 _vnD3D9ImageGetFromRaster(void *image, void *raster, VnInt32 unused);
// Standard function 7: (raster, image, 0).
VnInt32 _vnD3D9RasterSetFromImage(void *raster, void *image, VnInt32 unused);
// Standard function 9: (scratch raster, image, raster type and flags). Fills
// width, height, depth, type, flags and format of a record that nothing is
// created for.
VnInt32 _vnD3D9ImageFindRasterFormat(void *scratch, void *image, VnInt32 flags);

// Writes standard functions 2, 3, 6, 7 and 9 into a table of at least 10
// entries.
void _vnD3D9ConvertInstallStandards(VnStandardFunction *table);
