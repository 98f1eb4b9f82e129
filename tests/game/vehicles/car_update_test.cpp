// The car's frame update: the ground probes, the fall out of the world, the
// flip recovery by the particle tick's grounded count, and tyre smoke.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Wheel.h"
#include "tests/game/vehicles/generated_car.h"
#include "vnsdk/src/baframe.h"

namespace
{
// The hooks below are plain functions or lambdas that capture nothing, so their counts live here.
// They outlast a test, and a test that reads one sets it to 0 first.
int g_ticks = 0, g_smoke = 0;
// Answers by the parity of the count before the call: with g_ticks at 0 the call gives 1, at 1 it
// gives 0, at 2 it gives 1 again.
int32_t AlternateTick() { return (g_ticks++ & 1) ? 0 : 1; }

class CarUpdate : public GeneratedCar
{
  protected:
    void TearDown() override
    {
        // Tests put their own functions into the shared effect table, so it is reset before the
        // base fixture takes the car down and the next test starts.
        ResetVehicleEffects();
        GeneratedCar::TearDown();
    }
    // Returns a copy, so a test can shift it and still compare the car with the unchanged
    // StartMatrix.
    VnMatrix Start() const { return car->StartMatrix; }
    void Settle(int frames)
    {
        for (int i = 0; i < frames; ++i)
            Frame();
    }
};

TEST_F(CarUpdate, HangingInTheAirItIsOffTheGroundAndThePlayersCarFarBelowItsStartComesBack)
{
    int32_t ok = 0;
    Make("", &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    Settle(10);
    EXPECT_EQ(car->OnGround, 1u);
    VnMatrix m = Start();
    m.pos.y += 3.5f;
    car->Teleport(&m);
    // A single Update without physics steps, so the car still hangs 3.5 above its start when the
    // probes run.
    car->Update(1.0f / 30.0f);
    EXPECT_EQ(car->OnGround, 0u);

    m = Start();
    // The drop of 600 is measured from the start, and the car is expected back on StartMatrix to
    // within a thousandth.
    m.pos.y -= 600.0f;
    car->Teleport(&m);
    car->Update(1.0f / 30.0f);
    EXPECT_NEAR(car->BodyPosition[0], car->StartMatrix.pos.x, 1e-3f);
    EXPECT_NEAR(car->BodyPosition[1], car->StartMatrix.pos.y, 1e-3f);
    EXPECT_NEAR(car->BodyPosition[2], car->StartMatrix.pos.z, 1e-3f);

    // Another car stays where it fell.
    car->playerDriven = car->Lamps.isPlayerCar = 0;
    // The matrix still holds the place 600 below the start. With the player flags cleared the car
    // must remain more than 500 below.
    car->Teleport(&m);
    car->Update(1.0f / 30.0f);
    EXPECT_LT(car->BodyPosition[1], car->StartMatrix.pos.y - 500.0f);
}

TEST_F(CarUpdate, OnItsRoofTouchingTheGroundItIsUprightAndGroundedAfterASecond)
{
    int32_t ok = 0;
    Make("", &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    // Turned over about its at axis, its roof on the ground.
    const float p[3] = {car->StartMatrix.pos.x, car->StartMatrix.pos.y + 0.6f, car->StartMatrix.pos.z};
    // A quaternion takes half the turn. For a turn of 180 degrees that is 90, so the scalar part
    // is about 0 and the vector part is the at axis itself.
    const float half = 0.5f * 3.14159265f;
    const MeVector3 at = {car->BodyAt[0], car->BodyAt[1], car->BodyAt[2]};
    const float q[4] = {std::cos(half), at[0] * std::sin(half), at[1] * std::sin(half), at[2] * std::sin(half)};
    MdtBodySetQuaternion(car->body, q[0], q[1], q[2], q[3]);
    MdtBodySetPosition(car->body, p[0], p[1], p[2]);
    for (int i = 0; i < 4; ++i)
    {
        WHEEL *w = car->Wheels[i];
        MeVector3 world;
        MdtBodySetQuaternion(w->Body, q[0], q[1], q[2], q[3]);
        // The wheels have bodies of their own and would stay behind if the car alone were turned.
        // Their places come from the car body's transform, so that body has to be moved first.
        MdtConvertPositionVector(car->body, w->RestPosition, nullptr, world);
        MdtBodySetPosition(w->Body, world[0], world[1], world[2]);
    }
    // From the first frame it lies touching with no wheel down.
    int frames = 0, touched = -1;
    // The cap of 150 frames turns a recovery that does not come into a failed check instead of an
    // endless loop.
    while (car->FlipRecoveries == 0 && frames < 150)
    {
        Frame();
        ++frames;
        // The frame count has already gone up here, hence the minus 1: a timer running after the
        // first frame gives 0, and the difference below includes that frame.
        if (touched < 0 && car->FlipTime > 0.0f)
            touched = frames - 1;
        if (frames == 10)
        {
            // Shows that the car really lies on its roof and has not been rolled back by the
            // physics before the recovery.
            EXPECT_LT(car->BodyUp[1], -0.9f);
        }
    }
    EXPECT_EQ(car->FlipRecoveries, 1);
    ASSERT_GE(touched, 0);
    // 1 s of frames in touch (it bounces on its roof a little at first).
    EXPECT_GE(frames - touched, 30);
    EXPECT_LE(frames - touched, 45);
    Settle(30);
    EXPECT_GT(car->BodyUp[1], 0.95f);
    EXPECT_EQ(car->WheelsGrounded, 1u);
    EXPECT_EQ(car->OnGround, 1u);
    // The count is still 1 after 30 more frames, so the righted car has not set off a second
    // recovery.
    EXPECT_EQ(car->FlipRecoveries, 1);
}

TEST_F(CarUpdate, FramesWithoutAParticleTickReadNotGroundedAndTheFlipTimerWaitsForTwo)
{
    int32_t ok = 0;
    Make("", &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    Settle(30);
    ASSERT_EQ(car->WheelsGrounded, 1u);
    VehicleEffectTable().emissionTick = AlternateTick;
    g_ticks = 0;
    for (int i = 0; i < 60; ++i)
    {
        // Read before Update, because the hook advances the counter there. It predicts the answer
        // as long as Update asks once a frame.
        const bool tick = (g_ticks & 1) == 0;
        car->Touching = 1;
        for (int k = 0; k < 3; ++k)
            scene.Step(0.01f);
        // Raised again after the three steps, so that Update finds the car touching whatever the
        // steps did to the flag.
        car->Touching = 1;
        car->Update(1.0f / 30.0f);
        EXPECT_EQ(car->WheelsGrounded, tick ? 1u : 0u) << i;
        // Grounded and ungrounded frames alternate, so two ungrounded ones in a row do not occur
        // and the timer must not start.
        EXPECT_EQ(car->FlipTime, 0.0f);
    }
    EXPECT_EQ(car->FlipRecoveries, 0);
}

TEST_F(CarUpdate, AWheelSkiddingOnTheGroundSmokesAtTheTickWhereDetailAllows)
{
    int32_t ok = 0;
    Make("", &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    Settle(30);
    VehicleEffects &fx = VehicleEffectTable();
    fx.particleEmit4 = [](VnFrame *, const VnMatrix *, int32_t kind) { g_smoke += kind == 0 ? 1 : 0; };
    static int32_t detail;
    fx.shadowDetail = [] { return detail; };
    // Four emissions are one for each wheel. Detail 1 is enough for the player's car, another car
    // needs 2, and at 0.5 mph even detail 2 gives none.
    const struct
    {
        int32_t detail, player;
        float mph;
        int smoke;
    } cases[] = {{1, 1, 20.0f, 4}, {0, 1, 20.0f, 0}, {1, 0, 20.0f, 0}, {2, 0, 20.0f, 4}, {2, 1, 0.5f, 0}};
    for (const auto &c : cases)
    {
        detail = c.detail;
        car->playerDriven = car->Lamps.isPlayerCar = c.player;
        g_smoke = 0;
        for (WHEEL *w : car->Wheels)
        {
            if (!w)
                continue;
            w->Grounded = 1;
            w->Skid = 1;
        }
        car->Drivetrain->MPH = c.mph;
        // The frame update without ticks: its probes, flags and smoke alone.
        car->Update(1.0f / 30.0f);
        EXPECT_EQ(g_smoke, c.smoke) << c.detail << " " << c.player << " " << c.mph;
    }
}
} // namespace
