// The triggers' fixture: the generated town in a scene, the camera
// functions over the generated camera.ini, a current-mode view that records
// every report, stand-in vehicles whose frame and wheel frames a test moves
// by hand, and fixture folders written with the generator's writers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/CamFunctions.h"
#include "framework/LevelObjects.h"
#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/triggers/Delivery.h"
#include "objects/triggers/GasTrigger.h"
#include "objects/triggers/RearTrigger.h"
#include "objects/triggers/Trigger.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Vehicle.h"
#include "objects/vehicles/Wheel.h"
#include "tests/tools/generated_level_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/bamatrix.h"

namespace triggertest
{
using qvdatatest::Sample;

// Every report as a line: "OnTrigger 1 1 0", "EnterGasStation", ...
class RecordingView : public CurrentModeView
{
  public:
    OBJECT *player = nullptr;
    uint32_t atGas = 0;
    // A drop's report switches it off, as a mode does when it takes it.
    bool takeDrops = false;
    float lastDt = 0.0f;
    std::vector<std::string> calls;

    OBJECT *PlayerVehicle() override { return player; }
    int32_t OnTrigger(float dt, int32_t entered, int32_t kind, int32_t id) override
    {
        lastDt = dt;
        Record("OnTrigger " + std::to_string(entered) + " " + std::to_string(kind) + " " + std::to_string(id));
        if (takeDrops && kind == 1)
            if (DELIVERY *d = DELIVERY::Store().Fetch(id))
                d->SetActive(0);
        return 1;
    }
    void EnterGasStation() override { Record("EnterGasStation"); }
    void LeaveGasStation() override { Record("LeaveGasStation"); }
    uint32_t AtGasStation() override { return atGas; }
    void SetMessageLine(int32_t line, const char *text) override
    {
        Record("SetMessageLine " + std::to_string(line) + " \"" + text + "\"");
    }
    void ShowMessage(float seconds) override { Record("ShowMessage " + std::to_string(int(seconds))); }
    int32_t RestoreDriveCamera() override
    {
        Record("RestoreDriveCamera");
        return 1;
    }
    void PlayDing() override { Record("PlayDing"); }
    void Record(const std::string &line) { calls.push_back(line); }
    int Count(const std::string &line) const
    {
        int n = 0;
        for (const std::string &c : calls)
            n += c == line;
        return n;
    }
};

// A vehicle that stands where the test puts it: its own root frame, a box,
// and wheel frames under it (slots 0 and 1 the front wheels).
struct StandIn
{
    VEHICLE *vehicle = nullptr;
    VnFrame *root = nullptr;

    // Wheel centres in the vehicle's space.
    StandIn(SCENE *scene, bool semi, int32_t typeCode, const float half[3], const std::vector<std::array<float, 3>> &wheels,
            float radius)
    {
        vehicle = semi ? new SEMI(scene) : new VEHICLE(scene);
        vehicle->typeCode = typeCode;
        root = VnFrameCreate();
        vehicle->frame = root;
        for (int k = 0; k < 3; ++k)
        {
            vehicle->boxMax[k] = half[k];
            vehicle->boxMin[k] = -half[k];
        }
        for (size_t i = 0; i < wheels.size() && i < size_t(kMaxWheels); ++i)
        {
            WHEEL *w = new WHEEL(vehicle);
            w->Frame = VnFrameCreate();
            w->Frame->modelling.pos = {wheels[i][0], wheels[i][1], wheels[i][2]};
            VnMatrixUpdate(&w->Frame->modelling);
            VnFrameAddChild(root, w->Frame);
            w->Radius = radius;
            vehicle->Wheels[i] = w;
        }
        vehicle->WheelCount = int32_t(wheels.size());
        vehicle->Drivetrain = new DRIVETRAIN(vehicle, 1);
        Place(0.0f, 0.0f, 0.0f, 0.0f);
    }
    ~StandIn()
    {
        // The wheels' frames go with the root frame.
        for (WHEEL *w : vehicle->Wheels)
            if (w)
                w->Frame = nullptr;
        vehicle->DestroyWheelsAndDrivetrain();
        vehicle->frame = nullptr;
        if (vehicle->IsA(SEMI::GetStaticType()))
        {
            static_cast<SEMI *>(vehicle)->Trailer = nullptr;
            static_cast<SEMI *>(vehicle)->Hitched = 0;
        }
        delete vehicle;
        VnFrameDestroyHierarchy(root);
    }
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;
    // The frame at (x, y, z), turned `heading` degrees about y (0 faces +z).
    void Place(float x, float y, float z, float heading)
    {
        const float h = heading * 3.14159265f / 180.0f;
        VnMatrix *m = VnFrameGetMatrix(root);
        VnMatrixSetIdentity(m);
        m->right = {std::cos(h), 0.0f, -std::sin(h)};
        m->at = {std::sin(h), 0.0f, std::cos(h)};
        m->pos = {x, y, z};
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(root);
    }
};

// A stand-in's wheels as a hitched trailer's: the stand-in vehicle is
// handed over in the trailer's place.
inline WHEEL *StandInTrailerWheel(TRAILER *trailer, int32_t slot)
{
    VEHICLE *v = reinterpret_cast<VEHICLE *>(trailer);
    return slot < v->WheelCount ? v->Wheels[slot] : nullptr;
}

class TriggerLevel : public qvdatatest::GeneratedLevel
{
  protected:
    void SetUp() override
    {
        GeneratedLevel::SetUp();
        level = Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName) + "\\";
        std::filesystem::copy_file(Sample().Path("System/camera.ini"), root + "camera.ini");
        cams = new CamFunctions();
        g_camFunctions = cams;
        cams->LoadCameras("");
        tree.root = root.substr(0, root.size() - 1);
        SetObjectFamilyLoader(ObjectFamily::Trigger, CreateTriggers);
        SetCurrentView(&view);
    }
    void TearDown() override
    {
        SetCurrentView(nullptr);
        scene.Destroy();
        SetObjectFamilyLoader(ObjectFamily::Trigger, nullptr);
        SetTrailerWheelReader(nullptr);
        g_camFunctions = nullptr;
        delete cams;
        GeneratedLevel::TearDown();
    }
    void CreateScene(const std::string &folder) { ASSERT_EQ(scene.Create(folder.c_str(), 0, 0, 0, 0, 0, nullptr, 1), 1); }
    // Updates every trigger once, as the scene's update pass does.
    void Frame(float dt = 1.0f / 30.0f) { UpdateObjects(dt); }
    float Ground(float x, float z) const { return qvdata::GroundHeight(x, z); }

    std::string level;
    SCENE scene;
    CamFunctions *cams = nullptr;
    RecordingView view;
    qvdata::Tree tree;
};
} // namespace triggertest
