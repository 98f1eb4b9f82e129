/*
 * Ties one wheel's drawn frame to its physics body and decides how its tyre grips what it touches.
 * Create binds the atomic and notes the frame's rest position and parent; MeasureRadius has to
 * come before BuildBody, since the radius sizes the sphere and the inertia; FinishBuild then takes
 * the frame out of the model. From there OnGroundContact turns surface, grip and speed into
 * friction for the contacts it keeps. DestroyPhysics and Reattach undo the physics half and the
 * frame half.
 */
#include "objects/vehicles/Wheel.h"

#include <cmath>

#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Vehicle.h"
#include "objects/vehicles/VehicleEffects.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

WHEEL::WHEEL(VEHICLE *vehicle) : Vehicle(vehicle)
{
    VnMatrixSetIdentity(&LastWorldMatrix);
}

WHEEL::~WHEEL()
{
    // The skid marks keep the wheel's frame and read its skid and surface
    // words: they let go of it before either is freed.
    if (Frame)
        EffectForgetOwner(Frame);
    DestroyPhysics();
}

// Takes the joint down before the body it holds, and the model out of the space and away before
// its sphere and body. The handles end null, so the destructor can follow an earlier call without
// freeing twice.
void WHEEL::DestroyPhysics()
{
    if (Joint)
        MdtConstraintDestroy(Joint);
    if (Model)
    {
        if (McdSpaceModelIsInserted(Model))
            McdSpaceRemoveModel(Model);
        McdModelDestroy(Model);
    }
    if (Sphere)
        McdGeometryDestroy(Sphere);
    if (Body)
        MdtBodyDestroy(Body);
    Joint = nullptr;
    Model = nullptr;
    Sphere = nullptr;
    Body = nullptr;
}

int32_t WHEEL::Create(VpAtomic *atomic, int32_t index, int32_t skidFlag)
{
    Log("Creating wheel");
    Index = index;
    Scene = Vehicle ? Vehicle->scene : nullptr;
    if (!atomic)
    {
        Log("ERROR: Invalid Wheel Atomic %i", index);
        return 0;
    }
    Atomic = atomic;
    Frame = VpAtomicGetFrame(atomic);
    if (!Frame)
    {
        Log("ERROR: Invalid Wheel Atomic %i", index);
        return 0;
    }
    const VnV3d &p = VnFrameGetMatrix(Frame)->pos;
    RestPosition[0] = p.x;
    RestPosition[1] = p.y;
    RestPosition[2] = p.z;
    if (skidFlag && SceneDetailLevel() == 2)
        EffectSkidMarksAddWheel(Frame, Frame, reinterpret_cast<int32_t *>(&Skid), &Surface, &GroundMaterial);
    Log("Wheel Rest pos %f %f %f", double(p.x), double(p.y), double(p.z));
    HomeFrame = VnFrameGetParent(Frame);
    return 1;
}

// Picks the stiffness at which a deflection of half the reference share of the travel carries the
// load's weight. With gravity -10, load 500, travel 0.2 and fraction 0.5 that is 10000 / 0.1 =
// 100000, and damping 0.1 gives sqrt(100000 * 500) * 0.1, about 707.
int32_t SuspensionValues(float gravity, float load, float travel, float damping, float referenceFraction,
                         float *stiffness, float *dampingOut)
{
    const float k = SafeDivide(2.0f * std::fabs(gravity) * load, travel * referenceFraction);
    const float d = k > 0.0f && load > 0.0f ? std::sqrt(k * load) * damping : 0.0f;
    // A zero load, a negative damping or a NaN ends here, with both outputs left untouched.
    if (!std::isfinite(k) || k <= 0.0f || !std::isfinite(d) || d < 0.0f)
        return 0;
    *stiffness = k;
    *dampingOut = d;
    return 1;
}

int32_t WHEEL::SetSuspension(float gravity, float load, float rest, float travel, float damping, float lowFraction,
                             float referenceFraction, float softness)
{
    float k = 0.0f, d = 0.0f;
    if (!SuspensionValues(gravity, load, travel, damping, referenceFraction, &k, &d))
    {
        Log("ERROR: Wheel %i suspension refused: load %f travel %f", Index, double(load), double(travel));
        return 0;
    }
    // The limits span the whole travel, and lowFraction says how much of it lies below rest: rest
    // 0, travel 0.2 and 0.25 give -0.05 to 0.15.
    MdtCarWheelSetSuspension(Joint, k, d, softness, rest - travel * lowFraction, rest + travel * (1.0f - lowFraction),
                             rest - 0.5f * travel * referenceFraction);
    return 1;
}

// Spin about the body's own second axis times the radius, so 20 rad/s on a 0.34 wheel is 6.8;
// GetRollSpeed measures about the joint's hinge axis instead, and so needs the joint.
float WHEEL::GetSurfaceSpeed() const
{
    if (!Body)
        return 0.0f;
    MeVector3 w, local;
    MdtBodyGetAngularVelocity(Body, w);
    MdtConvertVector(nullptr, w, Body, local);
    return local[1] * Radius;
}

float WHEEL::GetRollSpeed() const
{
    if (!Body || !Joint)
        return 0.0f;
    MeVector3 w, axis;
    MdtBodyGetAngularVelocity(Body, w);
    MdtCarWheelGetHingeAxis(Joint, axis);
    return (w[0] * axis[0] + w[1] * axis[1] + w[2] * axis[2]) * Radius;
}

void WHEEL::Refresh()
{
    if (!Vehicle || !Vehicle->frame)
        return;
    VnV3d &at = VnFrameGetWorldMatrix(Vehicle->frame)->at;
    const float n = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
    if (n > 0.0f)
    {
        at.x /= n;
        at.y /= n;
        at.z /= n;
    }
}

void WHEEL::Reattach()
{
    if (!Frame || !HomeFrame || VnFrameGetParent(Frame) == HomeFrame)
    {
        Detached = 0;
        return;
    }
    VnFrameAddChild(HomeFrame, Frame);
    VnMatrix *m = VnFrameGetMatrix(Frame);
    VnMatrixSetIdentity(m);
    m->pos = {RestPosition[0], RestPosition[1], RestPosition[2]};
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(Frame);
    Detached = 0;
}

namespace
{
float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
} // namespace

int32_t WHEEL::OnGroundContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    if (contact->separation > 0.01f)
        return 0;
    // The pair's kept contact (its deepest facing like its first) keeps its
    // normal unconditionally; the others facing that way are dropped.
    const bool first = pair && pair->contacts + PairKeptContact(pair) == contact;
    MeVector3 n;
    MdtContactGetNormal(dc, n);
    // Against the pair's first normal, 0.5 is 60 degrees: a second road contact is dropped, while
    // a kerb face at 90 degrees stays.
    if (!first && pair && pair->contactCount > 0 && Dot(pair->contacts[0].normal, n) > 0.5f)
        return 0;
    Separation = contact->separation;
    const bool face = (contact->dims >> 8) == 2;
    if (first || face)
        for (int k = 0; k < 3; ++k)
            contact->normal[k] = n[k];
    WasGrounded = Grounded;
    Grounded = 0;
    Touched = 1;
    if (std::fabs(n[1]) > 0.7f)
        Grounded = 1;
    MeVector3 hinge = {1, 0, 0}, steer = {0, 1, 0};
    if (Joint)
    {
        MdtCarWheelGetHingeAxis(Joint, hinge);
        MdtCarWheelGetSteeringAxis(Joint, steer);
    }
    const float d = std::fabs(Dot(hinge, n));
    float dir[3];
    // The hinge crossed with the normal gives the rolling direction: (1,0,0) and (0,1,0) give
    // (0,0,1). When the hinge nearly lines up with the normal that product shrinks toward zero, so
    // the steering axis takes its place.
    Cross(d > 0.8f ? steer : hinge, n, dir);
    const float len = std::sqrt(Dot(dir, dir));
    if (len > 0.0f)
        for (float &v : dir)
            v /= len;
    else
    {
        dir[0] = 1.0f;
        dir[1] = dir[2] = 0.0f;
    }
    MdtContactSetPrimaryDirection(dc, dir);
    const SCENE *scene = Vehicle ? Vehicle->scene : nullptr;
    const int32_t surface = Surface >= 0 && Surface < kSurfaceCount ? Surface : 0;
    float mu = scene ? scene->physics.surfaces[surface].friction : 1.0f;
    if (Index > 1)
        mu *= 1.1f;
    mu *= TireQuality;
    const float grip = std::fmin(1.0f, std::fmax(0.35f, Grip));
    const DRIVETRAIN *dt = Vehicle ? Vehicle->Drivetrain : nullptr;
    const float mph = dt ? dt->MPH : 0.0f;
    const bool throttle = Vehicle && (Vehicle->MoveBits & (kMoveAnalogThrottle | kMoveDigitalThrottle));
    // A vehicle nearly at rest with no throttle gets ten times the friction and, through the zero
    // ratio below, no slip, which holds it in place.
    const float boost = !throttle && std::fabs(mph) < 2.0f ? 10.0f : 1.0f;
    // 1 for a tyre standing upright on the surface, falling to 0 as the contact turns to face the
    // wheel's side, which takes the friction down with it.
    const float lateral = 1.0f - d;
    const float ratio = boost == 10.0f ? 0.0f : std::fabs(SafeDivide(mph, dt ? dt->TopSpeed : 0.0f));
    // At top speed an upright wheel gets 0.00001 and a side-on one 0.001; slip grows in step with
    // the speed.
    const float slip = (1.0f - 0.99f * lateral) * ratio * 0.001f;
    MdtContactParamsID p = MdtContactGetParams(dc);
    MdtContactParamsSetPrimarySlip(p, slip);
    MdtContactParamsSetSecondarySlip(p, slip);
    // Grip acts only along the primary direction and SideGrip only across it: mu 1, Grip 0.5 and
    // SideGrip 0.8 on an upright, unboosted wheel give 0.5 and 1.2.
    MdtContactParamsSetPrimaryFrictionCoefficient(p, mu * grip * boost * lateral);
    MdtContactParamsSetSecondaryFrictionCoefficient(p, mu * boost * SideGrip * lateral * 1.5f);
    return 1;
}

int32_t WHEEL::BuildBody(const ScenePhysics &ph, MdtBodyID chassis, McdModelID chassisModel, WHEEL *const *earlier,
                         int32_t count)
{
    Body = MdtBodyCreate(ph.physicsWorld);
    Sphere = Body ? McdSphereCreate(ph.framework, Radius) : nullptr;
    Model = Sphere ? McdModelCreate(Sphere) : nullptr;
    if (!Model || !Frame)
        return 0;
    McdModelSetBody(Model, Body);
    McdModelSetMaterial(Model, Material);
    McdSpaceInsertModel(ph.space, Model);
    MdtBodyEnable(Body);
    MdtBodySetMass(Body, Mass);
    MdtBodySetSphericalInertia(Body, 0.4f * Mass * Radius * Radius);
    const VnV3d &wp = VnFrameGetWorldMatrix(Frame)->pos;
    MeMatrix3 r;
    MdtBodyGetOrientation(chassis, r);
    MdtBodySetPosition(Body, wp.x, wp.y, wp.z);
    MdtBodySetOrientation(Body, r);
    McdSpaceDisablePair(Model, chassisModel);
    // A wheel only looks back at earlier ones; later wheels shut off their pair with this one when
    // their turn comes.
    for (int32_t j = 0; j < count; ++j)
        if (earlier[j] && earlier[j]->Model)
            McdSpaceDisablePair(Model, earlier[j]->Model);
    return 1;
}

bool WHEEL::MeasureRadius(const WHEEL *front, float fullTurn)
{
    if (!front)
    {
        VpAtomicUpdateBoundingSphere(Atomic);
        Radius = 0.96f * Atomic->boundingSphere.radius;
    }
    else
        Radius = front->Radius;
    Circumference = fullTurn * Radius;
    Log("Wheel %i radius %f", Index, double(Radius));
    return Radius > 0.0f && std::isfinite(Radius);
}

void WHEEL::FinishBuild()
{
    MdtBodySetUserData(Body, this);
    MdtBodySetLinearVelocity(Body, 0, 0, 0);
    MdtBodySetAngularVelocity(Body, 0, 0, 0);
    Surface = 0;
    Log("Wheel karma Done");
    // Read while the frame still hangs in the model; once removed, its world matrix no longer
    // includes the vehicle's.
    LastWorldMatrix = *VnFrameGetWorldMatrix(Frame);
    VnFrameRemoveChild(Frame);
    Detached = 1;
}
