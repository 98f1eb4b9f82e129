// A unit box of 24 vertices (four a face) and 12 triangles, for the test
// card and the tests: faces 0-2 use material 0 of the list, faces 3-5
// material 1. The list holds `first` and `second` (one reference each).
// Prelit colours, normals and the texture sets follow the format (set s runs
// u from s to s + 1 across each face); the geometry is unlocked (its mesh
// header built).
#pragma once

#include "vnsdk/src/plcore/bavector.h"
#include "vnsdk/world/bageomet.h"

// The bounding sphere of the geometry's first morph target from its
// positions, then its mesh header built: a generated geometry made ready to
// draw (unlocked).
inline VpGeometry *QvFinishGeometry(VpGeometry *g)
{
    VpMorphTarget *t = VpGeometryGetMorphTarget(g, 0);
    VnSphere sphere;
    VpMorphTargetCalcBoundingSphere(t, &sphere);
    t->boundingSphere = sphere;
    VpGeometryLock(g, vpGEOMETRYLOCKPOLYGONS);
    return VpGeometryUnlock(g);
}

inline VpGeometry *QvMakeUnitBox(VnUInt32 format, VpMaterial *first, VpMaterial *second)
{
    VpGeometry *g = VpGeometryCreate(24, 12, format);
    if (!g)
        return nullptr;
    static const VnV3d normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    VpMorphTarget *t = VpGeometryGetMorphTarget(g, 0);
    for (int f = 0; f < 6; ++f)
    {
        const VnV3d n = normals[f];
        // Two axes across the face, chosen so that the corners run
        // counter-clockwise seen from outside.
        const VnV3d a = n.x != 0 ? VnV3d{0, n.x, 0} : n.y != 0 ? VnV3d{0, 0, n.y} : VnV3d{n.z, 0, 0};
        VnV3d b;
        VnV3dCrossProduct(&b, &n, &a);
        for (int c = 0; c < 4; ++c)
        {
            const float sa = (c == 1 || c == 2) ? 1.0f : -1.0f;
            const float sb = (c >= 2) ? 1.0f : -1.0f;
            const int v = 4 * f + c;
            t->verts[v] = {0.5f * (n.x + sa * a.x + sb * b.x), 0.5f * (n.y + sa * a.y + sb * b.y),
                           0.5f * (n.z + sa * a.z + sb * b.z)};
            if (t->normals)
                t->normals[v] = n;
            if (g->preLitLum)
                g->preLitLum[v] = {static_cast<VnUInt8>(40 * f), static_cast<VnUInt8>(60 * c), 200, 255};
            for (int s = 0; s < g->numTexCoordSets; ++s)
                g->texCoords[s][v] = {(sa + 1) * 0.5f + static_cast<float>(s), (sb + 1) * 0.5f};
        }
        const VnUInt16 base = static_cast<VnUInt16>(4 * f);
        const VnUInt16 m = f < 3 ? 0 : 1;
        g->triangles[2 * f] = {{base, static_cast<VnUInt16>(base + 1), static_cast<VnUInt16>(base + 2)}, m};
        g->triangles[2 * f + 1] = {{base, static_cast<VnUInt16>(base + 2), static_cast<VnUInt16>(base + 3)}, m};
    }
    VpMaterialListAppendMaterial(&g->matList, first);
    VpMaterialListAppendMaterial(&g->matList, second);
    return QvFinishGeometry(g);
}

