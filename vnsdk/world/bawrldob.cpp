// World linkage: extensions on cameras, atomics, clumps and lights; ties;
// frustum sector lists; the camera hooks and the world render.
#include "vnsdk/world/bawrldob.h"

#include <cstddef>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/baresour.h"
#include "vnsdk/world/pipe/p2/d3d9/native.h"
#include "vnsdk/world/vperror.h"

namespace
{
constexpr VnUInt32 kTieListHint = 0x40507;
constexpr VnUInt32 kTieHint = 0x30507;
constexpr VnUInt32 kFrustumHint = 0x1030507;
// Number of pointers added each time a camera's sector list is full.
constexpr VnInt32 kFrustumGrow = 50;

// Data added to each camera. The three function pointers are the hooks found at construction; the
// replacements call them and the destructor puts them back.
struct CameraExt
{
    // Array owned by the camera. space is its capacity and count the number in use, both in
    // pointers; the order is the order of drawing.
    VpWorldSector **sectors;
    VnInt32 space;
    VnInt32 count;
    VpWorld *world;
    VnCameraBeginUpdateFunc beginUpdate;
    VnCameraEndUpdateFunc endUpdate;
    VnObjectHasFrameSyncFunction sync;
};
// sync holds the atomic's earlier frame hook, which AtomicSync calls before it renews the ties.
struct AtomicExt
{
    VpWorld *world;
    VnObjectHasFrameSyncFunction sync;
};
struct ClumpExt
{
    VpWorld *world;
    VnInt32 unused;
};
struct LightExt
{
    VpWorld *world;
    VnObjectHasFrameSyncFunction sync;
};

// Offsets of the extensions inside their objects, negative until VpWorldObjectRegisterExtensions
// has run. The accessors below do not test them.
VnInt32 moduleOffset = -1, openCount = 0;
VnInt32 cameraOffset = -1, atomicOffset = -1, clumpOffset = -1, lightOffset = -1;

// Steps a byte offset into the object. The cast drops const so that the getters for const objects
// can share it.
template <typename E>
E *Ext(const void *object, VnInt32 offset)
{
    return reinterpret_cast<E *>(const_cast<VnUInt8 *>(static_cast<const VnUInt8 *>(object)) + offset);
}
CameraExt *Cam(const VnCamera *c) { return Ext<CameraExt>(c, cameraOffset); }
AtomicExt *Atm(const VpAtomic *a) { return Ext<AtomicExt>(a, atomicOffset); }
ClumpExt *Clp(const VpClump *c) { return Ext<ClumpExt>(c, clumpOffset); }
LightExt *Lgt(const VpLight *l) { return Ext<LightExt>(l, lightOffset); }

VpWorldObjectGlobals *Globals()
{
    return openCount > 0 ? reinterpret_cast<VpWorldObjectGlobals *>(reinterpret_cast<VnUInt8 *>(vnInstance) +
                                                                     moduleOffset)
                         : nullptr;
}

// Ties of atomics and of lights come from separate lists, so a tie has to go back to the list it
// came from. If the second list cannot be made the first is destroyed, and the count stays as it
// was.
void *Open(void *instance, VnInt32 offset, VnInt32)
{
    auto *g = reinterpret_cast<VpWorldObjectGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
    g->atomicTieFreeList = VnFreeListCreateAndPreallocate(sizeof(VpSectorTie), 256, 4, 1, nullptr, kTieListHint);
    if (!g->atomicTieFreeList)
        return nullptr;
    g->lightTieFreeList = VnFreeListCreateAndPreallocate(sizeof(VpSectorTie), 32, 4, 1, nullptr, kTieListHint);
    if (!g->lightTieFreeList)
    {
        VnFreeListDestroy(g->atomicTieFreeList);
        return nullptr;
    }
    g->unused = 0;
    // Starting at 1 lets an atomic built before the first update take 0 as its stamp, which
    // differs from the current frame.
    static_cast<VnEngineInstance *>(instance)->renderFrame = 1;
    moduleOffset = offset;
    ++openCount;
    return instance;
}

// Destroying the lists takes the remaining ties with them. Once the count is back at zero
// Globals() returns null, and FreeTies then just resets list heads without following their links.
void *Close(void *instance, VnInt32 offset, VnInt32)
{
    auto *g = reinterpret_cast<VpWorldObjectGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
    VnFreeListDestroy(g->atomicTieFreeList);
    VnFreeListDestroy(g->lightTieFreeList);
    g->atomicTieFreeList = g->lightTieFreeList = nullptr;
    if (openCount > 0)
        --openCount;
    return instance;
}

VpSectorTie *TieOfObjectLink(VnLLLink *l) { return _vpSectorTieOfObjectLink(l); }
VpSectorTie *TieOfSectorLink(VnLLLink *l) { return _vpSectorTieOfSectorLink(l); }

// Frees every tie of a list, from the object's side or the sector's, and
// unlinks each from the other side's list.
void FreeTies(VnLinkList *ties, bool light, bool objectSide)
{
    // The test of next covers a list head that is still zeroed; it is skipped here and made a
    // valid empty list at the end.
    VpWorldObjectGlobals *g = Globals();
    // Once this module has closed the ties are gone with their free lists.
    if (g && ties->link.next)
        for (VnLLLink *l = ties->link.next, *next; l != &ties->link; l = next)
        {
            // The link lies inside the tie, so the next one is read before the tie is freed.
            next = l->next;
            VpSectorTie *t = objectSide ? TieOfObjectLink(l) : TieOfSectorLink(l);
            // Just the link on the other side is unlinked one by one. This side's list is reset as
            // a whole after the loop.
            vnLLLinkDelete(objectSide ? &t->lWorldSector : &t->lObject);
            vnFreeListFree(light ? g->lightTieFreeList : g->atomicTieFreeList, t);
        }
    vnLinkListInitialize(ties);
}

void RemoveTies(VnLinkList *ties, bool light) { FreeTies(ties, light, true); }

// Ties the object to every sector of `world` that the box reaches.
void Tie(VpWorld *world, void *object, VnLinkList *objectTies, const VnBBox &box, bool light)
{
    // Without a module or a root sector the object stays untied. Old ties are not looked at here,
    // so callers remove them first or the object would be tied twice.
    VpWorldObjectGlobals *g = Globals();
    if (!g || !world->rootSector)
        return;
    VpSector *stack[vpWORLDMAXTREEDEPTH + 1];
    VnInt32 top = 0;
    VpSector *s = world->rootSector;
    while (s)
    {
        if (s->type >= 0)
        {
            const auto *p = reinterpret_cast<const VpPlaneSector *>(s);
            // type is the byte offset of the axis, so dividing by 4 gives its index: 8 becomes 2,
            // the z axis.
            const VnReal lo = reinterpret_cast<const VnReal *>(&box.inf)[p->type / 4];
            const VnReal hi = reinterpret_cast<const VnReal *>(&box.sup)[p->type / 4];
            // The left side reaches up to leftValue and the right side starts at rightValue. With
            // 10 and 12, a box from 10.5 to 11.5 lies in the gap and is dropped, one from 9 to 11
            // goes left, one from 11 to 13 goes right, and one from 9 to 13 goes both ways.
            if (lo >= p->leftValue)
            {
                if (hi <= p->rightValue)
                    s = top > 0 ? stack[--top] : nullptr;
                else
                    s = p->rightSubTree;
                continue;
            }
            // The right side is put aside while the left is walked. The test of top keeps the push
            // inside the array's 65 slots.
            if (hi > p->rightValue && top <= vpWORLDMAXTREEDEPTH)
                stack[top++] = p->rightSubTree;
            s = p->leftSubTree;
            continue;
        }
        auto *sector = reinterpret_cast<VpWorldSector *>(s);
        // If no tie can be had, this sector is passed over and the walk goes on with the others.
        auto *t = static_cast<VpSectorTie *>(
            vnFreeListAlloc(light ? g->lightTieFreeList : g->atomicTieFreeList, kTieHint));
        if (t)
        {
            t->object = object;
            t->worldSector = sector;
            // One tie is linked into two lists, the sector's and the object's, so that either side
            // can find it and remove it when that side goes away.
            vnLinkListAddLLLink(light ? &sector->lightsInWorldSector : &sector->collAtomicsInWorldSector,
                                &t->lWorldSector);
            vnLinkListAddLLLink(objectTies, &t->lObject);
        }
        s = top > 0 ? stack[--top] : nullptr;
    }
}

// Runs when the atomic's frame is synchronised. The earlier hook goes first, and a null from it
// leaves the old ties as they were.
VnObjectHasFrame *AtomicSync(VnObjectHasFrame *object)
{
    auto *a = reinterpret_cast<VpAtomic *>(object);
    AtomicExt *e = Atm(a);
    if (e->sync && !e->sync(object))
        return nullptr;
    if (e->world)
    {
        RemoveTies(&a->llWorldSectorsInAtomic, false);
        const VnSphere *s = VpAtomicGetWorldBoundingSphere(a);
        // The upper corner comes first in a box. A sphere at 5 with radius 2 gives 7 and 3 on that
        // axis.
        const VnBBox box = {{s->center.x + s->radius, s->center.y + s->radius, s->center.z + s->radius},
                            {s->center.x - s->radius, s->center.y - s->radius, s->center.z - s->radius}};
        Tie(e->world, a, &a->llWorldSectorsInAtomic, box, false);
    }
    return object;
}

// Unlike the atomic's hook, a failed earlier hook is recorded as an error but the light is still
// returned, with its ties unchanged.
VnObjectHasFrame *LightSync(VnObjectHasFrame *object)
{
    auto *l = reinterpret_cast<VpLight *>(object);
    LightExt *e = Lgt(l);
    if (e->sync && !e->sync(object))
    {
        _vpErrorRecord(vpERRORLIGHTSYNC);
        return object;
    }
    VnFrame *frame = VpLightGetFrame(l);
    // Types below 0x80 go into the world's directional list and have no sector ties, so a frame
    // update changes nothing here for them.
    if (e->world && frame && VpLightGetType(l) >= 0x80)
    {
        RemoveTies(&l->WorldSectorsInLight, true);
        const VnV3d p = VnFrameGetWorldMatrix(frame)->pos;
        const VnReal r = l->radius;
        const VnBBox box = {{p.x + r, p.y + r, p.z + r}, {p.x - r, p.y - r, p.z - r}};
        Tie(e->world, l, &l->WorldSectorsInLight, box, true);
    }
    return object;
}

bool SectorInFrustum(const VnCamera *c, const VnBBox &box)
{
    // The upper corner is index 0 and the lower one index 1, so closestX, closestY and closestZ
    // each have to be 0 or 1.
    const VnV3d corners[2] = {box.sup, box.inf};
    for (const VnFrustumPlane &p : c->frustumPlanes)
    {
        // One corner per plane is enough. Take a normal of (1, 0, 0), a distance of 10 and a box
        // from 12 to 20 in x: closestX = 1 picks 12, and 12 - 10 = 2 is positive, so the box is
        // rejected. A box that passes every plane may still lie outside near an edge of the
        // frustum.
        const VnV3d pt = {corners[p.closestX].x, corners[p.closestY].y, corners[p.closestZ].z};
        if (VnV3dDotProduct(&p.plane.normal, &pt) - p.plane.distance > 0)
            return false;
    }
    return true;
}

} // namespace

// Sets the capacity to exactly count, so it can shrink the list as well as enlarge it. The result
// is null for a null camera, a count below 1, unregistered extensions or a failed allocation;
// otherwise it is a pointer that marks success.
void *VnCameraReserveSectors(VnCamera *camera, VnInt32 count)
{
    if (!camera || count < 1 || cameraOffset < 0)
        return nullptr;
    CameraExt *e = Cam(camera);
    const size_t bytes = static_cast<size_t>(count) * sizeof(VpWorldSector *);
    auto *sectors = static_cast<VpWorldSector **>(vnRealloc(e->sectors, bytes, kFrustumHint));
    // The camera keeps its old pointer and capacity until the new array is known to exist.
    if (!sectors)
    {
        _vpErrorRecord(_vnerror(vnERRORMEMORY, static_cast<VnInt32>(bytes)));
        return nullptr;
    }
    e->sectors = sectors;
    e->space = count;
    // When the array shrinks, the list is cut to fit. Going from 80 entries to a capacity of 50
    // keeps the first 50 until the list is next rebuilt.
    e->count = e->count > count ? count : e->count;
    return e;
}

namespace
{

// Rebuilds the list from nothing. Planes are tested against the frustum's bounding box to skip
// whole subtrees, then each sector reached is tested against the frustum planes themselves. The
// caller has made sure that the camera has a world.
void BuildFrustumList(VnCamera *camera, CameraExt *e)
{
    e->count = 0;
    VpWorld *world = e->world;
    if (!world->rootSector)
        return;
    const VnBBox &box = camera->frustumBoundBox;
    VnFrame *frame = VnCameraGetFrame(camera);
    // The eye position decides which side of a plane is near. A camera without a frame is treated
    // as standing at the origin.
    const VnV3d eye = frame ? VnFrameGetWorldMatrix(frame)->pos : VnV3d{0, 0, 0};
    VpSector *stack[vpWORLDMAXTREEDEPTH + 1];
    VnInt32 top = 0;
    VpSector *s = world->rootSector;
    while (s)
    {
        if (s->type >= 0)
        {
            const auto *p = reinterpret_cast<const VpPlaneSector *>(s);
            const VnInt32 axis = p->type / 4;
            const bool left = reinterpret_cast<const VnReal *>(&box.inf)[axis] < p->leftValue;
            const bool right = reinterpret_cast<const VnReal *>(&box.sup)[axis] > p->rightValue;
            if (left && right)
            {
                // With a plane at 10 and the eye at 15, the right side is near. Render order 2
                // then takes the left side first, giving a list from back to front; other orders
                // take the right side first.
                const bool eyeRight = p->value < reinterpret_cast<const VnReal *>(&eye)[axis];
                VpSector *nearSide = eyeRight ? p->rightSubTree : p->leftSubTree;
                VpSector *farSide = eyeRight ? p->leftSubTree : p->rightSubTree;
                VpSector *first = world->renderOrder == 2 ? farSide : nearSide;
                if (top <= vpWORLDMAXTREEDEPTH)
                    stack[top++] = first == nearSide ? farSide : nearSide;
                s = first;
            }
            else
                s = left ? p->leftSubTree : p->rightSubTree;
            continue;
        }
        auto *sector = reinterpret_cast<VpWorldSector *>(s);
        if (SectorInFrustum(camera, sector->tsBBox))
        {
            // A list that starts empty grows to 50, then to 100. After VnCameraReserveSectors with
            // 60 the next size is 110.
            if (e->count == e->space)
            {
                const size_t bytes = static_cast<size_t>(e->space + kFrustumGrow) * sizeof(VpWorldSector *);
                auto *grown = static_cast<VpWorldSector **>(vnRealloc(e->sectors, bytes, kFrustumHint));
                if (!grown)
                {
                    // Leaves the whole walk, not just this step. The sectors found so far stay in
                    // the list and will be drawn.
                    _vpErrorRecord(_vnerror(vnERRORMEMORY, static_cast<VnInt32>(bytes)));
                    break;
                }
                e->sectors = grown;
                e->space += kFrustumGrow;
            }
            e->sectors[e->count++] = sector;
        }
        s = top > 0 ? stack[--top] : nullptr;
    }
    VnEngineStandardCall(22, nullptr, nullptr, world->renderOrder == 1 ? 1 : 0);
}

// A null from the earlier hook leaves the previous list in place. A camera without a world builds
// no list.
VnObjectHasFrame *CameraSync(VnObjectHasFrame *object)
{
    auto *c = reinterpret_cast<VnCamera *>(object);
    CameraExt *e = Cam(c);
    if (e->sync && !e->sync(object))
        return nullptr;
    if (e->world)
        BuildFrustumList(c, e);
    return object;
}

// The world is set before the earlier hook runs, so that code called from it can already use it.
// The new frame number is the stamp by which VpWorldRender draws an atomic once per update.
VnCamera *CameraBegin(VnCamera *c)
{
    CameraExt *e = Cam(c);
    vnInstance->curWorld = e->world;
    ++vnInstance->renderFrame;
    return e->beginUpdate ? e->beginUpdate(c) : c;
}

// The current world is cleared before the earlier hook runs, so that hook no longer sees one.
VnCamera *CameraEnd(VnCamera *c)
{
    vnInstance->curWorld = nullptr;
    CameraExt *e = Cam(c);
    return e->endUpdate ? e->endUpdate(c) : c;
}

void *CameraConstruct(void *object, VnInt32 offset, VnInt32)
{
    // The hooks are saved before they are replaced. In the other order CameraBegin, CameraEnd and
    // CameraSync would call themselves.
    auto *c = static_cast<VnCamera *>(object);
    auto *e = Ext<CameraExt>(c, offset);
    *e = {nullptr, 0, 0, nullptr, c->beginUpdate, c->endUpdate, c->object.sync};
    c->beginUpdate = CameraBegin;
    c->endUpdate = CameraEnd;
    c->object.sync = CameraSync;
    return object;
}
void *CameraDestruct(void *object, VnInt32 offset, VnInt32)
{
    auto *c = static_cast<VnCamera *>(object);
    auto *e = Ext<CameraExt>(c, offset);
    // The sector array belongs to this camera alone, so it is freed here, and the hooks are put
    // back afterwards.
    if (e->sectors)
        vnFree(e->sectors);
    e->sectors = nullptr;
    e->space = e->count = 0;
    c->beginUpdate = e->beginUpdate;
    c->endUpdate = e->endUpdate;
    c->object.sync = e->sync;
    return object;
}
void *CameraCopy(void *dst, const void *src, VnInt32 offset, VnInt32)
{
    auto *d = Ext<CameraExt>(dst, offset);
    const auto *s = Ext<CameraExt>(src, offset);
    // The copy's list is its own, built at its frame's next synchronisation;
    // the source's array is never shared.
    d->count = 0;
    if (s->world)
    {
        d->world = s->world;
        // Without a frame there is nothing to synchronise, so the copy's list stays empty for now.
        if (VnFrame *f = VnCameraGetFrame(static_cast<VnCamera *>(dst)))
            VnFrameUpdateObjects(f);
    }
    return dst;
}

void *AtomicConstruct(void *object, VnInt32 offset, VnInt32)
{
    auto *a = static_cast<VpAtomic *>(object);
    auto *e = Ext<AtomicExt>(a, offset);
    e->world = nullptr;
    e->sync = a->object.sync;
    a->object.sync = AtomicSync;
    // Any value other than the current frame would do: at frame 7 the atomic gets 6, so one built
    // during an update can still be drawn in it.
    a->renderFrame = static_cast<VnUInt16>(vnInstance->renderFrame - 1);
    return object;
}
void *AtomicDestruct(void *object, VnInt32 offset, VnInt32)
{
    auto *a = static_cast<VpAtomic *>(object);
    // Sectors reach the atomic through its ties, so they have to go before its memory does.
    RemoveTies(&a->llWorldSectorsInAtomic, false);
    a->object.sync = Ext<AtomicExt>(a, offset)->sync;
    return object;
}

void *ClumpConstruct(void *object, VnInt32 offset, VnInt32)
{
    *Ext<ClumpExt>(object, offset) = {nullptr, 0};
    return object;
}
// The copy joins the source's world as a full member, entered in its clump list and its count. A
// source outside any world leaves the copy outside as well.
void *ClumpCopy(void *dst, const void *src, VnInt32 offset, VnInt32)
{
    if (VpWorld *w = Ext<ClumpExt>(src, offset)->world)
        VpWorldAddClump(w, static_cast<VpClump *>(dst));
    return dst;
}

void *LightConstruct(void *object, VnInt32 offset, VnInt32)
{
    auto *l = static_cast<VpLight *>(object);
    auto *e = Ext<LightExt>(l, offset);
    e->world = nullptr;
    e->sync = l->object.sync;
    l->object.sync = LightSync;
    return object;
}
void *LightDestruct(void *object, VnInt32, VnInt32)
{
    // Removes both ways of reaching the light from a world: the sectors' ties and the link in one
    // of the world's two light lists.
    auto *l = static_cast<VpLight *>(object);
    RemoveTies(&l->WorldSectorsInLight, true);
    if (vnLLLinkAttached(&l->inWorld))
        vnLLLinkDelete(&l->inWorld);
    return object;
}
// Goes through VpWorldAddLight instead of copying the pointer, so that the copy also gets its own
// place in the right light list.
void *LightCopy(void *dst, const void *src, VnInt32 offset, VnInt32)
{
    if (VpWorld *w = Ext<LightExt>(src, offset)->world)
        VpWorldAddLight(w, static_cast<VpLight *>(dst));
    return dst;
}

VnBool InWorld(const VpAtomic *a) { return Atm(a)->world != nullptr; }

// The ties are not made here. They follow when the frame is synchronised and AtomicSync finds the
// world set, which is why the world is stored before the update is asked for.
VpAtomic *SetWorldOfAtomic(VpAtomic *a, void *world)
{
    Atm(a)->world = static_cast<VpWorld *>(world);
    if (VnFrame *f = VpAtomicGetFrame(a))
        VnFrameUpdateObjects(f);
    return a;
}
VpPipelineSelection worldSelection = {0, 0};
VpPipelineSelection sectorSelection = {0, 0};

// The pipeline-selection stream on each type: the read side fills that
// type's slots, the write and size sides look at the object's pipeline.
template <typename T, VpPipelineSelection *(*Slots)()>
struct Selection
{
    // The stream callbacks have no parameter that could carry the slots, so their accessor is a
    // template argument and each type gets its own set of functions.
    static VnStream *Read(VnStream *stream, VnInt32 length, void *, VnInt32, VnInt32)
    {
        return _vpPipelineSelectionRead(stream, length, Slots());
    }
    static VnStream *Write(VnStream *stream, VnInt32, const void *object, VnInt32, VnInt32)
    {
        return _vpPipelineSelectionWrite(stream, static_cast<const T *>(object)->pipeline);
    }
    static VnInt32 Size(const void *object, VnInt32, VnInt32)
    {
        return _vpPipelineSelectionGetSize(static_cast<const T *>(object)->pipeline);
    }
};
VpPipelineSelection *WorldSlots() { return &worldSelection; }
VpPipelineSelection *SectorSlots() { return &sectorSelection; }

// The plug-in has size 0 and adds no bytes to the objects; it is registered first so that the
// stream callbacks have an entry under the same identifier.
template <typename T, VpPipelineSelection *(*Slots)()>
bool RegisterSelection(VnPluginRegistry *reg)
{
    using S = Selection<T, Slots>;
    return _vnPluginRegistryAddPlugin(reg, 0, vpIDPIPELINESELECTION, nullptr, nullptr, nullptr) >= 0 &&
           _vnPluginRegistryAddPluginStream(reg, vpIDPIPELINESELECTION, S::Read, S::Write, S::Size) >= 0;
}
} // namespace

VpPipelineSelection *_vpWorldGetPipelineSelection() { return &worldSelection; }
VpPipelineSelection *_vpWorldSectorGetPipelineSelection() { return &sectorSelection; }

// Has to run before the first camera, atomic, clump or light is created, because the extensions
// are part of those objects. It returns 0 at the first group of registrations that fails and does
// not undo the earlier ones.
VnBool VpWorldObjectRegisterExtensions()
{
    if (VnEngineRegisterPlugin(static_cast<VnInt32>(sizeof(VpWorldObjectGlobals)), vpIDWORLDOBJECTMODULE, Open,
                               Close) < 0)
        return 0;
    cameraOffset = VnCameraRegisterPlugin(sizeof(CameraExt), vpIDWORLDOBJECTMODULE, CameraConstruct, CameraDestruct,
                                          CameraCopy);
    // Atomics have no copy callback. A copied atomic starts outside any world and enters one when
    // its clump is added.
    atomicOffset =
        VpAtomicRegisterPlugin(sizeof(AtomicExt), vpIDWORLDOBJECTMODULE, AtomicConstruct, AtomicDestruct, nullptr);
    clumpOffset = VpClumpRegisterPlugin(sizeof(ClumpExt), vpIDWORLDOBJECTMODULE, ClumpConstruct, nullptr, ClumpCopy);
    lightOffset =
        VpLightRegisterPlugin(sizeof(LightExt), vpIDWORLDOBJECTMODULE, LightConstruct, LightDestruct, LightCopy);
    if (cameraOffset < 0 || atomicOffset < 0 || clumpOffset < 0 || lightOffset < 0)
        return 0;
    // InWorld reads the atomic's extension, so it is handed over after the offsets have been
    // checked.
    _vpAtomicSetInWorldQuery(InWorld);
    return _vpWorldSectorRegisterBinMeshStream() && RegisterSelection<VpWorld, WorldSlots>(&worldTKList) &&
           RegisterSelection<VpWorldSector, SectorSlots>(&sectorTKList) &&
           RegisterSelection<VpMaterial, _vpMaterialGetPipelineSelection>(&materialTKList) &&
           _vpD3D9NativeDataRegister();
}

// A light already in a list is taken out first, so adding it again or to another world leaves it
// in one list. Type 0x80 and above goes into lightList and gets sector ties at the next
// synchronisation; type 0x7f and below goes into directionalLightList.
VpWorld *VpWorldAddLight(VpWorld *world, VpLight *light)
{
    Lgt(light)->world = world;
    if (vnLLLinkAttached(&light->inWorld))
        vnLLLinkDelete(&light->inWorld);
    if (VpLightGetType(light) >= 0x80)
    {
        if (VnFrame *f = VpLightGetFrame(light))
            VnFrameUpdateObjects(f);
        vnLinkListAddLLLink(&world->lightList, &light->inWorld);
    }
    else
        vnLinkListAddLLLink(&world->directionalLightList, &light->inWorld);
    return world;
}

// The link is removed from whichever list holds it, so the world argument is just handed back.
// With the world pointer cleared, a later frame update makes no new ties.
VpWorld *VpWorldRemoveLight(VpWorld *world, VpLight *light)
{
    Lgt(light)->world = nullptr;
    RemoveTies(&light->WorldSectorsInLight, true);
    if (vnLLLinkAttached(&light->inWorld))
        vnLLLinkDelete(&light->inWorld);
    return world;
}

// The sector list is not built here; CameraSync does that at the frame's next synchronisation. A
// camera without a frame keeps an empty or old list until then.
VpWorld *VpWorldAddCamera(VpWorld *world, VnCamera *camera)
{
    if (VnFrame *f = VnCameraGetFrame(camera))
        VnFrameUpdateObjects(f);
    Cam(camera)->world = world;
    return world;
}

// Returns null when the camera is in no world. Setting count to 0 keeps the old world's sectors
// from being visited, while the array stays for the next world.
VpWorld *VpWorldRemoveCamera(VpWorld *world, VnCamera *camera)
{
    CameraExt *e = Cam(camera);
    if (!e->world)
        return nullptr;
    e->world = nullptr;
    e->count = 0;
    return world;
}

// Nothing is unlinked first, unlike in VpWorldAddLight, so the clump must not be in a world yet.
// Its atomics, lights and cameras are entered along with it.
VpWorld *VpWorldAddClump(VpWorld *world, VpClump *clump)
{
    vnLinkListAddLLLink(&world->clumpList, &clump->inWorldLink);
    ++world->numClumpsInWorld;
    Clp(clump)->world = world;
    // Adding the world to each atomic is enough, as its ties come from the frame update that
    // SetWorldOfAtomic asks for.
    VpClumpForAllAtomics(clump, SetWorldOfAtomic, world);
    VpClumpForAllLights(
        clump, [](VpLight *l, void *w) { return VpWorldAddLight(static_cast<VpWorld *>(w), l) ? l : nullptr; },
        world);
    VpClumpForAllCameras(
        clump, [](VnCamera *c, void *w) { return VpWorldAddCamera(static_cast<VpWorld *>(w), c) ? c : nullptr; },
        world);
    if (VnFrame *f = VpClumpGetFrame(clump))
    {
        VnMatrixOptimize(VnFrameGetMatrix(f), nullptr);
        VnFrameUpdateObjects(f);
    }
    return world;
}

// The count and the current link are taken from the clump's own world, while its parts are
// compared with the argument, so the two have to be the same world. A clump in no world gives an
// error and null.
VpWorld *VpWorldRemoveClump(VpWorld *world, VpClump *clump)
{
    ClumpExt *ce = Clp(clump);
    VpWorld *w = ce->world;
    if (!w)
    {
        _vpErrorRecord(vpERRORNOTINWORLD);
        return nullptr;
    }
    --w->numClumpsInWorld;
    // A walk over the clumps that stands here goes on with the next one.
    if (w->currentClumpLink == &clump->inWorldLink)
        w->currentClumpLink = clump->inWorldLink.next;
    vnLLLinkDelete(&clump->inWorldLink);
    VpClumpForAllAtomics(
        clump,
        [](VpAtomic *a, void *d) {
            AtomicExt *e = Atm(a);
            // An atomic that is not in this world keeps its ties and its instanced data.
            if (e->world == d)
            {
                if (a->repEntry)
                    VnResourcesFreeResEntry(a->repEntry);
                a->repEntry = nullptr;
                RemoveTies(&a->llWorldSectorsInAtomic, false);
                e->world = nullptr;
            }
            return a;
        },
        world);
    VpClumpForAllLights(
        clump,
        [](VpLight *l, void *d) {
            // The lights and cameras of the clump may have been removed or moved on their own, so
            // each is checked before it is taken out.
            if (Lgt(l)->world == d)
                VpWorldRemoveLight(static_cast<VpWorld *>(d), l);
            return l;
        },
        world);
    VpClumpForAllCameras(
        clump,
        [](VnCamera *c, void *d) {
            if (Cam(c)->world == d)
                VpWorldRemoveCamera(static_cast<VpWorld *>(d), c);
            return c;
        },
        world);
    ce->world = nullptr;
    return world;
}

VpWorld *VnCameraGetWorld(const VnCamera *camera) { return Cam(camera)->world; }
VpWorld *VpClumpGetWorld(const VpClump *clump) { return Clp(clump)->world; }
VpWorld *VpLightGetWorld(const VpLight *light) { return Lgt(light)->world; }
VpWorld *VpAtomicGetWorld(const VpAtomic *atomic) { return Atm(atomic)->world; }

// Works from the sector's side: the atomics and lights lose their tie to this sector and keep
// those to others.
void _vpWorldSectorRemoveTies(VpWorldSector *sector)
{
    FreeTies(&sector->collAtomicsInWorldSector, false, false);
    FreeTies(&sector->lightsInWorldSector, true, false);
}

// Walks the list as it was built at the camera's last synchronisation, in drawing order. A null
// from the callback ends the walk; the camera is returned in either case.
VnCamera *VnCameraForAllSectorsInFrustum(VnCamera *camera, VpWorldSectorCallBack callback, void *data)
{
    const CameraExt *e = Cam(camera);
    for (VnInt32 i = 0; i < e->count; ++i)
        if (!callback(e->sectors[i], data))
            break;
    return camera;
}

// Draws the current world through the current camera, so it has to be called between the camera's
// begin and end. The argument is just returned.
VpWorld *VpWorldRender(VpWorld *world)
{
    auto *camera = static_cast<VnCamera *>(vnInstance->curCamera);
    auto *current = static_cast<VpWorld *>(vnInstance->curWorld);
    if (!camera || !current)
        return world;
    VnCameraForAllSectorsInFrustum(
        camera,
        [](VpWorldSector *s, void *d) {
            auto *w = static_cast<VpWorld *>(d);
            // A failed sector has its atomics skipped, but returning the sector lets the walk go
            // on with the next one.
            if (!w->renderCallBack(s))
                return s;
            const VnUInt16 stamp = vnInstance->renderFrame;
            const auto *cam = static_cast<const VnCamera *>(vnInstance->curCamera);
            // The step to the next link reads the tie after the atomic's callback has run, so that
            // callback must not remove the atomic from its sectors.
            for (VnLLLink *l = s->collAtomicsInWorldSector.link.next; l != &s->collAtomicsInWorldSector.link;
                 l = l->next)
            {
                auto *a = static_cast<VpAtomic *>(TieOfSectorLink(l)->object);
                // An atomic tied to three visible sectors is met three times. The first visit
                // stamps it, and the other two skip it here.
                if (!(a->object.object.flags & vpATOMICRENDER) || a->renderFrame == stamp)
                    continue;
                if (VnCameraFrustumTestSphere(cam, VpAtomicGetWorldBoundingSphere(a)) != vnFRUSTUMOUTSIDE)
                    a->renderCallBack(a);
                // Set for atomics outside the frustum too, so their sphere is not tested again
                // from another sector in the same update.
                a->renderFrame = stamp;
            }
            return s;
        },
        current);
    return world;
}
