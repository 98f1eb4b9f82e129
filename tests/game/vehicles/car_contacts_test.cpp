// The car's chassis shapes and its contact rules, on contacts built here
// against its own bodies: the tyre rules of the ground and of hauled cars,
// the landscape scrape, car against car, props and traffic, and a forklift
// met by the car's callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/VehicleEffects.h"
#include "objects/vehicles/Wheel.h"
#include "platform/physics/physkit_internal.h"
#include "tests/game/vehicles/contact_recorders.h"
#include "tests/game/vehicles/generated_car.h"

namespace
{
// A global because the effect hook is a plain function without a context argument. SetUp empties
// it for each test.
std::vector<float> g_sparks;
void RecordSpark(const float *, int32_t kind, float value)
{
    // Keeps the value of kind 8 alone, so the counts in the tests are not disturbed by other
    // effects.
    if (kind == 8)
        g_sparks.push_back(value);
}

// Fixture with one complete car. The tests build contacts by hand and call the static callbacks of
// CAR directly, without stepping the physics, so each rule is seen alone and every flag stays as
// the callback left it.
class CarContacts : public GeneratedCar
{
  protected:
    void SetUp() override
    {
        GeneratedCar::SetUp();
        int32_t ok = 0;
        Make("", &ok);
        ASSERT_EQ(ok, 1) << ReadLog();
        // The table is reset first and the recorder put in afterwards, so the recorder is what
        // stays in it during the test.
        ResetVehicleEffects();
        VehicleEffectTable().particleEmit12 = RecordSpark;
        g_sparks.clear();
    }
    void TearDown() override
    {
        ResetVehicleEffects();
        for (auto &b : bodies)
        {
            // The model goes before the geometry it was made from. The body is null where an
            // OBJECT has taken it over.
            McdModelDestroy(b.model);
            McdGeometryDestroy(b.geometry);
            if (b.body)
                MdtBodyDestroy(b.body);
        }
        GeneratedCar::TearDown();
    }
    // Only the normal and the position are filled in, on top of the default parameters, so
    // whatever else a test reads was written by the callback. Without a position the contact lies
    // at the origin.
    static MdtContact Contact(const float n[3], const float p[3] = nullptr)
    {
        MdtContact c = {};
        for (int k = 0; k < 3; ++k)
        {
            c.geom.normal[k] = n[k];
            c.geom.pos[k] = p ? p[k] : 0.0f;
        }
        MdtContactParamsReset(&c.params);
        return c;
    }
    // A box body and model of the material carrying the object.
    McdModelID Body(OBJECT *o, MstMaterialID material)
    {
        // With an object, the body belongs to that object and only the model and geometry are left
        // to TearDown. The object must then outlive every callback that gets this model.
        Owned b;
        b.body = MdtBodyCreate(scene.physics.physicsWorld);
        MdtBodySetUserData(b.body, o);
        // 50 below the origin, so that it keeps clear of the car.
        MdtBodySetPosition(b.body, 0, -50, 0);
        b.geometry = McdBoxCreate(scene.physics.framework, 1, 1, 1);
        b.model = McdModelCreate(b.geometry);
        McdModelSetBody(b.model, b.body);
        McdModelSetMaterial(b.model, material);
        // An object frees the body it holds.
        if (o)
            o->body = b.body;
        // Copied out before the record is stored, since the record's body may be cleared on the
        // next line.
        const McdModelID model = b.model;
        // Without this TearDown would destroy a body that the object has already freed.
        if (o)
            b.body = nullptr;
        bodies.push_back(b);
        return model;
    }
    // The contact point under the wheel.
    void Under(const WHEEL *w, float p[3])
    {
        // Straight down in world space by one radius, whatever the car's tilt: a wheel centred at
        // height 0.5 with radius 0.3 gives 0.2.
        MeVector3 c;
        MdtBodyGetPosition(w->Body, c);
        p[0] = c[0];
        p[1] = c[1] - w->Radius;
        p[2] = c[2];
    }
    // What TearDown has to free for one call of Body; a null body means an object owns it.
    struct Owned
    {
        MdtBodyID body;
        McdGeometryID geometry;
        McdModelID model;
    };
    std::vector<Owned> bodies;
};

TEST_F(CarContacts, WithoutChassisAndRoofKeysItIsABoxWithRoundedEndsAndARoof)
{
    const std::string dat = qvdata::CarDatText();
    // Everything from [Chassis] on is cut away and a short [Sound] section put at the end, so the
    // chassis and roof sizes have to come from the defaults.
    const std::string wheelOnly = dat.substr(0, dat.find("[Chassis]")) + "[Sound]\nEngineSoundName=chevy\n";
    int32_t ok = 0;
    Make(Variant("Plain", {}, wheelOnly), &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    const McdGeometry *box = car->ChassisBox, *front = car->FrontBumper, *rear = car->RearBumper, *roof = car->RoofBox;
    const float boxSize[3] = {1.73f, 0.57f, 3.4f}, roofSize[3] = {1.5f, 0.5f, 1.0f};
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(box->size[k], boxSize[k], 1e-6) << k;
        EXPECT_NEAR(roof->size[k], roofSize[k], 1e-6) << k;
    }
    // For the cylinders size[0] is the radius and size[1] the length. 0.285 is half the box's
    // height of 0.57, and 1.73 is its width, so they close its ends flush.
    for (const McdGeometry *c : {front, rear})
    {
        EXPECT_NEAR(c->size[0], 0.285, 1e-6);
        EXPECT_NEAR(c->size[1], 1.73, 1e-6);
    }
    // Rows in element order: box, front, rear, roof. The cylinders sit at the box's ends: -0.15 +
    // 1.7 = 1.55 and -0.15 - 1.7 = -1.85, where 1.7 is half its length of 3.4.
    const float where[4][3] = {{0.0f, -0.05f, -0.15f}, {0.0f, -0.05f, 1.55f}, {0.0f, -0.05f, -1.85f}, {0.0f, 0.3f, -0.6f}};
    const McdGeometry *aggregate = car->geometry;
    ASSERT_EQ(aggregate->elementCount, 4);
    for (int e = 0; e < 4; ++e)
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(car->ShapeTransforms[e][3][k], where[e][k], 1e-6f) << e << " " << k;
            EXPECT_EQ(aggregate->relative[e][3][k], car->ShapeTransforms[e][3][k]);
        }
    // The cylinders turned by 1.57295 about y: their axis lies across the car.
    for (int e : {1, 2})
    {
        // 1.57295 is a little more than a right angle, so the cosine is about -0.002 and the
        // expected value is computed rather than taken as 0.
        EXPECT_FLOAT_EQ(car->ShapeTransforms[e][0][0], std::cos(1.57295f));
        EXPECT_FLOAT_EQ(car->ShapeTransforms[e][2][0], std::sin(1.57295f));
        EXPECT_EQ(car->ShapeTransforms[e][1][1], 1.0f);
    }
    EXPECT_EQ(car->ShapeTransforms[0][0][0], 1.0f);
    EXPECT_EQ(MdtBodyGetMass(car->body), 100.0f);
}

TEST_F(CarContacts, AGroundTyreContactKeepsOnePerDirectionAndGripsByTheTyresTilt)
{
    WHEEL *w = car->Wheels[0];
    w->Grip = 0.2f; // clamped up to 0.35
    w->SideGrip = 0.9f;
    // The base that every friction below is a multiple of: the surface's friction times the tyre's
    // quality.
    const float f = scene.physics.surfaces[0].friction * w->TireQuality;
    float p[3];
    Under(w, p);
    const float up[3] = {0, 1, 0}, down[3] = {0, -1, 0}, slanted[3] = {0.6f, 0.8f, 0};
    // Two contacts in one pair: the first points up, and the second is judged against it.
    McdContact cc[2] = {};
    cc[0].normal[1] = 1.0f;
    McdModelPair pair = {w->Model, nullptr, cc, 2};
    // A separation of 0.02 is too far to count while 0.005 is kept. The second contact is dropped
    // when it leans the same way as the first (slanted with up gives 0.8) and kept when it points
    // the opposite way.
    const struct
    {
        int contact;
        float separation;
        const float *normal;
        int kept;
    } cases[] = {{0, 0.02f, up, 0}, {0, 0.005f, up, 1}, {1, 0.0f, slanted, 0}, {1, 0.0f, down, 1}};
    for (const auto &c : cases)
    {
        cc[c.contact].separation = c.separation;
        MdtContact d = Contact(c.normal, p);
        // Cleared for each case, because only a kept contact may mark the wheel as touched.
        w->Touched = 0;
        EXPECT_EQ(CAR::WheelGroundContact(&pair, &cc[c.contact], &d), c.kept) << c.contact << " " << c.separation;
        EXPECT_EQ(w->Touched, uint32_t(c.kept));
    }
    // Upright (d = 0): the friction along n x h, tiny slips.
    MdtContact level = Contact(up, p);
    cc[0].separation = 0.0f;
    ASSERT_EQ(CAR::WheelGroundContact(&pair, &cc[0], &level), 1);
    EXPECT_NEAR(level.params.slip[0], 0.0001f, 1e-7f);
    // The first direction uses the clamped grip, 0.35 instead of 0.2. The second uses the side
    // grip with a tenth on top: 0.9 * 1.1 = 0.99.
    EXPECT_NEAR(level.params.frictionCoefficient[0], f * 0.35f, 1e-5f);
    EXPECT_NEAR(level.params.frictionCoefficient[1], f * 0.9f * 1.1f, 1e-5f);
    MeVector3 h, s;
    MdtCarWheelGetHingeAxis(w->Joint, h);
    MdtCarWheelGetSteeringAxis(w->Joint, s);
    // The cross product written out. It is the direction of rolling, at right angles to both the
    // normal and the hinge.
    const float nxh[3] = {up[1] * h[2] - up[2] * h[1], up[2] * h[0] - up[0] * h[2], up[0] * h[1] - up[1] * h[0]};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(level.direction[k], nxh[k], 1e-4) << k;
    // Tilted onto its side (the hinge along the normal): no grip, slips
    // 0.01, the friction along n x s.
    const float side[3] = {h[0], h[1], h[2]};
    // The normal is the hinge axis itself, so their dot product is 1, the far end of the tilt from
    // the upright case.
    MdtContact flat = Contact(side, p);
    ASSERT_EQ(CAR::WheelGroundContact(&pair, &cc[0], &flat), 1);
    EXPECT_NEAR(flat.params.slip[0], 0.01f, 1e-6f);
    EXPECT_NEAR(flat.params.slip[1], 0.01f, 1e-6f);
    EXPECT_NEAR(flat.params.frictionCoefficient[0], 0.0f, 1e-5f);
    EXPECT_NEAR(flat.params.frictionCoefficient[1], 0.0f, 1e-5f);
    const float nxs[3] = {side[1] * s[2] - side[2] * s[1], side[2] * s[0] - side[0] * s[2], side[0] * s[1] - side[1] * s[0]};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(flat.direction[k], nxs[k], 1e-4) << k;
    // Grips that are not numbers never reach the contact.
    w->Grip = w->SideGrip = std::nanf("");
    MdtContact bad = Contact(up, p);
    // The contact is still kept; only its numbers have to be finite, since they go on to the
    // solver.
    ASSERT_EQ(CAR::WheelGroundContact(&pair, &cc[0], &bad), 1);
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_TRUE(std::isfinite(bad.params.frictionCoefficient[k]));
        EXPECT_TRUE(std::isfinite(bad.params.slip[k]));
    }
}

TEST_F(CarContacts, ATyreOnAHauledCarGripsLevelSlipsWhenSteepAndLetsGoOnItsSide)
{
    WHEEL *w = car->Wheels[0];
    w->Grip = 0.8f;
    w->SideGrip = 1.0f;
    const float f = scene.physics.surfaces[0].friction * w->TireQuality;
    MeVector3 h;
    MdtCarWheelGetHingeAxis(w->Joint, h);
    float p[3];
    Under(w, p);
    // The hauled car is the first model: the wheel is still found.
    HitObject hauled(&scene, kObjectHauledCar);
    McdModelID other = Body(&hauled, scene.physics.hauledCarMaterial);
    McdContact cc = {};
    McdModelPair pair = {other, w->Model, &cc, 1};
    // Scales a direction to length 1, because the tilt is read from the dot product of the normal
    // and the hinge.
    auto unit = [](float x, float y, float z) {
        const float l = std::sqrt(x * x + y * y + z * z);
        return std::vector<float>{x / l, y / l, z / l};
    };
    // A steep face the tyre meets with its side (d > 0.3), one it meets
    // with its tread (d = 0.2) and a level deck.
    const std::vector<float> steepSide = unit(0.3f * h[0], 0.3f, 0.95f * h[2]),
                             steepTread = unit(0.98f, 0.0f, 0.2f * h[2]), level = unit(0.0f, 1.0f, 0.0f);
    // With the hinge along z, steepSide has d of about 0.95: no friction, a slip of 100, and the
    // car itself counts as touching. At d = 0.2 the frictions lose that 0.2, and on the level deck
    // they lose nothing.
    const struct
    {
        const std::vector<float> *n;
        float slip, primary, secondary;
        uint32_t touching;
    } cases[] = {{&steepSide, 100.0f, 0.0f, 0.0f, 1},
                 {&steepTread, 0.1f, f * 0.8f - 0.2f, f * 1.1f - 0.2f, 0},
                 {&level, 0.00001f, f * 0.8f, f * 1.1f, 0}};
    for (const auto &c : cases)
    {
        // Touching is set by the steep side case alone, while Touched and Grounded are set by all
        // three, so all are cleared each round.
        car->Touching = 0;
        w->Touched = w->Grounded = 0;
        MdtContact d = Contact(c.n->data(), p);
        ASSERT_EQ(CAR::WheelCarContact(&pair, &cc, &d), 1);
        EXPECT_NEAR(d.params.slip[0], c.slip, 1e-6f);
        EXPECT_NEAR(d.params.frictionCoefficient[0], c.primary, 1e-3f);
        EXPECT_NEAR(d.params.frictionCoefficient[1], c.secondary, 1e-3f);
        EXPECT_EQ(car->Touching, c.touching);
        EXPECT_EQ(w->Touched, 1u);
        EXPECT_EQ(w->Grounded, 1u);
    }
}

TEST_F(CarContacts, ScrapingTheLandscapeSoundsOncePerStepAboveFifteen)
{
    // Each limit belongs to the quieter side: 70 is still medium and 15 makes no sound at all.
    EXPECT_EQ(CAR::CrashSound(71.0f), kCarCrashBig);
    EXPECT_EQ(CAR::CrashSound(70.0f), kCarCrashMedium);
    EXPECT_EQ(CAR::CrashSound(16.0f), kCarObjectBump);
    EXPECT_EQ(CAR::CrashSound(15.0f), -1);
    McdContact cc = {};
    McdModelPair pair = {car->model, nullptr, &cc, 1};
    const float up[3] = {0, 1, 0};
    // Behind the car's centre, below it.
    const float behind[3] = {car->BodyPosition[0] - 2.0f * car->BodyAt[0], car->BodyPosition[1] - 0.5f,
                             car->BodyPosition[2] - 2.0f * car->BodyAt[2]};
    for (float impact : {16.0f, 14.0f})
    {
        g_sparks.clear();
        // The impact comes out as 1.2 times the speed, so the speed is divided by 1.2 to land on
        // 16 or 14, either side of the limit of 15.
        car->velocity[0] = impact / 1.2f;
        car->velocity[1] = car->velocity[2] = 0.0f;
        // The body's own velocity is separate from car->velocity. The impact is measured from the
        // latter, while the scrape changes the former.
        MdtBodySetLinearVelocity(car->body, 2.0f, -3.0f, 1.0f);
        // Three contacts in the same step. The first one above the limit closes CrashLatch, so the
        // other two add no further spark.
        for (int contact = 0; contact < 3; ++contact)
        {
            MdtContact d = Contact(up, behind);
            EXPECT_EQ(CAR::LandscapeContact(&pair, &cc, &d), 1);
        }
        if (impact > 15.0f)
        {
            ASSERT_EQ(g_sparks.size(), 1u);
            EXPECT_NEAR(g_sparks[0], impact, 1e-4f);
        }
        else
            EXPECT_TRUE(g_sparks.empty());
        EXPECT_EQ(car->CrashLatch, impact > 15.0f ? 1u : 0u);
        EXPECT_EQ(car->LandscapeHitLatch, car->CrashLatch);
        // The touch flags and the contact point are recorded at both impacts; only the sound and
        // its latches depend on the limit.
        EXPECT_EQ(car->Touching, 1u);
        EXPECT_EQ(car->ContactThisStep, 1u);
        EXPECT_EQ(car->HitBehind, 1u);
        EXPECT_EQ(car->ContactPoint[1], behind[1]);
        // It slides along the ground: the velocity into it is gone.
        MeVector3 v;
        MdtBodyGetLinearVelocity(car->body, v);
        // The normal is straight up, so exactly the -3 into the ground is removed and the sideways
        // 2 is kept.
        EXPECT_NEAR(v[1], 0.0f, 1e-6f);
        EXPECT_NEAR(v[0], 2.0f, 1e-6f);
        // The frame's end opens the latches.
        car->Update(1.0f / 30.0f);
        EXPECT_EQ(car->CrashLatch, 0u);
        EXPECT_EQ(car->HitBehind, 0u);
    }
}

// A vehicle of another kind that carries the car material.
class Fork : public VEHICLE
{
  public:
    // The type code tells it from a car where the material does not: the callbacks are chosen by
    // material, and this object is no CAR.
    explicit Fork(SCENE *s) : VEHICLE(s) { typeCode = kObjectForklift; }
};

TEST_F(CarContacts, AForkliftMetByTheCarsCallbacksGetsOnlyTheVehicleBasesFlags)
{
    Fork fork(&scene);
    McdModelID model = Body(&fork, scene.physics.carMaterial);
    // 50 * 1.2 = 60 would be loud for a car, so the empty g_sparks below shows that the fork never
    // reaches the crash sound.
    fork.velocity[0] = 50.0f;
    MdtBodySetLinearVelocity(fork.body, 0.0f, -4.0f, 0.0f);
    McdContact cc = {};
    McdModelPair alone = {model, nullptr, &cc, 1};
    const float up[3] = {0, 1, 0}, below[3] = {0, -51, 0};
    MdtContact d = Contact(up, below);
    EXPECT_EQ(CAR::LandscapeContact(&alone, &cc, &d), 1);
    EXPECT_EQ(fork.Touching, 1u);
    EXPECT_EQ(fork.ContactPoint[1], -51.0f);
    EXPECT_TRUE(g_sparks.empty());
    MeVector3 v;
    MdtBodyGetLinearVelocity(fork.body, v);
    // The fork keeps its fall of -4, whereas a car's velocity into the ground is taken out.
    EXPECT_EQ(v[1], -4.0f);

    // Against the car: both touch; only the car counts its contact.
    fork.Touching = 0;
    car->Drivetrain->MPH = 30.0f;
    McdModelPair both = {car->model, model, &cc, 1};
    MdtContact c = Contact(up, below);
    EXPECT_EQ(CAR::CarContact(&both, &cc, &c), 1);
    EXPECT_EQ(fork.Touching, 1u);
    EXPECT_EQ(car->Touching, 1u);
    EXPECT_EQ(car->ContactThisStep, 1u);
    EXPECT_EQ(car->CrashLatch, 1u);

    // A prop is told of a hit by a car, not by a fork, although the fork carries the car material.
    HitObject prop(&scene, kObjectUrbanCar);
    McdModelID propModel = Body(&prop, scene.physics.lightObjectMaterial);
    McdModelPair forkProp = {model, propModel, &cc, 1};
    MdtContact e = Contact(up, below);
    EXPECT_EQ(CAR::PropContact(&forkProp, &cc, &e), 1);
    EXPECT_TRUE(prop.hits.empty());
}

TEST_F(CarContacts, APoliceCarRammingACarCountsTheCrashAndBothTouch)
{
    // The first car is taken out of the fixture before Make builds the second, so both exist at
    // once and the test has to delete the victim itself.
    CAR *victim = car;
    car = nullptr;
    Make(Variant("Copcar"));
    CAR *cop = car;
    ASSERT_TRUE(cop->IsPolice);
    cop->Drivetrain->MPH = 60.0f;
    victim->Drivetrain->MPH = 60.0f;
    victim->Drivetrain->EngineStopped = 0;
    McdContact cc = {};
    McdModelPair pair = {cop->model, victim->model, &cc, 1};
    const float n[3] = {cop->BodyAt[0], cop->BodyAt[1], cop->BodyAt[2]};
    MdtContact d = Contact(n, cop->BodyPosition);
    EXPECT_EQ(CAR::CarContact(&pair, &cc, &d), 1);
    // The crash is counted on the car that was rammed, and the police car's own count stays at 0.
    EXPECT_EQ(victim->CrashCount, 1);
    EXPECT_EQ(cop->CrashCount, 0);
    for (CAR *c : {cop, victim})
    {
        EXPECT_EQ(c->Touching, 1u);
        EXPECT_EQ(c->ContactThisStep, 1u);
        EXPECT_EQ(c->CrashLatch, 1u);
    }
    // The other way round the victim is the first body: still counted once per second.
    McdModelPair reversed = {victim->model, cop->model, &cc, 1};
    EXPECT_EQ(CAR::CarContact(&reversed, &cc, &d), 1);
    EXPECT_EQ(victim->CrashCount, 1);
    delete victim;
}

TEST_F(CarContacts, PropsAndTrafficCarsAreToldOfTheHitOncePerStep)
{
    // How hard each type of object is told it was hit. An amount of 0 stands for a type that gets
    // no call at all.
    const struct
    {
        int32_t code;
        float amount;
    } cases[] = {{kObjectUrbanCar, 5.0f}, {8, 10.0f}, {kObjectInterstateCar, 15.0f}, {kObjectStaticCar, 10.0f},
                 {kObjectPoint, 10.0f},   {kObjectDelivery, 0.0f}};
    const float up[3] = {0, 1, 0};
    for (const auto &c : cases)
    {
        HitObject prop(&scene, c.code);
        McdModelID m = Body(&prop, scene.physics.heavyObjectMaterial);
        McdContact cc = {};
        McdModelPair pair = {m, car->model, &cc, 1};
        // The latch is what limits the report to one per step, so it is opened again for every
        // type. The second contact of each round finds it closed.
        car->CrashLatch = 0;
        for (int i = 0; i < 2; ++i)
        {
            MdtContact d = Contact(up, car->BodyPosition);
            EXPECT_EQ(CAR::PropContact(&pair, &cc, &d), 1);
        }
        EXPECT_EQ(prop.hits.size(), c.amount > 0.0f ? 1u : 0u) << c.code;
        if (!prop.hits.empty())
        {
            EXPECT_EQ(prop.hits[0], c.amount);
        }
        // The latch closes even for the type that is not told of the hit.
        EXPECT_EQ(car->CrashLatch, 1u);
    }
    HitObject traffic(&scene, kObjectUrbanCar);
    // The same type as the first prop above but with the traffic material, so it is met by
    // TrafficContact; the amount is again 5.
    McdModelID t = Body(&traffic, scene.physics.trafficCarMaterial);
    MdtBodySetLinearVelocity(traffic.body, 4.0f, 3.0f, -1.0f);
    car->CrashLatch = 0;
    McdContact cc = {};
    McdModelPair pair = {car->model, t, &cc, 1};
    const float side[3] = {0, 0, 1};
    for (int i = 0; i < 2; ++i)
    {
        MdtContact d = Contact(side, car->BodyPosition);
        // With the normal along z the contact plane is upright, so its down-slope is straight
        // down, (0, -1, 0).
        EXPECT_EQ(CAR::TrafficContact(&pair, &cc, &d), 1);
        // Friction along the down-slope of the contact plane.
        EXPECT_NEAR(d.direction[1], -1.0f, 1e-5);
    }
    ASSERT_EQ(traffic.hits.size(), 1u);
    EXPECT_EQ(traffic.hits[0], 5.0f);
    MeVector3 v;
    MdtBodyGetLinearVelocity(traffic.body, v);
    // Only the vertical part of the traffic car's velocity is taken out: 3 becomes 0 and the 4
    // along x stays.
    EXPECT_EQ(v[0], 4.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(car->ContactThisStep, 1u);
}
} // namespace
