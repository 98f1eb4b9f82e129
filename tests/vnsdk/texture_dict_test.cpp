// Textures and dictionaries: lookup, references, the newest dictionary, the
// read callbacks, names, mip-level names and the texture chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "raster_test_engine.h"
#include "texture_test_support.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bastream.h"

namespace
{
// These record what the read callback last saw. Only the call count is reset for each test, so the
// others mean something only after a read known to have reached the callback.
int readCalls = 0;
std::string lastReadName;
std::string lastReadMask;
// -1 is neither on nor off, so a flag that was never recorded can't pass for a real value.
VnBool mipmappingSeen = -1;
VnBool autoMipmappingSeen = -1;

// A read callback that makes a texture without a raster, as a file would.
VnTexture *MakeByName(const char *name, const char *mask)
{
    ++readCalls;
    lastReadName = name;
    // A std::string can't be built from a null pointer, so an absent mask is recorded as empty.
    lastReadMask = mask ? mask : "";
    // The flags are sampled during the call because the chunk reader changes them around it and
    // puts them back afterwards; a test looking later would see the restored values.
    mipmappingSeen = VnTextureGetMipmapping();
    autoMipmappingSeen = VnTextureGetAutoMipmapping();
    // This name stands for a file that can't be found and drives the error path of the read.
    if (std::strcmp(name, "missing") == 0)
        return nullptr;
    VnTexture *t = VnTextureCreate(nullptr);
    VnTextureSetName(t, name);
    VnTextureSetMaskName(t, mask);
    return t;
}

// The creation reference passes to the dictionary, so the returned pointer is borrowed. Destroying
// the dictionary drops that reference, and a test that needs the texture for longer must add its
// own.
VnTexture *Named(VnTexDictionary *dict, const char *name)
{
    VnTexture *t = VnTextureCreate(nullptr);
    VnTextureSetName(t, name);
    VnTexDictionaryAddTexture(dict, t);
    return t;
}

class Textures : public rastertest::WindowedEngine
{
  protected:
    void SetUp() override
    {
        // The base set-up has to come first, since the callback can be replaced only once the
        // engine is running.
        rastertest::WindowedEngine::SetUp();
        readCalls = 0;
        VnTextureSetReadCallBack(MakeByName);
    }
};

using texturetest::NamesOf;
} // namespace

TEST_F(Textures, TheModuleStartsWithACurrentDefaultDictionaryAndItsCallbacks)
{
    EXPECT_NE(VnTexDictionaryGetCurrent(), nullptr);
    // The fixture replaces the read callback but not the find callback, so the default is still
    // expected here.
    EXPECT_EQ(VnTextureGetFindCallBack(), _vnTextureDefaultFind);
    EXPECT_EQ(VnTextureGetMipmapping(), 0);
    EXPECT_EQ(VnTextureGetAutoMipmapping(), 0);
    EXPECT_EQ(VnTexDictionaryGetCurrent()->object.type, vnTEXDICTIONARY);
}

TEST_F(Textures, ReadFindsANameInTheCurrentDictionaryInAnyCaseAndAddsAReference)
{
    VnTexDictionary *dict = VnTexDictionaryCreate();
    VnTexDictionarySetCurrent(dict);
    VnTexture *wheel = Named(dict, "Wheel01");
    EXPECT_EQ(VnTextureRead("wHEEL01", nullptr), wheel);
    // One reference belongs to the dictionary and one to the caller of the read.
    EXPECT_EQ(wheel->refCount, 2);
    EXPECT_EQ(readCalls, 0);
    EXPECT_EQ(VnTexDictionaryFindNamedTexture(dict, "WHEEL01"), wheel);
    // A name that is merely the beginning of a stored one must not match.
    EXPECT_EQ(VnTexDictionaryFindNamedTexture(dict, "Wheel0"), nullptr);
    VnTextureDestroy(wheel); // the reference the read gave
    EXPECT_EQ(wheel->refCount, 1);
    VnTexDictionaryDestroy(dict);
    // Destroying the current dictionary also clears the current setting, so no dangling pointer is
    // left behind.
    EXPECT_EQ(VnTexDictionaryGetCurrent(), nullptr);
}

TEST_F(Textures, WithoutACurrentDictionaryTheNewestDictionaryWins)
{
    VnTexDictionary *older = VnTexDictionaryCreate();
    VnTexDictionary *newer = VnTexDictionaryCreate();
    VnTexture *a = Named(older, "road");
    VnTexture *b = Named(newer, "ROAD");
    // With no current dictionary the search goes through all of them, newest first. Both hold the
    // same name in different case, so the order alone decides which texture is found.
    VnTexDictionarySetCurrent(nullptr);
    EXPECT_EQ(VnTextureRead("Road", nullptr), b);
    EXPECT_EQ(a->refCount, 1);
    // This gives back the read's reference, so the dictionary holds the last one and its
    // destruction frees the texture.
    VnTextureDestroy(b);
    VnTexDictionaryDestroy(newer);
    EXPECT_EQ(VnTextureRead("road", nullptr), a);
    VnTextureDestroy(a);
    VnTexDictionaryDestroy(older);
}

TEST_F(Textures, ReadFallsBackToTheCallbackAndPutsTheTextureFirstInTheCurrentDictionary)
{
    VnTexDictionary *dict = VnTexDictionaryCreate();
    VnTexDictionarySetCurrent(dict);
    Named(dict, "first");
    VnTexture *made = VnTextureRead("second", "mask");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(readCalls, 1);
    EXPECT_EQ(lastReadMask, "mask");
    EXPECT_EQ(made->dict, dict);
    // A texture fresh from the callback keeps just its creation reference, while one found in a
    // dictionary gains a second.
    EXPECT_EQ(made->refCount, 1);
    EXPECT_EQ(NamesOf(dict), (std::vector<std::string>{"second", "first"}));

    // Errors left from earlier calls are cleared so that the one taken below comes from the failed
    // read.
    TakeError();
    EXPECT_EQ(VnTextureRead("missing", nullptr), nullptr);
    const VnError e = TakeError();
    EXPECT_EQ(e.pluginID, vnIDCORE);
    EXPECT_EQ(e.errorCode, vnERRORTEXTURENOTFOUND);
    VnTexDictionaryDestroy(dict);
}

TEST_F(Textures, AddingMovesATextureBetweenDictionaries)
{
    VnTexDictionary *one = VnTexDictionaryCreate();
    VnTexDictionary *two = VnTexDictionaryCreate();
    VnTexture *t = Named(one, "moved");
    // Adding must first unlink the texture from its old dictionary, because a single link joins it
    // to a list. Otherwise destroying the first dictionary would reach a texture that the second
    // one holds.
    VnTexDictionaryAddTexture(two, t);
    EXPECT_TRUE(NamesOf(one).empty());
    EXPECT_EQ(NamesOf(two), std::vector<std::string>{"moved"});
    EXPECT_EQ(t->dict, two);
    VnTexDictionaryDestroy(one);
    VnTexDictionaryDestroy(two);
}

TEST_F(Textures, DestroyingADictionaryUnlinksTexturesThatAreStillHeld)
{
    VnTexDictionary *dict = VnTexDictionaryCreate();
    VnTexture *held = Named(dict, "held");
    Named(dict, "dropped");
    // The count is now 2, and the dictionary's destruction takes it to 1. The other texture has
    // only the dictionary's reference and goes with it.
    VnTextureAddRef(held);
    VnTexDictionaryDestroy(dict);
    EXPECT_EQ(held->refCount, 1);
    EXPECT_EQ(held->dict, nullptr);
    EXPECT_FALSE(vnLLLinkAttached(&held->lInDictionary));
    // Another dictionary can take it, and destroying it later touches nothing freed.
    VnTexDictionary *other = VnTexDictionaryCreate();
    // The last reference passes to this dictionary, so the destruction below frees the texture and
    // the test needs no call of its own.
    VnTexDictionaryAddTexture(other, held);
    VnTexDictionaryDestroy(other);
}

TEST_F(Textures, IteratorsStopAtANullResultAndTolerateDestroyingTheVisitedElement)
{
    VnTexDictionary *dict = VnTexDictionaryCreate();
    for (const char *n : {"a", "b", "c"})
        Named(dict, n);
    int visited = 0;
    VnTexDictionaryForAllTextures(
        dict,
        [](VnTexture *t, void *data)
        {
            ++*static_cast<int *>(data);
            // This frees the element being visited, so the iterator must have fetched the next
            // link before calling back.
            VnTextureDestroy(t);
            // The pointer is already dead here and serves only as a non-null value meaning go on;
            // the iterator must not read through it.
            return t;
        },
        &visited);
    EXPECT_EQ(visited, 3);
    EXPECT_TRUE(NamesOf(dict).empty());

    int dictionaries = 0;
    // The default dictionary from start-up exists beside the one made here, so a count of 1 shows
    // that the null result stopped the walk.
    VnTexDictionaryForAllTexDictionaries(
        [](VnTexDictionary *, void *data) -> VnTexDictionary *
        {
            ++*static_cast<int *>(data);
            return nullptr; // stop after the first (the newest)
        },
        &dictionaries);
    EXPECT_EQ(dictionaries, 1);
    VnTexDictionaryDestroy(dict);
}

TEST_F(Textures, NamesAreBoundedAndTerminated)
{
    VnTexture *t = VnTextureCreate(nullptr);
    // 31 characters and the terminator fill the 32-byte field exactly, so nothing is cut.
    const std::string fits(31, 'a');
    VnTextureSetName(t, fits.c_str());
    EXPECT_EQ(TakeError().errorCode, vnERRORCORE); // the empty slot
    EXPECT_EQ(std::string(t->name), fits);

    const std::string longer(40, 'b');
    VnTextureSetMaskName(t, longer.c_str());
    EXPECT_EQ(std::string(t->mask), std::string(31, 'b'));
    EXPECT_EQ(TakeError().errorCode, vnERRORSTRINGTRUNCATED);
    VnTextureDestroy(t);
}

TEST_F(Textures, DefaultMipmapNamesAppendTheLevelInHex)
{
    struct Case
    {
        VnUInt8 level;
        const char *mask;
        const char *name;
        const char *maskOut;
    };
    // The suffix is m and one hex digit: level 10 gives ma and 15 gives mf. Level 0 keeps the base
    // name and an empty mask stays empty. Level 16 has no single digit, so the names are left as
    // they are, yet the call still reports success.
    const Case cases[] = {
        {0, "m", "tyre", "m"},      {3, "", "tyrem3", ""},  {10, "k", "tyrema", "kma"},
        {15, "k", "tyremf", "kmf"}, {16, "k", "tyre", "k"},
    };
    for (const Case &c : cases)
    {
        // The names are extended in place, so each needs a buffer with room for the suffix and not
        // just the length of the text.
        char name[vnTEXTUREPATHLENGTH] = "tyre";
        char mask[vnTEXTUREPATHLENGTH];
        std::strcpy(mask, c.mask);
        EXPECT_TRUE(_vnTextureDefaultMipmapName(name, mask, c.level, vnRASTERTYPETEXTURE));
        EXPECT_STREQ(name, c.name) << int(c.level);
        EXPECT_STREQ(mask, c.maskOut) << int(c.level);
    }
}

namespace
{
// This builds the contents of a texture chunk without its own 12-byte header, because the texture
// reader starts after that header.
std::vector<VnUInt8> WriteTextureChunk(VnUInt32 word, const char *name, const char *mask)
{
    // The stream allocates the block itself and hands it over when it is closed. The bytes are
    // copied out before the block is freed.
    VnMemory memory = {nullptr, 0};
    VnStream *out = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMWRITE, &memory);
    const VnInt32 w = static_cast<VnInt32>(word);
    _vnStreamWriteVersionedChunkHeader(out, vnCHUNKSTRUCT, 4);
    VnStreamWriteInt32(out, &w, 4);
    _vnStringStreamWrite(name, out);
    _vnStringStreamWrite(mask, out);
    _vnStreamWriteVersionedChunkHeader(out, vnCHUNKEXTENSION, 0);
    VnStreamClose(out, &memory);
    std::vector<VnUInt8> bytes(memory.start, memory.start + memory.length);
    vnFree(memory.start);
    return bytes;
}

// The vector is taken by value because the memory stream reads straight from its bytes, so they
// must be writable and stay in place until the stream is closed.
VnTexture *ReadTextureChunk(std::vector<VnUInt8> bytes)
{
    VnMemory memory = {bytes.data(), static_cast<VnUInt32>(bytes.size())};
    VnStream *in = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &memory);
    VnTexture *t = VnTextureStreamRead(in);
    VnStreamClose(in, nullptr);
    return t;
}
} // namespace

TEST_F(Textures, TextureChunkTakesSamplingFromTheWordOnlyForNewTextures)
{
    // The low byte of the word is the filter, the next four bits the U addressing and the four
    // after that V. 0x102 therefore means filter 2, U 1 and V 0.
    VnTexture *t = ReadTextureChunk(WriteTextureChunk(0x00000102, "asphalt", ""));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->filterMode, 2);
    EXPECT_EQ(VnTextureGetAddressingU(t), 1);
    EXPECT_EQ(VnTextureGetAddressingV(t), 1); // V 0 reads as U
    EXPECT_EQ(mipmappingSeen, 0);

    // Found again in the dictionary: keeps its own sampling.
    VnTexture *again = ReadTextureChunk(WriteTextureChunk(0x00003304, "ASPHALT", ""));
    EXPECT_EQ(again, t);
    // The word 0x3304 asked for filter 4 and addressing 3, and none of it was applied. The second
    // read only added a reference.
    EXPECT_EQ(t->refCount, 2);
    EXPECT_EQ(t->filterMode, 2);
    VnTextureDestroy(t);
}

TEST_F(Textures, TextureChunkWithAMipFilterReadsWithMipmappingAndRestoresTheFlags)
{
    VnTextureSetAutoMipmapping(1);
    // 0x2104 means filter 4, U 1 and V 2. Filter 4 uses mip levels, so mipmapping is switched on
    // for the callback alone, and automatic levels keep the setting made above.
    VnTexture *t = ReadTextureChunk(WriteTextureChunk(0x00002104, "kerb", "kerbmask"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(mipmappingSeen, 1);
    EXPECT_EQ(autoMipmappingSeen, 1);
    EXPECT_EQ(lastReadMask, "kerbmask");
    EXPECT_EQ(VnTextureGetAddressingV(t), 2);
    EXPECT_EQ(VnTextureGetMipmapping(), 0);
    EXPECT_EQ(VnTextureGetAutoMipmapping(), 1);

    // Bit 16 turns automatic levels off during this read although the global flag is still 1.
    VnTexture *hand = ReadTextureChunk(WriteTextureChunk(0x00010106, "grass", ""));
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(mipmappingSeen, 1);
    EXPECT_EQ(autoMipmappingSeen, 0); // bit 16: levels made by hand
    VnTextureDestroy(t);
    VnTextureDestroy(hand);
}

TEST_F(Textures, TextureChunkWriteThenRead)
{
    VnTexture *t = VnTextureCreate(nullptr);
    VnTextureSetName(t, "sign");
    VnTextureSetMaskName(t, "signa");
    VnTextureSetFilterMode(t, 4);
    VnTextureSetAddressingU(t, 3);
    VnTextureSetAddressingV(t, 2);
    VnMemory memory = {nullptr, 0};
    VnStream *out = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMWRITE, &memory);
    ASSERT_EQ(VnTextureStreamWrite(t, out), t);
    VnStreamClose(out, &memory);
    EXPECT_EQ(memory.length, 12 + VnTextureStreamGetSize(t));
    VnTextureDestroy(t);

    // The first 12 bytes are the texture chunk's own header, which the reader expects to be
    // consumed already.
    std::vector<VnUInt8> bytes(memory.start + 12, memory.start + memory.length);
    vnFree(memory.start);
    VnTexDictionarySetCurrent(nullptr); // so that the read makes a new one
    VnTexture *back = ReadTextureChunk(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->name, "sign");
    EXPECT_EQ(lastReadMask, "signa");
    EXPECT_EQ(back->filterMode, 4);
    // U is in the low four bits and V in the high four, so U 3 and V 2 make 0x23.
    EXPECT_EQ(back->addressing, 0x23);
    VnTextureDestroy(back);
}

TEST_F(Textures, TextureChunksThatDoNotFitAreRefused)
{
    struct Case
    {
        const char *what;
        std::vector<VnUInt8> bytes;
    };
    const std::string longName(200, 'x');
    std::vector<VnUInt8> good = WriteTextureChunk(0x102, "ok", "");
    std::vector<VnUInt8> wideStruct = good;
    wideStruct[4] = 8; // struct claims 8 bytes
    // The cuts follow the layout: the struct chunk is a 12-byte header and 4 bytes of data, so 16
    // bytes end right after it and 30 end within the name.
    std::vector<Case> cases = {
        {"empty", {}},
        {"struct only", std::vector<VnUInt8>(good.begin(), good.begin() + 16)},
        {"name cut", std::vector<VnUInt8>(good.begin(), good.begin() + 30)},
        {"struct of 8 bytes", wideStruct},
        {"name longer than the reader's buffer", WriteTextureChunk(0x102, longName.c_str(), "")},
    };
    for (const Case &c : cases)
    {
        readCalls = 0;
        EXPECT_EQ(ReadTextureChunk(c.bytes), nullptr) << c.what;
        // A refusal must come before the callback runs, and the mipmapping flag must not stay
        // changed after the early exit.
        EXPECT_EQ(readCalls, 0) << c.what;
        EXPECT_EQ(VnTextureGetMipmapping(), 0) << c.what;
        TakeError();
    }
}
