// The people's fixture: the generated town in a scene, a stand-in mode view
// with a stand-in player vehicle (a frame and a box), a profile that counts,
// and the blood sources and voices noted instead of played.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/Hooks.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/VehicleEffects.h"
#include "tests/game/objects/prop_test_support.h"
#include "tests/game/vehicles/counting_profile.h"
#include "vnsdk/src/baframe.h"

namespace peopletest
{
struct Blood
{
    VnFrame *frame;
    float life;
    const int32_t *shown, *deathDone;
    const void *owner;
};

class StandInView : public CurrentModeView
{
  public:
    OBJECT *PlayerVehicle() override { return player; }
    VnFrame *PlayerFrame() override { return player ? player->frame : nullptr; }
    int32_t PlayPedestrianVoice(VnFrame *frame, int32_t isMale) override
    {
        voices.push_back({frame, isMale});
        return 1;
    }
    void SetWreckFlag() override { ++wreckFlags; }
    struct Voice
    {
        VnFrame *frame;
        int32_t male;
    };
    OBJECT *player = nullptr;
    std::vector<Voice> voices;
    int32_t wreckFlags = 0;
};

inline CountingProfile *&Profile()
{
    static CountingProfile *profile = nullptr;
    return profile;
}
inline std::vector<Blood> &BloodSources()
{
    static std::vector<Blood> sources;
    return sources;
}

class PeopleLevel : public proptest::PropLevel
{
  protected:
    void SetUp() override
    {
        PropLevel::SetUp();
        if (HasFatalFailure())
            return;
        CreateScene(level, 0);
        if (HasFatalFailure())
            return;
        Profile() = &profile;
        Hooks().currentProfile = [] { return static_cast<FlowProfile *>(Profile()); };
        BloodSources().clear();
        VehicleEffectTable().addBloodSource = [](VnFrame *frame, float life, const int32_t *shown,
                                                 const int32_t *deathDone, const void *owner) {
            BloodSources().push_back({frame, life, shown, deathDone, owner});
        };
        SetCurrentView(&view);
        // Looking at the whole town from high above its middle.
        LookAt(144.0f, 100.0f);
    }
    void TearDown() override
    {
        SetCurrentView(nullptr);
        Hooks().currentProfile = nullptr;
        Profile() = nullptr;
        VehicleEffectTable().addBloodSource = nullptr;
        // The truck object goes with the scene's objects, its frame after.
        scene.Destroy();
        if (truckFrame)
            VnFrameDestroy(truckFrame);
        truckFrame = nullptr;
        PropLevel::TearDown();
    }
    // The eye straight above (x, z), looking down: everything below is in view.
    void LookAt(float x, float z)
    {
        const float eye[3] = {x, 400.0f, z}, at[3] = {x, 0.0f, z + 0.001f};
        Look(eye, at);
    }
    // Looking straight up: nothing is in view.
    void LookAway()
    {
        const float eye[3] = {144.0f, 400.0f, 100.0f}, at[3] = {144.0f, 800.0f, 100.0f};
        Look(eye, at);
    }
    // The stand-in truck: a box 2.5 wide, 3 high and 8 long about its
    // frame, at (x, y, z) heading `heading` degrees about the vertical.
    OBJECT *Truck(float x, float y, float z, float heading = 0.0f)
    {
        if (!truck)
        {
            truck = new OBJECT(&scene);
            truckFrame = VnFrameCreate();
            truck->frame = truckFrame;
            const float mx[3] = {1.25f, 3.0f, 4.0f}, mn[3] = {-1.25f, 0.0f, -4.0f};
            for (int k = 0; k < 3; ++k)
                truck->boxMax[k] = mx[k], truck->boxMin[k] = mn[k];
            view.player = truck;
        }
        Place(x, y, z, heading);
        return truck;
    }
    void Place(float x, float y, float z, float heading)
    {
        const float h = heading * 3.14159265f / 180.0f;
        VnMatrix *m = VnFrameGetMatrix(truckFrame);
        VnMatrixSetIdentity(m);
        m->right = {std::cos(h), 0.0f, -std::sin(h)};
        m->at = {std::sin(h), 0.0f, std::cos(h)};
        m->pos = {x, y, z};
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(truckFrame);
    }
    // The truck gone from the view (far away, nothing touches).
    void TruckAway() { Place(-5000.0f, 0.0f, -5000.0f, 0.0f); }

    static VnV3d Position(const OBJECT *o) { return VnFrameGetMatrix(o->frame)->pos; }

    StandInView view;
    CountingProfile profile;
    OBJECT *truck = nullptr;
    VnFrame *truckFrame = nullptr;
};
} // namespace peopletest
