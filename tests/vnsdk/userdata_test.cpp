// The user-data plug-in: arrays on every carrying object type, their chunk
// round trip, deep copies with frame clones and corrupt extension bodies.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"
#include "world_test_engine.h"

namespace
{
using worldtest::Bytes;

// Runs each test with the user-data plug-in attached and checks that named arrays stay with their
// object through writing, reading, cloning and destruction. Fill puts one fixed set of arrays on
// an object and ExpectFilled checks that same set, so the two must change together. WriteFrame and
// ReadFrame carry a single frame through a frame-list chunk. The corruption test finds the
// extension in those bytes with FindExtension and overwrites fields with Put. The model and level
// tests use whole clump and world chunks and compare the live count around the read.
class UserDataTest : public worldtest::WorldEngine
{
protected:
    void RegisterPlugins() override { ASSERT_TRUE(VpUserDataPluginAttach()); }
};

// Slots: ints "Params" {7, -3}, an unused slot, reals "Scale" {0.5},
// strings "Names" {"TireLF", "", null}.
void Fill(VpUserDataObjectType type, void *object)
{
    // AddArray gives a slot index and GetArray turns it into a pointer. Each pointer is used up
    // before the next add, so nothing here needs a pointer to outlive a later add.
    VpUserDataArray *a = VpUserDataGetArray(type, object, VpUserDataAddArray(type, object, "Params", vpUSERDATAINT, 2));
    ASSERT_NE(a, nullptr);
    VpUserDataArraySetInt(a, 0, 7);
    VpUserDataArraySetInt(a, 1, -3);
    VpUserDataArray *unused = VpUserDataGetArray(type, object, VpUserDataAddArray(type, object, nullptr, vpUSERDATAINT, 0));
    ASSERT_NE(unused, nullptr);
    // The slot starts as a nameless int array and is marked unused through its format. It keeps
    // its place, so Scale lands in slot 2 and Names in slot 3.
    unused->format = vpUSERDATANA;
    a = VpUserDataGetArray(type, object, VpUserDataAddArray(type, object, "Scale", vpUSERDATAREAL, 1));
    ASSERT_NE(a, nullptr);
    VpUserDataArraySetReal(a, 0, 0.5f);
    a = VpUserDataGetArray(type, object, VpUserDataAddArray(type, object, "Names", vpUSERDATASTRING, 3));
    ASSERT_NE(a, nullptr);
    VpUserDataArraySetString(a, 0, "TireLF");
    // Element 2 stays unset, which gives the null that ExpectFilled tells apart from the empty
    // string in element 1.
    VpUserDataArraySetString(a, 1, "");
}

// What Fill put in, after a write and read (the unused slot is not written,
// so the read object holds three slots).
void ExpectFilled(VpUserDataObjectType type, const void *object, bool afterRead)
{
    ASSERT_EQ(VpUserDataGetArrayCount(type, object), 3);
    // Indices run over slots, not over arrays in use. Before a write Scale and Names sit in slots
    // 2 and 3, behind the unused slot 1; after a read they sit in 1 and 2.
    const int skip = afterRead ? 0 : 1;
    const VpUserDataArray *ints = VpUserDataGetArray(type, object, 0);
    const VpUserDataArray *reals = VpUserDataGetArray(type, object, 1 + skip);
    const VpUserDataArray *strings = VpUserDataGetArray(type, object, 2 + skip);
    ASSERT_TRUE(ints && reals && strings);
    EXPECT_STREQ(ints->name, "Params");
    ASSERT_EQ(VpUserDataArrayGetNumElements(ints), 2);
    EXPECT_EQ(VpUserDataArrayGetInt(ints, 0), 7);
    EXPECT_EQ(VpUserDataArrayGetInt(ints, 1), -3);
    EXPECT_EQ(VpUserDataArrayGetInt(ints, 2), 0);   // beyond the elements
    EXPECT_STREQ(reals->name, "Scale");
    EXPECT_EQ(VpUserDataArrayGetReal(reals, 0), 0.5f);
    EXPECT_STREQ(strings->name, "Names");
    ASSERT_EQ(VpUserDataArrayGetNumElements(strings), 3);
    EXPECT_STREQ(VpUserDataArrayGetString(strings, 0), "TireLF");
    EXPECT_STREQ(VpUserDataArrayGetString(strings, 1), "");
    EXPECT_EQ(VpUserDataArrayGetString(strings, 2), nullptr);
    EXPECT_EQ(VpUserDataArrayGetString(ints, 0), nullptr);  // another format
}

// A frame goes out through the frame-list chunk, so it is wrapped in a temporary list. Releasing
// that list leaves the frame alive, and callers go on to fill, write or destroy it.
Bytes WriteFrame(VnFrame *frame)
{
    VnFrameList list;
    _vnFrameListInitialize(&list, frame);
    const Bytes bytes = worldtest::Written([&list](VnStream *s) { return _vnFrameListStreamWrite(&list, s) != nullptr; });
    _vnFrameListDeinitialize(&list);
    return bytes;
}

// Gives null if the chunk can't be read or the list doesn't hold exactly one frame. The frame
// outlives the list it came in, and the caller must destroy it.
VnFrame *ReadFrame(const Bytes &bytes)
{
    VnFrameList list = {nullptr, 0};
    if (!worldtest::ReadChunk(bytes, vnCHUNKFRAMELIST, [&list](VnStream *s) { return _vnFrameListStreamRead(s, &list); }))
        return nullptr;
    VnFrame *frame = list.count == 1 ? list.frames[0] : nullptr;
    _vnFrameListDeinitialize(&list);
    return frame;
}

TEST_F(UserDataTest, ArraysRoundTripOnEveryObjectType)
{
    // Objects travel as void pointers so that one loop serves all these types. The type value must
    // match what make returns, because the user-data calls have only that value to tell them what
    // the pointer is.
    struct Case
    {
        const char *what;
        VpUserDataObjectType type;
        std::function<void *()> make;
        std::function<Bytes(void *)> write;
        std::function<void *(const Bytes &)> read;
        std::function<void(void *)> destroy;
    };
    // The geometry case captures these materials by reference, so they must live until the loop is
    // over.
    VpMaterial *a = VpMaterialCreate(), *b = VpMaterialCreate();
    const Case cases[] = {
        {"geometry", vpUSERDATAGEOMETRY, [&] { return static_cast<void *>(worldtest::MakeBox(0, a, b)); },
         [](void *o) { return worldtest::WriteGeometry(static_cast<VpGeometry *>(o)); },
         [](const Bytes &x) { return static_cast<void *>(worldtest::ReadGeometry(x)); },
         [](void *o) { VpGeometryDestroy(static_cast<VpGeometry *>(o)); }},
        {"frame", vpUSERDATAFRAME, [] { return static_cast<void *>(VnFrameCreate()); },
         [](void *o) { return WriteFrame(static_cast<VnFrame *>(o)); },
         [](const Bytes &x) { return static_cast<void *>(ReadFrame(x)); },
         [](void *o) { VnFrameDestroy(static_cast<VnFrame *>(o)); }},
        {"camera", vpUSERDATACAMERA, [] { return static_cast<void *>(VnCameraCreate()); },
         [](void *o) {
             return worldtest::Written(
                 [o](VnStream *s) { return VnCameraStreamWrite(static_cast<VnCamera *>(o), s) != nullptr; });
         },
         [](const Bytes &x) {
             return static_cast<void *>(worldtest::ReadChunk(x, vnCHUNKCAMERA, [](VnStream *s) { return VnCameraStreamRead(s); }));
         },
         [](void *o) { VnCameraDestroy(static_cast<VnCamera *>(o)); }},
        {"light", vpUSERDATALIGHT, [] { return static_cast<void *>(VpLightCreate(vpLIGHTAMBIENT)); },
         [](void *o) {
             return worldtest::Written(
                 [o](VnStream *s) { return VpLightStreamWrite(static_cast<VpLight *>(o), s) != nullptr; });
         },
         [](const Bytes &x) {
             return static_cast<void *>(worldtest::ReadChunk(x, vpCHUNKLIGHT, [](VnStream *s) { return VpLightStreamRead(s); }));
         },
         [](void *o) { VpLightDestroy(static_cast<VpLight *>(o)); }},
        {"material", vpUSERDATAMATERIAL, [] { return static_cast<void *>(VpMaterialCreate()); },
         [](void *o) {
             return worldtest::Written(
                 [o](VnStream *s) { return VpMaterialStreamWrite(static_cast<VpMaterial *>(o), s) != nullptr; });
         },
         [](const Bytes &x) {
             return static_cast<void *>(
                 worldtest::ReadChunk(x, vpCHUNKMATERIAL, [](VnStream *s) { return VpMaterialStreamRead(s); }));
         },
         [](void *o) { VpMaterialDestroy(static_cast<VpMaterial *>(o)); }},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        void *object = c.make();
        ASSERT_NE(object, nullptr);
        const Bytes plain = c.write(object);
        Fill(c.type, object);
        ExpectFilled(c.type, object, false);
        const Bytes bytes = c.write(object);
        // The extension: a 12-byte sub-chunk header, the count, and per
        // array its name, format, count and elements.
        const size_t body = 4 + (4 + 7 + 8 + 8) + (4 + 6 + 8 + 4) + (4 + 6 + 8 + (4 + 7) + (4 + 1) + 4);
        // The terms of body are 4 for the count, 27 for Params, 22 for Scale and 38 for Names: 91
        // in all, or 103 with the header. Lengths include the terminator, so an empty string takes
        // its length field and one byte, a null string the length field alone. The unused slot
        // adds nothing.
        EXPECT_EQ(bytes.size(), plain.size() + 12 + body);
        void *back = c.read(bytes);
        ASSERT_NE(back, nullptr);
        ExpectFilled(c.type, back, true);
        c.destroy(back);
        c.destroy(object);
    }
    VpMaterialDestroy(a);
    VpMaterialDestroy(b);

    // Textures carry arrays too, freed with them.
    VnTexture *t = VnTextureCreate(nullptr);
    ASSERT_NE(t, nullptr);
    Fill(vpUSERDATATEXTURE, t);
    ExpectFilled(vpUSERDATATEXTURE, t, false);
    VnTextureDestroy(t);
}

TEST_F(UserDataTest, CountSkipsUnusedSlotsAndSizesFollowThem)
{
    VnFrame *frame = VnFrameCreate();
    ASSERT_NE(frame, nullptr);
    const Bytes none = WriteFrame(frame);
    EXPECT_EQ(VnFrameGetUserDataArrayCount(frame), 0);
    EXPECT_EQ(VnFrameGetUserDataArray(frame, 0), nullptr);

    // Only an unused slot: the extension is written with a count of 0.
    VnFrameGetUserDataArray(frame, VpUserDataAddArray(vpUSERDATAFRAME, frame, "x", vpUSERDATAINT, 1))->format =
        vpUSERDATANA;
    EXPECT_EQ(VnFrameGetUserDataArrayCount(frame), 0);
    const Bytes empty = WriteFrame(frame);
    // A frame with no slots writes no sub-chunk, so the two outputs differ by 16 bytes although
    // both frames count 0 arrays.
    EXPECT_EQ(empty.size(), none.size() + 12 + 4);

    // Slots of formats 0, 1, 3: two arrays, but the index runs over slots.
    VpUserDataAddArray(vpUSERDATAFRAME, frame, "ints", vpUSERDATAINT, 1);
    VpUserDataAddArray(vpUSERDATAFRAME, frame, "names", vpUSERDATASTRING, 1);
    EXPECT_EQ(VnFrameGetUserDataArrayCount(frame), 2);
    ASSERT_NE(VnFrameGetUserDataArray(frame, 2), nullptr);
    // This is the second array in use but sits in slot 2, behind the unused slot 0 and ints in
    // slot 1. A loop over indices bounded by the count of 2 would miss it.
    EXPECT_STREQ(VnFrameGetUserDataArray(frame, 2)->name, "names");
    EXPECT_EQ(VnFrameGetUserDataArray(frame, 3), nullptr);
    EXPECT_EQ(VnFrameGetUserDataArray(frame, -1), nullptr);
    VnFrameDestroy(frame);
}

TEST_F(UserDataTest, ClonedFramesOwnTheirCopies)
{
    VnFrame *frame = VnFrameCreate();
    ASSERT_NE(frame, nullptr);
    Fill(vpUSERDATAFRAME, frame);
    VnFrame *clone = VnFrameCloneHierarchy(frame);
    ASSERT_NE(clone, nullptr);
    // Slot 3 is Names in both frames: the clone keeps the unused slot, so its indices don't shift
    // as they do after a read.
    const VpUserDataArray *mine = VnFrameGetUserDataArray(frame, 3);
    const VpUserDataArray *theirs = VnFrameGetUserDataArray(clone, 3);
    ASSERT_TRUE(mine && theirs);
    // On char pointers EXPECT_NE compares addresses, not text, so this check and the next demand
    // separate storage for the name and the string.
    EXPECT_NE(mine->name, theirs->name);
    EXPECT_NE(VpUserDataArrayGetString(mine, 0), VpUserDataArrayGetString(theirs, 0));
    VnFrameDestroy(frame);
    // Still readable once the original is gone (ASan would catch a shared block).
    ExpectFilled(vpUSERDATAFRAME, clone, false);
    VnFrameDestroy(clone);
}

// Offset of the user-data sub-chunk's body in a written frame list.
size_t FindExtension(const Bytes &bytes)
{
    // Looks for the id 0x11F stored low byte first and steps over the 12-byte header. It takes the
    // first byte match without walking the chunks. A hit gives at least 12, so 0 can stand for not
    // found.
    for (size_t i = 0; i + 12 <= bytes.size(); ++i)
        if (bytes[i] == 0x1F && bytes[i + 1] == 0x01 && bytes[i + 2] == 0 && bytes[i + 3] == 0)
            return i + 12;
    return 0;
}

// Writes v low byte first, so 0x7FFFFFF0 becomes F0 FF FF 7F. No bounds are checked: at + 4 must
// not pass the end of b.
void Put(Bytes &b, size_t at, VnUInt32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<VnUInt8>(v >> (8 * i));
}

// Breaks one field at a time in a good chunk. The frame itself must still be read, without its
// array.
TEST_F(UserDataTest, CorruptLengthsAndCountsAreRefused)
{
    VnFrame *frame = VnFrameCreate();
    ASSERT_NE(frame, nullptr);
    VpUserDataArray *a = VnFrameGetUserDataArray(frame, VpUserDataAddArray(vpUSERDATAFRAME, frame, "ab", vpUSERDATASTRING, 1));
    VpUserDataArraySetString(a, 0, "xyz");
    const Bytes good = WriteFrame(frame);
    VnFrameDestroy(frame);
    const size_t ext = FindExtension(good);
    ASSERT_NE(ext, 0u);
    // Body: count @0, name length @4, name @8 (3 bytes), format @11,
    // element count @15, string length @19, string @23.
    struct Case
    {
        const char *what;
        size_t at;
        VnUInt32 value;
        int arrays;          // slots in use after the read
        bool named;
    };
    // With the top bit set a value is negative as a signed number: 0xFFFFFFFF is -1. The element
    // count 0x40000000 times 4 bytes is 2^32, which wraps to 0 in 32-bit arithmetic, so a size
    // check made after such a product would pass.
    const Case cases[] = {{"array count", 0, 0x7FFFFFFF, 0, false},
                          {"negative array count", 0, 0xFFFFFFFF, 0, false},
                          {"name length", 4, 0x7FFFFFF0, 0, false},
                          {"unknown format", 11, 9, 0, false},
                          {"element count", 15, 0x40000000, 0, false},
                          {"string length", 19, 0x7FFFFFFF, 0, false},
                          {"negative string length", 19, 0x80000000, 0, false}};
    for (const Case &c : cases)
    {
        Bytes bad = good;
        Put(bad, ext + c.at, c.value);
        VnFrame *back = ReadFrame(bad);
        ASSERT_NE(back, nullptr) << c.what;
        EXPECT_EQ(VnFrameGetUserDataArrayCount(back), c.arrays) << c.what;
        VnFrameDestroy(back);
    }
    // The name's last byte is forced to a terminator.
    Bytes unterminated = good;
    // The name starts at offset 8, so this replaces its terminator and the bytes now spell abc
    // with no end. No length was touched, so the string behind the name must come out unchanged.
    unterminated[ext + 8 + 2] = 'c';
    VnFrame *back = ReadFrame(unterminated);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(VnFrameGetUserDataArray(back, 0)->name, "ab");
    EXPECT_STREQ(VpUserDataArrayGetString(VnFrameGetUserDataArray(back, 0), 0), "xyz");
    VnFrameDestroy(back);
}
// A model: a clump whose root frame, child frame, geometry, material, light
// and camera carry arrays, written by the clump writer and read back.
TEST_F(UserDataTest, ModelsCarryTheirArraysThroughTheClumpChunk)
{
    VpMaterial *m = VpMaterialCreate();
    VpGeometry *g = worldtest::MakeBox(vpGEOMETRYPOSITIONS, m, m);
    // The geometry holds its own references to m, so the test gives up its one here and later
    // reaches the material through the geometry.
    VpMaterialDestroy(m);
    ASSERT_NE(g, nullptr);
    Fill(vpUSERDATAGEOMETRY, g);
    Fill(vpUSERDATAMATERIAL, VpGeometryGetMaterial(g, 0));
    VpClump *clump = VpClumpCreate();
    VnFrame *root = VnFrameCreate(), *hitch = VnFrameCreate();
    VnFrameAddChild(root, hitch);
    VpClumpSetFrame(clump, root);
    // Only the child frame is filled. The root stays bare, so the read shows whether arrays return
    // to the right frame.
    Fill(vpUSERDATAFRAME, hitch);
    VpAtomic *a = VpAtomicCreate();
    VpAtomicSetFrame(a, hitch);
    VpAtomicSetGeometry(a, g, 0);
    VpGeometryDestroy(g);
    VpClumpAddAtomic(clump, a);
    VpLight *l = VpLightCreate(vpLIGHTPOINT);
    VpLightSetFrame(l, root);
    Fill(vpUSERDATALIGHT, l);
    VpClumpAddLight(clump, l);
    VnCamera *c = VnCameraCreate();
    VnCameraSetFrame(c, hitch);
    Fill(vpUSERDATACAMERA, c);
    VpClumpAddCamera(clump, c);
    const Bytes bytes =
        worldtest::Written([clump](VnStream *s) { return VpClumpStreamWrite(clump, s) != nullptr; });
    VpClumpDestroy(clump);
    ASSERT_FALSE(bytes.empty());

    // Taken once the written clump is gone, so the final count matches only if destroying the read
    // clump frees all that reading it created.
    const long before = worldtest::Live();
    VpClump *read = worldtest::ReadChunk(bytes, vpCHUNKCLUMP, [](VnStream *s) { return VpClumpStreamRead(s); });
    ASSERT_NE(read, nullptr);
    VnFrame *readRoot = VpClumpGetFrame(read);
    ASSERT_NE(readRoot, nullptr);
    EXPECT_EQ(VnFrameGetUserDataArrayCount(readRoot), 0);
    VnFrame *readHitch = readRoot->child;
    ASSERT_NE(readHitch, nullptr);
    ExpectFilled(vpUSERDATAFRAME, readHitch, true);
    VpAtomic *ra = nullptr;
    // The assignment both stores the atomic and returns it as the callback's non-null result. The
    // clump holds one atomic, so ra is that one; the light and camera lookups work alike.
    VpClumpForAllAtomics(read, [](VpAtomic *x, void *d) { return *static_cast<VpAtomic **>(d) = x; }, &ra);
    ASSERT_NE(ra, nullptr);
    ExpectFilled(vpUSERDATAGEOMETRY, VpAtomicGetGeometry(ra), true);
    ExpectFilled(vpUSERDATAMATERIAL, VpGeometryGetMaterial(VpAtomicGetGeometry(ra), 0), true);
    VpLight *rl = nullptr;
    VpClumpForAllLights(read, [](VpLight *x, void *d) { return *static_cast<VpLight **>(d) = x; }, &rl);
    ASSERT_NE(rl, nullptr);
    ExpectFilled(vpUSERDATALIGHT, rl, true);
    VnCamera *rc = nullptr;
    VpClumpForAllCameras(read, [](VnCamera *x, void *d) { return *static_cast<VnCamera **>(d) = x; }, &rc);
    ASSERT_NE(rc, nullptr);
    ExpectFilled(vpUSERDATACAMERA, rc, true);
    VpClumpDestroy(read);
    EXPECT_EQ(worldtest::Live(), before);
}

// A level: arrays on a world sector and on the world's material travel with
// the world chunk and go with the world.
TEST_F(UserDataTest, LevelsCarryArraysOnTheirSectors)
{
    const VnBBox box = {{8, 8, 8}, {-8, -8, -8}};
    VpWorld *world = VpWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    VpMaterial *m = VpMaterialCreate();
    // The list must keep its own reference, since m is released next and the material is then
    // filled through the list.
    VpMaterialListAppendMaterial(&world->matList, m);
    VpMaterialDestroy(m);
    Fill(vpUSERDATAMATERIAL, VpMaterialListGetMaterial(&world->matList, 0));
    auto *sector = reinterpret_cast<VpWorldSector *>(world->rootSector);
    Fill(vpUSERDATAWORLDSECTOR, sector);
    ExpectFilled(vpUSERDATAWORLDSECTOR, sector, false);
    const Bytes bytes =
        worldtest::Written([world](VnStream *s) { return VpWorldStreamWrite(world, s) != nullptr; });
    VpWorldDestroy(world);
    ASSERT_FALSE(bytes.empty());

    const long before = worldtest::Live();
    VpWorld *read = worldtest::ReadChunk(bytes, vpCHUNKWORLD, [](VnStream *s) { return VpWorldStreamRead(s); });
    ASSERT_NE(read, nullptr);
    // ExpectFilled takes a void pointer, so the root needs no cast here, but it must still be what
    // the type value says.
    ExpectFilled(vpUSERDATAWORLDSECTOR, read->rootSector, true);
    ExpectFilled(vpUSERDATAMATERIAL, VpMaterialListGetMaterial(&read->matList, 0), true);
    VpWorldDestroy(read);
    EXPECT_EQ(worldtest::Live(), before);
}
} // namespace
