// Box-filter resampling.
#include "tests/vnsdk/image_test_support.h"
#include "vnsdk/src/plcore/baerr.h"

using imagetest::MakeImage;
using imagetest::Pixel;
using imagetest::SameColour;

namespace
{
class Resample : public imagetest::ImageEngine
{
};

TEST_F(Resample, BlackAndWhiteHalveToJustUnderHalfGrey)
{
    VnImage *source = MakeImage(2, 1, 32);
    Pixel(source, 0, 0) = {0, 0, 0, 255};
    Pixel(source, 1, 0) = {255, 255, 255, 255};
    VnImage *dest = VnImageCreateResample(source, 1, 1);
    ASSERT_NE(dest, nullptr);
    // The exact mean is 127.5, and the result must fall to 127, not round up to 128. Alpha is 255
    // in both pixels and must stay 255.
    EXPECT_TRUE(SameColour(Pixel(dest, 0, 0), {127, 127, 127, 255}));
    VnImageDestroy(dest);
    VnImageDestroy(source);
}

TEST_F(Resample, SameSizeReproducesTheImage)
{
    VnImage *source = MakeImage(7, 5, 32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            Pixel(source, x, y) = {VnUInt8(37 * x + y), VnUInt8(11 * y), VnUInt8(x * y * 9), VnUInt8(255 - 20 * x)};
    // Set on the source only, to check that resampling passes the flag on to the destination.
    source->flags |= vnIMAGEGAMMACORRECTED;
    VnImage *dest = MakeImage(7, 5, 32);
    ASSERT_EQ(VnImageResample(dest, source), dest);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_TRUE(SameColour(Pixel(dest, x, y), Pixel(source, x, y))) << x << "," << y;
    EXPECT_TRUE(dest->flags & vnIMAGEGAMMACORRECTED);
    VnImageDestroy(dest);
    VnImageDestroy(source);
}

TEST_F(Resample, ScalingAveragesBoxesAndKeepsFlatAreas)
{
    // 4x4 of 2x2 blocks down to 2x2: each destination pixel is its block's mean.
    VnImage *source = MakeImage(4, 4, 32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            Pixel(source, x, y) = {VnUInt8((x / 2) * 200), VnUInt8((y / 2) * 100), VnUInt8(x % 2 ? 100 : 50), 255};
    VnImage *half = VnImageCreateResample(source, 2, 2);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(Pixel(half, 1, 0).red, 200);
    EXPECT_EQ(Pixel(half, 0, 1).green, 100);
    // Blue 50 and 100 over the span [0, 131071]: just under 75.
    EXPECT_NEAR(Pixel(half, 0, 0).blue, 75, 1);
    // Upsampling a 64x64 image to 128x128 keeps a flat colour exactly.
    VnImage *flat = MakeImage(64, 64, 8);
    std::memset(flat->pixels, 3, static_cast<size_t>(flat->stride) * 64);
    // All pixels use this entry. Its four distinct values, alpha included, show that the palette
    // is looked up before filtering.
    flat->palette[3] = {12, 34, 56, 78};
    VnImage *big = VnImageCreateResample(flat, 128, 128);
    ASSERT_NE(big, nullptr);
    // An 8-bit source yields a 32-bit result, since averaged colours need not exist in a palette.
    EXPECT_EQ(big->depth, 32);
    EXPECT_TRUE(SameColour(Pixel(big, 127, 127), {12, 34, 56, 78}));
    EXPECT_TRUE(SameColour(Pixel(big, 0, 0), {12, 34, 56, 78}));
    // Odd factors never read past the source's last pixel.
    VnImage *odd = VnImageCreateResample(source, 3, 7);
    ASSERT_NE(odd, nullptr);
    VnImageDestroy(odd);
    VnImageDestroy(big);
    VnImageDestroy(flat);
    VnImageDestroy(half);
    VnImageDestroy(source);
}

TEST_F(Resample, IndexedDestinationIsAFailureNotData)
{
    VnImage *source = MakeImage(2, 2, 32);
    VnImage *dest = MakeImage(2, 2, 8);
    // An existing 8-bit destination is refused with a null result and vnERRORIMAGEFORMAT.
    EXPECT_EQ(VnImageResample(dest, source), nullptr);
    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORIMAGEFORMAT);
    // The count is taken after both images exist, so any difference later comes from the failed
    // creation alone.
    const long before = imagetest::LiveBlocks();
    // At four bytes per pixel this width needs 2^32 bytes a row, one more than 32 bits can hold.
    // The call must return null and leave no block allocated.
    EXPECT_EQ(VnImageCreateResample(source, 0x40000000, 4), nullptr);
    EXPECT_EQ(imagetest::LiveBlocks(), before);
    VnImageDestroy(dest);
    VnImageDestroy(source);
}
} // namespace
