// One wheel of a vehicle: its atomic and frame in the vehicle's model, its
// rest position in the chassis frame, radius and mass, the physics body,
// sphere, model and car-wheel joint the chassis builder makes for it, the
// tyre values of the data file, and the contact state the contact callback
// and the drive step exchange every tick.
#pragma once

#include <cstdint>

#include "platform/physics/physkit.h"
#include "vnsdk/src/plcore/bamatrix.h"

class VEHICLE;
class SCENE;
struct VnFrame;
struct VpAtomic;

class WHEEL
{
  public:
    VEHICLE *Vehicle = nullptr;
    VnFrame *HomeFrame = nullptr;
    int32_t Index = 0;
    SCENE *Scene = nullptr;
    VnFrame *Frame = nullptr;
    VpAtomic *Atomic = nullptr;
    MdtBodyID Body = nullptr;
    McdGeometryID Sphere = nullptr;
    McdModelID Model = nullptr;
    MdtCarWheelID Joint = nullptr;
    MstMaterialID Material = 0;
    float Mass = 0.0f;
    float HoldRPM = 0.0f;
    float Radius = 0.34f;
    float Circumference = 0.0f;
    uint32_t Grounded = 0;
    uint32_t WasGrounded = 0;
    float RestPosition[3] = {};
    uint32_t Skid = 0;
    uint32_t Spin = 0;
    float RadialAngle = 0.1f;
    float FrictionCutOff = 0.5f;
    float TireQuality = 1.0f;
    uint32_t Touched = 0;
    float Grip = 1.0f;
    float SideGrip = 0.0f;
    float Slack = 0.1f;
    float Separation = 0.1f;
    int32_t Surface = 0;
    int32_t GroundMaterial = -1;
    VnMatrix LastWorldMatrix = {};
    // The frame was detached from HomeFrame and must go back before the
    // model is freed.
    uint32_t Detached = 0;

    // Construction: the initial values and the owner.
    explicit WHEEL(VEHICLE *vehicle);
    // Frees the joint, model, sphere and body.
    ~WHEEL();
    WHEEL(const WHEEL &) = delete;
    WHEEL &operator=(const WHEEL &) = delete;

    int32_t Create(VpAtomic *atomic, int32_t index, int32_t skidFlag);
    // Configures the joint's suspension; 0 (after a line naming the wheel)
    // when the values give no finite positive stiffness.
    int32_t SetSuspension(float gravity, float load, float rest, float travel, float damping, float lowFraction,
                          float referenceFraction, float softness);
    float GetSurfaceSpeed() const;
    float GetRollSpeed() const;
    void Refresh();
    // Puts the frame back under its home frame at the rest position.
    void Reattach();
    // The contact rules of a wheel on the ground for one contact; 1 keeps it.
    int32_t OnGroundContact(McdModelPair *pair, McdContact *contact, MdtContactID dynamicsContact);
    void DestroyPhysics();
    // The wheel's body, sphere and model (of Radius, Mass and Material) at
    // the frame's world position with the chassis's orientation, in the
    // space, never colliding with the chassis nor the `count` earlier wheels.
    int32_t BuildBody(const struct ScenePhysics &physics, MdtBodyID chassis, McdModelID chassisModel,
                      WHEEL *const *earlier, int32_t count);
    // The radius: a front wheel's is 0.96 of its atomic's bounding sphere, a
    // rear wheel takes its front wheel's (`front`, null for a front wheel);
    // the circumference is `fullTurn` x the radius; logged. Whether the
    // radius is positive and finite.
    bool MeasureRadius(const WHEEL *front, float fullTurn);
    // After the joint: the body carries the record, at rest, and the frame
    // leaves its parent for the update to place it from the body.
    void FinishBuild();
};

// The stiffness and damping SetSuspension hands the joint; 0 when refused.
int32_t SuspensionValues(float gravity, float load, float travel, float damping, float referenceFraction,
                         float *stiffness, float *dampingOut);
