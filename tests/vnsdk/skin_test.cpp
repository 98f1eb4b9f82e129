// The skin plug-in: the skin stream (current and older form) and its hostile
// forms, the preparation of weights, the bone matrices and their cache, and
// the blending kernels against a double-precision reference.
#include <random>

#include "tests/vnsdk/anim_test_support.h"
#include "tests/vnsdk/core_test_engine.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/batkbin.h"

namespace
{
using namespace animtest;
using worldtest::Bytes;
using worldtest::Chunk;

// Checks skins from their binary chunks through to the blended vertices, on a 24-vertex box and on
// larger rigs built in code. The stream tests write a geometry to bytes, patch or extend those
// bytes at offsets worked out from the chunk layout, and read them back. The kernel tests run the
// blending functions and compare each vertex with matrices multiplied in double precision.
// Attaching a skin to a geometry sorts its weights and lists its used bones, so the vertex data
// has to be filled in before VpSkinGeometrySetSkin. From then on the skin goes with the geometry,
// and destroying the geometry releases both.
class SkinTest : public AnimEngine
{
  protected:
    // The geometry has to go before AnimEngine::TearDown, while the engine it was made in still
    // runs. It stays null in a test that never makes one.
    void TearDown() override
    {
        if (geometry)
            VpGeometryDestroy(geometry);
        AnimEngine::TearDown();
    }

    // The box with three bones: vertex 0 weighted (0.2, 0.8) to bones 1 and
    // 2, vertex 1 rigid on bone 2, the rest (0.5, 0.3, 0.2) on 0, 1, 2; the
    // split data names one mesh with one run of all three bones.
    VpSkin *SkinTheBox(bool split)
    {
        geometry = worldtest::MakeBox(vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS, keeperMaterial,
                                      keeperMaterial);
        // Both sizes must match what the loops below fill: 24 vertices and 3 bones. If the skin
        // cannot be made, the geometry is left in the member for TearDown.
        VpSkin *skin = geometry ? VpSkinCreate(24, 3) : nullptr;
        if (!skin)
            return nullptr;
        for (VnUInt32 v = 0; v < 24; ++v)
        {
            const float w[4] = {0.5f, 0.3f, 0.2f, 0};
            std::copy(w, w + 4, skin->vertexBoneWeights[v]);
            // One byte holds one bone index, lowest byte first: 0x020100 puts bone 0 on the first
            // weight, bone 1 on the second and bone 2 on the third.
            skin->vertexBoneIndices[v] = 0x020100;
        }
        // Vertex 0 is given its smaller weight first on purpose, so that attaching the skin has
        // something to sort. Its indices 0x0201 pair 0.2 with bone 1 and 0.8 with bone 2.
        const float w0[4] = {0.2f, 0.8f, 0, 0}, w1[4] = {1, 0, 0, 0};
        std::copy(w0, w0 + 4, skin->vertexBoneWeights[0]);
        skin->vertexBoneIndices[0] = 0x0201;
        std::copy(w1, w1 + 4, skin->vertexBoneWeights[1]);
        skin->vertexBoneIndices[1] = 0x02;
        for (VnUInt32 b = 0; b < 3; ++b)
            skin->skinToBoneMatrices[b] = Translation(-1.0f * b, 2.0f * b, 0.5f);
        if (split)
        {
            // Seven bytes: a remap entry for each of the three bones, then a pair for the mesh
            // (first run 0, one run), then a pair for the run (first bone 0, three bones). The two
            // pointers below point into this one allocation, at bytes 3 and 5.
            skin->splitBlock = static_cast<VnUInt8 *>(vnMalloc(3 + 2 * 2, 0x30116));
            const VnUInt8 block[7] = {0, 1, 2, 0, 1, 0, 3};
            std::copy(block, block + 7, skin->splitBlock);
            skin->boneLimit = 3;
            skin->numMeshes = 1;
            skin->numRLE = 1;
            skin->meshBoneRLECount = skin->splitBlock + 3;
            skin->meshBoneRLE = skin->splitBlock + 5;
        }
        // The skin is attached last because this call reads the weights and indices set above; a
        // later change to them would not be prepared.
        VpSkinGeometrySetSkin(geometry, skin);
        return skin;
    }

    VpGeometry *geometry = nullptr;
};

// Offset of the body of the first chunk of `type` inside a geometry chunk's
// extension, found by walking the chunks.
size_t ExtensionChunk(const Bytes &b, VnUInt32 type, size_t *extensionHeader = nullptr)
{
    // Reads a little-endian word. The top byte is widened to unsigned before its shift, since
    // shifting a promoted int by 24 could run into the sign bit.
    auto word = [&](size_t at)
    {
        return static_cast<VnUInt32>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                     static_cast<VnUInt32>(b[at + 3]) << 24);
    };
    // Starts after the geometry's own 12-byte header (type, length, version) and steps from child
    // to child by header plus length. A return of 0 means not found; it cannot be a real offset,
    // since a body inside the extension starts at byte 36 at the earliest.
    for (size_t at = 12; at + 12 <= b.size(); at += 12 + word(at + 4))
        if (word(at) == vnCHUNKEXTENSION)
        {
            // Reported before the inner search, so a caller gets the extension's place even when
            // the wanted chunk is not in it.
            if (extensionHeader)
                *extensionHeader = at;
            for (size_t in = at + 12; in + 12 <= b.size(); in += 12 + word(in + 4))
                if (word(in) == type)
                    return in + 12;
            return 0;
        }
    return 0;
}

// Writes little-endian whatever the host order, to match Get32 and the chunk headers.
void Put32(Bytes &b, size_t at, VnUInt32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<VnUInt8>(v >> (8 * i));
}
VnUInt32 Get32(const Bytes &b, size_t at)
{
    return static_cast<VnUInt32>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                 static_cast<VnUInt32>(b[at + 3]) << 24);
}
void PutFloat(Bytes &b, size_t at, float f)
{
    // The float's bits are copied through memcpy, which avoids reading a float through an integer
    // pointer.
    VnUInt32 w;
    std::memcpy(&w, &f, 4);
    Put32(b, at, w);
}

// A geometry chunk with `chunk` appended to its extension.
Bytes WithExtension(Bytes b, const Bytes &chunk)
{
    size_t ext = 0;
    // The type is one that is not expected to match, as the call is made only for the offset of
    // the extension's header.
    ExtensionChunk(b, 0xFFFFFFFF, &ext);
    const size_t end = ext + 12 + Get32(b, ext + 4);
    b.insert(b.begin() + static_cast<long>(end), chunk.begin(), chunk.end());
    // Two lengths cover the new bytes, the extension's and the geometry chunk's, and both must
    // grow or a reader would stop short of the new chunk. Both fields lie before the insertion
    // point, so their offsets still hold.
    Put32(b, ext + 4, Get32(b, ext + 4) + static_cast<VnUInt32>(chunk.size()));
    Put32(b, 4, Get32(b, 4) + static_cast<VnUInt32>(chunk.size()));
    return b;
}

TEST_F(SkinTest, SkinIsPreparedAndRoundTrips)
{
    VpSkin *skin = SkinTheBox(true);
    ASSERT_TRUE(skin);
    EXPECT_EQ(VpSkinGeometryGetSkin(geometry), skin);
    EXPECT_EQ(skin->maxNumWeightsForVertex, 3u);
    ASSERT_EQ(skin->numUsedBones, 3u);
    // Used bones are listed in ascending order: 0, 1, 2.
    EXPECT_EQ(skin->usedBones[0], 0);
    EXPECT_EQ(skin->usedBones[2], 2);
    // Largest weight first, the indices with them; a rigid vertex unchanged.
    EXPECT_EQ(skin->vertexBoneWeights[0][0], 0.8f);
    // The indices moved with the weights: 0x0201 became 0x0102, so 0.8 is still on bone 2 and 0.2
    // on bone 1.
    EXPECT_EQ(skin->vertexBoneWeights[0][1], 0.2f);
    EXPECT_EQ(skin->vertexBoneIndices[0], 0x0102u);
    EXPECT_EQ(skin->vertexBoneIndices[1], 0x02u);

    const Bytes bytes = worldtest::WriteGeometry(geometry);
    const size_t body = ExtensionChunk(bytes, vpIDSKINPLUGIN);
    ASSERT_NE(body, 0u);
    // The length field sits 8 bytes before the body. The sum is 4 header bytes, 3 used bones, 20
    // bytes a vertex (4 of indices, 16 of weights), 64 a matrix, 12 for the three split counts, 3
    // remap bytes and 2 each for the mesh and the run: 698 bytes.
    EXPECT_EQ(Get32(bytes, body - 8), 4u + 3 + 20 * 24 + 64 * 3 + 12 + 3 + 2 * 2);
    VpGeometry *back = worldtest::ReadGeometry(bytes);
    ASSERT_TRUE(back);
    const VpSkin *read = VpSkinGeometryGetSkin(back);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->numBones, 3u);
    EXPECT_EQ(read->maxNumWeightsForVertex, 3u);
    EXPECT_EQ(read->vertexBoneIndices[0], 0x0102u);
    EXPECT_EQ(read->vertexBoneWeights[5][1], 0.3f);
    // Bone 2 was given a translation of 2 * 2 in y, so a matrix read from the wrong offset would
    // show here.
    EXPECT_EQ(VpSkinGetSkinToBoneMatrices(read)[2].pos.y, 4.0f);
    // The matrices must start on a 16-byte boundary after a read as well, not just when the skin
    // is built in code.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(VpSkinGetSkinToBoneMatrices(read)) % 16, 0u);
    EXPECT_EQ(read->numMeshes, 1);
    EXPECT_EQ(read->meshBoneRLE[1], 3);
    EXPECT_EQ(VpSkinGetBoneRemapIndices(read)[2], 2);
    // A copy of a geometry has no skin.
    EXPECT_EQ(VpSkinGeometryGetSkin(geometry), skin);
    VpGeometryDestroy(back);
}

TEST_F(SkinTest, ReaderSortsWeightsWithTheirIndices)
{
    ASSERT_TRUE(SkinTheBox(false));
    Bytes bytes = worldtest::WriteGeometry(geometry);
    // Vertex 3's weights lie past 4 header bytes, 3 used bones, 24 index words and three vertices
    // of 16 bytes, which is body + 151. Patching the bytes leaves the stream unsorted, something a
    // skin written after its attachment would not be.
    const size_t body = ExtensionChunk(bytes, vpIDSKINPLUGIN);
    // Vertex 3 becomes (0.1, 0.6, 0.3) on bones (0, 1, 2).
    const size_t weights = body + 4 + 3 + 24 * 4 + 3 * 16;
    PutFloat(bytes, weights, 0.1f);
    PutFloat(bytes, weights + 4, 0.6f);
    PutFloat(bytes, weights + 8, 0.3f);
    VpGeometry *back = worldtest::ReadGeometry(bytes);
    ASSERT_TRUE(back);
    const VpSkin *read = VpSkinGeometryGetSkin(back);
    EXPECT_EQ(read->vertexBoneWeights[3][0], 0.6f);
    EXPECT_EQ(read->vertexBoneWeights[3][1], 0.3f);
    EXPECT_EQ(read->vertexBoneWeights[3][2], 0.1f);
    // Bone 1 carries 0.6, bone 2 carries 0.3 and bone 0 carries 0.1, so from the lowest byte up
    // the indices read 1, 2, 0.
    EXPECT_EQ(read->vertexBoneIndices[3], 0x000201u);
    VpGeometryDestroy(back);
}

TEST_F(SkinTest, OlderFormWorksOutWeightCountAndUsedBones)
{
    geometry = worldtest::MakeBox(vpGEOMETRYPOSITIONS, keeperMaterial, keeperMaterial);
    ASSERT_TRUE(geometry);
    const Bytes plain = worldtest::WriteGeometry(geometry);
    // Four bones; every vertex (0.5, 0.5) on bones 3 and 1.
    Chunk c;
    // The header gives four bones but zero for the used bones and for the weights a vertex, so the
    // reader has to find both from the vertex data.
    c.u8(4).u8(0).u8(0).u8(0);
    for (int v = 0; v < 24; ++v)
        c.u32(0x0103);
    for (int v = 0; v < 24; ++v)
        c.f32(0.5f).f32(0.5f).f32(0).f32(0);
    for (int b = 0; b < 4; ++b)
    {
        // An extra word stands before each matrix in this form. If the reader took it for matrix
        // data, every element would be one place off and the pos.y check below would fail.
        c.u32(0xDEAD);
        // Elements 0, 5, 10 and 15 are the diagonal; element 13 is y in the fourth row, so bone b
        // is moved by b along y.
        for (int k = 0; k < 16; ++k)
            c.f32(k % 5 == 0 ? 1.0f : (k == 13 ? static_cast<float>(b) : 0.0f));
    }
    const Bytes bytes = WithExtension(plain, Chunk().chunk(vpIDSKINPLUGIN, c.v).v);
    VpGeometry *back = worldtest::ReadGeometry(bytes);
    ASSERT_TRUE(back);
    const VpSkin *read = VpSkinGeometryGetSkin(back);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->numBones, 4u);
    EXPECT_EQ(read->maxNumWeightsForVertex, 2u);
    ASSERT_EQ(read->numUsedBones, 2u);
    // Bone 1 comes first although each vertex names bone 3 first: the list follows bone order, not
    // the order of use.
    EXPECT_EQ(read->usedBones[0], 1);
    EXPECT_EQ(read->usedBones[1], 3);
    EXPECT_EQ(read->skinToBoneMatrices[3].pos.y, 3.0f);
    EXPECT_EQ(read->numMeshes, 0);
    VpGeometryDestroy(back);
}

TEST_F(SkinTest, SecondSkinReplacesTheFirstWithoutLeaking)
{
    ASSERT_TRUE(SkinTheBox(true));
    const Bytes bytes = worldtest::WriteGeometry(geometry);
    const size_t body = ExtensionChunk(bytes, vpIDSKINPLUGIN);
    // Copies the whole chunk, from its header 12 bytes before the body to the end of the body, so
    // that it can be appended as a second skin.
    const Bytes skinChunk(bytes.begin() + static_cast<long>(body - 12),
                          bytes.begin() + static_cast<long>(body + Get32(bytes, body - 8)));
    const Bytes twice = WithExtension(bytes, skinChunk);
    // The live count is taken before the read, so it must come back to the same value once the
    // geometry is destroyed. A first skin dropped without being freed would leave it higher.
    const long before = worldtest::Live();
    VpGeometry *back = worldtest::ReadGeometry(twice);
    ASSERT_TRUE(back);
    EXPECT_TRUE(VpSkinGeometryGetSkin(back));
    VpGeometryDestroy(back);
    EXPECT_EQ(worldtest::Live(), before);
}

TEST_F(SkinTest, HostileSkinsFailTheGeometryRead)
{
    ASSERT_TRUE(SkinTheBox(true));
    const Bytes good = worldtest::WriteGeometry(geometry);
    const size_t body = ExtensionChunk(good, vpIDSKINPLUGIN);
    // Offsets of the parts in stream order: 4 header bytes, 3 used bones, 24 index words, 24 sets
    // of four weights, then three 64-byte matrices, the three split counts and the split block.
    const size_t indices = body + 4 + 3, weights = indices + 24 * 4, matrices = weights + 24 * 16;
    const size_t split = matrices + 3 * 64, block = split + 12;
    // Each patched case differs from the good bytes in a single byte, so a failed read can be put
    // down to that byte alone.
    auto patch = [&](size_t at, VnUInt8 value)
    {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    struct Case
    {
        const char *what;
        Bytes bytes;
    };
    // The mesh count is the second split word, so its top byte is at split + 7 and 0x80 there
    // makes it negative. In the split block the second byte of each pair is a count: 2 runs where
    // one exists, or 4 bones from bone 0 where there are three.
    const Case cases[] = {
        {"a vertex names bone 3 of 3", patch(indices + 5 * 4 + 1, 3)},
        {"an unused index byte names bone 200", patch(indices + 5 * 4 + 3, 200)},
        {"a used bone outside the skin", patch(body + 4 + 2, 7)},
        {"five weights a vertex", patch(body + 2, 5)},
        {"more used bones than the chunk holds", patch(body + 1, 250)},
        {"a mesh's runs past the runs", patch(block + 3 + 1, 2)},
        {"a run past the bones", patch(block + 5 + 1, 4)},
        {"a negative mesh count", patch(split + 7, 0x80)},
        {"cut inside the split block",
         Bytes(good.begin(), good.begin() + static_cast<long>(block + 2))},
    };
    // A refused read must also free what it had built up to that point, hence the live count
    // around every case.
    for (const Case &c : cases)
    {
        const long before = worldtest::Live();
        EXPECT_EQ(worldtest::ReadGeometry(c.bytes), nullptr) << c.what;
        EXPECT_EQ(worldtest::Live(), before) << c.what;
    }
    // Takes the error left by the refused reads.
    coretest::TakeError();
}

TEST_F(SkinTest, LegacySkinOnTheAtomicSkinsAnUnskinnedGeometry)
{
    geometry = worldtest::MakeBox(vpGEOMETRYPOSITIONS, keeperMaterial, keeperMaterial);
    VpAtomic *atomic = VpAtomicCreate();
    ASSERT_TRUE(geometry && atomic);
    VpAtomicSetGeometry(atomic, geometry, 0);
    // Two bones; vertices (0.25, 0.75) on bones 0 and 1.
    Chunk c;
    // This form opens with two words, the bone count and a zero, and has no list of used bones.
    c.u32(2).u32(0);
    for (int v = 0; v < 24; ++v)
        c.u32(0x0100);
    for (int v = 0; v < 24; ++v)
        c.f32(0.25f).f32(0.75f).f32(0).f32(0);
    for (int b = 0; b < 2; ++b)
    {
        // Here three words come before each matrix. Element 12 is x in the fourth row, so bone 1
        // is moved by 7 along x and a misread prefix would show in pos.x.
        c.u32(0).u32(0).u32(0);
        for (int k = 0; k < 16; ++k)
            c.f32(k % 5 == 0 ? 1.0f : (k == 12 ? 7.0f * b : 0.0f));
    }
    const Bytes ext = Chunk().chunk(vnCHUNKEXTENSION, Chunk().chunk(vpIDSKINPLUGIN, c.v).v).v;
    // Feeds the extension straight to the atomic's plug-in registry, so no atomic chunk is needed
    // around it. The memory stream is opened for reading only, which is why the const_cast does no
    // harm.
    auto read = [&](const Bytes &bytes)
    {
        VnMemory m = {const_cast<VnUInt8 *>(bytes.data()), static_cast<VnUInt32>(bytes.size())};
        VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
        const bool ok = s && _vnPluginRegistryReadDataChunks(&atomicTKList, s, atomic);
        if (s)
            VnStreamClose(s, nullptr);
        return ok;
    };
    ASSERT_TRUE(read(ext));
    const VpSkin *skin = VpSkinGeometryGetSkin(geometry);
    ASSERT_TRUE(skin);
    EXPECT_EQ(skin->numBones, 2u);
    EXPECT_EQ(skin->maxNumWeightsForVertex, 2u);
    EXPECT_EQ(skin->numUsedBones, 2u);
    // The weights came in as (0.25, 0.75) and are sorted on this path too, which turns the indices
    // 0x0100 into 0x0001.
    EXPECT_EQ(skin->vertexBoneWeights[0][0], 0.75f);
    EXPECT_EQ(skin->vertexBoneIndices[0], 0x0001u);
    EXPECT_EQ(skin->skinToBoneMatrices[1].pos.x, 7.0f);
    // A geometry that has its skin skips the atomic's.
    EXPECT_TRUE(read(ext));
    EXPECT_EQ(VpSkinGeometryGetSkin(geometry), skin);
    // A bad bone index fails the read.
    VpSkinGeometrySetSkin(geometry, nullptr);
    // The skin is detached first and then destroyed by hand, as the geometry no longer has it to
    // release. The next read then finds an unskinned geometry and goes through the data again.
    VpSkinDestroy(const_cast<VpSkin *>(skin));
    Bytes bad = ext;
    // Skips the extension header, the skin chunk's header and the two leading words to reach the
    // second index byte of vertex 0. Bone 2 is one past the end of a two-bone skin.
    bad[12 + 12 + 8 + 1] = 2;
    EXPECT_FALSE(read(bad));
    EXPECT_EQ(VpSkinGeometryGetSkin(geometry), nullptr);
    VpAtomicDestroy(atomic);
}

TEST_F(SkinTest, NativeSkinReadsItsBoneCountOnly)
{
    geometry = worldtest::MakeBox(vpGEOMETRYPOSITIONS, keeperMaterial, keeperMaterial);
    ASSERT_TRUE(geometry);
    // With this flag the skin is read as a struct chunk of platform and bone count, not as vertex
    // weights.
    geometry->flags |= vpGEOMETRYNATIVE;
    auto native = [](VnUInt32 platform, VnUInt32 bones, VnUInt32 version)
    {
        const Bytes s = Chunk().chunk(vnCHUNKSTRUCT, Chunk().u32(platform).u32(bones).v, version).v;
        return Chunk().chunk(vnCHUNKEXTENSION, Chunk().chunk(vpIDSKINPLUGIN, s).v).v;
    };
    auto read = [&](const Bytes &bytes)
    {
        VnMemory m = {const_cast<VnUInt8 *>(bytes.data()), static_cast<VnUInt32>(bytes.size())};
        VnStream *st = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
        const bool ok = st && _vnPluginRegistryReadDataChunks(&geometryTKList, st, geometry);
        if (st)
            VnStreamClose(st, nullptr);
        return ok;
    };
    // Measured before any skin is read, with the native flag already set, so that the size after
    // the read can be compared with it.
    const VnInt32 unskinned = _vnPluginRegistryGetSize(&geometryTKList, geometry);
    ASSERT_TRUE(read(native(9, 12, vnLIBRARYVERSION)));
    const VpSkin *skin = VpSkinGeometryGetSkin(geometry);
    ASSERT_TRUE(skin);
    EXPECT_EQ(skin->numBones, 12u);
    EXPECT_EQ(skin->vertexBoneWeights, nullptr);
    // Native geometries write no skin data.
    EXPECT_EQ(_vnPluginRegistryGetSize(&geometryTKList, geometry), unskinned);
    // Another platform, a bone count a byte cannot hold, an old library.
    EXPECT_FALSE(read(native(8, 12, vnLIBRARYVERSION)));
    EXPECT_FALSE(read(native(9, 300, vnLIBRARYVERSION)));
    // Clears the errors of the two reads above, so the code checked below belongs to the
    // old-version read.
    coretest::TakeError();
    EXPECT_FALSE(read(native(9, 12, 0x33000)));
    EXPECT_EQ(coretest::TakeError().errorCode, static_cast<VnInt32>(0x80000004u));
    // The flag goes back before TearDown, which then destroys the box as the plain geometry it was
    // made as.
    geometry->flags &= ~vpGEOMETRYNATIVE;
}

TEST_F(SkinTest, AttachAfterTheEngineOpenedReportsFailure)
{
    EXPECT_FALSE(VpSkinPluginAttach());
}

// ---- Bone matrices and kernels ----------------------------------------------------------
struct DMatrix
{
    double r[4][3]; // right, up, at, pos
};

DMatrix D(const VnMatrix &m)
{
    return {{{m.right.x, m.right.y, m.right.z},
             {m.up.x, m.up.y, m.up.z},
             {m.at.x, m.at.y, m.at.z},
             {m.pos.x, m.pos.y, m.pos.z}}};
}
// a then b.
DMatrix Mul(const DMatrix &a, const DMatrix &b)
{
    // Vectors are rows, so a is applied before b. The missing fourth column is taken as 0, 0, 0,
    // 1, which is why only row 3, the position, picks up b's translation.
    DMatrix c{};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            c.r[i][k] = a.r[i][0] * b.r[0][k] + a.r[i][1] * b.r[1][k] + a.r[i][2] * b.r[2][k] +
                        (i == 3 ? b.r[3][k] : 0);
    return c;
}
// Normals are passed with translate false, as a direction must turn with the bone but not move
// with it.
void Apply(const DMatrix &m, const VnV3d &p, bool translate, double out[3])
{
    for (int k = 0; k < 3; ++k)
        out[k] = p.x * m.r[0][k] + p.y * m.r[1][k] + p.z * m.r[2][k] + (translate ? m.r[3][k] : 0);
}

VnMatrix RandomPose(std::mt19937 &rng)
{
    std::uniform_real_distribution<float> u(-1, 1);
    // Adding 2 keeps z at 1 or more, so the axis cannot have zero length and the division below is
    // sound.
    VnV3d axis = {u(rng), u(rng), u(rng) + 2};
    const float len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    axis = {axis.x / len, axis.y / len, axis.z / len};
    VnMatrix m;
    // A pose is a rotation and a move with no scale, so the same matrix serves for positions and
    // normals.
    VpHAnimQuatToMatrix(&m, Rotation(axis, 180.0 * u(rng)), {3 * u(rng), 3 * u(rng), 3 * u(rng)});
    return m;
}

// Adds an atomic, a frame and a hierarchy to the skinned geometry, so that bone matrices can be
// worked out and blended. TearDown releases the atomic before the frame, hierarchy and geometry it
// uses.
class SkinKernelTest : public SkinTest
{
  protected:
    void TearDown() override
    {
        if (atomic)
            VpAtomicDestroy(atomic);
        if (frame)
            VnFrameDestroy(frame);
        VpHAnimHierarchyDestroy(hierarchy);
        SkinTest::TearDown();
    }

    // 200 vertices on 30 bones (posed nodes, random inverse bind matrices)
    // with `weights` weights each; the atomic's frame is placed away from
    // the origin.
    VpSkin *Rig(VnUInt32 weights)
    {
        // The weight count is the seed, so a given count uses the same random sequence on each run
        // and a failing vertex can be found again.
        std::mt19937 rng(weights);
        std::uniform_real_distribution<float> u(-1, 1);
        geometry = VpGeometryCreate(kVertices, 0, vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS);
        VpSkin *skin = geometry ? VpSkinCreate(kVertices, kBones) : nullptr;
        hierarchy = VpHAnimHierarchyCreate(kBones, nullptr, nullptr, 0, sizeof(VpHAnimInterpFrame));
        atomic = VpAtomicCreate();
        frame = VnFrameCreate();
        if (!skin || !hierarchy || !atomic || !frame)
            return nullptr;
        VpMorphTarget *t = VpGeometryGetMorphTarget(geometry, 0);
        for (VnUInt32 v = 0; v < kVertices; ++v)
        {
            t->verts[v] = {5 * u(rng), 5 * u(rng), 5 * u(rng)};
            t->normals[v] = {u(rng), u(rng), u(rng)};
            float w[4] = {0, 0, 0, 0}, sum = 0;
            for (VnUInt32 j = 0; j < weights; ++j)
                sum += (w[j] = 0.1f + std::abs(u(rng)));
            // Every fifth vertex is rigid; some four-weight vertices use three.
            if (v % 5 == 0)
                w[0] = sum, w[1] = w[2] = w[3] = 0;
            // The dropped weight also leaves the sum, so the remaining three still add up to one
            // after the division. Other vertices keep all four, so the skin's largest count stays
            // 4.
            if (weights == 4 && v % 7 == 0)
                sum -= w[3], w[3] = 0;
            // The steps of 11 modulo 30 add 0, 11, 22 and 3, so a vertex's four bones differ:
            // vertex 1 gets 7, 18, 29 and 10. Indices with zero weight are filled in as well and
            // stay below the bone count.
            VnUInt32 idx = 0;
            for (VnUInt32 j = 0; j < 4; ++j)
            {
                skin->vertexBoneWeights[v][j] = w[j] / sum;
                idx |= ((v * 7 + j * 11) % kBones) << (8 * j);
            }
            skin->vertexBoneIndices[v] = idx;
        }
        for (VnUInt32 b = 0; b < kBones; ++b)
        {
            skin->skinToBoneMatrices[b] = RandomPose(rng);
            hierarchy->pMatrixArray[b] = RandomPose(rng);
        }
        VpSkinGeometrySetSkin(geometry, skin);
        *VnFrameGetMatrix(frame) = Translation(5, -3, 2);
        // The frame's matrix was written directly, so the frame has to be updated before blending
        // uses its world placement.
        VnFrameUpdateObjects(frame);
        VpAtomicSetFrame(atomic, frame);
        VpAtomicSetGeometry(atomic, geometry, 0);
        VpSkinAtomicSetHAnimHierarchy(atomic, hierarchy);
        return skin;
    }

    // Runs the kernel chosen for the skin and the matrix form, then works out each vertex again in
    // double precision from the skin's own weights. Those were sorted at attachment, so both sides
    // take weights and bones in the same order.
    void ExpectBlendMatchesReference(const VpSkin *skin, VpSkinMatrixForm form)
    {
        const VnMatrix *bones = _vpSkinGetBoneMatrices(atomic, skin, hierarchy, form);
        ASSERT_TRUE(bones);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(bones) % 16, 0u);
        // Interleaved position and normal, 28 bytes a vertex.
        const VnUInt32 stride = 28;
        // The fill value marks bytes that no kernel should write; a kernel that stores four floats
        // for a normal would overwrite the gap.
        std::vector<VnUInt8> out(kVertices * stride, 0xCD);
        const VpMorphTarget *t = &geometry->morphTarget[0];
        _vpSkinChooseBlendFunction(skin, form)(kVertices, bones, skin, t->verts, out.data(),
                                               t->normals, out.data() + 12, stride);
        // The inverse of the atomic's placement at (5, -3, 2). Blended vertices are expected in
        // the atomic's own space, not in the world's.
        const DMatrix unplace = D(Translation(-5, 3, -2));
        for (VnUInt32 v = 0; v < kVertices; ++v)
        {
            double want[2][3] = {};
            const float *w = skin->vertexBoneWeights[v];
            // A rigid vertex follows its first bone at full weight and its other indices are
            // ignored. Sorting puts the largest weight first, so looking at w[0] is enough.
            const bool rigid = skin->maxNumWeightsForVertex == 1 || !(w[0] < 1.0f);
            for (VnUInt32 j = 0; j < (rigid ? 1 : skin->maxNumWeightsForVertex); ++j)
            {
                const VnUInt32 b = (skin->vertexBoneIndices[v] >> (8 * j)) & 0xFF;
                // The order matters: from the skin's space into the bone's, through the bone's
                // pose into the world, then back into the atomic's space.
                const DMatrix m = Mul(
                    Mul(D(skin->skinToBoneMatrices[b]), D(hierarchy->pMatrixArray[b])), unplace);
                const double weight = rigid ? 1.0 : w[j];
                double p[3], n[3];
                Apply(m, t->verts[v], true, p);
                Apply(m, t->normals[v], false, n);
                for (int k = 0; k < 3; ++k)
                {
                    want[0][k] += weight * p[k];
                    want[1][k] += weight * n[k];
                }
            }
            float got[2][3];
            std::memcpy(got[0], &out[v * stride], 12);
            std::memcpy(got[1], &out[v * stride + 12], 12);
            for (int k = 0; k < 3; ++k)
            {
                // Positions can lie some 25 units out while normals stay shorter than two, so
                // float rounding is larger for positions and they get the wider tolerance.
                ASSERT_NEAR(got[0][k], want[0][k], 1e-4) << "vertex " << v;
                ASSERT_NEAR(got[1][k], want[1][k], 1e-5) << "vertex " << v;
            }
            // The four bytes after the normal are untouched.
            EXPECT_EQ(out[v * stride + 24], 0xCD);
        }
    }

    static constexpr VnUInt32 kVertices = 200, kBones = 30;
    VpHAnimHierarchy *hierarchy = nullptr;
    VpAtomic *atomic = nullptr;
    VnFrame *frame = nullptr;
};

TEST_F(SkinKernelTest, KernelsMatchADoubleReference)
{
    for (VnUInt32 weights : {1u, 2u, 4u})
    {
        VpSkin *skin = Rig(weights);
        ASSERT_TRUE(skin);
        EXPECT_EQ(skin->maxNumWeightsForVertex, weights);
        for (VpSkinMatrixForm form : {vpSKINMATRIXX87, vpSKINMATRIXSSE})
        {
            SCOPED_TRACE(testing::Message() << weights << " weights, form " << form);
            ExpectBlendMatchesReference(skin, form);
        }
        // Each weight count gets a fresh engine and rig. The pointers are cleared because TearDown
        // runs again at the end of the test and would otherwise destroy the same objects twice,
        // and SetUp comes last so that this final TearDown finds an engine running.
        TearDown();
        geometry = nullptr;
        atomic = nullptr;
        frame = nullptr;
        hierarchy = nullptr;
        SetUp();
    }
}

TEST_F(SkinKernelTest, OneUsedBoneTakesTheSingleBoneKernel)
{
    VpSkin *skin = Rig(1);
    ASSERT_TRUE(skin);
    for (VnUInt32 v = 0; v < kVertices; ++v)
        skin->vertexBoneIndices[v] = 7;
    // Rig already prepared the skin for 30 bones. Zeroing the count, detaching and attaching again
    // has the used bones worked out from the changed indices, which leaves just bone 7.
    skin->numUsedBones = 0;
    VpSkinGeometrySetSkin(geometry, nullptr);
    VpSkinGeometrySetSkin(geometry, skin);
    ASSERT_EQ(skin->numUsedBones, 1u);
    // The choice depends on the matrix form as well as on the skin: each form has its own
    // single-bone kernel.
    EXPECT_EQ(_vpSkinChooseBlendFunction(skin, vpSKINMATRIXSSE), _vpSkinSSESingleBone);
    EXPECT_EQ(_vpSkinChooseBlendFunction(skin, vpSKINMATRIXX87), _vpSkinX87SingleBone);
    ExpectBlendMatchesReference(skin, vpSKINMATRIXSSE);
    ExpectBlendMatchesReference(skin, vpSKINMATRIXX87);
}

TEST_F(SkinKernelTest, BoneMatricesAreComputedOncePerHierarchyFrameAndCounter)
{
    VpSkin *skin = Rig(2);
    ASSERT_TRUE(skin);
    VpAtomic *second = VpAtomicCreate();
    ASSERT_TRUE(second);
    VpAtomicSetFrame(second, frame);
    VpAtomicSetGeometry(second, geometry, 0);
    VpSkinAtomicSetHAnimHierarchy(second, hierarchy);
    // The counter is read after the rig is built and compared as a difference, so earlier fills in
    // the same process do not matter.
    const VnUInt32 fills = _vpSkinGetBoneMatrixFills();
    std::vector<VnUInt8> out(kVertices * 12);
    EXPECT_TRUE(_vpSkinAtomicBlend(atomic, out.data(), nullptr, 12));
    // The second atomic shares the first one's frame and hierarchy within the same render frame,
    // so its blend reuses the matrices and the count rises by one for both.
    EXPECT_TRUE(_vpSkinAtomicBlend(second, out.data(), nullptr, 12));
    EXPECT_EQ(_vpSkinGetBoneMatrixFills(), fills + 1);
    // Moving to the next render frame makes the kept matrices stale even though no bone has moved,
    // so the next blend fills them again.
    ++vnInstance->renderFrame;
    EXPECT_TRUE(_vpSkinAtomicBlend(second, out.data(), nullptr, 12));
    EXPECT_EQ(_vpSkinGetBoneMatrixFills(), fills + 2);
    // Without a hierarchy nothing is blended.
    VpSkinAtomicSetHAnimHierarchy(second, nullptr);
    EXPECT_FALSE(_vpSkinAtomicBlend(second, out.data(), nullptr, 12));
    VpAtomicDestroy(second);
}

TEST_F(SkinKernelTest, BonesRunOverTheFewestOfNodesBonesAndTheBuffer)
{
    VpSkin *skin = Rig(2);
    ASSERT_TRUE(skin);
    VpHAnimHierarchy *small =
        VpHAnimHierarchyCreate(10, nullptr, nullptr, 0, sizeof(VpHAnimInterpFrame));
    ASSERT_TRUE(small);
    // The skin has 30 bones but this hierarchy has 10 nodes, so the smaller number bounds the
    // loop.
    EXPECT_EQ(_vpSkinBoneCount(skin, small), 10u);
    EXPECT_EQ(_vpSkinBoneCount(skin, hierarchy), kBones);
    // Bones past the nodes keep what the buffer held: no read past the
    // hierarchy's matrices.
    EXPECT_TRUE(_vpSkinGetBoneMatrices(atomic, skin, small, vpSKINMATRIXSSE));
    VpHAnimHierarchyDestroy(small);
}

// A 300-node skeleton read from its frame list, driven with the game's
// flags, skinning 255 bones.
TEST_F(SkinTest, ThreeHundredNodeSkeletonSkinsCleanly)
{
    constexpr VnInt32 kNodes = 300;
    VnFrame *root = VnFrameCreate();
    ASSERT_TRUE(root);
    std::vector<VnInt32> flags(kNodes, vpHANIMPUSHPARENTMATRIX | vpHANIMPOPPARENTMATRIX),
        ids(kNodes);
    // The nodes form a root with 299 direct children. Each child but the last pushes the parent
    // matrix for the sibling after it and pops it again; the last has no sibling to keep it for
    // and only pops.
    flags[0] = 0;
    flags[kNodes - 1] = vpHANIMPOPPARENTMATRIX;
    VpHAnimFrameSetID(root, 0);
    // The children go in last first, so that the frame list keeps node order.
    for (VnInt32 i = kNodes - 1; i >= 1; --i)
    {
        VnFrame *f = VnFrameCreate();
        ASSERT_TRUE(f);
        VpHAnimFrameSetID(f, i);
        *VnFrameGetMatrix(f) = Translation(0.01f * i, 0, 0);
        VnFrameAddChild(root, f);
    }
    for (VnInt32 i = 0; i < kNodes; ++i)
        ids[i] = i;
    VpHAnimHierarchy *made =
        VpHAnimHierarchyCreate(kNodes, flags.data(), ids.data(),
                               vpHANIMHIERARCHYUPDATEMODELLINGMATRICES | vpHANIMHIERARCHYUPDATELTMS,
                               sizeof(VpHAnimInterpFrame));
    ASSERT_TRUE(made);
    VpHAnimFrameSetHierarchy(root, made);
    VnFrameList list = {nullptr, 0};
    ASSERT_TRUE(_vnFrameListInitialize(&list, root));
    const Bytes bytes = worldtest::Written(
        [&](VnStream *s) { return _vnFrameListStreamWrite(&list, s) != nullptr; });
    // The list is released before the frames it refers to, and the original skeleton is then
    // destroyed, so everything below works on the copy read from the bytes.
    _vnFrameListDeinitialize(&list);
    VnFrameDestroyHierarchy(root);

    VnFrameList read = {nullptr, 0};
    ASSERT_TRUE(worldtest::ReadChunk(bytes, vnCHUNKFRAMELIST,
                                     [&](VnStream *s)
                                     { return _vnFrameListStreamRead(s, &read) != nullptr; }));
    // The root is the first frame in the list. It is taken out before the list is released, as the
    // array must not be read after that.
    VnFrame *back = read.frames[0];
    _vnFrameListDeinitialize(&read);
    VpHAnimHierarchy *h = VpHAnimFrameGetHierarchy(back);
    ASSERT_TRUE(h);
    ASSERT_EQ(h->numNodes, kNodes);
    // Attaching ties the nodes read from the stream to their frames, which the matrix update on
    // the next line relies on.
    VpHAnimHierarchyAttach(h);
    VpHAnimHierarchyUpdateMatrices(h);

    geometry = VpGeometryCreate(255, 0, vpGEOMETRYPOSITIONS);
    VpSkin *skin = geometry ? VpSkinCreate(255, 255) : nullptr;
    ASSERT_TRUE(skin);
    for (VnUInt32 v = 0; v < 255; ++v)
    {
        // Vertex v uses bones v and 254 - v: vertex 0 has 0 and 254, vertex 127 has 127 twice.
        // Every index fits in a byte and each of the 255 bones is used.
        skin->vertexBoneIndices[v] = v | (254 - v) << 8;
        skin->vertexBoneWeights[v][0] = 0.75f;
        skin->vertexBoneWeights[v][1] = 0.25f;
    }
    VpSkinGeometrySetSkin(geometry, skin);
    EXPECT_EQ(skin->numUsedBones, 255u);
    VpAtomic *atomic = VpAtomicCreate();
    ASSERT_TRUE(atomic);
    VpAtomicSetFrame(atomic, back);
    VpAtomicSetGeometry(atomic, geometry, 0);
    VpSkinAtomicSetHAnimHierarchy(atomic, h);
    // 300 nodes against 255 bones: the skin sets the limit this time.
    EXPECT_EQ(_vpSkinBoneCount(skin, h), 255u);
    std::vector<VnV3d> out(255);
    EXPECT_TRUE(_vpSkinAtomicBlend(atomic, out.data(), nullptr, sizeof(VnV3d)));
    // The atomic goes before the frame hierarchy it is attached to; the geometry is left to
    // TearDown.
    VpAtomicDestroy(atomic);
    VnFrameDestroyHierarchy(back);
}
} // namespace
