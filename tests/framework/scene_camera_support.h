// A scene over the level fixture that takes its cameras from camera
// functions of its own camera.ini (the program's, through g_camFunctions),
// and a way to give it a world of triangles with collision trees.
#pragma once

#include <string>
#include <vector>

#include "framework/CamFunctions.h"
#include "tests/framework/level_support.h"
#include "tests/vnsdk/collision_world.h"
#include "vnsdk/world/bawrldob.h"

namespace leveltest
{
class SceneWithCameras : public Level
{
  protected:
    // Writes camera.ini, loads it (`records` sections expected) and creates
    // the scene without a level (with the extra effects when asked).
    void StartScene(const std::string &ini, int32_t records, int32_t effects = 0)
    {
        WriteText(root + "Camera.ini", ini);
        cams = new CamFunctions();
        g_camFunctions = cams;
        cams->LoadCameras("");
        ASSERT_EQ(cams->GetCameraCount(), records);
        ASSERT_EQ(scene.Create(nullptr, 0, 0, 0, effects, 0, nullptr, 1), 1);
    }
    void TearDown() override
    {
        scene.Destroy();
        g_camFunctions = nullptr;
        delete cams;
        Level::TearDown();
    }
    // The triangles, with their collision trees, in place of the empty world.
    void UseWorld(const std::vector<colltest::Tri> &tris)
    {
        VpWorld *w = colltest::ReadWorld(colltest::WorldChunk(tris, 0));
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(colltest::BuildSectorTrees(w, 4));
        VpWorldRemoveCamera(scene.world, scene.camera);
        VpWorldDestroy(scene.world);
        scene.world = w;
        VpWorldAddCamera(w, scene.camera);
    }

    CamFunctions *cams = nullptr;
    SCENE scene;
};
} // namespace leveltest
