// The particle kinds' textures and the tractor's exhaust stack read back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/tools/qvdata_support.h"
#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/png/vtpng.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"

namespace
{
using qvdatatest::Sample;

class QvdataParticles : public worldtest::WorldEngine
{
  protected:
    // The tags are user data on geometries and frames, so the user data plugin has to be attached
    // before a clump is read.
    void RegisterPlugins() override { ASSERT_TRUE(VpUserDataPluginAttach()); }
    void SetUp() override
    {
        // A failed assertion here returns before the engine starts and keeps the test body from
        // running, so a tree that was not generated is reported by its own error.
        ASSERT_TRUE(Sample().ok) << Sample().tree.error;
        WorldEngine::SetUp();
    }
};

TEST_F(QvdataParticles, EveryKindTextureIsWhiteAndOpaqueInItsCentre)
{
    // The count is pinned because the loop below takes its names from the same list: a name
    // dropped from the list would otherwise just go unchecked.
    ASSERT_EQ(qvdata::ParticleTextureNames().size(), 22u);
    for (const std::string &name : qvdata::ParticleTextureNames())
    {
        const std::string path = Sample().Path("Data/Textures/particles/" + name + ".png");
        VnImage *image = VtPNGImageRead(path.c_str());
        ASSERT_NE(image, nullptr) << name;
        // Two names hold a row of cells in a 128 x 32 picture; the others are single 64 x 64
        // pictures.
        const bool atlas = name == "metals" || name == "balcony";
        EXPECT_EQ(image->width, atlas ? 128 : 64) << name;
        EXPECT_EQ(image->height, atlas ? 32 : 64) << name;
        // Fatal, unlike the size checks, because the pixels are read below as four-byte VnRGBA
        // values.
        ASSERT_EQ(image->depth, 32) << name;
        // The centre of the picture, and of each atlas cell.
        std::vector<int> centres = atlas ? std::vector<int>{16, 49, 81} : std::vector<int>{32};
        // The block tested is 6 wide and 8 high. For a single picture that is x 29 to 34 and y 28
        // to 35; for the first atlas cell, x 13 to 18 and y 12 to 19.
        for (int cx : centres)
            for (int y = image->height / 2 - 4; y < image->height / 2 + 4; ++y)
                for (int x = cx - 3; x < cx + 3; ++x)
                {
                    // The stride counts bytes, so the row is found on the byte pointer and only
                    // then is x added in whole pixels.
                    const VnRGBA *px = reinterpret_cast<const VnRGBA *>(image->pixels + size_t(y) * image->stride) + x;
                    // A channel is at most 255, so the sum reaches 1020 only when all four are
                    // full; one comparison covers both white and opaque.
                    ASSERT_EQ(px->red + px->green + px->blue + px->alpha, 4 * 255) << name << " " << x << "," << y;
                }
        const VnRGBA *corner = reinterpret_cast<const VnRGBA *>(image->pixels);
        // The first pixel is the top left corner. The pictures fade to clear there, except
        // "blank", which is opaque up to its corner.
        EXPECT_EQ(corner->alpha, name == "blank" ? 255 : 0) << name;
        VnImageDestroy(image);
    }
}

TEST_F(QvdataParticles, TheCoronaAndShadowTexturesHaveTheirShapes)
{
    // Hands back an image the caller must destroy, or null when the file did not read; the three
    // results are checked together before use.
    auto read = [&](const char *name) {
        return VtPNGImageRead(Sample().Path(std::string("Data/Textures/particles/") + name + ".png").c_str());
    };
    // Returns a copy of the pixel. Nothing checks x and y, so they must lie inside the image.
    auto at = [](VnImage *image, int x, int y) {
        return *(reinterpret_cast<const VnRGBA *>(image->pixels + size_t(y) * image->stride) + x);
    };
    VnImage *glow = read("corona"), *mask = read("coronam"), *rect = read("shadowrect");
    ASSERT_TRUE(glow && mask && rect);
    // White in its 4 x 4 centre, dark and clear in the corners; the mask is its
    // alpha as grey.
    for (int y = 30; y < 34; ++y)
        for (int x = 30; x < 34; ++x)
            EXPECT_EQ(at(glow, x, y).red + at(glow, x, y).alpha, 2 * 255);
    EXPECT_EQ(at(glow, 0, 0).alpha, 0);
    // Samples along the middle row from the left edge towards the centre. Red equal to alpha means
    // the glow darkens at the rate it fades, and the mask must carry that same value.
    for (int x : {0, 10, 20, 28})
    {
        EXPECT_EQ(at(mask, x, 32).red, at(glow, x, 32).alpha) << x;
        EXPECT_EQ(at(glow, x, 32).red, at(glow, x, 32).alpha) << x;
    }
    EXPECT_LT(at(glow, 10, 32).alpha, at(glow, 20, 32).alpha);
    // Black throughout; opaque inside its outer eighth, clear at the edge.
    EXPECT_EQ(at(rect, 32, 32).alpha, 255);
    // An eighth of 64 is 8 pixels, so x = 8 is the first column that must be opaque and x = 4 lies
    // halfway up the ramp.
    EXPECT_EQ(at(rect, 8, 32).alpha, 255);
    EXPECT_EQ(at(rect, 0, 32).alpha, 0);
    EXPECT_LT(at(rect, 4, 32).alpha, 255);
    // Channels cannot be negative, so a zero sum means both are zero: red in the opaque middle,
    // green in the fading border.
    EXPECT_EQ(at(rect, 32, 32).red + at(rect, 4, 32).green, 0);
    for (VnImage *i : {glow, mask, rect})
        VnImageDestroy(i);
}

TEST_F(QvdataParticles, EveryVehicleAtomicAfterTheBodyNamesItselfAndTheLampsTheirCoronas)
{
    // The expected number of atomics for each tag name, keyed by the first string of the tag.
    struct Case
    {
        std::string file;
        std::map<std::string, int> lamps;
    };
    const Case cases[] = {
        {std::string(qvdata::kTractorFolder) + "/Car.dff",
         {{"headcorona", 2}, {"brakecorona", 2}, {"reversecorona", 1}, {"fogcorona", 1}, {"exhaust", 1}}},
        {std::string(qvdata::kTrailerFolder) + "/Trailer.dff", {{"brakecorona", 2}}},
    };
    for (const Case &c : cases)
    {
        VpClump *clump = worldtest::ReadChunk(qvdatatest::ReadFile(Sample().Path(c.file)), vpCHUNKCLUMP,
                                              [](VnStream *s) { return VpClumpStreamRead(s); });
        ASSERT_NE(clump, nullptr) << c.file;
        const std::vector<VpAtomic *> atomics = qvdatatest::AtomicList(clump);
        std::map<std::string, int> lamps;
        int untagged = 0;
        for (VpAtomic *a : atomics)
        {
            VpGeometry *g = a->geometry;
            // Anything but exactly one array counts as untagged, so an atomic that lost its tag,
            // or gained a second, raises the count above the one allowed for the body.
            if (VpUserDataGetArrayCount(vpUSERDATAGEOMETRY, g) != 1)
            {
                ++untagged; // the body only
                continue;
            }
            VpUserDataArray *tag = VpUserDataGetArray(vpUSERDATAGEOMETRY, g, 0);
            // Checked before the strings are fetched, since elements 0 and 2 are read below.
            ASSERT_EQ(VpUserDataArrayGetNumElements(tag), 3) << c.file;
            const std::string first = VpUserDataArrayGetString(tag, 0);
            // Other names are left out of the tally, though their tags must still have three
            // strings and end in "0".
            if (first.find("corona") != std::string::npos || first == "exhaust")
                ++lamps[first];
            EXPECT_STREQ(VpUserDataArrayGetString(tag, 2), "0");
        }
        EXPECT_EQ(untagged, 1) << c.file;
        // Whole maps are compared, so a missing lamp, an extra one or an unexpected corona name
        // fails alike.
        EXPECT_EQ(lamps, c.lamps) << c.file;
        VpClumpDestroy(clump);
    }
}

TEST_F(QvdataParticles, TheTractorsExhaustStackFollowsItsBodyAndIsTagged)
{
    VpClump *clump = worldtest::ReadChunk(qvdatatest::ReadFile(Sample().Path(std::string(qvdata::kTractorFolder) + "/Car.dff")),
                                          vpCHUNKCLUMP, [](VnStream *s) { return VpClumpStreamRead(s); });
    ASSERT_NE(clump, nullptr);
    const std::vector<VpAtomic *> atomics = qvdatatest::AtomicList(clump);
    ASSERT_GE(atomics.size(), 2u);
    // Gives the first string of the frame's first user data array, or an empty string when either
    // is absent, so that an unnamed frame fails the comparison instead of crashing.
    auto name = [](VpAtomic *a) {
        VpUserDataArray *array = VnFrameGetUserDataArray(VpAtomicGetFrame(a), 0);
        const char *n = array ? VpUserDataArrayGetString(array, 0) : nullptr;
        return std::string(n ? n : "");
    };
    EXPECT_EQ(name(atomics[0]), "MainBody");
    // Fatal because the tag and matrix checks below take atomic 1 to be the stack; the order of
    // the atomics is part of what is tested.
    ASSERT_EQ(name(atomics[1]), "Exhaust");
    VpGeometry *g = atomics[1]->geometry;
    ASSERT_EQ(VpUserDataGetArrayCount(vpUSERDATAGEOMETRY, g), 1);
    VpUserDataArray *tag = VpUserDataGetArray(vpUSERDATAGEOMETRY, g, 0);
    ASSERT_EQ(VpUserDataArrayGetNumElements(tag), 3);
    EXPECT_STREQ(VpUserDataArrayGetString(tag, 0), "exhaust");
    EXPECT_STREQ(VpUserDataArrayGetString(tag, 1), "0");
    EXPECT_STREQ(VpUserDataArrayGetString(tag, 2), "0");
    // Turned as the tractor: the pipe's at-axis points forward, its mouth
    // behind the cab, over 3 above the road (the origin is at the middle of
    // the tractor's height).
    const VnMatrix *m = VnFrameGetMatrix(VpAtomicGetFrame(atomics[1]));
    EXPECT_FLOAT_EQ(m->at.z, 1.0f);
    // The frame's height is measured from the model's origin, so the origin's own height is added
    // to get the height above the road.
    EXPECT_GT(m->pos.y + qvdata::kTractorOriginY, 3.0f);
    VpClumpDestroy(clump);
}
} // namespace
