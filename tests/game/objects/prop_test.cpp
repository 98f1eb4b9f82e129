// The props on the generated town and on fixture folders: the names taken
// from file names, the user-data numbers, the point props' models, masses,
// ground drop, sleep and going home, the blockers' boxes and failures, the
// signs' frame cycle, the animate objects' choice and speed, the spline
// objects' loop and names, the lights, and the corona and smoker files'
// effects, which stay valid until the scene has gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "framework/Hooks.h"
#include "framework/LevelFiles.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "objects/props/AnimateObject.h"
#include "objects/props/Blocker.h"
#include "objects/props/EffectHolder.h"
#include "objects/props/LightObjects.h"
#include "objects/props/PointObject.h"
#include "objects/props/Procedural.h"
#include "objects/props/PropFiles.h"
#include "objects/props/SplineObject.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "platform/sound/sounddevice.h"
#include "platform/sound_test_support.h"
#include "tests/game/objects/prop_test_support.h"
#include "vnsdk/plugin/dmorph/vpdmorph.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
using proptest::PropLevel;
using proptest::Sample;
namespace fs = std::filesystem;

// PropModelName lowers the file name and stops at the first digit or the dot, so numbered files
// such as Hydrant3.dff and Hydrant4.dff share one model name. A name that starts with a digit,
// like 7up.dff, gives an empty string. PropBase keeps the number and cuts only the extension.
TEST(PropNames, ModelNamesCutAtTheFirstDigitAndBasesAtTheFileNamesLastDot)
{
    const struct
    {
        const char *file, *model;
    } names[] = {{"Hydrant3.dff", "hydrant"}, {"Train2.spl", "train"}, {"cone.dff", "cone"}, {"7up.dff", ""}};
    for (const auto &n : names)
    {
        char out[64];
        PropModelName(n.file, out, sizeof out);
        EXPECT_STREQ(out, n.model) << n.file;
    }
    const struct
    {
        // Only the part after the last slash or backslash is lowered and cut. Capitals and dots in
        // the folders stay, as in quorvane-1.0 or qv.X1, and NoDot under /a.b keeps its full
        // length because the one dot in the path belongs to the folder.
        const char *path, *base;
    } bases[] = {
        {"/opt/quorvane-1.0/Levels/Level4\\Objects\\Animations\\Fan.dff", "/opt/quorvane-1.0/Levels/Level4\\Objects\\Animations\\fan"},
        {"/tmp/qv.X1/SplineObjects/Train2.spl", "/tmp/qv.X1/SplineObjects/train2"},
        {"/a.b/Flag.big.dff", "/a.b/flag.big"},
        {"/a.b/NoDot", "/a.b/nodot"},
    };
    for (const auto &b : bases)
    {
        char out[256];
        PropBase(b.path, out, sizeof out);
        EXPECT_STREQ(out, b.base) << b.path;
    }
    // Eight bytes hold seven characters and the terminator, so the result is cut to "/folder" and
    // still ends properly.
    char small[8];
    PropBase("/folder/Name.dff", small, sizeof small);
    EXPECT_STREQ(small, "/folder");
}

// Shared by the tests below: it builds the town, finds point props by name, and turns the camera
// so that the cone row comes into or goes out of view.
class Props : public PropLevel
{
  protected:
    void CreateTown() { ASSERT_NO_FATAL_FAILURE(CreateScene(level)); }
    // Matches anywhere in the stored name, which also holds the folder, and returns the first hit.
    // Pass a text that fits one prop only. The result is null when nothing matches, so check it
    // before use.
    POINTOBJECT *Point(const char *fileName)
    {
        for (POINTOBJECT *p : All<POINTOBJECT>())
            if (std::string(p->name).find(fileName) != std::string::npos)
                return p;
        return nullptr;
    }
    // A prop without a body counts as not enabled; the null test comes first so that the physics
    // call is not made on a missing body.
    static bool Enabled(const POINTOBJECT *p) { return p->body && MdtBodyIsEnabled(p->body); }
    // The view along the cone row's street, and away from it.
    void LookAtCones()
    {
        const float eye[3] = {144.0f, 3.0f, 100.0f}, at[3] = {144.0f, 0.0f, 120.0f};
        Look(eye, at);
    }
    void LookAway()
    {
        // The eye is the same point as in LookAtCones and only the direction turns, from +z to -z.
        // A prop that goes to sleep after this does so because of the view and not because of its
        // distance.
        const float eye[3] = {144.0f, 3.0f, 100.0f}, at[3] = {144.0f, 3.0f, 0.0f};
        Look(eye, at);
    }
};

// Each case writes a model with the given user-data strings, loads it again and asks for one key
// with 5.0 as the fallback. The key may stand anywhere in an entry, as "heavy mass 3" shows, and
// the fallback comes back when no entry has both the key and a number.
TEST_F(Props, UserDataNumbersFollowTheKeyWithoutRegardToCase)
{
    CreateTown();
    const struct
    {
        std::vector<std::string> strings;
        const char *key;
        float expected;
    } cases[] = {
        {{"MASS 2"}, "mass", 2.0f},
        {{"mass0.5"}, "mass", 0.5f},
        // The number starts at its point or sign.
        {{"mass .5"}, "mass", 0.5f},
        {{"mass -3"}, "mass", -3.0f},
        {{"mass 20"}, "MASS", 20.0f},
        {{"animspeed 2"}, "AnimSpeed", 2.0f},
        // An entry without a digit is passed over for the next.
        {{"mass", "heavy mass 3"}, "mass", 3.0f},
        {{"hydrant"}, "mass", 5.0f},
        {{}, "mass", 5.0f},
    };
    int n = 0;
    for (const auto &c : cases)
    {
        // The running number gives each case a file of its own, M0.dff, M1.dff and so on, so no
        // case reads the model of an earlier one.
        const std::string path = Fixture("Data/M" + std::to_string(n++) + ".dff");
        leveltest::ModelSpec spec;
        spec.userData = c.strings;
        leveltest::WriteModel(path, spec);
        VpClump *clump = LoadClump(path.c_str());
        ASSERT_NE(clump, nullptr);
        // The message guards against the case without strings, since back() on an empty vector is
        // undefined.
        EXPECT_FLOAT_EQ(GetUserDataFloat(clump, c.key, 5.0f), c.expected) << (c.strings.empty() ? "" : c.strings.back());
        VpClumpDestroy(clump);
    }
    EXPECT_TRUE(Logged("No User Data Array"));
}

TEST_F(Props, PointPropsTakeTheCachedModelTheirMassAndStandUprightOnTheGroundAsleep)
{
    CreateTown();
    ASSERT_EQ(CreatePointObjects(&scene, objects.c_str()), 1);
    ASSERT_EQ(All<POINTOBJECT>().size(), qvdata::PointPlaces().size() - 1); // the stand is elsewhere
    // Checked before the mass table, so that a changed scale stops the test here and does not show
    // up as four wrong masses.
    ASSERT_FLOAT_EQ(scene.physics.massScale, 5.0f);
    const struct
    {
        const char *file, *model;
        float mass;
        bool cached;
    } props[] = {
        {"cone1", "cone", 2.0f, true},   {"hydrant1", "hydrant", 100.0f, true}, {"bin2", "bin", 5.0f, true},
        {"crate1", "crate", 1.0f, false},
    };
    for (const auto &p : props)
    {
        POINTOBJECT *o = Point(p.file);
        ASSERT_NE(o, nullptr) << p.file;
        // For point props the folder field holds the model name, lowered and without its number:
        // cone1 gives "cone". Signs use the same field for the path of their textures.
        EXPECT_STREQ(o->folder, p.model);
        EXPECT_EQ(o->cachedModel != nullptr, p.cached) << p.file;
        EXPECT_FLOAT_EQ(o->mass, p.mass) << p.file;
        EXPECT_EQ(o->typeCode, kObjectPoint);
    }
    EXPECT_TRUE(Logged("Mass set to 100.00"));
    for (POINTOBJECT *o : All<POINTOBJECT>())
    {
        SCOPED_TRACE(o->name);
        // No UpdateObjects has run yet, so this is the state straight from creation: the body
        // disabled, the prop not shown and its body outside the collision space.
        EXPECT_FALSE(Enabled(o));
        EXPECT_EQ(o->shown, 0);
        EXPECT_EQ(o->bodyInSpace, 0);
        // Upright, also the tipped hydrant, at the placement's heading.
        EXPECT_NEAR(o->startMatrix.up.y, 1.0f, 1e-4f);
        // With up along y and no vertical part in at, what is left of the rotation is the heading
        // alone.
        EXPECT_NEAR(o->startMatrix.at.y, 0.0f, 1e-4f);
    }
    // The cones stand on the road: their base on the ground, whatever the
    // height they were placed at.
    for (const qvdata::PropPlace &place : qvdata::PointPlaces())
        if (std::string(place.file).find("cone") != std::string::npos)
        {
            // The stem drops the folder and the extension, which leaves a text such as cone1 for
            // the search in the stored names.
            POINTOBJECT *o = Point(fs::path(place.file).stem().c_str());
            ASSERT_NE(o, nullptr);
            // The matrix position is the middle of the prop and dims[1] its full height. A cone
            // 0.75 high therefore has its position 0.375 above the ground.
            EXPECT_NEAR(o->startMatrix.pos.y - 0.5f * o->dims[1], qvdata::GroundHeight(place.x, place.z), 0.02f)
                << place.file;
            EXPECT_NEAR(GetHeadingDegrees(&o->startMatrix), place.heading, 0.01f);
        }
}

TEST_F(Props, APropWithoutGroundBelowStandsNineAndAHalfBelowItsPlacement)
{
    CreateTown();
    // The point (5000, 5000) lies outside the town, so the drop finds no ground. The name cone9
    // still leads to the cone model, whose height of 0.75 enters the sum below.
    ASSERT_TRUE(qvdata::WritePlacementClump(tree, "Fix/Points/cone9.dff", qvdata::PlacementMatrix(5000, 3, 5000, 0)));
    ASSERT_EQ(CreatePointObjects(&scene, Fixture("Fix/").c_str()), 1);
    POINTOBJECT *o = Point("cone9");
    ASSERT_NE(o, nullptr);
    // From the placement at 3 down 9.5 gives -6.5 for the base; half the cone's height, 0.375,
    // puts the middle at -6.125.
    EXPECT_NEAR(o->startMatrix.pos.y, 3.0f - 9.5f + 0.5f * 0.75f, 1e-4f);
}

// One prop goes through the whole round: asleep, seen and awake, knocked over, out of view and
// back home, then seen again. Each stage needs the camera set first and one UpdateObjects after
// it, because the update is where the view is judged.
TEST_F(Props, SeenPropsWakeAndKnockedOnesGoHomeUprightAndAtRestOutOfView)
{
    CreateTown();
    ASSERT_EQ(CreatePointObjects(&scene, objects.c_str()), 1);
    POINTOBJECT *cone = Point("cone1"), *hydrant = Point("hydrant1");
    ASSERT_NE(cone, nullptr);
    // A copy by value, since the prop is moved afterwards and the comparisons need the pose it had
    // at the start.
    const VnMatrix home = cone->startMatrix;

    LookAtCones();
    UpdateObjects(1.0f / 30.0f);
    EXPECT_EQ(cone->shown, 1);
    EXPECT_TRUE(Enabled(cone));
    // The clump belongs to the world only while the prop is shown; once out of view it is taken
    // out again, as checked further down.
    EXPECT_NE(VpClumpGetWorld(cone->clump), nullptr);
    EXPECT_FALSE(Enabled(hydrant)) << "out of view, it sleeps on";

    // Knocked over and away: the frame follows the body.
    MdtBodySetPosition(cone->body, home.pos.x + 2.0f, home.pos.y, home.pos.z + 1.0f);
    // The quaternion has its real part first and holds half the angle: 0.78 stands for a turn of
    // 1.56 radians about x, about 89 degrees. That leaves up.y near 0.01, under the limit of 0.1
    // used below.
    MdtBodySetQuaternion(cone->body, std::cos(0.78f), std::sin(0.78f), 0.0f, 0.0f);
    MdtBodySetLinearVelocity(cone->body, 3.0f, 0.0f, 0.0f);
    cone->OnHit(1.0f, nullptr);
    UpdateObjects(1.0f / 30.0f);
    const VnMatrix *m = VnFrameGetMatrix(cone->frame);
    // The body has a speed of 3, which over 1/30 s would carry it 0.1, far beyond this tolerance.
    // UpdateObjects copies the body's pose to the frame and does not step the physics itself.
    EXPECT_NEAR(m->pos.x, home.pos.x + 2.0f, 1e-3f);
    EXPECT_LT(m->up.y, 0.1f);
    EXPECT_EQ(cone->hitFlag, 1);

    LookAway();
    // A single update out of view is enough to clear the hit, disable the body, take the clump out
    // of the world and restore the pose.
    UpdateObjects(1.0f / 30.0f);
    EXPECT_EQ(cone->shown, 0);
    EXPECT_EQ(cone->hitFlag, 0);
    EXPECT_FALSE(Enabled(cone));
    EXPECT_EQ(VpClumpGetWorld(cone->clump), nullptr);
    m = VnFrameGetMatrix(cone->frame);
    EXPECT_NEAR(m->pos.x, home.pos.x, 1e-4f);
    EXPECT_NEAR(m->pos.y, home.pos.y, 1e-4f);
    EXPECT_NEAR(m->up.y, 1.0f, 1e-4f);
    MeVector3 p, v;
    MdtBodyGetPosition(cone->body, p);
    MdtBodyGetLinearVelocity(cone->body, v);
    // Frame and body must both be back at the start. If only the frame were reset, the next update
    // in view would copy the old body pose over it.
    EXPECT_NEAR(p[0], home.pos.x, 1e-4f);
    // Compared exactly, as the speed is set to zero on the way home and not merely damped.
    EXPECT_EQ(v[0], 0.0f);

    LookAtCones();
    UpdateObjects(1.0f / 30.0f);
    EXPECT_TRUE(Enabled(cone)) << "seen again, it wakes";
}

// A replay's object records rebuild the props: a point prop as a clone of
// its cached model at its placement, a sign with its frames; names from
// outside the level are refused and leave nothing behind.
TEST_F(Props, ReplayRecordsRebuildPointPropsAndSignsInsideTheLevelOnly)
{
    CreateTown();
    ObjectRecord record = {};
    record.serial = 7;
    record.typeCode = kObjectPoint;
    std::snprintf(record.name, sizeof record.name, "%sPoints\\cone1.dff", objects.c_str());
    // For a point prop the record's folder is the model name that the clone is taken from, not a
    // path.
    std::snprintf(record.folder, sizeof record.folder, "cone");
    VnMatrixSetIdentity(&record.matrix);
    record.matrix.pos = {150.0f, 1.0f, 110.0f};

    auto *cone = new POINTOBJECT(&scene);
    // The second argument chooses the kind of load: 0 builds the object from the record and its
    // files, 1 restarts an object that is already loaded, as the sign does below.
    ASSERT_EQ(cone->LoadRecord(&record, 0), 1);
    // The first 7 is the serial set above and the second is the type code of point objects.
    EXPECT_TRUE(Logged("Loading Point Object 7 type 7 " + std::string(record.name) + " cone"));
    ASSERT_NE(cone->clump, nullptr);
    EXPECT_NE(VpClumpGetWorld(cone->clump), nullptr);
    EXPECT_NE(cone->cachedModel, nullptr);
    EXPECT_EQ(cone->shown, 0);
    EXPECT_EQ(cone->active, 1);
    // The same cone has a mass of 2 when CreatePointObjects places it; built from a record it
    // stands at 5.
    EXPECT_FLOAT_EQ(cone->mass, 5.0f);
    EXPECT_EQ(cone->body, nullptr) << "a replayed prop is moved by the replay";
    EXPECT_FLOAT_EQ(VnFrameGetMatrix(cone->frame)->pos.x, 150.0f);
    EXPECT_NE(cone->lastMatrix.pos.x, 150.0f) << "the object matrix is the placement's";

    // One frame of the replay: seen, the recorded pose; then half way to the next.
    auto frameFile = [](float x)
    {
        // A temporary file is open for writing and reading and goes away when it is closed, so
        // each caller closes the one it was given.
        FILE *f = std::tmpfile();
        uint8_t bytes[kReplayFrameSize] = {};
        VnMatrix m;
        VnMatrixSetIdentity(&m);
        m.pos = {x, 1.0f, 120.0f};
        // The packed matrix starts at byte 4 of the replay frame; the four bytes before it stay
        // zero from the initialiser.
        PackObjectMatrix(bytes + 4, m);
        std::fwrite(bytes, 1, sizeof bytes, f);
        // Writing leaves the position at the end of the file, and a stream needs a repositioning
        // between writing and reading.
        std::rewind(f);
        return f;
    };
    LookAtCones();
    FILE *f = frameFile(146.0f);
    // The return value is the number of bytes read, so a full frame size means that the record was
    // complete.
    EXPECT_EQ(cone->ReplayPlay(f, 0, 0, 0.0f), kReplayFrameSize);
    std::fclose(f);
    EXPECT_EQ(cone->shown, 1);
    EXPECT_FLOAT_EQ(VnFrameGetMatrix(cone->frame)->pos.x, 146.0f);
    f = frameFile(148.0f);
    EXPECT_EQ(cone->ReplayPlay(f, 1, 1, 0.5f), kReplayFrameSize);
    std::fclose(f);
    // The prop remembers the pose of the frame before: half way from 146 to 148 is 147. The two
    // calls must therefore run in this order on the same object.
    EXPECT_FLOAT_EQ(VnFrameGetMatrix(cone->frame)->pos.x, 147.0f);
    FILE *empty = std::tmpfile();
    // An empty file gives less than a frame, which is how a caller learns that the recording has
    // ended.
    EXPECT_LT(cone->ReplayPlay(empty, 2, 0, 0.0f), kReplayFrameSize);
    std::fclose(empty);

    const struct
    {
        // The rows fail for different reasons: a model name that is not cached, a path that climbs
        // out of the level with "..", and an absolute path elsewhere. The name serves as a format
        // for the objects folder; the last row has no %s and ignores the argument.
        const char *name, *folder, *line;
    } refused[] = {
        {"%sPoints\\cone1.dff", "nothing", "Could not load nothing"},
        {"%s..\\..\\Points\\cone1.dff", "cone", "Could not load "},
        {"/etc/cone1.dff", "cone", "Could not load /etc/cone1.dff"},
    };
    for (const auto &r : refused)
    {
        // A fresh copy of the good record, so that a refusal can come only from the name or the
        // folder changed here.
        ObjectRecord bad = record;
        std::snprintf(bad.name, sizeof bad.name, r.name, objects.c_str());
        std::snprintf(bad.folder, sizeof bad.folder, "%s", r.folder);
        // On the stack, so each refused prop is destroyed at the end of its pass, also after a
        // load that failed.
        POINTOBJECT prop(&scene);
        EXPECT_EQ(prop.LoadRecord(&bad, 0), 0) << bad.name;
        EXPECT_TRUE(Logged(r.line)) << bad.name;
        EXPECT_EQ(prop.clump, nullptr);
    }

    ObjectRecord sign = {};
    sign.serial = 8;
    sign.typeCode = kObjectProcedural;
    std::snprintf(sign.name, sizeof sign.name, "%sAnimatedSign\\Billboard.dff", objects.c_str());
    // For a sign the folder is the start of the texture names, to which the frame number and
    // extension are added, not a directory.
    std::snprintf(sign.folder, sizeof sign.folder, "%sAnimatedSign\\Textures\\Billboard", objects.c_str());
    VnMatrixSetIdentity(&sign.matrix);
    auto *billboard = new PROCEDURAL(&scene);
    ASSERT_EQ(billboard->LoadRecord(&sign, 0), 1);
    EXPECT_EQ(billboard->frameCount, 6);
    EXPECT_FLOAT_EQ(billboard->fps, 3.0f);
    // Six frames at 3 per second make a cycle of 2 seconds.
    EXPECT_FLOAT_EQ(billboard->duration, 2.0f);
    EXPECT_NE(billboard->material, nullptr);
    EXPECT_EQ(billboard->shown, 1);
    // Loaded again over itself: the cycle restarts, the frames stay.
    billboard->Update(0.5f);
    // The half second before this call moved the cycle to frame 1 (0.5 * 3 = 1.5, cut to 1), so
    // the zeros checked next come from the restart.
    ASSERT_EQ(billboard->LoadRecord(&sign, 1), 1);
    EXPECT_EQ(billboard->currentFrame, 0);
    EXPECT_EQ(billboard->time, 0.0f);
    EXPECT_EQ(billboard->frameCount, 6);
    // A second load from the files replaces the frames rather than adding to them.
    ASSERT_EQ(billboard->LoadRecord(&sign, 0), 1);
    EXPECT_EQ(billboard->frameCount, 6);
    // The model's name is still a good one here and only the texture path leaves the level. That
    // alone must refuse the whole sign, with no clump left behind.
    for (const char *folder : {"/tmp/Billboard", "%s..\\Billboard"})
    {
        ObjectRecord bad = sign;
        std::snprintf(bad.folder, sizeof bad.folder, folder, objects.c_str());
        PROCEDURAL outside(&scene);
        EXPECT_EQ(outside.LoadRecord(&bad, 0), 0) << bad.folder;
        EXPECT_EQ(outside.clump, nullptr);
    }
}

TEST_F(Props, BlockersAreStaticBoxesAndFilesWithoutAModelFailWithAnError)
{
    CreateTown();
    ASSERT_EQ(CreateBlockers(&scene, (objects + "HQ\\").c_str()), 1);
    size_t barriers = 0;
    // rfind with position 0 can match only at the very start, so this counts the files inside the
    // HQ folder.
    for (const qvdata::LevelObject &o : qvdata::BlockerObjects())
        barriers += std::string(o.file).rfind("HQ/", 0) == 0;
    ASSERT_GT(barriers, 0u);
    // The folder also holds the headquarters' building of the tanker bomb
    // (actor.dff): a model like the barriers, it stands as one more box.
    ASSERT_EQ(size_t(BLOCKER::Store().count), barriers + 1);
    for (int32_t i = 0; i < BLOCKER::Store().count; ++i)
    {
        BLOCKER *b = BLOCKER::Store().data[i];
        // Each blocker knows its own slot in the store, so the index has to agree with the array
        // position.
        EXPECT_EQ(b->index, i);
        EXPECT_EQ(b->typeCode, kObjectBlocker);
        // A blocker has a collision model in the space but no body, so the physics has nothing to
        // move.
        EXPECT_EQ(b->body, nullptr);
        ASSERT_NE(b->model, nullptr);
        EXPECT_TRUE(McdSpaceModelIsInserted(b->model));
        EXPECT_GT(b->dims[0], 0.0f);
    }

    // A second folder empties the array first; a frame without atomics and
    // a file without a clump each count an error and leave nothing behind.
    VpClump *bare = qvdata::ClumpWithFrame();
    // The bytes are taken while the clump is alive; after that the clump itself is no longer
    // needed.
    const qvdata::Bytes bytes = qvdata::ClumpBytes(bare);
    VpClumpDestroy(bare);
    ASSERT_TRUE(qvdata::WriteBytes(tree, "Fix/Blockers/bare.dff", bytes.data(), bytes.size()));
    ASSERT_TRUE(qvdata::WriteText(tree, "Fix/Blockers/junk.dff", "not a model"));
    // Errors and objects are counted right before the call, so the checks measure what this one
    // folder adds: one error each for bare.dff and junk.dff, and no object.
    const int errors = GetLogErrorCount();
    const int32_t live = LiveObjectCount();
    ASSERT_EQ(CreateBlockers(&scene, Fixture("Fix/Blockers/").c_str()), 1);
    EXPECT_EQ(BLOCKER::Store().count, 0);
    EXPECT_EQ(GetLogErrorCount(), errors + 2);
    EXPECT_EQ(LiveObjectCount(), live);
    EXPECT_TRUE(Logged("Create: Could not create Clump"));

    // A folder without models is logged but still returns 1, unlike the signs and the splines,
    // whose loaders return 0 when they find nothing.
    ASSERT_EQ(CreateBlockers(&scene, Fixture("Fix/None/").c_str()), 1);
    EXPECT_TRUE(Logged("CreateBlockers:Could not find any Models at"));
}

TEST_F(Props, SignsCycleTheirTexturesAndSetOneOnlyWhenTheFrameChanges)
{
    CreateTown();
    ASSERT_EQ(CreateProceduralObjects(&scene, objects.c_str()), 1);
    ASSERT_EQ(All<PROCEDURAL>().size(), 1u);
    PROCEDURAL *sign = All<PROCEDURAL>()[0];
    ASSERT_EQ(sign->frameCount, 6);
    EXPECT_FLOAT_EQ(sign->fps, 3.0f);
    EXPECT_FLOAT_EQ(sign->duration, 2.0f);
    ASSERT_NE(sign->material, nullptr);
    // The texture of frame 0, kept so that it can be put back before each step and recognised
    // afterwards.
    VnTexture *first = VpMaterialGetTexture(sign->material);

    const struct
    {
        // The time wraps at the duration of 2 seconds, then time * 3 cut to a whole number gives
        // the frame. 2.1 leaves 0.1 and frame 0; 2.5 leaves 0.5 and 1.5, frame 1; 0.7 gives 2.1,
        // frame 2. A step of 10 is five whole cycles and ends at 0.
        float dt;
        int32_t frame;
        float time;
    } steps[] = {{2.1f, 0, 0.1f}, {10.0f, 0, 0.0f}, {2.5f, 1, 0.5f}, {0.7f, 2, 0.7f}};
    for (const auto &s : steps)
    {
        // Time, frame and texture are put back for each row, so the result depends on that row's
        // step alone.
        sign->time = 0.0f;
        sign->currentFrame = 0;
        VpMaterialSetTexture(sign->material, first);
        sign->Update(s.dt);
        EXPECT_EQ(sign->currentFrame, s.frame) << s.dt;
        EXPECT_NEAR(sign->time, s.time, 1e-4f) << s.dt;
        // A row that ends on frame 0 never left it, so the material must still hold the texture
        // put there by hand.
        EXPECT_EQ(VpMaterialGetTexture(sign->material), s.frame == 0 ? first : sign->textures.data[s.frame]) << s.dt;
    }
    // Within frame 2 nothing is set again.
    VpMaterialSetTexture(sign->material, first);
    // The last row left the time at 0.7; now it is 0.8, and 0.8 * 3 = 2.4 is still frame 2. The
    // texture put back by hand would be replaced if Update set it on each call.
    sign->Update(0.1f);
    EXPECT_EQ(sign->currentFrame, 2);
    EXPECT_EQ(VpMaterialGetTexture(sign->material), first);
}

TEST_F(Props, SignRatesBelowTwoRunAtTwoAndASignWithoutTexturesKeepsItsMaterial)
{
    CreateTown();
    const struct
    {
        const char *name, *fps;
        int32_t textures;
        // Two textures at the raised rate of 2 make 1 second. For "fps 0" the lower limit also
        // keeps the duration from being a division by zero. Bare keeps its 5, which is above the
        // limit, and has a duration of 0.
        float duration;
    } signs[] = {{"Slow", "fps 1", 2, 1.0f}, {"Zero", "fps 0", 2, 1.0f}, {"Bare", "fps 5", 0, 0.0f}};
    for (const auto &s : signs)
    {
        leveltest::ModelSpec spec;
        spec.userData = {s.fps};
        leveltest::WriteModel(Fixture(std::string("Fix/AnimatedSign/") + s.name + ".dff"), spec);
        // The textures are found by the sign's name and a number counted from 0, such as Slow0.png
        // and Slow1.png.
        for (int32_t i = 0; i < s.textures; ++i)
            ASSERT_TRUE(qvdata::WritePicture(
                tree, std::string("Fix/AnimatedSign/Textures/") + s.name + std::to_string(i) + ".png",
                qvdata::MakePicture(8, 8)));
    }
    ASSERT_EQ(CreateProceduralObjects(&scene, Fixture("Fix/").c_str()), 1);
    for (const auto &s : signs)
    {
        PROCEDURAL *sign = nullptr;
        for (PROCEDURAL *p : All<PROCEDURAL>())
            if (std::string(p->name).find(s.name) != std::string::npos)
                sign = p;
        ASSERT_NE(sign, nullptr) << s.name;
        EXPECT_EQ(sign->frameCount, s.textures);
        EXPECT_FLOAT_EQ(sign->fps, s.textures ? 2.0f : 5.0f) << s.name;
        EXPECT_FLOAT_EQ(sign->duration, s.duration);
        VnTexture *before = VpMaterialGetTexture(sign->material);
        // For the sign without textures the duration is 0, so this also checks that Update copes
        // with a cycle of no length.
        sign->Update(10.0f);
        if (!s.textures)
        {
            EXPECT_EQ(VpMaterialGetTexture(sign->material), before);
        }
    }
    EXPECT_EQ(CreateProceduralObjects(&scene, Fixture("Fix/Nothing/").c_str()), 0);
}

// Filled by ReadMorphTime while it walks a clump: the time reached by the last morphing atomic and
// how many of them there were.
struct MorphTime
{
    float time;
    int32_t atomics;
};
// Called for each atomic of a clump. Returning the atomic keeps the walk going; a null would end
// it.
VpAtomic *ReadMorphTime(VpAtomic *atomic, void *data)
{
    auto *t = static_cast<MorphTime *>(data);
    const VpDMorphAtomic *d = VpDMorphAtomicGetData(atomic);
    // Atomics without morph targets, or without a running state, are passed over, so the count
    // shows how many are really playing.
    if (VpDMorphGeometryGetNumDMorphTargets(VpAtomicGetGeometry(atomic)) > 0 && d && d->state)
        t->time = d->state->totalTime, ++t->atomics;
    return atomic;
}

// A morph animation takes its speed from the model's user data, a hierarchy runs at 1. When both
// files lie beside a model the morph wins.
TEST_F(Props, AnimateObjectsPlayTheirMorphAtAnimSpeedOrTheirHierarchyAtItsOwnSpeed)
{
    CreateTown();
    ASSERT_EQ(CreateAnimateObjects(&scene, objects.c_str()), 1);
    ANIMATEOBJECT *fan = nullptr, *flag = nullptr;
    // Anything that is not the fan lands in flag, so the two null checks below also fail when
    // either object is missing.
    for (ANIMATEOBJECT *a : All<ANIMATEOBJECT>())
        (std::string(a->name).find("fan") != std::string::npos ? fan : flag) = a;
    ASSERT_NE(fan, nullptr);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->typeCode, kObjectAnimate);
    ASSERT_NE(flag->morphAnimation, nullptr);
    EXPECT_EQ(flag->currentAnimation, nullptr);
    EXPECT_FLOAT_EQ(flag->animSpeed, 2.0f);
    flag->Update(0.25f);
    MorphTime t = {0.0f, 0};
    VpClumpForAllAtomics(flag->clump, ReadMorphTime, &t);
    EXPECT_EQ(t.atomics, 1);
    // A quarter of a second at animSpeed 2 moves the morph on by 0.5.
    EXPECT_FLOAT_EQ(t.time, 0.5f);

    EXPECT_EQ(fan->morphAnimation, nullptr);
    ASSERT_NE(fan->currentAnimation, nullptr);
    ASSERT_NE(fan->hierarchy, nullptr);
    EXPECT_FLOAT_EQ(fan->animSpeed, 1.0f);
    fan->Update(0.5f);

    // Under a folder with a dot in its name, a model with both files plays
    // only the delta-morph one, and the hierarchy is not started.
    const std::string from = Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName + "/Objects/Animations/");
    // The dot in qv.X1 would cut the path too early if the extension were looked for in the whole
    // path and not in the file name.
    fs::create_directories(Fixture("qv.X1/Animations"));
    fs::copy_file(from + "fan.dff", Fixture("qv.X1/Animations/Fan.dff"));
    fs::copy_file(from + "fan.anm", Fixture("qv.X1/Animations/fan.anm"));
    // The flag's morph file takes the fan's name, so that fan.anm and fan.dma both fit the base
    // made from Fan.dff.
    fs::copy_file(from + "flag.dma", Fixture("qv.X1/Animations/fan.dma"));
    // The town's fan and flag are still alive, so the new object is told apart by the count and by
    // standing last.
    const size_t before = All<ANIMATEOBJECT>().size();
    ASSERT_EQ(CreateAnimateObjects(&scene, Fixture("qv.X1/").c_str()), 1);
    ASSERT_EQ(All<ANIMATEOBJECT>().size(), before + 1);
    ANIMATEOBJECT *both = All<ANIMATEOBJECT>().back();
    EXPECT_NE(both->morphAnimation, nullptr);
    EXPECT_EQ(both->currentAnimation, nullptr);
    // The stored name is the lowered base without an extension, joined to the folder by a
    // backslash.
    EXPECT_EQ(std::string(both->name), Fixture("qv.X1/") + "Animations\\fan");
}

TEST_F(Props, SplineObjectsLoopFromARandomPointAndTakeTheirNamesFromTheSplineFile)
{
    CreateTown();
    ASSERT_EQ(CreateSplineObjects(&scene, objects.c_str()), 1);
    ASSERT_EQ(All<SPLINEOBJECT>().size(), 1u);
    SPLINEOBJECT *blimp = All<SPLINEOBJECT>()[0];
    EXPECT_FLOAT_EQ(blimp->pointCount, 24.0f);
    // The position runs in spline points, not in seconds or metres, and the random start falls on
    // a whole point from 0 to 23.
    EXPECT_EQ(blimp->position, std::floor(blimp->position));
    EXPECT_LT(blimp->position, 24.0f);
    // A step of zero leaves the position alone but still places the frame on the spline.
    blimp->Update(0.0f);
    EXPECT_NEAR(VnFrameGetMatrix(blimp->frame)->pos.y, 40.0f, 0.5f);
    blimp->position = 23.9f;
    blimp->Update(0.1f);
    // The object moves 4 points a second: 23.9 + 0.4 = 24.3, which wraps by 24 to 0.3. The part
    // beyond the end is kept, so the loop has no jump.
    EXPECT_NEAR(blimp->position, 0.3f, 1e-4f);
    // Ten seconds are 40 points, more than a whole loop, and the position must still end inside
    // the range.
    blimp->Update(10.0f);
    EXPECT_GE(blimp->position, 0.0f);
    EXPECT_LT(blimp->position, 24.0f);

    const std::string from = Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName + "/Objects/SplineObjects/");
    fs::create_directories(Fixture("qv.T1/SplineObjects"));
    // Only the spline is called Train2, yet the model and the sound follow from it: train2.dff
    // from the base, and train.smx from the name without its number.
    fs::copy_file(from + "Blimp1.spl", Fixture("qv.T1/SplineObjects/Train2.spl"));
    fs::copy_file(from + "blimp1.dff", Fixture("qv.T1/SplineObjects/train2.dff"));
    ASSERT_EQ(CreateSplineObjects(&scene, Fixture("qv.T1/").c_str()), 1);
    EXPECT_TRUE(Logged("LOAD SOUND train.smx"));
    ASSERT_EQ(All<SPLINEOBJECT>().size(), 2u);
    EXPECT_EQ(std::string(All<SPLINEOBJECT>()[1]->name), Fixture("qv.T1/") + "SplineObjects\\train2.dff");
    EXPECT_EQ(CreateSplineObjects(&scene, Fixture("Fix/").c_str()), 0);
    EXPECT_TRUE(Logged("CreateSplineObjects:Could not find any Splines at"));
}

// Gives the sound system a loopback device in place of real output, so playing can be tested on a
// machine without sound hardware.
SndDevice *OpenLoopback() { return SndDeviceOpenLoopback(soundtest::kRate); }

TEST_F(Props, ASplineObjectsSoundPlaysOnlyWhileSeenAndGoesWithIt)
{
    Soundsystem::SetDeviceOpener(OpenLoopback);
    auto *system = new Soundsystem;
    // Only its address is used, as a window handle that is not null; static keeps it valid for as
    // long as the system may hold it.
    static int window;
    ASSERT_EQ(system->Create(reinterpret_cast<HWND>(&window), Sample().Path("Data/Sounds").c_str(), 0), 1);
    system->SetSoundOff(0);
    // Set before the spline objects are created, as they take their sound from this global system.
    g_soundSystem = system;
    CreateTown();
    // Counted after the town is built, so the difference of one belongs to the blimp.
    const int32_t before = system->sounds.count;
    ASSERT_EQ(CreateSplineObjects(&scene, objects.c_str()), 1);
    ASSERT_EQ(All<SPLINEOBJECT>().size(), 1u);
    SPLINEOBJECT *blimp = All<SPLINEOBJECT>()[0];
    ASSERT_NE(blimp->sound, nullptr);
    EXPECT_EQ(system->sounds.count, before + 1);
    blimp->Update(0.0f);
    const VnMatrix *m = VnFrameGetMatrix(blimp->frame);
    // The eye stands 30 to the side of the blimp, and away lies 30 further on the other side. The
    // distance to the blimp is the same in both views, so only the direction can stop the sound.
    const float at[3] = {m->pos.x, m->pos.y, m->pos.z}, eye[3] = {at[0] - 30.0f, at[1], at[2]},
                away[3] = {at[0] - 60.0f, at[1], at[2]};
    Look(eye, at);
    blimp->Update(0.0f);
    EXPECT_TRUE(system->IsPlaying(blimp->sound));
    Look(eye, away);
    blimp->Update(0.0f);
    EXPECT_FALSE(system->IsPlaying(blimp->sound));
    // The scene goes before the sound system, because the blimp frees its sound in that system.
    // The global pointer is cleared before the delete for the same reason.
    scene.Destroy();
    EXPECT_EQ(system->sounds.count, before) << "the blimp's own sound is freed with it";
    g_soundSystem = nullptr;
    delete system;
    Soundsystem::SetDeviceOpener(nullptr);
}

TEST_F(Props, LightFilesGiveTheirFirstLightToTheWorldExceptTheSunsAndGoWithTheLevel)
{
    CreateTown();
    ASSERT_EQ(CreateLightObjects(&scene, level.c_str()), 1);
    ASSERT_EQ(LightObjects().count, 2) << "Lamp0 and Lamp1; Sun.dff is not loaded";
    for (int32_t i = 0; i < LightObjects().count; ++i)
        EXPECT_EQ(VpLightGetWorld(LightObjects().data[i]), scene.world);
    EXPECT_NEAR(VnFrameGetMatrix(VpLightGetFrame(LightObjects().data[0]))->pos.y, 6.0f, 1e-4f);
    // The family's unloader sits in the loaders' table: the scene's objects
    // take the lights with them even when the game hooks have been emptied
    // since the loaders were registered (the lights stayed in a freed world).
    RegisterObjectLoaders();
    ResetHooks();
    DestroyAllObjects();
    EXPECT_EQ(LightObjects().count, 0);

    const VnMatrix at = qvdata::PlacementMatrix(0, 5, 0, 0);
    // sunlamp.dff is loaded although it begins with the same three letters as the sun's files;
    // SunRays.dff is left out like Sun.dff. Pair.dff has two lights and Dark.dff none, so this
    // folder should give two lights in all.
    ASSERT_TRUE(qvdata::WriteLightClump(tree, "Fix/Lights/sunlamp.dff", at, {10.0f}));
    ASSERT_TRUE(qvdata::WriteLightClump(tree, "Fix/Lights/SunRays.dff", at, {0.0f}));
    ASSERT_TRUE(qvdata::WriteLightClump(tree, "Fix/Lights/Pair.dff", at, {20.0f, 40.0f}));
    ASSERT_TRUE(qvdata::WriteBoxModel(tree, "Fix/Lights/Dark.dff", {{"Box", {0, 0, 0}, {1, 1, 1}, 0}},
                                      {{255, 255, 255, 255}}, false, nullptr));
    // The loader takes the first light in the order of the clump's own walk. The test asks that
    // walk which one it is and does not assume that the order of writing is kept.
    VpClump *pair = LoadClump(Fixture("Fix/Lights/Pair.dff").c_str());
    ASSERT_NE(pair, nullptr);
    VpLight *firstOfPair = nullptr;
    VpClumpForAllLights(
        pair,
        [](VpLight *l, void *d) -> VpLight * {
            *static_cast<VpLight **>(d) = l;
            // Null ends the walk after the first light, so the pointer keeps that one.
            return nullptr;
        },
        &firstOfPair);
    ASSERT_NE(firstOfPair, nullptr);
    // Read now, because the light goes with its clump on the next step.
    const float wanted = VpLightGetRadius(firstOfPair);
    VpClumpDestroy(pair);

    DestroyLightObjects();
    EXPECT_EQ(LightObjects().count, 0);
    ASSERT_EQ(CreateLightObjects(&scene, Fixture("Fix/").c_str()), 1);
    ASSERT_EQ(LightObjects().count, 2) << "sunlamp and the first of the pair";
    // A set, so the comparison does not depend on the order in which the folder's files are found.
    std::set<float> radii;
    for (int32_t i = 0; i < LightObjects().count; ++i)
        radii.insert(VpLightGetRadius(LightObjects().data[i]));
    EXPECT_EQ(radii, (std::set<float>{10.0f, wanted}));
    EXPECT_EQ(DestroyLightObjects(), 1);
    // A second call with an empty list does nothing and still reports success.
    EXPECT_EQ(DestroyLightObjects(), 1);
    EXPECT_EQ(LightObjects().count, 0);
}

// Detail 2 has everything, 1 drops the lights but keeps coronas, smokers and point props, and 0
// drops those too. The level is set before Create, since the loaders run inside it.
TEST_F(Props, DetailLevelsChooseTheLightCoronaAndSmokerFamilies)
{
    const struct
    {
        int32_t detail, lights;
        bool effects;
    } levels[] = {{2, 2, true}, {1, 0, true}, {0, 0, false}};
    RegisterObjectLoaders();
    for (const auto &l : levels)
    {
        SCOPED_TRACE(l.detail);
        SetSceneDetailLevel(l.detail);
        {
            // The inner block ends the scene's life before the checks that follow it, which look
            // at what is left after the town has gone.
            SCENE town;
            ASSERT_EQ(town.Create(level.c_str(), 0, 1, 0, 0, 0, nullptr, 1), 1);
            EXPECT_EQ(LightObjects().count, l.lights);
            // Without effects there is no holder at all, so the kept clumps are counted only
            // behind this check.
            ASSERT_EQ(EFFECTHOLDER::Current() != nullptr, l.effects);
            if (l.effects)
            {
                EXPECT_EQ(EFFECTHOLDER::Current()->KeptCount(), 2) << "the lamps' and the chimney's clumps";
            }
            EXPECT_EQ(!All<POINTOBJECT>().empty(), l.detail >= 1);
        }
        EXPECT_EQ(LightObjects().count, 0);
        EXPECT_EQ(EFFECTHOLDER::Current(), nullptr);
    }
}

// What the effect hooks were handed and what they were told to forget.
struct EffectRecord
{
    std::vector<VpAtomic *> coronas, emitters;
    std::vector<int32_t *> shown;
    std::vector<int32_t> kinds;
    std::vector<const void *> forgotten;
};
// Global because the hook functions below capture nothing and have no other way to reach their
// record.
EffectRecord g_effects;

TEST_F(Props, EveryAtomicHandedToTheEffectsStaysValidUntilTheSceneHasGone)
{
    // The record outlives the test, so entries from an earlier run are cleared first.
    g_effects = EffectRecord();
    // The address of the shown flag is kept and not its value; it is read after the loaders have
    // returned, so it must still point into a living object.
    Hooks().createWorldCoronas = [](VpAtomic *a, int32_t *shown, const char *, const char *, OBJECT *) {
        g_effects.coronas.push_back(a);
        g_effects.shown.push_back(shown);
    };
    Hooks().addLevelEmitter = [](int32_t kind, VpAtomic *a, OBJECT *, int32_t) {
        g_effects.kinds.push_back(kind);
        g_effects.emitters.push_back(a);
    };
    Hooks().forgetEffectOwner = [](const void *key) { g_effects.forgotten.push_back(key); };
    CreateTown();
    ASSERT_EQ(CreateCoronaObjects(&scene, level.c_str()), 1);
    ASSERT_EQ(CreateSmokerObjects(&scene, level.c_str()), 1);
    EXPECT_EQ(g_effects.coronas.size(), 12u) << "six lamps and two sets of three traffic heads";
    std::vector<int32_t> kinds = g_effects.kinds;
    // Sorted, so the check does not depend on the order in which the smoker files are found.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<int32_t>{42, 43, 44}));
    for (int32_t *s : g_effects.shown)
        EXPECT_EQ(*s, 1);
    EFFECTHOLDER *holder = EFFECTHOLDER::Current();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->KeptCount(), 2);

    // The scene runs on: every frame and atomic handed over is still there.
    UpdateObjects(1.0f / 30.0f);
    // Reading the world matrix goes through the atomic and its frame, which would be freed memory
    // if the holder had let the clumps go.
    for (VpAtomic *a : g_effects.coronas)
        EXPECT_TRUE(std::isfinite(VnFrameGetWorldMatrix(VpAtomicGetFrame(a))->pos.y));
    // Kinds and emitters are filled by the same hook call, so the place of kind 44 in one list is
    // the place of its atomic in the other.
    VpAtomic *torch = g_effects.emitters[size_t(std::find(g_effects.kinds.begin(), g_effects.kinds.end(), 44) - g_effects.kinds.begin())];
    const VnMatrix *m = VnFrameGetWorldMatrix(VpAtomicGetFrame(torch));
    // The absolute value accepts either direction along x.
    EXPECT_NEAR(std::fabs(m->at.x), 1.0f, 1e-4f) << "the torch points along its wall";
    for (VpAtomic *a : g_effects.emitters)
        EXPECT_EQ(VpAtomicGetClump(a) != nullptr, true);

    // The clumps are looked up while the atomics are alive. After Destroy these pointers, like
    // holder, serve only as addresses to compare with the forgotten keys.
    const std::vector<VpClump *> clumps = {VpAtomicGetClump(g_effects.coronas[0]), VpAtomicGetClump(torch)};
    scene.Destroy();
    DestroyAllObjects();
    EXPECT_EQ(EFFECTHOLDER::Current(), nullptr);
    // An effect may be filed under the holder or under a clump, so all three keys must have been
    // forgotten; one left out would leave an effect tied to freed memory.
    for (const void *key : {static_cast<const void *>(holder), static_cast<const void *>(clumps[0]),
                            static_cast<const void *>(clumps[1])})
        EXPECT_NE(std::find(g_effects.forgotten.begin(), g_effects.forgotten.end(), key), g_effects.forgotten.end());
}

TEST_F(Props, NothingOfThePropsIsLeftWhenTheSceneHasGone)
{
    // The loaders must be registered before the town is built; they create the families and also
    // hold the unloaders used at the end.
    RegisterObjectLoaders();
    CreateTown();
    // The blockers and the hot dog stands are added by hand, so that their clearing is tested
    // together with that of the registered families.
    ASSERT_EQ(CreateBlockers(&scene, (objects + "Blockers\\").c_str()), 1);
    ASSERT_EQ(CreateHotDogStands(&scene, level.c_str()), 1);
    EXPECT_TRUE(Logged("Created Point Object"));
    // These checks make sure that there is something to clear; otherwise the zeros at the end
    // would prove nothing.
    EXPECT_GT(BLOCKER::Store().count, 0);
    EXPECT_GT(LightObjects().count, 0);
    EXPECT_FALSE(All<SPLINEOBJECT>().empty());
    scene.Destroy();
    DestroyAllObjects();
    EXPECT_EQ(BLOCKER::Store().count, 0);
    EXPECT_EQ(LightObjects().count, 0);
    EXPECT_EQ(EFFECTHOLDER::Current(), nullptr);
    // Counts objects of all families together, so it also catches one that is missing from its own
    // list but was not deleted.
    EXPECT_EQ(LiveObjectCount(), 0);
}
} // namespace
