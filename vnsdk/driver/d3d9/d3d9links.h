// What the device driver needs from the modules around it: the raster
// driver's device life cycle, and small read-only views of rasters, cameras
// and textures. The owners of those records provide these functions (the
// raster driver, the camera module, the texture dictionary driver).
#pragma once

#include "platform/d3d9/d3d9.h"
#include "vnsdk/src/plcore/batypes.h"

struct VnCamera;
struct VnRaster;
struct VnTexture;

// Raster driver: video-memory list at device start and stop, and the release
// and rebuild of default-pool rasters around a device reset.
VnBool _vnD3D9RasterOpen();
void _vnD3D9RasterClose();
void _vnD3D9RasterReleaseVideoMemory();
VnBool _vnD3D9RasterRestoreVideoMemory();

// A raster's Direct3D 9 extension: its texture, whether its pixels carry
// alpha, and its palette number (-1 when it has no palette).
IDirect3DBaseTexture9 *_vnD3D9RasterGetD3DTexture(const VnRaster *raster);
VnBool _vnD3D9RasterGetAlphaFlag(const VnRaster *raster);
VnInt32 _vnD3D9RasterGetPaletteNumber(const VnRaster *raster);
// The cube face (high nibble of the extension's cube byte) used for
// surface access of a cube raster.
VnInt32 _vnD3D9RasterGetCubeFace(const VnRaster *raster);
// A raster's offset within its top-level raster.
void _vnD3D9RasterGetOffset(const VnRaster *raster, VnInt32 *x, VnInt32 *y);
// The current raster context (null when none).
VnRaster *_vnD3D9RasterGetCurrentContext();

// The camera between the driver's begin and end update (null outside).
VnCamera *_vnD3D9CameraGetCurrent();
// The current camera's frame-buffer raster (null when no camera is current).
VnRaster *_vnD3D9CameraGetCurrentFrameRaster();
// Fog distance and far clip of the current camera; 0 without a camera.
VnBool _vnD3D9CameraGetFogRange(VnReal *fogDistance, VnReal *farClip);

// A texture's raster and its filter and addressing word (bits 0-7 filter
// mode, 8-11 address U, 12-15 address V).
VnRaster *_vnD3D9TextureGetRaster(const VnTexture *texture);
VnUInt32 _vnD3D9TextureGetFilterAddressing(const VnTexture *texture);
