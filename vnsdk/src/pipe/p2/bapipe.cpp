// The pipeline module: free list, global packet heap, default render state.
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/bamodules.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
// Owns the storage that pipelines share: the free list they are allocated from, the heap for
// packet data and the default render state. Opening creates the heap and the list and only then
// marks the module open, so the globals stay null to callers until everything exists. Pipelines
// should be destroyed before the close, which destroys their free list.
constexpr VnUInt32 kListHint = 0x40409;
constexpr VnUInt32 kGlobalHeapSize = 4096;

bool moduleOpen = false;
VnInt32 moduleOffset = 0;
VxHeap *globalHeap = nullptr;

const VxRenderStateVector kDefaultRenderState = {7, 2, 5, 6, nullptr, 1, 1, 2, 0xFFFFFFFFu, 0, 0xFFFFFFFFu};
} // namespace

VnInt32 _vnPipelineModuleGetBlockSize() { return static_cast<VnInt32>(sizeof(VxPipelineGlobals)); }

void *_vnPipelineModuleOpen(void *instance, VnInt32 offset, VnInt32)
{
    if (moduleOpen)
        return instance;
    VxPipelineGlobals *g = reinterpret_cast<VxPipelineGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
    globalHeap = VxHeapCreate(kGlobalHeapSize);
    if (!globalHeap)
        return nullptr;
    g->pipesFreeList = VnFreeListCreateAndPreallocate(sizeof(VxPipeline), 64, 4, 1, nullptr, kListHint);
    if (!g->pipesFreeList)
    {
        // The heap already exists at this point and must go, as a failed open leaves the module
        // closed and a later close returns early.
        VxHeapDestroy(globalHeap);
        globalHeap = nullptr;
        return nullptr;
    }
    g->maxNodesPerPipe = vxPIPELINEDEFAULTMAXNODES;
    g->defaultRenderState = kDefaultRenderState;
    moduleOffset = offset;
    moduleOpen = true;
    return instance;
}

void *_vnPipelineModuleClose(void *instance, VnInt32 offset, VnInt32)
{
    if (!moduleOpen)
        return instance;
    VxPipelineGlobals *g = reinterpret_cast<VxPipelineGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
    if (g->pipesFreeList)
        VnFreeListDestroy(g->pipesFreeList);
    g->pipesFreeList = nullptr;
    VxHeapDestroy(globalHeap);
    globalHeap = nullptr;
    moduleOpen = false;
    return instance;
}

VxPipelineGlobals *_vxPipelineGetGlobals()
{
    return moduleOpen ? VnEngineGetModuleData<VxPipelineGlobals>(moduleOffset) : nullptr;
}

VxHeap *VxHeapGetGlobalHeap() { return globalHeap; }

VxRenderStateVector *VxRenderStateVectorSetDefaultRenderStateVector(VxRenderStateVector *vector)
{
    if (!vector)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORNULLARG));
        return nullptr;
    }
    VxPipelineGlobals *g = _vxPipelineGetGlobals();
    // Once the engine has started, the caller gets the current defaults from the module block,
    // including changes made to them.
    if (VnEngineGetState() == vnENGINESTARTED && g)
    {
        *vector = g->defaultRenderState;
        return vector;
    }
    // Before the start only the module's own default vector may be passed; it is reset to the
    // built-in constants. Other vectors get the not-started error.
    if (g && vector == &g->defaultRenderState)
    {
        *vector = kDefaultRenderState;
        return vector;
    }
    _vnErrorRecord(vnIDCORE, _vnerror(vnERRORNOTSTARTED));
    return nullptr;
}
