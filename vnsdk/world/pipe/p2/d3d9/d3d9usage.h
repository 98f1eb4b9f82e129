// Usage flags of geometries and world sectors: which vertex element groups
// change often (the pipelines put them into a dynamic stream) and whether
// tangents are wanted. The bits are those of a stream's element flags and
// of a geometry's lock flags.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VpGeometry;
struct VpWorldSector;

constexpr VnUInt32 vpIDD3D9USAGEPLUGIN = 0x50F;

constexpr VnUInt32 vpD3D9USAGEPOSITIONS = 0x2;
constexpr VnUInt32 vpD3D9USAGENORMALS = 0x4;
constexpr VnUInt32 vpD3D9USAGEPRELIT = 0x8;
constexpr VnUInt32 vpD3D9USAGETEXCOORDS0 = 0x10;  // set i: 0x10 << i
constexpr VnUInt32 vpD3D9USAGEDYNAMICMASK = 0xFFF;
constexpr VnUInt32 vpD3D9USAGETANGENTS = 0x10000;

// Registers the engine block (0 bytes) and the 4-byte geometry and sector
// fields; 0 as soon as one registration is refused.
VnBool _vpD3D9UsagePluginAttach();

void VpD3D9GeometrySetUsageFlags(VpGeometry *geometry, VnUInt32 flags);
VnUInt32 VpD3D9GeometryGetUsageFlags(const VpGeometry *geometry);
void VpD3D9WorldSectorSetUsageFlags(VpWorldSector *sector, VnUInt32 flags);
VnUInt32 VpD3D9WorldSectorGetUsageFlags(const VpWorldSector *sector);
