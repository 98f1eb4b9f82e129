// A stand-in for the pipelines' instance callbacks, for tests and fuzz seeds
// of instanced blocks: one static stream of a geometry's positions and its
// colours (prelit) or DEC3N normals, or (two streams) positions in stream 0
// and the other element in stream 1.
#pragma once

#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexdeclaration.h"

namespace worldtest
{
struct FillSource
{
    const VpGeometry *geometry = nullptr;
    int streams = 1;
};
inline FillSource &TheFillSource()
{
    static FillSource source;
    return source;
}

inline VnBool FillFromSource(void *, VpD3D9InstanceHeader *h, VnBool)
{
    const FillSource &src = TheFillSource();
    const VpGeometry *g = src.geometry;
    const VnUInt32 n = static_cast<VnUInt32>(g->numVertices);
    const bool colours = g->preLitLum != nullptr;
    h->totalNumVertex = n;
    const WORD second = static_cast<WORD>(src.streams - 1);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {second, static_cast<WORD>(src.streams == 1 ? 12 : 0), colours ? D3DDECLTYPE_D3DCOLOR : D3DDECLTYPE_DEC3N,
         0, colours ? D3DDECLUSAGE_COLOR : D3DDECLUSAGE_NORMAL, 0},
        D3DDECL_END()};
    if (!VnD3D9CreateVertexDeclaration(elements, &h->vertexDeclaration))
        return 0;
    const VnUInt16 secondFlag = colours ? 8 : 4;
    for (int k = 0; k < src.streams; ++k)
    {
        VpD3D9VertexStream &s = h->vertexStream[k];
        s.stride = src.streams == 1 ? 16 : k == 0 ? 12 : 4;
        s.elementFlags = static_cast<VnUInt16>(src.streams == 1 ? 2 | secondFlag : k == 0 ? 2 : secondFlag);
        s.staticBuffer = 1;
        void *p = nullptr;
        if (!VnD3D9CreateVertexBuffer(s.stride, n * s.stride, &s.vertexBuffer, &s.offset) ||
            FAILED(s.vertexBuffer->Lock(s.offset, n * s.stride, &p, D3DLOCK_NOSYSLOCK)))
            return 0;
        auto *d = static_cast<VnUInt8 *>(p);
        const auto count = static_cast<VnInt32>(n), stride = static_cast<VnInt32>(s.stride);
        if (k == 0)
            _vpD3D9VertexPackVectors(D3DDECLTYPE_FLOAT3, d, g->morphTarget[0].verts, count, stride);
        VnUInt8 *at = d + (src.streams == 1 ? 12 : 0);
        if (k == src.streams - 1 && colours)
            _vpD3D9VertexPackColors(at, g->preLitLum, count, stride);
        else if (k == src.streams - 1)
            _vpD3D9VertexPackVectors(D3DDECLTYPE_DEC3N, at, g->morphTarget[0].normals, count, stride);
        s.vertexBuffer->Unlock();
    }
    // One stream is bound at offset 0 and drawn from its offset in
    // vertices on; two are bound at their own offsets.
    h->useOffsets = src.streams == 2;
    VpD3D9InstanceMesh *m = _vpD3D9InstanceMeshes(h);
    for (VnUInt32 i = 0; i < h->numMeshes; ++i)
        m[i].baseIndex = (h->useOffsets ? 0 : h->vertexStream[0].offset / h->vertexStream[0].stride) + m[i].minVert;
    return 1;
}
} // namespace worldtest
