// Materials and material lists: back-references, the texture chunk through
// the texture reader, struct lengths of old and later writers, and the list
// chunks the reader refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"

namespace
{
using worldtest::Bytes;
using worldtest::Chunk;
using worldtest::Live;

// The fixture owns one material list and, on demand, one texture dictionary. ReadList fills the
// member list, so a test that reads more than once must leave it empty in between, while lists
// made for writing are locals that the test releases itself.
class WorldMaterial : public worldtest::WorldEngine
{
protected:
    void TearDown() override
    {
        // The order matters: the materials go first and give up their textures, then the
        // dictionary is made non-current and destroyed so that no current pointer to it remains,
        // and the engine's own teardown comes last.
        VpMaterialListDeinitialize(&list);
        if (dict)
        {
            VnTexDictionarySetCurrent(nullptr);
            VnTexDictionaryDestroy(dict);
        }
        worldtest::WorldEngine::TearDown();
    }
    // The caller holds the one reference the new material starts with and must destroy it, even
    // after appending it to a list, which takes its own.
    VpMaterial *Make(VnRGBA colour, VpSurfaceProperties props = {0.25f, 0.5f, 0.75f})
    {
        VpMaterial *m = VpMaterialCreate();
        VpMaterialSetColor(m, &colour);
        VpMaterialSetSurfaceProperties(m, &props);
        return m;
    }
    // A texture of that name in the current dictionary.
    VnTexture *DictionaryTexture(const char *name)
    {
        // Made on first use, so tests without textures never have a current dictionary. The
        // texture returned belongs to it, and callers don't destroy it.
        if (!dict)
        {
            dict = VnTexDictionaryCreate();
            VnTexDictionarySetCurrent(dict);
        }
        VnTexture *t = VnTextureCreate(VnRasterCreate(4, 4, 32, vnRASTERTYPETEXTURE | vnRASTERFORMAT888));
        VnTextureSetName(t, name);
        VnTexDictionaryAddTexture(dict, t);
        return t;
    }
    static Bytes WriteList(const VpMaterialList *l)
    {
        return worldtest::Written([l](VnStream *s) { return VpMaterialListStreamWrite(l, s) != nullptr; });
    }
    VpMaterialList *ReadList(const Bytes &bytes)
    {
        return worldtest::ReadChunk(bytes, vpCHUNKMATLIST,
                                    [this](VnStream *s) { return VpMaterialListStreamRead(s, &list); });
    }
    // A list chunk from its count, indices and the material chunks behind.
    static Bytes ListChunk(VnInt32 count, const std::vector<VnInt32> &indices, const std::vector<Bytes> &materials)
    {
        // The count is written as given and not compared with the number of indices or materials,
        // which lets a test build lists that contradict themselves.
        Chunk s;
        s.u32(static_cast<VnUInt32>(count));
        for (VnInt32 i : indices)
            s.u32(static_cast<VnUInt32>(i));
        Chunk body;
        body.chunk(vnCHUNKSTRUCT, s.v);
        for (const Bytes &m : materials)
            body.bytes(m);
        return Chunk().chunk(vpCHUNKMATLIST, body.v).v;
    }

    VpMaterialList list = {nullptr, 0, 0};
    VnTexDictionary *dict = nullptr;
};

TEST_F(WorldMaterial, ListsShareMaterialsByBackReference)
{
    VpMaterial *a = Make({10, 20, 30, 255});
    VpMaterial *b = Make({40, 50, 60, 128});
    VpMaterialList written = {nullptr, 0, 0};
    VpMaterialListAppendMaterial(&written, a);
    VpMaterialListAppendMaterial(&written, b);
    VpMaterialListAppendMaterial(&written, a);
    // One reference from creation and one for each of the two list entries.
    EXPECT_EQ(a->refCount, 3);
    // The search gives the last entry that holds the material, not the first.
    EXPECT_EQ(VpMaterialListFindMaterialIndex(&written, a), 2);
    VpMaterialDestroy(a);
    VpMaterialDestroy(b);
    const Bytes bytes = WriteList(&written);
    // The size function leaves out the chunk's own 12-byte header.
    ASSERT_EQ(bytes.size(), VpMaterialListStreamGetSize(&written) + 12);
    // The struct: count 3, then -1, -1, 0; two material chunks follow.
    const Bytes indices = Chunk().u32(3).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu).u32(0).v;
    ASSERT_GE(bytes.size(), 24 + indices.size());
    EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.begin() + 24 + 16), indices);
    // B is still alive here, since the written list keeps a reference after the destroy above.
    // Both materials are untextured, so their chunks have the same size and one can stand for
    // both.
    const Bytes second = worldtest::Written([b](VnStream *s) { return VpMaterialStreamWrite(b, s) != nullptr; });
    EXPECT_EQ(bytes.size(), 24 + 16 + 2 * second.size());

    // Taken while the written list still exists, so the later comparison counts only what reading
    // allocated.
    const long before = Live();
    ASSERT_EQ(ReadList(bytes), &list);
    ASSERT_EQ(list.numMaterials, 3);
    VpMaterial *ra = list.materials[0];
    VpMaterial *rb = list.materials[1];
    EXPECT_EQ(list.materials[2], ra);
    EXPECT_EQ(ra->refCount, 2);
    EXPECT_EQ(rb->refCount, 1);
    EXPECT_EQ(ra->color.blue, 30);
    EXPECT_EQ(rb->color.alpha, 128);
    EXPECT_EQ(rb->surfaceProps.diffuse, 0.75f);
    EXPECT_EQ(WriteList(&list), bytes);
    // Releasing one of A's two entries leaves it alive.
    VpMaterialDestroy(ra);
    EXPECT_EQ(ra->refCount, 1);
    // Gives back the reference just dropped, because the list releases one for each of its entries
    // and A has two.
    VpMaterialAddRef(ra);
    VpMaterialListDeinitialize(&list);
    EXPECT_EQ(Live(), before);
    VpMaterialListDeinitialize(&written);
}

TEST_F(WorldMaterial, AnEmptyListReadsWithoutAllocating)
{
    const long before = Live();
    ASSERT_EQ(ReadList(ListChunk(0, {}, {})), &list);
    EXPECT_EQ(list.numMaterials, 0);
    EXPECT_EQ(list.materials, nullptr);
    EXPECT_EQ(Live(), before);
}

TEST_F(WorldMaterial, CorruptListsAreRefusedAndLeaveNothingBehind)
{
    const Bytes m = worldtest::MaterialChunk({1, 2, 3, 255});
    struct Case
    {
        const char *what;
        Bytes chunk;
        VnInt32 code;
    };
    // An entry is -1 for a material chunk that follows, or the index of an earlier entry. Index 1
    // at position 1 and index 0 at position 0 are therefore both out of range. A count of 1000
    // asks for far more than the 8-byte struct holds, and two -1 entries with one chunk run into
    // the end of the stream.
    const Case cases[] = {
        {"forward reference", ListChunk(2, {-1, 1}, {m}), vnERRORARGRANGE},
        {"reference to itself first", ListChunk(1, {0}, {}), vnERRORARGRANGE},
        {"negative count", ListChunk(-2, {-1, -1}, {m, m}), vnERRORARGRANGE},
        {"more indices than the struct holds", ListChunk(1000, {-1}, {m}), vnERRORSHORTREAD},
        {"material chunk missing", ListChunk(2, {-1, -1}, {m}), vnERRORENDOFSTREAM},
    };
    for (const Case &c : cases)
    {
        // Counted afresh for each case, since some fail only after a first material was read, and
        // that one must be released too.
        const long before = Live();
        coretest::TakeError();
        EXPECT_EQ(ReadList(c.chunk), nullptr) << c.what;
        EXPECT_EQ(coretest::TakeError().errorCode, c.code) << c.what;
        EXPECT_EQ(list.numMaterials, 0) << c.what;
        EXPECT_EQ(list.materials, nullptr) << c.what;
        EXPECT_EQ(Live(), before) << c.what;
    }
}

TEST_F(WorldMaterial, StructsOfOtherLengthsRead)
{
    // A 16-byte struct of old writers, then one with 8 bytes more than we
    // know: the second material must still be found where it starts.
    const Bytes shortRecord = Chunk().u32(0).u8(5).u8(6).u8(7).u8(8).u32(0).u32(0).v;
    // The known struct is 28 bytes: flags, colour, two words and three surface values. This one
    // has 36, and the reader must step over the last 8.
    const Bytes longRecord =
        Chunk().u32(0).u8(9).u8(9).u8(9).u8(255).u32(0).u32(0).f32(1).f32(2).f32(3).u32(0xAAAA).u32(0xBBBB).v;
    auto material = [](const Bytes &record)
    {
        return Chunk()
            .chunk(vpCHUNKMATERIAL, Chunk().chunk(vnCHUNKSTRUCT, record).chunk(vnCHUNKEXTENSION, {}).v)
            .v;
    };
    ASSERT_EQ(ReadList(ListChunk(3, {-1, -1, -1}, {material(shortRecord), material(longRecord),
                                                   worldtest::MaterialChunk({1, 2, 3, 4})})),
              &list);
    ASSERT_EQ(list.numMaterials, 3);
    EXPECT_EQ(list.materials[0]->color.alpha, 8);
    // The short struct ends before the surface values, so they read as zero.
    EXPECT_EQ(list.materials[0]->surfaceProps.ambient, 0.0f);
    EXPECT_EQ(list.materials[0]->surfaceProps.diffuse, 0.0f);
    EXPECT_EQ(list.materials[1]->surfaceProps.specular, 2.0f);
    EXPECT_EQ(list.materials[2]->color.alpha, 4);
}

TEST_F(WorldMaterial, TexturesTravelByNameThroughTheTextureReader)
{
    VnTexture *brick = DictionaryTexture("brick");
    VpMaterial *m = Make({255, 255, 255, 255});
    VpMaterialSetTexture(m, brick);
    EXPECT_EQ(brick->refCount, 2);
    // Setting the texture a material already has must leave the count unchanged.
    VpMaterialSetTexture(m, brick);
    EXPECT_EQ(brick->refCount, 2);
    const Bytes bytes = worldtest::Written([m](VnStream *s) { return VpMaterialStreamWrite(m, s) != nullptr; });
    ASSERT_EQ(bytes.size(), VpMaterialStreamGetSize(m) + 12);
    // The texture chunk follows the struct.
    ASSERT_GT(bytes.size(), 64u);
    // The texture chunk starts after the outer header, the struct's header and its 28 bytes: 12 +
    // 12 + 28 = 52.
    EXPECT_EQ(bytes[52], vnCHUNKTEXTURE);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), std::begin("brick"), std::end("brick") - 1), bytes.end());

    auto read = [](const Bytes &b)
    { return worldtest::ReadChunk(b, vpCHUNKMATERIAL, [](VnStream *s) { return VpMaterialStreamRead(s); }); };
    VpMaterial *again = read(bytes);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->texture, brick);
    // Reading found the texture by name in the current dictionary and added a reference instead of
    // making a copy.
    EXPECT_EQ(brick->refCount, 3);
    VpMaterialDestroy(again);
    EXPECT_EQ(brick->refCount, 2);

    // A texture that is nowhere to be found leaves the material untextured.
    VnTexDictionaryRemoveTexture(brick);
    // The same bytes now name a texture the dictionary no longer has. The read must still succeed.
    VpMaterial *plain = read(bytes);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->texture, nullptr);
    VpMaterialDestroy(plain);
    // Put back so that the dictionary holds it again when teardown destroys it.
    VnTexDictionaryAddTexture(dict, brick);

    // A textured struct without its texture chunk fails.
    const Bytes record = Chunk().u32(0).u32(0xFFFFFFFFu).u32(0).u32(1).f32(0).f32(0).f32(0).v;
    // The struct's fourth word is 1, which announces a texture, but the extension follows at once.
    const Bytes missing =
        Chunk().chunk(vpCHUNKMATERIAL, Chunk().chunk(vnCHUNKSTRUCT, record).chunk(vnCHUNKEXTENSION, {}).v).v;
    const long before = Live();
    EXPECT_EQ(read(missing), nullptr);
    EXPECT_EQ(Live(), before);

    VpMaterialSetTexture(m, nullptr);
    EXPECT_EQ(brick->refCount, 1);
    VpMaterialDestroy(m);
}
} // namespace
