// SSE blending kernels over full bone matrices (four rows of four floats,
// the fourth float of each 0), 16-byte aligned.
#include <xmmintrin.h>

#include "vnsdk/plugin/skin2/vpskin.h"

namespace
{
// Blends vertex positions, and normals when both normal pointers are given, with SSE arithmetic on
// whole matrix rows. The exported kernels share two loops: Rigid moves a vertex by one bone, and
// Weighted sums several bones by weight. Both load a bone's rows, transform the source vector and
// write three floats at v * stride. Nothing is kept between calls, so the caller must supply bone
// matrices already computed in the full-row form.
struct Rows
{
    __m128 right, up, at, pos;
};

// The aligned loads fault on an address that is not a multiple of 16, so the bone array must be
// 16-byte aligned.
inline Rows Bone(const VnMatrix *bones, VnUInt32 b)
{
    const float *m = reinterpret_cast<const float *>(&bones[b]);
    return {_mm_load_ps(m), _mm_load_ps(m + 4), _mm_load_ps(m + 8), _mm_load_ps(m + 12)};
}

// Scales the first three rows by x, y and z and adds them. Leaving out pos suits normals, which
// must turn with the bone but not move with it.
inline __m128 Vector(const Rows &m, const VnV3d &p)
{
    return _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(m.right, _mm_set1_ps(p.x)), _mm_mul_ps(m.up, _mm_set1_ps(p.y))),
        _mm_mul_ps(m.at, _mm_set1_ps(p.z)));
}
inline __m128 Point(const Rows &m, const VnV3d &p)
{
    return _mm_add_ps(Vector(m, p), m.pos);
}

// Three floats: x and y in one store, z in another (never past the vertex).
inline void Store(void *base, VnUInt32 v, VnUInt32 stride, __m128 value)
{
    float *out =
        reinterpret_cast<float *>(static_cast<VnUInt8 *>(base) + static_cast<size_t>(v) * stride);
    _mm_storel_pi(reinterpret_cast<__m64 *>(out), value);
    // movehl brings z down to the lowest lane for the single-float store. The fourth lane is
    // dropped, so whatever follows the 12 bytes in an interleaved vertex is kept.
    _mm_store_ss(out + 2, _mm_movehl_ps(value, value));
}

// With indices 0x00030201, j = 1 shifts by 8 and masks to bone 2. j must stay below 4, since a
// shift by 32 is undefined.
inline VnUInt32 BoneOf(VnUInt32 indices, VnUInt32 j)
{
    return (indices >> (8 * j)) & 0xFF;
}

template <VnUInt32 Count, bool withNormals>
void Weighted(VnUInt32 n, const VnMatrix *bones, const VpSkin *skin, const VnV3d *positions,
              void *positionsOut, const VnV3d *normals, void *normalsOut, VnUInt32 stride)
{
    for (VnUInt32 v = 0; v < n; ++v)
    {
        const VnUInt32 idx = skin->vertexBoneIndices[v];
        const VnReal *w = skin->vertexBoneWeights[v];
        const Rows m0 = Bone(bones, BoneOf(idx, 0));
        // The negated test sends a NaN weight down the rigid path too. Weights are sorted largest
        // first, so a first weight of 1 leaves nothing for the other bones.
        if (!(w[0] < 1.0f))
        {
            Store(positionsOut, v, stride, Point(m0, positions[v]));
            if (withNormals)
                Store(normalsOut, v, stride, Vector(m0, normals[v]));
            continue;
        }
        __m128 p = _mm_mul_ps(_mm_set1_ps(w[0]), Point(m0, positions[v]));
        __m128 q =
            withNormals ? _mm_mul_ps(_mm_set1_ps(w[0]), Vector(m0, normals[v])) : _mm_setzero_ps();
        for (VnUInt32 j = 1; j < Count; ++j)
        {
            // Bone 1 is added without a test, even at weight 0, so its index byte must name a
            // readable matrix. Weights 0.5, 0.3, 0.2, 0 add bones 0 to 2 and skip the last.
            if (j >= 2 && !(w[j] > 0.0f))
                continue;
            const Rows mj = Bone(bones, BoneOf(idx, j));
            const __m128 wj = _mm_set1_ps(w[j]);
            p = _mm_add_ps(p, _mm_mul_ps(wj, Point(mj, positions[v])));
            if (withNormals)
                q = _mm_add_ps(q, _mm_mul_ps(wj, Vector(mj, normals[v])));
        }
        Store(positionsOut, v, stride, p);
        if (withNormals)
            Store(normalsOut, v, stride, q);
    }
}

// Chooses the variant once per call, which keeps the test for normals out of the vertex loop.
// Weighted<2>(...) resolves to this overload because withNormals cannot be deduced from the
// arguments.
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
    // Loaded even when n is 0, so the matrix at fixedBone must be readable. With perVertex set it
    // is replaced before its first use.
    Rows m = Bone(bones, fixedBone);
    for (VnUInt32 v = 0; v < n; ++v)
    {
        if (perVertex)
            m = Bone(bones, BoneOf(skin->vertexBoneIndices[v], 0));
        Store(positionsOut, v, stride, Point(m, positions[v]));
        if (withNormals)
            Store(normalsOut, v, stride, Vector(m, normals[v]));
    }
}
} // namespace

// usedBones is sorted, so entry 0 is the lowest used bone; a skin with no used bones falls back to
// bone 0. Weights and vertex indices are not read.
void _vpSkinSSESingleBone(VnUInt32 n, const VnMatrix *bones, const VpSkin *skin,
                          const VnV3d *positions, void *positionsOut, const VnV3d *normals,
                          void *normalsOut, VnUInt32 stride)
{
    Rigid(n, bones, false, skin->numUsedBones ? skin->usedBones[0] : 0, skin, positions,
          positionsOut, normals, normalsOut, stride);
}

// Reads index byte 0 and ignores the weight: a vertex whose first weight is 0.5 still moves by the
// whole matrix.
void _vpSkinSSEOneWeight(VnUInt32 n, const VnMatrix *bones, const VpSkin *skin,
                         const VnV3d *positions, void *positionsOut, const VnV3d *normals,
                         void *normalsOut, VnUInt32 stride)
{
    Rigid(n, bones, true, 0, skin, positions, positionsOut, normals, normalsOut, stride);
}

void _vpSkinSSETwoWeights(VnUInt32 n, const VnMatrix *bones, const VpSkin *skin,
                          const VnV3d *positions, void *positionsOut, const VnV3d *normals,
                          void *normalsOut, VnUInt32 stride)
{
    Weighted<2>(n, bones, skin, positions, positionsOut, normals, normalsOut, stride);
}

void _vpSkinSSEFourWeights(VnUInt32 n, const VnMatrix *bones, const VpSkin *skin,
                           const VnV3d *positions, void *positionsOut, const VnV3d *normals,
                           void *normalsOut, VnUInt32 stride)
{
    Weighted<4>(n, bones, skin, positions, positionsOut, normals, normalsOut, stride);
}
