// Direct3D 9 resources of immediate-mode 3D: the ring index buffer and the
// three vertex declarations of the submit node, and the transform node that
// records the batch for it.
#include "vnsdk/src/pipe/p2/d3d9/im3dpipe.h"

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/src/pipe/p2/d3d9/im3dsubmit.h"
#include "vnsdk/src/pipe/p2/p2core.h"

// Holds the Direct3D objects that the submit node draws with, and the pointer that carries a batch
// from the transform pipeline to the render pipeline. The transform node only stores the address
// it was executed on; the submit node reads it back later. Open creates the index buffer and
// declarations, or nothing when there is no device, and Close releases whatever exists.
IDirect3DIndexBuffer9 *_vnIm3DD3D9IndexBuffer = nullptr;
VnUInt32 _vnIm3DD3D9IndexOffset = 0;
IDirect3DVertexDeclaration9 *_vnIm3DD3D9Declarations[3] = {nullptr, nullptr, nullptr};

namespace
{
// Offsets follow VnIm3DVertex, so the caller's vertices can be drawn without a copy: 12 bytes
// position, 12 normal, 4 colour and 8 coordinates make 36.
const D3DVERTEXELEMENT9 kFull[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 28, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};
// Matches what PutVertex writes: the normal is left out, so colour moves from 24 to 12 and the
// coordinates start at 16.
const D3DVERTEXELEMENT9 kTextured[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};
const D3DVERTEXELEMENT9 kUntextured[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    D3DDECL_END(),
};

// Borrowed, not owned: it points at the batch in the module block, so later changes to that batch
// are seen through it.
const VnIm3DBatch *recordedBatch = nullptr;

VnBool ImmInstanceBody(VxPipelineNode *, const VxPipelineNodeParam *params)
{
    recordedBatch = static_cast<const VnIm3DBatch *>(params->dataParam);
    return 1;
}

VxNodeDefinition immInstance = {
    "ImmInstance.csl", ImmInstanceBody, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0,
    nullptr, 0, 0, 0};
} // namespace

VxNodeDefinition *VxNodeDefinitionGetImmInstance() { return &immInstance; }

const VnIm3DBatch *_vnIm3DD3D9GetRecordedBatch() { return recordedBatch; }

void _vnIm3DD3D9ForgetBatch() { recordedBatch = nullptr; }

VnBool _vnIm3DD3D9Open()
{
    // Without a Direct3D device another driver runs the engine: there is
    // nothing to create, and drawing finds no index buffer and refuses.
    if (!_vnD3D9Device)
        return 1;
    const D3DPOOL pool =
        (VnD3D9GetCaps()->DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM;
    // A new buffer is filled from its start, whatever offset the previous one had reached.
    _vnIm3DD3D9IndexOffset = 0;
    if (FAILED(_vnD3D9Device->CreateIndexBuffer(vnIM3DINDEXBUFFERBYTES, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                D3DFMT_INDEX16, pool, &_vnIm3DD3D9IndexBuffer, nullptr)))
    {
        _vnIm3DD3D9IndexBuffer = nullptr;
        return 0;
    }
    const D3DVERTEXELEMENT9 *elements[3] = {kFull, kTextured, kUntextured};
    for (VnUInt32 i = 0; i < 3; ++i)
        if (!VnD3D9CreateVertexDeclaration(elements[i], &_vnIm3DD3D9Declarations[i]))
        {
            // Declarations are created in order, so a failure at the third leaves the buffer and
            // two declarations to release.
            _vnIm3DD3D9Close();
            return 0;
        }
    return 1;
}

void _vnIm3DD3D9Close()
{
    if (_vnIm3DD3D9IndexBuffer)
        _vnIm3DD3D9IndexBuffer->Release();
    _vnIm3DD3D9IndexBuffer = nullptr;
    for (IDirect3DVertexDeclaration9 *&d : _vnIm3DD3D9Declarations)
    {
        if (d)
            VnD3D9DeleteVertexDeclaration(d);
        d = nullptr;
    }
}
