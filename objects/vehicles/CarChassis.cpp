// The car's physics: a compound chassis body of a box with rounded ends and
// a roof on four sphere wheels with suspension-and-steering joints, and the
// contact rules of the chassis and of the tyres.
#include <cmath>
#include <initializer_list>

#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "framework/base/Log.h"
#include "objects/vehicles/Car.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/VehicleData.h"
#include "objects/vehicles/VehicleEffects.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Right-handed product a x b. The results are written while the inputs are still being read, so
// out must not be the same array as a or b.
void Cross3(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
// To length 1; a vector without length becomes (1, 0, 0).
float Normalise(float v[3])
{
    const float l2 = Dot3(v, v);
    // Written as a negated test so that NaN is caught along with zero; the second test catches
    // squares that overflow. The callers here ignore the returned 0 and go on with the (1, 0, 0)
    // vector.
    if (!(l2 > 0.0f) || !std::isfinite(l2))
    {
        v[0] = 1.0f;
        v[1] = v[2] = 0.0f;
        return 0.0f;
    }
    const float l = std::sqrt(l2);
    for (int k = 0; k < 3; ++k)
        v[k] /= l;
    return l;
}
float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Goes from the collision model to its body and on to the owner kept as user data; a model without
// a body gives null. The cast is unchecked, and WheelOf reads the same slot as a WHEEL, so call
// this only for pairs that hold no wheel.
OBJECT *BodyObject(McdModelID model)
{
    MdtBodyID b = model ? McdModelGetBody(model) : nullptr;
    return b ? static_cast<OBJECT *>(MdtBodyGetUserData(b)) : nullptr;
}
VEHICLE *AsVehicle(OBJECT *o) { return o && o->familyCode == kObjectVehicle ? static_cast<VEHICLE *>(o) : nullptr; }
CAR *AsCar(VEHICLE *v) { return IsCarObject(v) ? static_cast<CAR *>(v) : nullptr; }

void ContactPosition(MdtContactID dc, const McdContact *contact, float p[3])
{
    // The collision contact's position, or zero without one, is only the starting value; a
    // dynamics contact replaces it.
    MeVector3 q = {contact ? contact->position[0] : 0.0f, contact ? contact->position[1] : 0.0f,
                   contact ? contact->position[2] : 0.0f};
    if (dc)
        MdtContactGetPosition(dc, q);
    for (int k = 0; k < 3; ++k)
        p[k] = q[k];
}
void SetContactPoint(VEHICLE *v, const float p[3])
{
    for (int k = 0; k < 3; ++k)
        v->ContactPoint[k] = p[k];
}

// The vehicle of a contact with an object and the object; the vehicle's
// ContactPoint is the contact's position p. Null when either is missing.
VEHICLE *VehicleAndOther(McdModelPair *pair, const McdContact *contact, MdtContactID dc, OBJECT **other, float p[3])
{
    OBJECT *a = pair ? BodyObject(pair->model1) : nullptr, *b = pair ? BodyObject(pair->model2) : nullptr;
    // The second body is tried as the vehicle only when the first is not one. Between two
    // vehicles, model1's is therefore returned and model2's becomes the other object.
    VEHICLE *v = AsVehicle(a);
    *other = v ? b : a;
    if (!v)
        v = AsVehicle(b);
    // The other object may already be set when this returns null, so callers must test the result
    // and not *other. The vehicle's ContactPoint is still untouched here.
    if (!v || !*other || !dc)
        return nullptr;
    ContactPosition(dc, contact, p);
    SetContactPoint(v, p);
    return v;
}

// The first contact, or one on a face of a mesh, gets its normal back from
// the dynamics contact and the dynamics contact its values again.
void RestoreContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    const bool first = pair && pair->contacts == contact;
    if (!dc || !contact || !(first || (contact->dims >> 8) == 2))
        return;
    // All three values are read before anything is written. Position and depth go back as they
    // were; contact->normal is what takes a new value.
    MeVector3 n, p;
    MdtContactGetNormal(dc, n);
    MdtContactGetPosition(dc, p);
    const MeReal depth = MdtContactGetPenetration(dc);
    for (int k = 0; k < 3; ++k)
        contact->normal[k] = n[k];
    MdtContactSetNormal(dc, n);
    MdtContactSetPosition(dc, p);
    MdtContactSetPenetration(dc, depth);
}

// The wheel of a wheel contact. The scene's fixed materials come before
// every wheel's own, so of two bodies the wheel's model has the later one.
WHEEL *WheelOf(McdModelPair *pair)
{
    if (!pair)
        return nullptr;
    MdtBodyID b1 = pair->model1 ? McdModelGetBody(pair->model1) : nullptr;
    MdtBodyID b2 = pair->model2 ? McdModelGetBody(pair->model2) : nullptr;
    // If just one model has a body, that body is taken as the wheel's. With two, the higher
    // material decides, and equal materials keep the first.
    MdtBodyID b = b1 ? b1 : b2;
    if (b1 && b2 && McdModelGetMaterial(pair->model2) > McdModelGetMaterial(pair->model1))
        b = b2;
    return b ? static_cast<WHEEL *>(MdtBodyGetUserData(b)) : nullptr;
}

// The common steps of the tyre rules: 0 drops the contact; else the
// friction of the wheel's surface f, its longitudinal and lateral grips g
// and l, the tilt d of its hinge to the normal and the normal's height v.
struct TyreContact
{
    WHEEL *wheel;
    // u is 1 - d: 1 when the hinge lies flat in the contact plane, as for an upright tyre on level
    // ground, and 0 when the hinge points along the normal, as for a tyre lying on its side.
    float f, g, l, d, u, v;
};
// Returns 0 to drop the contact, 1 to keep it with its parameters as they are, or 2 when t is
// filled and the caller has to set the friction itself. Callers pass 0 and 1 straight on.
int TyreSteps(McdModelPair *pair, McdContact *contact, MdtContactID dc, TyreContact *t)
{
    if (!contact || !dc)
        return 1;
    if (contact->separation > 0.01f)
        return 0;
    WHEEL *w = WheelOf(pair);
    if (!w)
        return 1;
    // These axes stand in for a wheel that has no joint.
    MeVector3 hinge = {1, 0, 0}, steer = {0, 1, 0}, normal, position;
    if (w->Joint)
    {
        MdtCarWheelGetHingeAxis(w->Joint, hinge);
        MdtCarWheelGetSteeringAxis(w->Joint, steer);
    }
    MdtContactGetNormal(dc, normal);
    MdtContactGetPosition(dc, position);
    float n[3] = {normal[0], normal[1], normal[2]};
    // A later contact is dropped when its normal lies within 60 degrees of the first one's (dot
    // product above 0.5). A kerb face at right angles to the road gives 0 and is kept.
    const bool first = pair && pair->contacts == contact;
    // One contact per wheel and direction.
    if (!first && pair && pair->contactCount > 0 && Dot3(pair->contacts[0].normal, n) > 0.5f)
        return 0;
    w->Separation = contact->separation;
    RestoreContact(pair, contact, dc);
    const float h[3] = {hinge[0], hinge[1], hinge[2]}, s[3] = {steer[0], steer[1], steer[2]};
    // The absolute cosine of the angle between hinge and normal. Rounding could push it just above
    // 1 and make u negative, hence the cap.
    const float d = std::fmin(1.0f, std::fabs(Finite(Dot3(h, n), 0.0f)));
    float dir[3];
    // The cross product lies in the contact plane along the rolling direction: normal (0, 1, 0)
    // and hinge (1, 0, 0) give (0, 0, -1). Above 0.8 the hinge is nearly parallel to the normal
    // and the product shrinks towards nothing, so the steering axis takes its place. Primary
    // friction thus acts along the roll, secondary across it.
    Cross3(n, d <= 0.8f ? h : s, dir);
    Normalise(dir);
    const MeVector3 primary = {dir[0], dir[1], dir[2]};
    MdtContactSetPrimaryDirection(dc, primary);

    // The surface under the tyre: the nearest level triangle on the line
    // from the wheel's centre through the contact.
    SCENE *scene = w->Vehicle ? w->Vehicle->scene : w->Scene;
    if (w->Body && scene && scene->world)
    {
        MeVector3 c;
        MdtBodyGetPosition(w->Body, c);
        const float to[3] = {position[0] - c[0], position[1] - c[1], position[2] - c[2]};
        const float L = std::sqrt(Dot3(to, to));
        if (L > 0.0f && std::isfinite(L))
        {
            // The line runs 5% past the contact so that rounding cannot stop it short of the
            // surface, but a hit counts only within L + 0.001. A surface tilted more than about 37
            // degrees (normal y below 0.8) is refused, and the wheel then keeps its earlier
            // Surface and GroundMaterial.
            TriangleProbe probe = {{c[0], c[1], c[2]}, L + 1.0e-3f, {0, 0, 0}, {0, 1, 0}, -1};
            const float end[3] = {c[0] + 1.05f * to[0], c[1] + 1.05f * to[1], c[2] + 1.05f * to[2]};
            ProbeLine(scene->world, end, &probe);
            if (probe.best < L + 1.0e-3f && probe.normal[1] >= 0.8f)
            {
                w->Surface = 0;
                w->GroundMaterial = probe.material;
            }
        }
    }
    // DriveStep copies this flag into Grounded on the next tick, and TyreSlip then clears it.
    w->Touched = 1;
    // An index outside the table falls back to entry 0, which keeps the array access below in
    // range.
    const int32_t surface = w->Surface >= 0 && w->Surface < kSurfaceCount ? w->Surface : 0;
    float f = scene ? scene->physics.surfaces[surface].friction : 1.0f;
    if (w->Index > 1)
        f *= 1.1f;
    f *= w->TireQuality;
    t->wheel = w;
    t->f = Finite(f, 0.0f);
    // Even a wheel whose Grip has dropped to 0 keeps 0.35 of its lengthwise friction. SideGrip has
    // no such floor; SetTyreParams cuts a negative product to 0.
    t->g = std::fmin(1.0f, std::fmax(0.35f, Finite(w->Grip, 1.0f)));
    t->l = Finite(w->SideGrip, 1.0f);
    t->d = d;
    t->u = 1.0f - d;
    t->v = std::fabs(Finite(n[1], 1.0f));
    return 2;
}

// Both directions share one slip value. Callers may pass differences that go below zero or are not
// finite: such frictions become 0, and a slip that is not finite becomes 0.01.
void SetTyreParams(MdtContactID dc, float slip, float primary, float secondary)
{
    MdtContactParamsID p = MdtContactGetParams(dc);
    MdtContactParamsSetPrimarySlip(p, Finite(slip, 0.01f));
    MdtContactParamsSetSecondarySlip(p, Finite(slip, 0.01f));
    MdtContactParamsSetPrimaryFrictionCoefficient(p, std::fmax(0.0f, Finite(primary, 0.0f)));
    MdtContactParamsSetSecondaryFrictionCoefficient(p, std::fmax(0.0f, Finite(secondary, 0.0f)));
}

// The tyre contact parameters of a wheel's pair with a ground-like material.
void TyrePair(const ScenePhysics &ph, MstMaterialID other, MstMaterialID wheel, unsigned options, float softness,
              MstContactCallback callback)
{
    // Without parameters for the pair nothing is set, the two callbacks included.
    MdtContactParamsID p = MeBridgeGetContactParams(ph.bridge, other, wheel);
    if (!p)
        return;
    MdtContactParamsSetType(p, kMdtContactTypeFriction2D);
    MdtContactParamsSetPrimaryFrictionModel(p, kMdtFrictionModelNormalForce);
    MdtContactParamsSetSecondaryFrictionModel(p, kMdtFrictionModelNormalForce);
    // The options are added to those the pair already has. A softness of 0 means that the pair's
    // present softness stays.
    MdtContactParamsSetOptions(p, MdtContactParamsGetOptions(p) | options);
    if (softness > 0.0f)
        MdtContactParamsSetSoftness(p, softness);
    // Starting values only: the contact callbacks put their own slip on each contact for which
    // TyreSteps returns 2.
    MdtContactParamsSetPrimarySlip(p, 1.0e-5f);
    MdtContactParamsSetSecondarySlip(p, 1.0e-5f);
    MdtContactParamsSetMaxAdhesiveForce(p, 100.0f);
    MeBridgeSetPairCallback(ph.bridge, other, wheel, FilterCloseContacts);
    MeBridgeSetContactCallback(ph.bridge, other, wheel, callback);
}

// A relative transform turned by `angle` about y, at (x, y, z).
void TurnedTransform(MeMatrix4 m, float angle, float x, float y, float z)
{
    // The translation has to come first, since the rotation entries are written over it. With an
    // angle near a quarter turn the third row becomes about (1, 0, 0), so the shape's z axis
    // points across the car.
    TranslationTransform(m, x, y, z);
    const float c = std::cos(angle), s = std::sin(angle);
    m[0][0] = c;
    m[0][2] = -s;
    m[2][0] = s;
    m[2][2] = c;
}
} // namespace

// Gives an index into Sounds; LandscapeContact takes a negative result as no sound.
int32_t CAR::CrashSound(float impact)
{
    return CrashSoundFor(impact, kCarCrashBig, kCarCrashMedium, kCarObjectBump);
}

float CAR::PropHitAmount(int32_t typeCode) { return PropHitAmountFor(typeCode, false); }

// ---- Building ---------------------------------------------------------------------------

int32_t CAR::BuildWheel(int32_t i)
{
    // Needs the chassis body and model to exist and to stand at StartMatrix already. A 0 from here
    // makes BuildChassis fail as a whole.
    ScenePhysics &ph = scene->physics;
    WHEEL *w = Wheels[i];
    if (!w || !w->Atomic || !w->Frame)
        return 0;
    w->Mass = WheelMass;
    // The radius is read from the bounding sphere, so the sphere is brought up to date first. A
    // radius of 0.35 gives a circumference of about 2.2.
    VpAtomicUpdateBoundingSphere(w->Atomic);
    w->Radius = w->Atomic->boundingSphere.radius;
    w->Circumference = w->Radius * 6.2831855f;
    Log("Wheel %i radius %f", i, double(w->Radius));
    if (!(w->Radius > 0.0f) || !std::isfinite(w->Radius))
        return Error("Wheel %i has no radius", i);
    // Each wheel takes a material of its own, so its pairs can carry their own softness. WheelOf
    // also depends on this material being created after the scene's fixed ones.
    w->Material = MeBridgeGetNewMaterial(ph.bridge);
    if (w->Material < 0)
        return 0;
    // Both ground materials use the wheel's softness, but only groundMaterial gets the rule that
    // weakens friction as the tyre tilts. The spare ground shares its rule with hauled cars.
    TyrePair(ph, ph.groundMaterial, w->Material, 0x3C, WheelSoftness, WheelGroundContact);
    TyrePair(ph, ph.spareGroundMaterial, w->Material, 0x3C, WheelSoftness, WheelCarContact);
    TyrePair(ph, ph.hauledCarMaterial, w->Material, 0x38, 0.0f, WheelCarContact);

    if (!w->BuildBody(ph, body, model, Wheels, i))
        return 0;
    // Just the starting axis: DriveStep sets it again from the hinge on every tick, as steering
    // turns the wheel.
    MdtBodySetFastSpinAxis(w->Body, StartMatrix.right.x, StartMatrix.right.y, StartMatrix.right.z);
    const VnV3d &wp = VnFrameGetWorldMatrix(w->Frame)->pos;
    Log("Wheel pos %f %f %f", double(wp.x), double(wp.y), double(wp.z));
    Log("Create Joint");
    w->Joint = MdtCarWheelCreate(ph.physicsWorld);
    if (!w->Joint)
        return 0;
    // The joint gets its two bodies before its axes and position. Those are world values that
    // match the place where PlaceBody has already put the chassis.
    MdtCarWheelSetBodies(w->Joint, body, w->Body);
    const MeVector3 up = {StartMatrix.up.x, StartMatrix.up.y, StartMatrix.up.z};
    const MeVector3 right = {StartMatrix.right.x, StartMatrix.right.y, StartMatrix.right.z};
    MdtCarWheelSetSteeringAndHingeAxes(w->Joint, up, right);
    MdtCarWheelSetPosition(w->Joint, wp.x, wp.y, wp.z);
    // The rear pair is held straight: locked at angle 0 and with steering switched off.
    // WheelCommands accordingly sends steering locks to wheels 0 and 1 only.
    if (i >= 2)
    {
        MdtCarWheelSetSteeringLock(w->Joint, 0.0f, 1.0e9f);
        MdtCarWheelSetOptions(w->Joint, kMdtCarWheelOptionNoSteering);
    }
    const AxleSuspension &s = i < 2 ? FrontSuspension : RearSuspension;
    // The lower limit is passed negated, so bottom is stored as a positive distance: bottom 0.12
    // and top 0.1 let the wheel travel from -0.12 to 0.1.
    MdtCarWheelSetSuspension(w->Joint, s.spring, s.damp, s.soft, -s.bottom, s.top, s.rest);
    MdtConstraintEnable(w->Joint);
    w->FinishBuild();
    return 1;
}

int32_t CAR::BuildChassis()
{
    ScenePhysics &ph = scene->physics;
    if (!ph.physicsWorld || !ph.bridge || !ph.space)
        return 0;
    // All four wheels are checked before any body is created, because the wheel base further down
    // reads wheels 0 and 2 without a test.
    for (int32_t i = 0; i < 4; ++i)
        if (!Wheels[i])
            return 0;
    // The last chassis built serves every body of the car material.
    MeBridgeSetContactCallback(ph.bridge, ph.carMaterial, ph.groundMaterial, LandscapeContact);
    MeBridgeSetContactCallback(ph.bridge, ph.carMaterial, ph.carMaterial, CarContact);
    for (MstMaterialID m : {ph.heavyObjectMaterial, ph.mediumObjectMaterial, ph.lightObjectMaterial})
        MeBridgeSetContactCallback(ph.bridge, ph.carMaterial, m, PropContact);
    MeBridgeSetContactCallback(ph.bridge, ph.carMaterial, ph.trafficCarMaterial, TrafficContact);

    body = MdtBodyCreate(ph.physicsWorld);
    geometry = McdAggregateCreate(ph.framework, 4);
    if (!body || !geometry)
        return 0;
    auto key = [&](const char *section, const char *k, const char *def) {
        return VehicleData::Value(DataPath, section, k, def);
    };
    const float x = key("Chassis", "X", "0.0"), y = key("Chassis", "Y", "-0.05"), z = key("Chassis", "Z", "-0.15");
    const float dx = key("Chassis", "DimsX", "1.73"), dy = key("Chassis", "DimsY", "0.57"),
                dz = key("Chassis", "DimsZ", "3.4");
    const float rx = key("Roof", "X", "0.0"), ry = key("Roof", "Y", "0.3"), rz = key("Roof", "Z", "-0.6");
    const float rdx = key("Roof", "DimsX", "1.5"), rdy = key("Roof", "DimsY", "0.5"), rdz = key("Roof", "DimsZ", "1.0");
    ChassisBox = McdBoxCreate(ph.framework, dx, dy, dz);
    ChassisDims[0] = dx, ChassisDims[1] = dy, ChassisDims[2] = dz;
    RoofDims[0] = rdx, RoofDims[1] = rdy, RoofDims[2] = rdz;
    // Each bumper is a cylinder as wide as the box with half the box's height as radius, centred
    // on an end face. With the default sizes the radius is 0.285, and the rounded ends lengthen
    // the hull from 3.4 to 3.97.
    FrontBumper = McdCylinderCreate(ph.framework, dy * 0.5f, dx);
    RearBumper = McdCylinderCreate(ph.framework, dy * 0.5f, dx);
    RoofBox = McdBoxCreate(ph.framework, rdx, rdy, rdz);
    TranslationTransform(ShapeTransforms[0], x, y, z);
    TurnedTransform(ShapeTransforms[1], 1.57295f, x, y, z + dz * 0.5f);
    TurnedTransform(ShapeTransforms[2], 1.57295f, x, y, z - dz * 0.5f);
    // The roof overlaps the hull: by default it reaches from 0.05 to 0.55 in height, while the
    // chassis box ends at 0.235.
    TranslationTransform(ShapeTransforms[3], rx, ry, rz);
    // The order has to match ShapeTransforms, as both are walked with the same index. A null shape
    // stops the loop before it can be added.
    McdGeometryID shapes[4] = {ChassisBox, FrontBumper, RearBumper, RoofBox};
    for (int32_t k = 0; k < 4; ++k)
        if (!shapes[k] || McdAggregateAddElement(geometry, shapes[k], ShapeTransforms[k]) < 0)
            return Error("Failed to create Model");
    model = McdModelCreate(geometry);
    if (!model)
        return Error("Failed to create Model");
    // The contact rules reach the car through this link, from model to body to user data, and the
    // material decides which rule runs.
    McdModelSetBody(model, body);
    McdModelSetMaterial(model, ph.carMaterial);

    PlaceBody(body, &StartMatrix);
    MdtBodySetMass(body, mass);
    // The main body's width; a model without one is measured whole.
    float w = dims[0];
    if (!(w > 0.0f))
        w = boxMax[0] - boxMin[0];
    // The inertia of a solid sphere, 2/5 m r squared, with half the width as radius: mass 1000 and
    // width 2 give 400. The test below rejects a mass or width that leaves nothing positive and
    // finite.
    const float inertia = 0.4f * mass * (0.5f * w) * (0.5f * w);
    if (!(inertia > 0.0f) || !std::isfinite(inertia))
        return Error("Chassis width %f gives no inertia", double(w));
    MdtBodySetSphericalInertia(body, inertia);
    CentreOfMass[0] = key("Chassis", "CoMX", "0.0");
    // The default lies well below the box, whose underside is at -0.335; such a low centre of mass
    // makes the car harder to tip over.
    CentreOfMass[1] = key("Chassis", "CoMY", "-0.65");
    CentreOfMass[2] = key("Chassis", "CoMZ", "0.05");
    for (int k = 0; k < 3; ++k)
        PushPoint[k] = CentreOfMass[k];
    MdtBodySetCenterOfMassRelativePosition(body, CentreOfMass);
    MdtBodySetLinearVelocity(body, 0, 0, 0);
    MdtBodySetAngularVelocity(body, 0, 0, 0);
    MdtBodySetFastSpinAxis(body, 0, 0, 0);
    // Set before the model enters the space, so that a contact callback can find the car from its
    // body.
    MdtBodySetUserData(body, this);
    McdSpaceInsertModel(ph.space, model);
    bodyInSpace = 1;
    MdtBodyEnable(body);
    Log("Chassis Built");
    // With front wheels at z 1.3 and rear wheels at -1.1 the base is 2.4 and AxleOffset is 1.1 -
    // 1.2 = -0.1. Axles at equal distances from the origin give an offset of 0.
    WheelBase = std::fabs(Wheels[0]->RestPosition[2] - Wheels[2]->RestPosition[2]);
    Log("SUSP_BASE %f", double(WheelBase));
    AxleOffset = std::fabs(Wheels[2]->RestPosition[2]) - 0.5f * WheelBase;
    for (int32_t i = 0; i < 4; ++i)
        if (!BuildWheel(i))
            return 0;
    // Reached only when the chassis and all four wheels have been built.
    PhysicsBuilt = 1;
    return 1;
}

void CAR::DestroyChassis()
{
    DestroyChassisBodies({&ChassisBox, &FrontBumper, &RearBumper, &RoofBox});
    PhysicsBuilt = 0;
}

// ---- Chassis contacts ---------------------------------------------------------------------

int CAR::LandscapeContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    // The car may be either model of the pair; the second is asked only when the first has no
    // object.
    OBJECT *o = pair ? BodyObject(pair->model1) : nullptr;
    if (!o && pair)
        o = BodyObject(pair->model2);
    VEHICLE *v = AsVehicle(o);
    if (!v || !dc)
        return 1;
    float p[3];
    ContactPosition(dc, contact, p);
    // Only the direction matters here: a negative dot product with BodyAt means that the contact
    // lies behind the body's position.
    float toContact[3] = {p[0] - v->BodyPosition[0], p[1] - v->BodyPosition[1], p[2] - v->BodyPosition[2]};
    Normalise(toContact);
    v->Touching = 1;
    SetContactPoint(v, p);
    if (Dot3(toContact, v->BodyAt) < 0.0f)
        v->HitBehind = 1;
    CAR *car = AsCar(v);
    if (!car || !car->body)
        return 1;
    // The chassis slides along the landscape instead of bouncing off it.
    MeVector3 n, vel;
    MdtContactGetNormal(dc, n);
    MdtBodyGetLinearVelocity(car->body, vel);
    // Takes out the velocity along the normal, whichever way the normal points: velocity (10, 0,
    // 3) with normal (0, 0, -1) gives vn = -3 and leaves (10, 0, 0).
    const float vn = vel[0] * n[0] + vel[1] * n[1] + vel[2] * n[2];
    if (std::isfinite(vn))
        MdtBodySetLinearVelocity(car->body, vel[0] - vn * n[0], vel[1] - vn * n[1], vel[2] - vn * n[2]);
    if (!car->LandscapeHitLatch && !car->CrashLatch)
    {
        float s = 1.2f * std::sqrt(Dot3(car->velocity, car->velocity));
        // A hit too weak for a sound leaves both latches open, so a harder contact can still set
        // off the sound and particles.
        const int32_t sound = CrashSound(s);
        if (sound >= 0)
        {
            if (g_soundSystem)
                g_soundSystem->PlayIfIdle(car->Sounds[sound], p, &s);
            EffectParticleEmit12(p, 8, s);
            car->LandscapeHitLatch = car->CrashLatch = 1;
        }
    }
    // Tells Stabilise to push at ContactPoint instead of at the point it works out itself.
    car->ContactThisStep = 1;
    return 1;
}

int CAR::CarContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    VEHICLE *a = AsVehicle(pair ? BodyObject(pair->model1) : nullptr);
    VEHICLE *b = AsVehicle(pair ? BodyObject(pair->model2) : nullptr);
    if (!a || !b || !dc)
        return 1;
    float p[3];
    ContactPosition(dc, contact, p);
    MeVector3 normal;
    MdtContactGetNormal(dc, normal);
    const float n[3] = {normal[0], normal[1], normal[2]};
    CAR *ca = AsCar(a), *cb = AsCar(b);
    // The first model's car decides about the sound, and both cars are latched, so the same crash
    // stays silent if the pair comes back in the other order.
    if (ca && ca->Drivetrain && ca->Drivetrain->MPH > 10.0f && !ca->CrashLatch)
    {
        ca->CrashLatch = 1;
        if (cb)
            cb->CrashLatch = 1;
        float amount = 10.0f;
        if (g_soundSystem)
            g_soundSystem->PlayIfIdle(ca->Sounds[kCarCarCar], p, &amount);
    }
    for (VEHICLE *v : {a, b})
    {
        v->Touching = 1;
        SetContactPoint(v, p);
        if (Dot3(n, v->BodyAt) < 0.0f)
            v->HitBehind = 1;
        if (CAR *c = AsCar(v))
            c->ContactThisStep = 1;
    }
    // Only the car that meets a police car counts the crash. CrashLatch does not limit this: the
    // count is called for each contact that gets here.
    if (ca && ca->IsPolice)
    {
        if (cb)
            cb->CountCrash();
    }
    else if (cb && cb->IsPolice && ca)
        ca->CountCrash();
    return 1;
}

int CAR::PropContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    float p[3];
    OBJECT *other = nullptr;
    VEHICLE *v = VehicleAndOther(pair, contact, dc, &other, p);
    if (!v)
        return 1;
    CAR *car = AsCar(v);
    if (!car || car->CrashLatch)
        return 1;
    // The latch is taken before the speed test, so even a slow touch uses it up. The prop's OnHit
    // below does not depend on speed, only on a nonzero amount.
    car->CrashLatch = 1;
    if (car->Drivetrain && car->Drivetrain->MPH > 10.0f && g_soundSystem)
    {
        float amount = 10.0f;
        g_soundSystem->PlayIfIdle(car->Sounds[other->mass > 40.0f ? kCarCarCar : kCarObjectBump], p, &amount);
    }
    if (const float hit = PropHitAmount(other->typeCode))
        other->OnHit(hit, nullptr);
    return 1;
}

int CAR::TrafficContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    float p[3];
    OBJECT *other = nullptr;
    VEHICLE *v = VehicleAndOther(pair, contact, dc, &other, p);
    if (!v)
        return 1;
    CAR *car = AsCar(v);
    if (!car)
        return 1;
    RestoreContact(pair, contact, dc);
    MeVector3 n;
    MdtContactGetNormal(dc, n);
    const float up[3] = {0.0f, 1.0f, 0.0f};
    const float nu = n[1];
    // This is the downhill direction within the contact plane. Normal (0.6, 0.8, 0) gives (0.48,
    // -0.36, 0), or (0.8, -0.6, 0) at length 1. A normal straight up leaves no length, and
    // Normalise then supplies (1, 0, 0).
    float dir[3] = {nu * n[0] - up[0], nu * n[1] - up[1], nu * n[2] - up[2]};
    Normalise(dir);
    const MeVector3 primary = {dir[0], dir[1], dir[2]};
    MdtContactSetPrimaryDirection(dc, primary);
    // Each contact lifts both bodies a little at the point of touch, while the OnHit below is
    // limited by the latch.
    for (MdtBodyID body : {other->body, car->body})
        if (body)
            MdtBodyAddForceAtPosition(body, 0.0f, 50.0f, 0.0f, p[0], p[1], p[2]);
    car->ContactThisStep = 1;
    if (other->body)
    {
        MeVector3 ov;
        MdtBodyGetLinearVelocity(other->body, ov);
        // Only the vertical speed is removed, so the traffic car keeps moving along the ground but
        // is not thrown upwards.
        MdtBodySetLinearVelocity(other->body, ov[0], 0.0f, ov[2]);
    }
    if (!car->CrashLatch)
    {
        car->CrashLatch = 1;
        other->OnHit(5.0f, nullptr);
    }
    return 1;
}

// ---- Tyre contacts ---------------------------------------------------------------------------

int CAR::WheelGroundContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    TyreContact t = {};
    const int r = TyreSteps(pair, contact, dc, &t);
    if (r != 2)
        return r;
    // An upright tyre (u = 1) gets slip 0.0001, full primary friction and 1.1 times the side
    // friction. Lying flat (u = 0) it gets slip 0.01 and no friction, so it slides.
    SetTyreParams(dc, (1.0f - t.u * 0.99f) * 0.01f, t.f * t.g * t.u, t.f * t.l * t.u * 1.1f);
    return 1;
}

int CAR::WheelCarContact(McdModelPair *pair, McdContact *contact, MdtContactID dc)
{
    TyreContact t = {};
    const int r = TyreSteps(pair, contact, dc, &t);
    if (r != 2)
        return r;
    // On a steep surface, a tyre that meets it with its side gets no friction and a large slip, so
    // it cannot climb. If the tread meets it, the tilt is subtracted: f, g and l of 1 with d = 0.2
    // give 0.8 and 0.9. A surface flat enough gives full grip.
    if (t.v < 0.8f && t.d > 0.3f)
    {
        SetTyreParams(dc, 100.0f, 0.0f, 0.0f);
        if (t.wheel->Vehicle)
            t.wheel->Vehicle->Touching = 1;
    }
    else if (t.v < 0.8f)
        SetTyreParams(dc, 0.1f, t.f * t.g - t.d, t.f * t.l * 1.1f - t.d);
    else
        SetTyreParams(dc, 0.00001f, t.f * t.g, t.f * t.l * 1.1f);
    t.wheel->Touched = 1;
    t.wheel->Grounded = 1;
    return 1;
}
