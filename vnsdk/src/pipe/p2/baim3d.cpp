// Immediate-mode 3D: the module block, the batch and the draw requests.
#include "vnsdk/src/pipe/p2/baim3d.h"

#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/bamodules.h"
#include "vnsdk/src/pipe/p2/d3d9/im3dpipe.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
// Runs immediate-mode drawing on one batch kept in the engine instance. The transform call fills
// the batch and executes the transform pipeline, whose node keeps a pointer to it. Each render
// call then writes its draw request into the same batch and executes the render pipeline for that
// primitive type, so the submit node sees both through that pointer. The end call clears the batch
// and drops the pointer. The pipeline module must be open before this one, because opening builds
// the default pipelines.
constexpr VnUInt32 kPipelineTypes = 6;
constexpr VnUInt32 kDrawableTypes = 5;

// The module's block in the engine instance. Pipelines by type: 1 line
// list, 2 poly line, 3 triangle list, 4 strip, 5 fan, 6 points (no default).
struct Im3DGlobals
{
    VxPipeline *currentTransform;
    VxPipeline *currentRender[kPipelineTypes];
    VxPipeline *defaultTransform;
    VxPipeline *defaultRender[kPipelineTypes];
    VnBool batchActive;
    VnIm3DBatch batch;
};

// The offset doubles as the open flag: -1 makes Globals return null, which the public calls test
// before they touch the block.
VnInt32 moduleOffset = -1;
VnInt32 openCount = 0;

Im3DGlobals *Globals()
{
    return moduleOffset >= 0 ? VnEngineGetModuleData<Im3DGlobals>(moduleOffset) : nullptr;
}

void Record(VnInt32 code) { _vnErrorRecord(vnIDCORE, code); }

// The immediate-mode pipelines carry the id 1 and hold one node.
VxPipeline *BuildPipeline(VxNodeDefinition *node)
{
    VxPipeline *pipeline = VxPipelineCreate();
    if (!pipeline)
        return nullptr;
    pipeline->pluginId = 1;
    if (!VxPipelineLock(pipeline) || !VxLockedPipeAddFragment(pipeline, nullptr, node, nullptr) ||
        !VxLockedPipeUnlock(pipeline))
    {
        // A pipeline that fails half way is still locked; destroying it here releases the node and
        // the block, so the caller only has to test for null.
        _vxPipelineDestroy(pipeline);
        return nullptr;
    }
    return pipeline;
}

void DestroyDefaults(Im3DGlobals *g)
{
    g->currentTransform = nullptr;
    for (VxPipeline *&p : g->currentRender)
        p = nullptr;
    _vxPipelineDestroy(g->defaultTransform);
    g->defaultTransform = nullptr;
    // One pipeline serves every drawable type.
    _vxPipelineDestroy(g->defaultRender[0]);
    // The entries are aliases of the pipeline just destroyed through entry 0, so they are only
    // cleared; destroying each would free it five times.
    for (VxPipeline *&p : g->defaultRender)
        p = nullptr;
}

VnBool BuildDefaults(Im3DGlobals *g)
{
    g->defaultTransform = BuildPipeline(VxNodeDefinitionGetImmInstance());
    VxPipeline *render = BuildPipeline(VxNodeDefinitionGetD3D9SubmitNoLight());
    // Fills entries 0 to 4 and leaves entry 5 null, so type 6 has no default. The pointers are
    // stored before the check so that DestroyDefaults can free whichever of the two pipelines was
    // built.
    for (VnUInt32 i = 0; i < kDrawableTypes; ++i)
        g->defaultRender[i] = render;
    if (!g->defaultTransform || !render)
        return 0;
    g->currentTransform = g->defaultTransform;
    for (VnUInt32 i = 0; i < kPipelineTypes; ++i)
        g->currentRender[i] = g->defaultRender[i];
    return 1;
}

VnBool Render(VnUInt32 primType, const VnUInt16 *indices, VnUInt32 count)
{
    Im3DGlobals *g = Globals();
    if (!g || !g->batchActive)
    {
        Record(vnERRORIM3DNOTACTIVE);
        return 0;
    }
    if (primType < 1 || primType > kDrawableTypes)
    {
        Record(vnERRORIM3DPRIMTYPE);
        return 0;
    }
    if (indices)
    {
        // Indices reach into the caller's vertex array: each must be inside it.
        for (VnUInt32 i = 0; i < count; ++i)
            if (indices[i] >= g->batch.numVerts)
            {
                Record(_vnerror(vnERRORARGRANGE));
                return 0;
            }
    }
    // Types count from 1 and the array from 0: a triangle list, type 3, uses entry 2.
    VxPipeline *pipeline = g->currentRender[primType - 1];
    g->batch.pipeline = pipeline;
    g->batch.primType = primType;
    g->batch.indices = indices;
    g->batch.numIndices = count;
    // The heap is not reset here, so several draws can follow one transform without clearing what
    // that left in it.
    return pipeline && VxPipelineExecute(pipeline, &g->batch, 0) ? 1 : 0;
}
} // namespace

VnInt32 _vnIm3DModuleGetBlockSize() { return sizeof(Im3DGlobals); }

void *_vnIm3DModuleOpen(void *instance, VnInt32 offset, VnInt32)
{
    moduleOffset = offset;
    Im3DGlobals *g = Globals();
    std::memset(g, 0, sizeof *g);
    if (!BuildDefaults(g) || !_vnIm3DD3D9Open())
    {
        // Also runs when BuildDefaults failed and the Direct3D side was never opened, which works
        // because the close skips null resources.
        _vnIm3DD3D9Close();
        DestroyDefaults(g);
        moduleOffset = -1;
        return nullptr;
    }
    ++openCount;
    return instance;
}

void *_vnIm3DModuleClose(void *instance, VnInt32, VnInt32)
{
    _vnIm3DD3D9Close();
    _vnIm3DD3D9ForgetBatch();
    if (Im3DGlobals *g = Globals())
    {
        DestroyDefaults(g);
        std::memset(g, 0, sizeof *g);
    }
    moduleOffset = -1;
    if (openCount > 0)
        --openCount;
    return instance;
}

VnIm3DVertex *VnIm3DTransform(VnIm3DVertex *vertices, VnUInt32 count, VnMatrix *matrix, VnUInt32 flags)
{
    // The batch keeps the count in 16 bits, so 65535 is the largest that fits; 65536 would be
    // stored as 0.
    if (count > vnIM3DMAXVERTICES)
    {
        Record(vnERRORIM3DTOOMANYVERTICES);
        return nullptr;
    }
    Im3DGlobals *g = Globals();
    if (!g || (!vertices && count > 0))
    {
        Record(_vnerror(vnERRORNULLARG));
        return nullptr;
    }
    g->batch = {static_cast<VnUInt16>(count), vertices, sizeof(VnIm3DVertex), flags | vnIM3DTRANSFORMENGINEFLAGS,
                matrix, nullptr, 0, nullptr, 0};
    // Stays 0 until the transform pipeline succeeds, so a failed transform leaves no batch that a
    // render call would accept.
    g->batchActive = 0;
    if (!g->currentTransform || !VxPipelineExecute(g->currentTransform, &g->batch, 1))
        return nullptr;
    g->batchActive = 1;
    return vertices;
}

VnBool VnIm3DRenderPrimitive(VnUInt32 primType) { return Render(primType, nullptr, 0); }

VnBool VnIm3DRenderIndexedPrimitive(VnUInt32 primType, VnUInt16 *indices, VnUInt32 count)
{
    // Drops indices that do not complete a primitive: 7 line indices become 6, and 8 triangle
    // indices become 6. Dropped ones are not range checked either.
    if (primType == 1)
        count &= ~1u;
    else if (primType == 3)
        count -= count % 3;
    if (!indices)
    {
        Record(_vnerror(vnERRORNULLARG));
        return 0;
    }
    return Render(primType, indices, count);
}

VnBool VnIm3DEnd()
{
    Im3DGlobals *g = Globals();
    if (!g || !g->batchActive)
        return 0;
    g->batchActive = 0;
    std::memset(&g->batch, 0, sizeof g->batch);
    _vnIm3DD3D9ForgetBatch();
    return 1;
}

VxPipeline *VnIm3DSetTransformPipeline(VxPipeline *pipeline)
{
    Im3DGlobals *g = Globals();
    if (!g)
        return nullptr;
    g->currentTransform = pipeline ? pipeline : g->defaultTransform;
    return g->currentTransform;
}

VxPipeline *VnIm3DSetRenderPipeline(VxPipeline *pipeline, VnUInt32 primType)
{
    Im3DGlobals *g = Globals();
    if (primType < 1 || primType > kPipelineTypes)
    {
        Record(vnERRORIM3DPRIMTYPE);
        return nullptr;
    }
    if (!g)
        return nullptr;
    // Null restores the default. For type 6 that default is null, so the call then returns null as
    // well.
    g->currentRender[primType - 1] = pipeline ? pipeline : g->defaultRender[primType - 1];
    return g->currentRender[primType - 1];
}

const VnIm3DBatch *_vnIm3DGetBatch()
{
    Im3DGlobals *g = Globals();
    return g && g->batchActive ? &g->batch : nullptr;
}
