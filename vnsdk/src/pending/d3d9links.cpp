// Placeholder for the views the Direct3D 9 device driver reads from rasters,
// cameras and textures, and for the raster driver's device life cycle, until
// those modules provide them. Delete a function here when its owner defines
// it (the processor hooks at the end are weak, so the real ones win).
#include "vnsdk/driver/common/cpuext.h"
#include "vnsdk/driver/d3d9/d3d9links.h"

VnBool _vnD3D9RasterOpen() { return 1; }
void _vnD3D9RasterClose() {}
void _vnD3D9RasterReleaseVideoMemory() {}
VnBool _vnD3D9RasterRestoreVideoMemory() { return 1; }

IDirect3DBaseTexture9 *_vnD3D9RasterGetD3DTexture(const VnRaster *) { return nullptr; }
VnBool _vnD3D9RasterGetAlphaFlag(const VnRaster *) { return 0; }
VnInt32 _vnD3D9RasterGetPaletteNumber(const VnRaster *) { return -1; }
VnInt32 _vnD3D9RasterGetCubeFace(const VnRaster *) { return 0; }
void _vnD3D9RasterGetOffset(const VnRaster *, VnInt32 *x, VnInt32 *y)
{
    *x = 0;
    *y = 0;
}
VnRaster *_vnD3D9RasterGetCurrentContext() { return nullptr; }

VnRaster *_vnD3D9CameraGetCurrentFrameRaster() { return nullptr; }
VnBool _vnD3D9CameraGetFogRange(VnReal *, VnReal *) { return 0; }

VnRaster *_vnD3D9TextureGetRaster(const VnTexture *) { return nullptr; }
VnUInt32 _vnD3D9TextureGetFilterAddressing(const VnTexture *) { return 0; }

__attribute__((weak)) void _vnCPUTestFeatures() {}
__attribute__((weak)) void _vnCPUProcessorStart() {}
__attribute__((weak)) void _vnCPUProcessorStop() {}
