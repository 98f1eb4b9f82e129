// A skinned strip for the test card's skin scene and the skin rendering
// tests: `rows` rows of two vertices up the y axis (spacing `step`, width
// `width`, normals along -z, facing a camera on -z). Without `blendRows`
// every row has a bone of its own; with it the even rows do (bone r / 2) and
// each odd row is shared half and half by the bones below and above it.
// Bone b's inverse bind matrix moves its row to the origin.
// Draw it without culling. The geometry is unlocked and carries the skin;
// null on failure.
#pragma once

#include <cmath>
#include <vector>

#include "tools/sample_box.h"
#include "vnsdk/plugin/hanim/stdkey.h"
#include "vnsdk/plugin/skin2/vpskin.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/world/bageomet.h"

inline VpGeometry *QvMakeSkinnedStrip(VnUInt32 rows, VnReal step, VnReal width, VnUInt32 format,
                                      VpMaterial *material, bool blendRows)
{
    if (rows < 2 || rows > 64)
        return nullptr;
    const VnInt32 vertices = static_cast<VnInt32>(2 * rows), triangles = static_cast<VnInt32>(2 * (rows - 1));
    if (blendRows && rows % 2 == 0)
        return nullptr;
    const VnUInt32 bones = blendRows ? (rows + 1) / 2 : rows, rowsPerBone = blendRows ? 2 : 1;
    VpGeometry *g = VpGeometryCreate(vertices, triangles, format);
    VpSkin *skin = g ? VpSkinCreate(static_cast<VnUInt32>(vertices), bones) : nullptr;
    if (!skin)
    {
        if (g)
            VpGeometryDestroy(g);
        return nullptr;
    }
    VpMorphTarget *t = VpGeometryGetMorphTarget(g, 0);
    for (VnUInt32 r = 0; r < rows; ++r)
        for (VnUInt32 c = 0; c < 2; ++c)
        {
            const VnUInt32 v = 2 * r + c;
            t->verts[v] = {c ? width / 2 : -width / 2, step * r, 0};
            if (t->normals)
                t->normals[v] = {0, 0, -1};
            for (VnInt32 s = 0; s < g->numTexCoordSets; ++s)
                g->texCoords[s][v] = {static_cast<VnReal>(c), static_cast<VnReal>(r) / (rows - 1)};
            if (g->preLitLum)
                g->preLitLum[v] = {255, 255, 255, 255};
            const bool shared = blendRows && r % 2 == 1;
            const VnUInt32 bone = r / rowsPerBone;
            skin->vertexBoneWeights[v][0] = shared ? 0.5f : 1.0f;
            skin->vertexBoneWeights[v][1] = shared ? 0.5f : 0.0f;
            skin->vertexBoneIndices[v] = shared ? (bone | (bone + 1) << 8) : bone;
        }
    for (VnUInt32 r = 0; r + 1 < rows; ++r)
    {
        const auto a = static_cast<VnUInt16>(2 * r);
        g->triangles[2 * r] = {{a, static_cast<VnUInt16>(a + 2), static_cast<VnUInt16>(a + 1)}, 0};
        g->triangles[2 * r + 1] = {{static_cast<VnUInt16>(a + 1), static_cast<VnUInt16>(a + 2),
                                    static_cast<VnUInt16>(a + 3)}, 0};
    }
    for (VnUInt32 b = 0; b < bones; ++b)
    {
        VnMatrixSetIdentity(&skin->skinToBoneMatrices[b]);
        skin->skinToBoneMatrices[b].pos = {0, -step * static_cast<VnReal>(b * rowsPerBone), 0};
        skin->skinToBoneMatrices[b].flags = vnMATRIXTYPEORTHONORMAL;
    }
    VpSkinGeometrySetSkin(g, skin);
    VpMaterialListAppendMaterial(&g->matList, material);
    return QvFinishGeometry(g);
}

// A rotation of `degrees` about the unit `axis` as a keyframe quaternion.
inline VpHAnimQuat QvAbout(VnV3d axis, float degrees)
{
    const float h = degrees * 3.14159265f / 360.0f, s = std::sin(h);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(h)};
}

// An animation of `keys` (at least 2) evenly spaced keyframes per bone over
// `duration` for a chain of `bones`: bone b at key k leans by angle(b, k)
// degrees about `axis` (unit length; z by default), each bone `step` above
// its parent. Null on failure.
template <typename Angle>
VtAnimAnimation *QvMakeChainAnimation(int keys, float duration, int bones, float step, Angle angle,
                                      VnV3d axis = {0, 0, 1})
{
    if (keys < 2 || bones < 1)
        return nullptr;
    VtAnimAnimation *a = VtAnimAnimationCreate(vpHANIMSTDKEYFRAMETYPEID, keys * bones, 0, duration);
    if (!a)
        return nullptr;
    auto *f = static_cast<VpHAnimStdKeyFrame *>(a->keyFrames);
    // Keyframe order: every bone's key 0, every bone's key 1, and so on,
    // each chained to the bone's key before.
    for (int k = 0; k < keys; ++k)
        for (int b = 0; b < bones; ++b)
            f[k * bones + b] = {k ? &f[(k - 1) * bones + b] : nullptr, duration * k / (keys - 1),
                                QvAbout(axis, angle(b, k)), {0, b ? step : 0, 0}};
    return a;
}
