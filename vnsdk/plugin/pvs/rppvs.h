// The potential-visibility plug-in: world sectors may carry a bit array of
// the sectors visible from inside them; hooked into a world's sector render
// callback, it skips the triangles of sectors the view sector cannot see.
#pragma once

#include "vnsdk/world/baworld.h"

constexpr VnUInt32 vpIDPVS = 0x12A;

struct VpPVSWorld
{
    VnInt32 hasData;
    VnInt32 generation;
    VnInt32 numSectors;
    VnUInt32 trianglesDispatched;
    VnUInt32 trianglesVisible;
    VnInt32 hooked;
    VnInt32 reserved[2];
    VpWorldSectorCallBackRender savedRender;
};

struct VpPVSSector
{
    VnInt32 id;
    VnInt32 length;
    VnInt32 reserved0;
    VnUInt8 *bits;
    VnInt32 reserved1;
    VnInt32 reserved2[3];
    VnBBox box;
};

VnBool VpPVSPluginAttach();
VnInt32 VpPVSQuery(VpWorld *world);
VpWorldSector *VpPVSSetViewPosition(VpWorld *world, const VnV3d *position);
VpWorld *VpPVSHook(VpWorld *world);
VpWorld *VpPVSUnhook(VpWorld *world);
VpPVSWorld *_vpPVSWorldOf(const VpWorld *world);
VpPVSSector *_vpPVSSectorOf(const VpWorldSector *sector);
