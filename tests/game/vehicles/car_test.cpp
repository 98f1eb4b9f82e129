// The car's creation, placing, gears and crash counting on the generated
// Man-o-War in the generated town.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/CamFunctions.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Wheel.h"
#include "platform/physics/physkit_internal.h"
#include "tests/game/vehicles/generated_car.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/world/baclump.h"

namespace
{
using CarCreate = GeneratedCar;

std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(CarCreate, ItBuildsTheChassisWheelsCheckpointsAndGunTargetWithTheStockWheelsShown)
{
    int32_t ok = 0;
    Make("", &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    for (const char *line : {"Creating Car 0 Object", "Start pos ", "Loading Model ", "Car pos ", "Chassis Built",
                             "SUSP_BASE", "Wheel karma Done", "Created Car 0 Object", "using track 0"})
        EXPECT_TRUE(Logged(line)) << line;
    EXPECT_EQ(car->typeCode, kObjectCar);
    EXPECT_EQ(car->IsPolice, 0u);
    EXPECT_EQ(car->Lap, 0);
    EXPECT_EQ(car->shown, 1);
    // The compound chassis: box, two end cylinders, roof.
    ASSERT_NE(car->geometry, nullptr);
    EXPECT_EQ(McdAggregateGetElementCount(car->geometry), 4);
    EXPECT_EQ(McdGeometryGetType(car->FrontBumper), kMcdGeometryCylinder);
    EXPECT_EQ(McdGeometryGetType(car->RoofBox), kMcdGeometryBox);
    EXPECT_EQ(McdModelGetMaterial(car->model), scene.physics.carMaterial);
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_NE(car->Wheels[i], nullptr);
        EXPECT_NE(car->Wheels[i]->Joint, nullptr);
        EXPECT_NEAR(car->Wheels[i]->Radius, qvdata::kCarTyreRadius, 1e-3f);
        EXPECT_EQ(VpAtomicGetFlags(car->Wheels[i]->Atomic), 5) << i;
    }
    EXPECT_NEAR(car->WheelBase, qvdata::kCarFrontAxleZ - qvdata::kCarRearAxleZ, 1e-4f);
    // The checkpoints at 20, 40, 60, 80 per cent and the start, with the
    // town's limits.
    const int32_t n = car->TrackPointCount;
    const int32_t points[5] = {int32_t(n * 0.2f), int32_t(n * 0.4f), int32_t(n * 0.6f), int32_t(n * 0.8f), 0};
    const float limits[5] = {20, 25, 30, 35, 90};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(car->Checkpoints[i].point, points[i]) << i;
        EXPECT_EQ(car->Checkpoints[i].timeLimit, limits[i]) << i;
    }
    EXPECT_EQ(CamFunctions::FindVehicleTarget(car->clump), &car->target);
    EXPECT_EQ(car->target.Hit, 0);
    // It settles on its wheels at its model's height.
    for (int s = 0; s < 30; ++s)
        Frame();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(car->Wheels[i]->Grounded, 1u) << i;
    const VpClump *clump = car->clump;
    delete car;
    car = nullptr;
    EXPECT_EQ(CamFunctions::FindVehicleTarget(clump), nullptr);
    EXPECT_TRUE(Logged("Destroyed Car 0 Object"));
}

// A closed track of `count` points along the street the start clump stands on.
void WriteTrack(const std::string &path, int32_t count)
{
    std::vector<VnV3d> points;
    for (int32_t i = 0; i < count; ++i)
        points.push_back({72.0f + 2.0f * float(i), 1.5f, 69.0f});
    VpSpline *spline = VpSplineCreate(count, vpSPLINECLOSED, points.data());
    ASSERT_NE(spline, nullptr);
    VnStream *s = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMWRITE, path.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_NE(VpSplineStreamWrite(spline, s), nullptr);
    VnStreamClose(s, nullptr);
    VpSplineDestroy(spline);
}

TEST_F(CarCreate, ItStartsOnTheTrackShareOrAMatrixOrItsStartClumpAndSpacesItsCheckpoints)
{
    const std::string tracks = Variant("Tracks") + "/";
    WriteTrack(tracks + "Spline0.spl", 37);
    std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%s", tracks.c_str());
    int32_t ok = 0;
    Make("", &ok, nullptr, 0.5f);
    ASSERT_EQ(ok, 1) << ReadLog();
    EXPECT_EQ(car->TrackPointCount, 37);
    EXPECT_NEAR(car->BodyPosition[0], 72.0f + 2.0f * 18.0f, 1e-3f);
    EXPECT_NEAR(car->BodyPosition[2], 69.0f, 1e-3f);

    WriteTrack(tracks + "Spline0.spl", 12);
    Make("", &ok, nullptr, -1.0f);
    ASSERT_EQ(ok, 1);
    const int32_t twelve[5] = {2, 4, 7, 9, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(car->Checkpoints[i].point, twelve[i]) << i;
    // No start clump there: the start stays where it was, on the ground.
    EXPECT_NEAR(car->BodyPosition[0], 0.0f, 1e-3f);

    VnMatrix start;
    VnMatrixSetIdentity(&start);
    start.pos = {144.0f, 30.0f, 69.0f};
    Make("", &ok, nullptr, -1.0f, &start);
    ASSERT_EQ(ok, 1);
    EXPECT_NEAR(car->BodyPosition[0], 144.0f, 1e-3f);
    // Put down from 0.5 above to 9.5 below: 30 is too high to reach the road.
    EXPECT_NEAR(car->BodyPosition[1], 30.0f - 9.5f + 1.0f, 1e-3f);

    // Without any track the car is not made, and no error line says so.
    std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%s/none/", tracks.c_str());
    Make("", &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(Logged("Could not open stream"));
}

TEST_F(CarCreate, TheDataFileAndTheFolderNameSetItsValuesAndItsKind)
{
    std::string dat = Replace(qvdata::CarDatText(), "Steer Speed=1.0", "Steer Speed=3.5");
    dat = Replace(dat, "Gear Change First=18.0", "Gear Change First=18");
    const struct
    {
        const char *name;
        uint32_t police;
    } folders[] = {{"Mancop", 1}, {"Copper", 1}, {"FEDCOP", 0}};
    for (const auto &f : folders)
    {
        int32_t ok = 0;
        Make(Variant(f.name, {}, dat), &ok);
        ASSERT_EQ(ok, 1) << f.name;
        EXPECT_EQ(car->IsPolice, f.police) << f.name;
        EXPECT_EQ(car->SteerSpeed, 2.0f);
        // The tuning replaces the first shift speed.
        EXPECT_EQ(car->Drivetrain->GearChange[kGearFirst], 40.0f);
        // A police car's engine runs from the start; it counts no crashes.
        EXPECT_EQ(car->Drivetrain->EngineStopped, f.police ? 0u : 1u);
    }
}

TEST_F(CarCreate, EachFailureLeavesACarToDestroy)
{
    int32_t ok = 1;
    Make(Variant("Empty", {}, "") + "/missing", &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(Logged("ERROR::CAR:Could not load models"));
    delete car;
    car = nullptr;

    // Without its main body the chassis takes its width from every atomic.
    Make(Variant("Bodiless", {"MainBody"}), &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    MeMatrix3 inertia;
    MdtBodyGetInertiaTensor(car->body, inertia);
    EXPECT_GT(inertia[0][0], 0.0f);

    Make(Variant("Wheelless", {"TireRB"}), &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(Logged("ERROR::CAR:Could not load wheels"));

    scene.world = nullptr;
    CAR bare(&scene);
    EXPECT_EQ(bare.Create(nullptr, folder.c_str(), 0, 1, nullptr, 0, -1.0f, nullptr), 0);
    EXPECT_TRUE(Logged("ERROR::CAR:Create: Invalid Scene->GetWorld() or camera"));
}

TEST_F(CarCreate, AManualGearboxShiftsWithTheEngineMatchedAndStopsAtItsLastGear)
{
    Make();
    DRIVETRAIN *d = car->Drivetrain;
    // The automatic box ignores both.
    d->Gear = 3;
    car->GearUp();
    car->GearDown();
    EXPECT_EQ(d->Gear, 3);

    d->Automatic = 0;
    d->AxleSpeed = 4.0f;
    car->GearUp();
    EXPECT_EQ(d->Gear, 4);
    EXPECT_FLOAT_EQ(d->EngineRPM, d->GearRatio[4] * d->FinalDrive * 4.0f);
    EXPECT_FLOAT_EQ(d->Throttle, std::fmin(1.0f, std::fmax(d->IdleThrottle, d->EngineRPM / d->MaxRPM)));
    car->GearDown();
    EXPECT_EQ(d->Gear, 3);
    EXPECT_FLOAT_EQ(d->EngineRPM, d->GearRatio[3] * d->FinalDrive * 4.0f);

    // Fifth is the last gear the data file fills; reverse the first.
    d->Gear = kCarTopGear;
    const float rpm = d->EngineRPM = 50.0f;
    car->GearUp();
    EXPECT_EQ(d->Gear, kCarTopGear);
    EXPECT_EQ(d->EngineRPM, rpm);
    d->Gear = kGearReverse;
    car->GearDown();
    EXPECT_EQ(d->Gear, kGearReverse);
    // From neutral up into first the engine is left alone; down to neutral too.
    d->Gear = kGearNeutral;
    car->GearUp();
    EXPECT_EQ(d->Gear, kGearFirst);
    EXPECT_EQ(d->EngineRPM, rpm);
    car->GearDown();
    car->GearDown();
    EXPECT_EQ(d->Gear, kGearReverse);
    EXPECT_EQ(d->EngineRPM, rpm);
}

// The wheels' bodies at the chassis's pose turned onto their rest offsets.
void ExpectWheelsOnTheirRests(CAR *car, float tolerance = 1e-3f)
{
    for (int i = 0; i < 4; ++i)
    {
        MeVector3 p, local;
        MdtBodyGetPosition(car->Wheels[i]->Body, p);
        MdtConvertPositionVector(nullptr, p, car->body, local);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(local[k], car->Wheels[i]->RestPosition[k], tolerance) << i << " " << k;
    }
}

TEST_F(CarCreate, ResetAtPutsItDownAtItsStartATrackPointOrAMatrixAndTeleportKeepsItsVelocity)
{
    Make();
    car->Drivetrain->EngineStopped = 0;
    for (int s = 0; s < 45; ++s)
    {
        car->Forward(1.0f);
        car->SteerKey(1.0f);
        Frame();
    }
    car->CrashCount = 3;
    car->PitchControl(1.0f);
    ASSERT_EQ(car->ResetAt(-1, 1, nullptr), 1);
    EXPECT_NEAR(car->BodyPosition[0], car->StartMatrix.pos.x, 1e-4f);
    EXPECT_NEAR(car->BodyPosition[2], car->StartMatrix.pos.z, 1e-4f);
    EXPECT_EQ(car->Drivetrain->EngineStopped, 1u);
    EXPECT_EQ(car->CrashCount, 0);
    EXPECT_EQ(car->MoveBits, 0u);
    // The start faces +x: the wheels are put at their offsets turned with it.
    EXPECT_NEAR(car->BodyAt[0], 1.0f, 1e-3f);
    ExpectWheelsOnTheirRests(car);

    ASSERT_EQ(car->ResetAt(5, 0, nullptr), 1);
    VnMatrix point;
    car->GetTrackPoint(5, &point);
    EXPECT_NEAR(car->BodyPosition[0], point.pos.x, 1e-3f);
    EXPECT_EQ(car->Drivetrain->EngineStopped, 0u);

    VnMatrix m;
    VnMatrixSetIdentity(&m);
    const VnV3d up = {0, 1, 0};
    VnMatrixRotate(&m, &up, 200.0f, vnCOMBINEREPLACE);
    m.pos = {144.0f, 3.0f, 69.0f};
    ASSERT_EQ(car->ResetAt(-1, 0, &m), 1);
    EXPECT_NEAR(car->BodyPosition[0], 144.0f, 1e-3f);
    // Turned by the car's own degree factor, a little over pi / 180.
    EXPECT_NEAR(GetHeadingDegrees(VnFrameGetMatrix(car->frame)), 200.0f * 0.017477222f / 0.017453293f, 0.01f);
    ExpectWheelsOnTheirRests(car);

    MdtBodySetLinearVelocity(car->body, 3.0f, 0.0f, -2.0f);
    m.pos = {150.0f, 3.0f, 75.0f};
    car->Teleport(&m);
    MeVector3 p, v;
    MdtBodyGetPosition(car->body, p);
    MdtBodyGetLinearVelocity(car->body, v);
    EXPECT_NEAR(p[0], 150.0f, 1e-4f);
    EXPECT_NEAR(p[2], 75.0f, 1e-4f);
    EXPECT_EQ(v[0], 3.0f);
    EXPECT_EQ(v[2], -2.0f);
    // The wheels go by the matrix's own rows, the chassis by that factor.
    ExpectWheelsOnTheirRests(car, 0.01f);
}

TEST_F(CarCreate, SixHeavyHitsWreckItsEngineWithASecondBetweenThem)
{
    Make();
    DRIVETRAIN *d = car->Drivetrain;
    d->EngineStopped = 0;
    d->MPH = 54.9f;
    car->CountCrash();
    EXPECT_EQ(car->CrashCount, 0);
    EXPECT_EQ(car->CrashCooldown, 0.0f);
    d->MPH = 55.0f;
    for (int hit = 1; hit <= 6; ++hit)
    {
        car->CountCrash();
        EXPECT_EQ(car->CrashCount, hit);
        // Within the second nothing more counts.
        car->CountCrash();
        EXPECT_EQ(car->CrashCount, hit);
        EXPECT_EQ(car->Wrecked, hit == 6 ? 1u : 0u);
        for (int f = 0; f < 31; ++f)
            car->Update(1.0f / 30.0f);
        EXPECT_EQ(car->CrashCooldown, 0.0f);
    }
    EXPECT_EQ(d->EngineStopped, 1u);
    d->EngineStopped = 0;
    car->CountCrash();
    EXPECT_EQ(car->CrashCount, 6);

    car->IsPolice = 1;
    car->CrashCount = 0;
    car->Wrecked = 0;
    car->CountCrash();
    EXPECT_EQ(car->CrashCount, 0);
}
} // namespace
