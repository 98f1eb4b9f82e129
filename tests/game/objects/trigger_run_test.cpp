// One run through the generated town's triggers as a game mode meets them:
// a recording mode (the base game mode, its report operations logging their
// arguments) with the three mode-called loaders run, and a stand-in rig (a
// tractor unit of the generated truck's model and wheel frames, a trailer's
// wheels hitched behind it, its speed set by the script) moved at 1/30 s
// through the generic trigger across the first street, the first drop,
// backing onto the first gas stop's pad and driving off it, then stopping on
// the scale.
#include <gtest/gtest.h>

#include <memory>

#include "framework/LevelFiles.h"
#include "modes/GameMode.h"
#include "modes/ModeLoaders.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "tests/game/objects/trigger_test_support.h"
#include "vnsdk/world/baclump.h"

namespace
{
using triggertest::Sample;
using triggertest::StandIn;

class RecordingMode : public GAMEMODE
{
  public:
    RecordingMode() : GAMEMODE(g_manager, 0, kModeActive) {}
    std::vector<std::string> calls;
    int32_t frame = 0;

    void Record(const std::string &line) { calls.push_back(std::to_string(frame) + " " + line); }
    int32_t OnTrigger(float dt, int32_t entered, int32_t kind, int32_t id) override
    {
        char line[96];
        std::snprintf(line, sizeof line, "OnTrigger %.4f %d %d %d", double(dt), entered, kind, id);
        Record(line);
        // The mode takes a drop at its first report.
        if (kind == 1)
            if (DELIVERY *d = DELIVERY::Store().Fetch(id))
                d->SetActive(0);
        return 1;
    }
    void EnterGasStation() override
    {
        Record("EnterGasStation");
        GAMEMODE::EnterGasStation();
    }
    void LeaveGasStation() override
    {
        Record("LeaveGasStation");
        GAMEMODE::LeaveGasStation();
    }
    void SetMessageLine(int32_t line, const char *text) override
    {
        Record("SetMessageLine " + std::to_string(line) + " \"" + text + "\"");
        GAMEMODE::SetMessageLine(line, text);
    }
    void ShowMessage(float seconds) override
    {
        Record("ShowMessage " + std::to_string(int(seconds)));
        GAMEMODE::ShowMessage(seconds);
    }
    int32_t RestoreDriveCamera() override
    {
        Record("RestoreDriveCamera");
        return GAMEMODE::RestoreDriveCamera();
    }
    void PlayDing() override { Record("PlayDing"); }
};

class TriggerRun : public triggertest::TriggerLevel
{
  protected:
    void TearDown() override
    {
        SetCurrentView(nullptr);
        // The stand-in trailer is no TRAILER: the rig must not unhitch it.
        if (rig)
            rig->Trailer = nullptr;
        delete rig;
        rig = nullptr;
        trailer.reset();
        if (mode)
            mode->scene = nullptr; // the fixture's
        delete mode;
        mode = nullptr;
        ResetModeLoaders();
        TriggerLevel::TearDown();
    }
    // The tractor's model and its first four wheel frames (the front pair
    // first), as a type-32 vehicle that the script moves.
    void BuildRig()
    {
        rig = new SEMI(&scene);
        rig->typeCode = kObjectSemi;
        rig->clump = LoadClump((Sample().Path(qvdata::kTractorFolder) + "/Car.dff").c_str());
        ASSERT_NE(rig->clump, nullptr);
        rig->frame = VpClumpGetFrame(rig->clump);
        AtomicBounds bounds = {rig->boxMin, rig->boxMax, 0};
        VpClumpForAllAtomics(rig->clump, AtomicBoundsCallback, &bounds);
        const char *const tyres[4] = {"TireLF", "TireRF", "TireLB", "TireRB"};
        for (int i = 0; i < 4; ++i)
        {
            VpAtomic *a = FindAtomicByName(rig->clump, tyres[i]);
            ASSERT_NE(a, nullptr) << tyres[i];
            rig->Wheels[i] = new WHEEL(rig);
            rig->Wheels[i]->Frame = VpAtomicGetFrame(a);
            rig->Wheels[i]->Radius = qvdata::kTractorWheelRadius;
        }
        rig->WheelCount = 4;
        rig->Drivetrain = new DRIVETRAIN(rig, 1);
        const float half[3] = {1.2f, 1.5f, 6.0f};
        trailer = std::make_unique<StandIn>(
            &scene, false, kObjectTrailer, half,
            std::vector<std::array<float, 3>>{
                {1.0f, -1.2f, -9.0f}, {-1.0f, -1.2f, -9.0f}, {1.0f, -1.2f, -10.3f}, {-1.0f, -1.2f, -10.3f}},
            qvdata::kTractorWheelRadius);
        rig->Trailer = reinterpret_cast<TRAILER *>(trailer->vehicle);
        rig->Hitched = 1;
        SetTrailerWheelReader(triggertest::StandInTrailerWheel);
        mode->playerVehicle = rig;
    }
    // The rig at (x, z) facing +x, on the road there; its speed in mph.
    void Put(float x, float z, float mph)
    {
        VnMatrix *m = VnFrameGetMatrix(rig->frame);
        VnMatrixSetIdentity(m);
        m->right = {0.0f, 0.0f, -1.0f};
        m->at = {1.0f, 0.0f, 0.0f};
        m->pos = {x, Ground(x, z) + qvdata::kTractorOriginY, z};
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(rig->frame);
        trailer->Place(x, m->pos.y, z, 90.0f);
        rig->Drivetrain->MPH = mph;
        ++mode->frame;
        Frame();
    }
    // Frames from the rig's place to (x, z) at `speed` m/s (negative:
    // backing), the speed also its mph.
    void Drive(float x, float z, float speed)
    {
        const VnV3d from = VnFrameGetMatrix(rig->frame)->pos;
        const float dx = x - from.x, dz = z - from.z, length = std::sqrt(dx * dx + dz * dz);
        const int frames = int(std::ceil(length / (std::fabs(speed) / 30.0f)));
        for (int f = 1; f <= frames; ++f)
            Put(from.x + dx * float(f) / float(frames), from.z + dz * float(f) / float(frames), speed * 2.237f);
    }
    RecordingMode *mode = nullptr;
    SEMI *rig = nullptr;
    std::unique_ptr<StandIn> trailer;
};

TEST_F(TriggerRun, TheRigMeetsTheTriggerTheDropTheGasStopAndTheScaleInTurn)
{
    FillModeLoaders();
    CreateScene(level);
    mode = new RecordingMode();
    mode->scene = &scene;
    SetCurrentView(mode);
    ModeLoaders &loaders = GetModeLoaders();
    ASSERT_NE(loaders.createDeliveryTriggers, nullptr);
    ASSERT_NE(loaders.createGasTriggers, nullptr);
    ASSERT_NE(loaders.createRearTrigger, nullptr);
    loaders.createGasTriggers(&scene, level.c_str());
    EXPECT_EQ(loaders.createRearTrigger(&scene, level.c_str()), 1);
    EXPECT_EQ(loaders.createDeliveryTriggers(&scene, (level + "Objects\\Hotdog\\").c_str()), 1);
    ASSERT_EQ(DELIVERY::Store().Count(), 5) << ReadLog();
    DELIVERY::Store().Fetch(0)->SetActive(1);
    REARTRIGGER::Current->SetActive(1);
    BuildRig();
    scene.cameraMode = 11;

    Put(80.0f, 69.0f, 0.0f);
    Drive(130.0f, 69.0f, 10.0f); // through Trigger4 and drop 0
    Drive(130.0f, 58.0f, 3.0f);  // round the gas stop
    Drive(175.0f, 58.0f, 10.0f);
    Drive(175.0f, 69.0f, 3.0f);
    Drive(155.0f, 69.0f, -3.0f); // backing onto the pad
    for (int f = 0; f < 10; ++f)
        Put(155.0f, 69.0f, 0.0f);
    Drive(201.65f, 69.0f, 10.0f); // off the pad and onto the scale
    for (int f = 0; f < 5; ++f)
        Put(201.65f, 69.0f, 0.4f);
    Put(201.65f, 69.0f, 0.6f);

    // Drop the frame numbers where they depend on the stepping; keep the order.
    std::vector<std::string> seen;
    for (const std::string &c : mode->calls)
        seen.push_back(c.substr(c.find(' ') + 1));
    const std::string dt = "0.0333";
    const std::vector<std::string> expected = {
        "OnTrigger " + dt + " 1 0 104",
        "OnTrigger " + dt + " 1 1 0",
        // The rear wheels reach the pad: the station camera and its ding.
        "PlayDing",
        // Then the front wheels: the fuel offer, which the mode accepts.
        "SetMessageLine 0 \"Filling up tank\"",
        "SetMessageLine 1 \"\"",
        "SetMessageLine 2 \"\"",
        "ShowMessage -1",
        "EnterGasStation",
        "SetMessageLine 0 \"Press Action Key to begin filling tank\"",
        "SetMessageLine 1 \"Press Action Key again to stop\"",
        "SetMessageLine 2 \"\"",
        "ShowMessage 3",
        // Driving off: the front wheels leave first, then the last wheel.
        "LeaveGasStation",
        "RestoreDriveCamera",
        "OnTrigger " + dt + " 1 0 6",
        "OnTrigger " + dt + " 1 0 6",
        "OnTrigger " + dt + " 1 0 6",
        "OnTrigger " + dt + " 1 0 6",
        "OnTrigger " + dt + " 1 0 6",
    };
    EXPECT_EQ(seen, expected) << ReadLog();
    // Back from the station camera to a forward driving camera (the
    // trailer's view, with the trailer hitched).
    EXPECT_GE(scene.cameraMode, 11);
    EXPECT_LE(scene.cameraMode, 14);
    EXPECT_EQ(cams->CurrentCustomCam, scene.cameraMode);
    EXPECT_EQ(mode->atGasStation, 0u);
    EXPECT_TRUE(Logged("Created DELIVERY "));
    EXPECT_TRUE(Logged("Created GASTRIGGER "));
    EXPECT_TRUE(Logged("Created REARTRIGGER "));
    EXPECT_TRUE(Logged("Created Trigger "));
}
} // namespace
