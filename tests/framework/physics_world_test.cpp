// The scene's physics world: surfaces, the universe set-up, the material
// pairs, the landscape and its triangle generator.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/Landscape.h"
#include "framework/LandscapeMesh.h"
#include "framework/PhysicsWorld.h"
#include "framework/base/Log.h"

namespace
{

// Returns the whole file as one string, or an empty one when it cannot be opened, so a missing log
// shows up as a failed search in the caller.
std::string ReadText(const std::string &name)
{
    // Binary mode keeps the bytes as written, so the searches for "\n" match what the log really
    // holds.
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test in a fresh start folder with the logs open.
class PhysWorld : public ::testing::Test
{
  protected:
    // The old folder is noted before the change, and the logs are opened after it, because the
    // tests read Quorvane.log and Karma.log by relative name and must find this test's own files.
    void SetUp() override
    {
        ASSERT_NE(getcwd(oldDir, sizeof(oldDir)), nullptr);
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/qv-phys-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        LogInit();
        // Starts with physics on (1). The test for physics off runs this again with 0 before it
        // creates anything.
        ScenePhysicsInit(&physics, 1);
    }
    // Takes things down in the reverse order of use: the physics goes before the mesh, because the
    // landscape's source and records point into the mesh's data.
    void TearDown() override
    {
        DestroyKarma(&physics);
        LandscapeMeshDestroy(&mesh);
        // Clears the kit's five message handlers so that none set during this test is still in
        // place for the next one.
        MeSetInfoHandler(nullptr);
        MeSetLogHandler(nullptr);
        MeSetWarningHandler(nullptr);
        MeSetFatalErrorHandler(nullptr);
        MeSetDebugHandler(nullptr);
        // The process has to leave the temporary folder before it is removed. EXPECT rather than
        // ASSERT lets the removal below run even if this fails.
        EXPECT_EQ(chdir(oldDir), 0);
        std::filesystem::remove_all(dir);
    }

    // A flat ground of 20 x 20 squares of 2 units at y = 0, from -20 to 20.
    void FlatGround()
    {
        // 20 squares a side need 21 corner heights a side. The last argument of the grid call, 3,
        // is the material that landscape contacts later report for these triangles.
        std::vector<float> heights(21 * 21, 0.0f);
        ASSERT_TRUE(LandscapeMeshCreateGrid(&mesh, 20, 20, 2.0f, -20, -20, heights.data(), 3));
        // This struct ends with the function, while the mesh it reads from is a fixture member and
        // lives until TearDown.
        const LandscapeSource source = LandscapeMeshSource(&mesh);
        ASSERT_TRUE(InitialiseKarma(&physics));
        ASSERT_TRUE(InitialiseLandscape(&physics, &source));
    }

    // Makes an enabled cube with its body, collision model and material, and returns the body. The
    // position is the cube's centre, so one with edge 1 rests on flat ground at y = 0.5.
    MdtBodyID DropBox(float mass, float x, float y, float z, float edge = 1.0f)
    {
        MdtBodyID body = MdtBodyCreate(physics.physicsWorld);
        McdModelID model = McdModelCreate(McdBoxCreate(physics.framework, edge, edge, edge));
        McdModelSetBody(model, body);
        // The mass picks the class: 100 and up is heavy, 25 up to 100 is medium, less is light.
        // The tests' masses of 200, 50 and 10 therefore give one of each.
        const MstMaterialID material = mass >= 100  ? physics.heavyObjectMaterial
                                       : mass >= 25 ? physics.mediumObjectMaterial
                                                    : physics.lightObjectMaterial;
        McdModelSetMaterial(model, material);
        McdSpaceInsertModel(physics.space, model);
        MdtBodySetMass(body, mass);
        MeMatrix3 inertia;
        // The inertia is worked out from the same mass and edge as the body and its shape, so the
        // three must be changed together.
        MdtMakeInertiaTensorBox(mass, edge, edge, edge, inertia);
        MdtBodySetInertiaTensor(body, inertia);
        MdtBodySetPosition(body, x, y, z);
        MdtBodyEnable(body);
        return body;
    }

    // Advances in fixed ticks of 0.01, so Step(300) covers 3 units of time. The expected heights
    // and distances in the tests depend on this tick.
    void Step(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            StepKarma(&physics, 0.01f);
    }

    char oldDir[4096];
    std::string dir;
    ScenePhysics physics;
    // Zeroed because TearDown destroys the mesh even after tests that never created one.
    LandscapeMesh mesh = {};
};

// Replaces the file in the test's own folder. The stream is a temporary, so it is flushed and
// closed at the end of the statement, before ReadSurfaces opens the file.
void WriteSurfaces(const std::string &text)
{
    std::ofstream("Surfaces.dat", std::ios::binary) << text;
}

// With no file each record must still be filled in completely, and the log must say that the file
// was missing.
TEST_F(PhysWorld, SurfacesDefaultWithoutAFile)
{
    SurfaceRecord s[kSurfaceCount];
    ReadSurfaces("Surfaces.dat", s);
    for (const SurfaceRecord &r : s)
    {
        EXPECT_FLOAT_EQ(r.friction, 0.5f);
        EXPECT_FLOAT_EQ(r.minFriction, 0.0f);
        EXPECT_FLOAT_EQ(r.maxLateralSlip, 0.02f);
        EXPECT_FLOAT_EQ(r.maxRollSlip, 0.02f);
        EXPECT_FLOAT_EQ(r.minSlip, 0.0001f);
        EXPECT_FLOAT_EQ(r.slipRate, 0.0001f);
    }
    EXPECT_NE(ReadText("Quorvane.log").find("Surfaces.dat not found"), std::string::npos);
}

TEST_F(PhysWorld, WheelValuesApplyToAllSurfacesAndFrictionToItsOwn)
{
    // The text mixes line endings, upper and lower case names, spaces around the equals sign and a
    // quoted number, and all of these must be read.
    WriteSurfaces("[Surface3]\r\nFriction = 0.9\r\n[surface8]\nfriction=1.25\n"
                  "[Wheel]\nMinFriction=0.1\nMaxLateralSlip=0.05\nMaxRollSlip=\"0.06\"\n"
                  "MinSlip=0.002\nSlipRate=0.003\n");
    SurfaceRecord s[kSurfaceCount];
    ReadSurfaces("Surfaces.dat", s);
    for (int i = 0; i < kSurfaceCount; ++i)
    {
        // Only surfaces 3 and 8 have a section of their own, so surface 4, for example, keeps the
        // default friction of 0.5 while still taking the [Wheel] values checked below.
        EXPECT_FLOAT_EQ(s[i].friction, i == 3 ? 0.9f : (i == 8 ? 1.25f : 0.5f)) << i;
        EXPECT_FLOAT_EQ(s[i].minFriction, 0.1f);
        EXPECT_FLOAT_EQ(s[i].maxLateralSlip, 0.05f);
        EXPECT_FLOAT_EQ(s[i].maxRollSlip, 0.06f);
        EXPECT_FLOAT_EQ(s[i].minSlip, 0.002f);
        EXPECT_FLOAT_EQ(s[i].slipRate, 0.003f);
    }
}

TEST_F(PhysWorld, BadSurfaceValuesTakeTheirDefaultWithALogLine)
{
    struct Case
    {
        const char *text;
        // The friction expected. 0.5 also marks a refused text, so a usable text that reads as 0.5
        // cannot be added here without changing the slip check below.
        float expected;
    } cases[] = {
        {"abc", 0.5f},
        {"nan", 0.5f},
        {"-0.3", 0.5f},
        {"0.7x", 0.5f},
        {"", 0.5f},
        {"inf", 0.5f},
        {"1e-2", 0.01f},
        {"2", 2.0f},
        {"0.12345678901234567", 0.1234567890123f}, // cut to 15 characters
    };
    for (const Case &c : cases)
    {
        // The same text goes into a surface's friction and into the wheel's slip rate, so both
        // fields are tried with their different defaults.
        WriteSurfaces(std::string("[Surface0]\nFriction=") + c.text +
                      "\n[Wheel]\nSlipRate=" + c.text + "\n");
        SurfaceRecord s[kSurfaceCount];
        ReadSurfaces("Surfaces.dat", s);
        EXPECT_FLOAT_EQ(s[0].friction, c.expected) << c.text;
        // A refused text gives the slip rate its own default: "abc" leads to friction 0.5 but slip
        // rate 0.0001, while "2" gives 2 for both.
        const float slip = c.expected == 0.5f ? 0.0001f : c.expected;
        EXPECT_FLOAT_EQ(s[5].slipRate, slip) << c.text;
    }
    // Read once after all the cases, so the lines of the early ones must still be there. Each
    // quotes the refused text with its section and key.
    const std::string log = ReadText("Quorvane.log");
    EXPECT_NE(log.find("Surfaces: [Surface0] Friction \"abc\" is not a usable value, using 0.5"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[Wheel] SlipRate \"-0.3\""), std::string::npos);
}

TEST_F(PhysWorld, InitialiseKarmaSetsTheWorldAndItsMaterials)
{
    ASSERT_TRUE(InitialiseKarma(&physics));
    // This is 5 times -9.81, the same factor as the mass scale below. With physics off the value
    // stays at -32.2.
    EXPECT_FLOAT_EQ(physics.gravity, -49.05f);
    EXPECT_FLOAT_EQ(physics.massScale, 5.0f);
    EXPECT_FLOAT_EQ(physics.massClamp, 500.0f);
    EXPECT_FLOAT_EQ(MdtWorldGetEpsilon(physics.physicsWorld), 0.001f);
    EXPECT_FLOAT_EQ(MdtWorldGetGamma(physics.physicsWorld), 0.25f);
    EXPECT_TRUE(MdtWorldGetAutoDisable(physics.physicsWorld));
    // Masses are kept within the mass scale times or over the clamp.
    MdtBodyID body = MdtBodyCreate(physics.physicsWorld);
    // The limits follow from scale 5 and clamp 500: at most 5 x 500 = 2500 and at least 5 / 500 =
    // 0.01. A mass between them, such as 300, is kept as it is.
    MdtBodySetMass(body, 10000);
    EXPECT_FLOAT_EQ(MdtBodyGetMass(body), 2500);
    MdtBodySetMass(body, 0.001f);
    EXPECT_FLOAT_EQ(MdtBodyGetMass(body), 0.01f);
    MdtBodySetMass(body, 300);
    EXPECT_FLOAT_EQ(MdtBodyGetMass(body), 300);
    MeVector3 g;
    MdtWorldGetGravity(physics.physicsWorld, g);
    EXPECT_FLOAT_EQ(g[1], -49.05f);
    EXPECT_EQ(McdFrameworkGetDefaultRequestPtr(physics.framework)->contactMaxCount, 8);
    EXPECT_EQ(McdFrameworkGetDefaultRequestPtr(physics.framework)->option, 1);
    // Created in their order after the ground (0).
    const MstMaterialID ids[] = {
        physics.carMaterial,         physics.tractorMaterial,      physics.spareGroundMaterial,
        physics.heavyObjectMaterial, physics.mediumObjectMaterial, physics.lightObjectMaterial,
        physics.trafficCarMaterial,  physics.trailerMaterial,      physics.hauledCarMaterial};
    // The ids run from 1 to 9 in the order of the array, so creating a material earlier or later
    // shifts the ids after it and fails here.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(ids[i], i + 1);
    EXPECT_EQ(physics.groundMaterial, 0);
    const std::string log = ReadText("Quorvane.log");
    // One search for all four lines together also checks their order and that no other line comes
    // between them.
    EXPECT_NE(log.find("Initialising Karma\nSet Sizes\nUniverse Created\nKarma Initialised\n"),
              std::string::npos)
        << log;
}

TEST_F(PhysWorld, TheListedPairsInEitherOrderAndTheDefaultBlock)
{
    ASSERT_TRUE(InitialiseKarma(&physics));
    const ScenePhysics &p = physics;
    struct Row
    {
        MstMaterialID a, b;
        // A restitution of -1 marks a pair that does not bounce. It is never expected in the
        // parameters themselves, where such a pair has 0.
        float friction, softness, slip, restitution;
    } rows[] = {
        {p.heavyObjectMaterial, p.groundMaterial, 8000, 0.0001f, 0.00001f, -1},
        {p.mediumObjectMaterial, p.groundMaterial, 1000, 0.001f, 0.001f, -1},
        {p.mediumObjectMaterial, p.mediumObjectMaterial, 1000, 0.001f, 0.001f, 0.75f},
        {p.mediumObjectMaterial, p.lightObjectMaterial, 1000, 0.001f, 0.001f, 0.75f},
        {p.mediumObjectMaterial, p.heavyObjectMaterial, 8000, 0.0001f, 0.00001f, 0.75f},
        {p.lightObjectMaterial, p.groundMaterial, 1000, 0.001f, 0.001f, -1},
        {p.mediumObjectMaterial, p.carMaterial, 1000, 0.01f, 1.5f, 0.75f},
        {p.lightObjectMaterial, p.carMaterial, 1000, 0.01f, 1.5f, 0.75f},
        {p.trafficCarMaterial, p.groundMaterial, 2000, 0.0001f, 0.00001f, -1},
        {p.trafficCarMaterial, p.carMaterial, 1000, 0.01f, 1.5f, 0.75f},
        {p.carMaterial, p.carMaterial, 1000, 0.0001f, 5.5f, -1},
        {p.trailerMaterial, p.groundMaterial, 10000, 0.0001f, 0.0001f, -1},
        {p.trailerMaterial, p.carMaterial, 5000, 0.0001f, 0.1f, -1},
        {p.mediumObjectMaterial, p.trailerMaterial, 1000, 0.01f, 1.5f, 0.75f},
        {p.lightObjectMaterial, p.trailerMaterial, 1000, 0.01f, 1.5f, 0.75f},
        {p.trafficCarMaterial, p.trailerMaterial, 1000, 0.01f, 1.5f, 0.75f},
        {p.hauledCarMaterial, p.groundMaterial, 1000, 0.001f, 0.001f, -1},
        {p.hauledCarMaterial, p.trailerMaterial, 1000, 0.01f, 1.5f, -1},
        {p.hauledCarMaterial, p.carMaterial, 100, 0.0001f, 1.1f, -1},
        {p.trafficCarMaterial, p.tractorMaterial, 1000, 0.01f, 1.5f, 0.75f},
        {p.carMaterial, p.tractorMaterial, 1000, 0.0001f, 5.5f, -1},
        {p.mediumObjectMaterial, p.tractorMaterial, 1000, 0.01f, 1.5f, 0.75f},
        {p.lightObjectMaterial, p.tractorMaterial, 1000, 0.01f, 1.5f, 0.75f},
    };
    for (const Row &r : rows)
    {
        MdtContactParamsID ab = MeBridgeGetContactParams(p.bridge, r.a, r.b);
        ASSERT_NE(ab, nullptr);
        // Comparing the pointers shows that both orders share one block, so a change made through
        // one order is seen through the other.
        EXPECT_EQ(ab, MeBridgeGetContactParams(p.bridge, r.b, r.a));
        EXPECT_EQ(ab->type, kMdtContactTypeFriction2D);
        const unsigned bounce = r.restitution >= 0 ? unsigned(kMdtContactOptionBounce) : 0u;
        // The bounce option is the only one that differs between the listed pairs. For example,
        // medium on ground lacks it and medium on medium has it.
        EXPECT_EQ(ab->options, 0x34u | bounce) << r.a << "-" << r.b;
        EXPECT_FLOAT_EQ(ab->friction[0], r.friction);
        EXPECT_FLOAT_EQ(ab->friction[1], r.friction);
        EXPECT_FLOAT_EQ(ab->softness, r.softness);
        EXPECT_FLOAT_EQ(ab->slip[0], r.slip);
        EXPECT_FLOAT_EQ(ab->slip[1], r.slip);
        EXPECT_FLOAT_EQ(ab->restitution, r.restitution >= 0 ? r.restitution : 0.0f);
    }
    // Not listed: the starting block.
    const MstMaterialID unlisted[][2] = {{p.carMaterial, p.groundMaterial},
                                         {p.groundMaterial, p.tractorMaterial},
                                         {p.heavyObjectMaterial, p.heavyObjectMaterial},
                                         {p.spareGroundMaterial, p.carMaterial}};
    // These pairs keep the block they start with: soft contact is the only option set and the slip
    // is 0, unlike the listed pairs.
    for (const auto &pair : unlisted)
    {
        const MdtContactParams *d = MeBridgeGetContactParams(p.bridge, pair[0], pair[1]);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->type, kMdtContactTypeFriction2D);
        EXPECT_EQ(d->options, unsigned(kMdtContactOptionSoft));
        EXPECT_FLOAT_EQ(d->friction[0], 1000.0f);
        EXPECT_FLOAT_EQ(d->friction[1], 1000.0f);
        EXPECT_FLOAT_EQ(d->softness, 0.0001f);
        EXPECT_FLOAT_EQ(d->restitution, 0.0f);
        EXPECT_FLOAT_EQ(d->slip[0], 0.0f);
        EXPECT_FLOAT_EQ(d->maxAdhesiveForce, 0.0f);
    }
}

TEST_F(PhysWorld, KitMessagesBecomeKarmaErrorsAndNothingAborts)
{
    ASSERT_TRUE(InitialiseKarma(&physics));
    MdtBodyID body = MdtBodyCreate(physics.physicsWorld);
    // Taken after the set-up, so only the errors of the two refused calls below are counted.
    const int before = GetLogErrorCount();
    MdtBodySetMass(body, 0);
    MdtBodySetPosition(body, std::nanf(""), 0, 0);
    EXPECT_EQ(GetLogErrorCount(), before + 2);
    const std::string log = ReadText("Quorvane.log");
    EXPECT_NE(log.find("KARMA::MdtBodySetMass: invalid mass 0 refused"), std::string::npos) << log;
    EXPECT_NE(log.find("KARMA::MdtBodySetPosition: invalid value refused"), std::string::npos);
    // The kit's own log has the same message without the KARMA:: prefix that the game's log adds.
    EXPECT_NE(ReadText("Karma.log").find("MdtBodySetMass: invalid mass 0 refused\n"),
              std::string::npos);
    // A refused mass leaves the old one in place. Nothing else has set it, so 1 is the mass the
    // body was created with.
    EXPECT_FLOAT_EQ(MdtBodyGetMass(body), 1.0f);
    // The world must still step after the refused values. Had the NaN position been stored, it
    // would have entered the simulation here.
    Step(3);
}

// Both set-up calls report success yet leave their pointers null. Even the null source is accepted
// here, though it is an error when physics is on, and stepping without a universe must do nothing.
TEST_F(PhysWorld, PhysicsOffCreatesNothing)
{
    ScenePhysicsInit(&physics, 0);
    EXPECT_TRUE(InitialiseKarma(&physics));
    EXPECT_TRUE(InitialiseLandscape(&physics, nullptr));
    EXPECT_EQ(physics.universe, nullptr);
    EXPECT_EQ(physics.landscape, nullptr);
    EXPECT_FLOAT_EQ(physics.gravity, -32.2f);
    Step(1);
}

TEST_F(PhysWorld, BoxesAndSpheresComeToRestOnTheLandscape)
{
    FlatGround();
    // 20 x 20 squares of two triangles each.
    EXPECT_EQ(physics.landscape->triangleCount, 800);
    const std::string log = ReadText("Quorvane.log");
    EXPECT_NE(log.find("TMin x-20.00, y0.00 z-20.00\nTMax x20.00, y0.00 z20.00\n"
                       "World Total Triangles = 800\nLandscape Initialised\n"),
              std::string::npos)
        << log;
    // One box of each mass class, let go from different heights and far enough apart not to touch
    // each other.
    MdtBodyID boxes[] = {DropBox(10, -5, 1, 0), DropBox(50, 0, 2, 0), DropBox(200, 5, 3, 0)};
    MdtBodyID ball = MdtBodyCreate(physics.physicsWorld);
    McdModelID model = McdModelCreate(McdSphereCreate(physics.framework, 0.5f));
    McdModelSetBody(model, ball);
    McdModelSetMaterial(model, physics.lightObjectMaterial);
    McdSpaceInsertModel(physics.space, model);
    MdtBodySetMass(ball, 5);
    // A solid ball has an inertia of 0.4 x mass x radius squared, here 0.4 x 5 x 0.25 = 0.5.
    MdtBodySetSphericalInertia(ball, 0.4f * 5 * 0.25f);
    MdtBodySetPosition(ball, 0, 2, 5);
    MdtBodyEnable(ball);
    // A cylinder lying on its side (its axis along z).
    MdtBodyID roller = MdtBodyCreate(physics.physicsWorld);
    McdModelID drum = McdModelCreate(McdCylinderCreate(physics.framework, 0.5f, 1.0f));
    McdModelSetBody(drum, roller);
    McdModelSetMaterial(drum, physics.mediumObjectMaterial);
    McdSpaceInsertModel(physics.space, drum);
    MdtBodySetMass(roller, 30);
    MdtBodySetSphericalInertia(roller, 4);
    MdtBodySetAngularDamping(roller, 5);
    MdtBodySetPosition(roller, 5, 1.5f, 5);
    MdtBodyEnable(roller);
    // Every shape ends with its centre at 0.5: half the edge for the boxes, the radius for the
    // ball and for the cylinder on its side.
    Step(300);
    MeVector3 p;
    MdtBodyGetPosition(roller, p);
    EXPECT_NEAR(p[1], 0.5, 0.01);
    for (MdtBodyID b : boxes)
    {
        MeVector3 p;
        MdtBodyGetPosition(b, p);
        EXPECT_NEAR(p[1], 0.5, 0.01);
    }
    MdtBodyGetPosition(ball, p);
    EXPECT_NEAR(p[1], 0.5, 0.01);
}

// Contacts with the landscape name the world's triangle, its material and
// its record.
int g_triangle = -1;
// The recorded values start at -1 because triangle 0 and ground material 0 are valid results, and
// a callback that never ran must not look like one.
int g_material = -1;
MstMaterialID g_groundSide = -1;
// A plain function pointer carries no test object, so the results go into globals. With several
// contacts the last one wins. The landscape is the pair's second model.
int RecordContact(McdModelPair *pair, McdContact *c, MdtContactID)
{
    g_triangle = c->triangle;
    g_material = c->triangleMaterial;
    g_groundSide = McdModelGetMaterial(pair->model2);
    return 1;
}

TEST_F(PhysWorld, LandscapeContactsMapBackToTheWorldTriangle)
{
    FlatGround();
    MeBridgeSetContactCallback(physics.bridge, physics.groundMaterial, physics.mediumObjectMaterial,
                               RecordContact);
    // With edge 0.5 and its centre at 0.24 the bottom lies at -0.01, already in the ground, so one
    // step is enough for a contact. Mass 50 makes it the medium material the callback was set for.
    DropBox(50, -19.5f, 0.24f, -18.9f, 0.5f); // inside square (0, 0), above its first triangle
    Step(1);
    EXPECT_EQ(g_triangle, 0);
    EXPECT_EQ(g_material, 3);
    EXPECT_EQ(g_groundSide, physics.groundMaterial);
    // Triangle 0's record is the start of the mesh's corner data. Of 800 triangles the last index
    // is 799, so 800 must give null.
    EXPECT_EQ(LandscapeTriangleRecord(physics.landscape, 0), mesh.corners);
    EXPECT_EQ(LandscapeTriangleRecord(physics.landscape, 800), nullptr);
}

// A source of n triangles that every sphere touches, one degenerate at
// index 1, for the generator's limits.
struct CountingWorld
{
    int n;
    // Counts every triangle offered, including the one without area and the one after which the
    // receiver stops.
    int visits;
    float corners[3][3];
};

// Ignores the sphere and offers all n triangles in order until the visitor returns 0, which is how
// the collector says it is full.
void CountingForSphere(void *data, const float *, float, LandscapeVisit visit, void *context)
{
    CountingWorld *w = static_cast<CountingWorld *>(data);
    for (int i = 0; i < w->n; ++i)
    {
        LandscapeTriangle t = {};
        std::memcpy(t.corners, w->corners, sizeof(t.corners));
        // Only the first corner moves, to (i, 0, 0). The edge from (0, 0, 1) to (1, 0, 1) stays,
        // so the area stays 0.5 and the normal keeps pointing up.
        t.corners[0][0] += float(i); // each its own place: (1 + i, 0, 0) ...
        if (i == 1)
            t.corners[2][0] = t.corners[1][0], t.corners[2][2] = t.corners[1][2]; // no area
        t.index = i;
        // A made-up address that is only compared, never read. It tells the test which source
        // triangle an output entry came from.
        t.record = reinterpret_cast<const void *>(uintptr_t(1000 + i));
        ++w->visits;
        if (!visit(context, &t))
            return;
    }
}

TEST_F(PhysWorld, GeneratorLimitsWithoutAGameMode)
{
    CountingWorld world = {0, 0, {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}}};
    // Zeroed memory leaves the unused callbacks null; only the sphere query and its data are
    // filled in.
    Landscape *l = static_cast<Landscape *>(std::calloc(1, sizeof(Landscape)));
    l->source.data = &world;
    l->source.forSphere = CountingForSphere;
    // Reached as the kit reaches it: through the triangle-list shape's user data.
    ASSERT_TRUE(InitialiseKarma(&physics));
    const MeVector3 lo = {-10, -1, -10}, hi = {10, 1, 10};
    McdGeometryID list =
        McdTriangleListCreate(physics.framework, lo, hi, 1024, LandscapeGenerateTriangles);
    // The generator finds its landscape through this pointer, so it has to be set before the first
    // call.
    McdGeometrySetUserData(list, l);
    McdModelID listModel = McdModelCreate(list);
    McdModelID other = McdModelCreate(McdSphereCreate(physics.framework, 1));
    McdModelPair pair = {other, listModel, nullptr, 0};

    std::vector<McdUserTriangle> out(1600);
    const MeVector3 centre = {0, 0, 0};
    struct Case
    {
        // The expected count is the smallest of the limit, 1024 and the touched triangles less the
        // one without area. So 1500 touched with limit 5000 gives 1024, and 3 touched gives 2.
        int touched, limit, expected;
    } cases[] = {{1500, 1024, 1024}, {1500, 5000, 1024}, {1500, 10, 10}, {0, 1024, 0}, {3, 10, 2}};
    for (const Case &c : cases)
    {
        world.n = c.touched;
        const int n = LandscapeGenerateTriangles(&pair, out.data(), centre, 1, c.limit);
        EXPECT_EQ(n, c.expected) << c.touched << " " << c.limit;
        // The checks below look at the first two entries, which the case with nothing touched does
        // not have.
        if (n < 2)
            continue;
        // The first the world reports, the degenerate one left out, each
        // pointing into the store from index 0.
        EXPECT_EQ(out[0].triangleData, reinterpret_cast<void *>(uintptr_t(1000)));
        // Source triangle 1 has no area and is dropped, so the second entry comes from source
        // triangle 2, whose first corner is at x = 2.
        EXPECT_EQ(out[1].triangleData, reinterpret_cast<void *>(uintptr_t(1002)));
        EXPECT_EQ(out[1].vertices[0], &l->vertices[1][0]);
        EXPECT_FLOAT_EQ((*out[1].vertices[0])[0], 2.0f);
        EXPECT_EQ(out[n - 1].normal, &l->normals[n - 1]);
        EXPECT_EQ(out[0].flags, 29);
    }
    // The normal is (b - a) x (c - b) normalised: up here.
    EXPECT_NEAR(l->normals[0][1], 1.0f, 1e-6);
    // Stops asking the world once full.
    world.n = 1500;
    world.visits = 0;
    LandscapeGenerateTriangles(&pair, out.data(), centre, 1, 10);
    // Ten kept and one without area make 11. The visitor must return 0 as it stores the tenth, not
    // when an eleventh is offered.
    EXPECT_EQ(world.visits, 11);
    // A pair without a triangle list has no landscape.
    McdModelPair none = {other, other, nullptr, 0};
    EXPECT_EQ(LandscapeGenerateTriangles(&none, out.data(), centre, 1, 10), 0);
    // The model goes before the geometry it uses, and the landscape last, since the geometry still
    // points to it.
    McdModelDestroy(listModel);
    McdGeometryDestroy(list);
    std::free(l);
}

// The sphere asked of the world is 1.1 x the given radius.
float g_askedRadius = 0;
// Notes the radius and offers no triangle, so the collector must return 0.
void RadiusForSphere(void *, const float *, float radius, LandscapeVisit, void *)
{
    g_askedRadius = radius;
}

TEST_F(PhysWorld, GeneratorWidensTheSphere)
{
    Landscape l = {};
    l.source.forSphere = RadiusForSphere;
    McdUserTriangle out[4];
    const MeVector3 centre = {1, 2, 3};
    EXPECT_EQ(LandscapeCollectTriangles(&l, out, centre, 2.0f, 4), 0);
    EXPECT_FLOAT_EQ(g_askedRadius, 2.2f);
}

TEST_F(PhysWorld, ABoxRestsOnTrianglesHandedOverByTheGenerator)
{
    std::vector<float> heights(11 * 11, 0.0f);
    ASSERT_TRUE(LandscapeMeshCreateGrid(&mesh, 10, 10, 1.0f, -5, -5, heights.data(), 0));
    ASSERT_TRUE(InitialiseKarma(&physics));
    // Builds by hand a landscape whose triangles reach the kit only through the generator, called
    // during the collision step.
    Landscape *l = static_cast<Landscape *>(std::calloc(1, sizeof(Landscape)));
    l->source = LandscapeMeshSource(&mesh);
    const MeVector3 lo = {-5, 0, -5}, hi = {5, 0, 5};
    McdGeometryID list =
        McdTriangleListCreate(physics.framework, lo, hi, 1024, LandscapeGenerateTriangles);
    McdGeometrySetUserData(list, l);
    McdModelID ground = McdModelCreate(list);
    McdSpaceInsertModel(physics.space, ground);
    McdSpaceUpdateModel(ground);
    McdSpaceFreezeModel(ground);
    MdtBodyID box = DropBox(50, 0.3f, 2, -0.2f);
    Step(300);
    MeVector3 p;
    MdtBodyGetPosition(box, p);
    EXPECT_NEAR(p[1], 0.5, 0.01);
    // The universe has to go before the landscape is freed, because its triangle list points
    // there. Clearing the pointer keeps TearDown from destroying the universe twice.
    MeUniverseDestroy(physics.universe);
    physics.universe = nullptr;
    std::free(l);
}

TEST_F(PhysWorld, SphereQueriesOfTheMeshMatchABruteForceLoop)
{
    std::vector<float> heights(31 * 31);
    for (int k = 0; k <= 30; ++k)
        for (int i = 0; i <= 30; ++i)
            heights[k * 31 + i] = std::sin(0.4f * i) * std::cos(0.3f * k) * 3.0f;
    // Uneven ground from -20 to 25 in x and -10 to 35 in z, so the last query, at x = 100 with
    // radius 5, reaches nothing and both lists must be empty.
    ASSERT_TRUE(LandscapeMeshCreateGrid(&mesh, 30, 30, 1.5f, -20, -10, heights.data(), 1));
    LandscapeSource s = LandscapeMeshSource(&mesh);
    struct Gather
    {
        static int Visit(void *context, const LandscapeTriangle *t)
        {
            static_cast<std::vector<int> *>(context)->push_back(t->index);
            return 1;
        }
    };
    const float queries[][4] = {{0, 0, 0, 2}, {-20, 0, -10, 3}, {5, 1, 20, 0.5f}, {100, 0, 0, 5}};
    for (const auto &q : queries)
    {
        std::vector<int> got;
        s.forSphere(s.data, q, q[3], Gather::Visit, &got);
        std::vector<int> want;
        for (int t = 0; t < mesh.triangleCount; ++t)
        {
            float c[3][3];
            // Each triangle takes nine floats, three corners of three, so triangle t starts at 9 *
            // t.
            std::memcpy(c, mesh.corners + 9 * t, sizeof(c));
            if (SphereTouchesTriangle(q, q[3], c))
                want.push_back(t);
        }
        // The lists are compared in order, so the query must report each triangle once and by
        // rising index, as the loop does.
        EXPECT_EQ(got, want) << q[0] << "," << q[2];
    }
}

// Medium objects bounce off each other (restitution 0.75) but not off the
// ground.
TEST_F(PhysWorld, MediumObjectsBounceOffEachOtherButNotOffTheGround)
{
    FlatGround();
    // The last row is the position. The block is 1 high with its centre at 0.5, so its top is at y
    // = 1, the floor of the second case.
    MeMatrix4 place = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {8, 0.5f, 8, 1}};
    McdModelID block = McdModelCreate(McdBoxCreate(physics.framework, 2, 1, 2));
    McdModelSetMaterial(block, physics.mediumObjectMaterial);
    McdModelSetTransformPtr(block, &place);
    McdSpaceInsertModel(physics.space, block);
    McdSpaceUpdateModel(block);
    McdSpaceFreezeModel(block);
    struct Case
    {
        float x, z, floor; // the surface under the box
        bool bounces;
    } cases[] = {{-8, -8, 0, false}, {8, 8, 1, true}};
    for (const Case &c : cases)
    {
        // The centre starts 2.5 above the floor and would rest 0.5 above it, which makes the drop
        // 2.0.
        MdtBodyID box = DropBox(50, c.x, c.floor + 2.5f, c.z);
        float lowest = 10, rebound = -10;
        for (int t = 0; t < 150; ++t)
        {
            Step(1);
            MeVector3 p;
            MdtBodyGetPosition(box, p);
            lowest = std::min(lowest, p[1]);
            // Heights count as rebound only once the centre has come within 0.1 of its resting
            // height. Otherwise the start of the fall would be taken for a bounce.
            if (lowest < c.floor + 0.6f)
                rebound = std::max(rebound, p[1]);
        }
        const float height = rebound - (c.floor + 0.5f);
        if (c.bounces)
        {
            // By the restitution the rebound is 0.5625 x 2.0 = 1.125, and the limits leave room on
            // both sides for the solver and the tick.
            EXPECT_GT(height, 0.5f) << c.x; // of a 2.0 drop: about 0.75² x 2.0
            EXPECT_LT(height, 1.5f) << c.x;
        }
        else
            EXPECT_LT(height, 0.1f) << c.x;
    }
}

// A collision world without triangles still makes a landscape; nothing
// rests on it. No source at all fails.
int NoTriangles(void *)
{
    return 0;
}
int NoTriangle(void *, int, LandscapeTriangle *)
{
    return 0;
}
// The bounds are valid even though there are no triangles, so only the missing triangles are being
// tested.
void UnitBounds(void *, float lo[3], float hi[3])
{
    for (int i = 0; i < 3; ++i)
        lo[i] = -1, hi[i] = 1;
}

TEST_F(PhysWorld, EmptyAndMissingCollisionWorlds)
{
    ASSERT_TRUE(InitialiseKarma(&physics));
    // Fails and logs, but leaves the physics usable: the next call on it succeeds with the empty
    // source.
    EXPECT_FALSE(InitialiseLandscape(&physics, nullptr));
    EXPECT_NE(ReadText("Quorvane.log")
                  .find("ERROR::SCENE:InitialiseLandscape: Could not create Collision Geometry"),
              std::string::npos);
    const LandscapeSource empty = {nullptr, UnitBounds, NoTriangles, NoTriangle, nullptr};
    ASSERT_TRUE(InitialiseLandscape(&physics, &empty));
    EXPECT_EQ(physics.landscape->triangleCount, 0);
    MdtBodyID box = DropBox(10, 0, 1, 0);
    Step(50);
    MeVector3 p;
    MdtBodyGetPosition(box, p);
    // Below the bounds' middle, where flat ground would have held it: the box fell from y = 1 and
    // met nothing.
    EXPECT_LT(p[1], 0);
    McdUserTriangle out[4];
    const MeVector3 centre = {0, 0, 0};
    // The source has no sphere query at all, so this must return 0 without calling it.
    EXPECT_EQ(LandscapeCollectTriangles(physics.landscape, out, centre, 5, 4), 0);
}

// On a 20 degree slope every class holds, but slips by its pair's slip:
// medium objects (slip 0.001) creep fastest, light ones (0.001 at a fifth of
// the load per contact) slower, heavy ones (0.00001) hardly at all.
TEST_F(PhysWorld, PropsCreepDownASlopeByTheirPairsSlip)
{
    const float slope = 20.0f * 3.14159265f / 180.0f;
    std::vector<float> heights(11 * 11);
    // The height depends on x alone: at x = -20 it is about 7.28 and at x = 20 about -7.28, a fall
    // of 20 degrees towards +x.
    for (int k = 0; k <= 10; ++k)
        for (int i = 0; i <= 10; ++i)
            heights[k * 11 + i] = -std::tan(slope) * (-20.0f + 4.0f * float(i));
    ASSERT_TRUE(LandscapeMeshCreateGrid(&mesh, 10, 10, 4.0f, -20, -20, heights.data(), 0));
    const LandscapeSource source = LandscapeMeshSource(&mesh);
    ASSERT_TRUE(InitialiseKarma(&physics));
    ASSERT_TRUE(InitialiseLandscape(&physics, &source));
    // Auto-disable would put such slowly creeping boxes to sleep and stop the movement being
    // measured.
    MdtWorldSetAutoDisable(physics.physicsWorld, 0);
    // Boxes lying flat on the slope (up along its normal), which falls towards +x.
    const float c = std::cos(slope), s = std::sin(slope);
    const MeMatrix3 onSlope = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    const float masses[] = {10, 50, 200};
    float moved[3];
    MdtBodyID boxes[3];
    for (int i = 0; i < 3; ++i)
    {
        const float z = -8.0f + 8.0f * float(i);
        boxes[i] = DropBox(masses[i], 0, 0, z);
        MdtBodySetOrientation(boxes[i], onSlope);
        // Moves the centre out along the slope's normal by half the edge plus 0.001, so each box
        // starts just clear of the surface.
        MdtBodySetPosition(boxes[i], 0.501f * s, 0.501f * c, z);
    }
    Step(50); // settle into the contacts
    MeVector3 start[3];
    for (int i = 0; i < 3; ++i)
        MdtBodyGetPosition(boxes[i], start[i]);
    Step(200);
    for (int i = 0; i < 3; ++i)
    {
        MeVector3 p;
        MdtBodyGetPosition(boxes[i], p);
        // Downhill is +x, so the change in x is enough to show both direction and size of the
        // creep.
        moved[i] = p[0] - start[i][0];
        EXPECT_GE(moved[i], 0) << masses[i];    // downhill, never up
        EXPECT_LT(moved[i], 0.5f) << masses[i]; // held by friction, not sliding away
    }
    // Index 1 is the medium box, 0 the light one and 2 the heavy one. Only ratios are asked for,
    // so the exact speeds may change with the solver.
    EXPECT_GT(moved[1], 2 * moved[0]);
    EXPECT_GT(moved[0], 2 * moved[2]);
}

} // namespace
