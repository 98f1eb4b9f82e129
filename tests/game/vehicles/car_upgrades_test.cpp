// The car's bolt-on parts on the generated Man-o-War: the tables found in
// its model, what each choice draws, a hidden car's setters, and an
// upgrade record's changes to the data file's values.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "tests/game/vehicles/generated_car.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
// Checks parts by the flags of their atomics. The expected vectors go by position, so they depend
// on the order of the names in the three lists below.
class CarUpgrades : public GeneratedCar
{
  protected:
    // The atomic flags of the named parts, 5 drawn, 0 hidden.
    std::vector<int> Flags(const std::vector<std::string> &names)
    {
        std::vector<int> flags;
        for (const std::string &n : names)
        {
            VpAtomic *a = FindAtomicByName(car->clump, n.c_str());
            EXPECT_NE(a, nullptr) << n;
            // A missing part gives -1, which matches neither 5 nor 0, so the caller's comparison
            // fails as well while the remaining names are still looked up.
            flags.push_back(a ? int(VpAtomicGetFlags(a)) : -1);
        }
        return flags;
    }
    const std::vector<std::string> stock = {"TireLF", "TireRF", "TireLB", "TireRB"};
    const std::vector<std::string> set1 = {"u_tire1_LB", "u_tire1_RB", "u_tire1_LF", "u_tire1_RF"};
    const std::vector<std::string> bolts = {"u_tire3_LB", "u_tire3_LF", "u_wing1", "u_blower2",
                                            "u_nitro",    "u_dice",     "u_muff",  "u_air"};
};

// Counts overlapping matches too, since the search resumes one character after the last hit: "aa"
// is found twice in "aaa".
size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(CarUpgrades, WithoutARecordOnlyTheStockWheelsShowAndTheDataFileStands)
{
    int32_t ok = 0;
    Make("", &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    EXPECT_EQ(car->HasUpgrades, 0u);
    EXPECT_EQ(Flags(stock), std::vector<int>(4, 5));
    EXPECT_EQ(Flags(set1), std::vector<int>(4, 0));
    EXPECT_EQ(Flags(bolts), std::vector<int>(bolts.size(), 0));
    // These two are the data file's own values. The next test starts from them: its record
    // replaces the 300 and adds to the 20.
    EXPECT_EQ(car->BrakeStrength, 300.0f);
    EXPECT_EQ(car->Drivetrain->PistonPush, 20.0f);
    // The tables: complete kinds only.
    for (int k = 0; k < 4; ++k)
    {
        // The tables and the wheel array start at different ends of the car: parts 0, 1, 2, 3
        // belong to wheels 2, 3, 0, 1.
        EXPECT_EQ(car->TireSets[0].parts[k], car->Wheels[(k + 2) % 4]->Atomic) << k;
        EXPECT_NE(car->TireSets[1].parts[k], nullptr) << k;
        // The model has some tyres of set 3, yet all four entries are null: a kind is entered
        // whole or not at all.
        EXPECT_EQ(car->TireSets[3].parts[k], nullptr) << k;
    }
    EXPECT_NE(car->Wings[1].parts[0], nullptr);
    EXPECT_EQ(car->Wings[2].parts[0], nullptr);
    EXPECT_NE(car->Blowers[2].parts[0], nullptr);
    EXPECT_NE(car->NitroKit[1].parts[1], nullptr);
    EXPECT_NE(car->Muffler[1].parts[0], nullptr);
    EXPECT_EQ(car->AirKit[1].parts[0], nullptr); // no "u_dials"
    EXPECT_EQ(car->TireSets[0].shown, 1u);
    EXPECT_EQ(car->EngineFullVolume, 0u);
}

TEST_F(CarUpgrades, ARecordChoosesThePartsAndChangesTheValues)
{
    // As the checks show, the order is tyres, blower, wing, spring, steering speed, brakes,
    // muffler, air kit, nitro. Exchanging two numbers still compiles but chooses other parts.
    const CarUpgradeRecord record = {1, 3, 1, 5000.0f, 1.5f, 420.0f, 1, 1, 1};
    int32_t ok = 0;
    Make("", &ok, &record);
    ASSERT_EQ(ok, 1) << ReadLog();
    EXPECT_EQ(car->HasUpgrades, 1u);
    EXPECT_EQ(Flags(stock), std::vector<int>(4, 0));
    EXPECT_EQ(Flags(set1), std::vector<int>(4, 5));
    // Wing 1, the muffler and the nitro kit with its dice; blower 3 and the
    // air kit are not in the model.
    EXPECT_EQ(Flags(bolts), (std::vector<int>{0, 0, 5, 0, 5, 5, 5, 0}));
    EXPECT_EQ(car->SteerSpeed, 1.5f);
    EXPECT_EQ(car->FrontSuspension.spring, 5000.0f);
    EXPECT_EQ(car->RearSuspension.spring, 5000.0f);
    EXPECT_EQ(car->BrakeStrength, 420.0f);
    EXPECT_TRUE(Logged("BRAKES 420.00"));
    // Blower 3 with the muffler and the air kit: 12 + 2 + 5.
    EXPECT_FLOAT_EQ(car->Drivetrain->PistonPush, 20.0f + 19.0f);
    EXPECT_FLOAT_EQ(car->Drivetrain->TopSpeed, 110.0f + 4.0f);
    EXPECT_EQ(car->EngineFullVolume, 1u);
    // The grip follows the tyre choice: 1.0 with the stock set, 1.1 with set 1 and, further down,
    // 1.2 with set 2.
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(car->Wheels[i]->TireQuality, 1.1f);
    // The chosen set rides where the wheels are.
    for (int s = 0; s < 5; ++s)
        Frame();
    const VnV3d &wheel = VnFrameGetWorldMatrix(car->Wheels[0]->Frame)->pos;
    // Part 2 is the one that belongs to wheel 0, by the same shift of two as in the tables. Five
    // frames have run, so the wheels may have left their rest height.
    const VnV3d &tyre = VnFrameGetWorldMatrix(VpAtomicGetFrame(car->TireSets[1].parts[2]))->pos;
    EXPECT_NEAR(tyre.x, wheel.x, 1e-4f);
    EXPECT_NEAR(tyre.y, wheel.y, 1e-4f);
    EXPECT_NEAR(tyre.z, wheel.z, 1e-4f);
    // ResetAt puts the chosen set at the wheels too.
    car->ResetAt(-1, 1, nullptr);
    // Read directly after ResetAt with no frame in between, so the tyre must have been placed by
    // ResetAt itself and not by a later update.
    const VnV3d &placed = VnFrameGetWorldMatrix(VpAtomicGetFrame(car->TireSets[1].parts[2]))->pos;
    EXPECT_NEAR(placed.x, VnFrameGetWorldMatrix(car->Wheels[0]->Frame)->pos.x, 1e-4f);

    const CarUpgradeRecord two = {2, 0, 0, 5000.0f, 1.0f, 300.0f, 0, 0, 0};
    Make("", &ok, &two);
    ASSERT_EQ(ok, 1);
    const std::string log = ReadLog();
    // One such line for each of the four wheels. The first record's set has 1.1, so its wheels do
    // not add to this count.
    EXPECT_EQ(Count(log, "Quality 1.20"), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(car->Wheels[i]->TireQuality, 1.2f);
    EXPECT_EQ(car->EngineFullVolume, 0u);
}

TEST_F(CarUpgrades, AnIncompleteKindShowsNothingAndChoicesOutsideTheTablesAreIgnored)
{
    Make();
    // Set 1 is drawn first so that choosing set 3 has something to hide. The choice is stored as
    // 3, although neither its two tyres nor the stock wheels appear.
    car->SetTires(1);
    car->SetTires(3);
    EXPECT_EQ(car->TireChoice, 3);
    EXPECT_EQ(Flags(stock), std::vector<int>(4, 0));
    EXPECT_EQ(Flags(set1), std::vector<int>(4, 0));
    EXPECT_EQ(Flags({"u_tire3_LB", "u_tire3_LF"}), std::vector<int>(2, 0));
    car->SetAirKit(1);
    EXPECT_EQ(Flags({"u_air"}), std::vector<int>{0});
    // With no complete air kit to draw, entry 0, the one without parts, counts as the shown one.
    EXPECT_EQ(car->AirKit[0].shown, 1u);

    // Gives the wing a value other than 0, so that a refused -1 can be told from a reset to stock.
    car->SetWing(1);
    // Pairs a setter with a choice outside its table and the field it must leave alone. The
    // pointers lead into the present car, so the rows are used up before the next Make.
    const struct
    {
        std::function<void(int32_t)> set;
        int32_t choice;
        const int32_t *stored;
    } cases[] = {{[&](int32_t c) { car->SetTires(c); }, 6, &car->TireChoice},
                 {[&](int32_t c) { car->SetWing(c); }, -1, &car->WingChoice},
                 {[&](int32_t c) { car->SetBlower(c); }, 9, &car->BlowerChoice},
                 {[&](int32_t c) { car->SetMuffler(c); }, 2, &car->MufflerChoice},
                 {[&](int32_t c) { car->SetAirKit(c); }, -3, &car->AirChoice},
                 {[&](int32_t c) { car->SetNitro(c); }, 5, &car->NitroChoice}};
    for (const auto &c : cases)
    {
        const int32_t before = *c.stored;
        c.set(c.choice);
        EXPECT_EQ(*c.stored, before) << c.choice;
    }
    EXPECT_EQ(Flags({"u_wing1"}), std::vector<int>{5});
    EXPECT_TRUE(Logged("Wing choice -1 is not one of 0 to 5; ignored"));

    // Tyre set 7 and nitro kit 4 do not exist. A bad record does not fail the creation; the car
    // keeps choice 0 for both and its stock grip.
    const CarUpgradeRecord wild = {7, 0, 0, 5000.0f, 1.0f, 300.0f, 0, 0, 4};
    int32_t ok = 0;
    Make("", &ok, &wild);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(car->TireChoice, 0);
    EXPECT_EQ(car->NitroChoice, 0);
    EXPECT_EQ(Flags(stock), std::vector<int>(4, 5));
    EXPECT_FLOAT_EQ(car->Wheels[0]->TireQuality, 1.0f);
}

TEST_F(CarUpgrades, ANitroKitWithoutItsDiceShowsNothing)
{
    int32_t ok = 0;
    Make(Variant("NoDice", {"u_dice"}), &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    // The u_nitro part is still in the model, but without the dice the kit's entry stays empty.
    // Choosing it is stored as 1 and draws nothing.
    EXPECT_EQ(car->NitroKit[1].parts[0], nullptr);
    car->SetNitro(1);
    EXPECT_EQ(car->NitroChoice, 1);
    EXPECT_EQ(Flags({"u_nitro"}), std::vector<int>{0});
    EXPECT_EQ(car->NitroKit[0].shown, 1u);
}

TEST_F(CarUpgrades, AHiddenCarsSettersHideTheirKindAndShowBringsTheChoiceBack)
{
    // Blower 2 is in the model, unlike the 3 used above, so all four kinds start out drawn and
    // hiding them can be seen.
    const CarUpgradeRecord record = {1, 2, 1, 5000.0f, 1.0f, 300.0f, 1, 0, 1};
    Make("", nullptr, &record);
    EXPECT_EQ(Flags({"u_wing1", "u_blower2", "u_muff", "u_nitro"}), std::vector<int>(4, 5));
    car->Hide();
    EXPECT_EQ(car->shown, 0);
    EXPECT_EQ(VpClumpGetWorld(car->clump), nullptr);
    // On a hidden car a setter hides the parts of its kind and leaves the stored choice alone.
    // After these four calls with 0 the choices still read 1, 2, 1 and 1.
    car->SetWing(0);
    car->SetBlower(0);
    car->SetTires(0);
    car->SetNitro(0);
    EXPECT_EQ(car->WingChoice, 1);
    EXPECT_EQ(car->BlowerChoice, 2);
    EXPECT_EQ(car->TireChoice, 1);
    EXPECT_EQ(car->NitroChoice, 1);
    EXPECT_EQ(Flags({"u_wing1", "u_blower2", "u_nitro"}), std::vector<int>(3, 0));
    EXPECT_EQ(Flags(set1), std::vector<int>(4, 0));
    // SetTires(0) asked for the stock wheels, but a hidden car must not start drawing them.
    EXPECT_EQ(Flags(stock), std::vector<int>(4, 0));
    car->Show();
    EXPECT_NE(VpClumpGetWorld(car->clump), nullptr);
    // No setter ran after Show, so the parts come back from the stored choices.
    EXPECT_EQ(Flags({"u_wing1", "u_blower2", "u_muff", "u_nitro"}), std::vector<int>(4, 5));
    EXPECT_EQ(Flags(set1), std::vector<int>(4, 5));
}
} // namespace
