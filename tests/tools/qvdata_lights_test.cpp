// The sun's, the flare's and the skid marks' textures read back: where they
// are opaque and where clear is what the flare and the marks are drawn by;
// the sky box is prelit only.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/qvdata_support.h"
#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/png/vtpng.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"

namespace
{
using qvdatatest::Sample;

// Checks generated assets through the engine's own readers: PNG textures by probing texels, the
// sky box by the flags of its geometry. SetUp stops the test if the sample data could not be
// produced, before the engine starts. The texture tests get an image from Read, look at texels
// through At and then destroy the image. The sky box test reads a clump from its file's bytes,
// visits its atomics and destroys it.
class QvdataLights : public worldtest::WorldEngine
{
  protected:
    void RegisterPlugins() override { ASSERT_TRUE(VpUserDataPluginAttach()); }
    void SetUp() override
    {
        ASSERT_TRUE(Sample().ok) << Sample().tree.error;
        WorldEngine::SetUp();
    }
    // The caller owns the image and must destroy it. The checks are EXPECTs because a fatal ASSERT
    // cannot return from a function with a value, so null reaches the caller, which has to test
    // it.
    VnImage *Read(const std::string &name)
    {
        VnImage *image =
            VtPNGImageRead(Sample().Path("Data/Textures/particles/" + name + ".png").c_str());
        EXPECT_NE(image, nullptr) << name;
        if (image)
        {
            EXPECT_EQ(image->width, 64) << name;
            EXPECT_EQ(image->height, 64) << name;
            EXPECT_EQ(image->depth, 32) << name;
        }
        return image;
    }
    // Rows are stride bytes apart, so the row offset is added in bytes before the cast and x then
    // counts whole texels. This holds only for 32-bit images, and x and y are not range checked.
    static const VnRGBA &At(const VnImage *image, int x, int y)
    {
        return reinterpret_cast<const VnRGBA *>(image->pixels + size_t(y) * image->stride)[x];
    }
};

TEST_F(QvdataLights, TheFlareTexturesAreWhiteWithTheirShapesInAlpha)
{
    struct Probe
    {
        int x, y;
        // Both bounds are inclusive; equal ones demand an exact alpha.
        int minAlpha, maxAlpha;
    };
    const struct
    {
        const char *name;
        std::vector<Probe> probes;
    } cases[] = {
        {"sun", {{32, 32, 255, 255}, {32, 10, 255, 255}, {32, 0, 0, 30}, {0, 0, 0, 0}}},
        // Clear inside 0.6 of the radius (19 texels), a band beyond.
        {"sunring", {{32, 32, 0, 0}, {32, 15, 0, 0}, {32, 10, 200, 255}, {32, 2, 0, 0}}},
        {"suncircle", {{32, 32, 250, 255}, {32, 16, 120, 220}, {0, 0, 0, 0}}},
        // The flood's opaque centre, 8 x 8 texels, and its faint glow.
        {"sunflood", {{28, 28, 255, 255}, {35, 35, 255, 255}, {27, 32, 1, 130}, {0, 0, 0, 0}}},
    };
    for (const auto &c : cases)
    {
        VnImage *image = Read(c.name);
        ASSERT_NE(image, nullptr);
        for (const Probe &p : c.probes)
        {
            const VnRGBA &px = At(image, p.x, p.y);
            // A channel is at most 255, so the sum reaches 765 only if all three are full, even
            // where alpha is 0.
            EXPECT_EQ(px.red + px.green + px.blue, 3 * 255) << c.name;
            EXPECT_GE(px.alpha, p.minAlpha) << c.name << " " << p.x << "," << p.y;
            EXPECT_LE(px.alpha, p.maxAlpha) << c.name << " " << p.x << "," << p.y;
        }
        VnImageDestroy(image);
    }
}

TEST_F(QvdataLights, TheSkidMarkIsBlackOpaqueAcrossItsMiddleHalfAndAlikeAlongIt)
{
    VnImage *image = Read("skidmark");
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const VnRGBA &px = At(image, x, y);
            ASSERT_EQ(px.red + px.green + px.blue, 0);
            // Column 0 is the reference for its row: x runs along the mark, y across it.
            ASSERT_EQ(px.alpha, At(image, 0, y).alpha) << "the mark changes along its length";
            if (y >= 16 && y < 48)
            {
                ASSERT_EQ(px.alpha, 255) << y;
            }
        }
    // One column is enough here, since the loop has shown each row to be uniform.
    EXPECT_LT(At(image, 0, 0).alpha, 20);
    EXPECT_LT(At(image, 0, 63).alpha, 20);
    VnImageDestroy(image);
}

TEST_F(QvdataLights, TheSkyBoxIsPrelitOnly)
{
    VpClump *clump = worldtest::ReadChunk(
        qvdatatest::ReadFile(Sample().Path("Data/Models/Skybox/Day/SkyBox.dff")), vpCHUNKCLUMP,
        [](VnStream *s) { return VpClumpStreamRead(s); });
    ASSERT_NE(clump, nullptr);
    VpClumpForAllAtomics(
        clump,
        [](VpAtomic *a, void *)
        {
            const VnUInt32 flags = VpGeometryGetFlags(VpAtomicGetGeometry(a));
            EXPECT_TRUE(flags & vpGEOMETRYPRELIT);
            EXPECT_FALSE(flags & vpGEOMETRYLIGHT);
            return a;
        },
        nullptr);
    VpClumpDestroy(clump);
}
} // namespace
