// World objects: the arrays and their passes, plain models of a level's
// object folder, box bodies and their materials, headings, level records
// kept inside the level, replay frames, and the model cache.
#include <cmath>
#include <cstdio>

#include "framework/LevelObjects.h"
#include "framework/ModelCache.h"
#include "tests/framework/level_support.h"

namespace
{
using leveltest::Level;

// An object whose Step result is set by the test and whose steps are counted.
class CountingObject : public OBJECT
{
  public:
    int steps = 0;
    int32_t stepResult = 1;
    explicit CountingObject(SCENE *s) : OBJECT(s)
    {
        active = 1;
        AddToStepList(1);
        AddToUpdateList(1);
    }
    // The comma counts the step first and then returns stepResult, so a step that answers 0 is
    // counted as well.
    int32_t Step(float) override { return ++steps, stepResult; }
};

TEST_F(Level, ObjectsJoinTheArraysAndLeaveThemOnceByPointer)
{
    OBJECT *a = new OBJECT(nullptr);
    OBJECT *b = new OBJECT(nullptr);
    OBJECT *c = new OBJECT(nullptr);
    EXPECT_EQ(a->arrayIndex, 0);
    // Array places count from 0 in order of creation, so the third object sits at 2.
    EXPECT_EQ(c->arrayIndex, 2);
    EXPECT_EQ(b->serial, 1);
    EXPECT_EQ(LiveObjectCount(), 3);
    b->AddToStepList(1);
    c->AddToStepList(1);
    EXPECT_EQ(c->stepSlot, 2);
    // Deleting from the middle is the interesting case: c must drop from place 2 to 1 in the full
    // array and from slot 2 to 1 in the step list, or its own later removal would hit the wrong
    // entry.
    delete b;
    // The entries behind it moved up and know their new places.
    ASSERT_EQ(AllObjects().count, 2);
    EXPECT_EQ(AllObjects()[1], c);
    EXPECT_EQ(c->arrayIndex, 1);
    EXPECT_EQ(c->stepSlot, 1);
    // Serials repeat once the live count is the same again.
    OBJECT *d = new OBJECT(nullptr);
    // The serial is the live count at creation. With a and c left it is 2, although three objects
    // had been made before.
    EXPECT_EQ(d->serial, 2);
    EXPECT_EQ(d->arrayIndex, 2);
    EXPECT_EQ(DestroyAllObjects(), 0);
    EXPECT_EQ(AllObjects().count, 0);
    EXPECT_EQ(LiveObjectCount(), 0);
}

TEST_F(Level, DeletingAnObjectInAStepStillStepsTheNextOne)
{
    CountingObject *o[4];
    for (CountingObject *&p : o)
        p = new CountingObject(nullptr);
    // Answering 0 asks the pass to delete the object. o[1] dangles after the next call, which is
    // why the checks below leave it out.
    o[1]->stepResult = 0;
    // One object answering 0 makes the whole pass return 0, yet the pass goes on to the end. o[2]
    // moves into the freed place and must not be skipped.
    EXPECT_EQ(StepObjects(0.01f), 0);
    EXPECT_EQ(o[0]->steps, 1);
    EXPECT_EQ(o[2]->steps, 1);
    EXPECT_EQ(o[3]->steps, 1);
    EXPECT_EQ(StepObjectsArray().count, 3);
    EXPECT_EQ(AllObjects().count, 3);
    EXPECT_EQ(UpdateObjectsArray().count, 3);
    // With the object that answered 0 gone, the pass returns 1 again and the survivors reach their
    // second step.
    EXPECT_EQ(StepObjects(0.01f), 1);
    EXPECT_EQ(o[3]->steps, 2);
}

// An object whose step deletes another object (or itself).
class DeletingObject : public CountingObject
{
  public:
    OBJECT *victim = nullptr;
    using CountingObject::CountingObject;
    int32_t Step(float dt) override
    {
        // The result is taken before any delete because the victim may be this very object. After
        // the delete only the local copy is touched.
        const int32_t result = CountingObject::Step(dt);
        if (OBJECT *v = victim)
        {
            // Cleared before the delete, since writing to the member afterwards would touch freed
            // memory when the victim is this object. It also keeps a surviving deleter from
            // deleting the same pointer again on a later step.
            victim = nullptr;
            delete v;
        }
        return result;
    }
};

TEST_F(Level, AStepThatDeletesObjectsSkipsNoneAndMeetsNoDeletedOne)
{
    // Both ways of removal are mixed here: deleter and victim are places among five objects,
    // result is what the deleter's Step answers, and passResult is what StepObjects must return.
    // With deleter 2 and victim 0, objects 3 and 4 move down by one during the pass and must still
    // be stepped once. An object that deletes itself and also answers 0 must not be deleted a
    // second time.
    struct Case
    {
        const char *what;
        int deleter, victim;
        int32_t result;
        int32_t passResult;
    } cases[] = {
        {"one before it", 2, 0, 1, 1},
        {"itself", 1, 1, 1, 1},
        {"itself, answering 0", 1, 1, 0, 0},
        {"one behind it", 1, 3, 1, 1},
        {"another, answering 0", 2, 0, 0, 0},
    };
    for (const Case &c : cases)
    {
        DeletingObject *o[5];
        for (DeletingObject *&p : o)
            p = new DeletingObject(nullptr);
        o[c.deleter]->victim = o[c.victim];
        o[c.deleter]->stepResult = c.result;
        EXPECT_EQ(StepObjects(0.01f), c.passResult) << c.what;
        for (int i = 0; i < 5; ++i)
        {
            // Up to two objects go: the victim, and the deleter if it answered 0. In the last case
            // both 0 and 2 are gone and 1, 3 and 4 remain.
            const bool gone = i == c.victim || (i == c.deleter && c.result == 0);
            if (gone)
            {
                // Only the pointer's value is looked up here. Reading a member through it would
                // touch freed memory.
                EXPECT_LT(AllObjects().Find(o[i], 0), 0) << c.what << " " << i;
                continue;
            }
            EXPECT_EQ(o[i]->steps, 1) << c.what << " " << i;
        }
        // Each object joined the step list in its constructor, so the two counts differ only if a
        // removal missed one of the arrays.
        EXPECT_EQ(StepObjectsArray().count, AllObjects().count) << c.what;
        // The survivors must go before the next case, whose places 0 to 4 assume fresh arrays.
        DestroyAllObjects();
    }
}

TEST_F(Level, TheLiveCountDropsOncePerObjectWhetherTheLoaderReportsItOrNot)
{
    OBJECT *kept = new OBJECT(nullptr);
    EXPECT_EQ(LiveObjectCount(), 1);
    delete new OBJECT(nullptr); // a loader that only deletes
    EXPECT_EQ(LiveObjectCount(), 1);
    delete new OBJECT(nullptr); // one that reports the failed object as well
    // The destructor has already taken this object off the count, so the report must not take it
    // off again: the count runs 1, 2, 1 and stays at 1.
    DecrementObjectCount();
    EXPECT_EQ(LiveObjectCount(), 1);
    DecrementObjectCount(); // nothing left to report
    EXPECT_EQ(LiveObjectCount(), 1);
    // The serial comes from the live count, so 1 shows that only kept was counted. The new object
    // is held by no variable here and is freed by DestroyAllObjects below.
    EXPECT_EQ((new OBJECT(nullptr))->serial, 1);
    delete kept;
    DestroyAllObjects();
}

TEST_F(Level, AFailedModelLeavesTheObjectArraysAsTheyWere)
{
    WriteMainWorld();
    // "a.dff" is no model and comes first, so a stale index would show on
    // the good one behind it.
    leveltest::WriteText(LevelPath("Objects/a.dff"), "not a model");
    leveltest::WriteModel(LevelPath("Objects/b.dff"));
    // Models of the other families' subfolders are not plain objects.
    leveltest::WriteModel(LevelPath("Objects/Cars/Start0.dff"));
    SCENE scene;
    // One bad model file does not fail the whole scene; Create still answers 1.
    ASSERT_EQ(scene.Create(LevelFolder().c_str(), 0, 0, 0, 0, 0, nullptr, 1), 1);
    ASSERT_EQ(AllObjects().count, 1);
    OBJECT *b = AllObjects()[0];
    // Place 0 shows that the failed object for "a.dff" left no gap behind.
    EXPECT_EQ(b->arrayIndex, 0);
    EXPECT_EQ(b->typeCode, kObjectPlain);
    EXPECT_EQ(LiveObjectCount(), 1);
    EXPECT_NE(std::string(b->name).find("b.dff"), std::string::npos);
    EXPECT_EQ(VpClumpGetWorld(b->clump), scene.world);
}

TEST_F(Level, ALevelWithoutObjectsFolderLogsAndSkipsFamiliesNotBuilt)
{
    WriteMainWorld();
    // Static so that the lambda can count without a capture. It keeps its value between runs of
    // the test in one process, hence the reset below.
    static int hookCalls = 0;
    hookCalls = 0;
    SetObjectLoadHook([](SCENE *, const char *) { ++hookCalls; });
    SCENE scene;
    // The 1 after the four zeros is the reduced flag. A missing objects folder is logged and is no
    // failure, so Create still returns 1.
    ASSERT_EQ(scene.Create(LevelFolder().c_str(), 0, 0, 0, 0, 1, nullptr, 1), 1);
    EXPECT_TRUE(Logged("CreateBaseObjects:Could not find any Models at"));
    EXPECT_TRUE(Logged("CreateObjects: CreateProceduralObjects not built yet, skipped"));
    EXPECT_FALSE(Logged("CreateTriggers not built yet")); // reduced: no triggers
    EXPECT_EQ(hookCalls, 1);
}

TEST_F(Level, FamiliesFollowDetailAndTheReducedFlag)
{
    // The rows sit on both sides of each threshold. Corona needs detail 1 and Light detail 2, and
    // both load in a reduced scene. Animate loads from detail 0 but not when reduced, and UrbanCar
    // needs detail 2 in a full scene. A Trigger row at detail 2 shows that the reduced flag wins
    // over detail.
    struct Case
    {
        ObjectFamily family;
        int detail, reduced, loads;
    } cases[] = {
        {ObjectFamily::Procedural, 0, 1, 1}, {ObjectFamily::Corona, 0, 0, 0}, {ObjectFamily::Corona, 1, 1, 1},
        {ObjectFamily::Light, 1, 0, 0},      {ObjectFamily::Light, 2, 1, 1},  {ObjectFamily::Animate, 0, 1, 0},
        {ObjectFamily::Animate, 0, 0, 1},    {ObjectFamily::UrbanCar, 1, 0, 0}, {ObjectFamily::UrbanCar, 2, 0, 1},
        {ObjectFamily::People, 0, 0, 1},     {ObjectFamily::Trigger, 2, 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ObjectFamilyLoads(c.family, c.detail, c.reduced), c.loads)
            << ObjectFamilyLoaderName(c.family) << " detail " << c.detail << " reduced " << c.reduced;
}

// Kept outside the test because a loader is a plain function and has no other place to leave its
// notes.
std::vector<std::string> loaderCalls;

// Notes its family and whether it got the objects folder ("o") or the level's ("l").
template <int N> int32_t NoteLoader(SCENE *, const char *folder)
{
    // The folder's text alone decides the letter: NoteLoader<3> given the objects folder notes
    // "3o", and NoteLoader<1> given the level folder notes "1l".
    const bool objects = std::string(folder).find("Objects") != std::string::npos;
    loaderCalls.push_back(std::to_string(N) + (objects ? "o" : "l"));
    return 1;
}

TEST_F(Level, FilledLoadersRunInOrderWithTheirFolders)
{
    WriteMainWorld();
    // The position here is the family's enum value, and the template number makes each entry a
    // separate function. A new family needs an entry here and in the expected lists, since the
    // loop below indexes this array up to Count.
    const ObjectFamilyLoader loaders[] = {
        NoteLoader<0>, NoteLoader<1>, NoteLoader<2>,  NoteLoader<3>,  NoteLoader<4>,  NoteLoader<5>,
        NoteLoader<6>, NoteLoader<7>, NoteLoader<8>,  NoteLoader<9>,  NoteLoader<10>, NoteLoader<11>,
        NoteLoader<12>, NoteLoader<13>, NoteLoader<14>, NoteLoader<15>,
    };
    for (int f = 0; f < int(ObjectFamily::Count); ++f)
        SetObjectFamilyLoader(ObjectFamily(f), loaders[f]);
    // A reduced scene runs only the first three even at full detail. Detail 0 in a full scene
    // keeps the four that need no detail, and detail 2 in a full scene runs all sixteen in enum
    // order.
    struct Case
    {
        int detail, reduced;
        std::vector<std::string> expected;
    } cases[] = {
        {2, 1, {"0o", "1l", "2l"}},
        {0, 0, {"0o", "3o", "14o", "15o"}},
        {2, 0, {"0o", "1l", "2l", "3o", "4l", "5o", "6o", "7o", "8l", "9o", "10l", "11l", "12l", "13o", "14o", "15o"}},
    };
    for (const Case &c : cases)
    {
        // The detail level is not an argument of Create, so it has to be set before the scene is
        // built.
        SetSceneDetailLevel(c.detail);
        // Cleared for each scene, or the calls of the case before would lead the list.
        loaderCalls.clear();
        SCENE scene;
        ASSERT_EQ(scene.Create(LevelFolder().c_str(), 0, 0, 0, 0, c.reduced, nullptr, 1), 1);
        EXPECT_EQ(loaderCalls, c.expected) << "detail " << c.detail << " reduced " << c.reduced;
    }
    // The loaders are registered outside the scene and do not go away with it, so they are taken
    // out here by hand.
    for (int f = 0; f < int(ObjectFamily::Count); ++f)
        SetObjectFamilyLoader(ObjectFamily(f), nullptr);
}

TEST_F(Level, MassClassesMeetAtTheirBoundaries)
{
    // Car codes are decided before the mass: an urban car of 50 is a TrafficCar, though a plain
    // object of 50 would be Medium. For plain objects each lower bound belongs to the heavier
    // class, so 24.99 is Light and 25 Medium, 99.99 is Medium and 100 Heavy.
    struct Case
    {
        int32_t code;
        float mass;
        BodyMaterialClass expected;
    } cases[] = {
        {kObjectUrbanCar, 50, BodyMaterialClass::TrafficCar},  {kObjectStaticCar, 500, BodyMaterialClass::TrafficCar},
        {kObjectInterstateCar, 5, BodyMaterialClass::TrafficCar}, {kObjectHauledCar, 1, BodyMaterialClass::HauledCar},
        {kObjectPlain, 24.99f, BodyMaterialClass::Light},      {kObjectPlain, 25, BodyMaterialClass::Medium},
        {kObjectPlain, 99.99f, BodyMaterialClass::Medium},     {kObjectPlain, 100, BodyMaterialClass::Heavy},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BodyMaterialClassOf(c.code, c.mass), c.expected) << c.code << " " << c.mass;
}

TEST_F(Level, BoxBodiesTakeTheModelsExtentMassAtLeastOneAndTheHeading)
{
    WriteMainWorld();
    leveltest::ModelSpec crate;
    // Three different sizes, so that swapped axes would show in dims.
    crate.size[0] = 2, crate.size[1] = 4, crate.size[2] = 6;
    leveltest::WriteModel(root + "crate.dff", crate);
    leveltest::ModelSpec flat;
    flat.size[1] = 0;
    leveltest::WriteModel(root + "flat.dff", flat);
    SCENE scene;
    ASSERT_EQ(scene.Create(LevelFolder().c_str(), 0, 1, 0, 0, 0, nullptr, 1), 1);

    OBJECT *o = new OBJECT(&scene);
    ASSERT_EQ(o->CreatePhysical((root + "crate.dff").c_str(), 0, 0), 1);
    ASSERT_NE(o->body, nullptr);
    EXPECT_FLOAT_EQ(o->dims[0], 2);
    EXPECT_FLOAT_EQ(o->dims[1], 4);
    EXPECT_FLOAT_EQ(o->dims[2], 6);
    EXPECT_FLOAT_EQ(MdtBodyGetMass(o->body), 1.0f); // mass 0 became 1
    // The material follows the corrected mass: 1 is below 25, so the object counts as light.
    EXPECT_EQ(McdModelGetMaterial(o->model), scene.physics.lightObjectMaterial);
    // The body points back to its object, which lets code that holds only the body find the owner.
    EXPECT_EQ(MdtBodyGetUserData(o->body), o);
    EXPECT_TRUE(McdSpaceModelIsInserted(o->model));
    MeVector3 centre;
    MdtBodyGetCenterOfMassRelativePosition(o->body, centre);
    EXPECT_FLOAT_EQ(centre[1], -1.0f); // a quarter of the height below

    // A flat model gets the thinnest box instead of none along its flat axis.
    OBJECT *f = new OBJECT(&scene);
    ASSERT_EQ(f->CreatePhysical((root + "flat.dff").c_str(), 0, 0), 1);
    ASSERT_NE(f->body, nullptr);
    EXPECT_GT(f->dims[1], 0.0f);

    // A model without vertices gives no body, not one of infinite size.
    OBJECT *e = new OBJECT(&scene);
    // A clump with a frame but no atomics has no vertices to measure.
    VpClump *empty = VpClumpCreate();
    VpClumpSetFrame(empty, VnFrameCreate());
    // Having no body is not an error here: the call still returns 1 and the object stays usable.
    ASSERT_EQ(e->CreateFromClump(empty, 1, 1), 1);
    EXPECT_EQ(e->body, nullptr);
    EXPECT_TRUE(std::isfinite(e->dims[0]));
    // The scene must also step with an object that has no body.
    for (int i = 0; i < 5; ++i)
        scene.Step(0.01f);
}

TEST_F(Level, APropComesToRestOnTheLandscapeAndASecondBoxBodyReplacesTheFirst)
{
    WriteMainWorld(); // its floor is y = 0
    leveltest::WriteModel(root + "crate.dff");
    // At 0.01 a tick, 300 ticks give the dropped crate three seconds to fall and settle. The
    // second case starts at the resting height and gets one second, in which a first body left in
    // the same place would push it beyond the 0.05 allowed below.
    struct Case
    {
        const char *what;
        float startY;
        int bodies, ticks;
    } cases[] = {
        {"dropped from above", 4, 1, 300},
        // Standing where the first box stood, it is pushed by no leftover.
        {"given a second box body", 0.5f, 2, 100},
    };
    for (const Case &c : cases)
    {
        SCENE scene;
        ASSERT_EQ(scene.Create(LevelFolder().c_str(), 0, 1, 0, 0, 0, nullptr, 1), 1);
        OBJECT *o = new OBJECT(&scene);
        ASSERT_EQ(o->Create((root + "crate.dff").c_str()), 1);
        // The place is set before the body is made, because the body takes its starting position
        // from the frame.
        VnFrameGetMatrix(o->frame)->pos = {3, c.startY, -2};
        // A mass of 30 lies between 25 and 100, which gives the medium material checked below. It
        // has to be set before CreateBoxBody uses it.
        o->mass = 30;
        for (int i = 0; i < c.bodies; ++i)
            ASSERT_EQ(o->CreateBoxBody(1, nullptr), 1);
        ASSERT_NE(o->body, nullptr);
        EXPECT_TRUE(McdSpaceModelIsInserted(o->model));
        EXPECT_EQ(McdModelGetMaterial(o->model), scene.physics.mediumObjectMaterial);
        for (int i = 0; i < c.ticks; ++i)
            scene.Step(0.01f);
        MeVector3 p;
        MdtBodyGetPosition(o->body, p);
        EXPECT_NEAR(p[0], 3.0f, 0.05f) << c.what;
        EXPECT_NEAR(p[1], 0.5f, 0.05f) << c.what; // half its height above the floor
        EXPECT_NEAR(p[2], -2.0f, 0.05f) << c.what;
    }
}

TEST_F(Level, ABoxBodyNotInsertedStandsStillUntilItsOwnerEnablesIt)
{
    WriteMainWorld();
    leveltest::WriteModel(root + "crate.dff");
    SCENE scene;
    ASSERT_EQ(scene.Create(LevelFolder().c_str(), 0, 1, 0, 0, 0, nullptr, 1), 1);
    OBJECT *o = new OBJECT(&scene);
    ASSERT_EQ(o->Create((root + "crate.dff").c_str()), 1);
    VnFrameGetMatrix(o->frame)->pos = {3, 6, -2};
    // With 0 as first argument the body exists but is neither in the collision space nor enabled,
    // so gravity does not move it.
    ASSERT_EQ(o->CreateBoxBody(0, nullptr), 1); // as a hauled or parked car is made
    ASSERT_NE(o->body, nullptr);
    EXPECT_FALSE(McdSpaceModelIsInserted(o->model));
    EXPECT_FALSE(MdtBodyIsEnabled(o->body));
    for (int i = 0; i < 100; ++i)
        scene.Step(0.01f);
    MeVector3 p;
    MdtBodyGetPosition(o->body, p);
    // An exact compare is fine: a disabled body is not integrated, so its height does not drift at
    // all in 100 ticks.
    EXPECT_FLOAT_EQ(p[1], 6.0f);
    // Enabling is enough to make it fall; the test does not insert the model into the collision
    // space. The 20 ticks after this are 0.2 seconds.
    MdtBodyEnable(o->body);
    for (int i = 0; i < 20; ++i)
        scene.Step(0.01f);
    MdtBodyGetPosition(o->body, p);
    EXPECT_LT(p[1], 5.5f);
}

TEST_F(Level, HeadingsAroundTheVerticalAndAVerticalAtVector)
{
    // The heading is the angle from +z towards +x, within 0 to 360: {-1, 0, 0} lies at -90 and is
    // given as 270. Height is ignored, so {1, 1, 1} gives 45. Straight up or down has no
    // horizontal part and gives 0.
    struct Case
    {
        VnV3d at;
        float degrees;
    } cases[] = {{{0, 0, 1}, 0},   {{1, 0, 0}, 90},  {{0, 0, -1}, 180}, {{-1, 0, 0}, 270},
                 {{1, 1, 1}, 45},  {{0, 1, 0}, 0},   {{0, -1, 0}, 0}};
    for (const Case &c : cases)
    {
        VnMatrix m;
        VnMatrixSetIdentity(&m);
        m.at = c.at;
        EXPECT_NEAR(GetHeadingDegrees(&m), c.degrees, 1e-3) << c.at.x << " " << c.at.y << " " << c.at.z;
    }
}

// A record file: serial, type code, the 2048-byte model field, the matrix.
std::string RecordFile(const std::string &path, const std::string &name, const std::string &folder, bool terminated)
{
    leveltest::Chunk c;
    c.u32(7).u32(kObjectAnimate);
    // The filler decides whether the strings end. With zeros, name and folder are each closed by
    // the bytes behind them; with 'x' the field holds no terminator at all, which the reader must
    // refuse.
    std::string field(kObjectRecordFileSize, terminated ? '\0' : 'x');
    field.replace(0, name.size(), name);
    // The folder has a fixed offset behind the name. Both replace calls overwrite as many
    // characters as they insert, so the field keeps its length as long as the strings fit.
    field.replace(kObjectNameSize, folder.size(), folder);
    c.bytes(leveltest::Bytes(field.begin(), field.end()));
    // Right, up, at and position, each written as three floats and a zero word, 16 bytes a row.
    // The position 5, 6, 7 is what a loaded record must bring back.
    const float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 0}};
    for (const auto &r : rows)
        c.f32(r[0]).f32(r[1]).f32(r[2]).u32(0);
    leveltest::WriteFile(path, c.v);
    return path;
}

TEST_F(Level, RecordsNameModelsInsideTheLevelOnly)
{
    WriteMainWorld();
    leveltest::WriteModel(LevelPath("Objects/lamp.dff"));
    // This file is really there, so a refusal of its own folder is due to where it lies and not to
    // a missing model.
    leveltest::WriteModel(root + "Levels/outside.dff");
    SCENE scene;
    ASSERT_EQ(scene.Create(LevelFolder().c_str(), 0, 0, 0, 0, 0, nullptr, 1), 1);
    const std::string objects = LevelFolder() + "Objects\\";
    // Reading and loading fail separately. A path out of the level still reads well and is refused
    // by LoadRecord, whether the step up is in the name or in the folder. An unterminated field is
    // already refused by ReadObjectRecord.
    struct Case
    {
        std::string name, folder;
        bool terminated;
        int32_t read, loaded;
    } cases[] = {
        {"lamp.dff", objects, true, 1, 1},
        {"..\\outside.dff", objects, true, 1, 0},
        {"outside.dff", root + "Levels\\", true, 1, 0},
        {"outside.dff", LevelFolder() + "..\\", true, 1, 0},
        {"lamp.dff", objects, false, 0, 0},
    };
    for (const Case &c : cases)
    {
        FILE *f = std::fopen(RecordFile(root + "record.bin", c.name, c.folder, c.terminated).c_str(), "rb");
        ObjectRecord record;
        EXPECT_EQ(ReadObjectRecord(f, &record), c.read) << c.name << " in " << c.folder;
        std::fclose(f);
        // A record that failed to read must not reach LoadRecord, as its strings may have no end.
        if (!c.read)
            continue;
        OBJECT *o = new OBJECT(&scene);
        EXPECT_EQ(o->LoadRecord(&record, 0), c.loaded) << c.name << " in " << c.folder;
        if (c.loaded)
        {
            // The file's serial replaces the one the constructor gave.
            EXPECT_EQ(o->serial, 7);
            EXPECT_EQ(o->typeCode, kObjectAnimate);
            EXPECT_FLOAT_EQ(VnFrameGetMatrix(o->frame)->pos.z, 7.0f);
        }
        // The caller keeps the object after a failed load as well, so it is deleted in both cases.
        delete o;
    }
}

TEST_F(Level, ReplayFramesRoundTripAndAShortReadReturnsItsCount)
{
    leveltest::WriteModel(root + "box.dff");
    OBJECT o(nullptr);
    ASSERT_EQ(o.Create((root + "box.dff").c_str()), 1);
    o.typeCode = kObjectCar;
    VnFrameGetMatrix(o.frame)->pos = {1, 2, 3};
    FILE *f = std::tmpfile();
    ASSERT_EQ(o.ReplayRecord(f, 42), 1);
    // An 8-byte header comes before the frame data in the file.
    EXPECT_EQ(std::ftell(f), 8 + kReplayFrameSize);
    // A known starting place, so that the blend below has a result that can be worked out.
    VnFrameGetMatrix(o.frame)->pos = {0, 0, 0};
    // ReplayPlay reads the frame data only, so the header has to be skipped first.
    std::fseek(f, 8, SEEK_SET);
    // Played at 0.5, the object goes halfway from where it is to the recorded place: y runs from 0
    // towards 2 and ends at 1.
    EXPECT_EQ(o.ReplayPlay(f, 0, 1, 0.5f), kReplayFrameSize);
    EXPECT_FLOAT_EQ(VnFrameGetMatrix(o.frame)->pos.y, 1.0f);
    EXPECT_EQ(o.HasMoved(0.5f), 1);
    // The first play used up the file, so this one reads nothing, returns 0 and logs the error.
    EXPECT_EQ(o.ReplayPlay(f, 0, 0, 0), 0);
    EXPECT_TRUE(Logged("ERROR::REPLAY::Play: Could not read Object Frame"));
    std::fclose(f);
    o.typeCode = kObjectTrigger;
    // A trigger does not count as moved even with a threshold of 0, where the same object as a car
    // did with 0.5.
    EXPECT_EQ(o.HasMoved(0.0f), 0);
}

TEST_F(Level, TaggedAtomicsReachTheEffectHooks)
{
    // Static, so that the hooks below can reach them without captures; cleared because statics
    // outlive a run of the test.
    static std::vector<int32_t> kinds;
    static int coronas = 0;
    kinds.clear();
    coronas = 0;
    Hooks().addLevelEmitter = [](int32_t kind, VpAtomic *, OBJECT *, int32_t) { kinds.push_back(kind); };
    Hooks().createWorldCoronas = [](VpAtomic *, int32_t *, const char *, const char *, OBJECT *) { ++coronas; };
    // Upper case, mixed case and trailing digits must all still match. The first tag goes to the
    // corona hook, the next four to the emitter hook as 38, 43, 42 and 44 in that order, and
    // "window" matches neither and is only logged.
    const char *tags[] = {"Corona01", "HYDRANT", "smoke2", "Flame", "torch", "window"};
    for (const char *tag : tags)
    {
        leveltest::ModelSpec m;
        m.userData = {tag};
        leveltest::WriteModel(root + "tagged.dff", m);
        OBJECT o(nullptr);
        // Create itself walks the tagged atomics, so the hooks have fired by the time it returns.
        ASSERT_EQ(o.Create((root + "tagged.dff").c_str()), 1);
    }
    EXPECT_EQ(coronas, 1);
    EXPECT_EQ(kinds, (std::vector<int32_t>{38, 43, 42, 44}));
    EXPECT_TRUE(Logged("Named world atomic found w/o emitter or corona tag: window"));
}

TEST_F(Level, TheCacheSharesModelsByNameAndFolderAndCachesNoFailure)
{
    // Two folders with a model of the same name: the name alone must not be enough to share a
    // record.
    const std::string a = root + "Models/Objects/", b = root + "Other/";
    leveltest::WriteModel(a + "crate.dff");
    leveltest::WriteModel(b + "crate.dff");
    CachedModel *first = GetCachedModel("crate");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first->folder), std::string(manager->modelsFolder) + "\\Objects\\");
    // Asking with the folder spelled out finds the record that the short form made, so both give
    // the same pointer.
    EXPECT_EQ(GetCachedModelInFolder("crate", first->folder), first);
    CachedModel *other = GetCachedModelInFolder("crate", b.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(CachedModelCount(), 2);

    // A missing model is tried again each time and never cached.
    EXPECT_EQ(GetCachedModelInFolder("missing", b.c_str()), nullptr);
    // The file appears only after the failed lookup. Had the failure been cached, the next call
    // would still give null.
    leveltest::WriteModel(b + "missing.dff");
    EXPECT_NE(GetCachedModelInFolder("missing", b.c_str()), nullptr);
    // The two crates and "missing"; the failed first try left no record.
    EXPECT_EQ(CachedModelCount(), 3);
    EXPECT_EQ(GetCachedModelInFolder("..\\crate", b.c_str()), nullptr);

    // An index of 8 or -1 and a null model must each give null.
    EXPECT_EQ(GetCachedModelAnim(first, "walk.anm", 8), nullptr);
    EXPECT_EQ(GetCachedModelAnim(first, "walk.anm", -1), nullptr);
    EXPECT_EQ(GetCachedModelAnim(nullptr, "walk.anm", 0), nullptr);

    // A record the cache cannot keep fails and frees its model.
    const long live = worldtest::Live();
    // Three records are held already, so the next model finds no room. The live count taken before
    // must be the same afterwards, which shows that nothing of the fourth model was left behind.
    SetModelCacheLimit(3);
    leveltest::WriteModel(b + "fourth.dff");
    EXPECT_EQ(GetCachedModelInFolder("fourth", b.c_str()), nullptr);
    EXPECT_EQ(worldtest::Live(), live);
    SetModelCacheLimit(-1);

    // This empties the model cache too, so first and other must not be used from here on.
    DestroyAllObjects();
    EXPECT_EQ(CachedModelCount(), 0);
    // The cache works again after being emptied: the model is loaded anew and counted as the first
    // record.
    EXPECT_NE(GetCachedModelInFolder("crate", b.c_str()), nullptr);
    EXPECT_EQ(CachedModelCount(), 1);
}
} // namespace
