// The particle kinds' textures and the tractor's exhaust stack read back.
#include <gtest/gtest.h>

#include <string>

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
    void RegisterPlugins() override { ASSERT_TRUE(VpUserDataPluginAttach()); }
    void SetUp() override
    {
        ASSERT_TRUE(Sample().ok) << Sample().tree.error;
        WorldEngine::SetUp();
    }
};

TEST_F(QvdataParticles, EveryKindTextureIsWhiteAndOpaqueInItsCentre)
{
    ASSERT_EQ(qvdata::ParticleTextureNames().size(), 22u);
    for (const std::string &name : qvdata::ParticleTextureNames())
    {
        const std::string path = Sample().Path("Data/Textures/particles/" + name + ".png");
        VnImage *image = VtPNGImageRead(path.c_str());
        ASSERT_NE(image, nullptr) << name;
        const bool atlas = name == "metals" || name == "balcony";
        EXPECT_EQ(image->width, atlas ? 128 : 64) << name;
        EXPECT_EQ(image->height, atlas ? 32 : 64) << name;
        ASSERT_EQ(image->depth, 32) << name;
        // The centre of the picture, and of each atlas cell.
        std::vector<int> centres = atlas ? std::vector<int>{16, 49, 81} : std::vector<int>{32};
        for (int cx : centres)
            for (int y = image->height / 2 - 4; y < image->height / 2 + 4; ++y)
                for (int x = cx - 3; x < cx + 3; ++x)
                {
                    const VnRGBA *px = reinterpret_cast<const VnRGBA *>(image->pixels + size_t(y) * image->stride) + x;
                    ASSERT_EQ(px->red + px->green + px->blue + px->alpha, 4 * 255) << name << " " << x << "," << y;
                }
        const VnRGBA *corner = reinterpret_cast<const VnRGBA *>(image->pixels);
        EXPECT_EQ(corner->alpha, name == "blank" ? 255 : 0) << name;
        VnImageDestroy(image);
    }
}

TEST_F(QvdataParticles, TheTractorsExhaustStackFollowsItsBodyAndIsTagged)
{
    VpClump *clump = worldtest::ReadChunk(qvdatatest::ReadFile(Sample().Path(std::string(qvdata::kTractorFolder) + "/Car.dff")),
                                          vpCHUNKCLUMP, [](VnStream *s) { return VpClumpStreamRead(s); });
    ASSERT_NE(clump, nullptr);
    std::vector<VpAtomic *> atomics;
    VpClumpForAllAtomics(
        clump,
        [](VpAtomic *a, void *d) {
            static_cast<std::vector<VpAtomic *> *>(d)->push_back(a);
            return a;
        },
        &atomics);
    ASSERT_GE(atomics.size(), 2u);
    auto name = [](VpAtomic *a) {
        VpUserDataArray *array = VnFrameGetUserDataArray(VpAtomicGetFrame(a), 0);
        const char *n = array ? VpUserDataArrayGetString(array, 0) : nullptr;
        return std::string(n ? n : "");
    };
    EXPECT_EQ(name(atomics[0]), "MainBody");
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
    EXPECT_GT(m->pos.y + qvdata::kTractorOriginY, 3.0f);
    VpClumpDestroy(clump);
}
} // namespace
