// The staged people's fixture: the people's town and stand-ins, a player
// that is a vehicle with a drivetrain (its speed set by the test), a view
// that records the trigger reports and hands out the mode's three sounds of
// a sound system on a loopback device, and the debris bursts noted.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/Soundsystem.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/VehicleEffects.h"
#include "platform/sound/sounddevice.h"
#include "platform/sound_test_support.h"
#include "tests/game/objects/people_test_support.h"
#include "tests/game/objects/trigger_test_support.h"

namespace stagedtest
{
struct Burst
{
    VpClump *clump;
    int32_t kind;
};
inline std::vector<Burst> &Bursts()
{
    static std::vector<Burst> bursts;
    return bursts;
}

class StagedView : public peopletest::StandInView
{
  public:
    int32_t OnTrigger(float dt, int32_t entered, int32_t kind, int32_t id) override
    {
        calls.push_back("OnTrigger " + std::to_string(entered) + " " + std::to_string(kind) + " " +
                        std::to_string(id));
        lastDt = dt;
        return 1;
    }
    Sound *HormoneSound() override { return hormone; }
    Sound *BandLoopSound() override { return band; }
    Sound *BalconySound() override { return crash; }
    std::vector<std::string> calls;
    float lastDt = 0.0f;
    Sound *hormone = nullptr, *band = nullptr, *crash = nullptr;
};

inline SndDevice *OpenLoopback() { return SndDeviceOpenLoopback(soundtest::kRate); }

class StagedLevel : public peopletest::PeopleLevel
{
  protected:
    void SetUp() override
    {
        PeopleLevel::SetUp();
        if (HasFatalFailure())
            return;
        SetCurrentView(&staged);
        Bursts().clear();
        VehicleEffectTable().particleEmit11 = [](VpClump *clump, int32_t kind) { Bursts().push_back({clump, kind}); };
        Soundsystem::SetDeviceOpener(OpenLoopback);
        sounds = new Soundsystem;
        static int window;
        ASSERT_EQ(sounds->Create(reinterpret_cast<HWND>(&window), proptest::Sample().Path("Data/Sounds").c_str(), 0),
                  1);
        sounds->SetSoundOff(0);
        g_soundSystem = sounds;
        staged.hormone = sounds->LoadPositionalSound("hormone.smx");
        staged.band = sounds->LoadPositionalSound("bandloop.smx");
        staged.crash = sounds->LoadPositionalSound("balcony.smx");
        ASSERT_NE(staged.hormone, nullptr);
        ASSERT_NE(staged.band, nullptr);
        ASSERT_NE(staged.crash, nullptr);
    }
    void TearDown() override
    {
        SetCurrentView(nullptr);
        VehicleEffectTable().particleEmit11 = nullptr;
        // The rig goes before the scene's objects are deleted with it.
        rig.reset();
        staged.player = nullptr;
        // The sounds go before the manager, which frees the system it sees.
        if (g_soundSystem == sounds)
            g_soundSystem = nullptr;
        delete sounds;
        sounds = nullptr;
        Soundsystem::SetDeviceOpener(nullptr);
        PeopleLevel::TearDown();
    }
    // The player's truck: a vehicle with a drivetrain reading `mph`, its box
    // 2.5 wide, 3.5 high and 8 long about its frame, at (x, y, z) heading
    // `heading` degrees.
    VEHICLE *Rig(float x, float y, float z, float mph, float heading = 0.0f)
    {
        if (!rig)
        {
            const float half[3] = {1.25f, 1.75f, 4.0f};
            rig = std::make_unique<triggertest::StandIn>(&scene, false, kObjectVehicle, half,
                                                         std::vector<std::array<float, 3>>{}, 0.5f);
        }
        rig->Place(x, y, z, heading);
        rig->vehicle->Drivetrain->MPH = mph;
        staged.player = rig->vehicle;
        return rig->vehicle;
    }

    StagedView staged;
    Soundsystem *sounds = nullptr;
    std::unique_ptr<triggertest::StandIn> rig;
};
} // namespace stagedtest
