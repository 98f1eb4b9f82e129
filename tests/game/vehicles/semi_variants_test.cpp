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

#include "framework/Actor.h"
#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/VehicleEffects.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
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
    // Creates a tractor from a truck folder of the sample tree.
    int32_t BuildGenerated(const char *folder)
    {
        semi = new SEMI(&scene);
        return semi->Create(level.c_str(), qvdatatest::Sample().Path(folder).c_str(), 1, 0, nullptr);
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
    // A "Duke" without its "car.anm": the driver figure fails.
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

// The generated trucks of the modes' choice.
TEST_F(TractorVariants, TheGeneratedMixerTurnsItsDrumAboutItsOwnAxis)
{
    ASSERT_EQ(BuildGenerated(qvdata::kMixerFolder), 1) << ReadLog();
    ASSERT_NE(semi->DrumAtomic, nullptr);
    VnFrame *drum = VpAtomicGetFrame(semi->DrumAtomic);
    ASSERT_NE(drum, semi->frame);
    const VnV3d before = VnFrameGetMatrix(drum)->pos;
    for (int i = 0; i < 13; ++i)
        semi->Update(2.0f); // 26 s: 390 degrees, once round and 30 on
    EXPECT_NEAR(semi->DrumAngle, 30.0f, 1e-3f);
    const VnMatrix *m = VnFrameGetMatrix(drum);
    EXPECT_NEAR(m->right.x, std::cos(30.0f * 3.14159265f / 180.0f), 1e-3f);
    EXPECT_NEAR(m->at.z, 1.0f, 1e-5f);
    EXPECT_NEAR(m->pos.y, before.y, 1e-5f);
    EXPECT_NEAR(m->pos.z, before.z, 1e-5f);
    Drop();
}

TEST_F(TractorVariants, TheGeneratedDukeDrivesWithItsFigureAndShowsOneWindscreen)
{
    ASSERT_EQ(BuildGenerated(qvdata::kDukeFolder), 1) << ReadLog();
    ASSERT_NE(semi->Driver, nullptr);
    EXPECT_FALSE(Logged("No User Data Array"));
    const CarPart &glass = semi->Parts[1];
    ASSERT_EQ(glass.Found, 1u);
    auto drawn = [&](int s) { return (VpAtomicGetFlags(glass.Atomics[s]) & vpATOMICRENDER) != 0; };
    ASSERT_NE(semi->Driver->hierarchy, nullptr);
    ASSERT_NE(semi->Driver->currentAnim, nullptr);
    // The figure's spine sways with its animation as the truck updates.
    const VnFrame *spine = semi->Driver->hierarchy->pNodeInfo[1].pFrame;
    ASSERT_NE(spine, nullptr);
    float sway = 0.0f;
    for (int i = 0; i < 10; ++i)
    {
        semi->Update(0.1f);
        sway = std::fmax(sway, std::fabs(spine->modelling.up.z));
    }
    EXPECT_GT(sway, 0.005f); // at rest it runs at a tenth of its speed
    // The windscreen's dented and broken atomics stay hidden behind the
    // whole one, through hides and shows.
    semi->Hide();
    semi->Show();
    EXPECT_TRUE(drawn(CarPart::kWhole));
    EXPECT_FALSE(drawn(CarPart::kDented));
    EXPECT_FALSE(drawn(CarPart::kBroken));
    semi->Parts[1].AddDamage(45.0f, 0.0f);
    semi->Update(0.1f);
    EXPECT_FALSE(drawn(CarPart::kWhole));
    EXPECT_TRUE(drawn(CarPart::kBroken));
    Drop();
}
} // namespace
