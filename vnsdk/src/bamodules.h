// Entry points of the fourteen core modules that VnEngineInit registers on
// the engine registry, in registration order. Each module provides its block
// size (bytes of its data block in the engine instance) and an open/close
// pair that the registry runs at Start and Stop with (instance, offset of the
// block, size); open returns the instance, or null to fail the start.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

// 0x40F errors
VnInt32 _vnErrorModuleGetBlockSize();
void *_vnErrorModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnErrorModuleClose(void *instance, VnInt32 offset, VnInt32 size);
// 0x401 vectors
VnInt32 _vnVectorModuleGetBlockSize();
void *_vnVectorModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnVectorModuleClose(void *instance, VnInt32 offset, VnInt32 size);
// 0x40D colours
VnInt32 _vnColorModuleGetBlockSize();
void *_vnColorModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnColorModuleClose(void *instance, VnInt32 offset, VnInt32 size);
// 0x402 matrices
VnInt32 _vnMatrixModuleGetBlockSize();
void *_vnMatrixModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnMatrixModuleClose(void *instance, VnInt32 offset, VnInt32 size);
// 0x403 frames
VnInt32 _vnFrameModuleGetBlockSize();
void *_vnFrameModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnFrameModuleClose(void *instance, VnInt32 offset, VnInt32 size);
// 0x404 streams
VnInt32 _vnStreamModuleGetBlockSize();
void *_vnStreamModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnStreamModuleClose(void *instance, VnInt32 offset, VnInt32 size);
// 0x405 cameras
VnInt32 _vnCameraModuleGetBlockSize();
void *_vnCameraModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnCameraModuleClose(void *instance, VnInt32 offset, VnInt32 size);
// 0x406 images
VnInt32 _vnImageModuleGetBlockSize();
void *_vnImageModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnImageModuleClose(void *instance, VnInt32 offset, VnInt32 size);
// 0x407 rasters
VnInt32 _vnRasterModuleGetBlockSize();
void *_vnRasterModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnRasterModuleClose(void *instance, VnInt32 offset, VnInt32 size);
// 0x408 textures
VnInt32 _vnTextureModuleGetBlockSize();
void *_vnTextureModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnTextureModuleClose(void *instance, VnInt32 offset, VnInt32 size);
// 0x409 pipelines
VnInt32 _vnPipelineModuleGetBlockSize();
void *_vnPipelineModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnPipelineModuleClose(void *instance, VnInt32 offset, VnInt32 size);
// 0x412 strings
VnInt32 _vnStringModuleGetBlockSize();
void *_vnStringModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnStringModuleClose(void *instance, VnInt32 offset, VnInt32 size);
// 0x40A immediate-mode 3D
VnInt32 _vnIm3DModuleGetBlockSize();
void *_vnIm3DModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnIm3DModuleClose(void *instance, VnInt32 offset, VnInt32 size);
// 0x40B resource arena
VnInt32 _vnResourcesModuleGetBlockSize();
void *_vnResourcesModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnResourcesModuleClose(void *instance, VnInt32 offset, VnInt32 size);

// Applied at Start with the device block's gamma (image module).
VnBool VnImageSetGamma(VnReal gamma);
