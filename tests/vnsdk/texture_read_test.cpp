// The default texture read callback on image files: a plain read, mip levels
// from separate files named by the mip-name callback, automatic levels, and
// the default mip generator.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "raster_test_engine.h"
#include "texture_test_support.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/batextur.h"

namespace
{
// A tiny image format of the tests: "width height red green blue" in text.
VnImage *ReadSolid(const char *fileName)
{
    FILE *f = std::fopen(fileName, "r");
    if (!f)
        return nullptr;
    int w = 0, h = 0, r = 0, g = 0, b = 0;
    // All five numbers must be read; a short or malformed file counts as a failed read. The file
    // is closed before the check so that both outcomes release it.
    const bool ok = std::fscanf(f, "%d %d %d %d %d", &w, &h, &r, &g, &b) == 5;
    std::fclose(f);
    if (!ok)
        return nullptr;
    VnImage *image = VnImageCreate(w, h, 32);
    // When the image exists but its pixels can't be allocated, the comma expression destroys the
    // image and yields null, so nothing leaks.
    if (!image || !VnImageAllocatePixels(image))
        return image ? (VnImageDestroy(image), nullptr) : nullptr;
    // Rows are addressed through the stride, since a row may be longer than its pixels.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<VnRGBA *>(image->pixels + y * image->stride)[x] = VnRGBA{
                static_cast<VnUInt8>(r), static_cast<VnUInt8>(g), static_cast<VnUInt8>(b), 255};
    return image;
}

// Another test format, "width height red green blue" too, read as an 8-bit
// image: entry i of its palette is (red + 8 i, green, blue, 255) and pixel
// (x, y) has index (x + y) % 4.
VnImage *ReadIndexed(const char *fileName)
{
    VnImage *solid = ReadSolid(fileName);
    if (!solid)
        return nullptr;
    // The colour is copied out because the image that holds it is destroyed two lines below.
    const VnRGBA base = *reinterpret_cast<const VnRGBA *>(solid->pixels);
    VnImage *image = VnImageCreate(solid->width, solid->height, 8);
    VnImageDestroy(solid);
    if (!image || !VnImageAllocatePixels(image))
        return image ? (VnImageDestroy(image), nullptr) : nullptr;
    // The cast lets red wrap past 255: from 100, entry 20 would be 260 and becomes 4. That does no
    // harm, because the pixels use entries 0 to 3 only, here 100, 108, 116 and 124.
    for (int i = 0; i < 256; ++i)
        image->palette[i] = {static_cast<VnUInt8>(base.red + 8 * i), base.green, base.blue, 255};
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            image->pixels[y * image->stride + x] = static_cast<VnUInt8>((x + y) % 4);
    return image;
}

class TextureRead : public rastertest::WindowedEngine
{
  protected:
    void SetUp() override
    {
        rastertest::WindowedEngine::SetUp();
        texturetest::EnsureImageConversion();
        // mkdtemp writes the generated name over the X characters, so the pattern must be a
        // writable array and not a string literal.
        char pattern[] = "/tmp/qvtexXXXXXX";
        folder = mkdtemp(pattern);
        ASSERT_TRUE(VnImageRegisterImageFormat("tqv", ReadSolid, nullptr));
        ASSERT_TRUE(VnImageRegisterImageFormat("tqp", ReadIndexed, nullptr));
        // The slash is added so that a texture name can follow the path directly.
        const std::string path = folder + "/";
        VnImageSetPath(path.c_str());
    }
    void TearDown() override
    {
        // rmdir removes only an empty folder, so the files have to go first.
        for (const std::string &f : files)
            unlink(f.c_str());
        rmdir(folder.c_str());
        VnImageSetPath("");
        rastertest::WindowedEngine::TearDown();
    }
    void Solid(const std::string &name, int w, int h, int r, int g, int b, const char *type = ".tqv")
    {
        const std::string file = folder + "/" + name + type;
        FILE *f = std::fopen(file.c_str(), "w");
        std::fprintf(f, "%d %d %d %d %d\n", w, h, r, g, b);
        std::fclose(f);
        // Every file written is remembered by its full path for the clean-up.
        files.push_back(file);
    }
    // The first texel of a level of an 888 raster, as 0xRRGGBB.
    static VnUInt32 Texel(VnRaster *raster, VnInt32 level)
    {
        VnUInt8 *p = VnRasterLock(raster, static_cast<VnUInt8>(level), vnRASTERLOCKREAD);
        // Returned when the lock fails; as a colour it would be 0x00DEAD, which no test expects,
        // so the comparison fails visibly.
        if (!p)
            return 0xDEAD;
        // The bytes in memory run blue, green, red, so they are put together in reverse. A texel
        // of 10, 20, 30 becomes 0x0A141E.
        const VnUInt32 v = (VnUInt32(p[2]) << 16) | (VnUInt32(p[1]) << 8) | p[0];
        VnRasterUnlock(raster);
        return v;
    }

    void Indexed(const std::string &name, int w, int h, int r, int g, int b) { Solid(name, w, h, r, g, b, ".tqp"); }
    // Every texel of a level of a palettised raster through its palette must
    // be entry (x + y) % 4 of the level's own file, give or take the
    // quantiser's rounding.
    static void ExpectLevelColours(VnRaster *raster, VnInt32 level, int red, int green, int blue)
    {
        const VnUInt8 *p = VnRasterLockPalette(raster, vnRASTERLOCKREAD);
        ASSERT_NE(p, nullptr);
        VnRGBA palette[256];
        // The palette is copied while it is locked, because the pointer can't be relied on after
        // the unlock.
        std::memcpy(palette, p, sizeof(palette));
        VnRasterUnlockPalette(raster);
        const VnUInt8 *pixels = VnRasterLock(raster, static_cast<VnUInt8>(level), vnRASTERLOCKREAD);
        ASSERT_NE(pixels, nullptr);
        // While a level is locked the raster reports that level's width, height and stride.
        // Reading them after the lock keeps the loops inside the level, such as 2 x 2 for level 1
        // of a 4 x 4 raster.
        for (VnInt32 y = 0; y < VnRasterGetHeight(raster); ++y)
            for (VnInt32 x = 0; x < VnRasterGetWidth(raster); ++x)
            {
                const VnRGBA c = palette[pixels[y * VnRasterGetStride(raster) + x]];
                const int entry = (x + y) % 4;
                EXPECT_NEAR(c.red, red + 8 * entry, 1) << level << " " << x << "," << y;
                EXPECT_NEAR(c.green, green, 1);
                EXPECT_NEAR(c.blue, blue, 1);
                EXPECT_EQ(c.alpha, 255);
            }
        VnRasterUnlock(raster);
    }
    // The driver's own conversion is in place, not the stand-ins.
    static void ExpectDriverConversion()
    {
        // If the test helpers' own conversion functions were installed, the palette tests would
        // pass or fail without running the driver's code.
        EXPECT_NE(vnInstance->stdFunc[vnSTANDARDRASTERSETIMAGE],
                  static_cast<VnStandardFunction>(texturetest::SetFromImage));
        EXPECT_NE(vnInstance->stdFunc[vnSTANDARDIMAGEFINDRASTERFORMAT],
                  static_cast<VnStandardFunction>(texturetest::FindRasterFormat));
    }

    std::string folder;
    std::vector<std::string> files;
};
} // namespace

TEST_F(TextureRead, APlainReadMakesATextureOfTheImage)
{
    Solid("sign", 8, 4, 10, 20, 30);
    VnTexture *t = VnTextureRead("sign", nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "sign");
    // No mask was asked for, and the texture holds an empty string for it.
    EXPECT_STREQ(t->mask, "");
    EXPECT_EQ(t->filterMode, vnFILTERNEAREST);
    // Both halves are 1, the same addressing for U and V.
    EXPECT_EQ(t->addressing, 0x11);
    EXPECT_EQ(t->dict, VnTexDictionaryGetCurrent());
    ASSERT_NE(t->raster, nullptr);
    EXPECT_EQ(VnRasterGetWidth(t->raster), 8);
    EXPECT_EQ(VnRasterGetNumLevels(t->raster), 1);
    EXPECT_EQ(Texel(t->raster, 0), 0x0A141Eu);
    VnTextureDestroy(t);
    EXPECT_EQ(VnTextureRead("nothing", nullptr), nullptr);
}

TEST_F(TextureRead, MipmappingReadsEachLevelFromItsOwnFile)
{
    Solid("tyre", 8, 8, 200, 0, 0);
    Solid("tyrem1", 4, 4, 0, 200, 0);
    Solid("tyrem2", 2, 2, 0, 0, 200);
    Solid("tyrem3", 3, 3, 50, 60, 70); // another size: resampled to 1 x 1
    VnTextureSetMipmapping(1);
    VnTexture *t = VnTextureRead("tyre", nullptr);
    ASSERT_NE(t, nullptr);
    // The sizes 8, 4, 2 and 1 make four levels. Each file has its own colour, so a level filled
    // from the wrong file, or scaled down from level 0, would show.
    ASSERT_EQ(VnRasterGetNumLevels(t->raster), 4);
    EXPECT_EQ(Texel(t->raster, 0), 0xC80000u);
    EXPECT_EQ(Texel(t->raster, 1), 0x00C800u);
    EXPECT_EQ(Texel(t->raster, 2), 0x0000C8u);
    EXPECT_EQ(Texel(t->raster, 3), 0x323C46u);
    VnTextureDestroy(t);
}

TEST_F(TextureRead, AMissingLevelFileFailsTheReadAndLeavesNothing)
{
    Solid("cone", 8, 8, 1, 2, 3);
    Solid("conem1", 4, 4, 1, 2, 3);
    VnTextureSetMipmapping(1);
    // The count is taken before the read, so whatever the failed attempt created on the device
    // must have been released again. Level 1 has a file and level 2 has none, so the failure comes
    // partway through the levels.
    const UINT before = _vnD3D9Device->liveObjects;
    EXPECT_EQ(VnTextureRead("cone", nullptr), nullptr);
    EXPECT_EQ(_vnD3D9Device->liveObjects, before);
    TakeError();
}

TEST_F(TextureRead, AutomaticMipmappingReadsTheBaseImageOnly)
{
    Solid("fence", 8, 8, 9, 9, 9);
    VnTextureSetMipmapping(1);
    VnTextureSetAutoMipmapping(1);
    VnTexture *t = VnTextureRead("fence", nullptr);
    ASSERT_NE(t, nullptr);
    // No file exists for the lower levels, so a read that looked for one would have failed above.
    EXPECT_EQ(VnRasterGetFormat(t->raster) & (vnRASTERFORMATMIPMAP | vnRASTERFORMATAUTOMIPMAP),
              vnRASTERFORMATMIPMAP | vnRASTERFORMATAUTOMIPMAP);
    EXPECT_EQ(Texel(t->raster, 0), 0x090909u);
    VnTextureDestroy(t);
}

TEST_F(TextureRead, TheDefaultGeneratorFillsTheLowerLevelsFromTheImage)
{
    VnRaster *raster =
        VnRasterCreate(8, 8, 32, vnRASTERTYPETEXTURE | vnRASTERFORMAT888 | vnRASTERFORMATMIPMAP);
    ASSERT_NE(raster, nullptr);
    VnImage *image = VnImageCreate(8, 8, 32);
    ASSERT_TRUE(VnImageAllocatePixels(image));
    // The flat index over 64 pixels relies on rows without padding, which holds for 8 pixels of 4
    // bytes.
    for (int i = 0; i < 64; ++i)
        reinterpret_cast<VnRGBA *>(image->pixels)[i] = VnRGBA{40, 80, 120, 255};
    EXPECT_TRUE(VnTextureRasterGenerateMipmaps(raster, image));
    // The image has a single colour, so averaging can't change it and every lower level must show
    // exactly 40, 80, 120, which is 0x285078. Level 0 isn't checked here.
    for (VnInt32 level = 1; level < 4; ++level)
        EXPECT_EQ(Texel(raster, level), 0x285078u) << level;
    EXPECT_EQ(VnRasterGetFormat(raster) & vnRASTERFORMATAUTOMIPMAP, 0);
    VnImageDestroy(image);
    VnRasterDestroy(raster);
}

TEST_F(TextureRead, AnIndexedImageBecomesAPalettisedTextureWithItsOwnPalette)
{
    ExpectDriverConversion();
    Indexed("gate", 4, 4, 100, 50, 25);
    VnTexture *t = VnTextureRead("gate", nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(VnRasterGetFormat(t->raster) & vnRASTERFORMATPAL8, 0);
    // One image that has a palette keeps it: the entries and indices as read.
    const VnUInt8 *palette = VnRasterLockPalette(t->raster, vnRASTERLOCKREAD);
    ASSERT_NE(palette, nullptr);
    for (int i = 0; i < 4; ++i)
    {
        // Palette entries are four bytes with red first, unlike the texels of an 888 raster, where
        // blue comes first.
        EXPECT_EQ(palette[4 * i], 100 + 8 * i);
        EXPECT_EQ(palette[4 * i + 1], 50);
    }
    VnRasterUnlockPalette(t->raster);
    ExpectLevelColours(t->raster, 0, 100, 50, 25);
    VnTextureDestroy(t);
}

TEST_F(TextureRead, PalettisedMipLevelsShareOneQuantisedPalette)
{
    ExpectDriverConversion();
    Indexed("post", 4, 4, 100, 50, 25);
    Indexed("postm1", 2, 2, 10, 200, 30);
    Indexed("postm2", 1, 1, 60, 60, 200);
    // The three files bring three different palettes, but the raster has room for one, so the
    // levels must be quantised together. Their pixels use 4, 3 and 1 colours, 8 in all, which fit
    // easily in 256 entries; that is why a tolerance of 1 is enough.
    VnTextureSetMipmapping(1);
    VnTexture *t = VnTextureRead("post", nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(VnRasterGetFormat(t->raster) & vnRASTERFORMATPAL8, 0);
    ASSERT_EQ(VnRasterGetNumLevels(t->raster), 3);
    ExpectLevelColours(t->raster, 0, 100, 50, 25);
    ExpectLevelColours(t->raster, 1, 10, 200, 30);
    ExpectLevelColours(t->raster, 2, 60, 60, 200);
    VnTextureDestroy(t);
}

TEST_F(TextureRead, ANameLongerThanThePathBufferIsCutAndStillRead)
{
    // The first 255 characters name a real file (with its extension) in a
    // sub-folder; the rest is cut away, with the truncation recorded.
    const std::string dir(200, 'd');
    const std::string base = dir + "/" + std::string(50, 'k');
    const std::string kept = base + ".tqv";
    // 200 characters, a slash, 50 more and the 4 of the extension make 255. With the terminator
    // that fills a buffer of 256.
    ASSERT_EQ(kept.size(), 255u);
    ASSERT_EQ(mkdir((folder + "/" + dir).c_str(), 0700), 0);
    Solid(base, 4, 4, 1, 2, 3);
    TakeError();
    // The name passed has 300 characters; the 45 z's are what the cut removes. The extension lies
    // within the part that is kept, so the right reader can still be chosen.
    VnTexture *t = VnTextureRead((kept + std::string(45, 'z')).c_str(), nullptr);
    EXPECT_EQ(TakeError().errorCode, vnERRORSTRINGTRUNCATED);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Texel(t->raster, 0), 0x010203u);
    VnTextureDestroy(t);
    // The file must go before its sub-folder can be removed, and the sub-folder before TearDown
    // can remove the main one. The list is cleared because its only file is already gone.
    unlink((folder + "/" + kept).c_str());
    files.clear();
    rmdir((folder + "/" + dir).c_str());
}
