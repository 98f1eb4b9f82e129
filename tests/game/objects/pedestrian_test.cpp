// The walking pedestrians on the generated town and on a track of the yard:
// six to a track at sixths of it, the kinds dealt across tracks, the walk's
// pace, the run aside from the truck, the wait and the way back, a wall that
// stops the run, the ground, standing still unseen, and the faults of a
// track with two points in one place and a truck on its side.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "framework/Actor.h"
#include "framework/base/Log.h"
#include "objects/people/Pedestrian.h"
#include "tests/game/objects/people_test_support.h"
#include "tools/qvdata/qvdata.h"

namespace
{
using peopletest::BloodSources;
using peopletest::PeopleLevel;

class Pedestrians : public PeopleLevel
{
  protected:
    std::vector<HOOKER *> Walkers() const { return All<HOOKER>(); }
    // Six pedestrians on a track of the yard along z at x = 36 (z 15 to 55
    // and back 1.5 to the side), or the points given.
    std::vector<HOOKER *> YardWalkers(std::vector<std::array<float, 3>> points = {})
    {
        if (points.empty())
            for (int32_t i = 0; i < 12; ++i)
            {
                const float x = i < 6 ? 36.0f : 37.5f, z = i < 6 ? 15.0f + 8.0f * i : 15.0f + 8.0f * (11 - i);
                points.push_back({x, qvdata::GroundHeight(x, z) + qvdata::kKerbHeight + 0.3f, z});
            }
        tree.root = root.substr(0, root.size() - 1);
        EXPECT_TRUE(qvdata::WriteTrack(tree, "Yard/Pedestrians/Open.spl", "Open", points));
        EXPECT_EQ(CreatePedestrians(&scene, (root + "Yard/").c_str()), 1) << ReadLog();
        return Walkers();
    }
    static float Horizontal(const VnV3d &a, const float b[3])
    {
        return std::sqrt((a.x - b[0]) * (a.x - b[0]) + (a.z - b[2]) * (a.z - b[2]));
    }
};

TEST_F(Pedestrians, SixToATrackAtSixthsAndTheKindsDealtAcrossTheTracks)
{
    ASSERT_EQ(CreatePedestrians(&scene, objects.c_str()), 1) << ReadLog();
    const std::vector<HOOKER *> walkers = Walkers();
    ASSERT_EQ(walkers.size(), 18u);
    for (size_t i = 0; i < walkers.size(); ++i)
    {
        HOOKER *w = walkers[i];
        EXPECT_EQ(w->typeCode, kObjectHooker);
        EXPECT_FLOAT_EQ(w->pointCount, 12.0f);
        EXPECT_NEAR(w->splinePos, 2.0f * float(i % 6), 1e-5f) << i;
        EXPECT_EQ(w->currentActor, w->idleActor);
        EXPECT_NE(w->walkActor, nullptr);
        EXPECT_NE(w->runActor, nullptr);
        EXPECT_NE(w->deathActor, nullptr);
        EXPECT_EQ(w->target.Id, w->idleActor->clump);
        EXPECT_EQ(w->target.ReportClump, w->deathActor->clump);
        // Kinds 3..16, then 3 again on the next track: the folder and the voice follow.
        const int32_t kind = 3 + int32_t(i) % 14;
        char folder[kManagerFolder + 32];
        PersonActorFolder(kind, folder, sizeof folder);
        EXPECT_STREQ(w->name, folder) << i;
        PersonModels models;
        ASSERT_TRUE(PersonKindModels(kind, &models));
        EXPECT_EQ(w->male, models.male) << i;
    }
    EXPECT_FALSE(Logged("Could not"));
}

TEST_F(Pedestrians, AWalkOfTwelvePointsTakesThirtySecondsAndGoesRoundAgain)
{
    const std::vector<HOOKER *> walkers = YardWalkers();
    ASSERT_EQ(walkers.size(), 6u);
    HOOKER *w = walkers[0];
    // No truck: the walk goes on without one.
    for (int32_t i = 0; i < 60; ++i)
        w->Update(0.25f);
    EXPECT_NEAR(w->splinePos, 6.0f, 1e-3f);
    EXPECT_EQ(w->currentActor, w->walkActor);
    for (int32_t i = 0; i < 60; ++i)
        w->Update(0.25f);
    EXPECT_TRUE(w->splinePos < 0.01f || w->splinePos > 11.99f) << w->splinePos;
    // Kept on the ground (the yard's concrete), upright and finite.
    const VnMatrix *m = VnFrameGetMatrix(w->frame);
    EXPECT_NEAR(m->pos.y, qvdata::GroundHeight(m->pos.x, m->pos.z) + qvdata::kKerbHeight, 0.05f);
    EXPECT_NEAR(m->up.y, 1.0f, 1e-5f);
}

TEST_F(Pedestrians, ATruckWithinEightMakesOneRunSixteenAsideWaitThreeAndWalkBackAtOne)
{
    HOOKER *w = YardWalkers()[0];
    w->Update(0.1f);
    const VnV3d start = Position(w);
    // The truck heading +z 5 to the -x side: the pedestrian is on its right.
    Truck(start.x - 5.0f, start.y, start.z);
    const float dt = 1.0f / 32.0f;
    w->Update(dt);
    ASSERT_EQ(w->running, 1);
    EXPECT_NEAR(w->runDirection[0], 1.0f, 1e-5f);
    EXPECT_NEAR(w->runDirection[2], 0.0f, 1e-5f);
    TruckAway();
    float t = dt;
    while (w->running && t < 5.0f)
    {
        w->Update(dt);
        t += dt;
    }
    EXPECT_NEAR(t, 2.0f, 2.0f * dt);
    EXPECT_NEAR(Horizontal(Position(w), w->leavePoint), 16.0f, 0.3f);
    EXPECT_EQ(w->currentActor, w->idleActor);
    EXPECT_FLOAT_EQ(w->waitTimer, 3.0f);
    EXPECT_EQ(w->returning, 1);
    const VnV3d waitedAt = Position(w);
    for (int32_t i = 0; i < 96; ++i) // 3 s
        w->Update(dt);
    EXPECT_NEAR(Position(w).x, waitedAt.x, 1e-4f);
    EXPECT_FLOAT_EQ(w->waitTimer, 0.0f);
    const float away = Horizontal(Position(w), w->leavePoint);
    for (int32_t i = 0; i < 64; ++i) // 2 s back
        w->Update(dt);
    EXPECT_NEAR(Horizontal(Position(w), w->leavePoint), away - 2.0f, 0.1f);
    EXPECT_EQ(w->currentActor, w->walkActor);
    // Back on the track at last, walking on.
    for (int32_t i = 0; i < 32 * 16 && w->returning; ++i)
        w->Update(dt);
    EXPECT_EQ(w->returning, 0);
    w->Update(dt);
    EXPECT_LT(Horizontal(Position(w), w->leavePoint), 0.5f);
}

TEST_F(Pedestrians, TheRunGoesAlongTheTrucksRightOnThatSideOrLevelElseAgainstIt)
{
    const struct
    {
        float dx, dz, heading, expectX, expectZ;
    } cases[] = {
        {-5.0f, 0.0f, 0.0f, 1.0f, 0.0f},   // on its right
        {5.0f, 0.0f, 0.0f, -1.0f, 0.0f},   // on its left
        {0.0f, -6.0f, 0.0f, 1.0f, 0.0f},   // level with it, ahead
        {0.0f, -5.0f, 90.0f, 0.0f, 1.0f},  // heading +x: right is -z, the pedestrian off its left
        {0.0f, 5.0f, 90.0f, 0.0f, -1.0f},  // and on its right
    };
    const std::vector<HOOKER *> walkers = YardWalkers();
    for (size_t c = 0; c < std::size(cases); ++c)
    {
        HOOKER *w = walkers[c];
        w->Update(0.1f);
        const VnV3d at = Position(w);
        Truck(at.x + cases[c].dx, at.y, at.z + cases[c].dz, cases[c].heading);
        w->Update(0.01f);
        ASSERT_EQ(w->running, 1) << c;
        EXPECT_NEAR(w->runDirection[0], cases[c].expectX, 1e-4f) << c;
        EXPECT_NEAR(w->runDirection[2], cases[c].expectZ, 1e-4f) << c;
        EXPECT_EQ(w->damaged, 0) << c;
        TruckAway();
    }
}

TEST_F(Pedestrians, AWallStopsTheRunBackWhereTheFrameBeganWaiting)
{
    ASSERT_EQ(CreatePedestrians(&scene, objects.c_str()), 1);
    // Walk1 lies beside a building's wall 2 south of its first line.
    HOOKER *w = nullptr;
    for (HOOKER *h : Walkers())
        if (std::string(h->folder).find("Walk1") != std::string::npos)
        {
            w = h;
            break;
        }
    ASSERT_NE(w, nullptr);
    w->Update(0.1f);
    const VnV3d at = Position(w);
    ASSERT_NEAR(at.z, qvdata::kWallSidewalkZ, 0.2f);
    // The truck on the street's lane heading +x: its right is -z, toward the wall.
    Truck(at.x, at.y, at.z + 6.5f, 90.0f);
    const float dt = 0.05f;
    w->Update(dt);
    ASSERT_EQ(w->running, 1);
    TruckAway();
    float t = 0.0f;
    while (w->running && t < 3.0f)
    {
        w->Update(dt);
        t += dt;
    }
    EXPECT_LT(t, 0.5f) << "the run was not blocked";
    EXPECT_EQ(w->returning, 1);
    EXPECT_FLOAT_EQ(w->waitTimer, 3.0f);
    EXPECT_EQ(w->currentActor, w->idleActor);
    const float wall = qvdata::kWallSidewalkZ - qvdata::kWallGap;
    EXPECT_GT(Position(w).z, wall);
    // The way back points at where it left the track.
    EXPECT_GT(w->runDirection[2], 0.9f);
}

TEST_F(Pedestrians, HiddenOnesStandStillAndComeBackToWhereTheyWerePlaced)
{
    HOOKER *w = YardWalkers()[1];
    w->Update(0.1f);
    w->Update(1.0f);
    const float pos = w->splinePos;
    LookAway();
    for (int32_t i = 0; i < 10; ++i)
        w->Update(0.5f);
    EXPECT_EQ(w->shown, 0);
    EXPECT_FLOAT_EQ(w->splinePos, pos);
    EXPECT_EQ(VpClumpGetWorld(w->currentActor->clump), nullptr);
    LookAt(144.0f, 100.0f);
    w->Update(0.1f);
    EXPECT_EQ(w->shown, 1);
    EXPECT_NE(VpClumpGetWorld(w->currentActor->clump), nullptr);
}

TEST_F(Pedestrians, KnockedDownTheBloodLastsTenAndAShotAfterwardsIsNotCountedAgain)
{
    HOOKER *w = YardWalkers()[2];
    w->Update(0.1f);
    const VnV3d at = Position(w);
    Truck(at.x, at.y, at.z);
    w->Update(0.1f);
    EXPECT_EQ(w->damaged, 1);
    EXPECT_EQ(w->currentActor, w->deathActor);
    EXPECT_EQ(w->target.Id, w->deathActor->clump);
    EXPECT_EQ(profile.rewardHits, 1);
    TruckAway();
    w->target.Hit = 1;
    w->Update(0.1f);
    EXPECT_EQ(profile.rewardHits, 1);
    EXPECT_EQ(view.voices.size(), 1u);
    // The shot's report came first: no blood for this death.
    EXPECT_TRUE(BloodSources().empty());

    HOOKER *v = Walkers()[3];
    v->Update(0.1f);
    const VnV3d vat = Position(v);
    Truck(vat.x, vat.y, vat.z);
    v->Update(0.1f);
    TruckAway();
    v->Update(0.1f);
    ASSERT_EQ(BloodSources().size(), 1u);
    EXPECT_FLOAT_EQ(BloodSources()[0].life, 10.0f);
    EXPECT_EQ(profile.rewardHits, 2);
}

TEST_F(Pedestrians, TwoTrackPointsInOnePlaceKeepTheFacingAndATruckOnItsSideStartsNoRun)
{
    std::vector<std::array<float, 3>> points;
    for (int32_t i = 0; i < 12; ++i)
    {
        // Every point twice: a walker between two of them has no way to face.
        const float z = 15.0f + 8.0f * float(i / 2);
        points.push_back({36.0f, qvdata::GroundHeight(36.0f, z) + qvdata::kKerbHeight + 0.3f, z});
    }
    HOOKER *w = YardWalkers(points)[0];
    for (int32_t i = 0; i < 40; ++i)
        w->Update(0.25f);
    const VnMatrix *m = VnFrameGetMatrix(w->frame);
    for (float v : {m->right.x, m->right.z, m->at.x, m->at.z, m->pos.x, m->pos.y, m->pos.z})
        EXPECT_TRUE(std::isfinite(v));
    // A truck rolled onto its side: its right-vector points up.
    const VnV3d at = Position(w);
    Truck(at.x - 5.0f, at.y, at.z);
    VnMatrix *t = VnFrameGetMatrix(truckFrame);
    t->right = {0.0f, 1.0f, 0.0f};
    t->up = {-1.0f, 0.0f, 0.0f};
    VnMatrixUpdate(t);
    w->Update(0.1f);
    EXPECT_EQ(w->running, 0);
    for (float v : {w->runDirection[0], w->runDirection[1], w->runDirection[2]})
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(Pedestrians, ATrackWithoutASplineOrAKindOutsideTheWalkersFails)
{
    tree.root = root.substr(0, root.size() - 1);
    ASSERT_TRUE(qvdata::WriteBytes(tree, "Bad/Pedestrians/Broken.spl", "nothing", 7));
    EXPECT_EQ(CreatePedestrians(&scene, (root + "Bad/").c_str()), 1);
    EXPECT_TRUE(Walkers().empty());
    YardWalkers();
    auto *h = new HOOKER(&scene);
    EXPECT_EQ(h->Create("x", (root + "Yard/Pedestrians/Open.spl").c_str(), 0, 1), 0);
    EXPECT_TRUE(Logged("No Clump"));
    delete h;
    EXPECT_EQ(CreatePedestrians(&scene, (root + "None/").c_str()), 0);
    EXPECT_TRUE(Logged("CreatePedestrians:Could not find any Models at"));
}
} // namespace
