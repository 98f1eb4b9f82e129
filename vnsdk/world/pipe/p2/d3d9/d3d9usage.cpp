// The usage plug-in: a 4-byte field on geometries and world sectors.
#include "vnsdk/world/pipe/p2/d3d9/d3d9usage.h"

#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/baworld.h"

namespace
{
// Keeps one 32-bit flag word inside each geometry and world sector, at byte offsets that
// _vpD3D9UsagePluginAttach gets from the registrations. The engine block is registered first, then
// the two object fields, and a refused step ends the sequence. While an offset is negative, its
// setter does nothing and its getter returns 0.
VnInt32 geometryOffset = -1;
VnInt32 sectorOffset = -1;
VnInt32 openCount = 0;

void *Open(void *instance, VnInt32, VnInt32) { return ++openCount, instance; }
void *Close(void *instance, VnInt32, VnInt32)
{
    if (openCount > 0)
        --openCount;
    return instance;
}

VnUInt32 *Field(void *object, VnInt32 offset) { return reinterpret_cast<VnUInt32 *>(static_cast<VnUInt8 *>(object) + offset); }
VnUInt32 Read(const void *object, VnInt32 offset)
{
    VnUInt32 v;
    std::memcpy(&v, static_cast<const VnUInt8 *>(object) + offset, 4);
    return v;
}

void *Construct(void *object, VnInt32 offset, VnInt32)
{
    *Field(object, offset) = 0;
    return object;
}
// A copied object takes over the source's flags instead of starting at 0.
void *Copy(void *dst, const void *src, VnInt32 offset, VnInt32)
{
    *Field(dst, offset) = Read(src, offset);
    return dst;
}
} // namespace

VnBool _vpD3D9UsagePluginAttach()
{
    if (VnEngineRegisterPlugin(0, vpIDD3D9USAGEPLUGIN, Open, Close) < 0)
        return 0;
    // Construct fills two callback slots, so the word is set to 0 whichever of them is called.
    geometryOffset = VpGeometryRegisterPlugin(4, vpIDD3D9USAGEPLUGIN, Construct, Construct, Copy);
    if (geometryOffset < 0)
        return 0;
    // Geometry flags stay usable even if this registration is refused, because geometryOffset is
    // already set.
    sectorOffset = VpWorldSectorRegisterPlugin(4, vpIDD3D9USAGEPLUGIN, Construct, Construct, Copy);
    return sectorOffset >= 0;
}

void VpD3D9GeometrySetUsageFlags(VpGeometry *geometry, VnUInt32 flags)
{
    if (geometryOffset >= 0)
        *Field(geometry, geometryOffset) = flags;
}
VnUInt32 VpD3D9GeometryGetUsageFlags(const VpGeometry *geometry)
{
    return geometryOffset >= 0 ? Read(geometry, geometryOffset) : 0;
}
void VpD3D9WorldSectorSetUsageFlags(VpWorldSector *sector, VnUInt32 flags)
{
    if (sectorOffset >= 0)
        *Field(sector, sectorOffset) = flags;
}
VnUInt32 VpD3D9WorldSectorGetUsageFlags(const VpWorldSector *sector)
{
    return sectorOffset >= 0 ? Read(sector, sectorOffset) : 0;
}
