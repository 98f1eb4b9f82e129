// The tractor's body parts on the generated truck: which are bound, how
// damage dents and breaks them and which atomic each state draws, where a
// hit lands and how hard, and the repair before a retried job.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "tests/game/vehicles/generated_tractor.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
// The drawn flag of each of the part's three atomics.
void ExpectDrawn(const CarPart &part, int32_t state)
{
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(VpAtomicGetFlags(part.Atomics[s]), s == state ? 5 : 0) << part.Name << " atomic " << s;
}

// A vertex of the part's whole atomic in the world.
void WholeVertex(const CarPart &part, float out[3])
{
    VpGeometry *g = VpAtomicGetGeometry(part.Atomics[0]);
    VnV3d v;
    VnV3dTransformPoints(&v, VpGeometryGetMorphTarget(g, 0)->verts, 1,
                         VnFrameGetWorldMatrix(VpAtomicGetFrame(part.Atomics[0])));
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

TEST_F(GeneratedTractor, ItBindsTheGeneratedPartsAndLeavesTheWindscreensSpareSlotsUnbound)
{
    int32_t ok = 0;
    Make(truck, nullptr, &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    EXPECT_EQ(semi->HasParts, 1u);
    for (int32_t i = 0; i < SEMI::kPartCount; ++i)
    {
        const bool generated = i == 0 || i == 1 || i == 5 || i == 6 || i == 15 || i == 16;
        EXPECT_EQ(semi->Parts[i].Found, generated ? 1u : 0u) << i;
        EXPECT_EQ(semi->Parts[i].Index, i);
        if (generated)
        {
            EXPECT_TRUE(Logged("Found Car Part " + std::to_string(i))) << i;
            EXPECT_EQ(semi->Parts[i].Owner, semi);
            ExpectDrawn(semi->Parts[i], CarPart::kWhole);
        }
    }
    EXPECT_STREQ(semi->Parts[6].Name, "GuardR");
    EXPECT_EQ(semi->TotalDamage, 0.0f);
}

TEST_F(GeneratedTractor, DamageDentsAbove20BreaksAt40AndAShowKeepsEachState)
{
    Make(truck);
    CarPart &bumper = semi->Parts[0], &screen = semi->Parts[1];
    bumper.AddDamage(19.0f, 0.0f);
    EXPECT_EQ(bumper.State, CarPart::kWhole);
    bumper.AddDamage(10.0f, 0.0f);
    EXPECT_EQ(bumper.State, CarPart::kDented);
    EXPECT_EQ(bumper.PreviousState, CarPart::kWhole);
    EXPECT_FLOAT_EQ(bumper.Damage, 29.0f);
    ExpectDrawn(bumper, CarPart::kDented);
    bumper.AddDamage(16.0f, 0.0f);
    EXPECT_EQ(bumper.State, CarPart::kBroken);
    EXPECT_FLOAT_EQ(bumper.Damage, 40.0f);
    ExpectDrawn(bumper, CarPart::kBroken);
    // A broken windscreen stays broken through a Show: nothing else binds its atomics.
    screen.AddDamage(50.0f, 0.0f);
    semi->Show();
    ExpectDrawn(screen, CarPart::kBroken);
    ExpectDrawn(bumper, CarPart::kBroken);
    semi->Update(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(semi->TotalDamage, 80.0f);
    // An unbound part takes nothing.
    semi->Parts[3].AddDamage(30.0f, 0.0f);
    EXPECT_EQ(semi->Parts[3].Damage, 0.0f);

    semi->RepairParts();
    EXPECT_EQ(semi->TotalDamage, 0.0f);
    for (const CarPart &part : semi->Parts)
    {
        EXPECT_EQ(part.Damage, 0.0f);
        EXPECT_EQ(part.State, CarPart::kWhole);
        if (part.Found)
            ExpectDrawn(part, CarPart::kWhole);
    }
    semi->Update(1.0f / 30.0f);
    EXPECT_EQ(semi->TotalDamage, 0.0f);
}

TEST_F(GeneratedTractor, AHitDamagesTheNearestPartByItsImpulse)
{
    Make(truck);
    semi->Drivetrain->EngineStopped = 0; // a truck takes damage while its engine runs
    float at[3];
    WholeVertex(semi->Parts[0], at);
    EXPECT_NEAR(semi->Parts[0].DistanceTo(at), 0.0f, 1e-4f);
    const struct
    {
        float impulse, damage;
    } cases[] = {{400.0f, 0.0f}, {500.0f, 1.0f}, {5000.0f, 10.0f}, {20000.0f, 10.0f}};
    for (const auto &c : cases)
    {
        semi->RepairParts();
        const float impulse[3] = {0.0f, 0.6f * c.impulse, 0.8f * c.impulse};
        semi->HitParts(at, impulse, 10.0f);
        EXPECT_NEAR(semi->Parts[0].Damage, c.damage, 1e-4f) << c.impulse;
    }
    // Nothing within 0.5 of the point: no part is hit.
    semi->RepairParts();
    const float far[3] = {at[0], at[1] + 3.0f, at[2] + 3.0f}, hard[3] = {0.0f, 5000.0f, 0.0f};
    semi->HitParts(far, hard, 10.0f);
    for (const CarPart &part : semi->Parts)
        EXPECT_EQ(part.Damage, 0.0f);
    // Without damage, or with the engine stopped, nothing.
    semi->NoDamage = 1;
    semi->HitParts(at, hard, 10.0f);
    semi->NoDamage = 0;
    semi->Drivetrain->EngineStopped = 1;
    semi->HitParts(at, hard, 10.0f);
    EXPECT_EQ(semi->Parts[0].Damage, 0.0f);
}

TEST_F(GeneratedTractor, AtEqualDistancesTheLowerSlotTakesTheHit)
{
    Make(truck);
    semi->Drivetrain->EngineStopped = 0;
    CarPart &left = semi->Parts[15], &right = semi->Parts[16];
    VpAtomic *own = right.Atomics[0];
    right.Atomics[0] = left.Atomics[0]; // the same vertices: the same distance
    float at[3];
    WholeVertex(left, at);
    const float impulse[3] = {5000.0f, 0.0f, 0.0f};
    semi->HitParts(at, impulse, 10.0f);
    EXPECT_FLOAT_EQ(left.Damage, 10.0f);
    EXPECT_EQ(right.Damage, 0.0f);
    right.Atomics[0] = own;
}
} // namespace
