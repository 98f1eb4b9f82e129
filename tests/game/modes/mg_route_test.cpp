// The parade route: its record and fixed set-up, the points passed one
// after the other with the trailer coupled, the fee and the profile's
// entries at the last, the money kept only for a completed parade, the
// panels, and the retry from point 0 with the full clock and tank.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/GameFlow.h"
#include "framework/KeyMapper.h"
#include "menus/MenuServices.h"
#include "modes/MgRoute.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/triggers/Delivery.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "tests/game/modes/game_mode_support.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/2d/vt2d.h"
#include "vnsdk/tool/png/vtpng.h"

namespace
{
// Makes StampEnded callable from the tests, so a panel can be reached without playing its stamp.
// g_manager must be set before construction.
class TestParade : public MGROUTE
{
  public:
    TestParade() : MGROUTE(g_manager, 0, 10) {}
    using MGROUTE::StampEnded;
};

// Owns the mode through a raw pointer that ReleaseMode deletes. Tests of the running parade begin
// with Started; the set-up test activates the mode itself to see the state before the job starts.
class MgRouteTest : public gamemodetest::JobLevel
{
  protected:
    MgRouteTest() : JobLevel(4, 4, "MG") {}
    void ReleaseMode() override
    {
        delete mode;
        mode = nullptr;
    }
    // The order matters: activation builds the level and leaves input blocked, so the block is
    // lifted before StartJob, which moves the stage from -1 to point 0.
    TestParade *Started()
    {
        mode = new TestParade();
        EXPECT_EQ(mode->OnActivate(), 1) << ReadLog();
        mode->inputBlocked = 0;
        mode->StartJob();
        return mode;
    }
    void Space()
    {
        mode->OnKey(kSpaceKey, 1);
        mode->OnKey(kSpaceKey, 2);
    }
    TestParade *mode = nullptr;
};

TEST_F(MgRouteTest, TheParadesRecordAndFixedSetUp)
{
    mode = new TestParade();
    EXPECT_TRUE(mode->IsA(GAMEMODE::GetStaticType()));
    EXPECT_STREQ(mode->GetType()->name, "MGROUTE");
    // The constructor's fee is provisional; OnActivate replaces it with the 500 that is later
    // paid.
    EXPECT_FLOAT_EQ(mode->fee, 200.0f);
    ASSERT_EQ(mode->OnActivate(), 1) << ReadLog();
    EXPECT_FLOAT_EQ(mode->fee, 500.0f);
    EXPECT_FLOAT_EQ(mode->driverOffset, -1.3f);
    EXPECT_FLOAT_EQ(mode->playerVehicle->Drivetrain->Fuel, 1000.0f);
    EXPECT_FLOAT_EQ(profile->fuel, 1000.0f);
    EXPECT_NE(std::string(mode->playerVehicle->name).find("Voodoo"), std::string::npos);
    ASSERT_NE(mode->trailers[0], nullptr);
    EXPECT_NE(std::string(mode->trailers[0]->name).find("MGTrailer"), std::string::npos);
    EXPECT_NE(mode->trailers[0]->ExtraClump, nullptr); // the float
    // Unlike a haul's first level, the parade begins with the trailer already coupled, so there is
    // no fetch stage.
    EXPECT_EQ(mode->trailers[0]->Hitched, 1u);
    EXPECT_EQ(MGROUTE::PointCount(), 8);
    EXPECT_EQ(mode->objectiveStage, -1);
    EXPECT_EQ(mode->inputBlocked, 1u);
    // The spectators are the MGPack people (the parade issue places them).
    EXPECT_TRUE(Logged("Loading HD PEOPLEs"));
}

TEST_F(MgRouteTest, PointsInOrderThenTheFeeAndTheProfilesEntriesAtTheLast)
{
    Started();
    EXPECT_STREQ(mode->messageLines[0], "Your in the Mardi Gras Parade!");
    EXPECT_EQ(mode->objectiveStage, 0);
    EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 1200.0);
    EXPECT_EQ(mode->objectiveActive, 1u);
    const int32_t n = MGROUTE::PointCount();
    EXPECT_EQ(mode->arrowTarget, DELIVERY::Store().Fetch(0)->frame);
    // A report from anything but a point, or with the trailer uncoupled,
    // does nothing.
    mode->OnTrigger(0.01f, 1, 6, 0);
    EXPECT_EQ(mode->objectiveStage, 0);
    mode->trailers[0]->Unhitch();
    mode->OnTrigger(0.01f, 1, 1, 0);
    EXPECT_EQ(mode->objectiveStage, 0);
    mode->trailers[0]->Hitch(static_cast<SEMI *>(mode->playerVehicle), 0);
    for (int32_t k = 0; k < n; ++k)
    {
        SCOPED_TRACE(k);
        // A different time at each point, 700 down to 693 for the eight, so the check after the
        // loop can tell that the last point's time is the one recorded.
        mode->stageClock.Set(700.0 - k);
        mode->OnTrigger(0.01f, 1, 1, k);
        EXPECT_EQ(mode->currentStamp, ResultStamp::DeliComplete);
        EXPECT_EQ(mode->objectiveStage, k + 1);
        // The fee is paid once, at the last point: money stays at 1000 for k = 0 to 6 and becomes
        // 1500 at k = 7.
        EXPECT_FLOAT_EQ(mode->money, k + 1 < n ? 1000.0f : 1500.0f);
        if (k + 1 < n)
        {
            EXPECT_EQ(mode->arrowTarget, DELIVERY::Store().Fetch(k + 1)->frame);
            EXPECT_EQ(profile->jobsDone, 0);
        }
    }
    EXPECT_EQ(mode->routeDone, 1u);
    EXPECT_EQ(mode->arrowTarget, nullptr);
    EXPECT_EQ(profile->jobsDone, 1);
    EXPECT_EQ(profile->haulOffers[4], 1); // byte 444
    EXPECT_FLOAT_EQ(profile->haulTimes[4], float(700.0 - (n - 1)));
    // Not saved yet: the money reaches the profile when the mode ends.
    EXPECT_EQ(profile->money, 1000);
    mode->StampEnded(ResultStamp::DeliComplete, false);
    EXPECT_STREQ(mode->messageLines[0], "Great Job!");
    EXPECT_STREQ(mode->messageLines[2], "Press Escape to Return to Menu");
    Space();
    EXPECT_EQ(mode->leaveNow, 1u);
    EXPECT_EQ(mode->Update(0.01f), kFlowLeaveToMenu);
    mode->OnDeactivate();
    EXPECT_EQ(profile->money, 1500);
    EXPECT_TRUE(Logged("MGROUTE Destroyed"));
    const std::vector<char> saved = SavedProfile();
    // Offsets in the saved profile: money at 272, jobs done at 300, the unlock flag at 444 and the
    // time at 564, which is slot 4 counted in four-byte steps from 548.
    EXPECT_EQ(At<int32_t>(saved, 272), 1500);
    EXPECT_EQ(At<int32_t>(saved, 300), 1);
    EXPECT_EQ(At<int32_t>(saved, 444), 1);
    EXPECT_FLOAT_EQ(At<float>(saved, 564), float(700.0 - (n - 1)));
}

TEST_F(MgRouteTest, LeavingBeforeTheEndKeepsTheProfilesMoney)
{
    Started();
    mode->OnTrigger(0.01f, 1, 1, 0);
    // An amount that would be obvious if it leaked. The route is not done after one point, so
    // OnDeactivate must leave the profile's 1000 alone.
    mode->money = 5000.0f;
    mode->OnDeactivate();
    EXPECT_EQ(profile->money, 1000);
    EXPECT_EQ(At<int32_t>(SavedProfile(), 272), 1000);
}

TEST_F(MgRouteTest, ARetryStartsAgainAtPointZeroWithTheFullClockAndTank)
{
    Started();
    mode->OnTrigger(0.01f, 1, 1, 0);
    mode->OnTrigger(0.01f, 1, 1, 1);
    mode->playerVehicle->Drivetrain->Fuel = 12.0f;
    mode->stageClock.Set(3.0);
    // The first retry already brings the count to 2, so the parade counts from 1 and allows two
    // retries, where a haul counts from 0 and allows three.
    for (int32_t attempt = 1; attempt < 3; ++attempt)
    {
        mode->StampEnded(ResultStamp::OutOfTime, false);
        EXPECT_STREQ(mode->messageLines[2], "Press Action Key to retry");
        Space();
        EXPECT_EQ(mode->attemptCount, attempt + 1);
        // Two points had been passed, yet the retry does not resume at the third: stage, arrow,
        // clock and tank all go back to the start.
        EXPECT_EQ(mode->objectiveStage, 0);
        EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 1200.0);
        EXPECT_FLOAT_EQ(mode->playerVehicle->Drivetrain->Fuel, 1000.0f);
        EXPECT_EQ(mode->arrowTarget, DELIVERY::Store().Fetch(0)->frame);
        EXPECT_EQ(mode->trailers[0]->Hitched, 1u);
    }
    // The count now stands at 3, so the panel offers the menu and Space asks to leave instead of
    // restarting.
    mode->StampEnded(ResultStamp::NoGas, false);
    EXPECT_STREQ(mode->messageLines[1], "Out of Gas");
    EXPECT_STREQ(mode->messageLines[2], "Press Action Key to return to Menu");
    Space();
    EXPECT_EQ(mode->leaveNow, 1u);
}
} // namespace
