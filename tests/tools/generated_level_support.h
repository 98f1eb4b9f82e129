// A level fixture whose manager reads the generated tree of seed 1: its
// levels, models and textures folders, with the spline plug-in attached.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/framework/level_support.h"
#include "tests/tools/qvdata_support.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/spline/vpspline.h"

namespace qvdatatest
{
class GeneratedLevel : public leveltest::Level
{
  protected:
    void AttachPlugins() override
    {
        ASSERT_TRUE(VpHAnimPluginAttach());
        ASSERT_TRUE(VpSplinePluginAttach());
    }
    void SetUp() override
    {
        ASSERT_TRUE(Sample().ok) << Sample().tree.error;
        Level::SetUp();
        std::snprintf(manager->levelsFolder, kManagerFolder, "%s", Sample().Path("Data/Levels").c_str());
        std::snprintf(manager->modelsFolder, kManagerFolder, "%s", Sample().Path("Data/Models").c_str());
        std::snprintf(manager->texturesFolder, kManagerFolder, "%s", Sample().Path("Data/Textures").c_str());
    }
};
} // namespace qvdatatest
