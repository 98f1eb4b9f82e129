// The long haul: its haul, destination and guide-spline tables, the
// run-time record under GAMEMODE, the first level's set-up, the fetch and
// haul objectives with their clocks waiting for Space, the destination's
// report by area and hitch, the level change keeping one countdown and the
// tries, the retries with their panels, the delivery and the next job.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "framework/GameFlow.h"
#include "framework/KeyMapper.h"
#include "menus/MenuServices.h"
#include "modes/LongHaul.h"
#include "modes/ModeGlobals.h"
#include "modes/ModeLoaders.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "tests/game/modes/game_mode_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/2d/vt2d.h"
#include "vnsdk/tool/png/vtpng.h"

namespace
{
// Republishes StampEnded so the tests can fire the end of a result stamp directly, without playing
// the stamp out frame by frame. The constructor takes g_manager, so that global must be set before
// a TestHaul is made.
class TestHaul : public LONGHAUL
{
  public:
    TestHaul() : LONGHAUL(g_manager, 0, 10) {}
    using LONGHAUL::StampEnded;
};

// The fixture owns the mode through a raw pointer. Tests either call Activated for a first level,
// or construct the mode themselves when they need other areas, a failing activation or no level at
// all.
class LongHaulTest : public gamemodetest::JobLevel
{
  protected:
    LongHaulTest() : JobLevel(kHaulGas, 1, "LH") {}
    // Deleting null is harmless, so this also suits a test that has already released its mode,
    // provided that test set the pointer to null.
    void ReleaseMode() override
    {
        delete mode;
        mode = nullptr;
    }
    // The globals are set before the mode is built and activated, and a previous area of -1 marks
    // the first level: trailer uncoupled, fetch still to do. EXPECT is used because ASSERT cannot
    // return from a function with a result. Call it once per test, as it overwrites the pointer
    // without deleting.
    TestHaul *Activated(int32_t haul, int32_t area)
    {
        g_jobNumber = haul;
        g_previousArea = -1;
        g_currentArea = area;
        mode = new TestHaul();
        EXPECT_EQ(mode->OnActivate(), 1) << ReadLog();
        return mode;
    }
    // Both key events go straight to OnKey with no frame between them. An effect that belongs to
    // the frame, such as a job change, shows up after a following Update.
    void Space()
    {
        mode->OnKey(kSpaceKey, 1);
        mode->OnKey(kSpaceKey, 2);
    }
    // The cast is unchecked, so this needs an activated mode whose playerVehicle is a SEMI.
    SEMI *Truck() const { return static_cast<SEMI *>(mode->playerVehicle); }
    TestHaul *mode = nullptr;
};

TEST(LongHaulTable, EachHaulsTruckTrailerSkyRainAndClocks)
{
    const struct
    {
        const char *truck, *trailer, *sky;
        int32_t rain, level;
        // All three are in seconds: 600 is the tractor's ten minutes. The produce's 18000 is five
        // hours, far beyond its 180 + 1440 seconds of clocks. The two hauls without rain carry -1.
        float fetch, haul, startDelay;
    } rows[kHaulCount] = {
        {"Zandor", "Tanker", "skybox4", 0, 1, 240.0f, 1200.0f, -1.0f},
        {"Zandor", "Box", "skybox5", 0, 5, 300.0f, 1200.0f, -1.0f},
        {"Duck", "Produce4", "skybox6", 1, 4, 180.0f, 1440.0f, 18000.0f},
        {"Duck", "TRTrailer", "skybox7", 1, 6, 360.0f, 1440.0f, 600.0f},
    };
    for (int32_t k = 0; k < kHaulCount; ++k)
    {
        // Names the haul's index in a failure, since the same expectations run for all four rows.
        SCOPED_TRACE(k);
        const HaulRow &r = kHauls[k];
        EXPECT_STREQ(r.truck, rows[k].truck);
        EXPECT_STREQ(r.trailer, rows[k].trailer);
        EXPECT_STREQ(r.skybox, rows[k].sky);
        EXPECT_EQ(r.rain, rows[k].rain);
        EXPECT_EQ(r.firstLevel, rows[k].level);
        EXPECT_FLOAT_EQ(r.fetchSeconds, rows[k].fetch);
        EXPECT_FLOAT_EQ(r.haulSeconds, rows[k].haul);
        EXPECT_FLOAT_EQ(r.startRainDelay, rows[k].startDelay);
    }
    // Raining from the start for the produce, after ten minutes for the tractor.
    EXPECT_FLOAT_EQ(kHauls[kHaulProduce].startRainDirection, 0.0f);
    EXPECT_FLOAT_EQ(kHauls[kHaulTractor].startRainDirection, 1.0f);
    EXPECT_EQ(kHauls[kHaulTractor].arrivalDry, 1);
    EXPECT_FLOAT_EQ(kHaulFee, 500.0f);
    EXPECT_FLOAT_EQ(kHaulDriverOffset, -1.5f);
    EXPECT_FLOAT_EQ(kHaulFuel, 700.0f);
}

// The stopper's index alone does not decide: some destinations are tied to the current area,
// others to the previous one. Stopper 0 with 4 -> 6 gives flag 3, while 6 -> 4 gives null because
// the previous area is then not 4.
TEST(LongHaulTable, ADestinationCountsOnlyInItsArea)
{
    const struct
    {
        int32_t index, previous, current, flag, slot; // flag -1: none
    } cases[] = {
        {1, 1, 5, 1, 0},  {1, -1, 1, -1, 0}, {1, 5, 3, -1, 0}, // the gas station: only in area 5
        {2, 1, 3, 2, 1},  {2, 5, 1, -1, 0},                     // the docks in area 3
        {0, 4, 6, 3, 2},  {0, -1, 4, -1, 0}, {0, 6, 4, -1, 0},  // the market: after area 4
        {4, 6, 4, 4, 3},  {4, -1, 6, -1, 0},                    // the court house: after area 6
        {3, 6, 4, -1, 0}, {-1, 4, 6, -1, 0}, {7, 6, 4, -1, 0},  // no such destination
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.previous << " " << c.current);
        const HaulDestination *d = HaulDestinationFor(c.index, c.previous, c.current);
        // The rows without a destination end here, before anything reads through the null pointer.
        if (c.flag < 0)
        {
            EXPECT_EQ(d, nullptr);
            continue;
        }
        // ASSERT rather than EXPECT, because the next lines dereference d.
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->flag, c.flag);
        EXPECT_EQ(d->timeSlot, c.slot);
    }
}

// A haul may use one file per area, as the gas haul does, or share one between areas, as the
// produce does in 4 and 6. Null covers both an area without a spline and a haul number outside the
// table, here 4 and -1.
TEST(LongHaulTable, TheGuideSplineOfEachHaulAndArea)
{
    const struct
    {
        int32_t haul, area;
        const char *file;
    } cases[] = {
        {kHaulGas, 1, "LH1ArrowsplineA.spl"},     {kHaulGas, 5, "LH1ArrowsplineB.spl"},
        {kHaulGas, 3, nullptr},                   {kHaulSeafood, 5, "LH2ArrowsplineA.spl"},
        {kHaulSeafood, 1, "LH2ArrowsplineB.spl"}, {kHaulSeafood, 3, "LH2ArrowsplineB.spl"},
        {kHaulSeafood, 4, nullptr},               {kHaulProduce, 4, "LH3Arrowspline.spl"},
        {kHaulProduce, 6, "LH3Arrowspline.spl"},  {kHaulTractor, 0, "LH4Arrowspline.spl"},
        {4, 4, nullptr},                          {-1, 1, nullptr},
    };
    for (const auto &c : cases)
    {
        const char *f = HaulSplineFile(c.haul, c.area);
        // Null becomes an empty string on both sides, because a std::string must not be built from
        // a null pointer. It also makes the comparison one of text rather than of addresses.
        EXPECT_EQ(f ? std::string(f) : "", c.file ? std::string(c.file) : "") << c.haul << " " << c.area;
    }
}

// Construction alone is tested, with no level loaded: the type chain, the name, and the zeroes
// from which the saved countdown and the tries start.
TEST_F(LongHaulTest, TheRecordDescendsFromGameModeSoTheMenusAndMissionsSeeAHaul)
{
    mode = new TestHaul();
    EXPECT_TRUE(mode->IsA(GAMEMODE::GetStaticType()));
    EXPECT_TRUE(mode->IsA(LONGHAUL::GetStaticType()));
    EXPECT_STREQ(mode->GetType()->name, "LONGHAUL");
    EXPECT_STREQ(mode->name, "LONGHAUL");
    EXPECT_FLOAT_EQ(mode->savedTimeLeft, 0.0f);
    EXPECT_EQ(mode->attemptCount, 0);
}

TEST_F(LongHaulTest, TheGasHaulsFirstLevel)
{
    Activated(kHaulGas, 1);
    EXPECT_TRUE(Logged("Starting Game\n"));
    EXPECT_FLOAT_EQ(mode->fee, 500.0f);
    EXPECT_FLOAT_EQ(mode->money, 1000.0f);
    EXPECT_FLOAT_EQ(mode->driverOffset, -1.5f);
    // Keys are blocked after the first level's activation, so tests that go on to play from here
    // clear this by hand.
    EXPECT_EQ(mode->inputBlocked, 1u);
    EXPECT_NE(std::string(mode->playerVehicle->name).find("Zandor"), std::string::npos);
    ASSERT_NE(mode->trailers[0], nullptr);
    EXPECT_NE(std::string(mode->trailers[0]->name).find("Tanker"), std::string::npos);
    // The first level leaves the trailer standing loose, because coupling it is what completes the
    // fetch stage.
    EXPECT_EQ(mode->trailers[0]->Hitched, 0u);
    EXPECT_TRUE(Logged("Trailer Start "));
    EXPECT_TRUE(Logged("Found Track"));
    EXPECT_GT(mode->splineGuide.pointCount, 0);
    // The tank is filled in two places, the profile and the truck's drivetrain, and the two must
    // agree.
    EXPECT_FLOAT_EQ(profile->fuel, 700.0f);
    EXPECT_FLOAT_EQ(mode->playerVehicle->Drivetrain->Fuel, 700.0f);
    // Level1's links by number: 2, 3, 5, 7; the one to Level5 is on.
    ASSERT_EQ(LINKTRIGGER::Store().Count(), 4);
    // Fetch takes a position in the store, not a level number: positions 0 to 3 hold the links to
    // levels 2, 3, 5 and 7, so position 2 leads to Level5 and position 1 to Level3, which stays
    // off.
    EXPECT_EQ(LINKTRIGGER::Store().Fetch(2)->level, 5);
    EXPECT_EQ(LINKTRIGGER::Store().Fetch(2)->active, 1);
    EXPECT_EQ(LINKTRIGGER::Store().Fetch(1)->active, 0);
    EXPECT_EQ(mode->OnDeactivate(), 1);
    EXPECT_TRUE(Logged("LONGHAUL Destroyed"));
}

TEST_F(LongHaulTest, EachObjectivesClockWaitsForSpaceAndHitchingMovesToTheHaul)
{
    const float fetch[kHaulCount] = {240.0f, 300.0f, 180.0f, 360.0f};
    const float haul[kHaulCount] = {1200.0f, 1200.0f, 1440.0f, 1440.0f};
    mode = new TestHaul();
    for (int32_t k = 0; k < kHaulCount; ++k)
    {
        SCOPED_TRACE(k);
        // One mode serves all four hauls, because ShowObjective looks up the row for g_jobNumber
        // at the moment it is called.
        g_jobNumber = k;
        mode->ShowObjective(kFetchStage);
        EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), fetch[k]);
        // The clock is loaded but the objective stays inactive until the player answers the
        // prompt, so time spent reading the panel costs nothing.
        EXPECT_EQ(mode->objectiveActive, 0u);
        EXPECT_EQ(mode->choicePending, 1u);
        EXPECT_EQ(mode->promptKeyFirst, kSpaceKey);
        EXPECT_STREQ(mode->messageLines[0], kHauls[k].fetch[0]);
        EXPECT_STREQ(mode->messageLines[2], "Press Action Key to Begin");
        Space();
        EXPECT_EQ(mode->objectiveActive, 1u);
        EXPECT_EQ(mode->controlsLocked, 0u);
        mode->ShowObjective(kHaulStage);
        EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), haul[k]);
        EXPECT_EQ(mode->objectiveActive, 0u);
        EXPECT_EQ(mode->objectiveStage, kHaulStage);
        // Any other stage changes nothing.
        mode->ShowObjective(7);
        EXPECT_EQ(mode->objectiveStage, kHaulStage);
    }
}

// Plays the fetch and the haul through UpdateReminder, which counts the clock down, notices the
// coupling and detects the end of the time.
TEST_F(LongHaulTest, HitchingWhileTimeIsLeftStartsTheHaulAndTheClockRunsOutToAStamp)
{
    Activated(kHaulGas, 1);
    mode->inputBlocked = 0;
    mode->ShowObjective(kFetchStage);
    Space();
    EXPECT_EQ(mode->arrowTarget, mode->trailers[0]->frame);
    mode->UpdateReminder(1.0f);
    // One second off the gas haul's 240. The stage stays at fetch because the trailer is still
    // loose.
    EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 239.0);
    EXPECT_EQ(mode->objectiveStage, kFetchStage);
    mode->trailers[0]->Hitch(Truck(), 0);
    // This call finds the trailer coupled and switches stage. The haul gets its own full 1200
    // seconds; what was left of the fetch time is not added.
    mode->UpdateReminder(1.0f);
    EXPECT_EQ(mode->objectiveStage, kHaulStage);
    EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 1200.0);
    EXPECT_STREQ(mode->messageLines[0], "The Gas Station at Texas Hwy");
    // The arrow at the link to Level5.
    EXPECT_EQ(mode->arrowTarget, LINKTRIGGER::Store().Fetch(2)->frame);
    Space();
    // Half a second more than the 1200 left, to show that the clock stops at exactly 0 instead of
    // going negative.
    mode->UpdateReminder(1200.5f);
    EXPECT_EQ(mode->currentStamp, ResultStamp::OutOfTime);
    EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 0.0);
    EXPECT_EQ(mode->controlsLocked, 1u);
    EXPECT_EQ(mode->objectiveActive, 0u);
}

TEST_F(LongHaulTest, TheDestinationTakesTheParkedUnhitchedTrailerOnlyInItsArea)
{
    Activated(kHaulGas, 1);
    mode->stageClock.Set(432.5);
    g_currentArea = 1;
    // The last argument is the stopper's number, 1 for the gas station. In area 1 it is no
    // destination, so the report is ignored although the trailer is loose.
    mode->OnTrigger(0.01f, 1, 0, 1);
    EXPECT_EQ(profile->jobsDone, 0);
    g_previousArea = 1;
    g_currentArea = 5;
    // Now the area is right but the trailer is still coupled, so the same report must again change
    // nothing, not even the stamp.
    mode->trailers[0]->Hitch(Truck(), 0);
    mode->OnTrigger(0.01f, 1, 0, 1);
    EXPECT_EQ(profile->jobsDone, 0);
    EXPECT_EQ(mode->currentStamp, ResultStamp::None);
    mode->trailers[0]->Unhitch();
    mode->OnTrigger(0.01f, 1, 0, 1);
    EXPECT_EQ(profile->jobsDone, 1);
    EXPECT_EQ(mode->currentStamp, ResultStamp::DeliComplete);
    EXPECT_EQ(profile->haulOffers[2], 1); // byte 436
    EXPECT_FLOAT_EQ(profile->haulTimes[0], 432.5f);
    EXPECT_EQ(mode->controlsLocked, 1u);
    // No prompt key is armed while the stamp is up; the panel that asks for one comes from
    // StampEnded.
    EXPECT_EQ(mode->promptKeyFirst, -1);
    // The produce haul's market counts after area 4, in any area.
    g_previousArea = 4;
    g_currentArea = 6;
    mode->stageClock.Set(100.0);
    // g_jobNumber is still the gas haul here, so the destination is chosen from stopper and areas,
    // not from the current job. The second and third arguments differ from the calls above and the
    // report counts all the same.
    EXPECT_EQ(mode->OnTrigger(0.01f, 0, 1, 0), 1);
    EXPECT_EQ(profile->jobsDone, 2);
    EXPECT_EQ(profile->haulOffers[4], 1); // byte 444
    EXPECT_FLOAT_EQ(profile->haulTimes[2], 100.0f);
}

TEST_F(LongHaulTest, EachDestinationSavesItsUnlockFlagAndTheTimeLeftAtTheirBytes)
{
    const struct
    {
        int32_t stopper, previous, current;
        // Offsets into the saved profile. Both runs advance four bytes per haul: flags from 436,
        // times from 548, so the tractor, fourth in line, has 436 + 12 = 448 and 548 + 12 = 560.
        size_t flagByte, timeByte;
    } cases[kHaulCount] = {
        {1, 1, 5, 436, 548}, // gas: the gas station in area 5
        {2, 1, 3, 440, 552}, // seafood: the docks in area 3
        {0, 4, 6, 444, 556}, // produce: the market after area 4
        {4, 6, 4, 448, 560}, // tractor: the court house after area 6
    };
    Activated(kHaulGas, 1);
    for (size_t k = 0; k < kHaulCount; ++k)
    {
        SCOPED_TRACE(k);
        const auto &c = cases[k];
        g_previousArea = c.previous;
        g_currentArea = c.current;
        // A different time per haul, 1000.25 down to 700.25, so that a value written to the wrong
        // slot is noticed. The quarter is exact in a float, so the narrowing loses nothing.
        const double left = 1000.25 - 100.0 * double(k);
        mode->stageClock.Set(left);
        mode->OnTrigger(0.01f, 1, 0, c.stopper);
        // Read back right after the report, with no OnDeactivate between: a delivery is saved at
        // once.
        const std::vector<char> saved = SavedProfile();
        EXPECT_EQ(At<int32_t>(saved, 300), int32_t(k + 1)); // jobs done
        EXPECT_EQ(At<int32_t>(saved, c.flagByte), 1);
        EXPECT_FLOAT_EQ(At<float>(saved, c.timeByte), float(left)); // the time left, not the time used
        // The next haul's flag must still be 0, which shows that a delivery sets its own flag and
        // not its neighbour's. The last row has no successor to look at.
        if (k + 1 < kHaulCount)
            EXPECT_EQ(At<int32_t>(saved, cases[k + 1].flagByte), 0);
    }
}

TEST_F(LongHaulTest, TheDeliveryStampPaysTheFeeAndSpaceStartsTheNextJob)
{
    Activated(kHaulGas, 1);
    mode->inputBlocked = 0;
    mode->StampEnded(ResultStamp::DeliComplete, false);
    EXPECT_STREQ(mode->messageLines[0], "Excellent Work!");
    EXPECT_STREQ(mode->messageLines[2], "Press Action Key to begin next Job");
    // The starting 1000 plus the fee of 500. Here the profile receives the money as soon as the
    // stamp ends.
    EXPECT_FLOAT_EQ(mode->money, 1500.0f);
    EXPECT_EQ(profile->money, 1500);
    EXPECT_EQ(mode->passed, 1u);
    Space();
    EXPECT_EQ(mode->jobFinished, 1u);
    // The key has only set jobFinished; the job number moves on during this Update, which reports
    // the change to its caller.
    EXPECT_EQ(mode->Update(0.01f), kFlowNextJob);
    EXPECT_EQ(g_jobNumber, kHaulSeafood);
    EXPECT_EQ(profile->job, 0); // from none
}

TEST_F(LongHaulTest, ALinkRestartsTheHaulInTheNextLevelWithTheRigHitchedAndOneCountdown)
{
    Activated(kHaulGas, 1);
    mode->inputBlocked = 0;
    // Two tries used, a part-used clock and a low tank: the first two must survive the level
    // change, the tank must be refilled.
    mode->attemptCount = 2;
    mode->stageClock.Set(987.25);
    Truck()->Drivetrain->Fuel = 123.0f;
    // SetArea asks for the change, and the Update that follows carries it out.
    mode->SetArea(0.01f, 5);
    EXPECT_EQ(mode->Update(0.01f), 3) << ReadLog();
    EXPECT_EQ(g_previousArea, 1);
    EXPECT_EQ(g_currentArea, 5);
    EXPECT_FLOAT_EQ(mode->savedTimeLeft, 987.25f);
    EXPECT_EQ(mode->attemptCount, 2);
    // The fuel of each new level.
    EXPECT_FLOAT_EQ(Truck()->Drivetrain->Fuel, 700.0f);
    ASSERT_NE(mode->trailers[0], nullptr);
    EXPECT_EQ(mode->trailers[0]->Hitched, 1u);
    EXPECT_EQ(mode->objectiveStage, kHaulStage);
    // The clock resumes at the saved 987.25 rather than the 1200 of a fresh haul, so all levels of
    // a haul share one countdown.
    EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 987.25);
    EXPECT_EQ(mode->inputBlocked, 0u);
    // The gas station's bay waits in stop mode with the arrow on it.
    RAILTRIGGER *bay = RAILTRIGGER::Store().Fetch(1);
    ASSERT_NE(bay, nullptr);
    EXPECT_EQ(bay->stopMode, 1u);
    EXPECT_EQ(bay->active, 1);
    EXPECT_EQ(mode->arrowTarget, bay->frame);
    // The truck stands at Level5's arrival from Level1.
    const VnMatrix *m = VnFrameGetWorldMatrix(Truck()->frame);
    EXPECT_NEAR(m->pos.x, 80.0f, 1.0f);
    EXPECT_NEAR(m->pos.z, 69.0f, 1.0f);
    // A retry there keeps the saved time and counts a try.
    mode->stageClock.Set(5.0);
    mode->StampEnded(ResultStamp::OutOfTime, false);
    EXPECT_STREQ(mode->messageLines[2], "Press Action Key to retry");
    Space();
    EXPECT_EQ(mode->attemptCount, 3);
    EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 987.25);
    EXPECT_EQ(mode->trailers[0]->Hitched, 1u);
    EXPECT_NEAR(VnFrameGetWorldMatrix(Truck()->frame)->pos.x, 80.0f, 1.0f);
}

TEST_F(LongHaulTest, EachArrivalPutsTheRigHitchedAtTheLinksPlacementAndOpensTheNextLegOrTheDestination)
{
    // The levels' links and stoppers as the hauls use them by position:
    // each leg's arrival, where the rig stands, and what waits next (a
    // stopper in stop mode or a link switched on) with the arrow on it.
    const struct
    {
        int32_t haul, previous, current;
        float x, z;
        // Positions in their stores. Exactly one of the two is set in a row, and the other is -1.
        int32_t stopper, link; // the destination's stopper, or the link's position (-1: none)
        int32_t linkTo;        // the level the link switched on leads to
    } cases[] = {
        {kHaulGas, 1, 5, 80.0f, 69.0f, 1, -1, 0},      // Level5 from Level1: the gas station
        {kHaulSeafood, 5, 1, 182.0f, 75.0f, -1, 1, 3}, // Level1 from the rest area, 3 on: on to Level3
        {kHaulSeafood, 1, 3, 190.0f, 75.0f, 2, -1, 0}, // Level3 from Level1: the docks
        {kHaulProduce, 4, 6, 80.0f, 69.0f, 0, -1, 0},  // Level6 from the town: the market
        {kHaulTractor, 6, 4, 262.0f, 63.0f, 4, -1, 0}, // the town from Level6: the court house
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.haul << ": " << c.previous << " -> " << c.current);
        // Releases the mode of the previous round before the globals change; in the first round
        // the pointer is null. The last mode is left to ReleaseMode.
        delete mode;
        g_jobNumber = c.haul;
        g_previousArea = c.previous;
        g_currentArea = c.current;
        mode = new TestHaul();
        // Takes the place of the time a previous level would have handed over. It must be set
        // before OnActivate, which loads the stage clock from it.
        mode->savedTimeLeft = 654.5f;
        ASSERT_EQ(mode->OnActivate(), 1) << ReadLog();
        const VnMatrix *m = VnFrameGetWorldMatrix(Truck()->frame);
        EXPECT_NEAR(m->pos.x, c.x, 1.5f);
        EXPECT_NEAR(m->pos.z, c.z, 1.5f);
        ASSERT_NE(mode->trailers[0], nullptr);
        EXPECT_EQ(mode->trailers[0]->Hitched, 1u);
        EXPECT_EQ(mode->objectiveStage, kHaulStage);
        EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 654.5);
        EXPECT_FLOAT_EQ(Truck()->Drivetrain->Fuel, 700.0f);
        // A leg ends either at the destination's stopper or at a link onward. Seafood from 5 to 1
        // takes the second branch: the link at position 1, leading to Level3.
        if (c.stopper >= 0)
        {
            RAILTRIGGER *bay = RAILTRIGGER::Store().Fetch(c.stopper);
            ASSERT_NE(bay, nullptr);
            EXPECT_EQ(bay->stopMode, 1u);
            EXPECT_EQ(bay->active, 1);
            EXPECT_EQ(mode->arrowTarget, bay->frame);
        }
        else
        {
            LINKTRIGGER *link = LINKTRIGGER::Store().Fetch(c.link);
            ASSERT_NE(link, nullptr);
            EXPECT_EQ(link->level, c.linkTo);
            EXPECT_EQ(link->active, 1);
            EXPECT_EQ(mode->arrowTarget, link->frame);
        }
        mode->OnDeactivate();
    }
}

// A missing link back is logged but does not fail the activation. The truck stands at x = 72
// instead of the 80 of the arrival from Level1, and the trailer is still coupled because the
// previous area is not -1.
TEST_F(LongHaulTest, WithoutALinkBackTheTruckStartsAtItsStartPoint)
{
    // Level5 has no link to Level7.
    g_jobNumber = kHaulGas;
    g_previousArea = 7;
    g_currentArea = 5;
    mode = new TestHaul();
    ASSERT_EQ(mode->OnActivate(), 1) << ReadLog();
    EXPECT_TRUE(Logged("No link back to level 7: the truck starts at its start point"));
    EXPECT_NEAR(VnFrameGetWorldMatrix(Truck()->frame)->pos.x, 72.0f, 1.0f);
    EXPECT_EQ(mode->trailers[0]->Hitched, 1u);
}

TEST_F(LongHaulTest, AnAreaWithoutTrailerPointOrGuideSplineStartsTheTrailerBehindAndAimsTheArrowAtItsTarget)
{
    // The construction quarter has neither a "Trailer0.dff" nor a gas-haul
    // spline.
    Activated(kHaulGas, 3);
    EXPECT_TRUE(Logged("No trailer point at "));
    EXPECT_TRUE(Logged("No guide spline for the gas haul in area 3: the arrow points at its target"));
    EXPECT_EQ(mode->splineGuide.spline, nullptr);
    const VnMatrix *truck = VnFrameGetWorldMatrix(Truck()->frame);
    const VnMatrix *trailer = VnFrameGetWorldMatrix(mode->trailers[0]->frame);
    const float dx = trailer->pos.x - truck->pos.x, dz = trailer->pos.z - truck->pos.z;
    // The offset projected on the truck's forward direction, ignoring height. A truck facing (0,
    // 1) with its trailer at (0, -10) from it gives -10, so a negative result means behind,
    // whatever way the truck faces.
    EXPECT_NEAR(dx * truck->at.x + dz * truck->at.z, -10.0f, 1.5f);
}

// The counterpart of the test before: a haul and area with no spline name may go ahead, but a file
// that is named and cannot be loaded makes OnActivate return 0.
TEST_F(LongHaulTest, ANamedGuideSplineThatDoesNotLoadRefusesTheHaul)
{
    // A levels folder of our own: the generated one's entries, but a
    // splines folder whose gas-haul spline is not a spline.
    namespace fs = std::filesystem;
    // A copy of the folder's name, needed because the manager's buffer is overwritten further
    // down.
    const fs::path levels = manager->levelsFolder;
    // The process id keeps test processes that run at the same time out of each other's folder;
    // remove_all then clears what an earlier run may have left.
    const fs::path scratch = fs::temp_directory_path() / ("qv_haul_" + std::to_string(getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch / "Splines");
    // Splines must not be linked like the rest, or the bad file below would be written into the
    // generated folder that other tests use.
    for (const fs::directory_entry &e : fs::directory_iterator(levels))
        if (e.path().filename() != "Splines")
            fs::create_symlink(e.path(), scratch / e.path().filename());
    const char *file = HaulSplineFile(kHaulGas, 1);
    ASSERT_NE(file, nullptr);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // mode tries to load it.
    std::ofstream(scratch / "Splines" / file) << "not a spline";
    std::snprintf(manager->levelsFolder, kManagerFolder, "%s", scratch.string().c_str());

    g_jobNumber = kHaulGas;
    g_previousArea = -1;
    g_currentArea = 1;
    // Activated cannot be used here, since it expects the activation to succeed.
    mode = new TestHaul();
    EXPECT_EQ(mode->OnActivate(), 0);
    EXPECT_TRUE(Logged("OnActivate: Could not load the guide spline")) << ReadLog();
    delete mode;
    mode = nullptr;
    // Removes the links themselves, not the level files they point to.
    fs::remove_all(scratch);
}

TEST_F(LongHaulTest, ThreeRetriesThenTheMenuAndARetryRepairsTheTruck)
{
    Activated(kHaulGas, 1);
    mode->inputBlocked = 0;
    SEMI *semi = Truck();
    for (int32_t attempt = 0; attempt < 3; ++attempt)
    {
        SCOPED_TRACE(attempt);
        semi->TotalDamage = 360.0f;
        // Cleared first, so that the stamp seen after DrawStatus is the one this round's damage
        // has set.
        mode->currentStamp = ResultStamp::None;
        mode->DrawStatus(0.01f);
        EXPECT_EQ(mode->currentStamp, ResultStamp::BrokeDown);
        mode->StampEnded(ResultStamp::BrokeDown, false);
        EXPECT_STREQ(mode->messageLines[0], "Your truck needs repairs!");
        EXPECT_STREQ(mode->messageLines[2], "Press Action Key to retry");
        Space();
        EXPECT_EQ(mode->attemptCount, attempt + 1);
        EXPECT_FLOAT_EQ(semi->TotalDamage, 0.0f);
        // A retry in the first level goes back to the fetch with its full 240 seconds, as no time
        // has been carried over from another level.
        EXPECT_EQ(mode->objectiveStage, kFetchStage);
        EXPECT_DOUBLE_EQ(mode->stageClock.GetTotal(), 240.0);
    }
    // With three tries counted, the panel offers the menu instead of a retry. A different stamp is
    // used, so the limit does not depend on how the try was lost.
    mode->StampEnded(ResultStamp::NoGas, false);
    EXPECT_STREQ(mode->messageLines[1], "Out of Gas");
    EXPECT_STREQ(mode->messageLines[2], "Press Action Key to return to Menu");
    Space();
    EXPECT_EQ(mode->leaveNow, 1u);
    EXPECT_EQ(mode->Update(0.01f), kFlowLeaveToMenu);
}

TEST_F(LongHaulTest, AFullCargoGaugeUncouplesAndAnUnknownStampFailsTheHaul)
{
    Activated(kHaulGas, 1);
    TRAILER *t = mode->trailers[0];
    t->Hitch(Truck(), 0);
    // DrawStatus is what notices the full gauge: the same call uncouples the trailer and sets the
    // stamp.
    t->CargoDamage = 100.0f;
    mode->DrawStatus(0.01f);
    EXPECT_EQ(t->Hitched, 0u);
    EXPECT_EQ(mode->currentStamp, ResultStamp::CargoLost);
    mode->StampEnded(ResultStamp::CargoLost, false);
    EXPECT_EQ(profile->jobsFailed, 1);
    EXPECT_EQ(mode->retryPrompt, 1u);
    // Reset so that the prompt from the lost cargo does not linger into the stamps that follow.
    // LostTime then opens no failure panel, while GameOver does.
    mode->retryPrompt = 0;
    mode->StampEnded(ResultStamp::LostTime, false);
    EXPECT_EQ(mode->failedPrompt, 0u);
    mode->StampEnded(ResultStamp::GameOver, false);
    EXPECT_STREQ(mode->messageLines[0], "You have Failed");
    EXPECT_STREQ(mode->messageLines[2], "Press Action Key to Retry");
    EXPECT_EQ(mode->failedPrompt, 1u);
}

TEST_F(LongHaulTest, ATicketLetsTheHaulGoOn)
{
    mode = new TestHaul();
    mode->money = 900.0f;
    // Sets up by hand the state of a stopped driver with the prompt waiting for Space, so no level
    // or police is needed. Paying takes 200, from 900 to 700, and counts one bust.
    mode->bustedPending = mode->busted = 1;
    mode->promptKeyFirst = mode->promptKeyLast = kSpaceKey;
    Space();
    EXPECT_EQ(mode->currentStamp, ResultStamp::TicketPaid);
    EXPECT_FLOAT_EQ(mode->money, 700.0f);
    EXPECT_EQ(profile->busts, 1);
    mode->StampEnded(ResultStamp::TicketPaid, false);
    EXPECT_EQ(mode->busted, 0u);
    EXPECT_EQ(mode->leaveNow, 0u);
}
} // namespace
