// The motorcycle's creation, two-wheel chassis, contacts (the crash test
// and the leaning tyre), controls, boost and switchable atomic.
#include "objects/vehicles/Motorcycle.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/Actor.h"
#include "framework/AlphaAtomics.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/VehicleData.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
TypeInfo g_motorcycleType("MOTORCYCLE", nullptr, VEHICLE::GetStaticType());

// The order fixes the wheel indices: 0 is the front wheel, which steers and only brakes, and 1 the
// rear wheel, which gets the drive motor. The chassis and drive code pick by these numbers, not by
// name.
const char *const kBikeWheels[2] = {"TireF", "TireB"};

float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Cross3(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
// Null for a model without a dynamics body or for a body without user data. The user data is cast
// unchecked, so a body that can reach these callbacks must carry an OBJECT pointer or none.
OBJECT *BodyObject(McdModelID model)
{
    MdtBodyID b = model ? McdModelGetBody(model) : nullptr;
    return b ? static_cast<OBJECT *>(MdtBodyGetUserData(b)) : nullptr;
}

// `left` is the number of atomics still to pass before the wanted one. `found` stays null when the
// walk ends first.
struct AtomicWalk
{
    int32_t left;
    VpAtomic *found;
};
// Returning null ends the walk and returning the atomic continues it. With `left` at 2, two
// atomics pass and the third is taken.
VpAtomic *CountAtomicCallback(VpAtomic *atomic, void *data)
{
    auto *walk = static_cast<AtomicWalk *>(data);
    if (walk->left-- == 0)
    {
        walk->found = atomic;
        return nullptr;
    }
    return atomic;
}
} // namespace

MOTORCYCLE::MOTORCYCLE(SCENE *owner) : MINIVEHICLE(owner, kObjectMotorcycle, "MOTORCYCLE") { WheelCount = 2; }

MOTORCYCLE::~MOTORCYCLE()
{
    // Skips Destroy when none of these is still held, so that an object already torn down does not
    // go through it again.
    if (CrashActor || clump || TrackSpline || Drivetrain)
        MOTORCYCLE::Destroy();
}

TypeInfo *MOTORCYCLE::GetStaticType() { return &g_motorcycleType; }
TypeInfo *MOTORCYCLE::GetType() const { return &g_motorcycleType; }

int32_t MOTORCYCLE::Destroy()
{
    // Deleting null is harmless and the pointer is cleared, so a second Destroy cannot free the
    // crash actor twice. SwitchAtomic only points into the clump, so it is forgotten here and not
    // freed.
    delete CrashActor;
    CrashActor = nullptr;
    SwitchAtomic = nullptr;
    return MINIVEHICLE::Destroy();
}

// ---- Pure rules ---------------------------------------------------------------------------------

VpAtomic *MOTORCYCLE::GetAtomicByIndex(VpClump *clump, int32_t n)
{
    if (!clump || n < 0)
        return nullptr;
    AtomicWalk walk = {n, nullptr};
    VpClumpForAllAtomics(clump, CountAtomicCallback, &walk);
    return walk.found;
}

// The loop moves `last` behind each separator that has text after it. "\Trucks\Bike1\" leaves
// "Bike1\", loses its trailing separator and gives 43, while "\Bike1\Parts" leaves "Parts" and
// gives 39. The search is case-sensitive and matches inside a longer name, so "Bike10" gives 43 as
// well.
int32_t MOTORCYCLE::SwitchAtomicIndex(const char *folderPath)
{
    const char *last = folderPath ? folderPath : "";
    for (const char *p = last; *p; ++p)
        if ((*p == '/' || *p == '\\') && p[1])
            last = p + 1;
    char part[1024];
    std::snprintf(part, sizeof part, "%s", last);
    // A trailing separator is no component of its own.
    const size_t n = std::strlen(part);
    if (n && (part[n - 1] == '/' || part[n - 1] == '\\'))
        part[n - 1] = 0;
    return std::strstr(part, "Bike1") ? 43 : 39;
}

float MOTORCYCLE::LeanTorque(float mph, float steerAngle)
{
    // The sign follows the steering angle, whatever way the motorcycle rolls. 20 mph at 0.3 rad
    // gives 1200; the limit of 2500 is reached once speed times angle is 12.5. A product that is
    // not finite gives no torque rather than the limit.
    const float t = std::fabs(mph) * steerAngle * 200.0f;
    return std::isfinite(t) ? std::fmin(2500.0f, std::fmax(-2500.0f, t)) : 0.0f;
}

float MOTORCYCLE::WheelieTorque(float mph, float ramp)
{
    // Needs no lower limit, because the ramp runs from 0 to 1. 50 mph with a ramp of 0.2 gives
    // 3000; at full ramp the cap of 5000 is reached just below 17 mph.
    const float t = std::fabs(mph) * ramp * 300.0f;
    return std::isfinite(t) ? std::fmin(5000.0f, t) : 0.0f;
}

float MOTORCYCLE::DrawnLean(float steerAngle, float mph, float topSpeed)
{
    // 0.2 rad at half the top speed is about 11.4 degrees of steering, times 0.5 and 1.5, so about
    // 8.6 degrees of drawn lean.
    const float d = steerAngle * 57.21733f * SafeDivide(mph, topSpeed) * 1.5f;
    return std::isfinite(d) ? d : 0.0f;
}

// Both comparisons are strict: from 30 mph, a frame at 61 is a crash and one at 60 is not. At a
// previous speed of 25 or less no jump counts, so pulling away from rest cannot set it off.
bool MOTORCYCLE::SpeedCrash(float previousSpeed, float mph) { return std::fabs(mph) * 0.5f > previousSpeed && previousSpeed > 25.0f; }

void MOTORCYCLE::TyreParams(float a, float b, float c, float g, float grip, float sideGrip, float *slip,
                            float *primary, float *secondary, bool *grips)
{
    const float lg = std::fmin(1.0f, std::fmax(0.35f, grip));
    *grips = true;
    // Flat ground that the wheel's forward axis does not point into keeps full grip at any lean,
    // since `a` is not tested here. Other contacts must have the hinge nearly square to the normal
    // (a up to 0.3) and lose `a` from both coefficients: g = 1, grip = 1 and a = 0.2 give a
    // primary of 0.8. That subtraction can go below zero, so the caller floors the results.
    if (c >= 0.8f && b <= 0.8f)
    {
        *slip = 0.00001f;
        *primary = g * lg;
        *secondary = g * sideGrip * 1.1f;
    }
    else if (a <= 0.3f)
    {
        *slip = 0.1f;
        *primary = g * lg - a;
        *secondary = g * sideGrip * 1.1f - a;
    }
    else
    {
        *slip = 100.0f;
        *primary = *secondary = 0.0f;
        *grips = false;
    }
}

// ---- Controls ---------------------------------------------------------------------------------

void MOTORCYCLE::Forward(float amount)
{
    // Animation 0 is the pose held while the motorcycle stands. The queue is emptied first, so
    // that the idle animation is the one waiting when the rider leaves that pose.
    if (DriverActor && DriverActor->currentIndex == 0)
    {
        DriverActor->ClearQueuedAnim();
        DriverActor->QueueAnim(kActorIdle);
    }
    DoForward(amount);
}

void MOTORCYCLE::Throttle(float value)
{
    // The same release from the standing pose as in Forward, for the analog throttle.
    if (DriverActor && DriverActor->currentIndex == 0)
    {
        DriverActor->ClearQueuedAnim();
        DriverActor->QueueAnim(kActorIdle);
    }
    DoThrottle(value);
}

void MOTORCYCLE::StopReverse()
{
    // Reverse only ramps the brake, so letting go of its key must release the brake. The digital
    // throttle bit is dropped with it.
    ReleaseBrake();
    MoveBits &= ~kMoveDigitalThrottle;
}

void MOTORCYCLE::BrakeAxis(float value)
{
    MoveBits |= kMoveAnalogBrake;
    AnalogBrake = value;
}

void MOTORCYCLE::StartBoost()
{
    WheelieOn = 1;
    // The ramp grows only here, by 2 per second of calls, so this must be called every frame while
    // the key is held. Full strength comes after half a second; DriveStep turns the ramp into
    // torque.
    WheelieRamp = std::fmin(1.0f, WheelieRamp + 2.0f * frameTime);
}

void MOTORCYCLE::StopBoost()
{
    WheelieOn = 0;
    // The ramp falls to zero at once, so the next wheelie builds up from nothing.
    WheelieRamp = 0.0f;
}

void MOTORCYCLE::HideAtomic()
{
    // SwitchAtomic is null when the model has too few atomics for the chosen index; hiding and
    // showing then do nothing.
    if (!SwitchAtomic)
        return;
    SwitchAtomicShown = 0;
    VpAtomicSetFlags(SwitchAtomic, 0);
}

void MOTORCYCLE::ShowAtomic()
{
    if (!SwitchAtomic)
        return;
    // Shown until hidden again: a later Show keeps it.
    SwitchAtomicShown = 1;
    VpAtomicSetFlags(SwitchAtomic, 5);
}

void MOTORCYCLE::Show()
{
    // The base shows the vehicle first, then a hidden atomic is hidden again, so that the
    // mission's choice outlasts a hide and show of the whole motorcycle.
    MINIVEHICLE::Show();
    if (!SwitchAtomicShown)
        HideAtomic();
}

void MOTORCYCLE::PlaceAtTrackPoint(int32_t index)
{
    MINIVEHICLE::PlaceAtTrackPoint(index);
    // SpeedCrash needs a previous speed above 25, so clearing it keeps a jump to a new place from
    // being taken for a crash on the next frame.
    PreviousSpeed = 0.0f;
}

int32_t MOTORCYCLE::ResetAt(int32_t trackPoint, int32_t ignored, const VnMatrix *transform)
{
    const int32_t r = MINIVEHICLE::ResetAt(trackPoint, ignored, transform);
    // Cleared for the same reason as in PlaceAtTrackPoint.
    PreviousSpeed = 0.0f;
    return r;
}

// ---- Creation ---------------------------------------------------------------------------------

int32_t MOTORCYCLE::CreateWheels(int32_t skidFlag) { return NamedWheels(kBikeWheels, 2, skidFlag); }

int32_t MOTORCYCLE::CreateVehicle(const char *levelFolder, const char *folderName, int32_t isPlayer,
                                  int32_t startIndex)
{
    char start[2048];
    // CarTrackFolder must be set before this call and end with a separator, as none is added here:
    // "Track\" and 3 give "Track\Start3.dff". With an empty folder no start file is passed on.
    std::snprintf(start, sizeof start, "%sStart%i.dff", CarTrackFolder, startIndex);
    if (!BeginCreate(levelFolder, folderName, isPlayer, CarTrackFolder[0] ? start : nullptr, 1.0f))
        return 0;
    BodyFromMatrix(&StartMatrix);
    PlaceFrameAt(frame, StartMatrix);
    if (!CreateWheels(1))
        return Error("Could not load wheels");
    Log("Car pos %f %f %f", double(BodyPosition[0]), double(BodyPosition[1]), double(BodyPosition[2]));
    std::snprintf(DataPath, sizeof DataPath, "%s\\car.dat", name);
    if (!VehicleData::Read(this, VehicleKind::Motorcycle))
        return Error("Could not load Dat");
    // The order gives the animation numbers used elsewhere: 0 start, 1 left, 2 right, 3 crash. The
    // idle animation is passed on its own, so the error texts hold one entry more than this list.
    static const char *const kAnims[4] = {"car_start.anm", "car_left.anm", "car_right.anm", "car_crash.anm"};
    static const char *const kTexts[5] = {"Could not create idle anim", "Could not create start anim",
                                          "Could not create left anim", "Could not create right anim",
                                          "Could not create crash anim"};
    if (!MakeDriver("car_run.anm", kAnims, 4, kTexts))
        return 0;

    char actorFolder[2048];
    std::snprintf(actorFolder, sizeof actorFolder, "%s\\", name);
    // Failures of the crash actor are logged but do not stop the creation. Only a failed
    // allocation leaves the pointer null; an actor that failed to load is kept, and is hidden and
    // taken out of the world like a good one until StartCrash.
    CrashActor = new (std::nothrow) ACTOR(scene);
    if (!CrashActor)
        Log("ERROR::MOTORCYCLE:Could not allocate Actor %s", "car.dff");
    else if (!CrashActor->Create(actorFolder, "car.dff", 0))
        Log("ERROR::MOTORCYCLE:Could not Create Actor %s", "car.dff");
    else if (!CrashActor->LoadAnim("car_crash.anm"))
        Log("ERROR::MOTORCYCLE:Could not add idle %s", "car_crash.anm");
    if (CrashActor)
    {
        CrashActor->Hide();
        CrashActor->RemoveFromWorld();
    }
    if (VpAtomic *glass = FindAtomicByName(clump, "Glass"))
        RegisterAlphaAtomic(glass);

    // Comes after the wheels and the data file, because the chassis uses the wheels' rest
    // positions and atomics.
    if (!BuildChassis())
        return Error("Could not create Karma");
    // Index 39 needs at least 40 atomics and 43 at least 44; with fewer the pointer is null and
    // the motorcycle is still created.
    SwitchAtomic = GetAtomicByIndex(clump, SwitchAtomicIndex(name));
    FinishCreate();
    UprightAtHeading(StartMatrix);
    WheelieOn = 0;
    WheelieRamp = 0.0f;
    Log("Created Car Object %i using track %i", arrayIndex, TrackNumber);
    Show();
    // The rider waits on the first frame of the start animation until Forward or Throttle queues
    // the idle one.
    DriverActor->PlayAnim(0);
    DriverActor->HoldFirstFrame();
    DriverActor->SetAnimating(1);
    CrashTimer = 0.0f;
    PreviousSpeed = 0.0f;
    // The lists come last, so that no step or update reaches a motorcycle that is only partly
    // built.
    AddToStepList(1);
    AddToUpdateList(1);
    AddToPreRenderList(1);
    return 1;
}

int32_t MOTORCYCLE::BuildChassis()
{
    ScenePhysics &ph = scene->physics;
    if (!ph.physicsWorld || !ph.bridge || !ph.space)
        return 0;
    // Both wheels are checked before anything is registered or built, since the code below uses
    // them without further tests.
    for (int32_t i = 0; i < 2; ++i)
        if (!Wheels[i] || !Wheels[i]->Atomic || !Wheels[i]->Frame)
            return 0;
    RegisterChassisContacts(ChassisGroundContact);
    // The lower box rides the road and the kerb's edge while the front
    // wheel climbs a kerb in a slow full-lock turn. The street's triangles
    // report each point on an edge they share once each, and a pair of
    // hard frictionless contacts at one point leaves the solver singular
    // (its "LCP internal error"): coincident contacts go, as the wheels' do.
    MeBridgeSetPairCallback(ph.bridge, ph.carMaterial, ph.groundMaterial, FilterCloseContacts);
    if (!BuildBody(StartMatrix))
        return 0;
    // The joints take the start's axes: the body keeps the start's
    // orientation while they are made, so that they stay across its wheels.
    PlaceBody(body, &StartMatrix);
    WheelBase = std::fabs(Wheels[0]->RestPosition[2] - Wheels[1]->RestPosition[2]);
    Log("SUSP_BASE %f", double(WheelBase));
    // The distance by which the middle between the axles lies behind the model's origin, given a
    // rear wheel at negative z. With the front at 0.9 and the rear at -0.7 the base is 1.6 and the
    // offset 0.7 - 0.8 = -0.1, so the middle is 0.1 ahead.
    AxleOffset = std::fabs(Wheels[1]->RestPosition[2]) - 0.5f * WheelBase;
    MeMatrix3 inertia;
    MdtMakeInertiaTensorBox(mass, dims[0], dims[1], dims[2], inertia);
    MdtBodySetInertiaTensor(body, inertia);
    // The same load goes to both wheels. With a base of 1.6, an offset of -0.1 and a centre of
    // mass at z = 0.1 the first term is 0 and the load is a quarter of the mass.
    const float load = ((AxleOffset + CentreOfMass[2]) / (0.5f * WheelBase) + 0.25f) * mass;
    // Written as negated comparisons so that NaN is refused along with zero and negative values,
    // before the load reaches the suspension.
    if (!(WheelBase > 0.0f) || !(load > 0.0f) || !std::isfinite(load))
        return Error("Wheel base %f gives the wheels a load of %f", double(WheelBase), double(load));
    const float up[3] = {StartMatrix.up.x, StartMatrix.up.y, StartMatrix.up.z};
    const float hinge[3] = {StartMatrix.right.x, StartMatrix.right.y, StartMatrix.right.z};
    for (int32_t i = 0; i < 2; ++i)
    {
        WHEEL *w = Wheels[i];
        w->Mass = WheelMass;
        // The radius below is read straight from the atomic's sphere, so the sphere is brought up
        // to date first.
        VpAtomicUpdateBoundingSphere(w->Atomic);
        // A sphere of 0.35 gives a wheel radius of 0.336 and a circumference of about 2.11.
        w->Radius = 0.96f * w->Atomic->boundingSphere.radius;
        w->Circumference = w->Radius * 6.2831855f;
        Log("Wheel %i radius %f", i, double(w->Radius));
        if (!(w->Radius > 0.0f) || !std::isfinite(w->Radius))
            return Error("Wheel %i has no radius", i);
        if (!WheelMaterial(i, WheelGroundContact) || !WheelJoint(i, up, hinge, i == 1))
            return 0;
        if (!w->SetSuspension(ph.gravity, load, 0.0f, i == 0 ? 0.3f : 0.4f, 0.1f, 0.25f, 0.2f, 0.5f))
            return 0;
        // Enabled only once the suspension is set, so that the joint never works with unset
        // values.
        MdtConstraintEnable(w->Joint);
        w->FinishBuild();
    }
    return 1;
}

// ---- Contacts -----------------------------------------------------------------------------------

bool MOTORCYCLE::RiderInWorld() const { return DriverActor && DriverActor->inWorld; }

int MOTORCYCLE::ChassisGroundContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    // The vehicle can be either side of the pair. The second model is tried only when the first
    // has no object; a first object that is no vehicle leaves the contact as the kit made it.
    OBJECT *o = pair ? BodyObject(pair->model1) : nullptr;
    if (!o && pair)
        o = BodyObject(pair->model2);
    VEHICLE *v = o && o->familyCode == kObjectVehicle ? static_cast<VEHICLE *>(o) : nullptr;
    if (!v || !dc || !contact)
        return 1;
    // The wide lower box the motorcycle stands and leans on slides on the
    // ground; the kit's default pair would hold it like a brake.
    MdtContactParamsSetType(MdtContactGetParams(dc), kMdtContactTypeFrictionZero);
    MeVector3 normal, position;
    MdtContactGetNormal(dc, normal);
    MdtContactGetPosition(dc, position);
    const float n[3] = {normal[0], normal[1], normal[2]}, p[3] = {position[0], position[1], position[2]};
    // The strength comes from the whole speed, not from the part along the normal. For a
    // motorcycle, `velocity` is the copy taken in its last Update. The crash limits of 40 and 70
    // below stand for speeds of about 33 and 58.
    float s = 1.2f * std::sqrt(Dot3(v->velocity, v->velocity));
    const int32_t sound = HitSound(s);
    if (sound >= 0)
    {
        if (g_soundSystem)
            g_soundSystem->PlayIfIdle(v->Sounds[sound], p, &s);
        EffectParticleEmit12(p, 8, s);
    }
    // Only a motorcycle has a crash; a car or forklift that these rules
    // serve keeps its sounds and flags.
    if (s > 40.0f && std::fabs(n[1]) < 0.7f && v->typeCode == kObjectMotorcycle)
    {
        auto *bike = static_cast<MOTORCYCLE *>(v);
        // |n.y| below 0.7 means a surface steeper than about 45 degrees. One hit can report
        // several contacts; the first sets the timer and takes the rider out of the world, so the
        // rest cannot start the crash again. Only the harder hits hold the camera.
        if (bike->CrashTimer == 0.0f && bike->RiderInWorld())
            bike->StartCrash(s > 70.0f);
    }
    v->Touching = 1;
    if (Dot3(v->BodyAt, n) < 0.0f)
        v->HitBehind = 1;
    return 1;
}

int MOTORCYCLE::WheelGroundContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    WHEEL *w = nullptr;
    float n[3];
    const int r = WheelContactStart(pair, contact, dc, &w, n);
    // Only a result of 2 goes on to the tyre rules; any other is handed back as it is.
    if (r != 2)
        return r;
    float h[3] = {1, 0, 0}, s[3] = {0, 1, 0};
    if (w->Joint)
    {
        MeVector3 hinge, steer;
        MdtCarWheelGetHingeAxis(w->Joint, hinge);
        MdtCarWheelGetSteeringAxis(w->Joint, steer);
        for (int k = 0; k < 3; ++k)
            h[k] = hinge[k], s[k] = steer[k];
    }
    float f[3];
    Cross3(h, s, f);
    // Upright on flat ground both are 0. `a` is the sine of the lean there, so 30 degrees gives
    // 0.5, and `b` grows as the wheel's forward axis points into the surface.
    const float a = std::fabs(Dot3(h, n)), b = std::fabs(Dot3(f, n));
    w->Touched = 1;
    float dir[3];
    // The normal crossed with the hinge gives the line the wheel rolls along. Past a lean of about
    // 53 degrees the hinge nears the normal and that product shrinks, so the steering axis is used
    // instead.
    Cross3(n, a <= 0.8f ? h : s, dir);
    const float len = std::sqrt(Dot3(dir, dir));
    // Parallel axes give no direction; the x axis then stands in, so that nothing is divided by
    // zero.
    if (len > 1e-9f && std::isfinite(len))
        for (float &x : dir)
            x /= len;
    else
        dir[0] = 1.0f, dir[1] = dir[2] = 0.0f;
    const MeVector3 primaryDir = {dir[0], dir[1], dir[2]};
    MdtContactSetPrimaryDirection(dc, primaryDir);
    const float c = std::fabs(n[1]);
    VEHICLE *v = w->Vehicle;
    float centre[3] = {0, 0, 0};
    if (w->Frame)
    {
        const VnV3d &wp = VnFrameGetWorldMatrix(w->Frame)->pos;
        centre[0] = wp.x, centre[1] = wp.y, centre[2] = wp.z;
    }
    const float d[3] = {contact->position[0] - centre[0], contact->position[1] - centre[1],
                        contact->position[2] - centre[2]};
    const float L2 = Dot3(d, d);
    if (v && v->scene && v->scene->world && L2 > 0.0f)
    {
        TriangleProbe probe = {{centre[0], centre[1], centre[2]}, L2 * 1.0001f, {centre[0], centre[1], centre[2]},
                               {0, 1, 0}, -1};
        // Runs 5 % past the contact, so that the line passes through the ground triangle and does
        // not end on its face.
        const float end[3] = {centre[0] + 1.05f * d[0], centre[1] + 1.05f * d[1], centre[2] + 1.05f * d[2]};
        ProbeLine(v->scene->world, end, &probe);
        // The probe starts at this same limit, so the strict comparison fails when nothing was
        // hit. Only a face with a normal of at least 0.8 upwards sets the surface and material.
        if (probe.best < L2 * 1.0001f && std::isfinite(probe.normal[1]) && probe.normal[1] >= 0.8f)
        {
            w->Surface = 0;
            w->GroundMaterial = probe.material;
        }
    }
    // A surface outside the table falls back to 0, which keeps the lookup below in bounds.
    const int32_t surface = w->Surface >= 0 && w->Surface < kSurfaceCount ? w->Surface : 0;
    float g = v && v->scene ? v->scene->physics.surfaces[surface].friction : 1.0f;
    if (w->Index > 1)
        g *= 1.1f;
    g *= w->TireQuality;
    float slip, primary, secondary;
    bool grips;
    TyreParams(a, b, c, g, w->Grip, w->SideGrip, &slip, &primary, &secondary, &grips);
    if (!grips && v)
        v->Touching = 1;
    MdtContactParamsID p = MdtContactGetParams(dc);
    MdtContactParamsSetPrimarySlip(p, slip);
    MdtContactParamsSetSecondarySlip(p, slip);
    // The coefficients can be negative: g = 0.8 with a grip of 0.35 and a = 0.3 gives 0.28 - 0.3 =
    // -0.02, which becomes 0, as does a value that is not finite.
    MdtContactParamsSetPrimaryFrictionCoefficient(p, std::isfinite(primary) ? std::fmax(0.0f, primary) : 0.0f);
    MdtContactParamsSetSecondaryFrictionCoefficient(p, std::isfinite(secondary) ? std::fmax(0.0f, secondary) : 0.0f);
    return 1;
}
