// The submit node of immediate-mode 3D: copies the batch into a dynamic
// vertex buffer in a reduced format and draws it unlit.
#include <cstring>

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/src/pipe/p2/d3d9/im3dpipe.h"
#include "vnsdk/src/pipe/p2/d3d9/im3dsubmit.h"
#include "vnsdk/src/pipe/p2/p2core.h"

namespace
{
// Turns a batch and its draw request into one Direct3D draw. Vertices are copied into a dynamic
// buffer without their normals, then drawn either through the ring index buffer or, for short
// index lists, already expanded in index order. When a copy, an index write or a draw fails, the
// same primitives are drawn directly from the caller's memory. Nothing is kept between draws
// except the position in the index ring, which advances only after a successful indexed draw.
bool MapType(VnUInt32 type, VnUInt32 n, D3DPRIMITIVETYPE *d3dType, VnUInt32 *count)
{
    // Signed, because short strips and fans go below zero: a fan of one index gives 1 - 2 = -1,
    // which is returned as a count of 0.
    VnInt64 primitives = 0;
    const VnInt64 k = n;
    switch (type)
    {
    case 1: *d3dType = D3DPT_LINELIST; primitives = k / 2; break;
    case 2: *d3dType = D3DPT_LINESTRIP; primitives = k - 1; break;
    case 3: *d3dType = D3DPT_TRIANGLELIST; primitives = k / 3; break;
    case 4: *d3dType = D3DPT_TRIANGLESTRIP; primitives = k - 2; break;
    case 5: *d3dType = D3DPT_TRIANGLEFAN; primitives = k - 2; break;
    default: return false;
    }
    *count = primitives > 0 ? static_cast<VnUInt32>(primitives) : 0;
    return true;
}

void PutVertex(VnUInt8 *dst, const VnIm3DVertex &v, bool textured)
{
    // Writes 16 bytes, or 24 with coordinates. The layout must stay in step with the reduced
    // vertex declarations and with the stride chosen in _vnIm3DD3D9SubmitBatch.
    std::memcpy(dst, &v.objVertex, 12);
    std::memcpy(dst + 12, &v.color, 4);
    if (textured)
    {
        std::memcpy(dst + 16, &v.u, 4);
        std::memcpy(dst + 20, &v.v, 4);
    }
}

struct Copied
{
    IDirect3DVertexBuffer9 *buffer;
    // Position of the first copied vertex in the shared buffer, counted in vertices; the draws
    // pass it as start vertex or base vertex index.
    VnUInt32 base;
};

// Copies vertices (all, or the picked ones in index order) into the
// rotating buffers.
bool CopyVertices(const VnIm3DBatch *b, const VnUInt16 *picks, VnUInt32 n, VnUInt32 stride, bool textured,
                  Copied *out)
{
    void *data = nullptr;
    if (!VnD3D9DynamicVertexBufferLock(stride, n, &out->buffer, &data, &out->base))
        return false;
    VnUInt8 *dst = static_cast<VnUInt8 *>(data);
    // Picked indices are used without a check here; Render has already refused those not below
    // numVerts.
    for (VnUInt32 i = 0; i < n; ++i, dst += stride)
        PutVertex(dst, b->verts[picks ? picks[i] : i], textured);
    return VnD3D9DynamicVertexBufferUnlock(out->buffer) != 0;
}

bool WriteIndices(const VnUInt16 *indices, VnUInt32 k, VnUInt32 *start)
{
    if (!_vnIm3DD3D9IndexBuffer || k > 0xFFFF)
        return false;
    DWORD flags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    // The buffer holds 65535 indices. At offset 65000, 600 more would reach 65600, so writing
    // restarts at 0 with a discard, which gives fresh memory instead of overwriting indices still
    // in use. Without the wrap, the no-overwrite lock is valid because the offset lies past the
    // indices already drawn.
    if (_vnIm3DD3D9IndexOffset + k >= vnIM3DINDEXRING)
    {
        _vnIm3DD3D9IndexOffset = 0;
        flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
    }
    void *data = nullptr;
    if (FAILED(_vnIm3DD3D9IndexBuffer->Lock(_vnIm3DD3D9IndexOffset * 2, k * 2, &data, flags)))
        return false;
    std::memcpy(data, indices, static_cast<size_t>(k) * 2);
    _vnIm3DD3D9IndexBuffer->Unlock();
    *start = _vnIm3DD3D9IndexOffset;
    return true;
}

// Straight from the caller's 36-byte vertices.
void Fallback(const VnIm3DBatch *b, D3DPRIMITIVETYPE type, VnUInt32 count)
{
    // The caller's vertices still have their normals, so the full declaration replaces the reduced
    // one set earlier.
    VnD3D9SetVertexDeclaration(_vnIm3DD3D9Declarations[0]);
    VnD3D9SetStreamSource(0, nullptr, 0, 0);
    VnD3D9SetIndices(nullptr);
    _vnD3D9RenderStateFlushCache();
    if (b->indices)
        _vnD3D9Device->DrawIndexedPrimitiveUP(type, 0, b->numVerts, count, b->indices, D3DFMT_INDEX16, b->verts,
                                              sizeof(VnIm3DVertex));
    else
        _vnD3D9Device->DrawPrimitiveUP(type, count, b->verts, sizeof(VnIm3DVertex));
}

// Copies `count` vertices (through `indices` when given) into a vertex
// buffer and draws them unindexed; the user-pointer path takes over when the
// copy or the draw fails.
VnBool DrawCopied(const VnIm3DBatch *b, const VnUInt16 *indices, VnUInt32 count, VnUInt32 stride,
                  bool textured, D3DPRIMITIVETYPE type, VnUInt32 primitives)
{
    Copied copied = {};
    if (!CopyVertices(b, indices, count, stride, textured, &copied))
    {
        Fallback(b, type, primitives);
        return 1;
    }
    VnD3D9SetStreamSource(0, copied.buffer, 0, stride);
    _vnD3D9RenderStateFlushCache();
    if (FAILED(_vnD3D9Device->DrawPrimitive(type, copied.base, primitives)))
        Fallback(b, type, primitives);
    return 1;
}

// Draws the batch that the transform node recorded, with the draw request
// that the render call put into it.
VnBool SubmitNoLightBody(VxPipelineNode *, const VxPipelineNodeParam *)
{
    return _vnIm3DD3D9SubmitBatch(_vnIm3DD3D9GetRecordedBatch());
}

VxNodeDefinition submitNoLight = {
    "nodeD3D9SubmitNoLight.csl", SubmitNoLightBody, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
    nullptr, nullptr, 0, nullptr, 0, 0, 0};
} // namespace

VxNodeDefinition *VxNodeDefinitionGetD3D9SubmitNoLight() { return &submitNoLight; }

VnBool _vnIm3DD3D9SubmitBatch(const VnIm3DBatch *b)
{
    if (!b || !_vnD3D9Device)
        return 0;
    const bool textured = (b->flags & vnIM3DTRANSFORMUV) != 0;
    const VnUInt32 stride = textured ? 24 : 16;
    IDirect3DVertexDeclaration9 *declaration = _vnIm3DD3D9Declarations[textured ? 1 : 2];

    // State is set before the tests for an empty batch, so a draw without primitives still changes
    // it.
    _vnD3D9RenderStateVertexAlphaEnable(!(b->flags & vnIM3DTRANSFORMNOALPHA));
    VnD3D9SetTransformWorld(b->matrix);
    VnD3D9SetRenderState(D3DRS_LIGHTING, 0);
    VnD3D9SetRenderState(D3DRS_NORMALIZENORMALS, 0);
    VnD3D9SetRenderState(D3DRS_CLIPPING, (b->flags & vnIM3DTRANSFORMNOCLIP) ? 0 : 1);
    _vnD3D9SetStageZeroColourSource();
    VnD3D9SetVertexDeclaration(declaration);
    VnD3D9SetVertexShader(nullptr);
    VnD3D9SetPixelShader(nullptr);

    const VnUInt32 n = b->numVerts;
    if (n == 0)
        return 1;
    // Without indices the primitives are counted from the vertices: 6 vertices as a triangle list
    // give 2 triangles.
    const VnUInt32 k = b->indices ? b->numIndices : n;
    D3DPRIMITIVETYPE type;
    VnUInt32 count = 0;
    if (!MapType(b->primType, k, &type, &count) || count == 0)
        return 1;

    if (!b->indices)
        return DrawCopied(b, nullptr, n, stride, textured, type, count);
    // Expanding pays only for few indices. A quad with 4 vertices and 6 indices is drawn indexed,
    // as 6 exceeds 4; 6 indices into 100 vertices copy just 6 vertices instead of 100.
    if (k > n || k > vnIM3DDEINDEXLIMIT)
    {
        Copied copied = {};
        VnUInt32 start = 0;
        if (!CopyVertices(b, nullptr, n, stride, textured, &copied) || !WriteIndices(b->indices, k, &start))
        {
            Fallback(b, type, count);
            return 1;
        }
        VnD3D9SetStreamSource(0, copied.buffer, 0, stride);
        VnD3D9SetIndices(_vnIm3DD3D9IndexBuffer);
        _vnD3D9RenderStateFlushCache();
        if (FAILED(_vnD3D9Device->DrawIndexedPrimitive(type, static_cast<INT>(copied.base), 0, n, start, count)))
            Fallback(b, type, count);
        else
            _vnIm3DD3D9IndexOffset = start + k;
        return 1;
    }
    return DrawCopied(b, b->indices, k, stride, textured, type, count);
}
