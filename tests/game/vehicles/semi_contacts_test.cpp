// The tractor's chassis contacts, on contacts built here against its own
// model: the bounce taken out, the touching flags by the side touched, the
// sparks by impact, the penalty and the once-a-frame hit notice; a real
// bump on a traffic car's box body in the physics world, and the truck
// driving into the town's own city and highway cars.
#include <gtest/gtest.h>

#include <vector>

#include "objects/CurrentModeView.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/InterstateCar.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/UrbanCar.h"
#include "objects/vehicles/VehicleEffects.h"
#include "platform/physics/physkit_internal.h"
#include "tests/game/vehicles/contact_recorders.h"
#include "tests/game/vehicles/generated_tractor.h"

namespace
{
// A police car that counts its knock-outs.
class Police : public VEHICLE
{
  public:
    explicit Police(SCENE *s) : VEHICLE(s) { typeCode = kObjectZandorCop; }
    void KnockOut() override { ++knocks; }
    int knocks = 0;
};
std::vector<float> g_sparks;
void RecordSpark(const float *, int32_t kind, float value)
{
    if (kind == 8)
        g_sparks.push_back(value);
}

class SemiContacts : public GeneratedTractor
{
  protected:
    void SetUp() override
    {
        GeneratedTractor::SetUp();
        MakeTruck();
        if (HasFatalFailure())
            return;
        ResetVehicleEffects();
        VehicleEffectTable().particleEmit12 = RecordSpark;
        g_sparks.clear();
    }
    void TearDown() override
    {
        SetCurrentView(nullptr);
        ResetVehicleEffects();
        GeneratedTractor::TearDown();
    }
    static MdtContact Contact(const float n[3])
    {
        MdtContact c = {};
        for (int k = 0; k < 3; ++k)
            c.geom.normal[k] = n[k];
        MdtContactParamsReset(&c.params);
        return c;
    }
    // An object's box body and model of the material.
    void Body(HitObject &o, MstMaterialID material, const float at[3])
    {
        o.body = MdtBodyCreate(scene.physics.physicsWorld);
        MdtBodySetUserData(o.body, &o);
        MdtBodySetPosition(o.body, at[0], at[1], at[2]);
        MdtBodyEnable(o.body);
        geometry = McdBoxCreate(scene.physics.framework, 1, 1, 1);
        objectModel = McdModelCreate(geometry);
        McdModelSetBody(objectModel, o.body);
        McdModelSetMaterial(objectModel, material);
    }
    void DropBody(HitObject &o)
    {
        if (McdSpaceModelIsInserted(objectModel))
            McdSpaceRemoveModel(objectModel);
        McdModelDestroy(objectModel);
        McdGeometryDestroy(geometry);
        MdtBodyDestroy(o.body);
        o.body = nullptr;
    }
    McdGeometryID geometry = nullptr;
    McdModelID objectModel = nullptr;
};

TEST_F(SemiContacts, AGroundContactTakesOutTheBounceAndTellsWhichSideWasTouched)
{
    McdContact cc = {};
    McdModelPair withTruckFirst = {semi->model, nullptr, &cc, 1};
    // The layer's normal points from the other model to the truck: the
    // ground below pushes up.
    const float up[3] = {0, 1, 0};
    MdtContact d = Contact(up);
    MdtBodySetLinearVelocity(semi->body, 0.0f, -5.0f, 3.0f);
    EXPECT_EQ(SEMI::GroundContact(&withTruckFirst, &cc, &d), 1);
    MeVector3 v;
    MdtBodyGetLinearVelocity(semi->body, v);
    EXPECT_NEAR(v[1], 0.0f, 1e-5f);
    EXPECT_NEAR(v[2], 3.0f, 1e-5f);
    EXPECT_EQ(semi->Touching, 1u);

    // A wall met behind pushes the truck forward (along its at row); one
    // met ahead pushes it back. The truck as the second model flips the normal.
    const float at[3] = {semi->BodyAt[0], semi->BodyAt[1], semi->BodyAt[2]};
    const float back[3] = {-at[0], -at[1], -at[2]};
    McdModelPair withTruckSecond = {nullptr, semi->model, &cc, 1};
    const struct
    {
        McdModelPair *pair;
        const float *normal;
        uint32_t behind;
    } cases[] = {{&withTruckFirst, at, 1}, {&withTruckFirst, back, 0}, {&withTruckSecond, back, 1},
                 {&withTruckSecond, at, 0}};
    for (const auto &c : cases)
    {
        semi->HitBehind = 0;
        MdtContact wall = Contact(c.normal);
        SEMI::GroundContact(c.pair, &cc, &wall);
        EXPECT_EQ(semi->HitBehind, c.behind) << (c.pair == &withTruckFirst) << " " << c.normal[2];
    }

    // A normal without direction is dropped and leaves the velocity alone.
    const float none[3] = {0, 0, 0};
    MdtContact zero = Contact(none);
    MdtBodySetLinearVelocity(semi->body, 1.0f, -2.0f, 0.0f);
    EXPECT_EQ(SEMI::GroundContact(&withTruckFirst, &cc, &zero), 0);
    MdtBodyGetLinearVelocity(semi->body, v);
    EXPECT_EQ(v[1], -2.0f);
}

TEST_F(SemiContacts, CrashSoundsAndSparksGoByTheImpact)
{
    const struct
    {
        float speed;
        int32_t sound;
    } cases[] = {{70.0f, kSemiCrashBig}, {40.0f, kSemiCrashMedium}, {15.0f, kSemiObjectBump}, {12.0f, -1}};
    McdContact cc = {};
    McdModelPair pair = {semi->model, nullptr, &cc, 1};
    const float up[3] = {0, 1, 0};
    for (const auto &c : cases)
    {
        // impact = 1.2 x speed: just above each threshold.
        const float impact = 1.2f * c.speed;
        EXPECT_EQ(SEMI::CrashSound(impact), impact > 70.0f  ? kSemiCrashBig
                                            : impact > 40.0f ? kSemiCrashMedium
                                            : impact > 15.0f ? kSemiObjectBump
                                                             : -1);
        g_sparks.clear();
        semi->velocity[0] = c.speed;
        semi->velocity[1] = semi->velocity[2] = 0.0f;
        MdtContact d = Contact(up);
        SEMI::GroundContact(&pair, &cc, &d);
        if (SEMI::CrashSound(impact) < 0)
            EXPECT_TRUE(g_sparks.empty()) << c.speed;
        else
        {
            ASSERT_EQ(g_sparks.size(), 1u) << c.speed;
            EXPECT_FLOAT_EQ(g_sparks[0], impact);
        }
    }
    EXPECT_EQ(SEMI::CrashSound(15.0f), -1);
    EXPECT_EQ(SEMI::CrashSound(15.5f), kSemiObjectBump);
    EXPECT_EQ(SEMI::CrashSound(70.0f), kSemiCrashMedium);
}

TEST_F(SemiContacts, AnObjectGetsItsNoticeOnceAFrameAndTheModeChargesAllButTheBlocker)
{
    PenaltyView mode;
    SetCurrentView(&mode);
    const struct
    {
        int32_t code;
        float notice; // 0: none
    } cases[] = {{kObjectUrbanCar, 5.0f},    {8, 10.0f},          {kObjectStaticCar, 10.0f},
                 {kObjectInterstateCar, 15.0f}, {kObjectPoint, 10.0f}, {kObjectMobileBlocker, 10.0f},
                 {kObjectDelivery, 0.0f}};
    const float up[3] = {0, 1, 0}, origin[3] = {0, -50, 0};
    for (const auto &c : cases)
    {
        HitObject hit(&scene, c.code), second(&scene, c.code);
        Body(hit, scene.physics.lightObjectMaterial, origin);
        McdContact cc = {};
        McdModelPair pair = {objectModel, semi->model, &cc, 1};
        MdtContact d = Contact(up);
        mode.penalised.clear();
        semi->ObjectHitLatch = 0;
        EXPECT_EQ(SEMI::ObjectContact(&pair, &cc, &d), 1);
        // A second object in the same frame: charged, but no notice.
        MdtBodySetUserData(hit.body, &second);
        EXPECT_EQ(SEMI::ObjectContact(&pair, &cc, &d), 1);
        MdtBodySetUserData(hit.body, &hit);
        if (c.notice > 0.0f)
        {
            ASSERT_EQ(hit.hits.size(), 1u) << c.code;
            EXPECT_EQ(hit.hits[0], c.notice) << c.code;
            EXPECT_EQ(hit.by, semi);
        }
        else
            EXPECT_TRUE(hit.hits.empty()) << c.code;
        EXPECT_TRUE(second.hits.empty()) << c.code;
        EXPECT_EQ(mode.penalised.size(), c.code == kObjectMobileBlocker ? 0u : 2u) << c.code;
        EXPECT_EQ(semi->ObjectHitLatch, 1u);
        DropBody(hit);
    }
    // The frame update opens the latch again.
    semi->Update(1.0f / 30.0f);
    EXPECT_EQ(semi->ObjectHitLatch, 0u);
}

TEST_F(SemiContacts, AVehicleContactMarksBothSidesAndKnocksOutThePolice)
{
    Police cop(&scene);
    const float origin[3] = {0, -50, 0};
    cop.body = MdtBodyCreate(scene.physics.physicsWorld);
    MdtBodySetUserData(cop.body, &cop);
    MdtBodySetPosition(cop.body, origin[0], origin[1], origin[2]);
    McdGeometryID g = McdBoxCreate(scene.physics.framework, 1, 1, 1);
    McdModelID m = McdModelCreate(g);
    McdModelSetBody(m, cop.body);
    McdContact cc = {};
    McdModelPair pair = {semi->model, m, &cc, 1};
    // From the police car toward the truck: along the truck's at row, so
    // the car is behind the truck; the car faces the other way, so the
    // truck is behind it too (back to back).
    const float n[3] = {semi->BodyAt[0], semi->BodyAt[1], semi->BodyAt[2]};
    for (int k = 0; k < 3; ++k)
        cop.BodyAt[k] = -n[k];
    MdtContact d = Contact(n);
    EXPECT_EQ(SEMI::CarContact(&pair, &cc, &d), 1);
    EXPECT_EQ(semi->Touching, 1u);
    EXPECT_EQ(cop.Touching, 1u);
    EXPECT_EQ(semi->HitBehind, 1u);
    EXPECT_EQ(cop.HitBehind, 1u);
    EXPECT_EQ(cop.knocks, 1);
    McdModelDestroy(m);
    McdGeometryDestroy(g);
    MdtBodyDestroy(cop.body);
    cop.body = nullptr;
}

TEST_F(SemiContacts, ATrafficCarsBoxBodyInTheWayIsBumped)
{
    PenaltyView mode;
    SetCurrentView(&mode);
    HitObject car(&scene, kObjectUrbanCar);
    const float ahead[3] = {semi->BodyPosition[0] + 4.0f * semi->BodyAt[0], semi->BodyPosition[1],
                            semi->BodyPosition[2] + 4.0f * semi->BodyAt[2]};
    Body(car, scene.physics.trafficCarMaterial, ahead);
    MdtBodySetMass(car.body, 500.0f);
    McdSpaceInsertModel(scene.physics.space, objectModel);
    for (int i = 0; i < 5 && car.hits.empty(); ++i)
        scene.Step(0.01f);
    ASSERT_EQ(car.hits.size(), 1u);
    EXPECT_EQ(car.hits[0], 5.0f);
    EXPECT_FALSE(mode.penalised.empty());
    DropBody(car);
}

// The mode's view with the truck as the player's vehicle.
class TruckView : public PenaltyView
{
  public:
    VnFrame *PlayerFrame() override { return truck ? truck->frame : nullptr; }
    SEMI *truck = nullptr;
};

class SemiInTraffic : public SemiContacts
{
  protected:
    void SetUp() override
    {
        SemiContacts::SetUp();
        if (HasFatalFailure())
            return;
        view.truck = semi;
        SetCurrentView(&view);
        UrbanTrafficOn = 1;
        UrbanActivationDistance = InterstateActivationDistance = 150.0f;
        UrbanPhysicsDistance = InterstatePhysicsDistance = 30.0f;
    }
    void TearDown() override
    {
        delete car;
        car = nullptr;
        SemiContacts::TearDown();
    }
    // The truck dropped `ahead` metres in front of the car, facing it.
    void TruckFacing(float ahead)
    {
        VnMatrix m = *VnFrameGetMatrix(car->frame);
        m.pos = {m.pos.x + ahead * m.at.x, m.pos.y + 1.0f, m.pos.z + ahead * m.at.z};
        m.at = {-m.at.x, -m.at.y, -m.at.z};
        m.right = {-m.right.x, -m.right.y, -m.right.z};
        ASSERT_EQ(semi->DropAtTrackPoint(-1, 0, &m, nullptr), 1);
        semi->Drivetrain->EngineStopped = 0;
    }
    // Frames of the truck driving at the car until `done`, at most `frames`.
    template <class Done> int Drive(int frames, Done done)
    {
        for (int n = 0; n < frames; ++n)
        {
            semi->Forward(0.5f);
            Frame();
            car->Update(1.0f / 30.0f);
            if (done())
                return n;
        }
        return -1;
    }
    TruckView view;
    TrafficVehicle *car = nullptr;
};

TEST_F(SemiInTraffic, TheTruckBumpsACityCarFiveAFrameAndFreesAHighwayCarAtTheFirstBump)
{
    // A city car of the town's first track, turned physical by the truck
    // in front of it: it runs into the truck and every frame of contact
    // adds 5 to its damage, the tractor unit's amount for a city car.
    auto *urban = new URBANCAR(&scene);
    car = urban;
    urban->typeCode = kObjectUrbanCar;
    ASSERT_EQ(urban->Create(0, (level + "Objects\\UrbanCars\\Urban0.spl").c_str(), 0, 0, 0), 1) << ReadLog();
    urban->driving = 1;
    ASSERT_NO_FATAL_FAILURE(TruckFacing(10.0f));
    car->Update(1.0f / 30.0f);
    ASSERT_TRUE(car->shown);
    ASSERT_TRUE(car->bodyInSpace) << "the car turns physical within 30 of the truck";
    EXPECT_GE(Drive(90, [&] { return car->collisionDamage >= 10; }), 0) << ReadLog();
    EXPECT_EQ(car->collisionDamage % 5, 0);
    EXPECT_FALSE(car->damaged);
    EXPECT_FALSE(view.penalised.empty());

    // A highway car on its carriageway, moved by the track: the first bump
    // dents it and frees its body.
    delete car;
    auto *highway = new INTERSTATECAR(&scene);
    car = highway;
    highway->typeCode = kObjectInterstateCar;
    ASSERT_EQ(highway->Create(400, (level + "Objects\\InterstateCars\\Spline0.spl").c_str(), 0, 0, 0), 1)
        << ReadLog();
    highway->driving = 1;
    ASSERT_NO_FATAL_FAILURE(TruckFacing(12.0f));
    car->Update(1.0f / 30.0f);
    ASSERT_TRUE(car->bodyInSpace);
    const int bumped = Drive(60, [&] { return car->damaged != 0; });
    ASSERT_GE(bumped, 0) << ReadLog();
    EXPECT_EQ(car->collisionDamage, 0) << "a highway car keeps no damage count";
    // Free, it no longer follows the track: its track position stands.
    const float at = car->trackPos;
    Drive(10, [] { return false; });
    EXPECT_EQ(car->trackPos, at);
}
} // namespace
