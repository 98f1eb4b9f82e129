// Scalar blending kernels over bone matrices stored as three transposed
// rows (row r holds the r-th components of right, up, at and position).
#include <cstring>

#include "vnsdk/plugin/skin2/vpskin.h"

namespace
{
// Blends vertex positions, and normals when both normal pointers are given, with plain float
// arithmetic on transposed bone matrices. Each output component is one row's dot product with the
// source vector, plus the row's fourth float for positions. The exported kernels share two loops:
// Rigid applies one bone per vertex, and Weighted accumulates several. No state is kept between
// calls; the matrices must already be in the transposed form, since nothing here checks it.
struct Rows
{
    const VnReal *r;
};

// Steps by whole VnMatrix slots, though only the first 12 floats of a slot are read. Bones packed
// 48 bytes apart, as in the shader form, therefore do not fit these kernels.
Rows Bone(const VnMatrix *bones, VnUInt32 b)
{
    return {reinterpret_cast<const VnReal *>(&bones[b])};
}

// Row k yields component k: for k = 1 it reads floats 4 to 7, the y parts of right, up, at and
// position. The last is added unscaled as the translation.
inline void Point(const Rows m, const VnV3d &p, VnReal out[3])
{
    for (int k = 0; k < 3; ++k)
        out[k] = m.r[4 * k] * p.x + m.r[4 * k + 1] * p.y + m.r[4 * k + 2] * p.z + m.r[4 * k + 3];
}
// Skips the fourth float of every row, so a normal is turned by the bone but not moved.
inline void Vector(const Rows m, const VnV3d &p, VnReal out[3])
{
    for (int k = 0; k < 3; ++k)
        out[k] = m.r[4 * k] * p.x + m.r[4 * k + 1] * p.y + m.r[4 * k + 2] * p.z;
}

// memcpy asks no alignment of the destination, so any base offset and stride will do. Exactly 12
// bytes change per vertex.
inline void Store(void *base, VnUInt32 v, VnUInt32 stride, const VnReal value[3])
{
    std::memcpy(static_cast<VnUInt8 *>(base) + static_cast<size_t>(v) * stride, value, 12);
}

// Byte j belongs to weight j: for 0x0A0B0C0D, j = 2 gives bone 0x0B.
inline VnUInt32 BoneOf(VnUInt32 indices, VnUInt32 j)
{
    return (indices >> (8 * j)) & 0xFF;
}

// out = sum of w_j (M_j p) over the first `Count` bones of a vertex; a
// rigid vertex (w0 >= 1) takes bone 0 alone, weights 2 and 3 count only
// when positive. Positions and normals share each bone's rows.
template <VnUInt32 Count, bool Normals>
void Weighted(VnUInt32 n, const VnMatrix *bones, const VpSkin *skin, const VnV3d *positions,
              void *positionsOut, const VnV3d *normals, void *normalsOut, VnUInt32 stride)
{
    const VnUInt32 *indices = skin->vertexBoneIndices;
    const VnReal(*weights)[4] = skin->vertexBoneWeights;
    for (VnUInt32 v = 0; v < n; ++v)
    {
        const VnUInt32 idx = indices[v];
        const VnReal *w = weights[v];
        // Position and normal are copied before the first Store, so writing this vertex's position
        // cannot alter the normal still to be transformed, even if output overlays input.
        const VnV3d p = positions[v];
        const VnV3d q = Normals ? normals[v] : VnV3d{0, 0, 0};
        VnReal po[3], no[3];
        // Negated so that a NaN first weight also counts as rigid instead of spreading through the
        // sums.
        if (!(w[0] < 1.0f))
        {
            const Rows m = Bone(bones, BoneOf(idx, 0));
            Point(m, p, po);
            Store(positionsOut, v, stride, po);
            if (Normals)
            {
                Vector(m, q, no);
                Store(normalsOut, v, stride, no);
            }
            continue;
        }
        // The sums start at zero because the loop below covers bone 0 as well. Nothing divides by
        // the weight total, so weights adding up to 0.9 shrink the result.
        po[0] = po[1] = po[2] = 0.0f;
        no[0] = no[1] = no[2] = 0.0f;
        for (VnUInt32 j = 0; j < Count; ++j)
        {
            const VnReal wj = w[j];
            if (j >= 2 && !(wj > 0.0f))
                continue;
            const VnReal *r = Bone(bones, BoneOf(idx, j)).r;
            for (int k = 0; k < 3; ++k)
            {
                const VnReal *row = r + 4 * k;
                // With weights 0.75 and 0.25 on two unrotated bones shifted 4 and 8 along x, a
                // point at x = 1 ends at 0.75 * 5 + 0.25 * 9 = 6.
                po[k] += wj * (row[0] * p.x + row[1] * p.y + row[2] * p.z + row[3]);
                if (Normals)
                    no[k] += wj * (row[0] * q.x + row[1] * q.y + row[2] * q.z);
            }
        }
        Store(positionsOut, v, stride, po);
        if (Normals)
            Store(normalsOut, v, stride, no);
    }
}

// Settles the question of normals once per call; one missing normal pointer is enough to drop
// them. Callers give Count alone, which selects this overload.
template <VnUInt32 Count>
void Weighted(VnUInt32 n, const VnMatrix *bones, const VpSkin *skin, const VnV3d *positions,
              void *positionsOut, const VnV3d *normals, void *normalsOut, VnUInt32 stride)
{
    if (normals && normalsOut)
        Weighted<Count, true>(n, bones, skin, positions, positionsOut, normals, normalsOut, stride);
    else
        Weighted<Count, false>(n, bones, skin, positions, positionsOut, nullptr, nullptr, stride);
}

void Rigid(VnUInt32 n, const VnMatrix *bones, bool perVertex, VnUInt32 fixedBone,
           const VpSkin *skin, const VnV3d *positions, void *positionsOut, const VnV3d *normals,
           void *normalsOut, VnUInt32 stride)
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
            // out is reused for the normal, so the position has to be stored before this line.
            Vector(m, normals[v], out);
            Store(normalsOut, v, stride, out);
        }
    }
}
} // namespace

// Moves every vertex by the lowest used bone, or by bone 0 when the used list is empty, without
// reading indices or weights.
void _vpSkinX87SingleBone(VnUInt32 n, const VnMatrix *bones, const VpSkin *skin,
                          const VnV3d *positions, void *positionsOut, const VnV3d *normals,
                          void *normalsOut, VnUInt32 stride)
{
    Rigid(n, bones, false, skin->numUsedBones ? skin->usedBones[0] : 0, skin, positions,
          positionsOut, normals, normalsOut, stride);
}

// The bone comes from index byte 0 at full strength; the stored weight is not consulted.
void _vpSkinX87OneWeight(VnUInt32 n, const VnMatrix *bones, const VpSkin *skin,
                         const VnV3d *positions, void *positionsOut, const VnV3d *normals,
                         void *normalsOut, VnUInt32 stride)
{
    Rigid(n, bones, true, 0, skin, positions, positionsOut, normals, normalsOut, stride);
}

void _vpSkinX87TwoWeights(VnUInt32 n, const VnMatrix *bones, const VpSkin *skin,
                          const VnV3d *positions, void *positionsOut, const VnV3d *normals,
                          void *normalsOut, VnUInt32 stride)
{
    Weighted<2>(n, bones, skin, positions, positionsOut, normals, normalsOut, stride);
}

void _vpSkinX87FourWeights(VnUInt32 n, const VnMatrix *bones, const VpSkin *skin,
                           const VnV3d *positions, void *positionsOut, const VnV3d *normals,
                           void *normalsOut, VnUInt32 stride)
{
    Weighted<4>(n, bones, skin, positions, positionsOut, normals, normalsOut, stride);
}
