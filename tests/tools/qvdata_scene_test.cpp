// The game's scene on the generated level: the world, dictionary, fog and
// clip of its Level.dat, the physics landscape and the sky box, then a
// rendered frame (the sky box's animation is read in the model test: the
// scene reaches animations through functions the game fills).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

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
TEST_F(QvdataScene, TheLevelsPlainObjectsStandOnItsStreetsAtEveryDetailLevel)
{
    const std::string folder = Sample().Path(qvdata::LevelPath("")) + "\\";
    for (int32_t detail : {0, 2})
    {
        SCOPED_TRACE(detail);
        g_detailLevel = detail;
        SCENE scene;
        ASSERT_EQ(scene.Create(folder.c_str(), 1, 1, 0, 0, 0, nullptr, 1), 1);
        EXPECT_FALSE(Logged("Could not find any Models"));
        // One plain object per generated file, at the place its frame gives,
        // with a probe dropped onto its spot.
        std::vector<OBJECT *> plain;
        std::vector<MdtBodyID> probes;
        std::vector<float> standing;
        for (int32_t i = 0; i < AllObjects().count; ++i)
            if (AllObjects()[i]->typeCode == kObjectPlain)
                plain.push_back(AllObjects()[i]);
        ASSERT_EQ(plain.size(), qvdata::LevelObjects().size());
        McdGeometryID probeBox = McdBoxCreate(scene.physics.framework, 0.2f, 0.2f, 0.2f);
        for (const qvdata::LevelObject &o : qvdata::LevelObjects())
        {
            const std::string file = std::string(o.file) + ".dff";
            OBJECT *found = nullptr;
            for (OBJECT *p : plain)
            {
                const size_t n = std::strlen(p->name);
                if (n >= file.size() && file == p->name + n - file.size())
                    found = p;
            }
            ASSERT_NE(found, nullptr) << file;
            const VnV3d at = VnFrameGetMatrix(found->frame)->pos;
            EXPECT_NEAR(at.x, o.x, 1e-3) << file;
            EXPECT_NEAR(at.z, o.z, 1e-3) << file;
            MdtBodyID probe = MdtBodyCreate(scene.physics.physicsWorld);
            McdModelID model = McdModelCreate(probeBox);
            McdModelSetBody(model, probe);
            McdSpaceInsertModel(scene.physics.space, model);
            MdtBodySetMass(probe, 5);
            MdtBodySetPosition(probe, at.x, at.y + 2.0f, at.z);
            MdtBodyEnable(probe);
            probes.push_back(probe);
            standing.push_back(at.y);
        }
        for (int i = 0; i < 300; ++i)
            scene.Step(0.01f);
        for (size_t k = 0; k < probes.size(); ++k)
        {
            MeVector3 p;
            MdtBodyGetPosition(probes[k], p);
            // The probe rests where the object stands: on the street's surface.
            EXPECT_NEAR(p[1] - 0.1f, standing[k], 0.05f) << qvdata::LevelObjects()[k].file;
        }
        for (OBJECT *p : plain)
        {
            EXPECT_TRUE(!p->body || !MdtBodyIsEnabled(p->body)) << p->name;
            EXPECT_EQ(p->HasMoved(0.001f), 0) << p->name;
        }
    }
    g_detailLevel = 2;
}
} // namespace
