// The scene: the empty world of menus, the level's worlds and their boxes,
// far clip by detail level, fog and clear colours from Level.dat and the fog
// fade, a device without fog, objects loaded with the level, and a level
// destroyed without leaving engine blocks behind.
#include <cmath>

#include "framework/AlphaAtomics.h"
#include "framework/LevelObjects.h"
#include "tests/framework/level_support.h"
#include "tests/framework/mode_support.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
using leveltest::Level;

// The box is compared corner by corner: sup holds the largest coordinates and inf the smallest.
// The arrays come in the same order, maximum first, so swapping them at a call would fail on any
// box that is not flat.
void ExpectBox(const VnBBox &box, const float boxMax[3], const float boxMin[3])
{
    EXPECT_FLOAT_EQ(box.sup.x, boxMax[0]);
    EXPECT_FLOAT_EQ(box.sup.y, boxMax[1]);
    EXPECT_FLOAT_EQ(box.sup.z, boxMax[2]);
    EXPECT_FLOAT_EQ(box.inf.x, boxMin[0]);
    EXPECT_FLOAT_EQ(box.inf.y, boxMin[1]);
    EXPECT_FLOAT_EQ(box.inf.z, boxMin[2]);
}

// Adds up the triangles of the world's sectors. The lambda captures nothing, so that it converts
// to the plain callback pointer, and the running total travels through the data pointer instead.
int TriangleCount(VpWorld *world)
{
    int n = 0;
    VpWorldForAllWorldSectors(
        world,
        [](VpWorldSector *s, void *d) {
            *static_cast<int *>(d) += s->numTriangles;
            return s;
        },
        &n);
    return n;
}

// A null folder is a valid request, not a failure: Create returns 1 and builds a world to stand in
// for the level. The third argument asks for physics, and physicsOn must still come out 0, with no
// universe made.
TEST_F(Level, NoLevelFolderGivesAnEmptyWorldOfHundredWithoutPhysicsFogOrObjects)
{
    SCENE scene;
    // Physics asked for, but there is no landscape to stand on.
    ASSERT_EQ(scene.Create(nullptr, 0, 1, 0, 0, 0, nullptr, 1), 1);
    ASSERT_NE(scene.world, nullptr);
    const float boxMax[3] = {100, 100, 100}, boxMin[3] = {-100, -100, -100};
    ExpectBox(scene.world->boundingBox, boxMax, boxMin);
    EXPECT_EQ(TriangleCount(scene.world), 0);
    EXPECT_EQ(scene.noLevel, 1);
    EXPECT_EQ(scene.physicsOn, 0);
    EXPECT_EQ(scene.physics.universe, nullptr);
    EXPECT_EQ(scene.fogOn, 0);
    EXPECT_EQ(scene.worldHasPVS, 0);
    EXPECT_EQ(AllObjects().count, 0);
    EXPECT_EQ(scene.backdropWorld, nullptr);
    EXPECT_EQ(scene.trapWorld, nullptr);
    ASSERT_NE(scene.camera, nullptr);
    EXPECT_EQ(VnCameraGetWorld(scene.camera), scene.world);
    EXPECT_EQ(scene.Render(0.01f, 1), 1);
    // Destroy is called by hand so that the cleared pointers and the block count can be read while
    // the scene still exists. The destructor runs afterwards on a scene that has already been
    // destroyed.
    scene.Destroy();
    EXPECT_EQ(scene.world, nullptr);
    EXPECT_EQ(scene.camera, nullptr);
    EXPECT_EQ(worldtest::Live(), liveAtStart);
}

// The three worlds have different boxes, so the numbers tell which one was used: the trap world
// reaches 30 in x, the main world 50 and the backdrop file 500.
TEST_F(Level, TrapWorldGivesTheBoxAndSwitchesTheBackdropOff)
{
    WriteMainWorld();
    const float trapMax[3] = {30, 10, 30}, trapMin[3] = {-30, -2, -30};
    WriteWorld("trap.bsp", trapMax, trapMin);
    const float backMax[3] = {500, 50, 500}, backMin[3] = {-500, 0, -500};
    WriteWorld("backdrop.bsp", backMax, backMin);
    SCENE scene;
    // The second argument asks for the backdrop, and its file is there, so a null backdropWorld
    // below can come only from the trap world taking precedence.
    ASSERT_EQ(scene.Create(LevelFolder().c_str(), 1, 0, 0, 0, 0, nullptr, 1), 1);
    ASSERT_NE(scene.trapWorld, nullptr);
    EXPECT_EQ(scene.backdropWorld, nullptr);
    EXPECT_EQ(scene.backdropOn, 0);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_FLOAT_EQ(scene.worldBoxMax[k], trapMax[k]);
        EXPECT_FLOAT_EQ(scene.worldBoxMin[k], trapMin[k]);
    }
    // The trap world is drawn as a green debug overlay.
    const VpMaterial *m = VpMaterialListGetMaterial(&scene.trapWorld->matList, 0);
    EXPECT_EQ(m->color.red, 0);
    EXPECT_EQ(m->color.green, 255);
    EXPECT_EQ(m->color.blue, 0);
    // Create alone does not settle whether the overlay is drawn, so the test turns it on before
    // rendering. The camera must be back in the main world afterwards, whatever worlds it was lent
    // to during the frame.
    scene.trapVisible = 1;
    EXPECT_EQ(scene.Render(0.01f, 1), 1);
    EXPECT_EQ(VnCameraGetWorld(scene.camera), scene.world);
}

// A missing backdrop file is not an error. An empty world takes its place with the box of the main
// world, x and z from -50 to 50 and y from 0 to 20, so the backdrop pass still has a world to
// draw.
TEST_F(Level, MissingBackdropGivesAnEmptyOneOverTheWorldBox)
{
    WriteMainWorld();
    SCENE scene;
    ASSERT_EQ(scene.Create(LevelFolder().c_str(), 1, 0, 0, 0, 0, nullptr, 1), 1);
    ASSERT_NE(scene.backdropWorld, nullptr);
    EXPECT_EQ(TriangleCount(scene.backdropWorld), 0);
    const float boxMax[3] = {50, 20, 50}, boxMin[3] = {-50, 0, -50};
    ExpectBox(scene.backdropWorld->boundingBox, boxMax, boxMin);
    EXPECT_TRUE(Logged("Created Backdrop"));
    // The backdrop pass runs and hands the camera back to the main world.
    EXPECT_EQ(scene.Render(0.01f, 1), 1);
    EXPECT_EQ(VnCameraGetWorld(scene.camera), scene.world);
    EXPECT_EQ(scene.firstRender, 0);
}

// No frame is rendered here, so the native flags cannot come from ordinary drawing. The camera's
// world is checked because a camera left in the backdrop would draw the wrong world in the next
// frame.
TEST_F(Level, PreInstancingInstancesTheMainWorldAndTheBackdropAndHandsTheCameraBack)
{
    WriteMainWorld();
    SCENE scene;
    ASSERT_EQ(scene.Create(LevelFolder().c_str(), 1, 0, 0, 0, 0, nullptr, 1), 1);
    ASSERT_NE(scene.backdropWorld, nullptr);
    EXPECT_EQ(scene.PreInstanceWorlds(), 1);
    EXPECT_TRUE(scene.world->flags & vpGEOMETRYNATIVE);
    EXPECT_TRUE(scene.backdropWorld->flags & vpGEOMETRYNATIVE);
    EXPECT_EQ(VnCameraGetWorld(scene.camera), scene.world);
}

// Unlike a missing backdrop, a missing main world makes Create return 0. By then spareTextures
// already exists, so a failed scene still owns something that has to be released.
TEST_F(Level, MissingMainWorldFailsAndTheDestructorFreesWhatWasMade)
{
    {
        // The inner block ends the scene's life before the live blocks are counted. Counting
        // inside it would include what the destructor has yet to free.
        SCENE scene;
        EXPECT_EQ(scene.Create(LevelFolder().c_str(), 1, 1, 0, 0, 0, nullptr, 1), 0);
        EXPECT_EQ(scene.world, nullptr);
        EXPECT_NE(scene.spareTextures, nullptr);
    }
    EXPECT_TRUE(Logged("ERROR::SCENE:LoadLevel: Could not create World"));
    EXPECT_EQ(worldtest::Live(), liveAtStart);
}

TEST_F(Level, FarClipFollowsTheDetailLevel)
{
    WriteMainWorld();
    // A clip of 700 in the file gives 200 at detail 0, 600 at detail 1 and the full 700 at detail
    // 2. At detail 2 a clip of 50 is raised to 100, and an empty entry gives 300.
    struct Case
    {
        int detail;
        const char *clip;
        float expected;
    } cases[] = {{0, "700", 200}, {1, "700", 600}, {2, "700", 700}, {2, "50", 100}, {2, "", 300}};
    for (const Case &c : cases)
    {
        // The detail level and Level.dat must both be set before Create, which works out farClip
        // and passes it to the camera's far plane.
        SetSceneDetailLevel(c.detail);
        leveltest::WriteText(LevelPath("Level.dat"), std::string("[General]\nClip=") + c.clip + "\n");
        SCENE scene;
        ASSERT_EQ(scene.Create(LevelFolder().c_str(), 0, 0, 0, 0, 0, nullptr, 1), 1);
        EXPECT_FLOAT_EQ(scene.farClip, c.expected) << "detail " << c.detail << " clip " << c.clip;
        EXPECT_FLOAT_EQ(scene.camera->farPlane, c.expected);
    }
}

// A fog number that is no float (1e39 is a finite double but overflows a
// float, "nan", text) takes its default with a log line.
TEST_F(Level, FogNumbersThatAreNoFloatTakeTheirDefaults)
{
    // The last row shows what is kept: a negative distance is a proper float, and 3e38 lies just
    // below the largest float of about 3.4e38. Being out of the ordinary is not enough to get the
    // default.
    const struct
    {
        const char *text;
        float distance, density;
    } cases[] = {
        {"FogDistance=1e39\nFogDensity=-1e39\n", 100.0f, 0.05f},
        {"FogDistance=nan\nFogDensity=fog\n", 100.0f, 0.05f},
        {"FogDistance=-20\nFogDensity=3e38\n", -20.0f, 3e38f},
    };
    for (const auto &c : cases)
    {
        leveltest::WriteText(LevelPath("Level.dat"), std::string("[Fog]\nOn=1\n") + c.text);
        // The reader is called directly, without a scene, so the values are seen before anything
        // else can change them.
        const LevelFog fog = ReadLevelFog(LevelPath("Level.dat").c_str());
        EXPECT_EQ(fog.on, 1) << c.text;
        EXPECT_EQ(fog.distance, c.distance) << c.text;
        EXPECT_EQ(fog.density, c.density) << c.text;
    }
}

TEST_F(Level, FogAndClearColoursComeFromLevelDatHeldToBytes)
{
    WriteMainWorld();
    leveltest::WriteText(LevelPath("Level.dat"),
                         "[General]\nClipRed=300\nClipGreen=20\nClipBlue=-5\n"
                         "[Fog]\nOn=1\nFogDistance=40.0\nFogDensity=0.02\n"
                         "FogRed=16\nFogGreen=32\nFogBlue=48\nFogAlpha=999\n");
    SCENE scene;
    ASSERT_EQ(scene.Create(LevelFolder().c_str(), 0, 0, 0, 0, 0, nullptr, 1), 1);
    EXPECT_EQ(scene.fogOn, 1);
    EXPECT_FLOAT_EQ(scene.fogDistance, 40.0f);
    EXPECT_FLOAT_EQ(scene.fogDensity, 0.02f);
    // The colour is packed as alpha, red, green, blue. The alpha of 999 is held to 255, or FF, and
    // 16, 32 and 48 become 10, 20 and 30 in hexadecimal.
    EXPECT_EQ(scene.fogColour, 0xFF102030u);
    // The clear colours are held to the same byte range: 300 becomes 255, 20 stays, and -5 becomes
    // 0. Without the limits, a cast to a byte would wrap 300 round to 44.
    EXPECT_EQ(scene.clearColour[0], 255);
    EXPECT_EQ(scene.clearColour[1], 20);
    EXPECT_EQ(scene.clearColour[2], 0);
    EXPECT_FLOAT_EQ(scene.camera->fogPlane, 40.0f);

    // The device draws fog: the first frame picks exponential fog.
    ASSERT_EQ(scene.Render(0.01f, 1), 1);
    EXPECT_EQ(scene.fogOn, 1);
    EXPECT_EQ(scene.fogTypeIndex, 1);

    // The fade reaches the level's values after its whole length.
    scene.fogFading = 1;
    scene.useFadedFog = 1;
    // Setting the remaining time to the total puts the fade at its start. The sixty updates of one
    // second that follow must outlast it, so a fadeTotal above 60 would need a longer loop.
    scene.fadeRemaining = scene.fadeTotal;
    for (int i = 0; i < 60; ++i)
        scene.Update(nullptr, 1.0f);
    EXPECT_FLOAT_EQ(scene.fadedFogDensity, 0.02f);
    EXPECT_FLOAT_EQ(scene.fadedFogDistance, 40.0f);
    EXPECT_FLOAT_EQ(scene.fadeLevel, 6.0f);

    // A fade of no length is complete at once instead of dividing by zero.
    scene.fadeTotal = 0.0f;
    scene.fadeRemaining = 0.0f;
    scene.Update(nullptr, 0.01f);
    EXPECT_FLOAT_EQ(scene.fadedFogDensity, 0.02f);
    // Zero divided by zero is NaN in floating point and raises no error by itself, so the result
    // has to be tested for being finite.
    EXPECT_TRUE(std::isfinite(scene.fadeLevel));
}

// A device whose capabilities offer neither kind of fog. Both bits are cleared because Direct3D 9
// reports vertex fog and table fog separately, and either one would still mean that fog can be
// drawn.
class LevelWithoutFog : public Level
{
  protected:
    void Configure(D3d9RecordConfig &c) override
    {
        c.adapters[0].caps.RasterCaps &= ~(D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE);
    }
};

// Until the first frame, fogOn says only what Level.dat asked for. Render is what compares it with
// the device and turns it off, so code that reads it between Create and Render still sees 1.
TEST_F(LevelWithoutFog, FogIsOffWhenTheDeviceDrawsNone)
{
    WriteMainWorld();
    leveltest::WriteText(LevelPath("Level.dat"), "[Fog]\nOn=1\n");
    SCENE scene;
    ASSERT_EQ(scene.Create(LevelFolder().c_str(), 0, 0, 0, 0, 0, nullptr, 1), 1);
    EXPECT_EQ(scene.fogOn, 1);
    ASSERT_EQ(scene.Render(0.01f, 1), 1);
    EXPECT_EQ(scene.fogOn, 0);
}

TEST_F(Level, ALevelWithPhysicsAndObjectsIsDestroyedWithoutATrace)
{
    WriteMainWorld();
    leveltest::WriteModel(LevelPath("Objects/crate.dff"));
    leveltest::WriteModel(LevelPath("Objects/sign.dff"));
    VnTexDictionary *other = VnTexDictionaryCreate(); // another mode's dictionary
    VnTexDictionarySetCurrent(other);
    // The whole life of a level sits in a lambda, so the scene is gone when the call returns and
    // the same steps can run twice. An ASSERT that fails inside it leaves the lambda alone, and
    // the checks after the call still run.
    auto level = [] (const std::string &folder) {
        SCENE scene;
        ASSERT_EQ(scene.Create(folder.c_str(), 1, 1, 0, 0, 0, nullptr, 1), 1);
        ASSERT_NE(scene.physics.universe, nullptr);
        ASSERT_NE(scene.physics.landscape, nullptr);
        EXPECT_EQ(scene.physics.landscape->triangleCount, 2);
        EXPECT_EQ(AllObjects().count, 2);
        ASSERT_NE(scene.cameraSectorData, nullptr);
        EXPECT_EQ(scene.worldSectorCount, 1);
        // The table is the game camera's own extension.
        EXPECT_EQ(VnCameraReserveSectors(scene.camera, scene.worldSectorCount), scene.cameraSectorData);
        EXPECT_EQ(VnCameraReserveSectors(scene.camera, 0), nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(scene.Step(0.01f), 1);
        EXPECT_EQ(scene.Update(nullptr, 0.02f), 1);
        EXPECT_EQ(scene.Render(0.02f, 1), 1);
        // Three steps, one update and one render leave the counter at 1: it advances with Update,
        // not with the physics steps.
        EXPECT_EQ(scene.frameCounter, 1);
    };
    // The first level warms the engine's free lists up; the second must
    // leave exactly what it found.
    level(LevelFolder());
    // The count is taken after the first level and with the other dictionary already made, so
    // neither shows up as a difference after the second.
    const long before = worldtest::Live();
    level(LevelFolder());
    EXPECT_EQ(AllObjects().count, 0);
    EXPECT_EQ(worldtest::Live(), before);
    // Only the scene's dictionaries went: the other mode's is still there.
    static VnTexDictionary *sought;
    // These are static so that the lambda can use them without capturing, which the callback's
    // plain function pointer would not allow. They are assigned separately because a static
    // initialiser runs once, and a repeated test would keep the old values.
    static bool found;
    sought = other;
    found = false;
    VnTexDictionaryForAllTexDictionaries(
        [](VnTexDictionary *d, void *) {
            // Once found is true it stays true, so dictionaries visited after the match cannot
            // reset it.
            found = found || d == sought;
            return d;
        },
        nullptr);
    EXPECT_TRUE(found);
    VnTexDictionaryDestroy(other);
}

TEST_F(Level, TheLandscapeAnswersSphereQueriesOfTheLoadedWorld)
{
    WriteMainWorld();
    SCENE scene;
    ASSERT_EQ(scene.Create(LevelFolder().c_str(), 0, 1, 0, 0, 0, nullptr, 1), 1);
    Landscape *l = scene.physics.landscape;
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->source.forSphere, nullptr);
    // The floor is two triangles that meet along a diagonal. A sphere at the centre touches both,
    // one near either opposite corner touches a single triangle, and one of radius 1 at height 10
    // stays clear of the floor and finds none.
    struct Case
    {
        float centre[3];
        float radius;
        int count;
    } cases[] = {{{0, 0.5f, 0}, 1, 2}, {{40, 0.5f, -40}, 1, 1}, {{-40, 0.5f, 40}, 1, 1}, {{0, 10, 0}, 1, 0}};
    for (const Case &c : cases)
    {
        McdUserTriangle triangles[8];
        EXPECT_EQ(LandscapeCollectTriangles(l, triangles, c.centre, c.radius, 8), c.count)
            << c.centre[0] << " " << c.centre[1] << " " << c.centre[2];
        for (int i = 0; i < c.count; ++i)
        {
            EXPECT_FLOAT_EQ((*triangles[i].normal)[1], 1.0f); // the floor faces up
            EXPECT_NE(triangles[i].triangleData, nullptr);
        }
    }
}

// Create is called twice with no Destroy between, so the second call has to clear away the first
// level itself. The first asks for a trap world, physics and an object, so that there is something
// of each to be left behind by mistake.
TEST_F(Level, ASecondCreateReplacesTheLevelBeforeIt)
{
    WriteMainWorld();
    const float trapMax[3] = {30, 10, 30}, trapMin[3] = {-30, -2, -30};
    WriteWorld("trap.bsp", trapMax, trapMin);
    leveltest::WriteModel(LevelPath("Objects/crate.dff"));
    SCENE scene;
    ASSERT_EQ(scene.Create(LevelFolder().c_str(), 1, 1, 0, 0, 0, nullptr, 1), 1);
    ASSERT_EQ(AllObjects().count, 1);
    ASSERT_EQ(scene.Create(nullptr, 0, 0, 0, 0, 0, nullptr, 1), 1);
    EXPECT_EQ(AllObjects().count, 0);
    EXPECT_EQ(scene.trapWorld, nullptr);
    EXPECT_EQ(scene.physics.universe, nullptr);
    EXPECT_EQ(scene.cameraSectorData, nullptr);
    // The half size of 100 belongs to the empty world, whereas the main world's box ends at 50, so
    // this shows that the world itself was exchanged.
    EXPECT_FLOAT_EQ(scene.world->boundingBox.sup.x, 100.0f);
}

TEST_F(Level, ObjectsInViewLieInsideTheViewRectangleAndAheadOfTheEye)
{
    leveltest::WriteModel(root + "box.dff");
    SCENE scene;
    ASSERT_EQ(scene.Create(nullptr, 0, 0, 0, 0, 0, nullptr, 1), 1);
    scene.Update(nullptr, 0.01f); // camera at the origin looking along +z
    EXPECT_FLOAT_EQ(scene.viewRect[2], 45.0f + 52.0f);
    EXPECT_FLOAT_EQ(scene.eyePoint[2], -15.0f);
    // The object is given the scene's address. Being declared after the scene, it is destroyed
    // before it, and the order must stay that way.
    OBJECT o(&scene);
    ASSERT_EQ(o.Create((root + "box.dff").c_str()), 1);
    // The object at z 100 is out because it lies past viewRect[2], which is 97, and the one at x
    // 30, z 5 is too far to the side. At z -10 it is still in front of the eye point at -15 yet
    // does not count as in view.
    struct Case
    {
        VnV3d at;
        int inView;
    } cases[] = {{{0, 0, 30}, 1}, {{0, 0, -10}, 0}, {{30, 0, 5}, 0}, {{0, 0, 100}, 0}, {{3, 0, 60}, 1}};
    for (const Case &c : cases)
    {
        // The position is written straight into the matrix, so the matrix and then the frame must
        // be told of the change. Otherwise IsInView could work from the previous place.
        VnFrameGetMatrix(o.frame)->pos = c.at;
        VnMatrixUpdate(VnFrameGetMatrix(o.frame));
        VnFrameUpdateObjects(o.frame);
        EXPECT_EQ(o.IsInView(), c.inView) << c.at.x << " " << c.at.z;
    }
    // These checks depend on the last row above, which leaves the object at (3, 0, 60). The first
    // point is 1 away, within the radius of 2, and the second is 10 away. A row added at the end
    // would change both distances.
    const float near[3] = {3, 0, 61}, far[3] = {3, 0, 70};
    EXPECT_EQ(o.IsNear(near, 2.0f), 1);
    EXPECT_EQ(o.IsNear(far, 2.0f), 0);
}

// The counter is read before each update, so seen[i] is its value after i updates. It does reach
// 30, and the next value is 1, not 0: zero appears only before the first update.
TEST_F(Level, TheFrameCounterWrapsAtThirty)
{
    SCENE scene;
    ASSERT_EQ(scene.Create(nullptr, 0, 0, 0, 0, 0, nullptr, 1), 1);
    std::vector<int> seen;
    for (int i = 0; i < 33; ++i)
    {
        seen.push_back(scene.frameCounter);
        scene.Update(nullptr, 0.01f);
    }
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[30], 30);
    EXPECT_EQ(seen[31], 1);
    EXPECT_EQ(seen[32], 2);
}

TEST_F(Level, EmptyEffectHooksAreSkippedAndFilledOnesCalled)
{
    // The hooks are plain function pointers and their lambdas cannot capture, so the counters are
    // static. They are cleared on the next line because statics outlive a single run of the test.
    static int particleSetups = 0, effectsDrawn = 0, destroyed = 0;
    particleSetups = effectsDrawn = destroyed = 0;
    Hooks().particleSetup = [](SCENE *) { ++particleSetups; };
    Hooks().renderEffects = [] { ++effectsDrawn; };
    Hooks().particleDestroyAll = [] { ++destroyed; };
    {
        // The block makes the scene's destructor run before the counts are read, so the single
        // particleDestroyAll covers the scene's whole life.
        SCENE scene;
        ASSERT_EQ(scene.Create(nullptr, 0, 0, 1, 1, 0, nullptr, 1), 1);
        EXPECT_EQ(scene.Render(0.01f, 1), 1);
        EXPECT_EQ(scene.Update(nullptr, 0.01f), 1);
    }
    EXPECT_EQ(particleSetups, 1);
    EXPECT_EQ(effectsDrawn, 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(Logged("Hooks: createMirror is empty, skipped"));
}
} // namespace

namespace
{
using leveltest::Bytes;
using leveltest::Chunk;
// The names of the passes in the order they were drawn. The render callbacks have no parameter for
// user data, so they share this list, and a test must clear it before rendering.
std::vector<std::string> passes;

// Takes the place of the sector's drawing: it notes the pass and returns the sector without
// drawing anything. The other recorders work the same way for their own pass.
VpWorldSector *RecordWorld(VpWorldSector *sector)
{
    passes.push_back("world");
    return sector;
}
VpWorldSector *RecordBackdrop(VpWorldSector *sector)
{
    passes.push_back("backdrop");
    return sector;
}
VpAtomic *RecordSky(VpAtomic *atomic)
{
    passes.push_back("sky");
    return atomic;
}
VpAtomic *RecordAlpha(VpAtomic *atomic)
{
    passes.push_back("alpha");
    return atomic;
}
// Lets one walk over a clump install any recorder. The data pointer carries the function itself,
// cast to void * and back, so whatever is passed must have the signature of an atomic render
// callback.
VpAtomic *SetCallback(VpAtomic *atomic, void *data)
{
    VpAtomicSetRenderCallBack(atomic, reinterpret_cast<VpAtomicCallBackRender>(data));
    return atomic;
}

TEST_F(Level, TheSkyBoxLoadsFromItsFolderAndStartsTheFogFade)
{
    leveltest::WriteModel(root + "Models/Skybox/dusk/SkyBox.dff");
    static int rainStarted = 0;
    rainStarted = 0;
    Hooks().startRain = [](SCENE *) { ++rainStarted; };
    SCENE scene;
    ASSERT_EQ(scene.Create(nullptr, 0, 0, 0, 0, 0, nullptr, 1), 1);
    // A name that would climb out of the sky box folder is refused, and so is a folder that does
    // not exist. Both return 0 and leave skybox null.
    EXPECT_EQ(scene.LoadSkybox("..", 0), 0);
    EXPECT_EQ(scene.LoadSkybox("night", 0), 0);
    EXPECT_TRUE(Logged("ERROR::SCENE:Could not load skybox night"));
    EXPECT_EQ(scene.skybox, nullptr);
    // This load passes 1 as its second argument, and the rain hook is counted straight after it. A
    // successful load also sets the fog fade going from level 0.
    ASSERT_EQ(scene.LoadSkybox("dusk", 1), 1);
    ASSERT_NE(scene.skybox, nullptr);
    EXPECT_EQ(rainStarted, 1);
    EXPECT_EQ(scene.fogFading, 1);
    EXPECT_FLOAT_EQ(scene.fadeLevel, 0.0f);
    // A second sky box replaces the first.
    ASSERT_EQ(scene.LoadSkybox("dusk", 0), 1);
    // The sky box follows the camera.
    VnFrame *eye = VnCameraGetFrame(scene.camera);
    VnFrameGetMatrix(eye)->pos = {3, 4, 5};
    VnMatrixUpdate(VnFrameGetMatrix(eye));
    VnFrameUpdateObjects(eye);
    ASSERT_EQ(scene.Render(0.01f, 1), 1);
    EXPECT_FLOAT_EQ(VnFrameGetMatrix(VpClumpGetFrame(scene.skybox))->pos.z, 5.0f);
}

// Draws one frame of a level with a sky box and one transparent object, with every kind of drawing
// replaced by a recorder. The tests then compare the recorded names with the order they expect.
class RenderOrder : public Level
{
  protected:
    void Run(bool backdrop)
    {
        WriteMainWorld();
        leveltest::WriteModel(LevelPath("Objects/glass.dff"));
        leveltest::WriteModel(root + "Models/Skybox/day/SkyBox.dff");
        passes.clear();
        Hooks().renderEffects = [] { passes.push_back("effects"); };
        SCENE scene;
        ASSERT_EQ(scene.Create(LevelFolder().c_str(), backdrop, 0, 1, 0, 0, nullptr, 1), 1);
        ASSERT_EQ(scene.LoadSkybox("day", 0), 1);
        // The recorders can go in only after Create and LoadSkybox, since the sky box's atomics
        // and the worlds do not exist before.
        VpClumpForAllAtomics(scene.skybox, SetCallback, reinterpret_cast<void *>(RecordSky));
        VpWorldSetSectorRenderCallBack(scene.world, RecordWorld);
        // No backdrop exists when none was asked for, hence the check. When one was, the level has
        // no backdrop file, so this is the empty world, whose sector is still drawn and therefore
        // still recorded.
        if (scene.backdropWorld)
            VpWorldSetSectorRenderCallBack(scene.backdropWorld, RecordBackdrop);
        ASSERT_EQ(AllObjects().count, 1);
        VpClump *glass = AllObjects()[0]->clump;
        VpClumpForAllAtomics(glass, SetCallback, reinterpret_cast<void *>(RecordAlpha));
        VpClumpForAllAtomics(
            glass, [](VpAtomic *a, void *) { return RegisterAlphaAtomic(a), a; }, nullptr);
        modetest::Journal journal;
        modetest::RecordingMode mode(&journal, "game", kModeActive, 0, manager);
        mode.scene = &scene;
        ASSERT_EQ(manager->PushMode(&mode), 1);
        // The camera stands back from the model at the origin, looking at it.
        VnFrame *eye = VnCameraGetFrame(scene.camera);
        VnFrameGetMatrix(eye)->pos = {0, 1, -10};
        VnMatrixUpdate(VnFrameGetMatrix(eye));
        VnFrameUpdateObjects(eye);
        EXPECT_EQ(scene.Render(0.01f, 1), 1);
        // The mode is a local object, so the manager must drop its pointer before the function
        // returns and the mode is destroyed.
        manager->ForgetMode(&mode);
    }
};

TEST_F(Level, AWorldWithVisibilityDataIsDrawnThroughTheHookAndUnhookedAfter)
{
    // One sector (id 0) whose bits say whether it sees itself; the world
    // announces one sector.
    for (const unsigned bits : {0x01u, 0x00u})
    {
        // The last byte holds the visibility bits, and bit 0 stands for sector 0. With 0x01 the
        // sector sees itself and is drawn once; with 0x00 it is left out even though the camera
        // stands in it.
        const Bytes sector = Chunk().chunk(vpIDPVS, Chunk().u32(0).u32(1).u32(0).u8(bits).v).v;
        const Bytes pvs = Chunk().chunk(vpIDPVS, Chunk().u32(1).u32(1).v).v;
        const float boxMax[3] = {50, 20, 50}, boxMin[3] = {-50, 0, -50};
        leveltest::WriteFile(LevelPath("world.bsp"), leveltest::WorldBytes(boxMax, boxMin, {1, 2, 3, 255}, sector, pvs));
        SCENE scene;
        ASSERT_EQ(scene.Create(LevelFolder().c_str(), 0, 0, 0, 0, 0, nullptr, 1), 1);
        EXPECT_EQ(scene.worldHasPVS, 1);
        passes.clear();
        VpWorldSetSectorRenderCallBack(scene.world, RecordWorld);
        VnFrame *eye = VnCameraGetFrame(scene.camera);
        // The point (0, 1, -10) lies inside the world's box, so the camera is in the one sector
        // and that sector's bits decide what is drawn.
        VnFrameGetMatrix(eye)->pos = {0, 1, -10};
        VnMatrixUpdate(VnFrameGetMatrix(eye));
        VnFrameUpdateObjects(eye);
        ASSERT_EQ(scene.Render(0.01f, 1), 1);
        EXPECT_EQ(passes.size(), bits ? 1u : 0u) << "bits " << bits;
        // Drawing by visibility puts a callback of its own in the world for the frame. The
        // recorder must be back afterwards, or the hook would stay in place after the pass that
        // needed it.
        EXPECT_EQ(VpWorldGetSectorRenderCallBack(scene.world), RecordWorld);
    }
    EXPECT_TRUE(Logged("World has PVS"));
}

// Transparent objects come after the world because they blend with what is already in the frame
// buffer. The sky opens the backdrop pass and must not be drawn again in the main one.
TEST_F(RenderOrder, BackdropPassWithTheSkyThenTheWorldThenTransparentsThenEffects)
{
    Run(true);
    EXPECT_EQ(passes, (std::vector<std::string>{"sky", "backdrop", "world", "alpha", "effects"}));
}

// With no backdrop pass to carry it, the sky moves to the start of the main pass, and the rest of
// the order stays the same.
TEST_F(RenderOrder, WithoutBackdropTheMainPassDrawsTheSky)
{
    Run(false);
    EXPECT_EQ(passes, (std::vector<std::string>{"sky", "world", "alpha", "effects"}));
}
} // namespace
