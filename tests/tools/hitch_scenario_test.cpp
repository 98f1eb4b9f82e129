// The scenario "hitch" on the generated tree, run as the play runner runs
// its first mode: 1/30 s frames until it finishes, every check holding.
#include <gtest/gtest.h>

#include "tests/tools/generated_level_support.h"
#include "tools/qvplay/scenarios/HitchScenario.h"

namespace
{
class HitchScenarioRun : public qvdatatest::GeneratedLevel
{
};

TEST_F(HitchScenarioRun, TheRigHitchesHaulsUnhitchesAndJackknifesWithinItsChecks)
{
    char arg0[] = "hitch";
    char *argv[] = {arg0};
    InteractionMode *mode = CreateHitchScenario(manager, 1, argv);
    auto *hitch = static_cast<HitchScenario *>(mode);
    ASSERT_EQ(mode->OnActivate(), 1);
    int frames = 0;
    while (mode->Update(1.0f / 30.0f) != kModeFinished && frames < 30 * 300)
        ++frames;
    const HitchReport &r = hitch->Report();
    for (const std::string &f : hitch->Failures())
        ADD_FAILURE() << f;
    EXPECT_EQ(hitch->ExitCode(), 0);
    EXPECT_GE(r.hitchGap, 0.0f);
    EXPECT_LE(r.hitchGap, 2.0f);
    EXPECT_LT(r.maxGap, 0.3f);
    EXPECT_GT(r.minR, 0.85f);
    EXPECT_EQ(r.haulDamage, 0.0f);
    EXPECT_EQ(r.standElements, 2);
    EXPECT_GE(r.parkedCreep, 0.0f);
    EXPECT_LT(r.parkedCreep, 0.05f);
    EXPECT_GE(r.jackknifeAdded, 100.0f);
    mode->OnDeactivate();
    delete mode;
}
} // namespace
