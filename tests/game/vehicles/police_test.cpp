// The police car: the loader of the police slots (blockers by a capital B,
// at most 16, an officer for each parked car), the starting state on the
// track, the gun hits that destroy it, the truck's knock, and the lights'
// and sirens' table.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/Actor.h"
#include "framework/Scene.h"
#include "modes/ModeLoaders.h"
#include "objects/people/Officer.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wreck.h"
#include "tests/game/vehicles/police_support.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/bacamera.h"

namespace
{
namespace fs = std::filesystem;

// Checks the police car from both ends: what the slot loader makes of a folder of start files, and
// how a single car reacts to hits, knocks, distance and time. Loader tests call CreateZandorCops,
// which fills the global PoliceCars and PoliceCount, and then read the slots. The other car tests
// get a car from MakeCop, set its state by hand, step it with Update or LightsAndSirens and read
// the fields back. The two kinds of car have different owners, so the fixture clears the slots
// itself and leaves MakeCop's cars to the base fixture. The angle test at the end needs no car at
// all.
class Police : public PoliceFixture
{
  protected:
    void TearDown() override
    {
        // Cars made by the loader are not in the fixture's cops list, so they are freed here. The
        // officer goes first because its pointer is read from the car.
        for (ZANDORCOP *&slot : PoliceCars)
            if (slot)
            {
                delete slot->Officer;
                delete slot;
            }
        PoliceCount = 0;
        // The path stays empty in tests that never called StartFolder, and then there is nothing
        // to remove.
        if (!scratch.empty())
            fs::remove_all(scratch);
        delete semi;
        semi = nullptr;
        PoliceFixture::TearDown();
    }
    // A level folder whose CopStart holds the generated Cop0.dff under each name.
    std::string StartFolder(const std::vector<std::string> &names)
    {
        // The process id keeps test processes running at the same time out of each other's folder.
        // Within one process the path is the same on each call, so a second call in one test would
        // add to the first one's files.
        scratch = (fs::temp_directory_path() / ("police_starts_" + std::to_string(getpid()))).string();
        fs::create_directories(scratch + "/Objects/CopStart");
        const std::string from = qvdatatest::Sample().Path(qvdata::LevelPath("Objects/CopStart/Cop0.dff"));
        // Each start is the same model under another name, so differences between the loaded cars
        // come from the file name or its place in the order.
        for (const std::string &n : names)
            fs::copy_file(from, scratch + "/Objects/CopStart/" + n, fs::copy_options::overwrite_existing);
        return scratch + "/";
    }
    SEMI *MakeTruck()
    {
        semi = new SEMI(&scene);
        EXPECT_EQ(semi->Create(level.c_str(), qvdatatest::Sample().Path(qvdata::kTractorFolder).c_str(), 1, 0, nullptr),
                  1);
        return semi;
    }
    SEMI *semi = nullptr;
    std::string scratch;
};

TEST_F(Police, TheGeneratedTownsStartsMakeTwoParkedCarsAndABlockerEachWithAnOfficer)
{
    // The last argument 0 loads the cars off the track, which is what gives them officers; the
    // tests that pass 1 expect none.
    ASSERT_EQ(CreateZandorCops(&scene, level.c_str(), 0), 1);
    ASSERT_EQ(PoliceCount, 3) << ReadLog();
    // In search order: Cop0, Cop1, RoadBlock0.
    const uint32_t blockers[3] = {0, 0, 1};
    for (int32_t i = 0; i < 3; ++i)
    {
        ZANDORCOP *c = PoliceCars[i];
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->typeCode, kObjectZandorCop);
        // Slots count from 0 but car indices from 1, so slot 0 holds car 1.
        EXPECT_EQ(c->CarIndex, i + 1);
        EXPECT_EQ(c->IsBlocker, blockers[i]) << i;
        EXPECT_EQ(c->IsPolice, 1u);
        EXPECT_EQ(c->Pursuing, 0u);
        EXPECT_EQ(c->Waiting, 1u);
        ASSERT_NE(c->Officer, nullptr) << i;
        EXPECT_EQ(c->Officer->engaged, 1);
        ASSERT_NE(c->Officer->idleActor, nullptr);
        EXPECT_EQ(c->Officer->currentActor, c->Officer->idleActor);
        EXPECT_NE(c->Officer->runActor, nullptr);
        EXPECT_NE(c->Officer->deathActor, nullptr);
        // Compares only whether each sound exists: both sirens or neither passes, one without the
        // other fails.
        EXPECT_EQ(c->Sounds[kCarSirenLong] != nullptr, c->Sounds[kCarSirenShort] != nullptr);
    }
    EXPECT_TRUE(Logged("Prepped COP BLOCKER"));
    EXPECT_TRUE(Logged("Creating OFFICER"));
    for (int32_t i = 3; i < kPoliceCarSlots; ++i)
        EXPECT_EQ(PoliceCars[i], nullptr);
}

TEST_F(Police, TheModesLoadThePoliceSetThemPursuingAndReadAndClearTheirArrests)
{
    FillModeLoaders();
    ModeLoaders &l = GetModeLoaders();
    ASSERT_NE(l.createZandorCops, nullptr);
    l.createZandorCops(&scene, level.c_str(), 0);
    ASSERT_EQ(PoliceCount, 3);
    // Runs one step past each end of the range and over slots that hold no car, since only the
    // first three are filled; the call has to ignore those indices.
    for (int32_t i = -1; i <= kPoliceSlots; ++i)
        l.setPoliceGameMode(i, 1);
    EXPECT_EQ(PoliceCars[0]->Pursuing, 1u);
    EXPECT_EQ(PoliceCars[2]->Pursuing, 1u);
    EXPECT_EQ(l.policeCaught(1), 0);
    // All three flags are set so that the clearing below can be seen to drop the chase along with
    // the arrest.
    PoliceCars[1]->Caught = PoliceCars[1]->Chasing = PoliceCars[1]->Closing = 1;
    EXPECT_EQ(l.policeCaught(1), 1);
    // Below the range, past its end and a slot without a car must all read as not caught.
    EXPECT_EQ(l.policeCaught(-1) + l.policeCaught(kPoliceSlots) + l.policeCaught(5), 0);
    for (int32_t i = -1; i <= kPoliceSlots; ++i)
        l.clearPoliceCaught(i);
    EXPECT_EQ(l.policeCaught(1), 0);
    EXPECT_EQ(PoliceCars[1]->Chasing + PoliceCars[1]->Closing, 0u);
    // The loader table is shared by the whole process, so it is put back before another test runs.
    ResetModeLoaders();
}

TEST_F(Police, TheGeneratedCruiserIsNarrowWithBeaconsAndItsTrackIsTheTrucks)
{
    AimingCop *cop = MakeCop(1, 0, 0);
    EXPECT_FLOAT_EQ(cop->ChassisDims[0], qvdata::kCopWidth);
    EXPECT_NE(FindAtomicByName(cop->clump, "BeaconRedCorona"), nullptr);
    EXPECT_NE(FindAtomicByName(cop->clump, "BeaconBlueCorona"), nullptr);
    // Beside the 2.2 wide truck its origin can come within 2.0 of the truck's.
    EXPECT_LT(0.5f * (qvdata::kTractorWidth + qvdata::kCopWidth), 2.0f);
    auto bytes = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string cars = bytes(qvdatatest::Sample().Path(qvdata::LevelPath("Objects/Cars/Spline0.spl")));
    // A file that can't be opened reads as an empty string, so two missing files would compare
    // equal; this check rules that out.
    EXPECT_FALSE(cars.empty());
    EXPECT_EQ(bytes(qvdatatest::Sample().Path(qvdata::LevelPath("Objects/CopStart/Spline0.spl"))), cars);
}

TEST_F(Police, OnlyACapitalBMakesARoadBlocker)
{
    // "cab" holds a small b and must stay an ordinary car. The capital may stand anywhere in the
    // name: here it comes first, in the generated town's RoadBlock0 it is in the middle.
    const std::string folder = StartFolder({"Apple.dff", "Bus.dff", "cab.dff"});
    ASSERT_EQ(CreateZandorCops(&scene, folder.c_str(), 1), 1);
    ASSERT_EQ(PoliceCount, 3);
    const struct
    {
        const char *file;
        uint32_t blocker;
    } cases[] = {{"Apple", 0}, {"Bus", 1}, {"cab", 0}};
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(PoliceCars[i]->IsBlocker, cases[i].blocker) << cases[i].file;
        // On the track, no officer.
        EXPECT_EQ(PoliceCars[i]->OnTrack, 1u);
        EXPECT_EQ(PoliceCars[i]->Officer, nullptr);
    }
}

TEST_F(Police, SeventeenStartFilesFillTheSixteenSlotsAndLogWhatWasLeftOut)
{
    std::vector<std::string> names;
    // The zero padding makes name order equal number order, so Cop00 to Cop15 take the slots and
    // Cop16 is the one left over.
    for (int i = 0; i < 17; ++i)
        names.push_back("Cop" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".dff");
    const std::string folder = StartFolder(names);
    // Too many files still count as success; the surplus shows only in the log.
    ASSERT_EQ(CreateZandorCops(&scene, folder.c_str(), 1), 1);
    EXPECT_EQ(PoliceCount, kPoliceCarSlots);
    for (ZANDORCOP *c : PoliceCars)
        EXPECT_NE(c, nullptr);
    EXPECT_TRUE(Logged("1 start files left out, from Cop16.dff")) << ReadLog();
}

TEST_F(Police, AnEmptyFolderLogsAndLoadsNothing)
{
    const std::string folder = StartFolder({});
    // Finding no models is not a failure either: the result is 1 with a count of 0.
    EXPECT_EQ(CreateZandorCops(&scene, folder.c_str(), 0), 1);
    EXPECT_EQ(PoliceCount, 0);
    EXPECT_TRUE(Logged("CreateZandorCops:Could not find any Models at"));
}

TEST_F(Police, PrepBlockerSetsTheStretchFromTheTrackPoint)
{
    // The stretch starts 10 points past the car's track point and ends 6000 points after that, cut
    // to the last point. With 7000 points the end is p + 6010; with 300 it is 299.
    const struct
    {
        int32_t points;
        int32_t endAhead; // -1: the track's last point
    } cases[] = {{7000, 6010}, {300, -1}};
    for (const auto &c : cases)
    {
        AimingCop *cop = MakeCop(1, 0, 0);
        std::vector<VnV3d> points;
        for (int32_t i = 0; i < c.points; ++i)
            points.push_back({cop->BodyPosition[0] + 0.5f * float(i), cop->BodyPosition[1], cop->BodyPosition[2]});
        // MakeCop has already prepared the car on its loaded track, so the track is swapped for a
        // straight line of known length and PrepBlocker is run again below.
        cop->DestroyTrack();
        cop->TrackSpline = VpSplineCreate(c.points, vpSPLINEOPEN, points.data());
        ASSERT_NE(cop->TrackSpline, nullptr);
        // The spline is replaced directly, so the count beside it must be changed by hand to
        // match.
        cop->TrackPointCount = c.points;
        cop->PrepBlocker(1, 0);
        // Read after PrepBlocker, so the expectations hold wherever on the line the car was
        // placed.
        const int32_t p = cop->TrackPoint;
        EXPECT_EQ(cop->SegmentStart, p + 10);
        EXPECT_EQ(cop->SegmentEnd, c.endAhead < 0 ? c.points - 1 : p + c.endAhead) << c.points;
        EXPECT_EQ(cop->OnTrack, 1u);
        EXPECT_TRUE(Logged("Track Num Points " + std::to_string(c.points)));
        EXPECT_TRUE(Logged("Start point " + std::to_string(p + 10)));
        EXPECT_TRUE(Logged("End point " + std::to_string(cop->SegmentEnd)));
    }
}

TEST_F(Police, TheThirdGunHitDestroysTheCarAndEveryLaterHitCountsAgain)
{
    AimingCop *cop = MakeCop(1, 0, 0);
    const struct
    {
        uint32_t exploded;
        int32_t counted;
    } afterHit[] = {{0, 0}, {0, 0}, {1, 1}, {1, 2}};
    for (const auto &h : afterHit)
    {
        // Update consumes the flag, so every round has to set it again to count as a new hit.
        cop->target.Hit = 1;
        cop->Update(1.0f / 30.0f);
        EXPECT_EQ(cop->target.Hit, 0);
        EXPECT_EQ(cop->Drivetrain->Exploded, h.exploded);
        EXPECT_EQ(cop->wrecked, int32_t(h.exploded));
        EXPECT_EQ(profile.rewardHits, h.counted);
        EXPECT_EQ(profile.hits, h.counted);
        EXPECT_EQ(cop->BlastArmed, h.exploded);
    }
    EXPECT_EQ(LastExplodingFrame, cop->frame);
    // A wrecked car stops everything and switches its engine off.
    cop->Pursuing = 1;
    cop->Chasing = 1;
    cop->Update(1.0f / 30.0f);
    EXPECT_EQ(cop->Chasing, 0u);
    EXPECT_EQ(cop->Drivetrain->EngineStopped, 1u);
    // Its destructor forgets the blast frame.
    cops.clear();
    // The list was emptied first, so TearDown does not delete this car a second time.
    delete cop;
    EXPECT_EQ(LastExplodingFrame, nullptr);
}

TEST_F(Police, TheTruckKnockingAnIdleOnTrackCarResetsItAndSetsItPursuing)
{
    SEMI *truck = MakeTruck();
    AimingCop *cop = MakeCop(1, 1, 0);
    cop->Target = truck;
    view.player = truck;
    const VnMatrix start = cop->StartMatrix;
    // Thirty units away against a tolerance of 0.5 below, so the position checks pass only if the
    // car really was put back.
    const VnMatrix away = Moved(start, 30.0f, 0.0f);
    cop->Teleport(&away);
    cop->Update(1.0f / 30.0f);
    EXPECT_EQ(cop->FullBrakeFlag, 1u); // idle: it holds its brakes
    cop->KnockOut();
    EXPECT_EQ(cop->KnockedOut, 1u);
    cop->Update(1.0f / 30.0f);
    EXPECT_EQ(cop->Pursuing, 1u);
    // Pursuing now, the idle car's full brake does not hold it any longer.
    EXPECT_EQ(cop->FullBrakeFlag, 0u);
    EXPECT_EQ(cop->KnockedOut, 0u);
    EXPECT_EQ(cop->BlastArmed, 0u);
    EXPECT_NEAR(cop->BodyPosition[0], start.pos.x, 0.5f);
    EXPECT_NEAR(cop->BodyPosition[2], start.pos.z, 0.5f);
    // A pursuing car is not knocked out.
    cop->KnockOut();
    EXPECT_EQ(cop->KnockedOut, 0u);
}

// Unlike the on-track car, which is reset and starts its pursuit, a parked one stays knocked out
// and arms its blast.
TEST_F(Police, AKnockedIdleParkedCarBlowsUpAfterTheDistanceDelay)
{
    AimingCop *cop = MakeCop(1, 0, 0);
    ASSERT_NE(scene.camera, nullptr);
    VnFrame *camera = VnCameraGetFrame(scene.camera);
    ASSERT_NE(camera, nullptr);
    VnMatrix *cm = VnFrameGetMatrix(camera);
    cm->pos = {cop->BodyPosition[0] + 40.0f, cop->BodyPosition[1], cop->BodyPosition[2]};
    // The position was written straight into the frame's matrix, so matrix and frame are both
    // updated before world positions are read from them.
    VnMatrixUpdate(cm);
    VnFrameUpdateObjects(camera);
    cop->KnockOut();
    cop->Update(1.0f / 30.0f);
    EXPECT_EQ(cop->KnockedOut, 1u);
    EXPECT_EQ(cop->BlastArmed, 1u);
    const VnV3d &a = VnFrameGetWorldMatrix(camera)->pos, &b = VnFrameGetWorldMatrix(cop->frame)->pos;
    const float d = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    // The delay is a thirtieth of a second for each unit beyond 10: at about 40 units, (40 - 10) /
    // 30 gives roughly one second.
    EXPECT_NEAR(cop->BlastTimer, (d - 10.0f) * 0.033333335f, 1e-4f);
    EXPECT_GT(cop->BlastTimer, 0.5f);
    // It holds its brakes and the blast goes off once the delay has run.
    const float delay = cop->BlastTimer;
    // Runs a little past the delay so that rounding in the summed steps can't leave the timer just
    // above zero.
    for (float t = 0.0f; t < delay + 0.1f; t += 0.05f)
        cop->Update(0.05f);
    EXPECT_LT(cop->BlastTimer, 0.0f);
    EXPECT_EQ(cop->FullBrakeFlag, 1u);
    EXPECT_GT(scene.cameraShakeTime, 0.0f);
}

TEST_F(Police, TheLightsAlternateEveryQuarterSecond)
{
    AimingCop *cop = MakeCop(1, 0, 0);
    std::string seen;
    for (int i = 0; i < 8; ++i)
    {
        cop->LightsAndSirens(0.125f, 50.0f, 20.0f, true);
        EXPECT_NE(cop->Lamps.redBeacon, cop->Lamps.blueBeacon);
        seen += cop->Lamps.redBeacon ? 'R' : 'B';
    }
    // The lamps swap at each full quarter second. The steps end at 0.125 (R), 0.25 (B), 0.375 (B),
    // 0.5 (R) and so on, so the first letter stands alone and pairs follow. 0.125 is exact in
    // binary, so the sums land right on the quarters.
    EXPECT_EQ(seen, "RBBRRBBR");
}

TEST_F(Police, TheSirenGoesByDistanceAndTheTrucksSpeed)
{
    AimingCop *cop = MakeCop(1, 0, 0);
    // For the truck, speed matters too: at 20 units 50 gives the long siren and 60 the short; at
    // 120 units 50 still gives the long one and 60 none. For a car the distance decides: short at
    // 20, long at 60, none at 120.
    const struct
    {
        bool truck;
        float distance, speed;
        int32_t siren;
    } cases[] = {
        {true, 20.0f, 50.0f, kCarSirenLong},   {true, 20.0f, 60.0f, kCarSirenShort}, {true, 120.0f, 60.0f, -1},
        {true, 120.0f, 50.0f, kCarSirenLong},  {true, 60.0f, 60.0f, kCarSirenLong},  {false, 20.0f, 0.0f, kCarSirenShort},
        {false, 20.0f, 90.0f, kCarSirenShort}, {false, 60.0f, 90.0f, kCarSirenLong}, {false, 120.0f, 0.0f, -1},
        {false, 120.0f, 90.0f, -1},
    };
    // One car goes through all the rows, so each row also tests the change from the siren before
    // it.
    for (const auto &c : cases)
    {
        cop->LightsAndSirens(0.01f, c.distance, c.speed, c.truck);
        EXPECT_EQ(cop->Siren, c.siren) << c.truck << " " << c.distance << " " << c.speed;
    }
}

TEST(PoliceAngle, TheAngleIsClampedSignedAndNeverNaN)
{
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    // The lengths just over 1 imitate rounding in a normalised vector. Without a clamp the arc
    // cosine of such a value is NaN.
    const float ahead[3] = {0.0f, 0.0f, 1.0000002f}, right[3] = {1.0f, 0.0f, 0.0f}, left[3] = {-1.0f, 0.0f, 0.0f},
                behind[3] = {0.0f, 0.0f, -1.0000002f};
    EXPECT_EQ(SignedAngleTo(m, ahead), 0.0f);
    EXPECT_NEAR(SignedAngleTo(m, right), 1.5707964f, 1e-6f);
    EXPECT_NEAR(SignedAngleTo(m, left), -1.5707964f, 1e-6f);
    // Straight behind, either sign of a half turn would do, so only NaN is ruled out.
    EXPECT_FALSE(std::isnan(SignedAngleTo(m, behind)));
}
} // namespace
