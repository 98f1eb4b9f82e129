// Atomics drawn by generated vertex shaders, for the test card's world scene
// and the tests that compare it with fixed-function drawing: a render callback
// for the all-in-one atomic node and a pipeline that uses it.
#pragma once

#include <cstring>

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexshader.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexshaderutils.h"
#include "vnsdk/world/pipe/p2/d3d9/wrldpipe.h"

// The shader half: atomics drawn by generated vertex shaders through an
// atomic pipeline whose render callback is this one. Each mesh gets the
// shader of its descriptor, the combined matrix in c0..c3, the lights from c4
// (scaled by the material's ambient and diffuse terms) and the material
// colour; without a shader the fixed-function callback draws it.
inline void QvShaderRenderCallBack(VnResEntry *entry, void *object, VnUInt8 type, VnUInt32 flags)
{
    auto *atomic = static_cast<VpAtomic *>(object);
    VpGeometry *g = atomic->geometry;
    VpD3D9InstanceHeader *header = entry ? _vpD3D9InstanceHeaderOf(entry) : nullptr;
    if (!header)
        return;
    _vpD3D9VertexShaderSetWorldMatrix(VnFrameGetWorldMatrix(VpAtomicGetFrame(atomic)));
    VpD3D9VertexShaderDescriptor descriptor = static_cast<VnUInt32>(g->numTexCoordSets) << vpD3D9VSTEXCOORDSHIFT;
    if (flags & vpGEOMETRYNORMALS)
        descriptor |= vpD3D9VSNORMALS;
    if (flags & vpGEOMETRYPRELIT)
        descriptor |= vpD3D9VSPRELIT;
    if (flags & vpGEOMETRYMODULATEMATERIALCOLOR)
        descriptor |= vpD3D9VSMATERIALCOLOR;
    static VnReal constants[vpD3D9VSMAXLAYOUTREGISTERS * 4];
    static VnReal scaled[vpD3D9VSMAXLIGHTREGISTERS * 4];
    _vpD3D9VertexShaderGetCombinedMatrix(constants);
    _vpD3D9VertexShaderGetLightConstants(atomic, vpD3D9KINDATOMIC, constants + 16, &descriptor);
    VpD3D9VertexShaderRegisters registers;
    IDirect3DVertexShader9 *shader = _vpD3D9GetVertexShader(&descriptor, &registers);
    if (!shader)
    {
        _vpD3D9DefaultRenderCallBack(entry, object, type, flags);
        return;
    }
    _vnD3D9Device->SetVertexShaderConstantF(0, constants, 4);
    _vpD3D9BindInstanceData(header, object, type);
    VpD3D9InstanceMesh *mesh = _vpD3D9InstanceMeshes(header);
    for (VnUInt32 i = 0; i < header->numMeshes; ++i, ++mesh)
    {
        const VpMaterial *m = mesh->material;
        std::memcpy(scaled, constants + 16, sizeof scaled);
        _vpD3D9VertexShaderUploadLights(scaled, &descriptor, m->surfaceProps.ambient, m->surfaceProps.diffuse);
        const VnUInt8 rgba[4] = {m->color.red, m->color.green, m->color.blue, m->color.alpha};
        _vpD3D9VertexShaderUploadMaterialColor(rgba, &registers);
        _vnD3D9RenderStateVertexAlphaEnable(m->color.alpha < 255 || mesh->vertexAlpha);
        // Held by the mesh only while it draws: the data may be drawn by
        // fixed function too.
        mesh->vertexShader = shader;
        _vpD3D9VertexShaderRenderMesh(header, mesh);
        mesh->vertexShader = nullptr;
    }
    VnD3D9SetVertexShader(nullptr);
}

// An atomic pipeline from the all-in-one node with the shader render callback.
inline VxPipeline *QvMakeShaderPipeline()
{
    VxPipeline *p = VxPipelineCreate();
    if (!p)
        return nullptr;
    if (!VxPipelineLock(p) || !VxLockedPipeAddFragment(p, nullptr, VxNodeDefinitionGetD3D9AtomicAllInOne(), nullptr) ||
        !VxLockedPipeUnlock(p))
    {
        _vxPipelineDestroy(p);
        return nullptr;
    }
    VxD3D9AllInOneSetRenderCallBack(VxPipelineFindNamedNode(p, "nodeD3D9AtomicAllInOne.csl", nullptr, nullptr),
                                    QvShaderRenderCallBack);
    return p;
}

