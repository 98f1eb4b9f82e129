// Placeholder for the Direct3D 9 raster driver's attach until the raster
// driver lands (it registers the raster extension there). Delete this file
// when the driver provides _vnD3D9RasterDriverAttach itself.
#include "vnsdk/src/badevice.h"

VnBool _vnD3D9RasterDriverAttach() { return 1; }
