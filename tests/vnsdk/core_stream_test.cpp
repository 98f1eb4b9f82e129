// Errors, strings, streams, chunks and extension chunks, including a loop
// over truncated and random byte streams that must fail cleanly.
#include "core_test_engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "vnsdk/os/win/osintf.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/src/plcore/vnstring.h"

using namespace coretest;

namespace
{
// Builds byte streams in memory with the Put and Open helpers, then reads them back. The chunk
// arithmetic in the tests rests on a 12-byte header, so a sub-chunk holding one integer takes 16
// bytes. The plug-in callbacks are static and get no fixture pointer, which is why the values they
// share with the tests are static too.
class Streams : public StartedEngine
{
protected:
    void RegisterPlugins() override
    {
        // Two plug-ins on a registry of our own type.
        reg = {16, 16, 0, nullptr, nullptr};
        // The returned offsets say where each plug-in's 4 bytes lie inside an object. The tests
        // index a 32-byte array with them, so a larger base size or more plug-in data needs a
        // larger array there.
        offA = _vnPluginRegistryAddPlugin(&reg, 4, 0x7A, nullptr, nullptr, nullptr);
        offB = _vnPluginRegistryAddPlugin(&reg, 4, 0x7B, nullptr, nullptr, nullptr);
        _vnPluginRegistryAddPluginStream(&reg, 0x7A, ReadInt, WriteInt, SizeInt);
        _vnPluginRegistryAddPluginStream(&reg, 0x7B, ReadInt, WriteInt, SizeInt);
        // Only 0x7B gets this callback, so alwaysCalls counts that plug-in alone.
        _vnPluginRegistryAddPluginStreamAlwaysCallBack(&reg, 0x7B, Always);
    }

    // Consumes length + overRead bytes, capped at 64 and rounded down to whole integers, but
    // stores only the first 4. With length 8 and overRead 4 it takes 12 bytes, 4 of them from
    // whatever follows its sub-chunk. The check on length also turns away negative values before
    // the cast to unsigned.
    static VnStream *ReadInt(VnStream *s, VnInt32 length, void *object, VnInt32 offset, VnInt32)
    {
        // Reads as many bytes as it is told it has: a lying length over-reads.
        if (length < 4)
            return nullptr;
        VnUInt8 scratch[64];
        VnUInt32 n = static_cast<VnUInt32>(length) + overRead;
        if (n > sizeof(scratch))
            n = sizeof(scratch);
        if (!VnStreamReadInt32(s, scratch, n & ~3u))
            return nullptr;
        std::memcpy(static_cast<VnUInt8 *>(object) + offset, scratch, 4);
        return s;
    }
    static VnStream *WriteInt(VnStream *s, VnInt32, const void *object, VnInt32 offset, VnInt32)
    {
        return VnStreamWriteInt32(s, reinterpret_cast<const VnInt32 *>(static_cast<const VnUInt8 *>(object) + offset),
                                  4);
    }
    // The zero case lets a test drop a plug-in's sub-chunk by clearing its field. The value is
    // copied out with memcpy because the object is a plain byte array.
    static VnInt32 SizeInt(const void *object, VnInt32 offset, VnInt32)
    {
        VnInt32 v;
        std::memcpy(&v, static_cast<const VnUInt8 *>(object) + offset, 4);
        return v ? 4 : 0;  // a zero value writes nothing
    }
    static VnBool Always(void *, VnInt32, VnInt32)
    {
        ++alwaysCalls;
        return 1;
    }

    // The stream reads from the vector's bytes, so callers keep the vector alive and unchanged
    // until they close the stream. The const_cast is there because VnMemory holds a plain pointer;
    // the stream is opened for reading only.
    static VnStream *OpenRead(const std::vector<VnUInt8> &bytes)
    {
        VnMemory m = {const_cast<VnUInt8 *>(bytes.data()), static_cast<VnUInt32>(bytes.size())};
        return VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
    }
    static VnStream *OpenWrite() { return VnStreamOpen(vnSTREAMMEMORY, vnSTREAMWRITE, nullptr); }
    // Closing with a descriptor hands the written buffer to the caller, who has to release it with
    // vnFree. The bytes are copied into a vector first, so tests own nothing after this call, and
    // s is no longer usable.
    static std::vector<VnUInt8> CloseWrite(VnStream *s)
    {
        VnMemory m = {};
        VnStreamClose(s, &m);
        std::vector<VnUInt8> out(m.start, m.start + m.length);
        vnFree(m.start);
        return out;
    }
    // A failed ASSERT leaves only this helper: the test is marked as failed but carries on with
    // the next statement.
    static void PutHeader(VnStream *s, VnUInt32 type, VnUInt32 length)
    {
        ASSERT_NE(_vnStreamWriteVersionedChunkHeader(s, type, length), nullptr);
    }

    // Writes 12 bytes of header and 4 of value. The last argument of VnStreamWriteInt32 is a count
    // of bytes, not of integers.
    static void PutIntSubChunk(VnStream *s, VnUInt32 id, VnInt32 value)
    {
        PutHeader(s, id, 4);
        VnStreamWriteInt32(s, &value, 4);
    }
    // An extension chunk holding 0x7A = a, then an unknown id, then 0x7B = b.
    static void PutExtensionWithUnknownId(VnStream *s, VnInt32 a, VnUInt32 unknownId, VnInt32 unknown,
                                          VnInt32 b)
    {
        PutHeader(s, vnCHUNKEXTENSION, 3 * 16);
        PutIntSubChunk(s, 0x7A, a);
        PutIntSubChunk(s, unknownId, unknown);
        PutIntSubChunk(s, 0x7B, b);
    }

    VnPluginRegistry reg;
    VnInt32 offA = -1;
    VnInt32 offB = -1;
    // Extra bytes ReadInt takes beyond its length. It outlives a test, so whoever sets it puts it
    // back to 0.
    static inline VnUInt32 overRead = 0;
    static inline int alwaysCalls = 0;
};
} // namespace

TEST_F(Streams, ErrorSlotKeepsFirstErrorUntilRead)
{
    EXPECT_EQ(TakeError().errorCode, vnERRORCORE);  // empty: {0, 0x80000000}
    // The second record is dropped because the slot is already taken: the read below gets 7 and 5,
    // not the memory error.
    _vnErrorRecord(7, 5);
    _vnErrorRecord(1, vnERRORMEMORY);
    VnError e = TakeError();
    EXPECT_EQ(e.pluginID, 7);  // a small code keeps its id
    EXPECT_EQ(e.errorCode, 5);
    _vnErrorRecord(1, _vnerror(vnERRORMEMORY, 64));
    e = TakeError();
    EXPECT_EQ(e.pluginID, 0);  // a core code is stored with id 0
    EXPECT_EQ(e.errorCode, vnERRORMEMORY);
    e = TakeError();
    EXPECT_EQ(e.pluginID, 0);
    EXPECT_EQ(e.errorCode, vnERRORCORE);
}

TEST_F(Streams, VersionStampTable)
{
    struct Case
    {
        VnUInt32 version, build, stamp, decodedVersion;
    };
    // The stamp holds the version less 0x30000, without its low byte, shifted left by 14, then the
    // low 6 bits at bit 16 and the build in the low 16 bits. For 0x36003 that is 0x6000 << 14 =
    // 0x18000000, plus 0x30000, plus 0xFFFF, giving 0x1803FFFF.
    const Case cases[] = {
        {0x36003, 0xFFFF, 0x1803FFFF, 0x36003},
        {0x34000, 0, 0x10000000, 0x34000},
        {0x35000, 0x1234, 0x14001234, 0x35000},
        {0x36043, 0, 0x18030000, 0x36003},  // only the low 6 bits of the low byte survive
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(_vnStreamEncodeVersion(c.version, c.build), c.stamp);
        VnUInt32 v, b;
        _vnStreamDecodeVersion(c.stamp, &v, &b);
        EXPECT_EQ(v, c.decodedVersion);
        EXPECT_EQ(b, c.build);
    }
    VnUInt32 v, b;
    // A small stamp is decoded another way: 0x0310 is shifted left by 8 to 0x31000 and has no
    // build number. It decodes, yet the version is not accepted as valid.
    _vnStreamDecodeVersion(0x0310, &v, &b);
    EXPECT_EQ(v, 0x31000u);
    EXPECT_EQ(b, 0u);
    EXPECT_FALSE(_vnStreamVersionIsValid(v));
}

TEST_F(Streams, MemoryStreamGrowthAndShortReads)
{
    // The sizes fit growth by 512 or by the length of the write, whichever is larger: 300 bytes
    // give 512, 600 need 1024, 900 still fit, and 1500 bring 1024 + 600 = 1624.
    VnStream *s = OpenWrite();
    std::vector<VnUInt8> bytes(900, 0xAB);
    ASSERT_NE(VnStreamWrite(s, bytes.data(), 300), nullptr);
    EXPECT_EQ(s->Type.memory.nSize, 512u);
    ASSERT_NE(VnStreamWrite(s, bytes.data(), 300), nullptr);
    EXPECT_EQ(s->Type.memory.nSize, 1024u);
    ASSERT_NE(VnStreamWrite(s, bytes.data(), 300), nullptr);
    EXPECT_EQ(s->Type.memory.position, 900u);
    ASSERT_NE(VnStreamWrite(s, bytes.data(), 600), nullptr);
    EXPECT_EQ(s->Type.memory.nSize, 1024u + 600u);
    std::vector<VnUInt8> out = CloseWrite(s);
    // Closing reports the 1500 bytes written, not the 1624 allocated.
    EXPECT_EQ(out.size(), 1500u);

    std::vector<VnUInt8> five = {1, 2, 3, 4, 5};
    s = OpenRead(five);
    VnUInt8 buffer[12];
    // A short read still delivers what was left and returns that count, with the error recorded
    // beside it.
    EXPECT_EQ(VnStreamRead(s, buffer, 12), 5u);
    VnError e = TakeError();
    EXPECT_EQ(e.pluginID, 1);
    EXPECT_EQ(e.errorCode, vnERRORENDOFSTREAM);
    EXPECT_EQ(VnStreamSkip(s, 1), nullptr);
    VnStreamClose(s, nullptr);

    // A typed read succeeds only when every byte arrived.
    s = OpenRead(five);
    VnInt32 values[2];
    EXPECT_NE(VnStreamReadInt32(s, values, 4), nullptr);
    // The bytes 1, 2, 3, 4 are taken as little-endian. One byte is left after them, so the next
    // typed read cannot be filled.
    EXPECT_EQ(values[0], 0x04030201);
    EXPECT_EQ(VnStreamReadInt32(s, values, 4), nullptr);
    EXPECT_EQ(TakeError().errorCode, vnERRORENDOFSTREAM);  // the innermost failure
    VnStreamClose(s, nullptr);

    // A writing stream closed without a descriptor frees its buffer.
    s = OpenWrite();
    VnStreamWrite(s, bytes.data(), 10);
    VnStreamClose(s, nullptr);

    EXPECT_EQ(VnStreamOpen(static_cast<VnStreamType>(9), vnSTREAMREAD, nullptr), nullptr);
    EXPECT_EQ(TakeError().errorCode, vnERRORSTREAMTYPE);
}

TEST_F(Streams, FileNameStreamsGoThroughThePlatformPaths)
{
    char dir[] = "/tmp/qvcoreXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string posix = std::string(dir) + "/Chunk.bin";
    // The same file spelled with a backslash and in capitals. On a case-sensitive file system it
    // opens only if the path is converted and the name matched without regard to case.
    const std::string engine = std::string(dir) + "\\CHUNK.BIN";

    VnStream *s = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMWRITE, posix.c_str());
    ASSERT_NE(s, nullptr);
    PutHeader(s, 0x16, 4);
    const VnInt32 v = 77;
    VnStreamWriteInt32(s, &v, 4);
    PutHeader(s, 0x10, 0);
    VnStreamClose(s, nullptr);

    s = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, engine.c_str());
    ASSERT_NE(s, nullptr);
    // Starts at 1 so that the 0 expected below shows the call really stored a length.
    VnUInt32 length = 1;
    EXPECT_TRUE(VnStreamFindChunk(s, 0x10, &length, nullptr));
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(VnStreamFindChunk(s, 0x10, nullptr, nullptr));
    VnStreamClose(s, nullptr);
    // The failed search ran into the end of the file. Clearing the slot here keeps its error from
    // hiding the one the next part checks.
    TakeError();

    // Seeking past the end of a file succeeds on POSIX; a skip must not.
    s = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, engine.c_str());
    ASSERT_NE(s, nullptr);
    // The file has 12 + 4 + 12 = 28 bytes. Skipping 16 leaves 12, so a skip of 13 goes one byte
    // too far.
    EXPECT_NE(VnStreamSkip(s, 16), nullptr);
    EXPECT_EQ(VnStreamSkip(s, 13), nullptr);
    EXPECT_EQ(TakeError().errorCode, vnERRORENDOFSTREAM);
    VnStreamClose(s, nullptr);

    EXPECT_EQ(VnStreamOpen(vnSTREAMFILENAME, static_cast<VnStreamAccessType>(4), posix.c_str()), nullptr);
    VnError e = TakeError();
    EXPECT_EQ(e.pluginID, 1);
    EXPECT_EQ(e.errorCode, vnERRORSTREAMACCESS);
    EXPECT_EQ(VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, (std::string(dir) + "/none").c_str()), nullptr);
    EXPECT_EQ(TakeError().errorCode, vnERRORFILEOPEN);
    EXPECT_TRUE(_vnFileExists(engine.c_str()));
    std::remove(posix.c_str());
    rmdir(dir);
}

TEST_F(Streams, FindChunkSkipsWholeChunksAndChecksVersions)
{
    VnStream *w = OpenWrite();
    PutHeader(w, 0x16, 24);
    PutHeader(w, 0x10, 12);  // nested: must not be found inside 0x16
    PutHeader(w, 0x01, 0);
    PutHeader(w, 0x10, 0);
    // Written with an explicit version, 0x33000, which the reader refuses. The search below
    // therefore fails even though the type matches.
    VnStreamWriteChunkHeader(w, 0x20, 0, 0x33000, 0);
    std::vector<VnUInt8> bytes = CloseWrite(w);

    VnStream *s = OpenRead(bytes);
    EXPECT_TRUE(VnStreamFindChunk(s, 0x10, nullptr, nullptr));
    // 12 for the first header, 24 for its skipped contents and 12 for the header found: the stream
    // stands at the start of the found chunk's data.
    EXPECT_EQ(s->Type.memory.position, 48u);
    EXPECT_FALSE(VnStreamFindChunk(s, 0x20, nullptr, nullptr));
    EXPECT_EQ(TakeError().errorCode, vnERRORCHUNKVERSION);
    VnStreamClose(s, nullptr);
}

TEST_F(Streams, StringChunks)
{
    // The size counts the terminator and is rounded up to a multiple of 4: "abc" needs 4 bytes,
    // "abcd" needs 5 and so takes 8. Null counts as an empty string.
    EXPECT_EQ(_vnStringStreamGetSize("abc"), 4);
    EXPECT_EQ(_vnStringStreamGetSize("abcd"), 8);
    EXPECT_EQ(_vnStringStreamGetSize(""), 4);
    EXPECT_EQ(_vnStringStreamGetSize(nullptr), 4);

    VnStream *w = OpenWrite();
    PutHeader(w, 0x01, 4);
    VnStreamWrite(w, "xxxx", 4);
    _vnStringStreamWrite("wheel_front", w);
    // Five 16-bit characters with no terminator, and a length that is not a multiple of 4. The
    // reader has to narrow them and end the string itself.
    PutHeader(w, vnCHUNKUNICODESTRING, 10);
    VnStreamWrite(w, "h\0e\0l\0l\0o\0", 10);
    std::vector<VnUInt8> bytes = CloseWrite(w);

    VnStream *s = OpenRead(bytes);
    // With no buffer given, the reader allocates one, which the caller frees with vnFree. The 0x01
    // chunk in front is passed over.
    char *name = _vnStringStreamFindAndRead(nullptr, 0, s);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "wheel_front");
    vnFree(name);
    char wide[16];
    ASSERT_NE(_vnStringStreamFindAndRead(wide, sizeof(wide), s), nullptr);
    EXPECT_STREQ(wide, "hello");
    VnStreamClose(s, nullptr);

    // A small buffer is never overrun and always terminated, and the cut is
    // recorded; a string that fits exactly (padding aside) records nothing.
    s = OpenRead(bytes);
    char small[6];
    std::memset(small, 'Z', sizeof(small));
    // The slot keeps the first error, so an older one would hide the truncation checked below.
    TakeError();
    // The limit of 5 includes the terminator, leaving room for "whee". The sixth byte lies outside
    // the limit and has to keep its 'Z'.
    ASSERT_EQ(_vnStringStreamFindAndRead(small, 5, s), small);
    EXPECT_STREQ(small, "whee");
    EXPECT_EQ(small[5], 'Z');
    EXPECT_EQ(TakeError().errorCode, vnERRORSTRINGTRUNCATED);
    // The rest of the chunk was consumed: the next string follows.
    ASSERT_NE(_vnStringStreamFindAndRead(small, sizeof(small), s), nullptr);
    EXPECT_STREQ(small, "hello");
    EXPECT_EQ(TakeError().errorCode, vnERRORCORE);
    VnStreamClose(s, nullptr);
    s = OpenRead(bytes);
    // Eleven characters and the terminator fill these 12 bytes exactly.
    char exact[12];
    ASSERT_NE(_vnStringStreamFindAndRead(exact, sizeof(exact), s), nullptr);
    EXPECT_STREQ(exact, "wheel_front");
    EXPECT_EQ(TakeError().errorCode, vnERRORCORE);
    VnStreamClose(s, nullptr);

    // A null name is written as "" and reported as written.
    w = OpenWrite();
    EXPECT_NE(_vnStringStreamWrite(nullptr, w), nullptr);
    bytes = CloseWrite(w);
    // A 12-byte header and 4 bytes for the terminator with its padding.
    EXPECT_EQ(bytes.size(), 16u);
}

TEST_F(Streams, OwnStringFunctionsAndPaths)
{
    EXPECT_EQ(_vnstricmp("Wheel", "wHEEL"), 0);
    EXPECT_LT(_vnstricmp("a", "b"), 0);
    EXPECT_EQ(_vnstricmp(nullptr, "b"), 0);
    char s[] = "Mixed-Case9";
    EXPECT_STREQ(_vnstrupr(s), "MIXED-CASE9");
    EXPECT_STREQ(_vnstrlwr(s), "mixed-case9");
    EXPECT_EQ(_vnstrchr("abca", 'a'), std::strchr("abca", 'a') ? _vnstrchr("abca", 'a') : nullptr);
    const char *t = "a/b/c";
    EXPECT_EQ(_vnstrrchr(t, '/'), t + 3);
    // Searching for 0 finds the terminator, at index 5 of "a/b/c".
    EXPECT_EQ(_vnstrchr(t, 0), t + 5);
    EXPECT_EQ(_vnstrrchr(t, 'x'), nullptr);
    EXPECT_TRUE(_vnOsPathIsAbsolute("C:\\Data"));
    EXPECT_TRUE(_vnOsPathIsAbsolute("\\Data"));
    // A drive prefix needs a letter before the colon; a digit does not count.
    EXPECT_FALSE(_vnOsPathIsAbsolute("1:\\Data"));
    EXPECT_FALSE(_vnOsPathIsAbsolute("wheel.png"));
}

TEST_F(Streams, ExtensionChunkSkipsUnknownIdsBetweenKnownOnes)
{
    VnUInt8 object[32] = {};
    VnStream *w = OpenWrite();
    PutExtensionWithUnknownId(w, 11, 0x999, 99, 22);
    PutHeader(w, vnCHUNKEXTENSION, 0);
    std::vector<VnUInt8> bytes = CloseWrite(w);

    // The counter is static and keeps the calls of earlier tests in the same process.
    alwaysCalls = 0;
    VnStream *s = OpenRead(bytes);
    ASSERT_NE(_vnPluginRegistryReadDataChunks(&reg, s, object), nullptr);
    VnInt32 got;
    std::memcpy(&got, object + offA, 4);
    EXPECT_EQ(got, 11);
    std::memcpy(&got, object + offB, 4);
    EXPECT_EQ(got, 22);
    // A chunk of length 0 runs only the always callbacks.
    ASSERT_NE(_vnPluginRegistryReadDataChunks(&reg, s, object), nullptr);
    EXPECT_EQ(alwaysCalls, 2);
    VnStreamClose(s, nullptr);

    // Round trip through the writer: a zero value writes no sub-chunk.
    std::memset(object + offA, 0, 4);
    // Only 0x7B still has a value: 12 + 4 = 16. The outer header adds 12, which makes the 28 bytes
    // checked below.
    EXPECT_EQ(_vnPluginRegistryGetSize(&reg, object), 16);
    w = OpenWrite();
    ASSERT_NE(_vnPluginRegistryWriteDataChunks(&reg, w, object), nullptr);
    bytes = CloseWrite(w);
    EXPECT_EQ(bytes.size(), 28u);
    s = OpenRead(bytes);
    ASSERT_NE(_vnPluginRegistrySkipDataChunks(&reg, s), nullptr);
    EXPECT_EQ(s->Type.memory.position, 28u);
    VnStreamClose(s, nullptr);
}

TEST_F(Streams, ExtensionSubChunksAreBoundedAndReadersRealigned)
{
    VnUInt8 object[32] = {};
    const VnInt32 v[4] = {1, 2, 3, 4};
    // A sub-chunk that claims more than its chunk holds.
    VnStream *w = OpenWrite();
    // The chunk holds 16 bytes; after the 12-byte sub-header 4 remain, but 12 are claimed. All 16
    // bytes written next are present in the stream, so the refusal has to come from the chunk's
    // bound and not from the end of the data.
    PutHeader(w, vnCHUNKEXTENSION, 16);
    PutHeader(w, 0x7A, 12);
    VnStreamWriteInt32(w, v, 16);
    std::vector<VnUInt8> bytes = CloseWrite(w);
    VnStream *s = OpenRead(bytes);
    EXPECT_EQ(_vnPluginRegistryReadDataChunks(&reg, s, object), nullptr);
    EXPECT_EQ(TakeError().errorCode, vnERRORSHORTREAD);
    VnStreamClose(s, nullptr);

    // A reader that consumes less is moved to the end of its sub-chunk; one
    // that consumes more fails.
    w = OpenWrite();
    // Two sub-chunks, of 12 + 8 and 12 + 4 bytes. The last integer written lies after the
    // extension chunk.
    PutHeader(w, vnCHUNKEXTENSION, 12 + 8 + 12 + 4);
    PutHeader(w, 0x7A, 8);
    VnStreamWriteInt32(w, v, 8);
    PutHeader(w, 0x7B, 4);
    VnStreamWriteInt32(w, v + 2, 4);
    VnStreamWriteInt32(w, v + 3, 4);
    bytes = CloseWrite(w);
    overRead = 0;
    s = OpenRead(bytes);
    ASSERT_NE(_vnPluginRegistryReadDataChunks(&reg, s, object), nullptr);
    VnInt32 got;
    std::memcpy(&got, object + offB, 4);
    EXPECT_EQ(got, 3);
    VnStreamClose(s, nullptr);
    // ReadInt now takes 12 bytes for the 8 of 0x7A, running into the header of 0x7B. Those bytes
    // exist, so the read itself succeeds and the failure has to come from the registry.
    overRead = 4;
    s = OpenRead(bytes);
    EXPECT_EQ(_vnPluginRegistryReadDataChunks(&reg, s, object), nullptr);
    overRead = 0;
    VnStreamClose(s, nullptr);
    TakeError();
}

TEST_F(Streams, TruncatedAndRandomStreamsFailCleanly)
{
    // A valid stream: string, extension with two known and one unknown id,
    // then a chunk to find.
    VnStream *w = OpenWrite();
    _vnStringStreamWrite("a-name-of-some-length", w);
    PutExtensionWithUnknownId(w, 5, 0x55, 5, 6);
    PutHeader(w, 0x16, 0);
    const std::vector<VnUInt8> valid = CloseWrite(w);

    // Runs the readers over the same bytes in three passes, each on a fresh stream: an allocated
    // string, then a string cut to 8 bytes followed by the plug-in reader and a search, then a
    // skip tried from the very start. Results are ignored because damaged input may fail at any
    // step; what counts is that every call returns.
    auto readAll = [&](const std::vector<VnUInt8> &bytes) {
        VnUInt8 object[32] = {};
        char name[8];
        VnStream *s = OpenRead(bytes);
        // This holds for an empty vector too: opening a stream over no bytes has to succeed.
        ASSERT_NE(s, nullptr);
        char *allocated = _vnStringStreamFindAndRead(nullptr, 0, s);
        vnFree(allocated);
        VnStreamClose(s, nullptr);
        s = OpenRead(bytes);
        _vnStringStreamFindAndRead(name, sizeof(name), s);
        _vnPluginRegistryReadDataChunks(&reg, s, object);
        VnStreamFindChunk(s, 0x16, nullptr, nullptr);
        VnStreamClose(s, nullptr);
        s = OpenRead(bytes);
        _vnPluginRegistrySkipDataChunks(&reg, s);
        VnStreamClose(s, nullptr);
        TakeError();
    };

    // Tries every proper prefix, from 0 bytes up to one short of the whole, so the cut falls
    // inside each header and each payload in turn.
    for (size_t cut = 0; cut < valid.size(); ++cut)
        readAll(std::vector<VnUInt8>(valid.begin(), valid.begin() + cut));
    // A fixed seed makes a failing round repeatable with the same C library.
    srand(1234);
    for (int round = 0; round < 300; ++round)
    {
        std::vector<VnUInt8> bytes = valid;
        const int flips = 1 + rand() % 6;
        for (int i = 0; i < flips; ++i)
            bytes[rand() % bytes.size()] = static_cast<VnUInt8>(rand());
        // The new length lies between 0 and the full size, so some rounds are both altered and cut
        // short.
        bytes.resize(rand() % (bytes.size() + 1));
        readAll(bytes);
        // Up to 95 bytes with no valid structure. About three in four are below 32, which makes
        // small types and lengths likelier than evenly spread bytes would.
        std::vector<VnUInt8> noise(rand() % 96);
        for (VnUInt8 &x : noise)
            x = static_cast<VnUInt8>(rand() % 4 == 0 ? rand() : rand() % 32);
        readAll(noise);
    }
}
