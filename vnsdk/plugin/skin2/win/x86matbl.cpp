// Scalar blending kernels over bone matrices stored as three transposed
// rows (row r holds the r-th components of right, up, at and position).
#include <cstring>

#include "vnsdk/plugin/skin2/vpskin.h"

namespace
{
struct Rows
{
    const VnReal *r;
};

Rows Bone(const VnMatrix *bones, VnUInt32 b) { return {reinterpret_cast<const VnReal *>(&bones[b])}; }

inline void Point(const Rows m, const VnV3d &p, VnReal out[3])
{
    for (int k = 0; k < 3; ++k)
        out[k] = m.r[4 * k] * p.x + m.r[4 * k + 1] * p.y + m.r[4 * k + 2] * p.z + m.r[4 * k + 3];
}
inline void Vector(const Rows m, const VnV3d &p, VnReal out[3])
{
    for (int k = 0; k < 3; ++k)
        out[k] = m.r[4 * k] * p.x + m.r[4 * k + 1] * p.y + m.r[4 * k + 2] * p.z;
}

inline void Store(void *base, VnUInt32 v, VnUInt32 stride, const VnReal value[3])
{
    std::memcpy(static_cast<VnUInt8 *>(base) + static_cast<size_t>(v) * stride, value, 12);
}

inline VnUInt32 BoneOf(VnUInt32 indices, VnUInt32 j) { return (indices >> (8 * j)) & 0xFF; }

// out = sum of w_j (M_j p) over the first `count` bones of a vertex; a
// rigid vertex (w0 >= 1) takes bone 0 alone, weights 2 and 3 count only
// when positive.
template <bool Translate>
void Blend(const VnMatrix *bones, VnUInt32 indices, const VnReal *w, VnUInt32 count, const VnV3d &p, VnReal out[3])
{
    auto apply = Translate ? Point : Vector;
    if (!(w[0] < 1.0f))
    {
        apply(Bone(bones, BoneOf(indices, 0)), p, out);
        return;
    }
    VnReal t[3];
    apply(Bone(bones, BoneOf(indices, 0)), p, t);
    for (int k = 0; k < 3; ++k)
        out[k] = w[0] * t[k];
    for (VnUInt32 j = 1; j < count; ++j)
    {
        if (j >= 2 && !(w[j] > 0.0f))
            continue;
        apply(Bone(bones, BoneOf(indices, j)), p, t);
        for (int k = 0; k < 3; ++k)
            out[k] += w[j] * t[k];
    }
}

template <VnUInt32 Count>
void Weighted(VnUInt32 n, const VnMatrix *bones, const VpSkin *skin, const VnV3d *positions, void *positionsOut,
              const VnV3d *normals, void *normalsOut, VnUInt32 stride)
{
    const bool withNormals = normals && normalsOut;
    for (VnUInt32 v = 0; v < n; ++v)
    {
        const VnUInt32 idx = skin->vertexBoneIndices[v];
        const VnReal *w = skin->vertexBoneWeights[v];
        VnReal out[3];
        Blend<true>(bones, idx, w, Count, positions[v], out);
        Store(positionsOut, v, stride, out);
        if (withNormals)
        {
            Blend<false>(bones, idx, w, Count, normals[v], out);
            Store(normalsOut, v, stride, out);
        }
    }
}

void Rigid(VnUInt32 n, const VnMatrix *bones, bool perVertex, VnUInt32 fixedBone, const VpSkin *skin,
           const VnV3d *positions, void *positionsOut, const VnV3d *normals, void *normalsOut, VnUInt32 stride)
{
    const bool withNormals = normals && normalsOut;
    for (VnUInt32 v = 0; v < n; ++v)
    {
        const VnUInt32 b = perVertex ? BoneOf(skin->vertexBoneIndices[v], 0) : fixedBone;
        const Rows m = Bone(bones, b);
        VnReal out[3];
        Point(m, positions[v], out);
        Store(positionsOut, v, stride, out);
        if (withNormals)
        {
            Vector(m, normals[v], out);
            Store(normalsOut, v, stride, out);
        }
    }
}
} // namespace

void _vpSkinX87SingleBone(VnUInt32 n, const VnMatrix *bones, const VpSkin *skin, const VnV3d *positions,
                          void *positionsOut, const VnV3d *normals, void *normalsOut, VnUInt32 stride)
{
    Rigid(n, bones, false, skin->numUsedBones ? skin->usedBones[0] : 0, skin, positions, positionsOut, normals,
          normalsOut, stride);
}

void _vpSkinX87OneWeight(VnUInt32 n, const VnMatrix *bones, const VpSkin *skin, const VnV3d *positions,
                         void *positionsOut, const VnV3d *normals, void *normalsOut, VnUInt32 stride)
{
    Rigid(n, bones, true, 0, skin, positions, positionsOut, normals, normalsOut, stride);
}

void _vpSkinX87TwoWeights(VnUInt32 n, const VnMatrix *bones, const VpSkin *skin, const VnV3d *positions,
                          void *positionsOut, const VnV3d *normals, void *normalsOut, VnUInt32 stride)
{
    Weighted<2>(n, bones, skin, positions, positionsOut, normals, normalsOut, stride);
}

void _vpSkinX87FourWeights(VnUInt32 n, const VnMatrix *bones, const VpSkin *skin, const VnV3d *positions,
                           void *positionsOut, const VnV3d *normals, void *normalsOut, VnUInt32 stride)
{
    Weighted<4>(n, bones, skin, positions, positionsOut, normals, normalsOut, stride);
}
