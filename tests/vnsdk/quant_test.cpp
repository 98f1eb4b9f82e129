// The palette quantiser's worked cases.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "tests/vnsdk/image_test_support.h"
#include "vnsdk/driver/common/palquant.h"

using imagetest::MakeImage;
using imagetest::Pixel;
using imagetest::SameColour;

namespace
{
class Quantiser : public imagetest::ImageEngine
{
protected:
    void SetUp() override
    {
        ImageEngine::SetUp();
        // The bit count belongs to no single quantiser, so it is set before the tree is built, and
        // TearDown puts 6 back for the tests that follow.
        VnPalQuantSetColorBits(6);
        quant = new VnPalQuantizer;
        ASSERT_TRUE(_vnPalQuantInit(quant));
    }
    void TearDown() override
    {
        EXPECT_TRUE(_vnPalQuantTerm(quant));
        delete quant;
        VnPalQuantSetColorBits(6);
        ImageEngine::TearDown();
    }
    // Fresh tree after a bit-count change.
    void Restart()
    {
        // The old tree is released first, and with it the colours already added.
        _vnPalQuantTerm(quant);
        ASSERT_TRUE(_vnPalQuantInit(quant));
    }
    VnImage *Row(const std::vector<VnRGBA> &colours)
    {
        VnImage *image = MakeImage(static_cast<VnInt32>(colours.size()), 1, 32);
        for (size_t i = 0; i < colours.size(); ++i)
            Pixel(image, static_cast<VnInt32>(i), 0) = colours[i];
        return image;
    }
    VnPalQuantizer *quant = nullptr;
    VnRGBA palette[256];
};

TEST_F(Quantiser, FewCellsGetOneEntryEachInDepthFirstOrder)
{
    // Ten lattice cells along red, added out of order.
    std::vector<VnRGBA> colours;
    // With 6 bits a channel has 64 cells of 4 values, so reds 0, 4, 8 up to 36 fall in ten
    // neighbouring cells. The shuffle shows that palette order doesn't follow the order of adding.
    for (int k : {7, 2, 9, 0, 5, 1, 8, 3, 6, 4})
        colours.push_back({VnUInt8(4 * k), 0, 0, 255});
    colours.push_back({8, 0, 0, 255});   // same cell as k = 2
    VnImage *image = Row(colours);
    _vnPalQuantAddImage(quant, image, 1.0f);
    // The fill makes untouched entries visible: entries past the tenth must be written as zero,
    // not left at 0xAB.
    std::fill(std::begin(palette), std::end(palette), VnRGBA{0xAB, 0xAB, 0xAB, 0xAB});
    ASSERT_EQ(_vnPalQuantResolvePalette(palette, 256, quant), 10);
    for (int k = 0; k < 10; ++k)
        EXPECT_TRUE(SameColour(palette[k], {VnUInt8(4 * k), 0, 0, 255})) << k;
    EXPECT_TRUE(SameColour(palette[10], {0, 0, 0, 0}));
    EXPECT_TRUE(SameColour(palette[255], {0, 0, 0, 0}));
    VnImageDestroy(image);
}

TEST_F(Quantiser, SingleColourAndMeanOfOneCell)
{
    VnImage *black = Row({{0, 0, 0, 255}, {0, 0, 0, 255}});
    _vnPalQuantAddImage(quant, black, 1.0f);
    ASSERT_EQ(_vnPalQuantResolvePalette(palette, 256, quant), 1);
    EXPECT_TRUE(SameColour(palette[0], {0, 0, 0, 255}));
    VnImageDestroy(black);

    // Cells are 2 wide at 7 bits, so 200 and 201 share one (both halve to 100). The entry is their
    // mean, 200.5, rounded up to 201, not the cell's corner.
    VnPalQuantSetColorBits(7);
    Restart();
    VnImage *pair = Row({{200, 10, 10, 255}, {201, 10, 10, 255}});
    _vnPalQuantAddImage(quant, pair, 1.0f);
    ASSERT_EQ(_vnPalQuantResolvePalette(palette, 256, quant), 1);
    EXPECT_TRUE(SameColour(palette[0], {201, 10, 10, 255}));
    VnImageDestroy(pair);
}

VnImage *Gradient()
{
    VnImage *image = MakeImage(16, 16, 32);
    // Red and green alone tell the 256 pixels apart. Alpha drops from 255 to 128 at x = 8, so the
    // fourth channel has to be quantised as well.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            Pixel(image, x, y) = {VnUInt8(16 * x), VnUInt8(16 * y), VnUInt8(8 * (x + y)), VnUInt8(x < 8 ? 255 : 128)};
    return image;
}

TEST_F(Quantiser, HalfWeightTwiceEqualsFullWeightOnce)
{
    VnImage *image = Gradient();
    // Weights add up: 0.5 + 0.5 must leave the same sums as one pass at 1.0, and so the same
    // entries and indices.
    _vnPalQuantAddImage(quant, image, 0.5f);
    _vnPalQuantAddImage(quant, image, 0.5f);
    ASSERT_EQ(_vnPalQuantResolvePalette(palette, 16, quant), 16);
    std::vector<VnUInt8> twice(256);
    // The arguments after the buffer are its stride in bytes, the bits per index and whether two
    // indices share a byte: here 16 bytes a row, one index each.
    _vnPalQuantMatchImage(twice.data(), 16, 8, 0, quant, image);

    VnPalQuantizer *once = new VnPalQuantizer;
    ASSERT_TRUE(_vnPalQuantInit(once));
    _vnPalQuantAddImage(once, image, 1.0f);
    VnRGBA other[256];
    ASSERT_EQ(_vnPalQuantResolvePalette(other, 16, once), 16);
    std::vector<VnUInt8> single(256);
    _vnPalQuantMatchImage(single.data(), 16, 8, 0, once, image);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(SameColour(palette[i], other[i])) << i;
    EXPECT_EQ(twice, single);
    _vnPalQuantTerm(once);
    delete once;
    VnImageDestroy(image);
}

TEST_F(Quantiser, SplittingKeepsEveryPixelNearItsEntry)
{
    VnImage *image = Gradient();
    _vnPalQuantAddImage(quant, image, 1.0f);
    ASSERT_EQ(_vnPalQuantResolvePalette(palette, 64, quant), 64);
    std::vector<VnUInt8> indices(256);
    _vnPalQuantMatchImage(indices.data(), 16, 8, 0, quant, image);
    int worst = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const VnRGBA &p = Pixel(image, x, y);
            const VnRGBA &q = palette[indices[16 * y + x]];
            // This keeps the largest error in one channel of one pixel. Neighbouring pixels differ
            // by 16 in red or green, so the limit of 40 is two and a half steps.
            worst = std::max({worst, std::abs(p.red - q.red), std::abs(p.green - q.green), std::abs(p.blue - q.blue),
                              std::abs(p.alpha - q.alpha)});
        }
    EXPECT_LT(worst, 40);
    VnImageDestroy(image);
}

TEST_F(Quantiser, EntriesBeyondTheBoxesMadeAreZero)
{
    // Weightless colours give no scatter to split: one box.
    VnImage *image = Gradient();
    _vnPalQuantAddImage(quant, image, 0.0f);
    std::fill(std::begin(palette), std::end(palette), VnRGBA{0xAB, 0xAB, 0xAB, 0xAB});
    // One box is counted, yet its entry is zero too, as there is no weight to take a mean over.
    // Entry 8 keeps 0xAB because a palette of 8 was asked for.
    EXPECT_EQ(_vnPalQuantResolvePalette(palette, 8, quant), 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(SameColour(palette[i], {0, 0, 0, 0})) << i;
    EXPECT_EQ(palette[8].red, 0xAB);
    VnImageDestroy(image);
}

TEST_F(Quantiser, PackedFourBitMatchPutsTheEvenPixelLow)
{
    std::vector<VnRGBA> colours;
    for (int k = 0; k < 8; ++k)
        colours.push_back({VnUInt8(32 * k), 0, 0, 255});
    VnImage *image = Row(colours);
    _vnPalQuantAddImage(quant, image, 1.0f);
    ASSERT_EQ(_vnPalQuantResolvePalette(palette, 16, quant), 8);
    VnUInt8 out[5] = {0, 0, 0, 0, 0xEE};
    // The eight reds get entries 0 to 7 in order, so pixel k matches entry k. Pixels 0 and 1 share
    // byte 0 as 0x10, pixel 0 in the low four bits. Eight pixels fill 4 bytes, and out[4] guards
    // the byte after them.
    _vnPalQuantMatchImage(out, 4, 4, 1, quant, image);
    EXPECT_EQ(out[0], 0x10);
    EXPECT_EQ(out[1], 0x32);
    EXPECT_EQ(out[3], 0x76);
    EXPECT_EQ(out[4], 0xEE);

    // Indexed images add and match through their palette.
    VnImage *indexed = MakeImage(2, 1, 8);
    // Index 9 stands for red 160, entry 5 of the quantiser's palette, and index 4 for red 64,
    // entry 2. The output is the quantiser's index, not the image's own.
    indexed->palette[9] = colours[5];
    indexed->palette[4] = colours[2];
    imagetest::Index(indexed, 0, 0) = 9;
    imagetest::Index(indexed, 1, 0) = 4;
    VnUInt8 idx[2] = {};
    _vnPalQuantMatchImage(idx, 2, 8, 0, quant, indexed);
    EXPECT_EQ(idx[0], 5);
    EXPECT_EQ(idx[1], 2);
    VnImageDestroy(indexed);
    VnImageDestroy(image);
}

TEST_F(Quantiser, FourBitIndicesBeyondTheSixteenEntriesNameNoColour)
{
    // A 4-bit image carries 16 palette entries; its index bytes may hold
    // anything. Index 16 is the first byte past the palette.
    struct Case
    {
        VnUInt8 index;
        bool named;
    };
    const Case cases[] = {{3, true}, {16, false}, {7, true}, {17, false}, {200, false}, {255, false}, {15, true}};
    const VnInt32 count = static_cast<VnInt32>(std::size(cases));
    VnImage *image = MakeImage(count, 1, 4);
    ASSERT_NE(image, nullptr);
    // Entries 3 and 7 of this blue ramp are overwritten below, so the named indices 3, 7 and 15
    // are red, green and blue 240, three colours far apart.
    for (int i = 0; i < 16; ++i)
        image->palette[i] = {0, 0, VnUInt8(16 * i), 255};
    image->palette[3] = {255, 0, 0, 255};
    image->palette[7] = {0, 255, 0, 255};
    for (VnInt32 x = 0; x < count; ++x)
        imagetest::Index(image, x, 0) = cases[x].index;
    // Four of the seven pixels hold indices from 16 up and must add nothing; a colour read past
    // the palette could show as a further entry.
    _vnPalQuantAddImage(quant, image, 1.0f);
    // Only the three named entries were added.
    ASSERT_EQ(_vnPalQuantResolvePalette(palette, 16, quant), 3);
    // A pixel with no colour must be written as 0, and the 0xEE fill tells that from a byte left
    // alone.
    std::vector<VnUInt8> out(count, 0xEE);
    _vnPalQuantMatchImage(out.data(), count, 8, 0, quant, image);
    for (VnInt32 x = 0; x < count; ++x)
    {
        SCOPED_TRACE(int(cases[x].index));
        if (cases[x].named)
            EXPECT_TRUE(SameColour(palette[out[x]], image->palette[cases[x].index]));
        else
            EXPECT_EQ(out[x], 0);
    }
    VnImageDestroy(image);
}

// A photograph-like picture from integers alone (no library maths, so it is
// the same on every build): smooth ramps with a bright blob, noise from a
// linear congruential generator, and, when `alpha` is set, a translucent band.
VnImage *Picture(VnInt32 size, uint32_t seed, bool alpha)
{
    VnImage *image = MakeImage(size, size, 32);
    // The noise is drawn once per pixel in row order, so swapping the loops would change the
    // picture and its digest.
    for (VnInt32 y = 0; y < size; ++y)
        for (VnInt32 x = 0; x < size; ++x)
        {
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) & 15) - 8;
            const int dx = x - size / 3, dy = y - 2 * size / 3;
            // The blob is 255 at its centre, a third across and two thirds down, and 0 from about
            // 0.35 * size outwards. At size 64 the subtracted term is half the squared distance,
            // so it fades out some 22.6 pixels away.
            const int blob = std::max(0, 255 - 2048 * (dx * dx + dy * dy) / (size * size));
            // Ramp, blob and noise together can leave the byte range: at x = 0 outside the blob,
            // noise of -8 would make red -8, stored as 0.
            const auto clamp = [](int c) { return VnUInt8(c < 0 ? 0 : (c > 255 ? 255 : c)); };
            Pixel(image, x, y) = {clamp(200 * x / size + blob / 4 + noise), clamp(120 + (blob * (y % 32)) / 64 + noise),
                                  clamp(255 * (size - x) / size * y / size + noise),
                                  VnUInt8(alpha && y > size / 2 ? 96 + (x & 63) : 255)};
        }
    return image;
}

// FNV-1a over the entries made and every index: the quantiser's output in
// one number.
uint64_t Digest(const VnRGBA *palette, VnInt32 entries, const std::vector<VnUInt8> &indices)
{
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](VnUInt8 b) { h = (h ^ b) * 1099511628211ull; };
    mix(VnUInt8(entries));
    for (VnInt32 i = 0; i < entries; ++i)
        for (VnUInt8 b : {palette[i].red, palette[i].green, palette[i].blue, palette[i].alpha})
            mix(b);
    for (VnUInt8 b : indices)
        mix(b);
    return h;
}

// The palettes and indices of several pictures, lattices and palette sizes,
// against the digests of the quantiser as it was before its box walks were
// made faster: the same bytes out.
TEST_F(Quantiser, OutputIsTheSameAsBeforeOnSeveralPictures)
{
    struct Case
    {
        VnInt32 size;
        uint32_t seed;
        bool alpha;
        VnUInt8 bits;
        VnInt32 colours;
        uint64_t digest;
    };
    // The digests depend on Picture and Digest as much as on the quantiser, so a change to either
    // makes these numbers stale.
    const Case cases[] = {
        {64, 1, false, 6, 256, 12806715918328974028ull}, {64, 2, true, 6, 256, 9637987010511703537ull},
        {96, 3, false, 7, 256, 2406338144701651553ull},  {96, 4, true, 7, 64, 8388082731603689340ull},
        {48, 5, false, 8, 256, 4749490144169811421ull},  {80, 6, true, 5, 16, 4001834057803712417ull},
        {128, 7, false, 7, 256, 5094789382942188592ull}, {32, 8, true, 4, 200, 1638846957919356763ull},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " seed " << c.seed << " bits " << int(c.bits)
                                        << " colours " << c.colours);
        // The bit count is set before Restart so that the new tree is built for it.
        VnPalQuantSetColorBits(c.bits);
        Restart();
        VnImage *image = Picture(c.size, c.seed, c.alpha);
        _vnPalQuantAddImage(quant, image, 1.0f);
        const VnInt32 entries = _vnPalQuantResolvePalette(palette, c.colours, quant);
        std::vector<VnUInt8> indices(static_cast<size_t>(c.size) * c.size);
        _vnPalQuantMatchImage(indices.data(), c.size, 8, 0, quant, image);
        EXPECT_EQ(Digest(palette, entries, indices), c.digest);
        VnImageDestroy(image);
    }
}
} // namespace
