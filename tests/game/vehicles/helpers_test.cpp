// The vehicle helpers and a wheel's contact rules: close contacts thinned,
// the grounded threshold, the search by frame name and its log lines.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "framework/LevelFiles.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "platform/physics/physkit_internal.h"
#include "tests/framework/level_support.h"

namespace
{
// A group of contacts at the given x positions.
MdtContactGroup Group(std::initializer_list<float> xs)
{
    // Zeroed, so the count starts at 0 and indexes the next free contact below; the list has to
    // fit the group's contact array.
    MdtContactGroup g = {};
    for (float x : xs)
    {
        const MeVector3 p = {x, 0, 0};
        MdtContactSetPosition(&g.contacts[g.count++], p);
    }
    return g;
}

TEST(FilterCloseContacts, ThinsContactsCloserThanTheLimit)
{
    struct Case
    {
        std::initializer_list<float> xs;
        // The limit lies between 0.03 and 0.032. The last case puts 0.0 and 0.01 at opposite ends
        // of the list with 1.0 between them, and still loses one, so comparing list neighbours
        // alone would not be enough.
        int left;
    } cases[] = {{{0.0f, 0.03f}, 1}, {{0.0f, 0.032f}, 2}, {{0.5f, 0.5f, 0.5f}, 1}, {{0.0f, 1.0f, 0.01f}, 2}};
    for (const Case &c : cases)
    {
        MdtContactGroup g = Group(c.xs);
        // The result is 1 even when contacts were dropped; the thinning shows only in the group's
        // count.
        EXPECT_EQ(FilterCloseContacts(nullptr, &g), 1);
        EXPECT_EQ(MdtContactGroupGetCount(&g), c.left);
    }
}

TEST(WheelContact, AWheelIsGroundedAboveSeventyHundredthsOfUp)
{
    struct Case
    {
        float ny;
        uint32_t grounded;
        float separation;
        // An ny of 0.70 falls short and 0.71 passes; -0.9 passes too, so the normal's sign doesn't
        // matter. The last case has the best normal but a gap of 0.02, so it is refused and leaves
        // the wheel neither grounded nor touched.
        int kept;
    } cases[] = {{0.70f, 0, -0.01f, 1}, {0.71f, 1, -0.01f, 1}, {-0.9f, 1, -0.01f, 1}, {1.0f, 0, 0.02f, 0}};
    for (const Case &c : cases)
    {
        // A new wheel for each case, so that Grounded and Touched can't carry over from the one
        // before.
        WHEEL w(nullptr);
        McdContact contact = {};
        contact.separation = c.separation;
        McdModelPair pair = {nullptr, nullptr, &contact, 1};
        MdtContactGroup g = Group({0.0f});
        // The x part makes the normal unit length: for ny 0.70 it is the root of 0.51, about
        // 0.714.
        const MeVector3 n = {std::sqrt(1.0f - c.ny * c.ny), c.ny, 0.0f};
        MdtContactSetNormal(&g.contacts[0], n);
        EXPECT_EQ(w.OnGroundContact(&pair, &contact, &g.contacts[0]), c.kept) << c.ny;
        EXPECT_EQ(w.Grounded, c.grounded) << c.ny;
        EXPECT_EQ(w.Touched, uint32_t(c.kept)) << c.ny;
    }
}

// A 0.55 m wheel resting beside the ground's diagonal x = z touches the
// triangle under it and the edge of its neighbour, in whichever order the
// mesh lists them: the wheel keeps the pair's deepest contact and drops the
// other, so it rests on the face on either side of the diagonal.
struct WheelOnMesh
{
    // Static because the bridge takes a plain function as its callback; the test must set the
    // wheel before the first step.
    static WHEEL *wheel;
    static int calls, deepestKept, otherKept;
    static int Contact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
    {
        const int kept = wheel->OnGroundContact(pair, contact, dc);
        // A pair with a single contact offers no choice, so it stays out of the counts.
        if (pair->contactCount < 2)
            return kept;
        ++calls;
        // Overlap is negative, so the deepest contact has the smallest separation.
        float deepest = contact->separation;
        for (int i = 0; i < pair->contactCount; ++i)
            deepest = std::fmin(deepest, pair->contacts[i].separation);
        // Exact comparison works because deepest is a copy of one of these separations; a contact
        // tying for deepest counts as deepest.
        if (kept)
            ++(contact->separation == deepest ? deepestKept : otherKept);
        // The wheel's answer is passed on unchanged, so the counting doesn't affect the
        // simulation.
        return kept;
    }
};
WHEEL *WheelOnMesh::wheel = nullptr;
int WheelOnMesh::calls = 0, WheelOnMesh::deepestKept = 0, WheelOnMesh::otherKept = 0;

TEST(WheelContact, AWheelBesideAMeshDiagonalKeepsThePairsDeepestContact)
{
    const MeUniverseSizes sizes = {100, 100, 2, 100, 100, 100, 20, 1.0f, 1.0f};
    const MeReal radius = 0.55f;
    const struct
    {
        MeReal x, z;
    } cases[] = {{0.15f, 0.0f}, {0.0f, 0.15f}}; // 0.11 from the diagonal, on either side
    for (const auto &c : cases)
    {
        MeUniverseID universe = MeUniverseCreate(&sizes);
        ASSERT_NE(universe, nullptr);
        MdtWorldID world = MeUniverseGetWorld(universe);
        McdFrameworkID framework = MeUniverseGetFramework(universe);
        McdSpaceID space = MeUniverseGetSpace(universe);
        MstBridgeID bridge = MeUniverseGetBridge(universe);
        MdtWorldSetMassScale(world, 5.0f);
        MdtWorldSetEpsilon(world, 0.001f);
        MdtWorldSetGravity(world, 0, -49.05f, 0);
        const MeReal v[] = {-50, 0, -50, 50, 0, -50, 50, 0, 50, -50, 0, 50};
        // Both triangles share the edge from corner 0 to corner 2, which is the line x = z, and
        // are wound to face up. The first covers x > z and the second x < z, so the two cases swap
        // which listed triangle lies under the wheel.
        const int t[] = {0, 2, 1, 0, 3, 2};
        const int materials[] = {0, 0};
        McdModelID ground = McdModelCreate(McdTriangleMeshCreate(framework, v, 4, t, 2, materials));
        McdSpaceInsertModel(space, ground);
        McdSpaceUpdateModel(ground);
        McdSpaceFreezeModel(ground);
        const MstMaterialID m = MeBridgeGetNewMaterial(bridge);
        // Both callbacks are registered for material 0 against the wheel's; the ground is given no
        // material here.
        MeBridgeSetPairCallback(bridge, 0, m, FilterCloseContacts);
        MeBridgeSetContactCallback(bridge, 0, m, WheelOnMesh::Contact);
        WHEEL w(nullptr);
        WheelOnMesh::wheel = &w;
        // The counters are static and would otherwise add up over both cases.
        WheelOnMesh::calls = WheelOnMesh::deepestKept = WheelOnMesh::otherKept = 0;
        MdtBodyID ball = MdtBodyCreate(world);
        McdModelID model = McdModelCreate(McdSphereCreate(framework, radius));
        McdModelSetBody(model, ball);
        McdModelSetMaterial(model, m);
        McdSpaceInsertModel(space, model);
        MdtBodySetMass(ball, 300);
        // The inertia of a solid sphere, two fifths of mass times radius squared: 0.4 x 300 x
        // 0.3025 = 36.3.
        MdtBodySetSphericalInertia(ball, 0.4f * 300 * radius * radius);
        // Starts 0.05 deep in the ground, its centre at 0.50, so it is in contact from the outset
        // and has to be pushed up to 0.55.
        MdtBodySetPosition(ball, c.x, radius - 0.05f, c.z);
        MdtBodyEnable(ball);
        for (int i = 0; i < 200; ++i)
            MeUniverseStep(universe, 0.01f);
        MeVector3 p;
        MdtBodyGetPosition(ball, p);
        // Without this the zero expected of otherKept could pass merely because no pair ever had
        // two contacts.
        EXPECT_GT(WheelOnMesh::calls, 0) << c.x;
        EXPECT_GT(WheelOnMesh::deepestKept, 0) << c.x;
        EXPECT_EQ(WheelOnMesh::otherKept, 0) << c.x;
        EXPECT_NEAR(p[1], radius, 0.02f) << c.x;
        // Still over its starting point after 2 s: the contacts haven't pushed it sideways.
        EXPECT_NEAR(p[0], c.x, 0.02f) << c.x;
        EXPECT_NEAR(p[2], c.z, 0.02f) << c.x;
        MeUniverseDestroy(universe);
    }
}

// The kept contact among a pair's contacts: the deepest of those facing
// within 60 degrees of the first, the earliest of equals, passing over one
// the close-contact filter drops; -1 for none.
TEST(WheelContact, ThePairsKeptContactIsItsDeepestFacingLikeItsFirst)
{
    // In the third case the second contact is deeper by far but turned 90 degrees from the first,
    // so 0 is kept. In the last, contact 1 is the deepest but only 0.01 from contact 0, so the
    // filter would drop it and the choice falls to 2.
    struct Case
    {
        std::vector<std::array<float, 3>> contacts; // x, normal tilt about z (degrees), separation
        int kept;
    } cases[] = {
        {{{0.0f, 30.0f, -0.01f}, {1.0f, 0.0f, -0.05f}}, 1},
        {{{0.0f, 0.0f, -0.05f}, {1.0f, 30.0f, -0.01f}}, 0},
        {{{0.0f, 0.0f, -0.01f}, {1.0f, 90.0f, -0.20f}}, 0},
        {{{0.0f, 0.0f, -0.02f}, {1.0f, 0.0f, -0.02f}}, 0},
        {{{0.0f, 0.0f, -0.01f}, {0.01f, 0.0f, -0.30f}, {1.0f, 0.0f, -0.05f}}, 2},
    };
    for (const Case &c : cases)
    {
        // The elements start zeroed, so the components not set below stay 0.
        std::vector<McdContact> contacts(c.contacts.size());
        for (size_t i = 0; i < contacts.size(); ++i)
        {
            // A tilt of 0 gives a normal straight up and 90 one along x.
            const float a = c.contacts[i][1] * 3.14159265f / 180.0f;
            contacts[i].position[0] = c.contacts[i][0];
            contacts[i].normal[0] = std::sin(a);
            contacts[i].normal[1] = std::cos(a);
            contacts[i].separation = c.contacts[i][2];
        }
        McdModelPair pair = {nullptr, nullptr, contacts.data(), int(contacts.size())};
        EXPECT_EQ(PairKeptContact(&pair), c.kept) << c.kept;
    }
    McdModelPair none = {nullptr, nullptr, nullptr, 0};
    EXPECT_EQ(PairKeptContact(&none), -1);
}

// Adds nothing to the level fixture, which supplies the root folder and the log; it only gives the
// test its suite name.
class Search : public leveltest::Level
{
};

TEST_F(Search, AtomicsWithoutNamesAreLoggedOnceEachAndNamedOnesAreFound)
{
    // Written from the default spec, without the user data that carries a name.
    leveltest::WriteModel(root + "plain.dff");
    leveltest::ModelSpec named;
    named.userData = {"MainBody"};
    leveltest::WriteModel(root + "named.dff", named);
    VpClump *plain = LoadClumpFile((root + "plain.dff").c_str());
    VpClump *body = LoadClumpFile((root + "named.dff").c_str());
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(FindAtomicByName(plain, "MainBody"), nullptr);
    // Read before the searches below, so that the count covers only the search of the nameless
    // clump.
    const std::string log = ReadLog();
    size_t count = 0;
    for (size_t at = log.find("No User Data Array"); at != std::string::npos; at = log.find("No User Data Array", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
    EXPECT_NE(FindAtomicByName(body, "MainBody"), nullptr);
    // The search is case-sensitive.
    EXPECT_EQ(FindAtomicByName(body, "mainbody"), nullptr);
    EXPECT_EQ(FindAtomicByName(nullptr, "MainBody"), nullptr);
    // The bounds in the clump's model space cover the box.
    float lower[3], upper[3];
    // The box has to be emptied first, since the callback widens it through the pointers in bounds
    // and sets started once it has met an atomic.
    EmptyBox(lower, upper);
    AtomicBounds bounds = {lower, upper, 0};
    VpClumpForAllAtomics(body, AtomicBoundsCallback, &bounds);
    EXPECT_EQ(bounds.started, 1u);
    EXPECT_LT(lower[0], upper[0]);
    // The test owns the clumps it loaded and destroys them itself.
    VpClumpDestroy(plain);
    VpClumpDestroy(body);
}
} // namespace
