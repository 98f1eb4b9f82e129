// The forklift: the fork's three heights and its moves, the reversed
// steering keys, the steering limit and its first digital step, the chassis
// and tyre contact rules, placing anew and being set upright; and the
// surface-kind table both mission vehicles share.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/Actor.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "platform/physics/physkit_internal.h"
#include "tests/game/vehicles/generated_mini.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
using ForkliftTest = GeneratedMini<FORKLIFT>;

// Starts from a zeroed contact and lets the library reset the parameters, so that the normal is
// the one thing the caller chooses.
MdtContact Contact(const float n[3])
{
    MdtContact c = {};
    for (int k = 0; k < 3; ++k)
        c.geom.normal[k] = n[k];
    MdtContactParamsReset(&c.params);
    return c;
}
} // namespace

// The target is one step on from ForkPosition, not from the last target, so a second press on the
// way changes nothing. The heights run 0, 1, 2 and back to 0.
TEST_F(ForkliftTest, MoveForkTargetsTheNextHeightFromWhereTheForkIs)
{
    FORKLIFT f(&scene);
    f.MoveFork();
    EXPECT_EQ(f.ForkTarget, 1);
    EXPECT_TRUE(Logged("Move Fork 1"));
    // Still on its way from 0: the target stays 1.
    f.MoveFork();
    EXPECT_EQ(f.ForkTarget, 1);
    f.ForkPosition = 1;
    f.MoveFork();
    EXPECT_EQ(f.ForkTarget, 2);
    f.ForkPosition = 2;
    f.MoveFork();
    EXPECT_EQ(f.ForkTarget, 0);
    // A forklift not yet created carries no actor.
    f.AttachForkActor(nullptr);
    EXPECT_EQ(f.ForkActorAttached, 0u);
}

TEST_F(ForkliftTest, TheForkRisesAlongItsUpVectorAndArrivesAfterOneSecond)
{
    Make(qvdata::kForkFolder, 5);
    const VnMatrix &m0 = v->ForkFrames[0];
    // Each lift is a distance from the lowest frame along that frame's own up vector, so the check
    // also holds for a fork that is not exactly vertical.
    const float lifts[3] = {0.0f, 0.5f, 1.5f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(v->ForkFrames[i].pos.x - m0.pos.x, lifts[i] * m0.up.x, 1e-5f);
        EXPECT_NEAR(v->ForkFrames[i].pos.y - m0.pos.y, lifts[i] * m0.up.y, 1e-5f);
        EXPECT_NEAR(v->ForkFrames[i].pos.z - m0.pos.z, lifts[i] * m0.up.z, 1e-5f);
    }
    v->MoveFork();
    v->MoveForkFrame(0.5f);
    EXPECT_EQ(v->ForkPosition, 0);
    EXPECT_NEAR(v->ForkBlend, 0.5f, 1e-6f);
    VnFrame *fork = VpAtomicGetFrame(v->ForkAtomic);
    // Half the way from height 0 to height 1 is half of the 0.5 lift, hence 0.25. The next half
    // second completes the blend, which moves ForkPosition on and sets the blend back to 0.
    EXPECT_NEAR(VnFrameGetMatrix(fork)->pos.y, m0.pos.y + 0.25f * m0.up.y, 1e-5f);
    v->MoveForkFrame(0.5f);
    EXPECT_EQ(v->ForkPosition, 1);
    EXPECT_EQ(v->ForkBlend, 0.0f);
    EXPECT_NEAR(VnFrameGetMatrix(fork)->pos.y, v->ForkFrames[1].pos.y, 1e-5f);
    // The carried actor rides on the fork's world matrix.
    ACTOR rider(&scene);
    ASSERT_TRUE(rider.Create((qvdatatest::Sample().Path("Data/Models/Actors/Driver") + "\\").c_str(), "actor.dff", 0));
    v->AttachForkActor(&rider);
    EXPECT_EQ(v->ForkActorAttached, 1u);
    Frame();
    const VnV3d &at = VnFrameGetMatrix(VpClumpGetFrame(rider.clump))->pos;
    const VnV3d &fw = VnFrameGetWorldMatrix(fork)->pos;
    EXPECT_NEAR(at.x, fw.x, 1e-3f);
    EXPECT_NEAR(at.y, fw.y, 1e-3f);
    // The rider is a local and is destroyed when the test body ends, while the forklift belongs to
    // the fixture and is still there, so the pointer has to be dropped first.
    v->ForkActor = nullptr;
    v->ForkActorAttached = 0;
}

TEST_F(ForkliftTest, SteeringIsReversedAndItsLimitShrinksWithSpeed)
{
    FORKLIFT f(&scene);
    f.SteerKey(1.0f);
    EXPECT_EQ(f.DigitalSteer, -1.0f);
    f.SteerAxis(0.5f);
    EXPECT_EQ(f.AnalogSteer, -0.5f);
    const float dt = 0.01f;
    EXPECT_NEAR(MINIVEHICLE::DigitalSteerStep(0.0f, 0.5f, 1.0f, 1.0f, dt), 0.15f * 1.0486333f * dt, 1e-9f);
    // The values fit a straight line, 1 - 0.00375 x mph: 200 gives 0.25, and the line meets 0 at
    // about 266.67. The loop below starts just past that point.
    EXPECT_NEAR(MINIVEHICLE::SteerFactor(200.0f), 0.25f, 1e-6f);
    EXPECT_NEAR(MINIVEHICLE::SteerFactor(0.0f), 1.0f, 1e-6f);
    // Past 267 mph the factor would be 0 or below: it stays at 0.01.
    for (float mph : {266.7f, 267.0f, 300.0f, 1000.0f})
        EXPECT_GE(MINIVEHICLE::SteerFactor(mph), 0.01f) << mph;
}

TEST_F(ForkliftTest, ALeftKeyTurnsItLeftAndARightKeyRight)
{
    Make(qvdata::kForkFolder, 5);
    Settle(30);
    // Each key in turn for 4 s at about 4 mph; the model's x points left, so
    // a left turn raises the heading.
    for (float key : {1.0f, -1.0f})
    {
        const float before = GetHeadingDegrees(VnFrameGetMatrix(v->frame));
        float last = before, turned = 0.0f;
        for (int i = 0; i < 120; ++i)
        {
            if (v->Drivetrain->MPH < 4.0f)
                v->Forward(1.0f);
            else
                v->StopForward();
            v->SteerKey(key);
            Frame();
            const float h = GetHeadingDegrees(VnFrameGetMatrix(v->frame));
            float d = h - last;
            // Takes the short way round when the heading passes 0: from 359 to 1 the difference is
            // -358, and adding 360 gives 2.
            d += d > 180.0f ? -360.0f : d < -180.0f ? 360.0f : 0.0f;
            // Only the last 60 of the 120 frames count, which leaves the first half for the
            // steering to swing over from the previous key.
            turned += i >= 60 ? d : 0.0f;
            last = h;
        }
        EXPECT_GT(turned * key, 15.0f) << key << " turned " << turned;
    }
}

TEST_F(ForkliftTest, ChassisContactsKeepCloseOnesAndDropNearParallelSeconds)
{
    EXPECT_TRUE(MINIVEHICLE::KeptSeparation(0.0100f));
    EXPECT_FALSE(MINIVEHICLE::KeptSeparation(0.0101f));
    Make(qvdata::kForkFolder, 5);
    const float up[3] = {0, 1, 0}, near[3] = {0.0f, 0.87f, 0.49f}, far[3] = {0.0f, 0.5f, 0.866f};
    McdContact cc[2] = {};
    cc[0].normal[1] = 1.0f;
    McdModelPair pair = {v->model, nullptr, cc, 2};
    MdtContact first = Contact(up);
    cc[0].separation = 0.0101f;
    EXPECT_EQ(FORKLIFT::ChassisGroundContact(&pair, &cc[0], &first), 0);
    cc[0].separation = 0.01f;
    EXPECT_EQ(FORKLIFT::ChassisGroundContact(&pair, &cc[0], &first), 1);
    // The first normal points straight up, so the y parts are the cosines of the angles to it:
    // 0.87, about 30 degrees, is dropped and 0.5, 60 degrees, is kept. The second contact's
    // separation stays 0, so distance does not decide here.
    MdtContact within = Contact(near), beyond = Contact(far);
    EXPECT_EQ(FORKLIFT::ChassisGroundContact(&pair, &cc[1], &within), 0);
    EXPECT_EQ(FORKLIFT::ChassisGroundContact(&pair, &cc[1], &beyond), 1);
}

TEST_F(ForkliftTest, HitSoundsStartAboveFifteen)
{
    // 15 itself is silent, with -1 for no sound: a limit has to be exceeded, not just reached.
    EXPECT_EQ(MINIVEHICLE::HitSound(15.0f), -1);
    EXPECT_EQ(MINIVEHICLE::HitSound(15.01f), kCarObjectBump);
    EXPECT_EQ(MINIVEHICLE::HitSound(40.01f), kCarCrashMedium);
    EXPECT_EQ(MINIVEHICLE::HitSound(70.01f), kCarCrashBig);
}

TEST_F(ForkliftTest, SteepGroundGivesAWheelNoGrip)
{
    struct Case
    {
        // A normalY of 0.7 still grips. As a float it is slightly below the double 0.7, so a
        // comparison made in double against 0.7 would refuse that row.
        float normalY, primary, secondary;
    } cases[] = {{0.69f, 0.0f, 0.0f}, {0.7f, 1.0f, 1.5f}, {1.0f, 1.0f, 1.5f}};
    for (const Case &c : cases)
    {
        float slip, primary, secondary;
        bool touching;
        // Upright: the hinge lies across the normal.
        FORKLIFT::TyreParams(1.0f, 1.5707964f, 0.1f, 0.5f, 1.0f, 1.0f, c.normalY, &slip, &primary, &secondary,
                             &touching);
        EXPECT_FLOAT_EQ(primary, c.primary) << c.normalY;
        EXPECT_FLOAT_EQ(secondary, c.secondary) << c.normalY;
        EXPECT_FALSE(touching);
    }
    // A wheel tilted onto its side touches with little grip.
    float slip, primary, secondary;
    bool touching;
    // 0.2 radians is about 11 degrees between the hinge and the normal, against the quarter turn
    // of 1.5707964 for an upright wheel.
    FORKLIFT::TyreParams(1.0f, 0.2f, 0.1f, 0.5f, 1.0f, 1.0f, 1.0f, &slip, &primary, &secondary, &touching);
    EXPECT_TRUE(touching);
    EXPECT_FLOAT_EQ(slip, 2.0f);
    EXPECT_FLOAT_EQ(primary, 0.1f);
}

TEST_F(ForkliftTest, PlacingAnewUsesTheTrackPointOnlyWhenFarAboveIt)
{
    const float track[3] = {5.0f, 1.0f, 7.0f};
    const struct
    {
        // Height above the track point decides: exactly 100 keeps the body's place, 100.01 takes
        // the track's, and 300 below keeps the body's as well.
        float above;
        bool moved;
    } cases[] = {{100.0f, false}, {100.01f, true}, {-300.0f, false}};
    for (const auto &c : cases)
    {
        const float body[3] = {9.0f, 1.0f + c.above, -2.0f};
        float out[3];
        MINIVEHICLE::UprightPosition(body, track, out);
        EXPECT_EQ(out[0], c.moved ? track[0] : body[0]) << c.above;
        EXPECT_EQ(out[1], c.moved ? track[1] : body[1]) << c.above;
    }
}

TEST_F(ForkliftTest, OverturnedItIsSetUprightAfterASecondButNeverOnItsWheels)
{
    Make(qvdata::kForkFolder, 5);
    Settle(60);
    EXPECT_GT(v->BodyUp[1], 0.95f);
    EXPECT_FALSE(Logged("Forklift set upright"));
    // Laid on its roof a little above the ground (on its side two wheels
    // touch, and a forklift with two wheels down is never turned).
    VnMatrix side;
    BodyToMatrix(&side, v->body);
    // Both are copied because the rotation rewrites the matrix they come from. The turn is about
    // the forklift's own at vector, and the position is put back afterwards, 1 higher.
    const VnV3d axis = side.at, pos = side.pos;
    VnMatrixRotate(&side, &axis, 180.0f, vnCOMBINEPOSTCONCAT);
    side.pos = {pos.x, pos.y + 1.0f, pos.z};
    PlaceBody(v->body, &side);
    // The wheels have bodies of their own, so motion left from before the turn is cleared in each
    // of them.
    for (int32_t i = 0; i < v->WheelCount; ++i)
        ZeroBodyMotion(v->Wheels[i]->Body);
    int frames = 0;
    // Ends at the log line. The cap of 120 frames, 4 s, keeps the test from running on if the
    // forklift is never turned; the lower bound of 30 frames below is the one second it has to
    // wait.
    while (!Logged("Forklift set upright") && frames < 120)
    {
        Frame();
        ++frames;
    }
    EXPECT_TRUE(Logged("Forklift set upright")) << ReadLog();
    EXPECT_GE(frames, 30);
    Settle(30);
    EXPECT_GT(v->BodyUp[1], 0.9f);
}

TEST(ForkliftRules, TheStabiliserShiftsNothingWithoutARatioOrTorque)
{
    const struct
    {
        float ratio, torque;
        bool reverse, braking;
        // Ratio times torque is 100 in each of the last four rows, the same as the first argument,
        // so the results show the bare factors: -2 driving forwards, 0.25 braking forwards, 0.25
        // in reverse and -0.25 braking in reverse.
        float shift;
    } cases[] = {{0.0f, 380.0f, false, false, 0.0f}, {4.0f, 0.0f, false, false, 0.0f}, {4.0f, 25.0f, false, false, -2.0f},
                 {4.0f, 25.0f, false, true, 0.25f},  {-2.0f, -50.0f, true, false, 0.25f}, {-2.0f, -50.0f, true, true, -0.25f}};
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(FORKLIFT::LengthwiseShift(100.0f, c.ratio, c.torque, c.reverse, c.braking), c.shift)
            << c.ratio << " " << c.torque;
}

TEST(ForkliftRules, AVerticalAtVectorHasHeadingZero)
{
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    // With x and z both 0 the vector has no direction on the ground, so the heading is fixed at 0.
    // A NaN would fail the comparison, since it equals nothing. The up vector is changed too, to
    // stay at right angles.
    m.at = {0.0f, 1.0f, 0.0f};
    m.up = {0.0f, 0.0f, -1.0f};
    EXPECT_EQ(GetHeadingDegrees(&m), 0.0f);
    m.at = {0.0f, -1.0f, 0.0f};
    EXPECT_EQ(GetHeadingDegrees(&m), 0.0f);
}

TEST_F(ForkliftTest, AComputersForkliftKeepsItsLowDetailModelHidden)
{
    v = new FORKLIFT(&scene);
    ASSERT_EQ(v->CreateVehicle(level.c_str(), qvdatatest::Sample().Path(qvdata::kForkFolder).c_str(), 0, 5), 1);
    ASSERT_NE(v->LodClump, nullptr);
    EXPECT_EQ(v->HasLod, 1u);
    EXPECT_EQ(v->LodShown, 0u);
    struct Flags
    {
        // Counts the atomics with any flag set, so a total of 0 means that none is switched on.
        static VpAtomic *Check(VpAtomic *a, void *shown)
        {
            *static_cast<int *>(shown) += VpAtomicGetFlags(a) != 0 ? 1 : 0;
            return a;
        }
    };
    int shown = 0;
    VpClumpForAllAtomics(v->LodClump, Flags::Check, &shown);
    EXPECT_EQ(shown, 0);
    // Showing the vehicle must leave this model hidden, so the second walk may add nothing to the
    // count.
    v->Show();
    VpClumpForAllAtomics(v->LodClump, Flags::Check, &shown);
    EXPECT_EQ(shown, 0);
    // The player's has none.
    delete v;
    Make(qvdata::kForkFolder, 5);
    EXPECT_EQ(v->LodClump, nullptr);
}

TEST(SurfaceKinds, EachKindHasItsSprayAndItsSounds)
{
    const struct
    {
        // Kind 5 splashes with no particle kind. Kinds 7 and -1, on either side of the rest, give
        // the same smoke as kind 0.
        int32_t kind;
        SprayCall call;
        int32_t particle;
        bool smoke;
    } cases[] = {{0, SprayCall::None, 0, true},   {1, SprayCall::Emit2, 3, false}, {2, SprayCall::Emit2, 2, false},
                 {3, SprayCall::Emit3, 4, false}, {4, SprayCall::Emit2, 1, false}, {5, SprayCall::Splash, 0, false},
                 {6, SprayCall::Emit3, 5, false}, {7, SprayCall::None, 0, true},   {-1, SprayCall::None, 0, true}};
    for (const auto &c : cases)
    {
        const SurfaceEffect e = SurfaceEffectOf(c.kind);
        EXPECT_EQ(e.call, c.call) << c.kind;
        EXPECT_EQ(e.particleKind, c.particle) << c.kind;
        EXPECT_EQ(e.smoke, c.smoke) << c.kind;
    }
    const struct
    {
        // A count of 1 is too few: 1, 1, 1 gives the plain skid and no rolling sound (-1), while 2
        // is enough. With 2 against 2 the later index wins, which is sand here.
        int32_t counted[4];
        int32_t skid, roll;
    } sounds[] = {{{0, 0, 0, 0}, kCarSkid, -1},         {{0, 2, 0, 0}, kCarSkidDirt, kCarDirt},
                  {{0, 2, 2, 0}, kCarSkidSand, kCarSand}, {{0, 0, 0, 2}, kCarSkidGravel, kCarGravel},
                  {{0, 1, 1, 1}, kCarSkid, -1}};
    for (const auto &s : sounds)
    {
        EXPECT_EQ(SkidSoundFor(s.counted), s.skid);
        EXPECT_EQ(RollSoundFor(s.counted), s.roll);
    }
}
