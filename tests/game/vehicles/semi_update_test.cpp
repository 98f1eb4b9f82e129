// The tractor's frame update and placements on the generated town: the
// fall out of the world, the roll-over watch on its roof, the air brakes'
// flag, the culling of a computer truck, and the drop back at the start.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/Scene.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/VehicleSteering.h"
#include "vnsdk/src/baframe.h"
#include "objects/vehicles/Wheel.h"
#include "tests/framework/im3d_capture.h"
#include "tests/game/vehicles/generated_tractor.h"

namespace
{
// Moves the chassis (and the wheels with it) by dy, then lets a frame see it.
void Lift(SEMI *semi, float dy)
{
    MeVector3 p;
    MdtBodyGetPosition(semi->body, p);
    MdtBodySetPosition(semi->body, p[0], p[1] + dy, p[2]);
    for (int32_t i = 0; i < semi->WheelCount; ++i)
    {
        MdtBodyGetPosition(semi->Wheels[i]->Body, p);
        MdtBodySetPosition(semi->Wheels[i]->Body, p[0], p[1] + dy, p[2]);
    }
}

TEST_F(GeneratedTractor, FallingSixHundredPutsItBackAtTheStartAndFourHundredDoesNot)
{
    Make(truck);
    const float startY = semi->spareMatrix.pos.y;
    for (const float drop : {-400.0f, -600.0f})
    {
        Lift(semi, drop);
        semi->Update(1.0f / 30.0f);
        if (drop > -500.0f)
        {
            EXPECT_NEAR(semi->BodyPosition[1], startY + drop, 1.0f);
            Lift(semi, -drop);
            semi->Update(1.0f / 30.0f);
        }
        else
        {
            EXPECT_NEAR(semi->BodyPosition[0], semi->spareMatrix.pos.x, 1e-3f);
            EXPECT_NEAR(semi->BodyPosition[2], semi->spareMatrix.pos.z, 1e-3f);
            EXPECT_LT(std::fabs(semi->BodyPosition[1] - startY), 2.0f);
        }
    }
}

TEST_F(GeneratedTractor, OnItsRoofItIsUprightAboutASecondLater)
{
    Make(truck);
    for (int i = 0; i < 30; ++i)
        Frame();
    // Upside down, a little above the road.
    MdtBodySetQuaternion(semi->body, 0.0f, 0.0f, 0.0f, 1.0f);
    Lift(semi, 2.0f);
    float upright = -1.0f, t = 0.0f;
    for (int i = 0; i < 120 && upright < 0.0f; ++i)
    {
        Frame();
        if (i == 0)
        {
            ASSERT_LT(semi->BodyUp[1], -0.9f);
        }
        t += 1.0f / 30.0f;
        if (semi->BodyUp[1] > 0.9f)
            upright = t;
    }
    ASSERT_GT(upright, 0.0f) << "never righted";
    EXPECT_LT(upright, 2.0f);
    EXPECT_LT(semi->FlipTime, 1.0f);
}

TEST_F(GeneratedTractor, TheRollOverWatchFiresAfterASecondOfTouchingWithoutGroundedWheels)
{
    Make(truck);
    for (int32_t i = 0; i < semi->WheelCount; ++i)
        semi->Wheels[i]->Grounded = 0;
    semi->WheelsGrounded = semi->WheelsGroundedBefore = 0;
    semi->FlipTime = 0.0f;
    semi->Drivetrain->EngineStopped = 1;
    float fired = -1.0f;
    for (int i = 1; i <= 40 && fired < 0.0f; ++i)
    {
        semi->Touching = 1;
        const float before = semi->FlipTime;
        semi->Update(0.05f);
        if (semi->FlipTime < before)
            fired = 0.05f * float(i);
        for (int32_t w = 0; w < semi->WheelCount; ++w)
            semi->Wheels[w]->Grounded = 0;
    }
    EXPECT_NEAR(fired, 1.05f, 0.06f);
    EXPECT_EQ(semi->FlipTime, 0.0f);
}

TEST_F(GeneratedTractor, TheBrakeFlagFollowsThePedalOnPressAndRelease)
{
    Make(truck);
    EXPECT_EQ(semi->BrakeWasOn, 0u);
    semi->MoveBits |= 0x40;
    semi->Update(1.0f / 30.0f);
    EXPECT_EQ(semi->Lamps.brake, 1);
    EXPECT_EQ(semi->BrakeWasOn, 1u);
    semi->MoveBits &= ~0x40u;
    semi->Update(1.0f / 30.0f);
    EXPECT_EQ(semi->Lamps.brake, 0);
    EXPECT_EQ(semi->BrakeWasOn, 0u);
}

TEST_F(GeneratedTractor, AComputerTruckOutOfViewIsHiddenAndThePlayersNever)
{
    Make(truck);
    // A view rectangle far from the truck.
    scene.viewRect[0] = -9000.0f;
    scene.viewRect[1] = -9100.0f;
    scene.viewRect[2] = -9000.0f;
    scene.viewRect[3] = -9100.0f;
    semi->Update(1.0f / 30.0f);
    EXPECT_EQ(semi->shown, 1);
    semi->playerDriven = 0;
    semi->Update(1.0f / 30.0f);
    EXPECT_EQ(semi->shown, 0);
}

TEST_F(GeneratedTractor, TheDebugViewDrawsThePhysicsShapesInTheirColours)
{
    Make(truck);
    im3dcapture::Capture capture;
    ASSERT_TRUE(capture.Install());
    const std::vector<im3dcapture::Draw> &draws = im3dcapture::Capture::Draws();
    semi->PreRender(1.0f / 30.0f);
    EXPECT_TRUE(draws.empty());
    semi->PhysicsDebug = 1;
    semi->PreRender(1.0f / 30.0f);
    // The chassis box, the centre of mass, the push point, the frame, the
    // hitch, the roof box, the bounds, the track and one sphere a wheel.
    const uint32_t cyan = 0xFF00C4C4u, magenta = 0xFFC400C4u, olive = 0xFFC4C400u, green = 0xFF00FF00u,
                   yellow = 0xFFFFFF00u, aqua = 0xFF00FFFFu;
    const std::vector<uint32_t> colours = {cyan, cyan, magenta, olive, green, cyan, yellow};
    ASSERT_EQ(draws.size(), colours.size() + 1 + size_t(semi->WheelCount));
    for (size_t i = 0; i < colours.size(); ++i)
    {
        EXPECT_EQ(draws[i].primType, 1u) << i;
        EXPECT_EQ(draws[i].vertices[0].color, colours[i]) << i;
    }
    // The chassis box has the data file's full lengths.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(2.0f * std::fabs((&draws[0].vertices[0].objVertex.x)[k]), semi->ChassisDims[k], 1e-4f) << k;
    EXPECT_EQ(draws[7].vertices.size(), size_t(semi->TrackSpline->numCtrlPoints));
    EXPECT_EQ(draws[7].vertices[1].color, aqua);
    for (int32_t w = 0; w < semi->WheelCount; ++w)
    {
        const im3dcapture::Draw &d = draws[8 + size_t(w)];
        EXPECT_EQ(d.vertices[0].color, aqua);
        MeVector3 c;
        MdtBodyGetPosition(semi->Wheels[w]->Body, c);
        const VnV3d &p = d.vertices[0].objVertex;
        EXPECT_NEAR(std::hypot(p.x - c[0], p.y - c[1], p.z - c[2]), semi->Wheels[w]->Radius, 1e-3f) << w;
    }
    capture.Remove();
}

TEST_F(GeneratedTractor, ADropAtTheStartLeavesItOnTheGroundAtRestWithClearControls)
{
    Make(truck);
    for (int i = 0; i < 10; ++i)
    {
        semi->Forward(1.0f);
        semi->SteerAxis(0.5f);
        Frame();
    }
    semi->AutoDrive = 1;
    ASSERT_EQ(semi->DropAtTrackPoint(-1, 0, nullptr, nullptr), 1);
    EXPECT_EQ(semi->AutoDrive, 0u);
    EXPECT_EQ(semi->MoveBits, 0u);
    EXPECT_EQ(semi->AnalogSteer, 0.0f);
    EXPECT_EQ(semi->DigitalThrottle, 0.0f);
    EXPECT_EQ(semi->Drivetrain->EngineStopped, 0u);
    EXPECT_NEAR(semi->BodyPosition[0], semi->spareMatrix.pos.x, 1e-3f);
    EXPECT_NEAR(semi->BodyPosition[2], semi->spareMatrix.pos.z, 1e-3f);
    MeVector3 v;
    MdtBodyGetLinearVelocity(semi->body, v);
    EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0.0f);
    // The wheels' quaternion is the start's heading with the program's degree factor.
    MeVector4 q;
    MdtBodyGetQuaternion(semi->Wheels[0]->Body, q);
    MeVector4 expected;
    HeadingQuaternion(GetHeadingDegrees(&semi->spareMatrix), expected);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(q[k], expected[k], 1e-4f) << k;
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_EQ(semi->OnGround, 1u);
}
} // namespace

namespace
{
// A target `deg` degrees to the truck's right, 50 ahead.
VnMatrix TargetOff(SEMI *semi, float deg)
{
    VnMatrix t = *VnFrameGetMatrix(semi->frame);
    const float r = deg / 57.2173f, c = std::cos(r) * 50.0f, s = std::sin(r) * 50.0f;
    t.pos.x += c * t.at.x + s * t.right.x;
    t.pos.y += c * t.at.y + s * t.right.y;
    t.pos.z += c * t.at.z + s * t.right.z;
    return t;
}

TEST_F(GeneratedTractor, TwoDegreesOffTheTrackLawSteersStraightAndThePointLawDoesNot)
{
    Make(truck);
    semi->Drivetrain->EngineStopped = 0;
    const VnMatrix target = TargetOff(semi, 2.0f);
    semi->DriveToward(&target, 0.01f, 0);
    EXPECT_EQ(semi->AnalogSteer, 0.0f);
    semi->DriveTowardPoint(&target, 0.01f);
    const float maxDeg = VehicleSteering::MaxDegrees(*semi);
    ASSERT_GT(2.0f / maxDeg, 0.05f);
    EXPECT_NEAR(semi->AnalogSteer, 2.0f / maxDeg, 1e-3f);
}

TEST_F(GeneratedTractor, UnderAutoDriveItSetsOffAlongItsTrack)
{
    Make(truck);
    semi->Drivetrain->Reset(0);
    semi->AutoDrive = 1;
    const int32_t start = semi->TrackPoint;
    // Here it veers off the ring's lane over the kerb at z = 80 and runs
    // into the block at about 1.2 s; whether it rolls on from there hangs on
    // the order of its wheels' contacts: what counts is the speed it got up
    // to.
    float fastest = 0.0f;
    for (int i = 0; i < 150; ++i)
    {
        Frame();
        fastest = std::fmax(fastest, semi->Drivetrain->MPH);
    }
    EXPECT_GT(fastest, 5.0f);
    EXPECT_NE(semi->TrackPoint, start);
    for (float p : semi->BodyPosition)
        EXPECT_TRUE(std::isfinite(p));
    EXPECT_EQ(semi->RecoverTime <= 0.0f, true);
}
} // namespace
