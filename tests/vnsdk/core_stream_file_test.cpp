// File streams read through a buffer of their own. Whatever the mix of reads
// and skips, a file stream must show what a memory stream over the same bytes
// shows: the bytes, the counts of short reads, the failed skips, the offset,
// the bytes left and the error recorded, at every step.
#include "core_test_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "vnsdk/src/plcore/bastream.h"

using namespace coretest;

namespace
{
constexpr VnUInt32 kBuffer = vnSTREAMFILEREADBUFFER;

struct Op
{
    bool skip;
    VnUInt32 length;
};

Op Read(VnUInt32 n) { return {false, n}; }
Op Skip(VnUInt32 n) { return {true, n}; }

// What one step showed.
struct Seen
{
    VnUInt32 result;  // bytes read, or 1/0 for a skip
    VnUInt64 hash;    // of the bytes read
    VnUInt64 offset;
    VnInt64 left;
    VnUInt32 present;
    VnInt32 error;

    bool operator==(const Seen &) const = default;
};

void PrintTo(const Seen &s, std::ostream *os)
{
    *os << "{result " << s.result << ", hash " << s.hash << ", offset " << s.offset << ", left " << s.left
        << ", present " << s.present << ", error " << std::hex << s.error << std::dec << "}";
}

VnUInt64 Hash(const VnUInt8 *bytes, VnUInt32 n)
{
    VnUInt64 h = 1469598103934665603ull;
    for (VnUInt32 i = 0; i < n; ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

std::vector<VnUInt8> Pattern(size_t n)
{
    std::vector<VnUInt8> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = VnUInt8(i * 131 + (i >> 8) * 7 + 1);
    return bytes;
}

std::vector<Seen> Walk(VnStream *s, const std::vector<Op> &ops)
{
    std::vector<Seen> seen;
    std::vector<VnUInt8> buffer;
    for (const Op &op : ops)
    {
        Seen step = {};
        if (op.skip)
            step.result = VnStreamSkip(s, op.length) ? 1 : 0;
        else
        {
            buffer.assign(op.length + 1, 0xEE);
            step.result = VnStreamRead(s, buffer.data(), op.length);
            EXPECT_EQ(buffer[op.length], 0xEE) << "a read wrote past its length";
            step.hash = Hash(buffer.data(), step.result);
        }
        step.offset = s->offset;
        step.left = _vnStreamBytesLeft(s);
        step.present = _vnStreamBytesPresent(s, 1000);
        step.error = TakeError().errorCode;
        seen.push_back(step);
    }
    return seen;
}

// Lengths that land on and around the buffer's edges, and ordinary ones.
std::vector<Op> RandomOps(unsigned seed, size_t count)
{
    const VnUInt32 lengths[] = {0, 1, 3, 4, 12, 100, kBuffer - 1, kBuffer, kBuffer + 1, 3 * kBuffer};
    std::srand(seed);
    std::vector<Op> ops;
    for (size_t i = 0; i < count; ++i)
    {
        const VnUInt32 n = std::rand() % 3 ? lengths[std::rand() % 10] : VnUInt32(std::rand()) % (2 * kBuffer);
        ops.push_back(std::rand() % 4 ? Read(n) : Skip(n));
    }
    return ops;
}

class FileStreams : public StartedEngine
{
protected:
    void SetUp() override
    {
        StartedEngine::SetUp();
        ASSERT_NE(mkdtemp(dir), nullptr);
    }
    void TearDown() override
    {
        for (const std::string &f : files)
            std::remove(f.c_str());
        rmdir(dir);
        StartedEngine::TearDown();
    }

    std::string Put(const char *name, const std::vector<VnUInt8> &bytes)
    {
        const std::string path = std::string(dir) + "/" + name;
        FILE *f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f)
        {
            if (!bytes.empty())
            {
                EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
            }
            std::fclose(f);
        }
        files.push_back(path);
        return path;
    }

    // The ops on a memory stream, on a file-name stream and on the caller's
    // handle standing after a prefix, over `size` bytes; every step alike,
    // and the caller's handle left just after what the stream consumed.
    void ExpectSameAsMemory(size_t size, const std::vector<Op> &ops, const char *what)
    {
        SCOPED_TRACE(std::string(what) + ", " + std::to_string(size) + " bytes");
        const std::vector<VnUInt8> bytes = Pattern(size);
        VnMemory m = {const_cast<VnUInt8 *>(bytes.data()), VnUInt32(bytes.size())};
        VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
        ASSERT_NE(s, nullptr);
        const std::vector<Seen> expected = Walk(s, ops);
        VnStreamClose(s, nullptr);

        const std::string path = Put("named.bin", bytes);
        s = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, path.c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Walk(s, ops), expected) << "file-name stream";
        VnStreamClose(s, nullptr);

        constexpr size_t kPrefix = 37;
        std::vector<VnUInt8> prefixed(kPrefix + bytes.size(), 0x5A);
        std::copy(bytes.begin(), bytes.end(), prefixed.begin() + kPrefix);
        FILE *fp = std::fopen(Put("handle.bin", prefixed).c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(std::fseek(fp, kPrefix, SEEK_SET), 0);
        s = VnStreamOpen(vnSTREAMFILE, vnSTREAMREAD, fp);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Walk(s, ops), expected) << "stream on the caller's handle";
        const VnUInt64 consumed = s->offset;
        VnStreamClose(s, nullptr);
        EXPECT_EQ(std::ftell(fp), long(kPrefix + consumed));
        const int next = std::fgetc(fp);
        EXPECT_EQ(next, consumed < size ? int(bytes[consumed]) : EOF);
        std::fclose(fp);
    }

    char dir[32] = "/tmp/qvstreamXXXXXX";
    std::vector<std::string> files;
};
} // namespace

TEST_F(FileStreams, ReadsAndSkipsMatchAMemoryStream)
{
    const VnUInt32 n = 2 * kBuffer + kBuffer / 2 + 7;
    struct Case
    {
        const char *what;
        std::vector<Op> ops;
    };
    const Case cases[] = {
        {"stopping inside the buffer", {Read(3), Skip(10), Read(1)}},
        {"across the buffer's end", {Skip(kBuffer - 5), Read(12), Read(kBuffer), Read(3), Read(kBuffer)}},
        {"skips beyond the buffer", {Read(10), Skip(kBuffer + 100), Read(20), Skip(2 * kBuffer), Read(4)}},
        {"skip beyond the end", {Read(4), Skip(n), Read(1), Skip(0), Skip(1)}},
        {"short read, then the end", {Skip(n - 3), Read(12), Read(1), Skip(1), Read(0)}},
        {"small and large reads mixed",
         {Read(1), Read(3 * kBuffer), Read(7), Read(kBuffer - 1), Read(kBuffer), Read(kBuffer + 1), Read(2)}},
        {"small pieces through a refill", std::vector<Op>(kBuffer / 4 + 10, Read(12))},
    };
    // Empty, shorter than the buffer, the buffer's size and around it, longer.
    const size_t sizes[] = {0, 5, 100, kBuffer - 1, kBuffer, kBuffer + 1, n};
    for (const size_t size : sizes)
    {
        for (const Case &c : cases)
            ExpectSameAsMemory(size, c.ops, c.what);
        for (unsigned seed = 1; seed <= 3; ++seed)
            ExpectSameAsMemory(size, RandomOps(seed, 80), "random reads and skips");
    }
}

// Read streams hand their buffer on to the next one opened: streams open
// at the same time each read their own file, whichever closes first, and one
// opened after them reads its file whole, not what a buffer held before.
TEST_F(FileStreams, StreamsOpenTogetherOrInTurnReadTheirOwnBytes)
{
    const std::vector<VnUInt8> a = Pattern(kBuffer + 1000);
    std::vector<VnUInt8> b = Pattern(3000);
    std::reverse(b.begin(), b.end());
    const std::string pathA = Put("a.bin", a);
    const std::string pathB = Put("b.bin", b);
    const auto readAll = [](VnStream *s, size_t n) {
        std::vector<VnUInt8> got(n + 1, 0xEE);
        got.resize(VnStreamRead(s, got.data(), VnUInt32(n + 1)));
        return got;
    };
    for (bool firstClosesFirst : {true, false})
    {
        SCOPED_TRACE(firstClosesFirst ? "the first closes first" : "the second closes first");
        VnStream *first = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, pathA.c_str());
        ASSERT_NE(first, nullptr);
        std::vector<VnUInt8> head(100);
        ASSERT_EQ(VnStreamRead(first, head.data(), 100), 100u);
        VnStream *second = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, pathB.c_str());
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second->Type.file.buffer, first->Type.file.buffer);
        EXPECT_EQ(readAll(second, b.size()), b);
        std::vector<VnUInt8> rest = readAll(first, a.size() - 100);
        rest.insert(rest.begin(), head.begin(), head.end());
        EXPECT_EQ(rest, a);
        VnStreamClose(firstClosesFirst ? first : second, nullptr);
        VnStreamClose(firstClosesFirst ? second : first, nullptr);

        for (const std::string *path : {&pathB, &pathA})
        {
            VnStream *later = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, path->c_str());
            ASSERT_NE(later, nullptr);
            const std::vector<VnUInt8> &file = path == &pathA ? a : b;
            EXPECT_EQ(readAll(later, file.size()), file);
            VnStreamClose(later, nullptr);
        }
    }
    TakeError();  // the reads past the ends
}

TEST_F(FileStreams, WriteAndAppendStreamsGoStraightToTheFile)
{
    const std::vector<VnUInt8> bytes = Pattern(kBuffer + 300);
    const std::string path = Put("written.bin", {});
    VnStream *s = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMWRITE, path.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Type.file.capacity, 0u);
    ASSERT_NE(VnStreamWrite(s, bytes.data(), 100), nullptr);
    ASSERT_NE(VnStreamWrite(s, bytes.data() + 100, kBuffer), nullptr);
    // A skip on a writing stream still measures the file as it stands.
    EXPECT_EQ(VnStreamSkip(s, 1), nullptr);
    EXPECT_EQ(TakeError().errorCode, vnERRORENDOFSTREAM);
    VnStreamClose(s, nullptr);
    s = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMAPPEND, path.c_str());
    ASSERT_NE(s, nullptr);
    ASSERT_NE(VnStreamWrite(s, bytes.data() + 100 + kBuffer, 200), nullptr);
    VnStreamClose(s, nullptr);

    s = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, path.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(_vnStreamBytesLeft(s), VnInt64(bytes.size()));
    std::vector<VnUInt8> back(bytes.size());
    EXPECT_EQ(VnStreamRead(s, back.data(), 50), 50u);
    EXPECT_EQ(VnStreamRead(s, back.data() + 50, VnUInt32(back.size() - 50)), back.size() - 50);
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(_vnStreamBytesLeft(s), 0);
    VnStreamClose(s, nullptr);
}
