// The foot officer beside a stand-in police car in the yard: his run aside
// from the truck (its direction from the two headings, on the spot when he
// stands square to it), the reaction at any distance once his car is hit,
// being run over (+2) or shot (+1), lying until he leaves the view, and the
// officer riding in his car.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/Actor.h"
#include "framework/base/Log.h"
#include "objects/people/Officer.h"
#include "tests/game/objects/people_test_support.h"
#include "tools/qvdata/qvdata.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
using peopletest::BloodSources;
using peopletest::PeopleLevel;

class Officer : public PeopleLevel
{
  protected:
    void TearDown() override
    {
        // The car object goes with the scene, its frame after it.
        scene.Destroy();
        if (carFrame)
            VnFrameDestroy(carFrame);
        carFrame = nullptr;
        PeopleLevel::TearDown();
    }
    // An officer beside a stand-in car heading `heading`, in the yard or
    // at (x, z) on the road.
    OFFICER *Make(float heading = 0.0f, float x = 30.0f, float z = 30.0f, float lift = qvdata::kKerbHeight)
    {
        car = new OBJECT(&scene);
        carFrame = VnFrameCreate();
        car->frame = carFrame;
        const float h = heading * 3.14159265f / 180.0f;
        VnMatrix *m = VnFrameGetMatrix(carFrame);
        VnMatrixSetIdentity(m);
        m->right = {std::cos(h), 0.0f, -std::sin(h)};
        m->at = {std::sin(h), 0.0f, std::cos(h)};
        m->pos = {x, qvdata::GroundHeight(x, z) + lift + 1.0f, z};
        VnMatrixUpdate(m);
        auto *o = new OFFICER(&scene);
        EXPECT_EQ(o->Create(car, level.c_str()), 1) << ReadLog();
        o->Enable(1);
        return o;
    }
    // The truck gone after his first step: the frames of 0.1 s until he
    // stops running; the time of the run.
    float RunToAStop(OFFICER *o)
    {
        TruckAway();
        float t = 0.1f;
        while (o->running && t < 5.0f)
        {
            o->Update(0.1f);
            t += 0.1f;
        }
        return t;
    }
    // The officer and his car gone, for the next case.
    void Dismiss(OFFICER *o)
    {
        delete o;
        delete car;
        VnFrameDestroy(carFrame);
        carFrame = nullptr;
    }
    OBJECT *car = nullptr;
    VnFrame *carFrame = nullptr;
};

TEST_F(Officer, HeStandsOneAheadAndOneAsideOfHisCarUprightOneLower)
{
    OFFICER *o = Make(30.0f);
    const VnMatrix *c = VnFrameGetMatrix(carFrame), *m = VnFrameGetMatrix(o->frame);
    EXPECT_NEAR(m->pos.x, c->pos.x + c->at.x + c->right.x, 1e-4f);
    EXPECT_NEAR(m->pos.y, c->pos.y - 1.0f, 1e-4f);
    EXPECT_NEAR(m->pos.z, c->pos.z + c->at.z + c->right.z, 1e-4f);
    EXPECT_NEAR(GetHeadingDegrees(m), 30.0f, 0.1f);
    EXPECT_EQ(o->typeCode, 0);
    EXPECT_EQ(o->target.AltId, o->runActor->clump);
    EXPECT_EQ(o->target.Value, &o->shown);
}

TEST_F(Officer, SquareToTheTruckHeRunsOnTheSpotForTwoSeconds)
{
    OFFICER *o = Make(0.0f);
    const VnV3d at = Position(o);
    // The truck heading +x beside him: its at-vector across his.
    Truck(at.x + 6.0f, at.y, at.z, 90.0f);
    o->Update(0.1f);
    ASSERT_EQ(o->running, 1);
    EXPECT_FLOAT_EQ(o->runDirection[0], 0.0f);
    EXPECT_FLOAT_EQ(o->runDirection[2], 0.0f);
    EXPECT_EQ(o->currentActor, o->runActor);
    EXPECT_NEAR(RunToAStop(o), 2.0f, 0.15f);
    EXPECT_EQ(o->currentActor, o->idleActor);
    EXPECT_NEAR(Position(o).x, at.x, 1e-3f);
    EXPECT_NEAR(Position(o).z, at.z, 1e-3f);
}

TEST_F(Officer, TheRunGoesAlongTheTrucksRightWhenHeFacesItAndAgainstItWhenHeFacesAway)
{
    const struct
    {
        float truckHeading, expectX;
    } cases[] = {
        {180.0f, -1.0f}, // facing the truck: its right is -x
        {0.0f, -1.0f},   // the truck going his way: against its right (+x)
    };
    for (const auto &c : cases)
    {
        OFFICER *o = Make(0.0f);
        const VnV3d at = Position(o);
        Truck(at.x, at.y, at.z + 9.0f, c.truckHeading);
        o->Update(0.1f);
        ASSERT_EQ(o->running, 1);
        EXPECT_NEAR(o->runDirection[0], c.expectX, 1e-4f) << c.truckHeading;
        RunToAStop(o);
        EXPECT_NEAR(std::fabs(Position(o).x - at.x), 16.0f, 0.9f) << c.truckHeading;
        Dismiss(o);
    }
}

TEST_F(Officer, OnTheTownsRollingRoadHisRunIsNotStoppedByTheGroundHeRunsOn)
{
    // Beside his car on a street, the truck 9 off heading the way he faces:
    // he runs along the street, over the road's rise and fall.
    const struct
    {
        float carX, carZ, heading, truckDx, truckDz, runX, runZ;
    } cases[] = {
        {111.0f, 72.0f, 180.0f, 0.0f, 9.0f, 1.0f, 0.0f},   // the first straight, toward +x
        {145.0f, 101.0f, 270.0f, 9.0f, 0.0f, 0.0f, -1.0f}, // the cross street, toward -z
        {143.0f, 89.0f, 90.0f, -9.0f, 0.0f, 0.0f, 1.0f},   // and toward +z
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.heading);
        OFFICER *o = Make(c.heading, c.carX, c.carZ, 0.0f);
        const VnV3d at = Position(o);
        Truck(at.x + c.truckDx, at.y, at.z + c.truckDz, c.heading);
        o->Update(0.1f);
        EXPECT_EQ(o->running, 1);
        EXPECT_NEAR(o->runDirection[0], c.runX, 1e-4f);
        EXPECT_NEAR(o->runDirection[2], c.runZ, 1e-4f);
        EXPECT_NEAR(RunToAStop(o), 2.0f, 0.15f);
        const VnV3d end = Position(o);
        EXPECT_NEAR((end.x - at.x) * c.runX + (end.z - at.z) * c.runZ, 16.0f, 0.9f);
        EXPECT_NEAR(end.y, qvdata::GroundHeight(end.x, end.z), 0.05f);
        Dismiss(o);
    }
}

TEST_F(Officer, WithHisCarHitHeReactsAtAnyDistance)
{
    OFFICER *o = Make(0.0f);
    const VnV3d at = Position(o);
    Truck(at.x + 60.0f, at.y, at.z + 60.0f, 180.0f);
    o->Update(0.1f);
    EXPECT_EQ(o->running, 0);
    car->damaged = 1;
    o->Update(0.1f);
    EXPECT_EQ(o->running, 1);
}

TEST_F(Officer, RunOverCountsTwoShotCountsOneAndHeGetsUpOnlyOutOfView)
{
    OFFICER *o = Make(0.0f);
    const VnV3d at = Position(o);
    Truck(at.x, at.y, at.z);
    o->Update(0.1f);
    EXPECT_EQ(o->damaged, 1);
    EXPECT_TRUE(o->Broken());
    EXPECT_EQ(profile.rewardHits, 2);
    EXPECT_EQ(profile.hits, 1);
    TruckAway();
    o->Update(0.1f);
    ASSERT_EQ(view.voices.size(), 1u);
    EXPECT_EQ(view.voices[0].male, 1);
    ASSERT_EQ(BloodSources().size(), 1u);
    EXPECT_FLOAT_EQ(BloodSources()[0].life, 10.0f);
    EXPECT_EQ(BloodSources()[0].frame, VpClumpGetFrame(o->deathActor->clump));
    // Lying in view however long.
    for (int32_t i = 0; i < 100; ++i)
        o->Update(0.5f);
    EXPECT_EQ(o->damaged, 1);
    EXPECT_EQ(o->deathDone, 1);
    LookAway();
    o->Update(0.1f);
    EXPECT_EQ(o->damaged, 0);
    EXPECT_EQ(o->currentActor, o->idleActor);
    EXPECT_EQ(VpClumpGetWorld(o->idleActor->clump), nullptr);
    LookAt(144.0f, 100.0f);
    o->Update(0.1f);
    EXPECT_NE(VpClumpGetWorld(o->idleActor->clump), nullptr);
    // Shot now: one more on each counter, the voice at once, no blood.
    o->target.Hit = 1;
    o->Update(0.1f);
    EXPECT_EQ(profile.rewardHits, 3);
    EXPECT_EQ(profile.hits, 2);
    EXPECT_EQ(view.voices.size(), 2u);
    EXPECT_EQ(BloodSources().size(), 1u);
    EXPECT_EQ(o->damaged, 1);
}

TEST_F(Officer, RidingInHisCarHeNeverRunsStaysOutOfSightAndStillCountsAShot)
{
    OFFICER *o = Make(0.0f);
    const VnV3d at = Position(o);
    o->Enable(0);
    OFFICER::PutInWorld(o->currentActor, false);
    Truck(at.x + 5.0f, at.y, at.z + 5.0f, 180.0f);
    o->Update(0.1f);
    EXPECT_EQ(o->running, 0);
    LookAway();
    o->Update(0.1f);
    LookAt(144.0f, 100.0f);
    o->Update(0.1f);
    EXPECT_EQ(VpClumpGetWorld(o->idleActor->clump), nullptr);
    o->target.Hit = 1;
    o->Update(0.1f);
    EXPECT_EQ(profile.rewardHits, 1);
}
} // namespace
