// The tractor's recoveries in the physics world of the generated town: on
// its side (its lower wheels hold it "on the ground", so only the computer
// driving's tilt watch, or the mode's reset, rights it), pinned against a
// prop ahead (it backs off) or rammed from behind (it drives on), and a
// drop at its start with a trailer hitched or named.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/Scene.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "tests/game/vehicles/contact_recorders.h"
#include "tests/game/vehicles/generated_tractor.h"
#include "vnsdk/src/baframe.h"

namespace
{
constexpr float kFrame = 1.0f / 30.0f;

class SemiRecovery : public GeneratedTractor
{
  protected:
    void SetUp() override
    {
        GeneratedTractor::SetUp();
        MakeTruck();
        if (HasFatalFailure())
            return;
        semi->Drivetrain->Reset(0);
        for (int i = 0; i < 20; ++i)
            Frame();
    }
    void TearDown() override
    {
        if (prop)
        {
            McdSpaceRemoveModel(propModel);
            McdModelDestroy(propModel);
            McdGeometryDestroy(propBox);
            MdtBodyDestroy(prop->body);
            prop->body = nullptr;
            delete prop;
            prop = nullptr;
        }
        delete trailer;
        trailer = nullptr;
        GeneratedTractor::TearDown();
    }
    // Turns the truck about its at axis by `degrees` (90: on its side) and
    // lifts it clear of the road to fall.
    void Tip(float degrees)
    {
        VnMatrix M = *VnFrameGetMatrix(semi->frame);
        const VnV3d axis = M.at, pos = M.pos;
        VnMatrixRotate(&M, &axis, degrees, vnCOMBINEPOSTCONCAT);
        M.pos = {pos.x, pos.y + 1.5f, pos.z};
        VnMatrixUpdate(&M);
        PlaceBody(semi->body, &M);
        MeVector4 q;
        MdtBodyGetQuaternion(semi->body, q);
        const float p[3] = {M.pos.x, M.pos.y, M.pos.z};
        semi->SeatChassis(p, q);
    }
    // Seconds of frames until the truck stands upright (its up row above
    // 0.9), -1 when not within `seconds`.
    float UprightWithin(float seconds)
    {
        for (float t = kFrame; t <= seconds; t += kFrame)
        {
            Frame();
            if (semi->BodyUp[1] > 0.9f)
                return t;
        }
        return -1.0f;
    }
    // A heavy box body of the object material `along` ahead of the truck
    // (negative: behind), standing on the road.
    void PlaceProp(float along, float mass)
    {
        const float at[3] = {semi->BodyPosition[0] + along * semi->BodyAt[0], semi->BodyPosition[1],
                             semi->BodyPosition[2] + along * semi->BodyAt[2]};
        prop = new HitObject(&scene, kObjectPoint);
        prop->body = MdtBodyCreate(scene.physics.physicsWorld);
        MdtBodySetUserData(prop->body, prop);
        MdtBodySetPosition(prop->body, at[0], at[1], at[2]);
        MdtBodySetMass(prop->body, mass);
        MdtBodyEnable(prop->body);
        propBox = McdBoxCreate(scene.physics.framework, 3.0f, 2.0f, 1.0f);
        propModel = McdModelCreate(propBox);
        McdModelSetBody(propModel, prop->body);
        McdModelSetMaterial(propModel, scene.physics.heavyObjectMaterial);
        McdSpaceInsertModel(scene.physics.space, propModel);
    }
    float AlongStart() const
    {
        const VnMatrix &s = semi->spareMatrix;
        return (semi->BodyPosition[0] - s.pos.x) * s.at.x + (semi->BodyPosition[2] - s.pos.z) * s.at.z;
    }
    HitObject *prop = nullptr;
    McdGeometryID propBox = nullptr;
    McdModelID propModel = nullptr;
    TRAILER *trailer = nullptr;
};

TEST_F(SemiRecovery, OnItsSideItRestsOnItsLowerWheelsUntilTheTiltWatchOrTheResetRightsIt)
{
    Tip(90.0f);
    // Without the computer driving nothing rights it: the wheels underneath
    // count as grounded, so the roll-over watch never runs (the modes' reset
    // action is the way out).
    EXPECT_LT(UprightWithin(4.0f), 0.0f);
    EXPECT_LT(std::fabs(semi->BodyUp[1]), 0.3f);
    EXPECT_EQ(semi->OnGround, 1u);
    EXPECT_EQ(semi->FlipTime, 0.0f);
    semi->PlaceAtTrackPoint(-1);
    EXPECT_GT(UprightWithin(0.5f), 0.0f);

    // Under AutoDrive the tilt watch places it anew after 2 s on its side.
    Tip(90.0f);
    semi->AutoDrive = 1;
    const float t = UprightWithin(4.0f);
    EXPECT_GT(t, 1.9f);
    EXPECT_LT(t, 2.6f);
}

TEST_F(SemiRecovery, OnItsRoofTheRollOverWatchRightsItWithinAboutASecond)
{
    Tip(180.0f);
    const float t = UprightWithin(3.0f);
    EXPECT_GT(t, 0.9f);
    EXPECT_LT(t, 2.0f);
}

TEST_F(SemiRecovery, PinnedAgainstAPropAheadItBacksOffAfterTwoSecondsStuck)
{
    // The start faces along its street; the prop stands in the lane ahead.
    PlaceProp(9.0f, 5000.0f);
    semi->AutoDrive = 1;
    float stuckAt = -1.0f, best = -1e9f;
    for (float t = kFrame; t < 12.0f && stuckAt < 0.0f; t += kFrame)
    {
        Frame();
        best = std::fmax(best, AlongStart());
        if (semi->RecoverTime > 0.0f)
            stuckAt = t;
    }
    ASSERT_GT(stuckAt, 0.0f) << "never recovered";
    EXPECT_LT(best, 9.0f) << "the prop did not stop it";
    EXPECT_EQ(semi->RecoverForward, 0u);
    // It backs away from the prop while the recovery runs.
    const float before = AlongStart();
    for (int i = 0; i < 45; ++i)
        Frame();
    EXPECT_LT(AlongStart(), before - 0.5f);
    EXPECT_EQ(semi->Drivetrain->Gear, kGearReverse);
    // And sets off forward again once it is over and it has stopped.
    bool forward = false;
    for (int i = 0; i < 240 && !forward; ++i)
    {
        Frame();
        forward = semi->RecoverTime <= 0.0f && semi->Drivetrain->Gear > kGearNeutral;
    }
    EXPECT_TRUE(forward);
}

TEST_F(SemiRecovery, RammedFromBehindItIsHitBehindAndDrivesOn)
{
    // Held in place, with a prop driven into its back at 2 a second.
    semi->Parked = 1;
    semi->AutoDrive = 1;
    PlaceProp(-6.5f, 200.0f);
    float stuckAt = -1.0f;
    int behind = 0;
    for (float t = kFrame; t < 6.0f && stuckAt < 0.0f; t += kFrame)
    {
        for (int i = 0; i < 3; ++i)
        {
            MeVector3 v;
            MdtBodyGetLinearVelocity(prop->body, v);
            MdtBodyEnable(prop->body);
            MdtBodySetLinearVelocity(prop->body, 2.0f * semi->BodyAt[0], v[1], 2.0f * semi->BodyAt[2]);
            scene.Step(0.01f);
        }
        behind += semi->HitBehind ? 1 : 0;
        semi->Update(kFrame);
        if (semi->RecoverTime > 0.0f)
            stuckAt = t;
    }
    EXPECT_GT(behind, 0);
    ASSERT_GT(stuckAt, 1.9f);
    EXPECT_EQ(semi->RecoverForward, 1u);
    EXPECT_TRUE(semi->MoveBits & kMoveDigitalThrottle);
}

TEST_F(SemiRecovery, ADropBringsAHitchedTrailerAlongAtItsDistanceAndHitchesANamedOne)
{
    VnMatrix behind = semi->spareMatrix;
    for (float *p : {&behind.pos.x, &behind.pos.z})
        *p -= qvdata::kTrailerPointBehind * (p == &behind.pos.x ? behind.at.x : behind.at.z);
    trailer = new TRAILER(&scene);
    ASSERT_EQ(trailer->Create(qvdatatest::Sample().Path(qvdata::kTrailerFolder).c_str(), &behind, 0), 1)
        << ReadLog();
    // A named trailer that is not coupled is hitched by the drop.
    ASSERT_EQ(semi->DropAtTrackPoint(-1, 0, nullptr, trailer), 1);
    ASSERT_EQ(semi->Hitched, 1u);
    EXPECT_EQ(semi->Trailer, trailer);
    for (int i = 0; i < 30; ++i)
    {
        Frame();
        trailer->Update(kFrame);
    }
    MeVector3 a, b;
    MdtBodyGetPosition(semi->body, a);
    MdtBodyGetPosition(trailer->body, b);
    const float d = std::hypot(a[0] - b[0], a[2] - b[2]);

    // Driven away and dropped back: the trailer follows at the distance it had.
    for (int i = 0; i < 60; ++i)
    {
        semi->Forward(1.0f);
        Frame();
        trailer->Update(kFrame);
    }
    ASSERT_GT(AlongStart(), 3.0f);
    ASSERT_EQ(semi->DropAtTrackPoint(-1, 0, nullptr, nullptr), 1);
    EXPECT_EQ(semi->Hitched, 1u);
    EXPECT_EQ(trailer->Tractor, semi);
    MdtBodyGetPosition(semi->body, a);
    MdtBodyGetPosition(trailer->body, b);
    EXPECT_NEAR(std::hypot(a[0] - b[0], a[2] - b[2]), d, 0.3f);
    // Straight behind it, and both at rest on the road a second later.
    const float back = (a[0] - b[0]) * semi->spareMatrix.at.x + (a[2] - b[2]) * semi->spareMatrix.at.z;
    EXPECT_NEAR(back, d, 0.3f);
    for (int i = 0; i < 30; ++i)
    {
        Frame();
        trailer->Update(kFrame);
    }
    EXPECT_LT(std::fabs(AlongStart()), 0.5f);
    EXPECT_EQ(semi->OnGround, 1u);
    EXPECT_EQ(trailer->Tractor, semi);
}
} // namespace
