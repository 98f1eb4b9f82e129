// Chunk writing shared by the world targets' seeds: chunk headers stamped
// as the engine's writers stamp them, and a small geometry written by the
// geometry writer.
#pragma once

#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bamateri.h"

namespace qvfuzz
{
inline void AppendChunk(Bytes &out, VnUInt32 type, const Bytes &body, VnUInt32 version = vnLIBRARYVERSION)
{
    ByteWriter w;
    w.u32(type).u32(static_cast<uint32_t>(body.size())).u32(_vnStreamEncodeVersion(version, vnLIBRARYBUILD));
    out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    out.insert(out.end(), body.begin(), body.end());
}

inline Bytes StructChunk(const std::vector<uint32_t> &words)
{
    ByteWriter w;
    for (uint32_t v : words)
        w.u32(v);
    Bytes out;
    AppendChunk(out, vnCHUNKSTRUCT, w.bytes);
    return out;
}

// A quad of two triangles in one material, as a geometry chunk.
inline Bytes QuadGeometryChunk(float size)
{
    VpMaterial *material = VpMaterialCreate();
    VpGeometry *g = VpGeometryCreate(4, 2, vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS);
    Bytes out;
    if (g && material)
    {
        VpMorphTarget *t = VpGeometryGetMorphTarget(g, 0);
        for (int v = 0; v < 4; ++v)
        {
            t->verts[v] = {size * static_cast<float>(v % 2), size * static_cast<float>(v / 2), 0.0f};
            t->normals[v] = {0.0f, 0.0f, 1.0f};
        }
        VnSphere sphere;
        VpMorphTargetCalcBoundingSphere(t, &sphere);
        t->boundingSphere = sphere;
        g->triangles[0] = {{0, 1, 2}, 0};
        g->triangles[1] = {{1, 3, 2}, 0};
        VpMaterialListAppendMaterial(&g->matList, material);
        VpGeometryLock(g, vpGEOMETRYLOCKPOLYGONS);
        if (VpGeometryUnlock(g))
            out = WrittenBytes([&](VnStream *s) { return VpGeometryStreamWrite(g, s) != nullptr; });
    }
    if (g)
        VpGeometryDestroy(g);
    if (material)
        VpMaterialDestroy(material);
    return out;
}
} // namespace qvfuzz
