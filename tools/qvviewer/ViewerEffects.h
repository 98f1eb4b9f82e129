// What the viewer's rig shows of the particle system: exhaust from the
// tractor's stack (a source on its "Exhaust" frame whose amount is an engine
// speed the viewer varies, so the puffs swell at idle and thin out at speed)
// and, while the rear wheels are set skidding, tyre smoke from each of them
// at every emission tick.
#pragma once

#include "objects/vehicles/VehicleEffects.h"
#include "vnsdk/src/plcore/bamatrix.h"

class SCENE;
struct VpClump;
struct VnFrame;

namespace viewer
{
// The gun sight's shot along the camera's view: sparks and a bullet hole
// where it meets the world within 300 units; logs where, and what of the
// level's effects lives then.
void ShootAhead(SCENE *scene);

class RigEffects
{
  public:
    RigEffects() = default;
    RigEffects(const RigEffects &) = delete;
    RigEffects &operator=(const RigEffects &) = delete;

    // Finds the stack and the rear wheels of the tractor's clump and adds
    // the exhaust source (owned by the clump: it goes with the tractor).
    // Logs what it finds; false without a stack.
    bool Attach(VpClump *tractor);
    // After the rig has moved: the engine speed's swing and, while skidding,
    // the wheels' smoke.
    void Update(float dt);
    // The lamps' coronas of the tractor and the trailer (null: none) from
    // a lamp record of the viewer's own, the head lights on at night and
    // the brake lights always; with `shadows` their shadows, of that kind.
    void AttachLamps(VpClump *tractor, VpClump *trailer, bool night, int32_t shadows);
    // Before the tractor goes (the scene takes the source with it; the skid
    // marks forget the wheels; the lamps and shadows are forgotten).
    void Detach();
    void SetSkidding(bool on)
    {
        skidding = on;
        skidFlag = on ? 1 : 0;
    }
    bool Skidding() const { return skidding; }
    // Live puffs of tyre smoke (0 without particles).
    int TyreSmoke() const;
    // Live skid-mark segments (0 without skid marks).
    int SkidMarkSegments() const;
    // Turns the running lens flare off, or back on after that, as the
    // level's LensFlareOn=0 would leave the frame; false without a flare.
    // `degreesOff` gets the angle between the camera's view and the sun,
    // `sun` its last place on the screen.
    bool ToggleLensFlare(const VnMatrix &camera, bool *on, float *degreesOff, float sun[2]);
    // The engine speed the exhaust reads.
    float EngineSpeed() const { return engineSpeed; }
    // Wrecks the tractor as a wrecked vehicle of the game is (its clump,
    // the trailer's as the further clump, an owner word of the viewer's own,
    // and the flash of kind 23 at the tractor), and blows up the storefront
    // of `storefrontPath` (a model of the Props folder), set down facing the
    // tractor 30 units ahead of it. Once; false when it has been done or
    // there is no tractor.
    bool Wreck(SCENE *scene, VpClump *tractor, VpClump *trailer, const char *storefrontPath);

  private:
    static constexpr int kRearWheels = 4;
    VnFrame *wheels[kRearWheels] = {};
    VnMatrix saved[kRearWheels] = {}; // each wheel's world matrix of the last step
    int wheelCount = 0;
    float engineSpeed = 0.0f;
    float time = 0.0f;
    bool skidding = false;
    bool flareTurnedOff = false;
    // Whether the flare saw the sun at the last update (-1 before the first).
    int sunSeen = -1;
    // What the skid marks read of the rear wheels: skidding, on surface 0.
    int32_t skidFlag = 0, surface = 0, material = 0;
    LampRecord lamps[2];
    VpClump *lampClumps[2] = {};
    int32_t shown = 1;
    // While 1 the tractor's wreck goes on; set to 0 when the viewer goes.
    int32_t wreckOwner = 0;
    VpClump *storefront = nullptr;
    SCENE *storefrontScene = nullptr;
};
} // namespace viewer
