// The sun's model light and a dynamic light on the OpenGL backend (headless
// llvmpipe), read back: a lit white box under the model ambient light alone
// shows its colour, and a red point light raises the red of the lit ground
// under it only while its switch is set, leaving ground beyond its radius
// as it was.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "effects/DynamicLights.h"
#include "effects/Sun.h"
#include "framework/Scene.h"
#include "tests/vnsdk/world_gl_test_engine.h"
#include "tests/vnsdk/world_pipeline_support.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/world/baclump.h"

namespace
{
using namespace worldgltest;

// Fixture for tests that draw a scene and compare single pixels. Each test runs inside its own
// fresh temporary folder as working directory, and the process's former directory comes back
// afterwards, so tests leave neither files nor a changed directory behind.
class LightsGl : public GlWorldEngine
{
  protected:
    void SetUp() override
    {
        GlWorldEngine::SetUp();
        // A writable array, not a string constant, because mkdtemp replaces the six X's in place
        // with the name it made.
        char pattern[] = "/tmp/qvlightsglXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = std::string(pattern) + "/";
        // Saved before the chdir below. If an earlier step fails, oldDir stays empty, which
        // TearDown reads as nothing to go back to.
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_EQ(chdir(folder.c_str()), 0);
    }
    void TearDown() override
    {
        if (oldDir[0])
        {
            // Leave the temporary folder before it is deleted, so the process does not stay in a
            // directory that no longer exists.
            EXPECT_EQ(chdir(oldDir), 0);
        }
        std::filesystem::remove_all(folder);
        GlWorldEngine::TearDown();
    }
    // A lit white ground at y = 0 over x, z in -30..30, in cells of 1 so
    // that a point light's falloff shows at the vertices.
    static VpWorld *LitGround()
    {
        pipetest::OneSectorWorld w;
        w.format = vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT;
        // 60 cells a side need 61 x 61 = 3721 vertices, so the highest index, 3720, fits the
        // 16-bit triangle indices.
        const int n = 60;
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x)
                w.vertices.push_back(
                    {{float(x - 30), 0, float(z - 30)}, {0, 1, 0}, {255, 255, 255, 255}, {0, 0}});
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
            {
                // Corners of one cell, with rows 61 vertices apart: for z = 1, x = 2 they are a =
                // 63, b = 64, c = 124, d = 125.
                const VnUInt16 a = VnUInt16(z * (n + 1) + x), b = VnUInt16(a + 1),
                               c = VnUInt16(a + n + 1), d = VnUInt16(c + 1);
                // Both triangles are wound so that the cross product of their edges points up, in
                // agreement with the vertex normals (0, 1, 0).
                w.triangles.push_back({{a, d, b}, 0});
                w.triangles.push_back({{a, c, d}, 0});
            }
        VpWorld *world = pipetest::ReadWorld(w);
        // Lit in full by ambient and diffuse light.
        for (VnInt32 i = 0; world && i < world->matList.numMaterials; ++i)
            world->matList.materials[i]->surfaceProps = {1, 0, 1};
        return world;
    }
    // Renders a whole new frame and returns the pixel at (x, y), so a change to the lights shows
    // from the next call on. A null clump draws the ground alone.
    Rgb Draw(VnCamera *camera, VpWorld *world, VpClump *clump, int x, int y)
    {
        // Blue rather than black, so that unlit ground, expected as (0, 0, 0), cannot be mistaken
        // for a spot where nothing was drawn.
        const VnRGBA background = {0, 0, 90, 255};
        EXPECT_NE(VnCameraClear(camera, const_cast<VnRGBA *>(&background),
                                vnCAMERACLEARIMAGE | vnCAMERACLEARZ),
                  nullptr);
        EXPECT_NE(VnCameraBeginUpdate(camera), nullptr);
        VpWorldRender(world);
        if (clump)
            VpClumpRender(clump);
        VnCameraEndUpdate(camera);
        const VnUInt8 *pixels = VnRasterLock(camera->frameBuffer, 0, vnRASTERLOCKREAD);
        EXPECT_NE(pixels, nullptr);
        const Rgb rgb = pixels ? PixelAt(camera->frameBuffer, pixels, x, y) : Rgb{-1, -1, -1};
        VnRasterUnlock(camera->frameBuffer);
        return rgb;
    }
    // A 16-bit frame buffer may hold only five bits a channel, in steps of 255 / 31, about 8.2; 9
    // allows for one such step.
    int Tolerance(const VnCamera *camera) const { return camera->frameBuffer->depth == 16 ? 9 : 2; }

    std::string folder;
    char oldDir[4096] = "";
};

TEST_F(LightsGl, TheModelAmbientLightAloneLightsALitBoxAndNotTheGround)
{
    if (!started)
        GTEST_SKIP() << "no OpenGL device here";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the sun is lit. Only the model ambient section is switched on.
    std::ofstream(folder + "Level.dat")
        << "[Ambient]\nAmbientOn=0\n[AmbientBD]\nAmbientOn=0\n"
           "[AmbientDff]\nAmbientOn=1\nRed=0.5\nGreen=0.5\nBlue=0.5\n";
    VpWorld *world = LitGround();
    ASSERT_NE(world, nullptr);
    VnCamera *camera = MakeCamera({0, 1, -5});
    VpWorldAddCamera(world, camera);
    SCENE scene;
    scene.world = world;
    scene.camera = camera;
    std::snprintf(scene.levelDat, sizeof scene.levelDat, "%sLevel.dat", folder.c_str());
    std::snprintf(scene.levelFolder, sizeof scene.levelFolder, "%s", folder.c_str());
    ASSERT_EQ(CreateSun(), 1);
    ASSERT_EQ(IgniteSun(&scene), 1);
    ASSERT_NE(TheSun->AmbientDff, nullptr);

    VpMaterial *white = pipetest::ColouredMaterial({255, 255, 255, 255});
    VpGeometry *g = worldtest::MakeBox(vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT |
                                           vpGEOMETRYMODULATEMATERIALCOLOR,
                                       white, white);
    ASSERT_NE(g, nullptr);
    VpClump *box = VpAtomicGetClump(pipetest::AtomicInNewClump(g));
    VnFrame *f = VpClumpGetFrame(box);
    f->modelling.pos = {0, 1, 0};
    f->modelling.flags = 0;
    VnFrameUpdateObjects(f);
    VnRenderStateSet(vnRSCULLMODE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));
    // Half ambient on white: 0.5 x 255 = 127.5, rounded to 128.
    ExpectNear(Draw(camera, world, box, 400, 300), {128, 128, 128}, Tolerance(camera));
    // The ground is lit by world lights only: black under this one.
    ExpectNear(Draw(camera, world, box, 400, 590), {0, 0, 0}, Tolerance(camera));

    DestroySun();
    VpClumpDestroy(box);
    VpMaterialDestroy(white);
    // The scene is a local that outlives the world and camera destroyed below, so its pointers to
    // them are cleared first.
    scene.world = nullptr;
    scene.camera = nullptr;
    VpWorldRemoveCamera(world, camera);
    DestroyCamera(camera);
    VpWorldDestroy(world);
}

TEST_F(LightsGl, ARedDynamicLightRaisesTheRedOfTheGroundBelowItWhileSwitchedOn)
{
    if (!started)
        GTEST_SKIP() << "no OpenGL device here";
    VpWorld *world = LitGround();
    ASSERT_NE(world, nullptr);
    // Looking straight down from 30 above, 30 units to either side in view.
    VnCamera *camera = MakeCamera({0, 30, 0});
    // At 30 above the ground this window spans 30 units to either side and 22.5 up and down, so
    // 800 x 600 pixels show 400 / 30 = 13.3 pixels a unit in both directions.
    const VnV2d window = {1.0f, 0.75f};
    VnCameraSetViewWindow(camera, &window);
    VnFrame *cf = VnCameraGetFrame(camera);
    cf->modelling.right = {1, 0, 0};
    cf->modelling.up = {0, 0, 1};
    cf->modelling.at = {0, -1, 0};
    cf->modelling.flags = 0;
    VnFrameUpdateObjects(cf);
    VpWorldAddCamera(world, camera);
    // Gives the ground a base level of 0.3 x 255 = 76.5, read back as 77.
    VpLight *ambient = AddLight(world, vpLIGHTAMBIENT, {0.3f, 0.3f, 0.3f, 1}, nullptr);

    SCENE scene;
    scene.world = world;
    DynamicLights lights(&scene);
    VnFrame *owner = VnFrameCreate();
    owner->modelling.pos = {0, 5, 0};
    owner->modelling.flags = 0;
    VnFrameUpdateObjects(owner);
    int32_t beacon = 0;
    const VnRGBAReal red = {1, 0, 0, 1};
    // The light gets the address of beacon, not its value, so later writes to the variable act as
    // its switch; it starts at 0, off.
    ASSERT_EQ(lights.AddLight(owner, &red, &beacon, 0), 1);

    VnRenderStateSet(vnRSCULLMODE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));
    // 20 units from the light is 400 x 20 / 30 pixels from the centre.
    const int far = 400 + 267;
    // Baselines with the switch off; the later readings are compared with these.
    const Rgb below = Draw(camera, world, nullptr, 400, 300),
              away = Draw(camera, world, nullptr, far, 300);
    ExpectNear(below, {77, 77, 77}, Tolerance(camera));
    ExpectNear(away, {77, 77, 77}, Tolerance(camera));

    beacon = 1;
    // The new switch value reaches the light through Update, so this has to come before the next
    // Draw.
    lights.Update(0.02f);
    const Rgb lit = Draw(camera, world, nullptr, 400, 300);
    // The light is pure red, so only red may climb, from about 77 to above 137, while green and
    // blue stay at the baseline.
    EXPECT_GT(lit.r, below.r + 60);
    EXPECT_NEAR(lit.g, below.g, Tolerance(camera));
    EXPECT_NEAR(lit.b, below.b, Tolerance(camera));
    ExpectNear(Draw(camera, world, nullptr, far, 300), away, Tolerance(camera));

    beacon = 0;
    lights.Update(0.02f);
    // Back at the baseline: nothing of the red light lingers after it is switched off.
    ExpectNear(Draw(camera, world, nullptr, 400, 300), below, Tolerance(camera));

    // The light is tied to this frame, so it is dropped before the frame is destroyed.
    lights.ForgetOwner(owner);
    VnFrameDestroy(owner);
    VpWorldRemoveLight(world, ambient);
    VpLightDestroy(ambient);
    VpWorldRemoveCamera(world, camera);
    DestroyCamera(camera);
    scene.world = nullptr;
    VpWorldDestroy(world);
}
} // namespace
