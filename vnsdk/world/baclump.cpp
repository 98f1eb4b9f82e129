// Atomics and clumps: the module and its free lists, creation, destruction,
// geometry and bounding spheres, rendering, iteration and cloning.
#include "vnsdk/world/baclump.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/baresour.h"
#include "vnsdk/src/plcore/bavector.h"
#include "vnsdk/world/vperror.h"

namespace
{
// The two list hints go with the creation of the free lists, the other two with the allocation of
// single records.
constexpr VnUInt32 kAtomicListHint = 0x40014;
constexpr VnUInt32 kClumpListHint = 0x40010;
constexpr VnUInt32 kAtomicHint = 0x30014;
constexpr VnUInt32 kClumpHint = 0x30010;

// Byte offset of VpClumpGlobals inside the engine instance. Open stores it only after both free
// lists exist, and Globals reads it only while openCount is above zero.
VnInt32 moduleOffset = -1;
VnInt32 openCount = 0;
// Offsets of the VpClumpLink extension inside lights and cameras. They stay negative until
// registration succeeds, and LinkOf turns a negative offset into a null link.
VnInt32 lightLinkOffset = -1;
VnInt32 cameraLinkOffset = -1;
// Optional hook that tells whether an atomic is in a world. While it is null, VpAtomicSetGeometry
// skips the frame update.
VnBool (*inWorldQuery)(const VpAtomic *) = nullptr;

VpClumpGlobals *Block(void *instance, VnInt32 offset)
{
    return reinterpret_cast<VpClumpGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
}
// Returns null while the module is closed. The create functions check for that, but the destroy
// functions dereference the result directly, so atomics and clumps may be destroyed only while the
// module is open.
VpClumpGlobals *Globals() { return openCount > 0 ? Block(vnInstance, moduleOffset) : nullptr; }

// Finds the clump link stored inside a light or camera. Const is stripped so that the getters,
// which take const objects, and the add and remove helpers can share one function.
template <typename T>
VpClumpLink *LinkOf(T *object, VnInt32 offset)
{
    if (offset < 0)
        return nullptr;
    return reinterpret_cast<VpClumpLink *>(reinterpret_cast<VnUInt8 *>(const_cast<std::remove_const_t<T> *>(object)) +
                                           offset);
}

// Starts the extension detached: no owning clump and a link that is on no list. RemoveLinked and
// the clump getters rely on this state for objects that were never added.
void *LinkConstruct(void *object, VnInt32 offset, VnInt32)
{
    auto *l = reinterpret_cast<VpClumpLink *>(static_cast<VnUInt8 *>(object) + offset);
    l->clump = nullptr;
    vnLLLinkInitialize(&l->link);
    return object;
}
// A copied light or camera begins outside any clump. Taking over the source's link pointers would
// make the copy claim a place in a list that does not contain it.
void *LinkCopy(void *dst, const void *, VnInt32 offset, VnInt32 size)
{
    return LinkConstruct(dst, offset, size);
}

// Both helpers step back from an embedded link to the structure holding it. An atomic carries its
// link as a member, while lights and cameras need a second step from VpClumpLink to the object.
VpAtomic *AtomicOfClumpLink(VnLLLink *l) { return vnLLLinkGetData<VpAtomic>(l, offsetof(VpAtomic, inClumpLink)); }
VpClumpLink *ClumpLinkOf(VnLLLink *l) { return vnLLLinkGetData<VpClumpLink>(l, offsetof(VpClumpLink, link)); }

// Everything VpAtomicDestroy does except giving the record back.
void ReleaseAtomic(VpAtomic *atomic)
{
    // Plugin destructors run first, while the atomic still has its geometry and frame for them to
    // look at.
    _vnPluginRegistryDeInitObject(&atomicTKList, atomic);
    if (atomic->repEntry)
        VnResourcesFreeResEntry(atomic->repEntry);
    atomic->repEntry = nullptr;
    // Gives up the reference that VpAtomicSetGeometry or VpAtomicClone took. Other holders of the
    // same geometry keep theirs.
    if (atomic->geometry)
        VpGeometryDestroy(atomic->geometry);
    atomic->geometry = nullptr;
    _vnObjectHasFrameReleaseFrame(atomic);
}

// Destroys what the clump holds. Each loop reads the next link before destroying the object,
// because the current link lies inside the record that is given back.
void DestroyAtomicLists(VpClump *clump, bool lights)
{
    for (VnLLLink *l = clump->atomicList.link.next, *next; l != &clump->atomicList.link; l = next)
    {
        next = l->next;
        VpAtomic *a = AtomicOfClumpLink(l);
        // The atomic has to leave the list before it is destroyed, since VpAtomicDestroy does not
        // unlink it and the list would keep pointing into a freed record.
        vnLLLinkDelete(l);
        a->clump = nullptr;
        VpAtomicDestroy(a);
    }
    // Lights go first when their module closes before this one: then the
    // records are gone already and must not be touched.
    if (lights)
        for (VnLLLink *l = clump->lightList.link.next, *next; l != &clump->lightList.link; l = next)
        {
            next = l->next;
            VpClumpLink *cl = ClumpLinkOf(l);
            // Undoes the offset added by LinkOf. With an offset of 0x40, an extension at 0x1040
            // belongs to the light at 0x1000.
            VpLight *light = reinterpret_cast<VpLight *>(reinterpret_cast<VnUInt8 *>(cl) - lightLinkOffset);
            vnLLLinkDelete(l);
            cl->clump = nullptr;
            VpLightDestroy(light);
        }
    // Resets the list even when the loop above was skipped, so that the clump keeps no pointers to
    // light records that are already gone.
    vnLinkListInitialize(&clump->lightList);
    for (VnLLLink *l = clump->cameraList.link.next, *next; l != &clump->cameraList.link; l = next)
    {
        next = l->next;
        VpClumpLink *cl = ClumpLinkOf(l);
        VnCamera *camera = reinterpret_cast<VnCamera *>(reinterpret_cast<VnUInt8 *>(cl) - cameraLinkOffset);
        vnLLLinkDelete(l);
        cl->clump = nullptr;
        VnCameraDestroy(camera);
    }
}

// Everything VpClumpDestroy does except giving the record back.
void ReleaseClump(VpClump *clump)
{
    _vnPluginRegistryDeInitObject(&clumpTKList, clump);
    // The second argument is false once the light module has closed, which keeps the light loop
    // away from its released records.
    DestroyAtomicLists(clump, _vpLightModuleGetOpenCount() > 0);
    // The frames go after the atomics and cameras, so those objects are released while the
    // hierarchy they hang on still exists.
    if (VnFrame *frame = VpClumpGetFrame(clump))
        VnFrameDestroyHierarchy(frame);
    clump->object.parent = nullptr;
}

// Creates both free lists or leaves neither. The record sizes come from sizeOfStruct, so plugins
// that enlarge atomics or clumps have to be registered before this runs. The module counts as open
// only once both lists exist.
void *Open(void *instance, VnInt32 offset, VnInt32)
{
    VpClumpGlobals *g = Block(instance, offset);
    g->atomicFreeList =
        VnFreeListCreateAndPreallocate(atomicTKList.sizeOfStruct, 128, 4, 1, nullptr, kAtomicListHint);
    if (!g->atomicFreeList)
        return nullptr;
    g->clumpFreeList = VnFreeListCreateAndPreallocate(clumpTKList.sizeOfStruct, 128, 4, 1, nullptr, kClumpListHint);
    if (!g->clumpFreeList)
    {
        VnFreeListDestroy(g->atomicFreeList);
        g->atomicFreeList = nullptr;
        return nullptr;
    }
    moduleOffset = offset;
    ++openCount;
    return instance;
}

// Releases what is still in use, clumps before atomics. ReleaseClump ends up in VpAtomicDestroy,
// which returns records through Globals, so the atomic free list must still exist and openCount
// must not be lowered yet. The second pass then meets only atomics that no clump destroyed.
void *Close(void *instance, VnInt32 offset, VnInt32)
{
    VpClumpGlobals *g = Block(instance, offset);
    if (g->clumpFreeList)
    {
        // Calls the Release function, not VpClumpDestroy, because the list is being walked and its
        // records go together with it in VnFreeListDestroy.
        VnFreeListForAllUsed(g->clumpFreeList, [](void *e, void *) { ReleaseClump(static_cast<VpClump *>(e)); },
                             nullptr);
        VnFreeListDestroy(g->clumpFreeList);
    }
    if (g->atomicFreeList)
    {
        VnFreeListForAllUsed(g->atomicFreeList, [](void *e, void *) { ReleaseAtomic(static_cast<VpAtomic *>(e)); },
                             nullptr);
        VnFreeListDestroy(g->atomicFreeList);
    }
    g->clumpFreeList = g->atomicFreeList = nullptr;
    if (openCount > 0)
        --openCount;
    return instance;
}

// Holding place for the pipeline choice read from an atomic's stream. It is shared by all atomics,
// so the values must be fetched through _vpAtomicGetPipelineSelection before another atomic's
// chunk overwrites them.
VpPipelineSelection atomicSelection = {0, 0};

// Ignores the atomic passed in and fills the shared selection. The atomic's pipeline pointer is
// not changed here.
VnStream *AtomicSelectionRead(VnStream *stream, VnInt32 length, void *, VnInt32, VnInt32)
{
    return _vpPipelineSelectionRead(stream, length, &atomicSelection);
}
VnStream *AtomicSelectionWrite(VnStream *stream, VnInt32, const void *object, VnInt32, VnInt32)
{
    return _vpPipelineSelectionWrite(stream, static_cast<const VpAtomic *>(object)->pipeline);
}
VnInt32 AtomicSelectionSize(const void *object, VnInt32, VnInt32)
{
    return _vpPipelineSelectionGetSize(static_cast<const VpAtomic *>(object)->pipeline);
}
} // namespace

// Both sizes start at the bare struct. The create functions clear sizeOfStruct bytes and Open
// allocates by it, so the registry must match the real record size, plugin data included.
VnPluginRegistry atomicTKList = {sizeof(VpAtomic), sizeof(VpAtomic), 0, nullptr, nullptr};
VnPluginRegistry clumpTKList = {sizeof(VpClump), sizeof(VpClump), 0, nullptr, nullptr};

VnBool _vpClumpModuleRegister()
{
    // Registration yields the offset of the globals block, and a negative value means failure.
    return VnEngineRegisterPlugin(static_cast<VnInt32>(sizeof(VpClumpGlobals)), vpIDCLUMPMODULE, Open, Close) >=
           0;
}

VnInt32 _vpClumpModuleGetOpenCount() { return openCount; }

VnBool _vpClumpRegisterLinkExtensions()
{
    // Both registrations are tried even if the first one fails. The result is true only if lights
    // and cameras both have their link.
    cameraLinkOffset = VnCameraRegisterPlugin(sizeof(VpClumpLink), vpIDCLUMPLINK, LinkConstruct, nullptr, LinkCopy);
    lightLinkOffset = VpLightRegisterPlugin(sizeof(VpClumpLink), vpIDCLUMPLINK, LinkConstruct, nullptr, LinkCopy);
    return cameraLinkOffset >= 0 && lightLinkOffset >= 0;
}

VnBool _vpAtomicRegisterPipelineSelectionStream()
{
    // A stream hangs on a registered (here zero-size) extension.
    return VpAtomicRegisterPlugin(0, vpIDPIPELINESELECTION, nullptr, nullptr, nullptr) >= 0 &&
           VpAtomicRegisterPluginStream(vpIDPIPELINESELECTION, AtomicSelectionRead, AtomicSelectionWrite,
                                        AtomicSelectionSize) >= 0;
}

VpPipelineSelection *_vpAtomicGetPipelineSelection() { return &atomicSelection; }

// A pipeline takes part in streaming only if it has a nonzero pluginId. The 8 bytes are two 32-bit
// words, pluginId and pluginData. Zero means there is nothing to store.
VnInt32 _vpPipelineSelectionGetSize(const VxPipeline *pipeline)
{
    return pipeline && pipeline->pluginId != 0 ? 8 : 0;
}

VnStream *_vpPipelineSelectionWrite(VnStream *stream, const VxPipeline *pipeline)
{
    // Having nothing to write counts as success, so the stream is returned unchanged.
    if (!_vpPipelineSelectionGetSize(pipeline))
        return stream;
    const VnInt32 words[2] = {static_cast<VnInt32>(pipeline->pluginId), static_cast<VnInt32>(pipeline->pluginData)};
    return VnStreamWriteInt32(stream, words, sizeof(words));
}

// Consumes the whole chunk whatever its length, so the stream ends up at the data that follows. A
// length of 4 reads only pluginId and leaves extraData as it was, 8 reads both words, and 12 reads
// 8 bytes and skips 4.
VnStream *_vpPipelineSelectionRead(VnStream *stream, VnInt32 length, VpPipelineSelection *slots)
{
    // Too short for a single word: the bytes are skipped and the slots keep their earlier values.
    // An empty chunk succeeds without touching the stream.
    if (length < 4)
        return length == 0 || VnStreamSkip(stream, static_cast<VnUInt32>(length)) ? stream : nullptr;
    VnUInt32 words[2] = {};
    const VnUInt32 take = length >= 8 ? 8 : 4;
    if (!VnStreamReadInt32(stream, words, take))
        return nullptr;
    if (static_cast<VnUInt32>(length) > take && !VnStreamSkip(stream, static_cast<VnUInt32>(length) - take))
        return nullptr;
    // The slots are written only after reading and skipping have succeeded, so a failed read
    // leaves them untouched.
    slots->pluginId = words[0];
    if (length == 8)
        slots->extraData = words[1];
    return stream;
}

// ---- Atomics ----------------------------------------------------------------------------

VnObjectHasFrame *_vpAtomicSync(VnObjectHasFrame *object)
{
    VpAtomic *atomic = reinterpret_cast<VpAtomic *>(object);
    // The local sphere is refreshed at once if the interpolator marked it stale. The world sphere
    // is only flagged, and VpAtomicGetWorldBoundingSphere computes it when somebody asks.
    if (atomic->interpolator.flags & vpINTERPOLATORDIRTYSPHERE)
        VpAtomicUpdateBoundingSphere(atomic);
    atomic->object.object.privateFlags |= vpATOMICPRIVATEWORLDBOUNDDIRTY;
    return object;
}

VpAtomic *VpAtomicCreate()
{
    VpClumpGlobals *g = Globals();
    if (!g)
    {
        _vpErrorRecord(_vnerror(vnERRORNOTSTARTED));
        return nullptr;
    }
    auto *atomic = static_cast<VpAtomic *>(vnFreeListAlloc(g->atomicFreeList, kAtomicHint));
    if (!atomic)
        return nullptr;
    // Clears the plugin area behind the base struct as well, so plugin constructors start from
    // zeroed memory.
    std::memset(static_cast<void *>(atomic), 0, static_cast<size_t>(atomicTKList.sizeOfStruct));
    atomic->object.object.type = vpATOMIC;
    atomic->object.object.flags = vpATOMICCOLLISIONTEST | vpATOMICRENDER;
    vnLLLinkInitialize(&atomic->object.lFrame);
    atomic->object.sync = _vpAtomicSync;
    vnLLLinkInitialize(&atomic->inClumpLink);
    atomic->renderCallBack = VpAtomicDefaultRenderCallBack;
    // Starts with both dirty flags set, so the first request for a sphere takes it from the
    // geometry's morph targets.
    atomic->interpolator = {vpINTERPOLATORDIRTYINSTANCE | vpINTERPOLATORDIRTYSPHERE, 0, 0, 1.0f, 1.0f, 0.0f};
    // One behind the engine's counter, so a new atomic never carries the current frame number. The
    // cast wraps: a counter of 0 gives 65535.
    atomic->renderFrame = static_cast<VnUInt16>(vnInstance->renderFrame - 1);
    vnLinkListInitialize(&atomic->llWorldSectorsInAtomic);
    if (!_vnPluginRegistryInitObject(&atomicTKList, atomic))
    {
        // Only the record goes back. VpAtomicDestroy would run the plugin destructors on an object
        // whose construction failed.
        vnFreeListFree(g->atomicFreeList, atomic);
        return nullptr;
    }
    return atomic;
}

// Does not take the atomic out of a clump's list. An atomic that belongs to a clump has to go
// through VpClumpRemoveAtomic first.
VnBool VpAtomicDestroy(VpAtomic *atomic)
{
    ReleaseAtomic(atomic);
    vnFreeListFree(Globals()->atomicFreeList, atomic);
    return 1;
}

// The atomic owns one reference to its geometry. Setting the same geometry again changes no
// counts, and passing null just drops the old one.
VpAtomic *VpAtomicSetGeometry(VpAtomic *atomic, VpGeometry *geometry, VnUInt32 flags)
{
    if (geometry == atomic->geometry)
        return atomic;
    if (geometry)
        VpGeometryAddRef(geometry);
    if (atomic->geometry)
        VpGeometryDestroy(atomic->geometry);
    atomic->geometry = geometry;
    // With the flag set the caller's current sphere stays. Otherwise the sphere of morph target 0
    // is taken, whatever targets the interpolator is set to.
    if (!(flags & vpATOMICSAMEBOUNDINGSPHERE) && geometry && geometry->numMorphTargets > 0)
    {
        atomic->boundingSphere = VpGeometryGetMorphTarget(geometry, 0)->boundingSphere;
        atomic->object.object.privateFlags |= vpATOMICPRIVATEWORLDBOUNDDIRTY;
        // Objects in a world are re-tied when their frame syncs.
        if (VnFrame *frame = VpAtomicGetFrame(atomic); frame && inWorldQuery && inWorldQuery(atomic))
            VnFrameUpdateObjects(frame);
    }
    return atomic;
}

VpAtomic *VpAtomicUpdateBoundingSphere(VpAtomic *atomic)
{
    const VpGeometry *g = atomic->geometry;
    // Without geometry the dirty flag stays set, so the sphere is computed once a geometry has
    // been attached.
    if (!g)
        return atomic;
    VpInterpolator &ip = atomic->interpolator;
    const VnInt32 s = ip.startMorphTarget, e = ip.endMorphTarget, n = g->numMorphTargets;
    const bool sIn = s >= 0 && s < n, eIn = e >= 0 && e < n;
    // No blending if both ends are the same target or either index is out of range. Equal valid
    // indices use that target, and a bad index falls back to target 0. With no targets at all the
    // old sphere is kept.
    if (s == e || !sIn || !eIn)
    {
        if (n > 0)
            atomic->boundingSphere = g->morphTarget[sIn && eIn ? s : 0].boundingSphere;
    }
    else
    {
        const VnSphere &a = g->morphTarget[s].boundingSphere, &b = g->morphTarget[e].boundingSphere;
        // Fraction of the way from start to end, not clamped. Position 1 with recipTime 0.25 gives
        // 0.25, so radii 2 and 4 blend to 2.5.
        const VnReal t = ip.position * ip.recipTime;
        atomic->boundingSphere.radius = a.radius + (b.radius - a.radius) * t;
        atomic->boundingSphere.center = {a.center.x + (b.center.x - a.center.x) * t,
                                         a.center.y + (b.center.y - a.center.y) * t,
                                         a.center.z + (b.center.z - a.center.z) * t};
    }
    ip.flags &= ~vpINTERPOLATORDIRTYSPHERE;
    atomic->object.object.privateFlags |= vpATOMICPRIVATEWORLDBOUNDDIRTY;
    return atomic;
}

// Returns a cached sphere that is owned by the atomic and rewritten by later calls, so a caller
// who needs to keep the values must copy them.
const VnSphere *VpAtomicGetWorldBoundingSphere(VpAtomic *atomic)
{
    if (atomic->interpolator.flags & vpINTERPOLATORDIRTYSPHERE)
        VpAtomicUpdateBoundingSphere(atomic);
    VnFrame *frame = VpAtomicGetFrame(atomic);
    // The frame is checked as well as the flag, because a frame may have moved before
    // _vpAtomicSync had a chance to set the flag.
    if (!(atomic->object.object.privateFlags & vpATOMICPRIVATEWORLDBOUNDDIRTY) && (!frame || !VnFrameDirty(frame)))
        return &atomic->worldBoundingSphere;
    if (!frame)
    {
        // With no frame there is no transform, so local and world space are the same.
        atomic->worldBoundingSphere = atomic->boundingSphere;
    }
    else
    {
        const VnMatrix *m = VnFrameGetWorldMatrix(frame);
        VnV3dTransformPoint(&atomic->worldBoundingSphere.center, &atomic->boundingSphere.center, m);
        VnReal radius = atomic->boundingSphere.radius;
        // The radius needs scaling unless both low flag bits are set. The longest axis decides, so
        // uneven scaling along perpendicular axes still fits inside. Axes of length 1, 2 and 1
        // give a largest square of 4, and a radius of 3 becomes 6.
        if ((m->flags & 3) < 3)
        {
            auto sq = [](const VnV3d &v) { return v.x * v.x + v.y * v.y + v.z * v.z; };
            VnReal largest = sq(m->right);
            if (sq(m->up) > largest)
                largest = sq(m->up);
            if (sq(m->at) > largest)
                largest = sq(m->at);
            radius *= std::sqrt(largest);
        }
        atomic->worldBoundingSphere.radius = radius;
    }
    // The cast is needed because ~ promotes its operand to int, while the flags are stored in a
    // byte.
    atomic->object.object.privateFlags &= static_cast<VnUInt8>(~vpATOMICPRIVATEWORLDBOUNDDIRTY);
    return &atomic->worldBoundingSphere;
}

// The copy shares the geometry through its own reference but gets no frame and no clump.
// VpClumpClone attaches both afterwards.
VpAtomic *VpAtomicClone(const VpAtomic *atomic)
{
    VpAtomic *copy = VpAtomicCreate();
    if (!copy)
        return nullptr;
    copy->object.object.type = atomic->object.object.type;
    copy->object.object.subType = atomic->object.object.subType;
    copy->object.object.flags = atomic->object.object.flags;
    // The world sphere is not copied, so the flag is forced on to have it computed for the copy's
    // own frame.
    copy->object.object.privateFlags = atomic->object.object.privateFlags | vpATOMICPRIVATEWORLDBOUNDDIRTY;
    if (atomic->geometry)
        copy->geometry = VpGeometryAddRef(atomic->geometry);
    copy->boundingSphere = atomic->boundingSphere;
    copy->renderCallBack = atomic->renderCallBack;
    copy->pipeline = atomic->pipeline;
    copy->interpolator = atomic->interpolator;
    // Plugin data comes last, when the base fields are filled in. If it fails, destroying the copy
    // also returns the geometry reference.
    if (!_vnPluginRegistryCopyObject(&atomicTKList, copy, atomic))
    {
        VpAtomicDestroy(copy);
        return nullptr;
    }
    return copy;
}

void _vpAtomicSetInWorldQuery(VnBool (*query)(const VpAtomic *)) { inWorldQuery = query; }

VpAtomic *VpAtomicDefaultRenderCallBack(VpAtomic *atomic)
{
    // A pipeline set on the atomic takes precedence over the default one. With neither, the null
    // result reports failure to VpClumpRender.
    VxPipeline *p = atomic->pipeline ? atomic->pipeline : VpAtomicGetDefaultPipeline();
    if (!p)
        return nullptr;
    return VxPipelineExecute(p, atomic, 1) ? atomic : nullptr;
}

VnBool VpAtomicInstance(VpAtomic *atomic)
{
    VpGeometry *g = atomic->geometry;
    // Accepts only geometry with exactly one morph target. Geometry that is already native
    // succeeds below without being rendered again.
    if (!g || g->numMorphTargets != 1)
        return 0;
    if (g->flags & vpGEOMETRYNATIVE)
        return 1;
    // Drops the existing instance data first, so the render below cannot reuse it.
    if (g->repEntry)
        VnResourcesFreeResEntry(g->repEntry);
    g->repEntry = nullptr;
    // The flag is set just for the duration of the render callback, which does the actual
    // instancing through the atomic's pipeline. Afterwards the geometry is marked native for good.
    g->flags |= vpGEOMETRYNATIVEINSTANCE;
    atomic->renderCallBack(atomic);
    g->flags &= ~vpGEOMETRYNATIVEINSTANCE;
    g->flags |= vpGEOMETRYNATIVE;
    return 1;
}

VnInt32 VpAtomicRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                               VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB)
{
    return _vnPluginRegistryAddPlugin(&atomicTKList, size, pluginID, constructCB, destructCB, copyCB);
}
VnInt32 VpAtomicRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                     VnPluginDataChunkWriteCallBack writeCB,
                                     VnPluginDataChunkGetSizeCallBack getSizeCB)
{
    return _vnPluginRegistryAddPluginStream(&atomicTKList, pluginID, readCB, writeCB, getSizeCB);
}
VnInt32 VpAtomicSetStreamAlwaysCallBack(VnUInt32 pluginID, VnPluginDataChunkAlwaysCallBack callback)
{
    return _vnPluginRegistryAddPluginStreamAlwaysCallBack(&atomicTKList, pluginID, callback);
}
VnInt32 VpAtomicSetStreamRightsCallBack(VnUInt32 pluginID, VnPluginDataChunkRightsCallBack callback)
{
    return _vnPluginRegistryAddPluginStreamRightsCallBack(&atomicTKList, pluginID, callback);
}
VnInt32 VpAtomicGetPluginOffset(VnUInt32 pluginID) { return _vnPluginRegistryGetPluginOffset(&atomicTKList, pluginID); }

// ---- Clumps -----------------------------------------------------------------------------

VpClump *VpClumpCreate()
{
    VpClumpGlobals *g = Globals();
    if (!g)
    {
        _vpErrorRecord(_vnerror(vnERRORNOTSTARTED));
        return nullptr;
    }
    auto *clump = static_cast<VpClump *>(vnFreeListAlloc(g->clumpFreeList, kClumpHint));
    if (!clump)
        return nullptr;
    std::memset(static_cast<void *>(clump), 0, static_cast<size_t>(clumpTKList.sizeOfStruct));
    clump->object.type = vpCLUMP;
    vnLinkListInitialize(&clump->atomicList);
    vnLinkListInitialize(&clump->lightList);
    vnLinkListInitialize(&clump->cameraList);
    vnLLLinkInitialize(&clump->inWorldLink);
    // The default callback simply returns the clump, so the pointer is never null on a new clump.
    clump->callback = [](VpClump *c, void *) { return c; };
    if (!_vnPluginRegistryInitObject(&clumpTKList, clump))
    {
        vnFreeListFree(g->clumpFreeList, clump);
        return nullptr;
    }
    return clump;
}

// Takes the contained atomics, cameras and the whole frame hierarchy with it, and the lights too
// while their module is open. Whatever should survive must be removed from the clump first.
VnBool VpClumpDestroy(VpClump *clump)
{
    ReleaseClump(clump);
    vnFreeListFree(Globals()->clumpFreeList, clump);
    return 1;
}

// Links the atomic without detaching it from an earlier clump, so it must not be on another
// clump's list. Its frame is left alone.
VpClump *VpClumpAddAtomic(VpClump *clump, VpAtomic *atomic)
{
    vnLinkListAddLLLink(&clump->atomicList, &atomic->inClumpLink);
    atomic->clump = clump;
    return clump;
}

VpClump *VpClumpRemoveAtomic(VpClump *clump, VpAtomic *atomic)
{
    if (atomic->clump == clump && vnLLLinkAttached(&atomic->inClumpLink))
        vnLLLinkDelete(&atomic->inClumpLink);
    atomic->clump = nullptr;
    return clump;
}

namespace
{
// Shared by lights and cameras. Returns null if the link extension was not registered, and expects
// an object that is not on a list yet.
template <typename T>
VpClump *AddLinked(VpClump *clump, VnLinkList *list, T *object, VnInt32 offset)
{
    VpClumpLink *l = LinkOf(object, offset);
    if (!l)
        return nullptr;
    vnLinkListAddLLLink(list, &l->link);
    l->clump = clump;
    return clump;
}
template <typename T>
VpClump *RemoveLinked(VpClump *clump, T *object, VnInt32 offset)
{
    VpClumpLink *l = LinkOf(object, offset);
    if (!l)
        return nullptr;
    // An object that is on no list skips the unlinking, and the call still succeeds.
    if (vnLLLinkAttached(&l->link))
        vnLLLinkDelete(&l->link);
    l->clump = nullptr;
    return clump;
}
// The next link is read before the callback runs, so the callback may remove or destroy the object
// it is given, but not the one after it. A null result from the callback ends the walk early, and
// the clump is returned either way.
template <typename T, typename F>
VpClump *ForAllLinked(VpClump *clump, VnLinkList *list, VnInt32 offset, F callback, void *data)
{
    for (VnLLLink *l = list->link.next, *next; l != &list->link; l = next)
    {
        next = l->next;
        T *object = reinterpret_cast<T *>(reinterpret_cast<VnUInt8 *>(ClumpLinkOf(l)) - offset);
        if (!callback(object, data))
            break;
    }
    return clump;
}
} // namespace

VpClump *VpClumpAddLight(VpClump *clump, VpLight *light)
{
    return AddLinked(clump, &clump->lightList, light, lightLinkOffset);
}
VpClump *VpClumpRemoveLight(VpClump *clump, VpLight *light) { return RemoveLinked(clump, light, lightLinkOffset); }
VpClump *VpClumpAddCamera(VpClump *clump, VnCamera *camera)
{
    return AddLinked(clump, &clump->cameraList, camera, cameraLinkOffset);
}
VpClump *VpClumpRemoveCamera(VpClump *clump, VnCamera *camera) { return RemoveLinked(clump, camera, cameraLinkOffset); }

VpClump *VpLightGetClump(const VpLight *light)
{
    const VpClumpLink *l = LinkOf(light, lightLinkOffset);
    // Null covers both an unregistered extension and a light that is in no clump.
    return l ? l->clump : nullptr;
}
VpClump *VnCameraGetClump(const VnCamera *camera)
{
    const VpClumpLink *l = LinkOf(camera, cameraLinkOffset);
    return l ? l->clump : nullptr;
}

// Counts by walking the list, so the cost grows with the number of atomics and callers in loops
// should keep the result.
VnUInt32 VpClumpGetNumAtomics(VpClump *clump)
{
    VnUInt32 n = 0;
    for (VnLLLink *l = clump->atomicList.link.next; l != &clump->atomicList.link; l = l->next)
        ++n;
    return n;
}

VpClump *VpClumpForAllAtomics(VpClump *clump, VpAtomicCallBack callback, void *data)
{
    for (VnLLLink *l = clump->atomicList.link.next, *next; l != &clump->atomicList.link; l = next)
    {
        // As in ForAllLinked, this lets the callback remove or destroy the current atomic.
        next = l->next;
        if (!callback(AtomicOfClumpLink(l), data))
            break;
    }
    return clump;
}

VpClump *VpClumpForAllLights(VpClump *clump, VpLightCallBack callback, void *data)
{
    return ForAllLinked<VpLight>(clump, &clump->lightList, lightLinkOffset, callback, data);
}
VpClump *VpClumpForAllCameras(VpClump *clump, VnCameraCallBack callback, void *data)
{
    return ForAllLinked<VnCamera>(clump, &clump->cameraList, cameraLinkOffset, callback, data);
}

VpClump *VpClumpRender(VpClump *clump)
{
    VpClump *result = clump;
    // The next link is read after the render callback, so unlike in VpClumpForAllAtomics a
    // callback must not remove or destroy its atomic.
    for (VnLLLink *l = clump->atomicList.link.next; l != &clump->atomicList.link; l = l->next)
    {
        VpAtomic *a = AtomicOfClumpLink(l);
        if (!(a->object.object.flags & vpATOMICRENDER))
            continue;
        // Called for its effect, not its result: it brings the world matrix up to date before the
        // atomic is drawn.
        if (VnFrame *frame = VpAtomicGetFrame(a))
            VnFrameGetWorldMatrix(frame);
        // One failing atomic makes the whole call return null, but the remaining ones are still
        // drawn.
        if (!a->renderCallBack(a))
            result = nullptr;
    }
    return result;
}

// Clones the frame hierarchy first, then each atomic, and hangs each atomic copy on the matching
// new frame. Lights and cameras in the clump's lists are not cloned.
VpClump *VpClumpClone(VpClump *clump)
{
    VpClump *copy = VpClumpCreate();
    if (!copy)
        return nullptr;
    VnFrame *source = VpClumpGetFrame(clump);
    if (source)
    {
        VnFrame *frames = VnFrameCloneHierarchy(source);
        if (!frames)
        {
            VpClumpDestroy(copy);
            return nullptr;
        }
        VpClumpSetFrame(copy, frames);
    }
    bool failed = false;
    for (VnLLLink *l = clump->atomicList.link.next; l != &clump->atomicList.link; l = l->next)
    {
        const VpAtomic *a = AtomicOfClumpLink(l);
        VpAtomic *c = VpAtomicClone(a);
        if (!c)
        {
            // Leaves the loop instead of returning, because the source frames still hold changed
            // root fields that have to be restored first.
            failed = true;
            break;
        }
        VnFrame *frame = VpAtomicGetFrame(a);
        // A cloned hierarchy records each copy in its source frame's root
        // field until the roots are restored below.
        if (!frame || !source)
        {
            VpAtomicDestroy(c);
            _vpErrorRecord(vpERRORCLONESOURCENOFRAME);
            break;
        }
        // For a source frame F cloned as G, F's root field points to G at this moment, so the
        // lookup needs no separate table.
        VpAtomicSetFrame(c, frame->root);
        VpClumpAddAtomic(copy, c);
    }
    // Must come after the last use of frame->root above and before any return. Otherwise the
    // source hierarchy would keep pointing into the copy.
    if (source)
        _vnFrameSetHierarchyRoot(source);
    if (failed)
    {
        // The atomics added so far and the cloned frames already belong to the copy, so this one
        // call releases them all.
        VpClumpDestroy(copy);
        return nullptr;
    }
    copy->callback = clump->callback;
    // Plugin copy functions run last and so see a clump that already has its frames and atomics.
    if (!_vnPluginRegistryCopyObject(&clumpTKList, copy, clump))
    {
        VpClumpDestroy(copy);
        return nullptr;
    }
    return copy;
}

VnInt32 VpClumpRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                              VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB)
{
    return _vnPluginRegistryAddPlugin(&clumpTKList, size, pluginID, constructCB, destructCB, copyCB);
}
VnInt32 VpClumpRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                    VnPluginDataChunkWriteCallBack writeCB,
                                    VnPluginDataChunkGetSizeCallBack getSizeCB)
{
    return _vnPluginRegistryAddPluginStream(&clumpTKList, pluginID, readCB, writeCB, getSizeCB);
}
VnInt32 VpClumpGetPluginOffset(VnUInt32 pluginID) { return _vnPluginRegistryGetPluginOffset(&clumpTKList, pluginID); }
