// Worlds: the world plug-in's attach, the world module and its world list,
// destruction, iteration and the default sector render callback.
#include "vnsdk/world/baworld.h"

#include <cstddef>
#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/src/plcore/baresour.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/bawrldob.h"
#include "vnsdk/world/pipe/p2/d3d9/wrldpipe.h"
#include "vnsdk/world/vperror.h"

namespace
{
constexpr VnUInt32 kWorldEntryHint = 0x40507;
constexpr VnUInt32 kCreateHint = 0x3000b;

// Byte offset of the module's block inside the engine instance. Open sets it just before it raises
// openCount, so a positive count means that the offset can be used.
VnInt32 moduleOffset = -1;
VnInt32 openCount = 0;
VnInt32 countA = 0;
VnInt32 countB = 0;

// One entry of the world list, allocated apart from its world. size is the length in bytes of the
// block that starts at world; VpWorldSectorGetWorld needs it to recognise sectors inside a
// single-block world.
struct WorldEntry
{
    VnLLLink link;
    VpWorld *world;
    VnUInt32 size;
};

// Null while the module is closed, so callers test the result before they touch the world list or
// the free list.
VpWorldGlobals *Globals()
{
    return openCount > 0 ? reinterpret_cast<VpWorldGlobals *>(reinterpret_cast<VnUInt8 *>(vnInstance) + moduleOffset)
                         : nullptr;
}

WorldEntry *EntryOf(VnLLLink *l) { return vnLLLinkGetData<WorldEntry>(l, offsetof(WorldEntry, link)); }

// Publishes the offset and the count last. When a step fails, Globals() goes on returning what it
// did before, and the free list is destroyed again if the default pipelines cannot be made.
void *Open(void *instance, VnInt32 offset, VnInt32)
{
    auto *g = reinterpret_cast<VpWorldGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
    // The entry size is fixed here from sizeOfStruct, which includes plug-in data, so world
    // plug-ins have to be registered before the engine opens.
    g->worldFreeList = VnFreeListCreateAndPreallocate(worldTKList.sizeOfStruct, 8, 4, 1, nullptr, 0x4000b);
    if (!g->worldFreeList)
        return nullptr;
    if (!_vpWorldCreateDefaultPipelines())
    {
        VnFreeListDestroy(g->worldFreeList);
        g->worldFreeList = nullptr;
        return nullptr;
    }
    vnLinkListInitialize(&g->worlds);
    moduleOffset = offset;
    ++openCount;
    return instance;
}

// Worlds go first, while the free list they return to still exists, and openCount drops last
// because VpWorldDestroy reaches the block through Globals(). With a count of zero the list of
// worlds is not read, since a failed Open leaves it uninitialised.
void *Close(void *instance, VnInt32 offset, VnInt32)
{
    auto *g = reinterpret_cast<VpWorldGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
    // Worlds left open go with the engine.
    while (openCount > 0 && !vnLinkListEmpty(&g->worlds))
        VpWorldDestroy(EntryOf(vnLinkListGetFirstLLLink(&g->worlds))->world);
    // The default pipelines exist only after a successful Open, so the count decides here as well.
    if (openCount > 0)
        _vpWorldDestroyDefaultPipelines();
    if (g->worldFreeList)
        VnFreeListDestroy(g->worldFreeList);
    g->worldFreeList = nullptr;
    if (openCount > 0)
        --openCount;
    return instance;
}

void *CountOpenA(void *instance, VnInt32, VnInt32) { return ++countA, instance; }
void *CountOpenB(void *instance, VnInt32, VnInt32) { return ++countB, instance; }
void *CountClose(void *instance, VnInt32, VnInt32) { return instance; }

// Every node, children before their plane, so that a visit may free it.
template <typename F>
void ForAllNodes(VpSector *root, F visit)
{
    struct Item
    {
        VpSector *node;
        bool expanded;
    };
    // A plane stays on the stack while its children are visited, so each level down the left side
    // costs two slots. A leaf at depth 64 is reached with 2 * 64 + 1 = 129 entries in use, which
    // fits in the 130 here.
    Item stack[2 * vpWORLDMAXTREEDEPTH + 2];
    VnInt32 top = 0;
    if (root)
        stack[top++] = {root, false};
    while (top > 0)
    {
        Item &it = stack[top - 1];
        // A node is visited when it is a leaf or when it comes up for the second time with its
        // children done. The type is read before the visit, since the visit may free the node.
        if (it.node->type < 0 || it.expanded || top + 2 > static_cast<VnInt32>(sizeof(stack) / sizeof(stack[0])))
        {
            visit(it.node);
            --top;
            continue;
        }
        it.expanded = true;
        auto *p = reinterpret_cast<VpPlaneSector *>(it.node);
        VpSector *left = p->leftSubTree, *right = p->rightSubTree;
        // The right child is pushed first so that the left one is on top and goes first. Null
        // children are left out.
        if (right)
            stack[top++] = {right, false};
        if (left)
            stack[top++] = {left, false};
    }
}

// Depth-first, left before right, with a fixed stack (the reader refuses
// deeper trees).
template <typename F>
bool ForAllSectors(VpSector *root, F visit)
{
    VpSector *stack[vpWORLDMAXTREEDEPTH + 1];
    VnInt32 top = 0;
    VpSector *s = root;
    while (s)
    {
        // The visit returns false to end the walk, and the walk then returns false too. The sector
        // is not read again after its visit.
        if (s->type < 0)
        {
            if (!visit(reinterpret_cast<VpWorldSector *>(s)))
                return false;
            s = top > 0 ? stack[--top] : nullptr;
            continue;
        }
        auto *p = reinterpret_cast<VpPlaneSector *>(s);
        if (top > vpWORLDMAXTREEDEPTH)
            return false;
        // The right side waits on the stack while the walk goes down the left. The test above
        // keeps top at 64 or less, the last index of the 65 slots.
        stack[top++] = p->rightSubTree;
        s = p->leftSubTree;
    }
    return true;
}

// A render callback receives just the sector, so the world comes from the engine instance.
// CameraBegin sets it and CameraEnd clears it; outside an update it is null and the world's own
// pipeline is passed over.
VpWorldSector *DefaultRender(VpWorldSector *sector)
{
    return _vpWorldSectorRender(static_cast<VpWorld *>(vnInstance->curWorld), sector);
}

// A created world's tree is freed node by node.
void FreeTree(VpSector *root)
{
    // A sector's resources, ties, plug-in data and mesh are released before its memory. A plane
    // owns nothing beyond its two children, which are already freed when its turn comes.
    ForAllNodes(root, [](VpSector *s) {
        if (s->type < 0)
            _vpWorldSectorRelease(reinterpret_cast<VpWorldSector *>(s));
        vnFree(s);
    });
}
} // namespace

// Allocations take sizeOfStruct from these registries instead of sizeof, so that the data of
// registered plug-ins fits behind the structure.
VnPluginRegistry worldTKList = {sizeof(VpWorld), sizeof(VpWorld), 0, nullptr, nullptr};
VnPluginRegistry sectorTKList = {sizeof(VpWorldSector), sizeof(VpWorldSector), 0, nullptr, nullptr};

// The chain stops at the first registration that fails and returns 0; registrations made before it
// stay in place.
VnBool VpWorldPluginAttach()
{
    // Modules open in registration order and close in reverse: materials
    // before the meshes and geometries that use them, atomics and clumps
    // before lights, worlds last.
    return _vpMaterialModuleRegister() && _vpMeshModuleRegister() && _vpGeometryModuleRegister() &&
           _vpClumpModuleRegister() && _vpLightModuleRegister() &&
           VnEngineRegisterPlugin(0, vpIDWORLDCOUNTA, CountOpenA, CountClose) >= 0 &&
           VnEngineRegisterPlugin(static_cast<VnInt32>(sizeof(VpWorldGlobals)), vpIDWORLDMODULE, Open, Close) >= 0 &&
           VnEngineRegisterPlugin(0, vpIDWORLDCOUNTB, CountOpenB, CountClose) >= 0 &&
           VpWorldObjectRegisterExtensions() && _vpGeometryRegisterBinMeshStream() &&
           _vpAtomicRegisterPipelineSelectionStream() && _vpClumpRegisterLinkExtensions() &&
           VpD3D9WorldPipeAttach();
}

VnInt32 _vpWorldModuleGetOpenCount() { return openCount; }

// Both the reader and VpWorldCreate enter their worlds here. A closed module and a failed
// allocation give the same memory error and a result of 0, and the world itself is left untouched
// for the caller to free.
VnBool _vpWorldEnter(VpWorld *world, VnUInt32 size)
{
    VpWorldGlobals *g = Globals();
    auto *e = g ? static_cast<WorldEntry *>(vnMalloc(sizeof(WorldEntry), kWorldEntryHint)) : nullptr;
    if (!e)
    {
        _vpErrorRecord(_vnerror(vnERRORMEMORY, static_cast<VnInt32>(sizeof(WorldEntry))));
        return 0;
    }
    e->world = world;
    e->size = size;
    vnLinkListAddLLLink(&g->worlds, &e->link);
    return 1;
}

namespace
{
// Compares addresses without reading the world, and does nothing when the world is not listed. It
// returns right after the entry is freed, because the loop step would read that entry's link.
void Leave(const VpWorld *world)
{
    VpWorldGlobals *g = Globals();
    if (!g)
        return;
    for (VnLLLink *l = g->worlds.link.next; l != &g->worlds.link; l = l->next)
        if (EntryOf(l)->world == world)
        {
            vnLLLinkDelete(l);
            vnFree(EntryOf(l));
            return;
        }
}
} // namespace

// Releases what the sector holds but not the sector's own memory, which is either a separate block
// or part of the world's. Plug-in destructors run while the mesh still exists, and the cleared
// pointers keep a stale entry or mesh from being used later.
void _vpWorldSectorRelease(VpWorldSector *sector)
{
    if (sector->repEntry)
        VnResourcesFreeResEntry(sector->repEntry);
    sector->repEntry = nullptr;
    _vpWorldSectorRemoveTies(sector);
    _vnPluginRegistryDeInitObject(&sectorTKList, sector);
    if (sector->mesh)
        VpMeshHeaderDestroy(sector->mesh);
    sector->mesh = nullptr;
}

// The world leaves the list first, so that sector lookups no longer find it while it is being
// taken apart.
VnBool VpWorldDestroy(VpWorld *world)
{
    Leave(world);
    // Kept in a local because it chooses two things: how the sectors are released and, at the end,
    // how the world's memory is returned.
    const bool oneBlock = world->object.privateFlags & vpWORLDSINGLEMALLOC;
    // In a single block the sectors are released but not freed one by one, since they lie inside
    // the allocation that vnFree(world) gives back below.
    if (oneBlock)
        ForAllSectors(world->rootSector, [](VpWorldSector *s) {
            _vpWorldSectorRelease(s);
            return true;
        });
    else
        FreeTree(world->rootSector);
    world->rootSector = nullptr;
    VpMaterialListDeinitialize(&world->matList);
    _vnPluginRegistryDeInitObject(&worldTKList, world);
    // A world from VpWorldCreate came from the free list and goes back there. If the module is
    // closed there is no list left to return it to.
    if (oneBlock)
        vnFree(world);
    else if (VpWorldGlobals *g = Globals())
        VnFreeListFree(g->worldFreeList, world);
    return 1;
}

// The box must not be null, as it is copied without a test. The sector is a separate allocation
// and vpWORLDSINGLEMALLOC stays clear, which makes VpWorldDestroy free the tree node by node.
VpWorld *VpWorldCreate(const VnBBox *box)
{
    VpWorldGlobals *g = Globals();
    auto *world = g ? static_cast<VpWorld *>(vnFreeListAlloc(g->worldFreeList, kCreateHint)) : nullptr;
    auto *sector = world ? static_cast<VpWorldSector *>(
                               vnMalloc(static_cast<size_t>(sectorTKList.sizeOfStruct), kCreateHint))
                         : nullptr;
    // A null sector covers three failures: module closed, no world, no sector. The world is
    // returned to its list if it was obtained, and the error reports the two sizes added together.
    if (!sector)
    {
        if (world)
            VnFreeListFree(g->worldFreeList, world);
        _vpErrorRecord(_vnerror(vnERRORMEMORY, worldTKList.sizeOfStruct + sectorTKList.sizeOfStruct));
        return nullptr;
    }
    // Clears the plug-in data along with the structures, before any constructor runs.
    std::memset(world, 0, static_cast<size_t>(worldTKList.sizeOfStruct));
    std::memset(sector, 0, static_cast<size_t>(sectorTKList.sizeOfStruct));
    sector->type = vpSECTORATOMIC;
    sector->tsBBox = sector->boundingBox = *box;
    vnLinkListInitialize(&sector->collAtomicsInWorldSector);
    vnLinkListInitialize(&sector->lightsInWorldSector);
    world->object.type = vpWORLD;
    // Order 2 makes the camera's sector list run from the far side of each plane to the near side.
    world->renderOrder = 2;
    VpMaterialListInitialize(&world->matList);
    world->rootSector = reinterpret_cast<VpSector *>(sector);
    vnLinkListInitialize(&world->clumpList);
    vnLinkListInitialize(&world->lightList);
    vnLinkListInitialize(&world->directionalLightList);
    // The list's own head stands for the end of the clump list, so an empty world starts with no
    // current clump.
    world->currentClumpLink = &world->clumpList.link;
    world->boundingBox = *box;
    world->renderCallBack = DefaultRender;
    if (!_vpWorldEnter(world, static_cast<VnUInt32>(worldTKList.sizeOfStruct)))
    {
        vnFree(sector);
        VnFreeListFree(g->worldFreeList, world);
        return nullptr;
    }
    // From here on the world is whole enough for VpWorldDestroy.
    if (!_vnPluginRegistryInitObject(&sectorTKList, sector))
    {
        // The sector's plug-ins were not constructed, so the world is undone by hand.
        // VpWorldDestroy would run their destructors through _vpWorldSectorRelease.
        Leave(world);
        vnFree(sector);
        VnFreeListFree(g->worldFreeList, world);
        return nullptr;
    }
    if (!_vnPluginRegistryInitObject(&worldTKList, world) || !_vpWorldBuildMeshHeaders(world))
    {
        VpWorldDestroy(world);
        return nullptr;
    }
    return world;
}

// A world already marked native returns 1 at once, even when no camera is updating.
VnBool VpWorldInstance(VpWorld *world)
{
    if (world->flags & vpGEOMETRYNATIVE)
        return 1;
    // Sectors are drawn through the world of the camera now updating.
    if (!vnInstance->curWorld)
    {
        _vpErrorRecord(vnERRORWRONGSTATE);
        return 0;
    }
    world->flags |= vpGEOMETRYNATIVEINSTANCE;
    ForAllSectors(world->rootSector, [](VpWorldSector *s) {
        // An old entry is dropped first, so that the render callback starts without instanced
        // data. The callback's result is ignored and the walk goes on to the next sector.
        if (s->repEntry)
            VnResourcesFreeResEntry(s->repEntry);
        s->repEntry = nullptr;
        static_cast<VpWorld *>(vnInstance->curWorld)->renderCallBack(s);
        return true;
    });
    world->flags = (world->flags & ~vpGEOMETRYNATIVEINSTANCE) | vpGEOMETRYNATIVE;
    return 1;
}

// A null from the callback ends the walk early. The world is returned either way, so the caller
// cannot tell the two cases apart from the result.
VpWorld *VpWorldForAllWorldSectors(VpWorld *world, VpWorldSectorCallBack callback, void *data)
{
    ForAllSectors(world->rootSector, [&](VpWorldSector *s) { return callback(s, data) != nullptr; });
    return world;
}

VpWorld *VpWorldForAllMaterials(VpWorld *world, VpMaterialCallBack callback, void *data)
{
    for (VnInt32 i = 0; i < world->matList.numMaterials; ++i)
        if (!callback(VpMaterialListGetMaterial(&world->matList, i), data))
            break;
    return world;
}

VpWorld *VpWorldSetSectorRenderCallBack(VpWorld *world, VpWorldSectorCallBackRender callback)
{
    // A null callback restores the default, which keeps the pointer callable: VpWorldRender and
    // VpWorldInstance call it without a test.
    world->renderCallBack = callback ? callback : DefaultRender;
    return world;
}

VpWorldSectorCallBackRender _vpWorldDefaultSectorRenderCallBack() { return DefaultRender; }

// Null means that no pipeline was found or that it failed. A sector without triangles counts as
// drawn, which matters to VpWorldRender: it skips a sector's atomics when the callback returns
// null.
VpWorldSector *_vpWorldSectorRender(VpWorld *world, VpWorldSector *sector)
{
    // Counted unsigned: a sector of 32,768 triangles or more still draws.
    if (sector->numTriangles == 0)
        return sector;
    VxPipeline *p = sector->pipeline;
    if (!p && world)
        p = world->pipeline;
    if (!p)
        p = VpWorldGetDefaultSectorPipeline();
    if (!p)
        return nullptr;
    return VxPipelineExecute(p, sector, 1) ? sector : nullptr;
}

// Finds the owner by address alone, so the sector is never read. A null result means that no
// listed world holds it or that the module is closed.
VpWorld *VpWorldSectorGetWorld(const VpWorldSector *sector)
{
    VpWorldGlobals *g = Globals();
    if (!g)
        return nullptr;
    for (VnLLLink *l = g->worlds.link.next; l != &g->worlds.link; l = l->next)
    {
        const WorldEntry *e = EntryOf(l);
        const auto *start = reinterpret_cast<const VnUInt8 *>(e->world);
        const auto *p = reinterpret_cast<const VnUInt8 *>(sector);
        if (e->world->object.privateFlags & vpWORLDSINGLEMALLOC)
        {
            // For a block at 0x1000 of size 0x400, addresses from 0x1000 up to and including
            // 0x13ff belong to the world.
            if (p >= start && p < start + e->size)
                return e->world;
            continue;
        }
        bool found = false;
        // The lambda stores the comparison in found and returns its opposite, which stops the walk
        // at the match.
        ForAllSectors(e->world->rootSector, [&](VpWorldSector *s) { return !(found = s == sector); });
        if (found)
            return e->world;
    }
    return nullptr;
}

VnInt32 VpWorldRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                              VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB)
{
    return _vnPluginRegistryAddPlugin(&worldTKList, size, pluginID, constructCB, destructCB, copyCB);
}
VnInt32 VpWorldRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                    VnPluginDataChunkWriteCallBack writeCB,
                                    VnPluginDataChunkGetSizeCallBack getSizeCB)
{
    return _vnPluginRegistryAddPluginStream(&worldTKList, pluginID, readCB, writeCB, getSizeCB);
}
// VpWorldCreate sizes its sector from this registry, so sector plug-ins have to be registered
// before any world exists.
VnInt32 VpWorldSectorRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                                    VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB)
{
    return _vnPluginRegistryAddPlugin(&sectorTKList, size, pluginID, constructCB, destructCB, copyCB);
}
VnInt32 VpWorldSectorRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                          VnPluginDataChunkWriteCallBack writeCB,
                                          VnPluginDataChunkGetSizeCallBack getSizeCB)
{
    return _vnPluginRegistryAddPluginStream(&sectorTKList, pluginID, readCB, writeCB, getSizeCB);
}
