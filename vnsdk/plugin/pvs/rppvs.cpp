// The potential-visibility plug-in.
#include "vnsdk/plugin/pvs/rppvs.h"

#include <cstring>

#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
// Culls world sectors by precomputed visibility bits. VpPVSSetViewPosition picks the sector
// holding the viewer, and PVSRender, once VpPVSHook has put it in front of the world's own sector
// callback, tests each sector's id against that view sector's bits before passing it on. The
// stream callbacks load and save the bits, while the sector boxes used to find the viewer are
// rebuilt from the world's plane tree. The current world and view sector are shared by the whole
// module, so one world is handled at a time, and both must be set before rendering.
constexpr VnUInt32 kBitsHint = 0x3012A;
constexpr VnInt32 kErrorNoWorld = static_cast<VnInt32>(0x80000016u);

// Byte offsets of the plug-in's data inside a world and a sector, as registration returned them.
// They are negative until VpPVSPluginAttach has run, so W and S depend on that call.
VnInt32 worldOffset = -1;
VnInt32 sectorOffset = -1;
// The render callback receives a sector but no world, so PVSRender takes the world from here.
// VpPVSQuery and VpPVSSetViewPosition set it.
VpWorld *current = nullptr;
VnV3d viewPosition = {0, 0, 0};
// Points into a sector's own plug-in data and owns nothing, so it has to be cleared when that
// sector or the current world goes away.
VpPVSSector *viewSector = nullptr;

VpPVSWorld *W(const VpWorld *w)
{
    return reinterpret_cast<VpPVSWorld *>(const_cast<VnUInt8 *>(reinterpret_cast<const VnUInt8 *>(w)) + worldOffset);
}
VpPVSSector *S(const VpWorldSector *s)
{
    return reinterpret_cast<VpPVSSector *>(const_cast<VnUInt8 *>(reinterpret_cast<const VnUInt8 *>(s)) +
                                           sectorOffset);
}

// Boxes split at the planes' values (not their extents), and the count.
void Boxes(VpWorld *world)
{
    VpPVSWorld *pw = W(world);
    pw->numSectors = 0;
    if (!world->rootSector)
        return;
    struct Item
    {
        VpSector *s;
        VnBBox box;
    };
    // Each pop pushes at most two children, so the stack grows by one entry per tree level at
    // most, and depth plus one entries are enough.
    Item stack[vpWORLDMAXTREEDEPTH + 1];
    VnInt32 top = 0;
    stack[top++] = {world->rootSector, world->boundingBox};
    while (top > 0)
    {
        const Item it = stack[--top];
        // A negative type marks a leaf, which is a world sector; other types are splitting planes.
        if (it.s->type < 0)
        {
            S(reinterpret_cast<VpWorldSector *>(it.s))->box = it.box;
            ++pw->numSectors;
            continue;
        }
        const auto *p = reinterpret_cast<const VpPlaneSector *>(it.s);
        VnBBox left = it.box, right = it.box;
        // The plane type is the byte offset of its axis in a vector, so dividing by 4 gives the
        // component: type 8 gives index 2, z. The left box ends at the plane's value and the right
        // box starts there, so the two share that face.
        reinterpret_cast<VnReal *>(&left.sup)[p->type / 4] = p->value;
        reinterpret_cast<VnReal *>(&right.inf)[p->type / 4] = p->value;
        if (top + 2 > vpWORLDMAXTREEDEPTH + 1)
            return;
        stack[top++] = {p->rightSubTree, right};
        stack[top++] = {p->leftSubTree, left};
    }
}

bool Visible(const VpWorldSector *sector)
{
    // No data, or an id past it, has no bit to read: visible.
    const VnInt32 id = S(sector)->id;
    // The length counts bytes, so id >> 3 is checked against it. Id 19 lies in byte 2, bit 3, and
    // needs a length of at least 3.
    if (!viewSector || !viewSector->bits || id < 0 || (id >> 3) >= viewSector->length)
        return true;
    return (viewSector->bits[id >> 3] >> (id & 7)) & 1;
}

VpWorldSector *PVSRender(VpWorldSector *sector)
{
    VpPVSWorld *pw = current ? W(current) : nullptr;
    if (!pw)
        return sector;
    // Unhooked, the sector goes straight to the saved callback and the triangle counters stay as
    // they are.
    if (!pw->hooked)
        return pw->savedRender ? pw->savedRender(sector) : sector;
    // Dispatched counts every sector that arrives while hooked, visible just those passed on, so
    // their difference is the number of triangles culled.
    pw->trianglesDispatched += sector->numTriangles;
    if (!Visible(sector))
        return sector;
    pw->trianglesVisible += sector->numTriangles;
    return pw->savedRender(sector);
}

void *WorldConstruct(void *object, VnInt32 offset, VnInt32)
{
    auto *pw = reinterpret_cast<VpPVSWorld *>(static_cast<VnUInt8 *>(object) + offset);
    std::memset(pw, 0, sizeof(*pw));
    auto *world = static_cast<VpWorld *>(object);
    // A world built without a tree gets no boxes here; WorldRead computes them once a tree has
    // been loaded.
    if (world->rootSector)
        Boxes(world);
    return object;
}
void *WorldDestruct(void *object, VnInt32, VnInt32)
{
    auto *world = static_cast<VpWorld *>(object);
    // The saved callback goes back before the module forgets the world, as VpPVSUnhook still needs
    // the plug-in data.
    VpPVSUnhook(world);
    if (current == world)
    {
        current = nullptr;
        viewSector = nullptr;
    }
    return object;
}
VnStream *WorldRead(VnStream *stream, VnInt32 length, void *object, VnInt32, VnInt32)
{
    VnUInt32 w[2] = {};
    // A chunk under 8 bytes is skipped whole and leaves both words 0, so the world counts as
    // having no data. A chunk of 12 is read for 8 and skipped for 4.
    const VnUInt32 take = length >= 8 ? 8 : 0;
    if (take && !VnStreamReadInt32(stream, w, take))
        return nullptr;
    if (static_cast<VnUInt32>(length) > take && !VnStreamSkip(stream, static_cast<VnUInt32>(length) - take))
        return nullptr;
    auto *world = static_cast<VpWorld *>(object);
    VpPVSWorld *pw = W(world);
    pw->hasData = static_cast<VnInt32>(w[0]);
    // The stored hooked word is ignored: the saved callback is a pointer that is not in the
    // stream, so VpPVSHook has to be called again after loading.
    pw->hooked = 0;
    Boxes(world);
    return stream;
}
VnStream *WorldWrite(VnStream *stream, VnInt32, const void *object, VnInt32, VnInt32)
{
    const VpPVSWorld *pw = W(static_cast<const VpWorld *>(object));
    if (pw->hasData <= 0)
        return stream;
    const VnInt32 w[2] = {pw->hasData, pw->hooked};
    return VnStreamWriteInt32(stream, w, 8);
}
VnInt32 WorldSize(const void *object, VnInt32, VnInt32)
{
    // Must agree with WorldWrite, which writes two words under the same condition and otherwise
    // nothing.
    return W(static_cast<const VpWorld *>(object))->hasData > 0 ? 8 : 0;
}

void *SectorConstruct(void *object, VnInt32 offset, VnInt32)
{
    auto *ps = reinterpret_cast<VpPVSSector *>(static_cast<VnUInt8 *>(object) + offset);
    std::memset(ps, 0, sizeof(*ps));
    // An id of -1 means no visibility data: Visible lets such a sector through and SectorWrite
    // leaves it out.
    ps->id = -1;
    return object;
}
void *SectorDestruct(void *object, VnInt32 offset, VnInt32)
{
    auto *ps = reinterpret_cast<VpPVSSector *>(static_cast<VnUInt8 *>(object) + offset);
    if (ps->bits)
        vnFree(ps->bits);
    ps->bits = nullptr;
    ps->length = 0;
    ps->id = -1;
    // Otherwise Visible would go on reading through a pointer to the destroyed sector.
    if (viewSector == ps)
        viewSector = nullptr;
    return object;
}
VnStream *SectorRead(VnStream *stream, VnInt32 length, void *object, VnInt32, VnInt32)
{
    VnUInt32 w[3] = {};
    if (length < 12 || !VnStreamReadInt32(stream, w, 12))
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, 12));
        return nullptr;
    }
    const VnInt32 bytes = static_cast<VnInt32>(w[1]);
    // The bits must fit what the sub-chunk holds.
    if (bytes < 0 || bytes > length - 12)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, length));
        return nullptr;
    }
    VpPVSSector *ps = S(static_cast<VpWorldSector *>(object));
    if (ps->bits)
        vnFree(ps->bits);
    // The old array is dropped and the length zeroed before the new one is read, so a failure
    // below leaves a sector without bits, not a length with nothing behind it.
    ps->bits = nullptr;
    ps->length = 0;
    if (bytes > 0)
    {
        ps->bits = static_cast<VnUInt8 *>(vnMalloc(static_cast<size_t>(bytes), kBitsHint));
        if (!ps->bits)
        {
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, bytes));
            return nullptr;
        }
        if (VnStreamRead(stream, ps->bits, static_cast<VnUInt32>(bytes)) != static_cast<VnUInt32>(bytes))
        {
            vnFree(ps->bits);
            ps->bits = nullptr;
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, bytes));
            return nullptr;
        }
    }
    // Id and length are stored after the bits have arrived in full.
    ps->id = static_cast<VnInt32>(w[0]);
    ps->length = bytes;
    ps->reserved0 = static_cast<VnInt32>(w[2]);
    const VnInt32 rest = length - 12 - bytes;
    if (rest > 0 && !VnStreamSkip(stream, static_cast<VnUInt32>(rest)))
        return nullptr;
    return stream;
}
VnStream *SectorWrite(VnStream *stream, VnInt32, const void *object, VnInt32, VnInt32)
{
    const VpPVSSector *ps = S(static_cast<const VpWorldSector *>(object));
    if (ps->id == -1 || ps->id == -2)
        return stream;
    const VnInt32 w[3] = {ps->id, ps->length, ps->reserved0};
    if (!VnStreamWriteInt32(stream, w, 12))
        return nullptr;
    return ps->length ? VnStreamWrite(stream, ps->bits, static_cast<VnUInt32>(ps->length)) : stream;
}
VnInt32 SectorSize(const void *object, VnInt32, VnInt32)
{
    const VpPVSSector *ps = S(static_cast<const VpWorldSector *>(object));
    // Ids -1 and -2 write nothing, as in SectorWrite. Otherwise the size is the header plus the
    // bits: 5 bytes of bits give 17.
    return ps->id == -1 || ps->id == -2 ? 0 : ps->length + 12;
}
} // namespace

VnBool VpPVSPluginAttach()
{
    current = nullptr;
    worldOffset = VpWorldRegisterPlugin(sizeof(VpPVSWorld), vpIDPVS, WorldConstruct, WorldDestruct, nullptr);
    sectorOffset = VpWorldSectorRegisterPlugin(sizeof(VpPVSSector), vpIDPVS, SectorConstruct, SectorDestruct, nullptr);
    // Stream callbacks are registered after both data blocks, and a failed step stops the ones
    // behind it.
    return worldOffset >= 0 && sectorOffset >= 0 &&
           VpWorldRegisterPluginStream(vpIDPVS, WorldRead, WorldWrite, WorldSize) >= 0 &&
           VpWorldSectorRegisterPluginStream(vpIDPVS, SectorRead, SectorWrite, SectorSize) >= 0;
}

VpPVSWorld *_vpPVSWorldOf(const VpWorld *world) { return W(world); }
VpPVSSector *_vpPVSSectorOf(const VpWorldSector *sector) { return S(sector); }

VnInt32 VpPVSQuery(VpWorld *world)
{
    if (!world)
    {
        _vnErrorRecord(static_cast<VnInt32>(vpIDPVS), kErrorNoWorld);
        return 0;
    }
    // Asking also selects: the queried world becomes the one PVSRender works for.
    current = world;
    return W(world)->hasData;
}

VpWorldSector *VpPVSSetViewPosition(VpWorld *world, const VnV3d *position)
{
    current = world;
    viewPosition = *position;
    viewSector = nullptr;
    VpWorldSector *found = nullptr;
    // The lambda captures nothing, so the position reaches it through viewPosition and the result
    // through the data pointer.
    VpWorldForAllWorldSectors(
        world,
        [](VpWorldSector *s, void *d) {
            auto **found = static_cast<VpWorldSector **>(d);
            VpPVSSector *ps = S(s);
            ps->reserved1 = 0;
            const VnBBox &b = ps->box;
            const VnV3d &p = viewPosition;
            const bool inside = p.x >= b.inf.x && p.x <= b.sup.x && p.y >= b.inf.y && p.y <= b.sup.y &&
                                p.z >= b.inf.z && p.z <= b.sup.z;
            // The first sector visited is the fallback for a viewer outside all boxes. Bounds are
            // inclusive, so a viewer at x = 10 on a plane at 10 is inside both neighbours, and the
            // last one visited wins.
            if (!*found || inside)
                *found = s;
            return s;
        },
        &found);
    // A world without sectors leaves no view sector, and Visible then hides nothing.
    viewSector = found ? S(found) : nullptr;
    return found;
}

VpWorld *VpPVSHook(VpWorld *world)
{
    VpPVSWorld *pw = W(world);
    // Hooking twice would save PVSRender as its own successor and recurse without end, hence the
    // test of hooked.
    if (pw->hasData && !pw->hooked)
    {
        pw->hooked = 1;
        pw->savedRender = VpWorldGetSectorRenderCallBack(world);
        VpWorldSetSectorRenderCallBack(world, PVSRender);
    }
    return world;
}

VpWorld *VpPVSUnhook(VpWorld *world)
{
    VpPVSWorld *pw = W(world);
    // Without a hook there is no saved callback to restore, so a repeated call changes nothing.
    if (pw->hooked)
    {
        VpWorldSetSectorRenderCallBack(world, pw->savedRender);
        pw->hooked = 0;
    }
    return world;
}
