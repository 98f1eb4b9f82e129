// World linkage: which world each clump, atomic, light and camera is in, the
// ties of atomics and local lights to the world sectors they overlap, the
// cameras' lists of sectors in view, and the current world and render-frame
// stamp around camera updates.
#pragma once

#include <cstddef>

#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"

constexpr VnUInt32 vpIDWORLDOBJECTMODULE = 0x509;
// Removing a clump that is in no world.
constexpr VnInt32 vpERRORNOTINWORLD = 4;
constexpr VnInt32 vpERRORLIGHTSYNC = static_cast<VnInt32>(0x80000016u);

struct VpSectorTie
{
    VnLLLink lWorldSector;
    void *object;
    VnLLLink lObject;
    VpWorldSector *worldSector;
};

// The tie of a link in an object's list of sectors, or in a sector's list of objects.
inline VpSectorTie *_vpSectorTieOfObjectLink(VnLLLink *l)
{
    return vnLLLinkGetData<VpSectorTie>(l, offsetof(VpSectorTie, lObject));
}
inline VpSectorTie *_vpSectorTieOfSectorLink(VnLLLink *l)
{
    return vnLLLinkGetData<VpSectorTie>(l, offsetof(VpSectorTie, lWorldSector));
}

struct VpWorldObjectGlobals
{
    VnFreeList *atomicTieFreeList;
    VnFreeList *lightTieFreeList;
    VnInt32 unused;
};

VnBool VpWorldObjectRegisterExtensions();
// Where the pipeline-selection extension of worlds and sectors leaves what
// it read, for their readers to hand to the plug-in's rights callback.
VpPipelineSelection *_vpWorldGetPipelineSelection();
VpPipelineSelection *_vpWorldSectorGetPipelineSelection();

// Unties every atomic and light from a sector that goes away.
void _vpWorldSectorRemoveTies(VpWorldSector *sector);

VpWorld *VpWorldAddClump(VpWorld *world, VpClump *clump);
VpWorld *VpWorldRemoveClump(VpWorld *world, VpClump *clump);
VpWorld *VpWorldAddLight(VpWorld *world, VpLight *light);
VpWorld *VpWorldRemoveLight(VpWorld *world, VpLight *light);
VpWorld *VpWorldAddCamera(VpWorld *world, VnCamera *camera);
VpWorld *VpWorldRemoveCamera(VpWorld *world, VnCamera *camera);
VpWorld *VnCameraGetWorld(const VnCamera *camera);
VpWorld *VpClumpGetWorld(const VpClump *clump);
VpWorld *VpLightGetWorld(const VpLight *light);
VpWorld *VpAtomicGetWorld(const VpAtomic *atomic);
VnCamera *VnCameraForAllSectorsInFrustum(VnCamera *camera, VpWorldSectorCallBack callback, void *data);
// Sizes the camera's list of sectors in view for a world of count sectors
// (storage from the engine's allocator, freed with the camera) and returns
// the camera's extension of this module; null for no camera, a count below 1
// or no memory.
void *VnCameraReserveSectors(VnCamera *camera, VnInt32 count);
// Renders what the current camera sees: its sectors in view, then the
// atomics tied to them, each once per camera update.
VpWorld *VpWorldRender(VpWorld *world);
