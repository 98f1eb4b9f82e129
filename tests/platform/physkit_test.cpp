// The physics kit layer over ODE: resting, centre of mass, callbacks, the
// car wheel, refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/physics/physkit.h"

namespace
{

// Filled by Capture through the warning handler. Tests that count refusals clear it first, so that
// messages from their preparations are not counted.
std::vector<std::string> g_messages;

// Keeps the message text without filling in its arguments and drops the first parameter; the tests
// look at how many messages came, not at what they say.
void Capture(int, const char *message, va_list)
{
    g_messages.push_back(message);
}

// Five times 9.81, downwards. Its sign matters in Energy, where the height term is subtracted.
constexpr MeReal kGravity = -49.05f;
// With this tick, Step(100) is one second of simulated time.
constexpr MeReal kTick = 0.01f;

// A universe as the game sets it up, with a flat ground mesh of two
// triangles at y = 0 (material 0) and a box-drop helper.
class PhysKitWorld : public ::testing::Test
{
  protected:
    // The handler is installed before the universe exists, so warnings from its creation are
    // captured too. The other handles are all obtained from the universe and are good for as long
    // as it lives.
    void SetUp() override
    {
        g_messages.clear();
        MeSetWarningHandler(Capture);
        // The 20 is the number of materials, counting material 0, that
        // MaterialPairsAreUnorderedAndBounded uses up.
        const MeUniverseSizes sizes = {100, 100, 2, 100, 100, 100, 20, 1.0f, 1.0f};
        universe = MeUniverseCreate(&sizes);
        ASSERT_NE(universe, nullptr);
        world = MeUniverseGetWorld(universe);
        framework = MeUniverseGetFramework(universe);
        space = MeUniverseGetSpace(universe);
        bridge = MeUniverseGetBridge(universe);
        MdtWorldSetMassScale(world, 5.0f);
        MdtWorldSetEpsilon(world, 0.001f);
        MdtWorldSetGamma(world, 0.25f);
        MdtWorldSetGravity(world, 0, kGravity, 0);
        const MeReal v[] = {-50, 0, -50, 50, 0, -50, 50, 0, 50, -50, 0, 50};
        // The corners are ordered so that both normals point up: for 0, 2, 1 the cross product of
        // (100, 0, 100) and (100, 0, 0) is (0, 10000, 0). The first triangle covers the half where
        // x > z, the second the half where x < z.
        const int t[] = {0, 2, 1, 0, 3, 2};
        // These are per-triangle values that come back in a contact's triangleMaterial. They are
        // separate from the material of the ground model, under which the callbacks are registered
        // as 0.
        const int materials[] = {7, 9};
        groundShape = McdTriangleMeshCreate(framework, v, 4, t, 2, materials);
        // The model is given no body, which makes the ground static; contact callbacks see a null
        // body for it.
        ground = McdModelCreate(groundShape);
        McdSpaceInsertModel(space, ground);
        McdSpaceUpdateModel(ground);
        // The ground does not move again, so it is frozen, but not before the update above has
        // settled its place.
        McdSpaceFreezeModel(ground);
    }
    void TearDown() override
    {
        // Frees what the tests left in the universe, which is why they seldom destroy their own
        // bodies and shapes. The handler goes last, so that messages from this step still reach
        // Capture.
        MeUniverseDestroy(universe);
        MeSetWarningHandler(nullptr);
    }

    // Makes a cube of side 1 whose y is the height of its centre: 0.5 just touches the ground,
    // 0.55 leaves a gap of 0.05 and 0.45 starts 0.05 deep in it.
    MdtBodyID DropBox(MeReal mass, MeReal x, MeReal y, MeReal z, MstMaterialID material = 0)
    {
        McdGeometryID shape = McdBoxCreate(framework, 1, 1, 1);
        MdtBodyID body = MdtBodyCreate(world);
        McdModelID model = McdModelCreate(shape);
        McdModelSetBody(model, body);
        McdModelSetMaterial(model, material);
        McdSpaceInsertModel(space, model);
        MdtBodySetMass(body, mass);
        MeMatrix3 inertia;
        MdtMakeInertiaTensorBox(mass, 1, 1, 1, inertia);
        MdtBodySetInertiaTensor(body, inertia);
        MdtBodySetPosition(body, x, y, z);
        // A new body stands still until it is enabled, so this comes after mass, inertia and
        // position are set.
        MdtBodyEnable(body);
        return body;
    }

    // Takes separate ticks of kTick rather than one long step, so the callbacks and contacts are
    // worked out anew in each tick.
    void Step(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            MeUniverseStep(universe, kTick);
    }

    // This is the height of the body's frame, which differs from that of its centre of mass once
    // an offset is set.
    static MeReal Y(MdtBodyID body)
    {
        MeVector3 p;
        MdtBodyGetPosition(body, p);
        return p[1];
    }

    MeUniverseID universe = nullptr;
    MdtWorldID world = nullptr;
    McdFrameworkID framework = nullptr;
    McdSpaceID space = nullptr;
    MstBridgeID bridge = nullptr;
    McdGeometryID groundShape = nullptr;
    McdModelID ground = nullptr;
};

// Sums motion, spin and height energy. Since kGravity is negative, subtracting the last term makes
// height count as positive: a mass of 50 at rest at 1.5 has 50 * 49.05 * 1.5 = 3678.75. The height
// is that of the centre of mass, where the weight acts.
double Energy(MdtBodyID body)
{
    MeVector3 v, w, c;
    MdtBodyGetLinearVelocity(body, v);
    MdtBodyGetAngularVelocity(body, w);
    MdtBodyGetCenterOfMassPosition(body, c);
    const double m = MdtBodyGetMass(body);
    MeMatrix3 inertia;
    MdtBodyGetInertiaTensor(body, inertia);
    // Inertia is about the body axes; the box stays nearly unrotated here.
    double rotational = 0;
    for (int i = 0; i < 3; ++i)
        rotational += 0.5 * inertia[i][i] * w[i] * w[i];
    return 0.5 * m * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + rotational -
           m * double(kGravity) * c[1];
}

TEST_F(PhysKitWorld, BoxComesToRestAtHalfItsHeightWithoutGainingEnergy)
{
    MdtBodyID box = DropBox(50, 0, 1.5f, 0);
    const double start = Energy(box);
    double highest = start;
    // Stepping one tick at a time lets the highest value catch a brief gain at the impact, which a
    // look at the end state would miss.
    for (int i = 0; i < 300; ++i)
    {
        Step(1);
        highest = std::max(highest, Energy(box));
    }
    EXPECT_NEAR(Y(box), 0.5, 0.01);
    MeVector3 v;
    MdtBodyGetLinearVelocity(box, v);
    EXPECT_LT(std::fabs(v[1]), 0.05);
    // The allowance is a thousandth of the start, about 3.7 of 3678.75, for rounding and small
    // errors of the integration.
    EXPECT_LE(highest, start + 1e-3 * std::fabs(start));
}

TEST_F(PhysKitWorld, CentreOfMassOffsetLeavesTheFrameAndItsShapeInPlace)
{
    MdtBodyID box = DropBox(50, 2, 0.5f, 3);
    // The rows are the body's axes in the world: its right points along -z and its at along +x.
    const MeMatrix3 turned = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}; // a quarter turn about up
    MdtBodySetOrientation(box, turned);
    const MeVector3 offset = {0, -0.3f, 0.2f};
    MdtBodySetCenterOfMassRelativePosition(box, offset);

    MeVector3 p, c, back;
    MdtBodyGetPosition(box, p);
    EXPECT_NEAR(p[0], 2, 1e-5);
    EXPECT_NEAR(p[1], 0.5, 1e-5);
    EXPECT_NEAR(p[2], 3, 1e-5);
    MdtBodyGetCenterOfMassPosition(box, c);
    // offset turned into the world: 0.2 along at = (1, 0, 0)
    EXPECT_NEAR(c[0], 2.2, 1e-5);
    EXPECT_NEAR(c[1], 0.2, 1e-5);
    EXPECT_NEAR(c[2], 3, 1e-5);
    MdtBodyGetCenterOfMassRelativePosition(box, back);
    EXPECT_FLOAT_EQ(back[1], -0.3f);

    // The shape stays centred on the frame: the box rests with its frame at
    // half its height, not at the centre of mass.
    Step(300);
    EXPECT_NEAR(Y(box), 0.5, 0.01);
    MdtBodyGetCenterOfMassPosition(box, c);
    EXPECT_NEAR(c[1], 0.2, 0.01);

    // Moving the frame moves the centre of mass with it.
    MdtBodySetPosition(box, 0, 5, 0);
    MdtBodyGetCenterOfMassPosition(box, c);
    // The offset still turns with the body: the frame at (0, 5, 0) puts the centre of mass at
    // (0.2, 5 - 0.3, 0). The tolerance is wider than before the 300 ticks, in which the box may
    // have turned very slightly.
    EXPECT_NEAR(c[0], 0.2, 1e-3);
    EXPECT_NEAR(c[1], 4.7, 1e-3);
}

TEST_F(PhysKitWorld, OrientationRowsAndQuaternionAgree)
{
    MdtBodyID body = MdtBodyCreate(world);
    const float h = 0.7f;
    // The quaternion has its real part first and takes half the angle, so a turn of 0.7 uses the
    // cosine and sine of 0.35.
    MdtBodySetQuaternion(body, std::cos(h / 2), 0, std::sin(h / 2), 0);
    MeMatrix3 rows;
    MdtBodyGetOrientation(body, rows);
    // Rows are the body axes in world coordinates: right turned by h about up.
    EXPECT_NEAR(rows[0][0], std::cos(h), 1e-6);
    EXPECT_NEAR(rows[0][2], -std::sin(h), 1e-6);
    EXPECT_NEAR(rows[2][0], std::sin(h), 1e-6);
    EXPECT_NEAR(rows[1][1], 1, 1e-6);
    const MeVector3 at = {0, 0, 1};
    // From here on this vector hides the fixture's world handle of the same name.
    MeVector3 world;
    // A null body stands for the world: first the vector goes from the body to the world, where it
    // must equal row 2, and then back again below.
    MdtConvertVector(body, at, nullptr, world);
    EXPECT_NEAR(world[0], rows[2][0], 1e-6);
    EXPECT_NEAR(world[2], rows[2][2], 1e-6);
    MeVector3 back;
    MdtConvertVector(nullptr, world, body, back);
    EXPECT_NEAR(back[2], 1, 1e-6);
}

// Callbacks: per-pair state of one step.
int g_pairCalls = 0;
// The contact count of the pair seen last, overwritten at each pair callback.
int g_groupSize = 0;
int g_contactCalls = 0;
int g_dropEvery = 0; // 0 none, 1 all, 2 the first of each pair
// Position of the next contact within its pair. It works because the pair callback, which sets it
// back to 0, runs before the contact callbacks of that pair.
int g_seenThisPair = 0;

// Returning nonzero lets the pair's contacts act, so this one watches without changing the
// outcome.
int CountingPair(McdModelPair *pair, MdtContactGroupID group)
{
    ++g_pairCalls;
    g_groupSize = MdtContactGroupGetCount(group);
    g_seenThisPair = 0;
    return pair->contactCount > 0;
}
int RefusingPair(McdModelPair *, MdtContactGroupID)
{
    ++g_pairCalls;
    return 0;
}
// Adds 1000 so that a single call shows up in the counter it shares with RefusingPair: a total
// below 1000 proves that it did not run.
int OtherPair(McdModelPair *, MdtContactGroupID)
{
    g_pairCalls += 1000;
    return 1;
}
// The index advances for dropped contacts as well, so in mode 2 just the first contact of a pair
// is refused and the rest are kept.
int DroppingContact(McdModelPair *, McdContact *, MdtContactID)
{
    ++g_contactCalls;
    const int index = g_seenThisPair++;
    if (g_dropEvery == 1)
        return 0;
    if (g_dropEvery == 2 && index == 0)
        return 0;
    return 1;
}

// Leaves g_dropEvery alone; the test that sets it also puts it back to 0.
void ResetCallbackCounts()
{
    g_pairCalls = g_groupSize = g_contactCalls = g_seenThisPair = 0;
}

TEST_F(PhysKitWorld, PairCallbackZeroLetsTheBoxFallThrough)
{
    ResetCallbackCounts();
    const MstMaterialID m = MeBridgeGetNewMaterial(bridge);
    MeBridgeSetPairCallback(bridge, m, 0, RefusingPair);
    MdtBodyID box = DropBox(50, 0, 0.6f, 0, m);
    Step(100);
    EXPECT_GT(g_pairCalls, 0);
    // A free fall of one second covers about 24 units at this gravity, so a box that met no
    // resistance is far below -1, while one resting on the ground stays at 0.5.
    EXPECT_LT(Y(box), -1.0f);
}

TEST_F(PhysKitWorld, DroppingContactsOneAtATime)
{
    struct Case
    {
        int drop;
        bool rests;
    } cases[] = {{0, true}, {2, true}, {1, false}};
    // The cases share one universe. Each takes a new material, so its callbacks are its own, and
    // its own x (0, 20 and 10), so the boxes do not meet.
    for (const Case &c : cases)
    {
        ResetCallbackCounts();
        g_dropEvery = c.drop;
        const MstMaterialID m = MeBridgeGetNewMaterial(bridge);
        // The two registrations name the materials in opposite orders on purpose, since a pair has
        // no order.
        MeBridgeSetPairCallback(bridge, 0, m, CountingPair);
        MeBridgeSetContactCallback(bridge, m, 0, DroppingContact);
        MdtBodyID box = DropBox(50, 10.0f * c.drop, 0.55f, 0, m);
        Step(200);
        // With at least three contacts in the group, refusing the first still leaves two or more
        // to carry the box.
        EXPECT_GE(g_groupSize, 3) << "drop " << c.drop;
        EXPECT_GE(g_contactCalls, g_groupSize);
        if (c.rests)
            EXPECT_NEAR(Y(box), 0.5, 0.03) << "drop " << c.drop;
        else
            EXPECT_LT(Y(box), -1.0f) << "drop " << c.drop;
        MdtBodyDisable(box);
    }
    g_dropEvery = 0;
}

TEST_F(PhysKitWorld, ARegistrationReplacesTheEarlierOne)
{
    ResetCallbackCounts();
    const MstMaterialID m = MeBridgeGetNewMaterial(bridge);
    ASSERT_TRUE(MeBridgeSetPairCallback(bridge, m, 0, OtherPair));
    ASSERT_TRUE(MeBridgeSetPairCallback(bridge, 0, m, RefusingPair)); // same pair, other order
    MdtBodyID box = DropBox(50, 0, 0.55f, 0, m);
    Step(50);
    EXPECT_GT(g_pairCalls, 0);
    EXPECT_LT(g_pairCalls, 1000); // the first one never ran
    EXPECT_LT(Y(box), 0.0f);

    ResetCallbackCounts();
    MeBridgeSetPairCallback(bridge, m, 0, nullptr); // removed: contacts act again
    MdtBodyID second = DropBox(50, 5, 0.55f, 0, m);
    Step(100);
    EXPECT_EQ(g_pairCalls, 0);
    EXPECT_NEAR(Y(second), 0.5, 0.02);
}

TEST_F(PhysKitWorld, MaterialPairsAreUnorderedAndBounded)
{
    const MstMaterialID a = MeBridgeGetNewMaterial(bridge);
    const MstMaterialID b = MeBridgeGetNewMaterial(bridge);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    // The pointers themselves are compared: both orders must lead to the same parameters, so a
    // change made through one is seen through the other.
    EXPECT_EQ(MeBridgeGetContactParams(bridge, a, b), MeBridgeGetContactParams(bridge, b, a));
    EXPECT_NE(MeBridgeGetContactParams(bridge, a, a), MeBridgeGetContactParams(bridge, a, b));
    EXPECT_EQ(MeBridgeGetContactParams(bridge, a, 3), nullptr); // not handed out yet
    EXPECT_EQ(MeBridgeGetContactParams(bridge, -1, 0), nullptr);
    EXPECT_FALSE(MeBridgeSetPairCallback(bridge, 0, 99, RefusingPair));
    // Material 0 exists from the start and a and b took 1 and 2; these 17 calls hand out 3 to 19
    // and fill the table.
    for (int i = 3; i < 20; ++i)
        EXPECT_EQ(MeBridgeGetNewMaterial(bridge), i);
    EXPECT_EQ(MeBridgeGetNewMaterial(bridge), -1); // 20 materials in all
}

TEST_F(PhysKitWorld, ContactsReportTheMeshTriangleAndItsMaterial)
{
    // The starting values would fail the checks at the end, so a callback that is never called
    // cannot pass. They are static because a plain callback function has no other way to reach
    // them.
    static int s_triangle = -2, s_material = -2;
    static MeReal s_normalY = 0, s_separation = 1;
    struct Probe
    {
        static int Contact(McdModelPair *pair, McdContact *c, MdtContactID)
        {
            // The box is model1 and the ground, which has no body, is model2.
            EXPECT_NE(McdModelGetBody(pair->model1), nullptr);
            EXPECT_EQ(McdModelGetBody(pair->model2), nullptr);
            s_triangle = c->triangle;
            s_material = c->triangleMaterial;
            s_normalY = c->normal[1];
            s_separation = c->separation;
            return 1;
        }
    };
    const MstMaterialID m = MeBridgeGetNewMaterial(bridge);
    MeBridgeSetContactCallback(bridge, m, 0, Probe::Contact);
    // The box starts 0.05 deep in the ground, so the single tick below is sure to meet a contact.
    DropBox(10, 20, 0.45f, -30, m); // over the first triangle (x > z)
    Step(1);
    EXPECT_EQ(s_triangle, 0);
    EXPECT_EQ(s_material, 7);
    EXPECT_NEAR(s_normalY, 1, 1e-4); // towards the body
    EXPECT_LT(s_separation, 0);
}

// A four-wheeled cart: chassis box 2 x 0.5 x 3 of mass 50, sphere wheels of
// radius 0.4 on hinge-2 joints, steering about up, rolling about right.
struct Cart
{
    MdtBodyID chassis;
    // Wheels 0 and 1 are at the front, at z = 1.2, and 2 and 3 at the rear; the even ones are on
    // the -x side. The joints use the same indices.
    MdtBodyID wheels[4];
    MdtCarWheelID joints[4];
};

// Places the chassis and wheels first and then joins them where they stand, so the joints start
// without strain. Everything made here belongs to the universe, and the returned handles end with
// it.
Cart BuildCart(MdtWorldID world, McdFrameworkID framework, McdSpaceID space)
{
    Cart cart;
    cart.chassis = MdtBodyCreate(world);
    McdModelID body = McdModelCreate(McdBoxCreate(framework, 2, 0.5f, 3));
    McdModelSetBody(body, cart.chassis);
    McdSpaceInsertModel(space, body);
    MdtBodySetMass(cart.chassis, 50);
    MeMatrix3 inertia;
    MdtMakeInertiaTensorBox(50, 2, 0.5f, 3, inertia);
    MdtBodySetInertiaTensor(cart.chassis, inertia);
    MdtBodySetPosition(cart.chassis, 0, 1.0f, 0);
    MdtBodyEnable(cart.chassis);
    // One sphere shape serves all four wheel models.
    McdGeometryID sphere = McdSphereCreate(framework, 0.4f);
    McdModelID models[4];
    const MeReal at[4][2] = {{-1.2f, 1.2f}, {1.2f, 1.2f}, {-1.2f, -1.2f}, {1.2f, -1.2f}};
    for (int i = 0; i < 4; ++i)
    {
        cart.wheels[i] = MdtBodyCreate(world);
        models[i] = McdModelCreate(sphere);
        McdModelSetBody(models[i], cart.wheels[i]);
        McdSpaceInsertModel(space, models[i]);
        MdtBodySetMass(cart.wheels[i], 2);
        // The inertia of a solid ball, 2/5 * m * r * r: 0.4 * 2 * 0.16 = 0.128 for mass 2 and
        // radius 0.4.
        MdtBodySetSphericalInertia(cart.wheels[i], 0.4f * 2 * 0.16f);
        MdtBodySetPosition(cart.wheels[i], at[i][0], 0.5f, at[i][1]);
        MdtBodyEnable(cart.wheels[i]);
        // A wheel's centre is about 0.32 from the chassis's lower edge, less than its radius of
        // 0.4, so the two overlap from the start. Without this their contacts would push against
        // the joint.
        McdSpaceDisablePair(models[i], body);
        // Pairs each wheel with those made before it, which covers the six pairs of four wheels
        // once each.
        for (int k = 0; k < i; ++k)
            McdSpaceDisablePair(models[i], models[k]);
        MdtCarWheelID j = MdtCarWheelCreate(world);
        cart.joints[i] = j;
        MdtCarWheelSetBodies(j, cart.chassis, cart.wheels[i]);
        const MeVector3 up = {0, 1, 0}, right = {1, 0, 0};
        MdtCarWheelSetSteeringAndHingeAxes(j, up, right);
        MdtCarWheelSetPosition(j, at[i][0], 0.5f, at[i][1]);
        // The rear wheels are held straight ahead; the front ones are left for the test to steer.
        if (i >= 2)
        {
            MdtCarWheelSetSteeringLock(j, 0, 1e9f);
            MdtCarWheelSetOptions(j, kMdtCarWheelOptionNoSteering);
        }
        // The last three values are the low limit, the high limit and the reference position of
        // the suspension, which SuspensionKeepsLimitsAndRestsAtTheReference checks.
        MdtCarWheelSetSuspension(j, 4000, 300, 0.5f, -0.1f, 0.4f, 0);
        MdtConstraintEnable(MdtCarWheelQuaConstraint(j));
    }
    return cart;
}

TEST_F(PhysKitWorld, HingeTwoWheelsRollWithTheirMotorAndSteerWithinTheLock)
{
    Cart cart = BuildCart(world, framework, space);
    Step(100); // settle on the suspension
    MeVector3 start;
    MdtBodyGetPosition(cart.chassis, start);
    EXPECT_GT(start[1], 0.3f);

    // Drives the rear wheels at a turning rate of 10. With a radius of 0.4 that is 4 units a
    // second, or 8 over the 200 ticks, so asking for more than 2 leaves ample room for gathering
    // speed and for the curve.
    for (int i = 2; i < 4; ++i)
        MdtCarWheelSetHingeMotor(cart.joints[i], 10, 2000);
    // Follows the largest angle over the whole run, because an overshoot past the lock could be
    // gone by the last tick.
    MeReal widest = 0;
    for (int t = 0; t < 200; ++t)
    {
        // The front steering target is given again before each tick, while the rear wheels keep
        // the 0 from BuildCart.
        for (int i = 0; i < 2; ++i)
            MdtCarWheelSetSteeringLock(cart.joints[i], 0.3f, 1e9f);
        Step(1);
        for (int i = 0; i < 2; ++i)
            widest = std::max(widest, MdtCarWheelGetSteeringAngle(cart.joints[i]));
    }
    MeVector3 end;
    MdtBodyGetPosition(cart.chassis, end);
    // Height is left out, so that movement on the suspension does not count as distance rolled.
    const double moved = std::hypot(end[0] - start[0], end[2] - start[2]);
    EXPECT_GT(moved, 2.0); // rolled forward
    EXPECT_GT(end[2], start[2]);
    EXPECT_NEAR(MdtCarWheelGetSteeringAngle(cart.joints[0]), 0.3f, 0.02f);
    // A positive angle turns the wheel positively about the steering axis:
    // its hinge axis from +x towards -z.
    MeVector3 axis, turned;
    MdtCarWheelGetHingeAxis(cart.joints[0], axis);
    // The cart has turned by now, so the axis is brought into the chassis's frame before it is
    // compared; there the steering angle alone decides it, and -sin(0.3) is about -0.296.
    MdtConvertVector(nullptr, axis, cart.chassis, turned);
    EXPECT_NEAR(turned[2], -std::sin(0.3f), 0.03f);
    EXPECT_LT(widest, 0.3f + 0.03f);
    EXPECT_NEAR(MdtCarWheelGetSteeringAngle(cart.joints[2]), 0, 0.02f); // rear: no steering
    EXPECT_GT(MdtCarWheelGetHingeAngleRate(cart.joints[2]), 5.0f);
    EXPECT_GT(end[0] - start[0], 0.1f); // the steered cart turned off its straight line
    MeVector3 force;
    MdtConstraintGetForce(MdtCarWheelQuaConstraint(cart.joints[0]), 0, force);
    EXPECT_GT(std::fabs(force[1]), 10.0f); // the wheel carries part of the chassis
    MeVector3 hinge;
    MdtCarWheelGetHingeAxis(cart.joints[0], hinge);
    EXPECT_NEAR(hinge[0] * hinge[0] + hinge[1] * hinge[1] + hinge[2] * hinge[2], 1, 1e-4);
}

TEST_F(PhysKitWorld, SuspensionKeepsLimitsAndRestsAtTheReference)
{
    Cart cart = BuildCart(world, framework, space);
    MdtCarWheelID j = cart.joints[0];
    EXPECT_FLOAT_EQ(MdtCarWheelGetSuspensionLowLimit(j), -0.1f);
    EXPECT_FLOAT_EQ(MdtCarWheelGetSuspensionHighLimit(j), 0.4f);
    // Lifted into the air, an unloaded wheel hangs at its reference.
    MdtBodySetPosition(cart.chassis, 0, 20, 0);
    // The wheels move up by the same 19 units as the chassis, from 0.5 to 19.5, so the joints are
    // not torn apart. The reference changes from 0 to -0.05, so that settling there cannot be
    // mistaken for the old setting.
    for (int i = 0; i < 4; ++i)
    {
        MdtCarWheelSetSuspension(cart.joints[i], 4000, 300, 0.5f, -0.1f, 0.4f, -0.05f);
        MeVector3 p;
        MdtBodyGetPosition(cart.wheels[i], p);
        MdtBodySetPosition(cart.wheels[i], p[0], 19.5f, p[2]);
    }
    // Without gravity no weight pulls on the springs, and the wheel's resting place depends on the
    // reference alone.
    MdtWorldSetGravity(world, 0, 0, 0);
    Step(300);
    EXPECT_NEAR(MdtCarWheelGetSuspensionPosition(j), -0.05f, 0.005f);
}

TEST_F(PhysKitWorld, ConfigurableJointHoldsTheBallAndLetsTheTwistGo)
{
    MdtBodyID a = DropBox(20, 0, 5, 0);
    MdtBodyID b = DropBox(20, 0, 5, 1.5f);
    MdtWorldSetGravity(world, 0, 0, 0);
    MdtConfigurableJointID j = MdtConfigurableJointCreate(world);
    // A new joint starts with these locks set. Clearing the lowest bit below, 0x707 to 0x706,
    // frees the twist about the primary axis and keeps the rest.
    EXPECT_EQ(MdtConfigurableJointGetLockMask(j), 0x707u);
    MdtConfigurableJointSetBodies(j, a, b);
    MdtConfigurableJointSetLockMask(j, 0x706);
    // The joint sits midway between the two centres, 0.75 from each, which is where localA and
    // localB find it again after the steps.
    MdtConfigurableJointSetPosition(j, 0, 5, 0.75f);
    const MeVector3 up = {0, 1, 0}, at = {0, 0, 1};
    MdtConfigurableJointSetAxes(j, up, at);
    MdtConstraintEnable(MdtConfigurableJointQuaConstraint(j));
    MdtBodySetAngularVelocity(b, 0, 2, 0); // a twist about up: free
    Step(50);
    MeVector3 wa, pb;
    MdtBodyGetAngularVelocity(b, wa);
    EXPECT_GT(std::fabs(wa[1]), 0.3f);
    // The joint point stays together.
    const MeVector3 localB = {0, 0, -0.75f};
    MdtConvertPositionVector(b, localB, nullptr, pb);
    MeVector3 pa;
    const MeVector3 localA = {0, 0, 0.75f};
    MdtConvertPositionVector(a, localA, nullptr, pa);
    EXPECT_NEAR(pa[0], pb[0], 0.02f);
    EXPECT_NEAR(pa[1], pb[1], 0.02f);
    EXPECT_NEAR(pa[2], pb[2], 0.02f);
    // Both turn together about up, as one: their relative swing stays locked.
    MeVector3 w1, w2;
    MdtBodyGetAngularVelocity(a, w1);
    MdtBodyGetAngularVelocity(b, w2);
    EXPECT_NEAR(w1[0], w2[0], 0.05f);
    EXPECT_NEAR(w1[2], w2[2], 0.05f);
}

TEST_F(PhysKitWorld, InputsThatWouldAbortODEAreRefusedWithAMessage)
{
    MdtBodyID body = DropBox(50, 0, 3, 0);
    const float nan = std::nanf("");
    // The calls are lambdas without captures, so that they fit a plain function pointer; that is
    // why the NaN is handed in as an argument.
    struct Case
    {
        const char *what;
        void (*call)(MdtBodyID, float);
    } cases[] = {
        {"zero mass", [](MdtBodyID b, float) { MdtBodySetMass(b, 0); }},
        {"negative mass", [](MdtBodyID b, float) { MdtBodySetMass(b, -3); }},
        {"NaN mass", [](MdtBodyID b, float n) { MdtBodySetMass(b, n); }},
        {"NaN position", [](MdtBodyID b, float n) { MdtBodySetPosition(b, n, 0, 0); }},
        {"NaN velocity", [](MdtBodyID b, float n) { MdtBodySetLinearVelocity(b, 0, n, 0); }},
        {"NaN force", [](MdtBodyID b, float n) { MdtBodyAddForce(b, 0, 0, n); }},
        {"zero quaternion", [](MdtBodyID b, float) { MdtBodySetQuaternion(b, 0, 0, 0, 0); }},
        {"singular inertia",
         [](MdtBodyID b, float)
         {
             // The zero in the middle of the diagonal makes the determinant 0, so the tensor has
             // no inverse.
             const MeMatrix3 m = {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}};
             MdtBodySetInertiaTensor(b, m);
         }},
        {"NaN inertia", [](MdtBodyID b, float n) { MdtBodySetSphericalInertia(b, n); }},
    };
    for (const Case &c : cases)
    {
        g_messages.clear();
        c.call(body, nan);
        // One message for each refusal, and the old mass and position must still be in place. No
        // step has run yet, so the height is exactly the 3 it was dropped from.
        EXPECT_EQ(g_messages.size(), 1u) << c.what;
        EXPECT_FLOAT_EQ(MdtBodyGetMass(body), 50) << c.what;
        MeVector3 p;
        MdtBodyGetPosition(body, p);
        EXPECT_FLOAT_EQ(p[1], 3) << c.what;
    }
    g_messages.clear();
    EXPECT_EQ(McdSphereCreate(framework, 0), nullptr);
    EXPECT_EQ(McdBoxCreate(framework, 1, nan, 1), nullptr);
    EXPECT_EQ(McdCylinderCreate(framework, -1, 1), nullptr);
    MeUniverseStep(universe, nan);
    // One message for each of the four refusals above: the sphere, the box, the cylinder and the
    // step.
    EXPECT_EQ(g_messages.size(), 4u);
    Step(10); // and the world still steps
    EXPECT_LT(Y(body), 3);
}

TEST_F(PhysKitWorld, CountsOfTheUniverseAreEnforced)
{
    // The limits met below are two bodies, one joint, two models, one aggregate element and two
    // materials, counting the ready-made material 0.
    const MeUniverseSizes sizes = {2, 1, 0, 2, 10, 1, 2, 1.0f, 1.0f};
    MeUniverseID small = MeUniverseCreate(&sizes);
    ASSERT_NE(small, nullptr);
    MdtWorldID w = MeUniverseGetWorld(small);
    McdFrameworkID f = MeUniverseGetFramework(small);
    // The message list is shared with the fixture's own universe, so it is emptied just before the
    // calls whose refusals are counted.
    g_messages.clear();
    EXPECT_NE(MdtBodyCreate(w), nullptr);
    MdtBodyID second = MdtBodyCreate(w);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(MdtBodyCreate(w), nullptr);
    MdtBodyDestroy(second);
    EXPECT_NE(MdtBodyCreate(w), nullptr); // room again
    EXPECT_NE(MdtCarWheelCreate(w), nullptr);
    // Both kinds of joint draw on the same count, so the car wheel has used up the one place.
    EXPECT_EQ(MdtConfigurableJointCreate(w), nullptr);
    McdGeometryID box = McdBoxCreate(f, 1, 1, 1);
    EXPECT_NE(McdModelCreate(box), nullptr);
    EXPECT_NE(McdModelCreate(box), nullptr);
    EXPECT_EQ(McdModelCreate(box), nullptr);
    // The aggregate itself has room for four elements, so the second one is refused because of the
    // universe's limit and not its own.
    McdGeometryID aggregate = McdAggregateCreate(f, 4);
    MeMatrix4 identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_EQ(McdAggregateAddElement(aggregate, box, identity), 0);
    EXPECT_EQ(McdAggregateAddElement(aggregate, box, identity), -1); // one instance in all
    EXPECT_EQ(MeBridgeGetNewMaterial(MeUniverseGetBridge(small)), 1);
    EXPECT_EQ(MeBridgeGetNewMaterial(MeUniverseGetBridge(small)), -1);
    McdGeometryDestroy(box); // still used: refused
    EXPECT_EQ(McdGeometryGetType(box), kMcdGeometryBox);
    // The third body, the second joint, the third model, the second element, the second new
    // material and the destroyed box in use make six. The creations that succeed must stay silent.
    EXPECT_EQ(g_messages.size(), 6u);
    MeUniverseDestroy(small); // frees whatever is left
}

TEST_F(PhysKitWorld, AggregateElementsComeAndGo)
{
    // A table: a top and one leg; removing the leg drops the corner. Made
    // in the trailer's order, the aggregate before its boxes, and left for
    // the universe to free.
    McdGeometryID table = McdAggregateCreate(framework, 2);
    McdGeometryID top = McdBoxCreate(framework, 2, 0.2f, 2);
    McdGeometryID leg = McdBoxCreate(framework, 0.2f, 1, 0.2f);
    // The offset stands in the last row. The top spans 0.4 to 0.6 above the frame; the leg,
    // centred at -0.1 and 1 high, spans -0.6 to 0.4 and so meets it from below.
    const MeMatrix4 atTop = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0.5f, 0, 1}};
    const MeMatrix4 atLeg = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, -0.1f, 0, 1}};
    ASSERT_EQ(McdAggregateAddElement(table, top, atTop), 0);
    ASSERT_EQ(McdAggregateAddElement(table, leg, atLeg), 1);
    MdtBodyID body = MdtBodyCreate(world);
    McdModelID model = McdModelCreate(table);
    McdModelSetBody(model, body);
    McdSpaceInsertModel(space, model);
    MdtBodySetMass(body, 10);
    MdtBodySetSphericalInertia(body, 5);
    MdtBodySetPosition(body, 0, 0.6f, 0);
    MdtBodyEnable(body);
    // Held upright, it stands on the leg: its frame 0.6 above the ground.
    MdtBodySetAngularDamping(body, 1e3f);
    Step(100);
    EXPECT_NEAR(Y(body), 0.6, 0.02);
    // The leg is taken away while the model is in the space, and the body must react: the lowest
    // face is now the top's, 0.4 above the frame, so the frame sinks to -0.4.
    McdAggregateRemoveElement(table, 1);
    EXPECT_EQ(McdAggregateGetElementCount(table), 1);
    Step(100);
    EXPECT_NEAR(Y(body), -0.4, 0.03); // now the top lies on the ground
}

TEST_F(PhysKitWorld, AModelOutlivingItsBodyStaysWhereTheBodyHadIt)
{
    MdtBodyID first = DropBox(50, 3, 0.5f, -2);
    Step(50);
    MdtBodyDestroy(first); // its model remains, now a static box
    MdtBodyID second = DropBox(50, 3, 2.0f, -2);
    Step(200);
    // The static box reaches up to 1, and half the second box's height on top of that gives 1.5.
    // Had the first shape vanished with its body, the second would lie at 0.5.
    EXPECT_NEAR(Y(second), 1.5, 0.02);
}

TEST_F(PhysKitWorld, ANewBodyStandsStillUntilItIsEnabled)
{
    // A body with a model, placed in the air and not yet enabled.
    McdModelID model = McdModelCreate(McdBoxCreate(framework, 1, 1, 1));
    MdtBodyID body = MdtBodyCreate(world);
    McdModelSetBody(model, body);
    McdSpaceInsertModel(space, model);
    MdtBodySetPosition(body, 0, 10, 0);
    EXPECT_FALSE(MdtBodyIsEnabled(body));
    Step(100);
    EXPECT_FLOAT_EQ(Y(body), 10);
    MdtBodyEnable(body);
    Step(50);
    // Half a second of fall covers about 6 units, which brings the body from 10 to near 4.
    EXPECT_LT(Y(body), 5);
}

// A tractor and a trailer as two boxes on the hitch's configurable joint:
// the trailer behind the tractor, joined at the point between them, lock
// mask 0x706 (the joint point, and no tilt against the tractor; free to turn
// about the tractor's up axis).
class HitchedPair : public PhysKitWorld
{
  protected:
    // With no gravity, and at height 5, neither box touches the ground, so whatever moves the
    // trailer comes from the hitch. The joint is created here but not yet attached, which leaves a
    // test free to tilt the trailer first.
    void SetUp() override
    {
        PhysKitWorld::SetUp();
        MdtWorldSetGravity(world, 0, 0, 0);
        tractor = DropBox(100, 0, 5, 0);
        trailer = DropBox(50, 0, 5, -3);
        hitch = MdtConfigurableJointCreate(world);
        MdtConfigurableJointSetLockMask(hitch, 0x706);
    }

    // Joins the two at the fixed world point (0, 5, -1.5), so the trailer's hitch point must still
    // be there; TurnTrailer keeps it there. Axes and reference are set before the joint is
    // enabled, so that it does not act on unset ones.
    void Hitch()
    {
        MdtConfigurableJointSetBodies(hitch, tractor, trailer);
        MdtConfigurableJointSetPosition(hitch, 0, 5, -1.5f);
        FollowTractor();
        MdtConstraintEnable(MdtConfigurableJointQuaConstraint(hitch));
    }

    // What the trailer step does every tick: axes = the tractor's up and at,
    // reference = the tractor's quaternion, offset by the given turn.
    void FollowTractor(const MeReal *offset = nullptr)
    {
        MeMatrix3 rows;
        MdtBodyGetOrientation(tractor, rows);
        MdtConfigurableJointSetAxes(hitch, rows[1], rows[2]);
        MeVector4 q;
        MdtBodyGetQuaternion(tractor, q);
        // The offset is multiplied on the right, so it is a turn in the tractor's own frame and
        // goes along wherever the tractor points.
        if (offset)
            Multiply(q, offset, q);
        MdtConfigurableJointSetReferenceQuaternion(hitch, q);
    }

    // The quaternion product with the real part first. The result is built in r before it is
    // copied, because both callers pass q as an input and as the output.
    static void Multiply(const MeReal *a, const MeReal *b, MeReal *out)
    {
        const MeReal r[4] = {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
                             a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
                             a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
                             a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
        for (int i = 0; i < 4; ++i)
            out[i] = r[i];
    }

    // Turns the trailer by angle (degrees) about the axis through the hitch.
    void TurnTrailer(const MeReal axis[3], MeReal degrees)
    {
        // Degrees to radians and halved in one step: 10 degrees give 0.0873.
        const MeReal h = degrees * 3.14159265f / 360.0f;
        const MeReal turn[4] = {std::cos(h), std::sin(h) * axis[0], std::sin(h) * axis[1],
                                std::sin(h) * axis[2]};
        MeVector4 q;
        MdtBodyGetQuaternion(trailer, q);
        // The turn is multiplied on the left, so the axis is read in world coordinates and not in
        // the trailer's.
        Multiply(turn, q, q);
        MdtBodySetQuaternion(trailer, q[0], q[1], q[2], q[3]);
        // The trailer's centre swings about the hitch point.
        const MeVector3 hitchOnTrailer = {0, 0, 1.5f};
        MeVector3 before;
        MdtConvertPositionVector(trailer, hitchOnTrailer, nullptr, before);
        MeVector3 p;
        MdtBodyGetPosition(trailer, p);
        // Moves the trailer so that its hitch point is back at (0, 5, -1.5). Turned 30 degrees
        // about up from its starting place, that point has gone to (0.75, 5, -1.701), so the
        // centre moves by (-0.75, 0, 0.201).
        MdtBodySetPosition(trailer, p[0] + 0 - before[0], p[1] + 5 - before[1],
                           p[2] - 1.5f - before[2]);
    }

    // Degrees between a trailer axis and the same tractor axis.
    MeReal Between(int row) const
    {
        MeMatrix3 a, b;
        MdtBodyGetOrientation(tractor, a);
        MdtBodyGetOrientation(trailer, b);
        const double d = a[row][0] * b[row][0] + a[row][1] * b[row][1] + a[row][2] * b[row][2];
        // Rounding can lift the product of two unit axes slightly above 1, for which acos would
        // give NaN. Row 1 measures the tilt and row 2, as long as there is no tilt, the twist.
        return MeReal(std::acos(std::fmin(1.0, d)) * 180.0 / 3.14159265358979);
    }

    MdtBodyID tractor = nullptr, trailer = nullptr;
    MdtConfigurableJointID hitch = nullptr;
};

TEST_F(HitchedPair, ATiltedTrailerComesBackWhileTheHitchFollowsEveryTick)
{
    const MeVector3 at = {0, 0, 1}, right = {1, 0, 0};
    struct Case
    {
        const char *what;
        const MeReal *axis;
        bool tiltBeforeHitching;
    } cases[] = {
        {"rolled after hitching", at, false},
        {"pitched after hitching", right, false},
        {"rolled before hitching", at, true},
    };
    for (const Case &c : cases)
    {
        // The test framework has already called SetUp once. Each case drops that world and builds
        // a new one, so no tilt carries over, and the last world is left for the framework's own
        // TearDown.
        TearDown();
        SetUp();
        if (c.tiltBeforeHitching)
            TurnTrailer(c.axis, 10);
        Hitch();
        if (!c.tiltBeforeHitching)
            TurnTrailer(c.axis, 10);
        // Makes sure that the tilt is really there before the recovery is timed; otherwise the
        // loop below could end at once and prove nothing.
        EXPECT_GT(Between(1), 9.0f) << c.what;
        // The probe's trace: the tilt against the tractor every 0.05 s.
        std::string trace = c.what + std::string(":");
        int ticks = 0;
        for (; ticks < 200 && Between(1) > 1.0f; ++ticks)
        {
            if (ticks % 5 == 0)
                trace += " " + std::to_string(Between(1)).substr(0, 4);
            // The axes and reference are taken from the tractor before each step, since the hitch
            // pulls on the tractor too and may turn it.
            FollowTractor();
            Step(1);
        }
        std::printf("hitched pair %s, within 1 degree after %.2f s\n", trace.c_str(), ticks * double(kTick));
        EXPECT_LT(ticks, 200) << c.what << ": still " << Between(1) << " degrees off";
        // The tilt must also stay small after the loop, so that passing through upright in a swing
        // is not enough. The reference is not renewed during these ticks.
        Step(20);
        EXPECT_LT(Between(1), 1.0f) << c.what;
    }
}

TEST_F(HitchedPair, TheTwistStaysFreeAndAnOffsetReferenceIsHeld)
{
    Hitch();
    const MeVector3 up = {0, 1, 0};
    TurnTrailer(up, 30); // turning about the tractor's up is free
    for (int i = 0; i < 100; ++i)
    {
        FollowTractor();
        Step(1);
    }
    // The 30 degrees must survive the 100 ticks: a hitch that also locked the twist would have
    // pulled the trailer straight.
    EXPECT_NEAR(Between(2), 30, 1.0f);
    EXPECT_LT(Between(1), 1.0f);
    // A reference rolled 5 degrees against the tractor: the trailer settles
    // there, and stays while the same reference is given every tick.
    const MeReal h = 5 * 3.14159265f / 360.0f;
    // A roll about the at axis. It tips the up axis by the full 5 degrees, which is what
    // Between(1) reads at the end.
    const MeReal roll[4] = {std::cos(h), 0, 0, std::sin(h)};
    for (int i = 0; i < 300; ++i)
    {
        FollowTractor(roll);
        Step(1);
    }
    EXPECT_NEAR(Between(1), 5, 0.5f);
}

TEST_F(PhysKitWorld, ConfigurableLinearLocksActPerAxis)
{
    // Primary up (on the first body), secondary at (on the second).
    struct Case
    {
        unsigned mask;
        // With up and at as the axes, axis 1 is up x at = (1, 0, 0), the sideways direction.
        int lockedAxis; // 0 primary, 1 primary x secondary, 2 secondary
    } cases[] = {{0x100, 0}, {0x200, 1}, {0x400, 2}};
    MdtWorldSetGravity(world, 0, 0, 0);
    MeReal x = 0;
    for (const Case &c : cases)
    {
        x += 10; // apart from the earlier pairs' models
        MdtBodyID a = DropBox(20, x, 5, 0);
        MdtBodyID b = DropBox(20, x, 5, 1.5f);
        MdtConfigurableJointID j = MdtConfigurableJointCreate(world);
        MdtConfigurableJointSetBodies(j, a, b);
        MdtConfigurableJointSetLockMask(j, c.mask);
        MdtConfigurableJointSetPosition(j, x, 5, 0.75f);
        const MeVector3 up = {0, 1, 0}, at = {0, 0, 1};
        MdtConfigurableJointSetAxes(j, up, at);
        MdtConstraintEnable(MdtConfigurableJointQuaConstraint(j));
        // The push has a part along each of the three axes, so on the two free ones the joint
        // points must drift apart, and on the locked one they must not.
        MdtBodySetLinearVelocity(b, 1, 1, 1);
        Step(50);
        // The joint point as each body carries it, and the joint's frame as
        // the bodies turned it.
        const MeVector3 onA = {0, 0, 0.75f}, onB = {0, 0, -0.75f};
        MeVector3 pa, pb, frame[3];
        MdtConvertPositionVector(a, onA, nullptr, pa);
        MdtConvertPositionVector(b, onB, nullptr, pb);
        MdtConvertVector(a, up, nullptr, frame[0]);
        MdtConvertVector(b, at, nullptr, frame[2]);
        // The bodies may have turned against each other, so the secondary axis need no longer be
        // square to the primary. Its part along the primary is taken out before the cross product
        // gives the third axis.
        const MeReal square = frame[2][0] * frame[0][0] + frame[2][1] * frame[0][1] + frame[2][2] * frame[0][2];
        for (int k = 0; k < 3; ++k)
            frame[2][k] -= square * frame[0][k];
        frame[1][0] = frame[0][1] * frame[2][2] - frame[0][2] * frame[2][1];
        frame[1][1] = frame[0][2] * frame[2][0] - frame[0][0] * frame[2][2];
        frame[1][2] = frame[0][0] * frame[2][1] - frame[0][1] * frame[2][0];
        for (int axis = 0; axis < 3; ++axis)
        {
            const MeReal *d = frame[axis];
            // Taking that part out shortens the secondary axis, and the cross product with it, so
            // the distance is divided by the length.
            const MeReal length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const MeReal moved =
                ((pb[0] - pa[0]) * d[0] + (pb[1] - pa[1]) * d[1] + (pb[2] - pa[2]) * d[2]) / length;
            if (axis == c.lockedAxis)
                EXPECT_NEAR(moved, 0, 0.02f) << std::hex << c.mask << " axis " << axis;
            else
                EXPECT_GT(std::fabs(moved), 0.1f) << std::hex << c.mask << " axis " << axis;
        }
        MdtConstraintDestroy(j);
    }
}

} // namespace
