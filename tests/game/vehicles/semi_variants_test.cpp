// The tractor's branches on generator-made variants of the truck: four
// wheels, a gap in the run of wheels, no hitch, the driver figure of
// "Duke", the drum of "Mixer", no coronas for "doo"; each destroyed after
// success or failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleEffects.h"
#include "tests/tools/generated_level_support.h"

namespace
{
int g_coronas = 0;
int32_t CountCorona(VpClump *, LampRecord *)
{
    ++g_coronas;
    return 1;
}

class TractorVariants : public qvdatatest::GeneratedLevel
{
  protected:
    void SetUp() override
    {
        GeneratedLevel::SetUp();
        level = qvdatatest::Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName) + "\\";
        std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%sObjects\\Cars\\", level.c_str());
        ASSERT_EQ(scene.Create(level.c_str(), 1, 1, 0, 0, 0, nullptr, 1), 1);
        tree.root = root + "Models";
        ResetVehicleEffects();
        VehicleEffectTable().coronaCreate = CountCorona;
        g_coronas = 0;
    }
    void TearDown() override
    {
        ResetVehicleEffects();
        scene.Destroy();
        CarTrackFolder[0] = 0;
        GeneratedLevel::TearDown();
    }
    // Creates a tractor from a variant; its result, the tractor kept in `semi`.
    int32_t Build(const std::string &name, const std::vector<std::string> &without,
                  const std::vector<std::string> &extra = {})
    {
        EXPECT_TRUE(qvdata::WriteTractorVariant(tree, "Trucks/" + name, without, extra)) << tree.error;
        semi = new SEMI(&scene);
        return semi->Create(level.c_str(), (tree.root + "/Trucks/" + name).c_str(), 1, 0, nullptr);
    }
    void Drop()
    {
        delete semi;
        semi = nullptr;
    }
    std::string level;
    SCENE scene;
    qvdata::Tree tree;
    SEMI *semi = nullptr;
};

TEST_F(TractorVariants, FourWheelsMakeAFourWheeledTractor)
{
    ASSERT_EQ(Build("Four", {"TireLC", "TireRC"}), 1) << ReadLog();
    EXPECT_EQ(semi->WheelCount, 4);
    EXPECT_EQ(g_coronas, 1);
    Drop();
}

TEST_F(TractorVariants, AGapInTheWheelsIsSkippedAndTooFewWheelsAreRefused)
{
    EXPECT_EQ(Build("Gap", {"TireLB"}), 0);
    EXPECT_TRUE(Logged("Wheel TireRB skipped"));
    EXPECT_TRUE(Logged("Wheel TireRC skipped"));
    EXPECT_TRUE(Logged("ERROR::SEMI:Could not load wheels"));
    Drop();
}

TEST_F(TractorVariants, WithoutAHitchCreateFails)
{
    EXPECT_EQ(Build("NoHitch", {"Hitch"}), 0);
    EXPECT_TRUE(Logged("ERROR::SEMI:Could not find hitch"));
    Drop();
}

TEST_F(TractorVariants, AModelWithoutVerticesIsRefusedBeforeItsBoxIsUsed)
{
    // The frame-only start clump as a truck's model.
    ASSERT_TRUE(qvdata::WriteTractorVariant(tree, "Trucks/Empty", {}));
    std::filesystem::copy_file(level.substr(0, level.size() - 1) + "/Objects/Cars/Start0.dff",
                               tree.root + "/Trucks/Empty/Car.dff", std::filesystem::copy_options::overwrite_existing);
    semi = new SEMI(&scene);
    EXPECT_EQ(semi->Create(level.c_str(), (tree.root + "/Trucks/Empty").c_str(), 1, 0, nullptr), 0);
    EXPECT_TRUE(Logged("has no vertices"));
    EXPECT_TRUE(Logged("ERROR::SEMI:Could not load models"));
    EXPECT_TRUE(std::isfinite(semi->HalfHeight));
    Drop();
}

TEST_F(TractorVariants, DukeMixerAndDooTakeTheirBranches)
{
    // The generated truck has no "car.anm": the driver figure fails.
    EXPECT_EQ(Build("Duke", {}), 0);
    EXPECT_TRUE(Logged("ERROR::SEMI:Could not create idle anim"));
    Drop();
    ASSERT_EQ(Build("Mixer", {}, {"Tank"}), 1) << ReadLog();
    EXPECT_EQ(semi->IsMixer, 1u);
    ASSERT_NE(semi->DrumAtomic, nullptr);
    semi->Update(1.0f);
    EXPECT_FLOAT_EQ(semi->DrumAngle, 15.0f);
    Drop();
    g_coronas = 0;
    ASSERT_EQ(Build("Bigdoo", {}), 1) << ReadLog();
    EXPECT_EQ(g_coronas, 0);
    Drop();
}
} // namespace
