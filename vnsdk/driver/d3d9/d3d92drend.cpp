// Immediate-mode 2D drawing: one lock, one copy and one draw per call.
#include "vnsdk/driver/d3d9/d3d92drend.h"

#include <cstring>

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9links.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/src/baraster.h"

namespace
{
// Draws 2D primitives by copying the caller's vertices into a dynamic vertex buffer, shifted by
// the target raster's offset. Each entry checks its arguments, locks space, copies, unlocks,
// advances the write position, sets the render state and draws; it returns 1 when the draw
// succeeds and 0 otherwise. The write positions persist between calls, so successive batches land
// behind each other until a wrap discards the buffer. _vnD3D9Im2DOpen creates the buffers and the
// declaration that the draws rely on, and _vnD3D9Im2DClose releases them.
constexpr VnUInt32 kStride = sizeof(VnIm2DVertex);
// Tied to vnD3D9IM2DOWNVERTICES: 9362 vertices of 28 bytes take 262136 of these 262144 bytes.
// Change both together.
constexpr VnUInt32 kOwnBufferBytes = 0x40000;
// Room for vnD3D9IM2DMAXINDICES indices of 2 bytes each.
constexpr VnUInt32 kIndexBufferBytes = 20000;
constexpr DWORD kDynamicUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY | D3DUSAGE_DONOTCLIP;
constexpr UINT kTextureMemoryForOwnBuffer = 0x800000;

IDirect3DVertexBuffer9 *ownBuffer = nullptr;
VnInt32 vertexCounter = 0;
IDirect3DIndexBuffer9 *indexBuffer = nullptr;
// Counted in indices, not bytes; it marks the next free slot of the index buffer.
VnInt32 indexCounter = 0;
IDirect3DVertexDeclaration9 *declaration = nullptr;

// The offsets mirror VnIm2DVertex: 16 bytes of position, 4 of colour, then the texture coordinates
// at 20. POSITIONT marks positions as already transformed, so no matrices are applied to them.
const D3DVERTEXELEMENT9 kElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

// A locked range: `data` is valid only until the buffer is unlocked, while `first` is the vertex
// number the later draw starts from.
struct Space
{
    IDirect3DVertexBuffer9 *buffer;
    VnIm2DVertex *data;
    VnUInt32 first;
};

bool HardwareTL() { return (VnD3D9GetCaps()->DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0; }

// `n` is the number of vertices, or of indices for an indexed draw. Point lists and unknown types
// are refused.
bool MapPrimitive(VnInt32 type, VnInt32 n, D3DPRIMITIVETYPE *d3dType, VnUInt32 *count)
{
    VnInt32 primitives = 0;
    switch (type)
    {
    // The division drops an incomplete last primitive: 7 vertices make 3 lines here, or 2
    // triangles as a triangle list.
    case vnPRIMTYPELINELIST: *d3dType = D3DPT_LINELIST; primitives = n / 2; break;
    case vnPRIMTYPEPOLYLINE: *d3dType = D3DPT_LINESTRIP; primitives = n - 1; break;
    case vnPRIMTYPETRILIST: *d3dType = D3DPT_TRIANGLELIST; primitives = n / 3; break;
    case vnPRIMTYPETRISTRIP: *d3dType = D3DPT_TRIANGLESTRIP; primitives = n - 2; break;
    case vnPRIMTYPETRIFAN: *d3dType = D3DPT_TRIANGLEFAN; primitives = n - 2; break;
    default: return false;
    }
    // Strips and fans give n - 2, which is zero or negative for short input and would become a
    // huge count once cast to unsigned.
    if (primitives <= 0)
        return false;
    *count = static_cast<VnUInt32>(primitives);
    return true;
}

// The own buffer, filled front to back and discarded when full; oversized
// requests and devices without it use the rotating buffers.
bool LockSpace(VnInt32 n, Space *space)
{
    void *data = nullptr;
    if (ownBuffer && n <= vnD3D9IM2DOWNVERTICES)
    {
        // NOOVERWRITE promises not to touch data the device may still be reading, which holds
        // because each batch starts behind the previous one.
        DWORD flags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
        // With the counter at 9000 and n = 400, the sum 9400 exceeds 9362, so writing restarts at
        // 0 and DISCARD lets the driver supply fresh memory instead of waiting.
        if (vertexCounter + n > vnD3D9IM2DOWNVERTICES)
        {
            vertexCounter = 0;
            flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
        }
        if (FAILED(ownBuffer->Lock(static_cast<UINT>(vertexCounter) * kStride, static_cast<UINT>(n) * kStride, &data,
                                   flags)))
            return false;
        *space = {ownBuffer, static_cast<VnIm2DVertex *>(data), static_cast<VnUInt32>(vertexCounter)};
        return true;
    }
    IDirect3DVertexBuffer9 *buffer = nullptr;
    VnUInt32 base = 0;
    if (!VnD3D9DynamicVertexBufferLock(kStride, static_cast<VnUInt32>(n), &buffer, &data, &base))
        return false;
    // An oversized request must not disturb the fill position of an existing own buffer, so the
    // base is kept only when there is none.
    if (!ownBuffer)
        vertexCounter = static_cast<VnInt32>(base);
    *space = {buffer, static_cast<VnIm2DVertex *>(data), base};
    return true;
}

// Rotating buffers are left out because their position is not kept here. It runs after a
// successful lock, so a failed one uses up no space.
void Advance(const Space &space, VnInt32 n)
{
    if (space.buffer == ownBuffer)
        vertexCounter = static_cast<VnInt32>(space.first) + n;
}

// Where 2D vertices land: the current camera's raster, or for the primitive
// entry without a camera, the current raster context.
void TargetOffset(bool contextFallback, VnReal *dx, VnReal *dy)
{
    // With no raster at all the offset stays zero.
    VnRaster *raster = _vnD3D9CameraGetCurrentFrameRaster();
    if (!raster && contextFallback)
        raster = VnRasterGetCurrentContext();
    VnInt32 x = 0, y = 0;
    if (raster)
        _vnD3D9RasterGetOffset(raster, &x, &y);
    *dx = static_cast<VnReal>(x);
    *dy = static_cast<VnReal>(y);
}

void Put(VnIm2DVertex *dst, const VnIm2DVertex &src, VnReal dx, VnReal dy)
{
    *dst = src;
    dst->x += dx;
    dst->y += dy;
}

void CopyVertices(VnIm2DVertex *dst, const VnIm2DVertex *src, VnInt32 n, VnReal dx, VnReal dy)
{
    // Without an offset the vertices need no change and can go over in one block.
    if (dx == 0.0f && dy == 0.0f)
    {
        std::memcpy(dst, src, static_cast<size_t>(n) * kStride);
        return;
    }
    for (VnInt32 i = 0; i < n; ++i)
        Put(&dst[i], src[i], dx, dy);
}

void RenderStateSetup(IDirect3DVertexBuffer9 *buffer)
{
    VnD3D9SetVertexDeclaration(declaration);
    VnD3D9SetVertexShader(nullptr);
    VnD3D9SetPixelShader(nullptr);
    VnD3D9SetRenderState(D3DRS_CLIPPING, 0);
    VnD3D9SetRenderState(D3DRS_LIGHTING, 0);
    _vnD3D9SetStageZeroColourSource();
    VnD3D9SetStreamSource(0, buffer, 0, kStride);
    _vnD3D9RenderStateFlushCache();
}

VnInt32 Draw(D3DPRIMITIVETYPE type, const Space &space, VnUInt32 count)
{
    // Both callers have unlocked the buffer by now, which Direct3D requires before drawing from
    // it.
    RenderStateSetup(space.buffer);
    return SUCCEEDED(_vnD3D9Device->DrawPrimitive(type, space.first, count)) ? 1 : 0;
}

bool IndexOk(VnInt32 index, VnInt32 vertexCount) { return index >= 0 && index < vertexCount; }

bool Ready(const VnIm2DVertex *vertices, VnInt32 vertexCount)
{
    return _vnD3D9Device && vertices && vertexCount > 0;
}

// Draws the picked vertices as one primitive of `type`.
VnInt32 DrawPicked(D3DPRIMITIVETYPE type, VnUInt32 count, const VnIm2DVertex *vertices, const VnInt32 *picks,
                   VnInt32 n)
{
    // The picks are used unchecked, so callers test them with IndexOk first. Copying vertices in
    // pick order makes an index buffer unnecessary.
    Space space;
    if (!LockSpace(n, &space))
        return 0;
    VnReal dx, dy;
    TargetOffset(false, &dx, &dy);
    for (VnInt32 i = 0; i < n; ++i)
        Put(&space.data[i], vertices[picks[i]], dx, dy);
    space.buffer->Unlock();
    Advance(space, n);
    return Draw(type, space, count);
}

// On success indexCounter is left at the start of the locked range; the caller uses it as start
// index and then advances it. `k` must not exceed vnD3D9IM2DMAXINDICES, since a wrap gains no more
// room than that.
bool LockIndices(VnInt32 k, VnUInt16 **data)
{
    void *p = nullptr;
    DWORD flags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    if (indexCounter + k > vnD3D9IM2DMAXINDICES)
    {
        indexCounter = 0;
        flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
    }
    if (FAILED(indexBuffer->Lock(static_cast<UINT>(indexCounter) * 2, static_cast<UINT>(k) * 2, &p, flags)))
        return false;
    *data = static_cast<VnUInt16 *>(p);
    return true;
}
} // namespace

VnInt32 _vnD3D9Im2DRenderLine(const VnIm2DVertex *vertices, VnInt32 vertexCount, VnInt32 index1, VnInt32 index2)
{
    if (!Ready(vertices, vertexCount) || !IndexOk(index1, vertexCount) || !IndexOk(index2, vertexCount))
        return 0;
    const VnInt32 picks[] = {index1, index2};
    return DrawPicked(D3DPT_LINELIST, 1, vertices, picks, 2);
}

VnInt32 _vnD3D9Im2DRenderTriangle(const VnIm2DVertex *vertices, VnInt32 vertexCount, VnInt32 index1,
                                  VnInt32 index2, VnInt32 index3)
{
    if (!Ready(vertices, vertexCount) || !IndexOk(index1, vertexCount) || !IndexOk(index2, vertexCount) ||
        !IndexOk(index3, vertexCount))
        return 0;
    const VnInt32 picks[] = {index1, index2, index3};
    return DrawPicked(D3DPT_TRIANGLELIST, 1, vertices, picks, 3);
}

VnInt32 _vnD3D9Im2DRenderPrimitive(VnInt32 primitiveType, const VnIm2DVertex *vertices, VnInt32 vertexCount)
{
    D3DPRIMITIVETYPE type;
    VnUInt32 count = 0;
    if (!Ready(vertices, vertexCount) || !MapPrimitive(primitiveType, vertexCount, &type, &count))
        return 0;
    Space space;
    if (!LockSpace(vertexCount, &space))
        return 0;
    VnReal dx, dy;
    TargetOffset(true, &dx, &dy);
    CopyVertices(space.data, vertices, vertexCount, dx, dy);
    space.buffer->Unlock();
    Advance(space, vertexCount);
    return Draw(type, space, count);
}

VnInt32 _vnD3D9Im2DRenderIndexedPrimitive(VnInt32 primitiveType, const VnIm2DVertex *vertices,
                                          VnInt32 vertexCount, const VnUInt16 *indices, VnInt32 indexCount)
{
    D3DPRIMITIVETYPE type;
    VnUInt32 count = 0;
    // The primitive count comes from the indices here, not from the vertices.
    if (!Ready(vertices, vertexCount) || !indices || !MapPrimitive(primitiveType, indexCount, &type, &count))
        return 0;
    // All indices are checked before anything is locked, because the expanding path below reads
    // vertices[indices[i]] directly.
    for (VnInt32 i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount)
            return 0;

    // With no more indices than vertices, writing out the indexed vertices never takes more space
    // than copying the array: 6 indices into 100 vertices write 6 vertices. The draw then needs no
    // index buffer.
    if (indexCount <= vertexCount)
    {
        Space space;
        if (!LockSpace(indexCount, &space))
            return 0;
        VnReal dx, dy;
        TargetOffset(false, &dx, &dy);
        for (VnInt32 i = 0; i < indexCount; ++i)
            Put(&space.data[i], vertices[indices[i]], dx, dy);
        space.buffer->Unlock();
        Advance(space, indexCount);
        return Draw(type, space, count);
    }

    // Longer index lists are refused rather than split, and before any vertex space is used.
    if (!indexBuffer || indexCount > vnD3D9IM2DMAXINDICES)
        return 0;
    Space space;
    if (!LockSpace(vertexCount, &space))
        return 0;
    VnReal dx, dy;
    TargetOffset(false, &dx, &dy);
    CopyVertices(space.data, vertices, vertexCount, dx, dy);
    space.buffer->Unlock();
    Advance(space, vertexCount);

    VnUInt16 *data = nullptr;
    if (!LockIndices(indexCount, &data))
        return 0;
    std::memcpy(data, indices, static_cast<size_t>(indexCount) * 2);
    indexBuffer->Unlock();
    // Taken before the counter moves on, since the draw must start at this batch's first index.
    const UINT startIndex = static_cast<UINT>(indexCounter);
    indexCounter += indexCount;
    VnD3D9SetIndices(indexBuffer);
    RenderStateSetup(space.buffer);
    // space.first is added to every index by the device, so the indices stay relative to the
    // caller's array: index 3 with first = 100 reads vertex 103.
    return SUCCEEDED(_vnD3D9Device->DrawIndexedPrimitive(type, static_cast<INT>(space.first), 0,
                                                         static_cast<UINT>(vertexCount), startIndex, count))
               ? 1
               : 0;
}

VnBool _vnD3D9Im2DOpen()
{
    if (!_vnD3D9Device)
        return 0;
    // Releasing what an earlier open created makes repeated opening possible without leaks.
    _vnD3D9Im2DClose();
    // The own buffer is for devices without hardware transform that report more than 8 MB of
    // available texture memory. Failing to create it is no error: LockSpace then uses the rotating
    // buffers.
    if (!HardwareTL() && _vnD3D9Device->GetAvailableTextureMem() > kTextureMemoryForOwnBuffer)
    {
        if (FAILED(_vnD3D9Device->CreateVertexBuffer(kOwnBufferBytes, kDynamicUsage, 0, D3DPOOL_DEFAULT, &ownBuffer,
                                                     nullptr)))
            ownBuffer = nullptr;
    }
    vertexCounter = 0;
    indexCounter = 0;
    // The index buffer is required, unlike the own vertex buffer, so a failure here undoes the
    // whole opening.
    if (FAILED(_vnD3D9Device->CreateIndexBuffer(kIndexBufferBytes, kDynamicUsage, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                                &indexBuffer, nullptr)) ||
        !indexBuffer)
    {
        indexBuffer = nullptr;
        _vnD3D9Im2DClose();
        return 0;
    }
    VnD3D9CreateVertexDeclaration(kElements, &declaration);
    return 1;
}

// Direct3D refuses a reset while default-pool buffers exist, so they must be released first.
// Clearing each pointer makes a second call harmless.
void _vnD3D9Im2DClose()
{
    if (declaration)
        VnD3D9DeleteVertexDeclaration(declaration);
    declaration = nullptr;
    if (ownBuffer)
        ownBuffer->Release();
    ownBuffer = nullptr;
    if (indexBuffer)
        indexBuffer->Release();
    indexBuffer = nullptr;
}

VnBool _vnD3D9Im2DHasOwnBuffer() { return ownBuffer != nullptr; }
