// The generated forklift and motorcycle on the generated town, for their tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Forklift.h"
#include "objects/vehicles/Motorcycle.h"
#include "tests/tools/generated_level_support.h"

template <typename V> class GeneratedMini : public qvdatatest::GeneratedLevel
{
  protected:
    void SetUp() override
    {
        GeneratedLevel::SetUp();
        level = qvdatatest::Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName) + "\\";
        std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%sObjects\\Cars\\", level.c_str());
        ASSERT_EQ(scene.Create(level.c_str(), 1, 1, 0, 0, 0, nullptr, 1), 1);
    }
    void TearDown() override
    {
        delete v;
        v = nullptr;
        scene.Destroy();
        CarTrackFolder[0] = 0;
        GeneratedLevel::TearDown();
    }
    // The vehicle of the folder at the start clump, the player's; must build.
    void Make(const char *folder, int32_t start)
    {
        v = new V(&scene);
        ASSERT_EQ(v->CreateVehicle(level.c_str(), qvdatatest::Sample().Path(folder).c_str(), 1, start), 1)
            << ReadLog();
        v->Drivetrain->EngineStopped = 0;
    }
    // One frame of 1/30 s: three ticks, then the frame update.
    void Frame(float dt = 1.0f / 30.0f)
    {
        for (int i = 0; i < 3; ++i)
            scene.Step(0.01f);
        v->Update(dt);
    }
    void Settle(int frames = 60)
    {
        for (int i = 0; i < frames; ++i)
            Frame();
    }
    std::string level;
    SCENE scene;
    V *v = nullptr;
};
