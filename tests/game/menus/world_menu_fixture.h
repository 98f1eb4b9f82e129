// A started engine with the world and collision plug-ins (what the camera
// functions and the menus' shared scene need), a scratch folder that is the
// current directory, and a manager of an 800 x 600 screen whose folders lie
// in it. Nothing is drawn: the menus' pictures are not there.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "framework/Manager.h"
#include "framework/base/Log.h"
#include "menus/MenuCommon.h"
#include "platform/win_test_support.h"
#include "tests/vnsdk/collision_world.h"
#include "tests/vnsdk/world_test_engine.h"

namespace menutest
{
class WorldMenus : public worldtest::WorldEngine
{
  protected:
    wintest::TempDir dir;
    char oldDir[4096] = {};
    MANAGER *manager = nullptr;

    void RegisterPlugins() override { ASSERT_TRUE(VpCollisionPluginAttach()); }
    void SetUp() override
    {
        WorldEngine::SetUp();
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
        LogInit();
        manager = new MANAGER();
        g_manager = manager;
        manager->screenWidth = 800;
        manager->screenHeight = 600;
        for (auto [out, name] : {std::pair<char *, const char *>{manager->texturesFolder, "Textures"},
                                 {manager->dataFolder, "Data"}, {manager->saveFolder, "Save"}})
        {
            std::filesystem::create_directories(dir / name);
            std::snprintf(out, kManagerFolder, "%s", (dir / name).c_str());
        }
    }
    void TearDown() override
    {
        DeleteMenuScene();
        delete manager;
        g_manager = nullptr;
        EXPECT_EQ(chdir(oldDir), 0);
        WorldEngine::TearDown();
    }
    std::string Log() const { return wintest::ReadFile(dir / "Quorvane.log"); }
};
} // namespace menutest
