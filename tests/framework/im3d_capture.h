// Stand-ins for the engine's immediate-mode 3D transform and render
// pipelines that record every batch handed to them, for the tests of what
// is drawn as wire shapes. Install() while the engine runs; Remove() before
// it stops.
#pragma once

#include <vector>

#include "vnsdk/src/pipe/p2/baim3d.h"
#include "vnsdk/src/pipe/p2/p2core.h"

namespace im3dcapture
{
struct Draw
{
    VnUInt32 primType = 0;
    VnUInt32 flags = 0;
    bool hasMatrix = false;
    std::vector<VnIm3DVertex> vertices;
    std::vector<VnUInt16> indices;
};

class Capture
{
  public:
    // The batches drawn since the capture was installed or last cleared.
    static std::vector<Draw> &Draws()
    {
        static std::vector<Draw> draws;
        return draws;
    }
    // While set, the transform stage refuses (as with no open camera update).
    static bool &RefuseTransform()
    {
        static bool refuse = false;
        return refuse;
    }
    bool Install()
    {
        Draws().clear();
        RefuseTransform() = false;
        transform = OneNode(&transformDef);
        render = OneNode(&renderDef);
        if (!transform || !render)
            return false;
        VnIm3DSetTransformPipeline(transform);
        VnIm3DSetRenderPipeline(render, 1);
        VnIm3DSetRenderPipeline(render, 2);
        return true;
    }
    void Remove()
    {
        VnIm3DSetTransformPipeline(nullptr);
        VnIm3DSetRenderPipeline(nullptr, 1);
        VnIm3DSetRenderPipeline(nullptr, 2);
        if (transform)
            _vxPipelineDestroy(transform);
        if (render)
            _vxPipelineDestroy(render);
        transform = render = nullptr;
    }

  private:
    static VnBool AcceptTransform(VxPipelineNode *, const VxPipelineNodeParam *) { return !RefuseTransform(); }
    static VnBool Record(VxPipelineNode *, const VxPipelineNodeParam *params)
    {
        const auto *batch = static_cast<const VnIm3DBatch *>(params->dataParam);
        Draw d;
        d.primType = batch->primType;
        d.flags = batch->flags;
        d.hasMatrix = batch->matrix != nullptr;
        d.vertices.assign(batch->verts, batch->verts + batch->numVerts);
        if (batch->indices)
            d.indices.assign(batch->indices, batch->indices + batch->numIndices);
        Draws().push_back(d);
        return 1;
    }
    static VxNodeDefinition Node(const char *name, VxNodeBodyFunction body)
    {
        VxNodeDefinition d = {};
        d.name = name;
        d.nodeBody = body;
        return d;
    }
    static VxPipeline *OneNode(VxNodeDefinition *def)
    {
        VxPipeline *p = VxPipelineCreate();
        VnUInt32 first = 0;
        if (!p || !VxPipelineLock(p) || !VxLockedPipeAddFragment(p, &first, def, nullptr) || !VxLockedPipeUnlock(p))
            return nullptr;
        return p;
    }
    VxNodeDefinition transformDef = Node("DebugTransform.csl", AcceptTransform);
    VxNodeDefinition renderDef = Node("DebugRender.csl", Record);
    VxPipeline *transform = nullptr;
    VxPipeline *render = nullptr;
};
} // namespace im3dcapture
