// A generated car on the generated town, for the car's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Car.h"
#include "tests/tools/generated_level_support.h"

// A stand-in mode whose player's vehicle is the one given.
struct PlayerView : CurrentModeView
{
    OBJECT *player = nullptr;
    OBJECT *PlayerVehicle() override { return player; }
};

class GeneratedCar : public qvdatatest::GeneratedLevel
{
  protected:
    void SetUp() override
    {
        GeneratedLevel::SetUp();
        level = qvdatatest::Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName) + "\\";
        folder = qvdatatest::Sample().Path(qvdata::kCarFolders[0]);
        std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%sObjects\\Cars\\", level.c_str());
        ASSERT_EQ(scene.Create(level.c_str(), 1, 1, 0, 0, 0, nullptr, 1), 1);
    }
    void TearDown() override
    {
        delete car;
        car = nullptr;
        scene.Destroy();
        CarTrackFolder[0] = 0;
        GeneratedLevel::TearDown();
    }
    // The car of the folder (the generated Man-o-War by default) from the
    // start clump, the player's unless told otherwise.
    CAR *Make(const std::string &from = "", int32_t *result = nullptr, const CarUpgradeRecord *upgrades = nullptr,
              float trackFraction = -1.0f, const VnMatrix *start = nullptr, int32_t isPlayer = 1)
    {
        delete car;
        car = new CAR(&scene);
        const int32_t r = car->Create(nullptr, (from.empty() ? folder : from).c_str(), 0, isPlayer, upgrades, 0,
                                      trackFraction, start);
        if (result)
            *result = r;
        return car;
    }
    // One frame of 1/30 s: three ticks (the physics, then the car's drive
    // step), then the frame update.
    void Frame()
    {
        for (int i = 0; i < 3; ++i)
            scene.Step(0.01f);
        car->Update(1.0f / 30.0f);
    }
    // A car of the generated layout in a scratch folder of that name, less
    // the parts named, with the data file given (the generated one when
    // empty); its folder.
    std::string Variant(const std::string &name, const std::vector<std::string> &without = {},
                        const std::string &dat = "")
    {
        qvdata::Tree tree;
        tree.root = (std::filesystem::temp_directory_path() / ("car_variants_" + std::to_string(getpid()))).string();
        scratch = tree.root;
        EXPECT_TRUE(qvdata::WriteCarVariant(tree, name, without, dat.empty() ? qvdata::CarDatText() : dat))
            << tree.error;
        return tree.Path(name);
    }
    ~GeneratedCar() override
    {
        if (!scratch.empty())
            std::filesystem::remove_all(scratch);
    }
    std::string level, folder, scratch;
    SCENE scene;
    CAR *car = nullptr;
};
