// Mip levels generated for a palettised raster: the levels share the raster's
// one palette, so every generated texel must show its intended colour through
// the palette the device was given.
#include <cstdlib>
#include <cstring>

#include "raster_test_engine.h"
#include "vnsdk/driver/d3d9/d3d9links.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/batextur.h"

namespace
{
// A device without hardware mipmap generation: the engine makes the levels.
class PalettisedMipmaps : public rastertest::WindowedEngine
{
protected:
    void Configure(D3d9RecordConfig &c) override { c.adapters[0].caps.Caps2 &= ~D3DCAPS2_CANAUTOGENMIPMAP; }
};

VnRGBA &At(VnImage *image, VnInt32 x, VnInt32 y)
{
    return reinterpret_cast<VnRGBA *>(image->pixels + static_cast<size_t>(y) * image->stride)[x];
}

// A one-pixel red and blue checkerboard: every lower level averages to
// colours that level 0 does not contain.
VnImage *Checkerboard(VnInt32 size)
{
    VnImage *image = VnImageCreate(size, size, 32);
    EXPECT_NE(VnImageAllocatePixels(image), nullptr);
    for (VnInt32 y = 0; y < size; ++y)
        for (VnInt32 x = 0; x < size; ++x)
            At(image, x, y) = ((x + y) & 1) ? VnRGBA{0, 0, 255, 255} : VnRGBA{255, 0, 0, 255};
    return image;
}

bool Near(const PALETTEENTRY &have, const VnRGBA &want)
{
    const int tolerance = 4;  // one lattice cell of the quantiser
    return std::abs(have.peRed - want.red) <= tolerance && std::abs(have.peGreen - want.green) <= tolerance &&
           std::abs(have.peBlue - want.blue) <= tolerance;
}

// Every texel of `level`, looked up in the device's palette, against the base
// resampled to the level's size.
void ExpectLevelThroughPalette(VnRaster *raster, VnInt32 level, const VnImage *base, const PALETTEENTRY *palette)
{
    SCOPED_TRACE(level);
    const VnUInt8 *indices = VnRasterLock(raster, static_cast<VnUInt8>(level), vnRASTERLOCKREAD);
    ASSERT_NE(indices, nullptr);
    const VnInt32 w = raster->width, h = raster->height, stride = raster->stride;
    VnImage *expected = level == 0 ? nullptr : VnImageCreateResample(base, w, h);
    ASSERT_TRUE(level == 0 || expected);
    for (VnInt32 y = 0; y < h; ++y)
        for (VnInt32 x = 0; x < w; ++x)
        {
            const VnRGBA want = expected ? At(expected, x, y) : At(const_cast<VnImage *>(base), x, y);
            const VnUInt8 index = indices[y * stride + x];
            EXPECT_TRUE(Near(palette[index], want))
                << "texel " << x << "," << y << " index " << int(index) << " shows " << int(palette[index].peRed)
                << "," << int(palette[index].peGreen) << "," << int(palette[index].peBlue) << " for "
                << int(want.red) << "," << int(want.green) << "," << int(want.blue);
        }
    VnRasterUnlock(raster);
    if (expected)
        VnImageDestroy(expected);
}

TEST_F(PalettisedMipmaps, GeneratedLevelsIndexThePaletteTheDeviceHas)
{
    VnRaster *raster = VnRasterCreate(8, 8, 0,
                                      vnRASTERTYPETEXTURE | vnRASTERFORMATPAL8 | vnRASTERFORMAT888 |
                                          vnRASTERFORMATMIPMAP | vnRASTERFORMATAUTOMIPMAP);
    ASSERT_NE(raster, nullptr);
    const VnInt32 levels = VnRasterGetNumLevels(raster);
    ASSERT_EQ(levels, 4);
    VnImage *base = Checkerboard(8);
    // Writing level 0 generates the lower levels at unlock.
    ASSERT_NE(VnRasterSetFromImage(raster, base), nullptr);
    const VnInt32 number = _vnD3D9RasterGetPaletteNumber(raster);
    ASSERT_GE(number, 0);
    PALETTEENTRY palette[256] = {};
    ASSERT_EQ(_vnD3D9Device->GetPaletteEntries(static_cast<UINT>(number), palette), D3D_OK);
    for (VnInt32 level = 0; level < levels; ++level)
        ExpectLevelThroughPalette(raster, level, base, palette);
    EXPECT_NE(VnRasterGetFormat(raster) & vnRASTERFORMATAUTOMIPMAP, 0);  // restored after the work
    VnImageDestroy(base);
    VnRasterDestroy(raster);
}

TEST_F(PalettisedMipmaps, TheGeneratorCalledWithAnImageRewritesLevelZeroToo)
{
    VnRaster *raster = VnRasterCreate(
        4, 4, 0, vnRASTERTYPETEXTURE | vnRASTERFORMATPAL8 | vnRASTERFORMAT888 | vnRASTERFORMATMIPMAP);
    ASSERT_NE(raster, nullptr);
    const VnInt32 levels = VnRasterGetNumLevels(raster);
    ASSERT_EQ(levels, 3);
    VnImage *base = Checkerboard(4);
    ASSERT_NE(VnRasterSetFromImage(raster, base), nullptr);
    EXPECT_TRUE(VnTextureRasterGenerateMipmaps(raster, base));
    const VnInt32 number = _vnD3D9RasterGetPaletteNumber(raster);
    ASSERT_GE(number, 0);
    PALETTEENTRY palette[256] = {};
    ASSERT_EQ(_vnD3D9Device->GetPaletteEntries(static_cast<UINT>(number), palette), D3D_OK);
    for (VnInt32 level = 0; level < levels; ++level)
        ExpectLevelThroughPalette(raster, level, base, palette);
    VnImageDestroy(base);
    VnRasterDestroy(raster);
}
} // namespace
