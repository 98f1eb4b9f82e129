// The props' fixture: the generated town in a scene with physics, the prop
// families in the loaders' table, the delta-morph plug-in attached, a view
// that the test points, and fixture folders written beside the level.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/LevelObjects.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "objects/ObjectLoaders.h"
#include "tests/tools/generated_level_support.h"
#include "vnsdk/plugin/dmorph/vpdmorph.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/png/vtpng.h"

namespace proptest
{
using qvdatatest::Sample;

class PropLevel : public qvdatatest::GeneratedLevel
{
  protected:
    void AttachPlugins() override
    {
        GeneratedLevel::AttachPlugins();
        ASSERT_TRUE(VpDMorphPluginAttach());
    }
    void SetUp() override
    {
        GeneratedLevel::SetUp();
        // The signs' frames are PNG files.
        ASSERT_TRUE(VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite));
        level = Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName) + "\\";
        objects = level + "Objects\\";
        tree.root = root.substr(0, root.size() - 1);
    }
    void TearDown() override
    {
        scene.Destroy();
        for (int32_t f = 0; f < int32_t(ObjectFamily::Count); ++f)
            SetObjectFamilyLoader(ObjectFamily(f), nullptr);
        GeneratedLevel::TearDown();
    }
    // The scene over the folder's world, with physics; of the families only
    // those a test has put in the loaders' table load.
    void CreateScene(const std::string &folder, int32_t physics = 1)
    {
        ASSERT_EQ(scene.Create(folder.c_str(), 0, physics, 0, 0, 0, nullptr, 1), 1);
    }
    // The view looks from `eye` toward `at` (the props' IsInView rule).
    void Look(const float eye[3], const float at[3])
    {
        float d[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
        const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int k = 0; k < 3; ++k)
        {
            scene.eyePoint[k] = eye[k];
            scene.cameraAt[k] = d[k] / n;
        }
        // x max, x min, z max, z min: the whole town.
        const float rect[4] = {1000.0f, -1000.0f, 1000.0f, -1000.0f};
        for (int k = 0; k < 4; ++k)
            scene.viewRect[k] = rect[k];
    }
    // Objects of the class in the global array.
    template <class T> std::vector<T *> All() const
    {
        std::vector<T *> out;
        for (int32_t i = 0; i < AllObjects().count; ++i)
            if (AllObjects().data[i]->IsA(T::GetStaticType()))
                out.push_back(static_cast<T *>(AllObjects().data[i]));
        return out;
    }
    std::string Fixture(const std::string &relative) const { return root + relative; }

    std::string level, objects;
    SCENE scene;
    qvdata::Tree tree;
};
} // namespace proptest
