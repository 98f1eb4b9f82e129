// The game's scene on the generated level: the world, dictionary, fog and
// clip of its Level.dat, the physics landscape and the sky box, then a
// rendered frame (the sky box's animation is read in the model test: the
// scene reaches animations through functions the game fills).
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/tools/generated_level_support.h"

namespace
{
using qvdatatest::GeneratedLevel;
using qvdatatest::Sample;

class QvdataScene : public GeneratedLevel
{
};

TEST_F(QvdataScene, TheSceneLoadsTheLevelItsPhysicsAndTheSky)
{
    const std::string folder = Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName) + "\\";
    SCENE scene;
    ASSERT_EQ(scene.Create(folder.c_str(), 1, 1, 0, 0, 0, nullptr, 1), 1);
    ASSERT_NE(scene.world, nullptr);
    EXPECT_NE(scene.levelTextures, nullptr);
    EXPECT_GE(scene.worldSectorCount, 8);
    EXPECT_EQ(scene.fogOn, 1);
    EXPECT_FLOAT_EQ(scene.farClip, 450.0f);
    EXPECT_NE(scene.physics.landscape, nullptr);
    ASSERT_EQ(scene.LoadSkybox("Day", 0), 1);
    ASSERT_NE(scene.skybox, nullptr);
    ASSERT_EQ(scene.Render(0.02f, 1), 1);
    EXPECT_FALSE(Logged("ERROR"));
}
} // namespace
