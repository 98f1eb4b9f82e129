// The generated truck on the generated town, for the tractor's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Semi.h"
#include "tests/tools/generated_level_support.h"

// Runs a SEMI inside a freshly created generated level. SetUp builds the level path, points the
// global CarTrackFolder at its car folder and creates the scene. Make then puts a vehicle into
// that scene, and Frame advances the scene before updating the vehicle, so it needs a Make first.
class GeneratedTractor : public qvdatatest::GeneratedLevel
{
  protected:
    void SetUp() override
    {
        GeneratedLevel::SetUp();
        level = qvdatatest::Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName) + "\\";
        truck = qvdatatest::Sample().Path(qvdata::kTractorFolder);
        std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%sObjects\\Cars\\", level.c_str());
        ASSERT_EQ(scene.Create(level.c_str(), 1, 1, 0, 0, 0, nullptr, 1), 1);
    }
    void TearDown() override
    {
        // The vehicle goes before the scene it was built on, and the global folder is emptied so
        // that no later test inherits it.
        delete semi;
        semi = nullptr;
        scene.Destroy();
        CarTrackFolder[0] = 0;
        GeneratedLevel::TearDown();
    }
    SEMI *Make(const std::string &folder, const VnMatrix *start = nullptr, int32_t *result = nullptr)
    {
        semi = new SEMI(&scene);
        const int32_t r = semi->Create(level.c_str(), folder.c_str(), 1, 0, start);
        if (result)
            *result = r;
        return semi;
    }
    // The generated truck, which must build.
    void MakeTruck()
    {
        int32_t ok = 0;
        Make(truck, nullptr, &ok);
        // A fatal assertion can only stand in a function returning void, so this check can't live
        // in Make.
        ASSERT_EQ(ok, 1) << ReadLog();
    }
    // One frame of 1/30 s: three ticks, then the frame update.
    void Frame()
    {
        for (int i = 0; i < 3; ++i)
            scene.Step(0.01f);
        semi->Update(1.0f / 30.0f);
    }
    std::string level, truck;
    SCENE scene;
    SEMI *semi = nullptr;
};
