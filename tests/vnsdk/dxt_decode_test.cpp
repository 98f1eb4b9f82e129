// The software DXT decoders on hand-made blocks, against values worked out
// by hand from the block layout.
#include <gtest/gtest.h>

#include <vector>

#include "vnsdk/driver/d3d9/d3d9dxttex.h"

namespace
{
::testing::AssertionResult Rgba(const VnRGBA &c, int r, int g, int b, int a)
{
    if (c.red == r && c.green == g && c.blue == b && c.alpha == a)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << int(c.red) << "," << int(c.green) << ","
                                         << int(c.blue) << "," << int(c.alpha);
}

// Colour block: c0, c1 little-endian, then 32 bits of indices.
void PutColourBlock(VnUInt8 *p, VnUInt16 c0, VnUInt16 c1, VnUInt32 indices)
{
    p[0] = static_cast<VnUInt8>(c0);
    p[1] = static_cast<VnUInt8>(c0 >> 8);
    p[2] = static_cast<VnUInt8>(c1);
    p[3] = static_cast<VnUInt8>(c1 >> 8);
    for (int i = 0; i < 4; ++i)
        p[4 + i] = static_cast<VnUInt8>(indices >> (8 * i));
}

// Every row indexes 0, 1, 2, 3 from left to right.
constexpr VnUInt32 kRowsOf0123 = 0xE4E4E4E4;
} // namespace

TEST(DxtDecode, Dxt1FourColourBlockInterpolatesThirds)
{
    VnUInt8 block[8];
    PutColourBlock(block, 0xF800, 0x001F, kRowsOf0123); // red over blue: c0 > c1
    std::vector<VnRGBA> out(16);
    EXPECT_EQ(_vnD3D9DecompressDXT1(4, 4, out.data(), block), 0);
    for (int y = 0; y < 4; ++y)
    {
        EXPECT_TRUE(Rgba(out[y * 4 + 0], 255, 0, 0, 255));
        EXPECT_TRUE(Rgba(out[y * 4 + 1], 0, 0, 255, 255));
        EXPECT_TRUE(Rgba(out[y * 4 + 2], 170, 0, 85, 255)); // (2 * 255 + 0) / 3, (0 + 255) / 3
        EXPECT_TRUE(Rgba(out[y * 4 + 3], 85, 0, 170, 255));
    }
}

TEST(DxtDecode, EndpointsWidenByBitReplication)
{
    // The top bits of each channel repeat below it: 5-bit 16 -> 132, 6-bit 32
    // -> 130, 5-bit 1 -> 8, 6-bit 1 -> 4; 0 stays 0 and full stays 255.
    const struct
    {
        VnUInt16 c;
        int r, g, b;
    } cases[] = {
        {0x8410, 132, 130, 132}, {0x0821, 8, 4, 8}, {0xFFFF, 255, 255, 255}, {0x0000, 0, 0, 0}};
    for (const auto &c : cases)
    {
        VnUInt8 block[8];
        PutColourBlock(block, c.c, c.c, 0); // every texel colour 0
        std::vector<VnRGBA> out(16);
        _vnD3D9DecompressDXT1(4, 4, out.data(), block);
        EXPECT_TRUE(Rgba(out[5], c.r, c.g, c.b, 255)) << std::hex << c.c;
    }
}

TEST(DxtDecode, Dxt1ThreeColourBlockHasTransparentBlack)
{
    VnUInt8 block[8];
    PutColourBlock(block, 0x001F, 0x07E0, kRowsOf0123); // blue, green: c0 <= c1
    std::vector<VnRGBA> out(16);
    EXPECT_EQ(_vnD3D9DecompressDXT1(4, 4, out.data(), block), 1);
    EXPECT_TRUE(Rgba(out[0], 0, 0, 255, 255));
    EXPECT_TRUE(Rgba(out[1], 0, 255, 0, 255));   // green 63 widens by bit replication
    EXPECT_TRUE(Rgba(out[2], 0, 127, 127, 255)); // halves
    EXPECT_TRUE(Rgba(out[3], 0, 0, 0, 0));

    // The same mode without index 3 is opaque.
    PutColourBlock(block, 0x001F, 0x07E0, 0xA5A5A5A5); // indices 1, 1, 2, 2
    EXPECT_EQ(_vnD3D9DecompressDXT1(4, 4, out.data(), block), 0);
    // Equal colours are the three-colour mode as well.
    PutColourBlock(block, 0x1234, 0x1234, 0xFFFFFFFF);
    EXPECT_EQ(_vnD3D9DecompressDXT1(4, 4, out.data(), block), 1);
}

TEST(DxtDecode, BlocksLandInRowsOfTheImageAndPartialBlocksAreSkipped)
{
    VnUInt8 blocks[16];
    PutColourBlock(blocks, 0xF800, 0, 0);     // all red
    PutColourBlock(blocks + 8, 0x001F, 0, 0); // all blue
    std::vector<VnRGBA> out(8 * 4, VnRGBA{1, 2, 3, 4});
    _vnD3D9DecompressDXT1(8, 4, out.data(), blocks);
    EXPECT_TRUE(Rgba(out[3], 255, 0, 0, 255));
    EXPECT_TRUE(Rgba(out[4], 0, 0, 255, 255));
    EXPECT_TRUE(Rgba(out[3 * 8 + 7], 0, 0, 255, 255));

    // 6 x 6 decodes one whole block only; 2 x 2 decodes nothing.
    std::vector<VnRGBA> six(6 * 6, VnRGBA{1, 2, 3, 4});
    _vnD3D9DecompressDXT1(6, 6, six.data(), blocks);
    EXPECT_TRUE(Rgba(six[3 * 6 + 3], 255, 0, 0, 255));
    EXPECT_TRUE(Rgba(six[4], 1, 2, 3, 4));
    EXPECT_TRUE(Rgba(six[4 * 6], 1, 2, 3, 4));
    std::vector<VnRGBA> two(4, VnRGBA{1, 2, 3, 4});
    EXPECT_EQ(_vnD3D9DecompressDXT1(2, 2, two.data(), blocks), 0);
    EXPECT_TRUE(Rgba(two[0], 1, 2, 3, 4));
}

TEST(DxtDecode, Dxt3ExplicitAlphaAndThreeColourFill)
{
    VnUInt8 block[16];
    // Alpha rows of 16 bits, lowest nibble first: row 0 = 0, 1, 2, 3; row 1 =
    // 15, 14, 13, 12; rows 2 and 3 = 8.
    const VnUInt8 alpha[8] = {0x10, 0x32, 0xEF, 0xCD, 0x88, 0x88, 0x88, 0x88};
    for (int i = 0; i < 8; ++i)
        block[i] = alpha[i];
    PutColourBlock(block + 8, 0x001F, 0xF800, kRowsOf0123); // c0 <= c1
    std::vector<VnRGBA> out(16);
    _vnD3D9DecompressDXT3(4, 4, out.data(), block);
    EXPECT_TRUE(Rgba(out[0], 0, 0, 255, 0));
    EXPECT_TRUE(Rgba(out[1], 255, 0, 0, 17));
    EXPECT_TRUE(Rgba(out[2], 127, 0, 127, 34));
    // Colour 3 of a colour block of DXT3 is (0, 255, 255); its alpha is the
    // block's.
    EXPECT_TRUE(Rgba(out[3], 0, 255, 255, 51));
    EXPECT_EQ(out[4].alpha, 255);
    EXPECT_EQ(out[5].alpha, 238);
    EXPECT_EQ(out[7].alpha, 204);
    EXPECT_EQ(out[15].alpha, 136);
}

TEST(DxtDecode, Dxt5InterpolatedAlphaInBothModes)
{
    struct Case
    {
        VnUInt8 a0, a1;
        VnUInt8 expected[8];
    };
    const Case cases[] = {
        // a0 > a1: six interpolated values in sevenths.
        {200, 100, {200, 100, 185, 171, 157, 142, 128, 114}},
        // a0 <= a1: four in fifths, then 0 and 255.
        {100, 200, {100, 200, 120, 140, 160, 180, 0, 255}},
    };
    for (const Case &c : cases)
    {
        VnUInt8 block[16] = {c.a0, c.a1,
                             // texels 0..7 take indices 0..7, texels 8..15 indices 7..0
                             0x88, 0xC6, 0xFA, 0x77, 0x39, 0x05};
        PutColourBlock(block + 8, 0x07E0, 0x001F, 0); // all green
        std::vector<VnRGBA> out(16);
        _vnD3D9DecompressDXT5(4, 4, out.data(), block);
        for (int t = 0; t < 8; ++t)
        {
            EXPECT_EQ(out[t].alpha, c.expected[t]) << "a0 " << int(c.a0) << " texel " << t;
            EXPECT_EQ(out[15 - t].alpha, c.expected[t])
                << "a0 " << int(c.a0) << " texel " << 15 - t;
        }
        EXPECT_TRUE(Rgba(out[0], 0, 255, 0, c.a0));
    }
}

TEST(DxtDecode, LevelSizesCountWholeBlocks)
{
    EXPECT_EQ(_vnD3D9DXTLevelSize(D3DFMT_DXT1, 256, 256), 64u * 64u * 8u);
    EXPECT_EQ(_vnD3D9DXTLevelSize(D3DFMT_DXT5, 256, 256), 64u * 64u * 16u);
    EXPECT_EQ(_vnD3D9DXTLevelSize(D3DFMT_DXT1, 2, 1), 8u);
    EXPECT_EQ(_vnD3D9DXTLevelSize(D3DFMT_DXT3, 6, 5), 4u * 16u);
    EXPECT_TRUE(_vnD3D9FormatIsDXT(D3DFMT_DXT2));
    EXPECT_FALSE(_vnD3D9FormatIsDXT(D3DFMT_A8R8G8B8));
}
