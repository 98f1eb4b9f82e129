// The four-weight skin blending kernels (SSE and scalar, 10,000 vertices on
// 30 bones, positions and normals into an interleaved buffer) against a
// plain scalar loop doing the same blend over ordinary matrices, and memcpy
// of the same bytes as the floor.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "vnsdk/plugin/skin2/vpskin.h"

namespace
{
// One output vertex is 24 bytes, three position floats and then three normal floats, so vertex 1
// has its position at byte 24 and its normal at byte 36.
constexpr VnUInt32 kVertices = 10000, kBones = 30, kStride = 24;

// The skin member keeps raw pointers into indices, weights and used, so a Rig has to stay where it
// was built; TheRig holds the one instance as a static. The same bones are stored in three
// layouts, and each blend must be given the one it reads.
struct Rig
{
    std::vector<VnV3d> positions, normals;
    std::vector<VnUInt32> indices;
    std::vector<VnReal> weights; // four a vertex
    std::vector<VnUInt8> out;
    alignas(16) VnMatrix full[kBones]; // the SSE form
    alignas(16) VnMatrix rows[kBones]; // the scalar form (transposed rows)
    VnMatrix plain[kBones];            // ordinary matrices for the baseline
    VnUInt8 used[kBones];
    VpSkin skin{};

    Rig()
        : positions(kVertices), normals(kVertices), indices(kVertices), weights(4 * kVertices),
          out(kVertices * kStride)
    {
        for (VnUInt32 v = 0; v < kVertices; ++v)
        {
            const float f = static_cast<float>(v);
            positions[v] = {std::sin(f * 0.1f), std::cos(f * 0.2f), f * 0.001f};
            normals[v] = {0.0f, std::sin(f), std::cos(f)};
            // Four bone numbers are packed a byte each, the first in the lowest byte. Vertex 1
            // gets bones 1, 8, 13 and 16, packed as 0x100D0801. The modulo keeps each number below
            // kBones.
            indices[v] = (v % kBones) | ((v * 7 + 1) % kBones) << 8 |
                         ((v * 11 + 2) % kBones) << 16 | ((v * 13 + 3) % kBones) << 24;
            // The weights sum to 1, so the blend is a weighted average and needs no division
            // afterwards.
            const float w[4] = {0.4f, 0.3f, 0.2f, 0.1f};
            std::memcpy(&weights[4 * v], w, 16);
        }
        for (VnUInt32 b = 0; b < kBones; ++b)
        {
            // Bone b turns by 0.1 * b radians about z and moves by (b, 1, 2); bone 0 therefore has
            // no rotation, only the move.
            const float a = 0.1f * static_cast<float>(b), c = std::cos(a), s = std::sin(a);
            VnMatrix &m = plain[b];
            m = {{c, s, 0}, 0, {-s, c, 0}, 0, {0, 0, 1}, 0, {static_cast<float>(b), 1, 2}, 0};
            // One axis or the translation per row, with zero written to the fourth float, where
            // VnMatrix has its non-vector fields.
            const VnReal f[16] = {m.right.x, m.right.y, m.right.z, 0, m.up.x,  m.up.y,  m.up.z,  0,
                                  m.at.x,    m.at.y,    m.at.z,    0, m.pos.x, m.pos.y, m.pos.z, 0};
            std::memcpy(&full[b], f, 64);
            // Each row gathers what one output coordinate needs: the first holds right.x, up.x,
            // at.x and pos.x, so the blended x is the dot product of that row with (x, y, z, 1).
            // The last row is left zero.
            const VnReal r[16] = {m.right.x, m.up.x,  m.at.x,    m.pos.x, m.right.y, m.up.y,
                                  m.at.y,    m.pos.y, m.right.z, m.up.z,  m.at.z,    m.pos.z,
                                  0,         0,       0,         0};
            std::memcpy(&rows[b], r, 64);
            // Every bone is in use and maps to itself.
            used[b] = static_cast<VnUInt8>(b);
        }
        skin.numBones = kBones;
        skin.numUsedBones = kBones;
        skin.usedBones = used;
        skin.maxNumWeightsForVertex = 4;
        skin.vertexBoneIndices = indices.data();
        // The flat weight array is viewed as rows of four, row v starting at element 4 * v.
        skin.vertexBoneWeights = reinterpret_cast<VnReal(*)[4]>(weights.data());
        skin.numVertices = kVertices;
    }
};

Rig &TheRig()
{
    // Built on the first call and then shared by all the benchmarks, which overwrite the same out
    // buffer in turn.
    static Rig rig;
    return rig;
}

void Finish(benchmark::State &state, Rig &r)
{
    // Makes the output count as read, so that the writes to it can't be dropped as dead stores.
    benchmark::DoNotOptimize(r.out.data());
    benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations() * kVertices);
    // Only output bytes are counted, 240,000 an iteration. The copy benchmark writes the same
    // number, so the throughputs compare directly.
    state.SetBytesProcessed(state.iterations() * kVertices * kStride);
}

// The layout of bones has to suit blend: full for the SSE kernel, rows for the scalar one. Nothing
// here checks the pairing.
void Kernel(benchmark::State &state, VpSkinBlendFunction blend, const VnMatrix *bones)
{
    Rig &r = TheRig();
    for (auto _ : state)
        blend(kVertices, bones, &r.skin, r.positions.data(), r.out.data(), r.normals.data(),
              r.out.data() + 12, kStride);
    Finish(state, r);
}

void SSE(benchmark::State &state)
{
    Kernel(state, _vpSkinSSEFourWeights, TheRig().full);
}
BENCHMARK(SSE)->Name("SkinFourWeights/sse");

void Scalar(benchmark::State &state)
{
    Kernel(state, _vpSkinX87FourWeights, TheRig().rows);
}
BENCHMARK(Scalar)->Name("SkinFourWeights/scalar");

void PlainLoop(benchmark::State &state)
{
    Rig &r = TheRig();
    for (auto _ : state)
        for (VnUInt32 v = 0; v < kVertices; ++v)
        {
            const VnV3d p = r.positions[v], n = r.normals[v];
            VnV3d po = {0, 0, 0}, no = {0, 0, 0};
            for (VnUInt32 j = 0; j < 4; ++j)
            {
                // Byte j of the packed indices picks the bone: for vertex 1 and j = 1 the shift by
                // 8 gives bone 8.
                const VnMatrix &m = r.plain[(r.indices[v] >> (8 * j)) & 0xFF];
                const float w = r.weights[4 * v + j];
                // The translation is inside the weighted term, so it is averaged along with the
                // rotation.
                po.x += w * (p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x);
                po.y += w * (p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y);
                po.z += w * (p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z);
                // Normals take the rotation only, and the blended result is not brought back to
                // unit length.
                no.x += w * (n.x * m.right.x + n.y * m.up.x + n.z * m.at.x);
                no.y += w * (n.x * m.right.y + n.y * m.up.y + n.z * m.at.y);
                no.z += w * (n.x * m.right.z + n.y * m.up.z + n.z * m.at.z);
            }
            std::memcpy(&r.out[v * kStride], &po, 12);
            std::memcpy(&r.out[v * kStride + 12], &no, 12);
        }
    Finish(state, r);
}
BENCHMARK(PlainLoop)->Name("SkinFourWeights/baseline_plain_loop");

// The bytes the kernels write, copied from the source arrays.
void Memcpy(benchmark::State &state)
{
    Rig &r = TheRig();
    for (auto _ : state)
    {
        // Positions and normals go in as two blocks of 120,000 bytes, not interleaved; together
        // they fill out exactly.
        std::memcpy(r.out.data(), r.positions.data(), kVertices * 12);
        std::memcpy(r.out.data() + kVertices * 12, r.normals.data(), kVertices * 12);
    }
    Finish(state, r);
}
BENCHMARK(Memcpy)->Name("SkinFourWeights/floor_memcpy");
} // namespace

int main(int argc, char **argv)
{
    // The names must match those given to Name() above. Each blend is set against both the plain
    // loop and the copy.
    return imagebench::RunWithRatios(
        argc, argv,
        {{"SkinFourWeights/sse", "SkinFourWeights/baseline_plain_loop"},
         {"SkinFourWeights/scalar", "SkinFourWeights/baseline_plain_loop"},
         {"SkinFourWeights/sse", "SkinFourWeights/floor_memcpy"},
         {"SkinFourWeights/scalar", "SkinFourWeights/floor_memcpy"}});
}
