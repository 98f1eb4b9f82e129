// A started engine (Direct3D 9 driver on the recording backend) whose memory functions count live blocks (so a failing
// reader can be shown to leave nothing allocated), a fresh temporary folder,
// and small helpers to build images and files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9record.h"
#include "tests/vnsdk/core_test_engine.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/bastream.h"

namespace imagetest
{
// The static inside an inline function is one object for the whole program, so every source file
// that includes this header shares the count.
inline long &LiveBlocks()
{
    static long n = 0;
    return n;
}

inline void *CountMalloc(size_t size, VnUInt32)
{
    // malloc(0) may return null, which the engine would take for a failure; one byte avoids that.
    void *p = std::malloc(size ? size : 1);
    if (p)
        ++LiveBlocks();
    return p;
}
inline void CountFree(void *p)
{
    // Freeing null is allowed and must not lower the count.
    if (p)
        --LiveBlocks();
    std::free(p);
}
inline void *CountRealloc(void *p, size_t size, VnUInt32)
{
    // Only a null p creates a block. Resizing leaves the count alone, and so does a failure, since
    // the old block then stays live.
    void *q = std::realloc(p, size ? size : 1);
    if (q && !p)
        ++LiveBlocks();
    return q;
}
inline void *CountCalloc(size_t n, size_t size, VnUInt32)
{
    // Each factor is raised on its own, so 0 items of 8 bytes become one item of 8.
    void *p = std::calloc(n ? n : 1, size ? size : 1);
    if (p)
        ++LiveBlocks();
    return p;
}

class ImageEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static const VnMemoryFunctions table = {CountMalloc, CountFree, CountRealloc, CountCalloc};
        // Comes before the engine opens, and puts back the default device for a test that follows
        // one with other settings.
        D3d9RecordConfigure(D3d9RecordDefaultConfig());
        _vnEngineSetDeviceBlock(nullptr);
        ASSERT_TRUE(VnEngineInit(&table, 0, 1 << 16));
        ASSERT_TRUE(VnEngineOpen(&window));
        ASSERT_TRUE(VnEngineStart());
        // Drops any error left by the start, so that a test only meets its own.
        coretest::TakeError();
        // Keep the image and stream free lists' blocks alive so that live-block counts
        // taken around a call only see what the call left behind.
        keeper = VnImageCreate(1, 1, 32);
        ASSERT_NE(keeper, nullptr);
        static const VnMemory none = {nullptr, 0};
        keeperStream = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &none);
        ASSERT_NE(keeperStream, nullptr);
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qv-image-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        // The keepers go while the engine still runs, as releasing them needs its memory
        // functions. Stop, close and term then undo the start in reverse order.
        VnImageDestroy(keeper);
        VnStreamClose(keeperStream, nullptr);
        EXPECT_TRUE(VnEngineStop());
        EXPECT_TRUE(VnEngineClose());
        EXPECT_TRUE(VnEngineTerm());
        D3d9RecordResetConfig();
        coretest::TakeError();
    }

    std::string Path(const std::string &name) const { return dir + "/" + name; }

    static void WriteFile(const std::string &path, const std::vector<VnUInt8> &bytes)
    {
        FILE *f = std::fopen(path.c_str(), "wb");
        // An assertion here leaves only this helper; the calling test goes on with its next line.
        ASSERT_NE(f, nullptr);
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    static std::vector<VnUInt8> ReadFile(const std::string &path)
    {
        std::vector<VnUInt8> bytes;
        FILE *f = std::fopen(path.c_str(), "rb");
        // A missing file and an empty one both give an empty vector.
        if (!f)
            return bytes;
        // An int, so that the byte 0xFF stays distinct from EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(static_cast<VnUInt8>(c));
        std::fclose(f);
        return bytes;
    }

    std::string dir;
    HWND window = nullptr;
    VnImage *keeper = nullptr;
    VnStream *keeperStream = nullptr;
};

inline VnImage *MakeImage(VnInt32 width, VnInt32 height, VnInt32 depth)
{
    // Null means that the record or its pixels could not be had, and nothing is left over.
    // Otherwise the caller destroys the image.
    VnImage *image = VnImageCreate(width, height, depth);
    if (image && !VnImageAllocatePixels(image))
    {
        VnImageDestroy(image);
        return nullptr;
    }
    return image;
}

inline VnRGBA &Pixel(VnImage *image, VnInt32 x, VnInt32 y)
{
    // The stride counts bytes, so the row is found before the cast. This suits 32-bit images only,
    // and x and y are not checked.
    return reinterpret_cast<VnRGBA *>(image->pixels + static_cast<size_t>(y) * image->stride)[x];
}

inline VnUInt8 &Index(VnImage *image, VnInt32 x, VnInt32 y)
{
    // Works for 4-bit and 8-bit images alike, as both keep one index per byte.
    return image->pixels[static_cast<size_t>(y) * image->stride + x];
}

inline bool SameColour(const VnRGBA &a, const VnRGBA &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// Little-endian byte builder for hand-made files.
struct Bytes
{
    std::vector<VnUInt8> v;
    Bytes &u8(unsigned x)
    {
        v.push_back(static_cast<VnUInt8>(x));
        return *this;
    }
    // The low byte goes first: u16(0x1234) appends 0x34 and then 0x12, and u32 does the same with
    // its halves.
    Bytes &u16(unsigned x) { return u8(x).u8(x >> 8); }
    Bytes &u32(VnUInt32 x) { return u16(x).u16(x >> 16); }
    Bytes &fill(size_t n, unsigned x = 0)
    {
        v.insert(v.end(), n, static_cast<VnUInt8>(x));
        return *this;
    }
};
} // namespace imagetest
