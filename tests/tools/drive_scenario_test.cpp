// The scenario "drive" on the generated tree, run as the play runner runs
// its first mode: 1/30 s frames until it finishes, every check holding.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/tools/generated_level_support.h"
#include "tools/qvplay/scenarios/DriveScenario.h"

namespace
{
class DriveScenarioRun : public qvdatatest::GeneratedLevel
{
};

TEST_F(DriveScenarioRun, TheTractorDrivesBrakesTurnsAndCruisesWithinItsChecks)
{
    char arg0[] = "drive";
    char *argv[] = {arg0};
    InteractionMode *mode = CreateDriveScenario(manager, 1, argv);
    auto *drive = static_cast<DriveScenario *>(mode);
    ASSERT_EQ(mode->OnActivate(), 1);
    int frames = 0;
    while (mode->Update(1.0f / 30.0f) != kModeFinished && frames < 30 * 300)
        ++frames;
    const DriveReport &r = drive->Report();
    for (const std::string &f : drive->Failures())
        ADD_FAILURE() << f;
    EXPECT_EQ(drive->ExitCode(), 0);
    EXPECT_GT(r.timeTo[2], 0.0f);
    EXPECT_GE(r.shifts.size(), 5u);
    EXPECT_GT(r.highTop, r.lowTop - 1.0f);
    EXPECT_LT(r.handDistance, r.rampDistance);
    EXPECT_GT(r.yawRate, 0.0f);
    EXPECT_LE(r.cruiseError, 2.0f);
    mode->OnDeactivate();
    delete mode;
}
} // namespace
