// The viewer's rig effects on the generated tractor: exhaust from its stack
// at every emission tick, tyre smoke from its rear wheels while they skid.
#include <gtest/gtest.h>

#include "effects/Particle.h"
#include "effects/ParticleSource.h"
#include "tests/framework/level_support.h"
#include "tests/tools/qvdata_support.h"
#include "tools/qvviewer/ViewerEffects.h"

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
} // namespace
