// The car carrier built from the generated folder on the generated town,
// beside the generated tractor: its cars dropped in slot order, the ramp,
// the tipping rules, the hitch height without a ground search, the atomics
// it needs, and its hauled cars' release, stowing and police damage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/AutoHauler.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/HauledCar.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "objects/vehicles/Wreck.h"
#include "objects/vehicles/ZandorCop.h"
#include "platform/physics/physkit_internal.h"
#include "tests/game/vehicles/generated_tractor.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
using qvdatatest::Sample;

// Degrees in one radian, 180 divided by pi.
constexpr float kDegrees = 57.29578f;

// Puts the carrier beside the tractor of the base fixture and owns the carrier, its cars, a police
// car and the copied folders. A test makes a carrier with MakeGood or MakeCarrier, adds the
// tractor with MakeTruck where it needs one, and then drives both through Frame or calls the
// carrier's Update directly.
class GeneratedCarrier : public GeneratedTractor
{
  protected:
    void SetUp() override
    {
        GeneratedTractor::SetUp();
        auto_ = Sample().Path(qvdata::kCarrierFolder);
    }
    void TearDown() override
    {
        // The view, the effect table and the two blast variables are shared by all tests, so they
        // go back to their idle values here. A timer of -1 is what the first test expects to find
        // after Create.
        SetCurrentView(nullptr);
        ResetVehicleEffects();
        LastExplodingFrame = nullptr;
        SharedBlastTimer = -1.0f;
        // The vehicles go before the base teardown, because they were created in the scene that it
        // takes down.
        DeleteCarrier();
        delete cop;
        cop = nullptr;
        // With an error code remove_all does not throw, and a folder that is already gone is no
        // error. The list may therefore name the same folder several times.
        std::error_code ec;
        for (const std::string &f : made)
            std::filesystem::remove_all(f, ec);
        GeneratedTractor::TearDown();
    }
    // The carrier and its cars (the scene's objects, deleted here first).
    void DeleteCarrier()
    {
        // Tests delete a carrier midway to make another, so TearDown may find none left.
        if (!carrier)
            return;
        // The cars are reached through the carrier's slots, so they go first. Clearing the pointer
        // keeps the carrier's destructor from meeting a deleted car.
        for (CarSlot &s : carrier->CarSlots)
        {
            delete s.Car;
            s.Car = nullptr;
        }
        delete carrier;
        carrier = nullptr;
    }
    // Where the carrier stands at the start: its hitch over the tractor's
    // start, the stand on the road.
    VnMatrix Placement(float heading = 90.0f) const
    {
        const VnV3d up = {0.0f, 1.0f, 0.0f};
        VnMatrix m;
        // Replacing overwrites the whole matrix, so it needs no initial value, and the position
        // has to be written afterwards.
        VnMatrixRotate(&m, &up, heading, vnCOMBINEREPLACE);
        const float x = 64.0f, z = 69.0f;
        m.pos = {x, qvdata::GroundHeight(x, z) + qvdata::kCarrierOriginY, z};
        // Members were written directly, so the matrix has to be updated before the library uses
        // it.
        VnMatrixUpdate(&m);
        return m;
    }
    // Hands back the carrier even when Create fails; success is told only through `result`. The
    // fixture's pointer is overwritten, so an earlier carrier must be deleted before the next
    // call.
    AUTOHAULER *MakeCarrier(const std::string &folder, int32_t *result = nullptr, const VnMatrix *at = nullptr)
    {
        const VnMatrix m = at ? *at : Placement();
        carrier = new AUTOHAULER(&scene);
        const int32_t r = carrier->Create(folder.c_str(), &m, 0);
        if (result)
            *result = r;
        return carrier;
    }
    // Returns nothing because the ASSERT macros need a void function. MakeCarrier returns a
    // pointer and therefore reports through its out parameter.
    void MakeGood()
    {
        int32_t ok = 0;
        MakeCarrier(auto_, &ok);
        ASSERT_EQ(ok, 1) << ReadLog();
    }
    // A copy of the carrier's folder, its model changed by `edit`, with or
    // without its data file.
    std::string CopyCarrier(const std::string &leaf, bool withDat, const std::vector<std::string> &without)
    {
        const std::string dir = root + "Copies/" + leaf;
        // The parent folder is noted, so one removal takes away all copies of the test.
        made.push_back(root + "Copies");
        std::filesystem::create_directories(dir);
        for (int i = 0; i < 5; ++i)
        {
            // Cars 0 to 4 have files of their own. The sixth slot has no car to load.
            const std::string car = "/Car" + std::to_string(i) + ".dff";
            std::filesystem::copy_file(auto_ + car, dir + car);
        }
        // Without this file Create has to work from its defaults or from the model's hitch frame.
        if (withDat)
            std::filesystem::copy_file(auto_ + "/Trailer.dat", dir + "/Trailer.dat");
        VpClump *c = LoadClumpFile((auto_ + "\\Trailer.dff").c_str());
        EXPECT_NE(c, nullptr);
        if (!c)
            return dir;
        // A name that is not in the model is passed over without a failure, so a misspelt one
        // leaves the model complete.
        for (const std::string &name : without)
            if (VpAtomic *a = FindAtomicByName(c, name.c_str()))
            {
                // Taken out of the clump before it is destroyed; otherwise the clump would still
                // list a dead atomic when it is written out below.
                VpClumpRemoveAtomic(c, a);
                VpAtomicDestroy(a);
            }
        // The bytes are taken while the clump exists, then it is destroyed and the file is written
        // from the copy.
        const qvdata::Bytes bytes = qvdata::ClumpBytes(c);
        VpClumpDestroy(c);
        FILE *f = std::fopen((dir + "/Trailer.dff").c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f)
        {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return dir;
    }
    // Three physics steps of 0.01 make 0.03 s, close to one frame at 30 a second; `dt` reaches the
    // updates alone. The tractor and the cars are updated before the carrier. A carrier must
    // exist, while the tractor and any car may be missing.
    void Frame(float dt = 1.0f / 30.0f)
    {
        for (int i = 0; i < 3; ++i)
            scene.Step(0.01f);
        if (semi)
            semi->Update(dt);
        for (CarSlot &s : carrier->CarSlots)
            if (s.Car)
                s.Car->Update(dt);
        carrier->Update(dt);
    }
    std::string auto_;
    std::vector<std::string> made;
    AUTOHAULER *carrier = nullptr;
    ZANDORCOP *cop = nullptr;
};

TEST_F(GeneratedCarrier, CreateLoadsFiveCarsAndFiveDropsReleaseSlotsZeroToFourInOrder)
{
    MakeGood();
    EXPECT_EQ(carrier->GetType(), AUTOHAULER::GetStaticType());
    EXPECT_EQ(carrier->GetType()->parent, TRAILER::GetStaticType());
    EXPECT_EQ(carrier->typeCode, 34);
    EXPECT_EQ(carrier->WheelCount, 4);
    // Four elements belong to the carrier itself and the stand is the fifth, at index 4. Hitching
    // takes the stand out and leaves four.
    EXPECT_EQ(McdAggregateGetElementCount(carrier->geometry), 5);
    EXPECT_EQ(McdAggregateGetElement(carrier->geometry, 4), carrier->StandBox);
    for (const char *line : {"AUTOHAULER Built", "Loading Cars", "Hitch O6.00 H0.00", "Car Dims 1.50 1.00 4.00"})
        EXPECT_TRUE(Logged(line)) << line << ReadLog();
    EXPECT_EQ(SharedBlastTimer, -1.0f);
    for (int i = 0; i < kCarrierSlots; ++i)
    {
        const CarSlot &s = carrier->CarSlots[i];
        // The last slot counts as loaded as well, although it has no car object behind it and
        // shows its car through atomics alone.
        EXPECT_EQ(s.Loaded, 1u) << i;
        ASSERT_NE(s.CollisionAtomic, nullptr) << i;
        if (i == 5)
        {
            EXPECT_EQ(s.Car, nullptr);
            continue;
        }
        ASSERT_NE(s.Car, nullptr) << i;
        EXPECT_EQ(s.Car->typeCode, 35);
        EXPECT_EQ(s.Car->GetType(), HAULEDCAR::GetStaticType());
        EXPECT_EQ(s.Car->Carrier, carrier);
        // A stowed car is out of the collision space and out of the drawn world. Until it is
        // dropped, the slot's atomics on the carrier stand for it.
        EXPECT_EQ(s.Car->bodyInSpace, 0);
        EXPECT_FALSE(McdSpaceModelIsInserted(s.Car->model));
        EXPECT_EQ(VpClumpGetWorld(s.Car->clump), nullptr) << "stowed cars are not drawn";
    }
    for (int drop = 0; drop < 5; ++drop)
    {
        EXPECT_EQ(carrier->DropCar(0.0f), 1);
        // After drop n the slots 0 to n are empty and the rest still loaded: after the second, 0
        // and 1 read 0 while 2, 3 and 4 read 1.
        for (int i = 0; i < kCarrierDroppable; ++i)
            EXPECT_EQ(carrier->CarSlots[i].Loaded, i <= drop ? 0u : 1u) << drop << " " << i;
        const CarSlot &s = carrier->CarSlots[drop];
        EXPECT_EQ(s.Car->bodyInSpace, 1);
        EXPECT_TRUE(McdSpaceModelIsInserted(s.Car->model));
        EXPECT_NE(VpClumpGetWorld(s.Car->clump), nullptr);
        // The slot's own atomics must vanish as the real car appears, or the car would be seen
        // twice.
        for (VpAtomic *a : {s.CollisionAtomic, s.CarAtomic, s.TireAtomics[0], s.TireAtomics[3]})
            EXPECT_EQ(VpAtomicGetFlags(a), 0);
    }
    // A dropped car never collides with the carrier's wheels.
    for (int w = 0; w < 4; ++w)
        EXPECT_TRUE(physkit::ModelPairDisabled(carrier->CarSlots[0].Car->model, carrier->Wheels[w]->Model)) << w;
    // The exemption covers the wheels and not the carrier's body, so a dropped car can still rest
    // on the carrier or hit it.
    EXPECT_FALSE(physkit::ModelPairDisabled(carrier->CarSlots[0].Car->model, carrier->model));
    // A sixth changes nothing; slot 5 stays on.
    EXPECT_EQ(carrier->DropCar(0.0f), 1);
    // DropCar returned 1 again with nothing left to drop, so its result does not tell whether a
    // car went. The slot flags do.
    EXPECT_EQ(carrier->CarSlots[5].Loaded, 1u);
    EXPECT_EQ(VpAtomicGetFlags(carrier->CarSlots[5].CarAtomic), 5);
    for (int i = 0; i < 30; ++i)
        Frame();
    // Thirty frames with five loose cars around the carrier must pass without an error line from
    // the physics.
    EXPECT_FALSE(Logged("KARMA::")) << ReadLog();
}

TEST_F(GeneratedCarrier, TheRampStandsAtEighteenDegreesOneSecondAfterSlotThreeGoes)
{
    MakeGood();
    VnFrame *ramp = VpAtomicGetFrame(carrier->RampAtomic);
    for (int i = 0; i < 3; ++i)
        carrier->DropCar(0.0f);
    // Slots 0 to 2 are gone and the timer is still 0, so the update below must leave the ramp
    // flat.
    EXPECT_EQ(carrier->RampTimer, 0.0f);
    carrier->Update(0.25f);
    EXPECT_EQ(carrier->RampAngle, 0.0f);
    carrier->DropCar(0.0f);
    // The fourth drop empties slot 3 and starts the countdown of one second.
    EXPECT_EQ(carrier->RampTimer, 1.0f);
    for (int f = 1; f <= 4; ++f)
    {
        // Quarter seconds give timers of 0.75, 0.5, 0.25 and 0, and so angles of 4.5, 9, 13.5 and
        // 18 degrees.
        carrier->Update(0.25f);
        EXPECT_FLOAT_EQ(carrier->RampTimer, 1.0f - 0.25f * float(f));
        EXPECT_FLOAT_EQ(carrier->RampAngle, (1.0f - carrier->RampTimer) * 18.0f);
    }
    EXPECT_EQ(carrier->RampAngle, 18.0f);
    // The ramp's plate, behind its hinge (along -at), now leans down by 18 degrees.
    const VnMatrix *m = VnFrameGetMatrix(ramp);
    // For a turn about the right axis the height of the at vector is the sine of the angle, so the
    // arcsine gives it back. The right vector staying at 1 shows that the ramp has turned about no
    // other axis.
    EXPECT_NEAR(std::asin(m->at.y) * kDegrees, 18.0f, 0.01f);
    EXPECT_NEAR(m->right.x, 1.0f, 1e-5f);
    // Past its end it stays.
    carrier->Update(0.25f);
    EXPECT_EQ(carrier->RampAngle, 18.0f);
}

TEST_F(GeneratedCarrier, TheTippingRulesTakeTheFirstThatApplies)
{
    // Inputs, the damage expected and whether the carrier comes loose. Order decides: u is 0.05 in
    // both the second and the third row, but with a at 0.05 the earlier rule answers with 100 and
    // unhitches, while with a at 0.5 the result is 25 and it stays on.
    struct Case
    {
        float a, u, r, damage;
        bool unhitch;
    } cases[] = {
        {0.0f, 1.0f, 1.0f, 100.0f, true},  {0.05f, 0.05f, 0.5f, 100.0f, true}, {0.5f, 0.05f, 0.5f, 25.0f, false},
        {0.5f, 0.3f, 1.0f, 17.5f, false},  {0.5f, 0.9f, 0.6f, 100.0f, true},   {0.5f, 0.9f, 0.8f, 5.0f, false},
        {1.0f, 1.0f, 1.0f, 0.0f, false},
    };
    for (const Case &c : cases)
    {
        // Starts as the opposite of the expected answer, so a rule that does not write the flag
        // fails the check.
        bool unhitch = !c.unhitch;
        EXPECT_NEAR(AUTOHAULER::TippingRule(c.a, c.u, c.r, &unhitch), c.damage, 1e-4f) << c.a << " " << c.u << " " << c.r;
        EXPECT_EQ(unhitch, c.unhitch) << c.a << " " << c.u << " " << c.r;
    }
}

TEST_F(GeneratedCarrier, AtNinetyDegreesToItsTractorItGainsAHundredAndIsUnhitchedInTheSameFrame)
{
    MakeGood();
    MakeTruck();
    ASSERT_EQ(carrier->Hitch(semi, 1), 1) << ReadLog();
    // Turned across the tractor: a = 0.
    VnMatrix across = *VnFrameGetMatrix(semi->frame);
    const VnV3d up = {0.0f, 1.0f, 0.0f};
    // Turned in the tractor's own frame. The position is then replaced by the carrier's, so the
    // carrier changes its heading and not its place.
    VnMatrixRotate(&across, &up, 90.0f, vnCOMBINEPRECONCAT);
    across.pos = VnFrameGetMatrix(carrier->frame)->pos;
    PlaceBody(carrier->body, &across);
    // Cleared so that the value read below is the gain of this one update.
    carrier->CargoDamage = 0.0f;
    carrier->Update(1.0f / 30.0f);
    // The full 100 arrives in a frame of a thirtieth of a second, so the tipping damage is not
    // scaled by the frame time.
    EXPECT_NEAR(carrier->CargoDamage, 100.0f, 1e-3f);
    EXPECT_EQ(carrier->Hitched, 0u);
    // Both sides of the link must be cleared; otherwise the tractor would keep pointing at a
    // carrier that has left it.
    EXPECT_EQ(semi->Trailer, nullptr);
    EXPECT_EQ(McdAggregateGetElement(carrier->geometry, 4), carrier->StandBox);
}

TEST_F(GeneratedCarrier, TheHitchComesFromTheDataFileOrTheDefaultsOrIsReplacedByTheHitchFrame)
{
    int32_t ok = 0;
    // Neither the data file nor the hitch frame is there, so 4.5 and 0.55 are the built-in
    // defaults.
    MakeCarrier(CopyCarrier("Bare", false, {"Hitch"}), &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    EXPECT_EQ(carrier->HitchFrame, nullptr);
    EXPECT_FLOAT_EQ(carrier->HitchOffset, 4.5f);
    EXPECT_FLOAT_EQ(carrier->HitchHeight, 0.55f);
    DeleteCarrier();
    // No data file, but the hitch frame: its own z and y, not added to 4.5 and 0.55.
    MakeCarrier(CopyCarrier("FrameOnly", false, {}), &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    EXPECT_NEAR(carrier->HitchOffset, qvdata::kCarrierHitchZ, 1e-4f);
    // The frame's height of 0 replaces the default. Had it been added, 0.55 would stand here.
    EXPECT_NEAR(carrier->HitchHeight, 0.0f, 1e-4f);
}

TEST_F(GeneratedCarrier, HitchingPutsTheHitchPointOnTheTractorsWithoutAGroundSearch)
{
    // Placed high above the road: a ground search would bring it down.
    VnMatrix high = Placement();
    // Five above the road, so that a carrier set down on the ground could not pass the height
    // check below.
    high.pos.y += 5.0f;
    int32_t ok = 0;
    MakeCarrier(auto_, &ok, &high);
    ASSERT_EQ(ok, 1) << ReadLog();
    MakeTruck();
    ASSERT_EQ(carrier->Hitch(semi, 1), 1) << ReadLog();
    EXPECT_EQ(McdAggregateGetElementCount(carrier->geometry), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(McdAggregateGetElement(carrier->geometry, i), carrier->StandBox) << i;
    const VnV3d H = VnFrameGetWorldMatrix(semi->HitchFrame)->pos;
    const VnMatrix *F = VnFrameGetMatrix(carrier->frame);
    float h[3];
    carrier->HitchPoint(h);
    EXPECT_NEAR(h[0], H.x, 1e-3f);
    EXPECT_NEAR(h[2], H.z, 1e-3f);
    // The origin is lowered by the rise of the at vector along the hitch offset. Level, at.y is 0
    // and the origin lies at the hitch height; with an offset of 6 and at.y of 0.1 it would lie
    // 0.6 lower.
    EXPECT_NEAR(F->pos.y, H.y - carrier->HitchOffset * F->at.y + carrier->HitchHeight, 1e-4f);
    // The kingpin is on the plate: the hitch frame lies at the origin's height.
    EXPECT_NEAR(h[1], H.y, 1e-3f);
    // Unhitching puts the stand back as the fifth element, and the second hitch below shows that
    // the exchange can be repeated.
    carrier->Unhitch();
    EXPECT_EQ(McdAggregateGetElementCount(carrier->geometry), 5);
    EXPECT_EQ(McdAggregateGetElement(carrier->geometry, 4), carrier->StandBox);
    // Hitched, the rig pulls away without the kingpin leaving the plate.
    ASSERT_EQ(carrier->Hitch(semi, 1), 1);
    semi->Drivetrain->EngineStopped = 0;
    for (int i = 0; i < 60; ++i)
    {
        // Throttle is given anew in each of the 60 frames, two seconds in all.
        semi->Forward(1.0f);
        Frame();
    }
    carrier->HitchPoint(h);
    const VnV3d H2 = VnFrameGetWorldMatrix(semi->HitchFrame)->pos;
    // Measured in the ground plane. The joint may give a little while the rig pulls, hence 0.3
    // here against a thousandth at rest.
    EXPECT_LT(std::hypot(h[0] - H2.x, h[2] - H2.z), 0.3f);
    EXPECT_EQ(carrier->Hitched, 1u);
    EXPECT_FALSE(Logged("KARMA::")) << ReadLog();
}

TEST_F(GeneratedCarrier, AMissingRampOrSlotAtomicFailsCreateNamingIt)
{
    // The ramp and four different slot atomics, removed one at a time, so the error line has to
    // name the part that is really gone.
    for (const char *name : {"TRamp", "C_CarC", "CarF", "CBTireBR", "TireRB"})
    {
        // Starts at 1, so only a failure that Create has written itself can pass.
        int32_t ok = 1;
        MakeCarrier(CopyCarrier(std::string("No") + name, true, {name}), &ok);
        EXPECT_EQ(ok, 0) << name;
        EXPECT_TRUE(Logged((std::string("ERROR::AUTOHAULER:Could not find ") + name).c_str())) << name << ReadLog();
        DeleteCarrier();
    }
    // A hauled car that cannot be made fails the carrier too.
    const std::string noCar = CopyCarrier("NoCar2", true, {});
    // The copy is complete apart from this one car file, so the failure comes from making car 2
    // and not from a missing atomic.
    std::filesystem::remove(noCar + "/Car2.dff");
    int32_t ok = 1;
    MakeCarrier(noCar, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(Logged("ERROR::Create: Could not load models")) << ReadLog();
    // Two lines are expected: one about the models that could not be loaded, and one from the
    // carrier that gives up because of it.
    EXPECT_TRUE(Logged("ERROR::AUTOHAULER:Could not create car ")) << ReadLog();
}

TEST_F(GeneratedCarrier, GroundDamageCountsOnceAFrameInEveryFrameNotOnlyTheFirst)
{
    MakeGood();
    MakeTruck();
    ASSERT_EQ(carrier->Hitch(semi, 1), 1);
    // The rig has not been driven, so the speed is set by hand.
    semi->Drivetrain->MPH = 10.0f;
    const float position[3] = {0, 0, 0}, force[3] = {0.0f, 100.0f, 0.0f};
    carrier->CargoDamage = 0.0f;
    for (int frame = 1; frame <= 3; ++frame)
    {
        // Update opens a new frame and supplies its length. Of the two calls that follow, the
        // second must add nothing, so the total reads 0.5, 1.0 and 1.5.
        carrier->Update(0.1f);
        carrier->AddCargoDamage(position, force);
        carrier->AddCargoDamage(position, force);
        // 100 x 0.05 x 0.1 once a frame (the straight rig adds no tipping damage).
        EXPECT_NEAR(carrier->CargoDamage, 0.5f * float(frame), 1e-4f) << frame;
    }
}

// What the explosion hook was given. It is kept at namespace scope because the hook captures
// nothing.
struct BlastRecord
{
    int32_t calls = 0, kind = 0;
    float at[3] = {};
};
BlastRecord g_blast;

TEST_F(GeneratedCarrier, TheSharedBlastFiresWhenItsTimerRunsOutAlsoWithoutAFrame)
{
    // Cleared first, since the record outlives the test.
    g_blast = BlastRecord();
    VehicleEffectTable().particleEmit13 = [](const float p[3], int32_t kind) {
        ++g_blast.calls;
        g_blast.kind = kind;
        // The position is copied because the pointer is the caller's and need not hold after the
        // hook returns.
        for (int k = 0; k < 3; ++k)
            g_blast.at[k] = p[k];
    };
    MakeGood();
    EXPECT_EQ(LastExplodingFrame, nullptr);
    // Two updates of 0.04 are needed: the first leaves 0.01 and nothing happens, the second passes
    // zero and fires.
    SharedBlastTimer = 0.05f;
    scene.cameraShakeTime = 0.0f;
    carrier->Update(0.04f);
    EXPECT_EQ(scene.cameraShakeTime, 0.0f);
    carrier->Update(0.04f);
    EXPECT_EQ(scene.cameraShakeTime, 2.0f);
    EXPECT_TRUE(Logged("Shared blast without a frame")) << ReadLog();
    // A timer below zero is the idle state, which keeps the blast from firing again in the next
    // update.
    EXPECT_LT(SharedBlastTimer, 0.0f);
    EXPECT_EQ(g_blast.calls, 0) << "no explosion without a place";
    // Idle, it stays idle.
    scene.cameraShakeTime = 0.0f;
    carrier->Update(0.04f);
    EXPECT_EQ(scene.cameraShakeTime, 0.0f);
    // With an armed frame the explosion is there.
    LastExplodingFrame = carrier->frame;
    SharedBlastTimer = 0.01f;
    carrier->Update(0.04f);
    const VnV3d &p = VnFrameGetWorldMatrix(carrier->frame)->pos;
    EXPECT_EQ(g_blast.calls, 1);
    EXPECT_EQ(g_blast.kind, 23);
    EXPECT_FLOAT_EQ(g_blast.at[0], p.x);
    EXPECT_FLOAT_EQ(g_blast.at[2], p.z);
}

// ---- The hauled car ------------------------------------------------------------------------

TEST_F(GeneratedCarrier, AReleasedCarHasTheMountsHeadingOnlyIsAtRestAndIsPushedBack)
{
    MakeGood();
    // The carrier rolled and moving: the car takes the heading alone and
    // none of the carrier's speed.
    VnMatrix tilted = *VnFrameGetMatrix(carrier->frame);
    // The axis is copied because the matrix is changed in place; a reference to its own at vector
    // would change during the turn.
    const VnV3d at = tilted.at;
    VnMatrixRotate(&tilted, &at, 10.0f, vnCOMBINEPRECONCAT);
    *VnFrameGetMatrix(carrier->frame) = tilted;
    // The frame's matrix was written directly, so the frame must be told of it. Otherwise the
    // mount below it would keep its old world matrix.
    VnMatrixUpdate(VnFrameGetMatrix(carrier->frame));
    VnFrameUpdateObjects(carrier->frame);
    // The carrier is given speed so that the car's velocity of zero below means something.
    MdtBodySetLinearVelocity(carrier->body, 8.0f, 0.0f, 0.0f);
    HAULEDCAR *car = carrier->CarSlots[0].Car;
    // Copied before the drop, so the comparison does not depend on what the release does to the
    // mount.
    const VnMatrix mount = *VnFrameGetWorldMatrix(car->MountFrame);
    carrier->DropCar(0.0f);
    MeVector3 p, v, w;
    MdtBodyGetPosition(car->body, p);
    MdtBodyGetLinearVelocity(car->body, v);
    MdtBodyGetAngularVelocity(car->body, w);
    EXPECT_NEAR(p[0], mount.pos.x, 1e-4f);
    EXPECT_NEAR(p[1], mount.pos.y, 1e-4f);
    EXPECT_NEAR(p[2], mount.pos.z, 1e-4f);
    EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0.0f);
    EXPECT_EQ(w[0] * w[0] + w[1] * w[1] + w[2] * w[2], 0.0f);
    const VnMatrix *m = VnFrameGetMatrix(car->frame);
    EXPECT_NEAR(m->up.y, 1.0f, 1e-5f) << "no roll or pitch";
    // The heading turned with the program's degree factor, as every heading
    // quaternion of the vehicles is.
    EXPECT_NEAR(GetHeadingDegrees(m), GetHeadingDegrees(&mount) * 0.017477222f * kDegrees, 1e-3f);
    // The push: 100 against the carrier's at-vector, over one tick.
    const dReal *force = dBodyGetForce(car->body->id);
    const VnMatrix *C = VnFrameGetMatrix(carrier->frame);
    EXPECT_NEAR(force[0], -100.0f * C->at.x, 1e-3f);
    EXPECT_NEAR(force[2], -100.0f * C->at.z, 1e-3f);
}

TEST_F(GeneratedCarrier, StowPutsADroppedCarBackWhereItsMountWasAtCreate)
{
    MakeGood();
    HAULEDCAR *car = carrier->CarSlots[1].Car;
    // The mount's place at creation, copied now because the mount moves along with the carrier.
    const VnMatrix atCreate = *VnFrameGetWorldMatrix(car->MountFrame);
    // Two drops, since slot 1 is the second to go.
    carrier->DropCar(0.0f);
    carrier->DropCar(0.0f);
    for (int i = 0; i < 20; ++i)
        Frame();
    // The carrier moves on: the mount is elsewhere now.
    VnMatrix moved = *VnFrameGetMatrix(carrier->frame);
    // Moved by 12, far beyond the tolerance, so the old place of the mount and its present one
    // cannot be confused.
    moved.pos.x += 12.0f;
    PlaceBody(carrier->body, &moved);
    Frame();
    // This call does the stowing: the car goes to its remembered place, its model leaves the
    // collision space and its body is disabled.
    car->PostUpdate();
    MeVector3 p;
    MdtBodyGetPosition(car->body, p);
    EXPECT_NEAR(p[0], atCreate.pos.x, 1e-4f);
    EXPECT_NEAR(p[1], atCreate.pos.y, 1e-4f);
    EXPECT_NEAR(p[2], atCreate.pos.z, 1e-4f);
    EXPECT_FALSE(McdSpaceModelIsInserted(car->model));
    EXPECT_FALSE(MdtBodyIsEnabled(car->body));
    EXPECT_EQ(car->bodyInSpace, 1) << "the frame keeps following the disabled body";
    // An ordinary update after stowing must not pull the frame away from the stowed body.
    car->Update(0.1f);
    EXPECT_NEAR(VnFrameGetMatrix(car->frame)->pos.x, atCreate.pos.x, 1e-4f);
    for (VpAtomic *a : {FindAtomicByName(car->clump, "Body"), FindAtomicByName(car->clump, "TireLF")})
        EXPECT_EQ(VpAtomicGetFlags(a), 0);
}

TEST_F(GeneratedCarrier, APoliceCarsFirstHitCostsFiveHundredAndEveryHitWrecksAndStopsIt)
{
    MakeGood();
    ScenePhysics &ph = scene.physics;
    // The contact function hangs on the pair of materials, so any hauled car that touches a model
    // of the car material reaches it. It has to sort out the police cars itself.
    EXPECT_EQ(physkit::Pair(ph.universe, ph.hauledCarMaterial, ph.carMaterial)->contactCallback,
              &HAULEDCAR::PoliceDamageContact);
    cop = new ZANDORCOP(&scene);
    const VnMatrix at = Placement();
    VnMatrix beside = at;
    // Set 30 to the side, away from the carrier, so the hits counted here are those made by
    // calling the function directly.
    beside.pos.x += 30.0f;
    ASSERT_EQ(cop->Create(level.c_str(), Sample().Path(qvdata::kCopFolder).c_str(), 0, 0, nullptr, 0, -1.0f, &beside),
              1)
        << ReadLog();
    // Waiting, Flanking and the delay get the opposite of what a hit leaves behind, so each check
    // shows a change.
    cop->Waiting = 0;
    cop->Flanking = 1;
    cop->FlankDelay = 3.0f;
    carrier->DropCar(0.0f);
    HAULEDCAR *car = carrier->CarSlots[0].Car;
    // Either order of the pair.
    McdModelPair pairs[2] = {{car->model, cop->model, nullptr, 0}, {cop->model, car->model, nullptr, 0}};
    // Damage is compared with this value, since Create may leave some already.
    const float before = cop->Drivetrain->Damage;
    EXPECT_EQ(HAULEDCAR::PoliceDamageContact(&pairs[0], nullptr, nullptr), 1);
    EXPECT_FLOAT_EQ(cop->Drivetrain->Damage, before + 500.0f);
    EXPECT_EQ(cop->wrecked, 1);
    EXPECT_EQ(cop->Waiting, 1u);
    EXPECT_EQ(cop->Flanking, 0u);
    EXPECT_EQ(cop->FlankDelay, 0.0f);
    // The flags are put back but `wrecked` stays 1. The second hit therefore finds a wrecked car:
    // it sets the flags again and adds no damage.
    cop->Waiting = 0;
    cop->Flanking = 1;
    EXPECT_EQ(HAULEDCAR::PoliceDamageContact(&pairs[1], nullptr, nullptr), 1);
    EXPECT_FLOAT_EQ(cop->Drivetrain->Damage, before + 500.0f) << "later hits only set the flags";
    EXPECT_EQ(cop->Waiting, 1u);
    EXPECT_EQ(cop->Flanking, 0u);
    // A vehicle that is no police car is left alone; a model without a body keeps the contact.
    cop->typeCode = kObjectCar;
    // With `wrecked` cleared and the type changed to a plain car, any effect of the hit would
    // show.
    cop->wrecked = 0;
    EXPECT_EQ(HAULEDCAR::PoliceDamageContact(&pairs[0], nullptr, nullptr), 1);
    EXPECT_EQ(cop->wrecked, 0);
    cop->typeCode = kObjectZandorCop;
    // A missing second model and, below, a missing pair must both return 1, the answer that keeps
    // the contact, without being read further.
    McdModelPair bodiless = {car->model, nullptr, nullptr, 0};
    EXPECT_EQ(HAULEDCAR::PoliceDamageContact(&bodiless, nullptr, nullptr), 1);
    EXPECT_EQ(HAULEDCAR::PoliceDamageContact(nullptr, nullptr, nullptr), 1);
}
} // namespace
