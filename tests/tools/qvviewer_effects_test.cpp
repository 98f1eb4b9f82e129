// The viewer's rig effects on the generated tractor: exhaust from its stack
// at every emission tick, tyre smoke from its rear wheels while they skid;
// the wreck of the rig and the storefront's blast.
#include <gtest/gtest.h>

#include <cstdio>

#include "effects/Particle.h"
#include "effects/ParticleSource.h"
#include "tests/framework/level_support.h"
#include "tests/tools/qvdata_support.h"
#include "tools/qvviewer/ViewerEffects.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/png/vtpng.h"

namespace
{
using qvdatatest::Sample;

class ViewerEffects : public leveltest::Level
{
  protected:
    // The tree is made before the fixture's engine starts.
    void SetUp() override
    {
        ASSERT_TRUE(Sample().ok) << Sample().tree.error;
        leveltest::Level::SetUp();
    }
};

TEST_F(ViewerEffects, TheStackSmokesAndSkiddingRearWheelsLeaveTyreSmoke)
{
    VpClump *tractor = worldtest::ReadChunk(qvdatatest::ReadFile(Sample().Path(std::string(qvdata::kTractorFolder) + "/Car.dff")),
                                            vpCHUNKCLUMP, [](VnStream *s) { return VpClumpStreamRead(s); });
    ASSERT_NE(tractor, nullptr);
    VnFrameUpdateObjects(VpClumpGetFrame(tractor));
    SCENE scene;
    ASSERT_EQ(scene.Create(nullptr, 0, 0, 0, 0, 0, nullptr, 1), 1);
    ParticleSetup(&scene);
    ParticleEmissionTimer = 0.075f;
    {
        viewer::RigEffects fx;
        ASSERT_TRUE(fx.Attach(tractor));
        EXPECT_TRUE(Logged("Viewer: exhaust on the stack, 4 rear wheels"));
        ASSERT_EQ(AttachedSources.count, 1);
        int ticks = 0;
        for (int frame = 0; frame < 12; ++frame)
        {
            fx.SetSkidding(frame >= 6);
            fx.Update(1.0f / 30.0f);
            ticks += fx.Skidding() && ParticleEmissionTick();
            ParticleUpdateAll(&scene, 1.0f / 30.0f);
        }
        EXPECT_GT(ParticleKindAt(39)->live.count, 0);
        EXPECT_GT(ticks, 0);
        EXPECT_EQ(ParticleKindAt(0)->live.count, 4 * ticks);
        // The source goes with the tractor.
        EffectsForgetOwner(tractor);
        EXPECT_EQ(AttachedSources.count, 0);
    }
    ParticleDestroyAll();
    VpClumpDestroy(tractor);
}

TEST_F(ViewerEffects, XWrecksTheTractorOnceAndBlowsUpTheStorefrontAheadOfIt)
{
    auto read = [](const std::string &relative) {
        return worldtest::ReadChunk(qvdatatest::ReadFile(Sample().Path(relative)), vpCHUNKCLUMP,
                                    [](VnStream *s) { return VpClumpStreamRead(s); });
    };
    VpClump *tractor = read(std::string(qvdata::kTractorFolder) + "/Car.dff");
    VpClump *trailer = read(std::string(qvdata::kTrailerFolder) + "/Trailer.dff");
    ASSERT_TRUE(tractor && trailer);
    SCENE scene;
    ASSERT_EQ(scene.Create(nullptr, 0, 0, 0, 0, 0, nullptr, 1), 1);
    // The kinds with the sample's pictures.
    ASSERT_TRUE(VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite));
    std::snprintf(manager->texturesFolder, kManagerFolder, "%s", Sample().Path("Data/Textures").c_str());
    ParticleSetup(&scene);
    const std::string front = Sample().Path(qvdata::kStorefrontModel);
    {
        viewer::RigEffects fx;
        ASSERT_TRUE(fx.Wreck(&scene, tractor, trailer, front.c_str()));
        EXPECT_FALSE(fx.Wreck(&scene, tractor, trailer, front.c_str())) << "once";
        // The rig's wreck and the building's, the flash, sixteen delayed blasts.
        ASSERT_EQ(ParticleKindAt(31)->live.count, 2);
        EXPECT_EQ(ParticleKindAt(31)->live.data[0]->clump, tractor);
        EXPECT_EQ(ParticleKindAt(31)->live.data[0]->secondClump, trailer);
        EXPECT_EQ(ParticleKindAt(23)->live.count, 1);
        EXPECT_EQ(ParticleKindAt(37)->live.count, 16);
        EXPECT_TRUE(Logged("Viewer: the storefront blows up at"));
        fx.Detach();
        // The building's wreck went with the storefront; the rig's ends at
        // the next update, its owner word down.
        EXPECT_EQ(ParticleKindAt(31)->live.count, 1);
        ParticleUpdateAll(&scene, 0.01f);
        EXPECT_EQ(ParticleKindAt(31)->live.count, 0);
        EXPECT_TRUE(Logged("Rezzing clump"));
        // No storefront: the rig is wrecked all the same.
        viewer::RigEffects other;
        EXPECT_TRUE(other.Wreck(&scene, tractor, nullptr, "nowhere.dff"));
        EXPECT_TRUE(Logged("Viewer: no storefront at nowhere.dff"));
        other.Detach();
    }
    ParticleDestroyAll();
    VpClumpDestroy(tractor);
    VpClumpDestroy(trailer);
}
} // namespace
