// Joints: the car wheel as ODE's hinge-2, the configurable joint as a ball
// joint and an angular motor.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/physics/physkit_internal.h"

namespace
{

bool Usable(const double v[3])
{
    const double l = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    return std::isfinite(l) && l > 1e-12;
}

bool NotParallel(const double a[3], const double b[3])
{
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                         a[0] * b[1] - a[1] * b[0]};
    const double la = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    const double lb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
    return c[0] * c[0] + c[1] * c[1] + c[2] * c[2] > 1e-8 * la * lb;
}

bool Attached(const MdtConstraint *c)
{
    return c->kind == kConstraintCarWheel ? (c->bodies[0] && c->bodies[1])
                                          : c->bodies[0] != nullptr;
}

dBodyID Id(const MdtBody *b)
{
    return b ? b->id : nullptr;
}

// Spring k and damper c over one tick as ODE's ERP and CFM.
bool SpringToOde(double k, double c, double &erp, double &cfm)
{
    const double hk = physkit::kTick * k;
    if (!std::isfinite(hk + c) || hk + c <= 0)
        return false;
    erp = hk / (hk + c);
    cfm = 1.0 / (hk + c);
    return true;
}

MdtConstraint *NewConstraint(MdtWorldID world, int kind)
{
    if (!world)
        return nullptr;
    MeUniverse *u = world->universe;
    if (u->constraintCount >= u->sizes.constraints)
    {
        physkit::Warning("joint creation: all %d constraints are in use", u->sizes.constraints);
        return nullptr;
    }
    MdtConstraint *c = static_cast<MdtConstraint *>(std::calloc(1, sizeof(MdtConstraint)));
    if (!c)
        return nullptr;
    c->universe = u;
    c->kind = kind;
    c->referenceQuaternion[0] = 1;
    c->next = u->constraints;
    if (u->constraints)
        u->constraints->prev = c;
    u->constraints = c;
    ++u->constraintCount;
    return c;
}

void ApplyEnabled(MdtConstraint *c)
{
    const bool on = c->enabled && Attached(c);
    dJointID joints[2] = {c->joint, c->motor};
    for (dJointID j : joints)
    {
        if (!j)
            continue;
        if (on)
            dJointEnable(j);
        else
            dJointDisable(j);
    }
    if (c->kind == kConstraintConfigurable && on)
    {
        const unsigned linear =
            kMdtConfigurableLockLinearX | kMdtConfigurableLockLinearY | kMdtConfigurableLockLinearZ;
        if (!(c->lockMask & linear))
            dJointDisable(c->joint);
        if (!(c->lockMask & (kMdtConfigurableLockTwist | kMdtConfigurableLockSwing1 |
                             kMdtConfigurableLockSwing2)))
            dJointDisable(c->motor);
    }
}

// ---- car wheel --------------------------------------------------------------

void WheelSteeringStops(MdtConstraint *c)
{
    if (!Attached(c))
        return;
    const bool fixed = c->options & kMdtCarWheelOptionNoSteering;
    if (!fixed && !c->locked)
    {
        dJointSetHinge2Param(c->joint, dParamLoStop, -dInfinity);
        dJointSetHinge2Param(c->joint, dParamHiStop, dInfinity);
        return;
    }
    // ODE measures the angle the other way round (chassis against wheel).
    double v = fixed ? 0.0 : -c->lockValue;
    if (v > 3.1) // ODE's stops lie within -pi..pi
        v = 3.1;
    if (v < -3.1)
        v = -3.1;
    // Keep lo <= hi at every moment, or ODE ignores the stops.
    if (v > dJointGetHinge2Param(c->joint, dParamHiStop))
    {
        dJointSetHinge2Param(c->joint, dParamHiStop, v);
        dJointSetHinge2Param(c->joint, dParamLoStop, v);
    }
    else
    {
        dJointSetHinge2Param(c->joint, dParamLoStop, v);
        dJointSetHinge2Param(c->joint, dParamHiStop, v);
    }
}

void WheelSuspension(MdtConstraint *c)
{
    double erp, cfm;
    if (!Attached(c) || !SpringToOde(c->stiffness, c->damping, erp, cfm))
        return;
    dJointSetHinge2Param(c->joint, dParamSuspensionERP, erp);
    dJointSetHinge2Param(c->joint, dParamSuspensionCFM, cfm);
}

void WheelMotor(MdtConstraint *c)
{
    if (!Attached(c))
        return;
    // ODE's hinge rate is the chassis's spin less the wheel's: the kit's
    // speed is the wheel's own.
    dJointSetHinge2Param(c->joint, dParamVel2, -c->motorSpeed);
    dJointSetHinge2Param(c->joint, dParamFMax2, c->motorForce);
}

void WheelGeometry(MdtConstraint *c)
{
    if (!Attached(c))
        return;
    dJointSetHinge2Anchor(c->joint, c->position[0], c->position[1], c->position[2]);
    if (Usable(c->axis1) && Usable(c->axis2) && NotParallel(c->axis1, c->axis2))
    {
        const dReal a1[4] = {c->axis1[0], c->axis1[1], c->axis1[2], 0};
        const dReal a2[4] = {c->axis2[0], c->axis2[1], c->axis2[2], 0};
        dJointSetHinge2Axes(c->joint, a1, a2);
    }
}

// ---- configurable joint -------------------------------------------------------

void ConfigurableFrame(MdtConstraint *c)
{
    if (!Attached(c))
        return;
    dJointSetBallAnchor(c->joint, c->position[0], c->position[1], c->position[2]);
    if (Usable(c->axis1) && Usable(c->axis2) && NotParallel(c->axis1, c->axis2))
    {
        // Axis 0 rides on body 1, axis 2 on body 2; ODE measures the Euler
        // angles from the bodies' orientations at this moment.
        dJointSetAMotorAxis(c->motor, 0, 1, c->axis1[0], c->axis1[1], c->axis1[2]);
        dJointSetAMotorAxis(c->motor, 2, c->bodies[1] ? 2 : 0, c->axis2[0], c->axis2[1],
                            c->axis2[2]);
    }
}

void ConfigurableLimits(MdtConstraint *c)
{
    if (!Attached(c))
        return;
    const MeUniverse *u = c->universe;
    const unsigned locks[3] = {kMdtConfigurableLockTwist, kMdtConfigurableLockSwing1,
                               kMdtConfigurableLockSwing2};
    const int group[3] = {0, dParamGroup2, dParamGroup3};
    for (int i = 0; i < 3; ++i)
    {
        const bool locked = c->lockMask & locks[i];
        const bool soft = i == 0 ? (c->softOptions & kMdtConfigurableSoftTwist)
                                 : (c->softOptions & kMdtConfigurableSoftSwing);
        double erp = u->gamma, cfm = u->epsilon / u->massScale;
        if (soft)
            SpringToOde(i == 0 ? c->twistStiffness : c->swingStiffness,
                        i == 0 ? c->twistDamping : c->swingDamping, erp, cfm);
        dJointSetAMotorParam(c->motor, group[i] + dParamLoStop, locked ? 0.0 : -dInfinity);
        dJointSetAMotorParam(c->motor, group[i] + dParamHiStop, locked ? 0.0 : dInfinity);
        dJointSetAMotorParam(c->motor, group[i] + dParamStopERP, erp);
        dJointSetAMotorParam(c->motor, group[i] + dParamStopCFM, cfm);
    }
}

void Attach(MdtConstraint *c)
{
    if (!Attached(c))
    {
        dJointAttach(c->joint, nullptr, nullptr);
        if (c->motor)
            dJointAttach(c->motor, nullptr, nullptr);
        ApplyEnabled(c);
        return;
    }
    dJointAttach(c->joint, Id(c->bodies[0]), Id(c->bodies[1]));
    if (c->kind == kConstraintCarWheel)
    {
        WheelGeometry(c);
        WheelSuspension(c);
        WheelSteeringStops(c);
        WheelMotor(c);
    }
    else
    {
        dJointAttach(c->motor, Id(c->bodies[0]), Id(c->bodies[1]));
        dJointSetAMotorMode(c->motor, dAMotorEuler);
        ConfigurableFrame(c);
        ConfigurableLimits(c);
    }
    ApplyEnabled(c);
}

bool Copy3(double out[3], const MeReal *v, const char *what)
{
    if (!physkit::Finite3(v))
    {
        physkit::Warning("%s: invalid vector refused", what);
        return false;
    }
    for (int i = 0; i < 3; ++i)
        out[i] = v[i];
    return true;
}

bool WheelKind(MdtConstraint *c)
{
    return c && c->kind == kConstraintCarWheel;
}

bool ConfigurableKind(MdtConstraint *c)
{
    return c && c->kind == kConstraintConfigurable;
}

} // namespace

namespace physkit
{

void ConstraintStepForces(MdtConstraint *c)
{
    // The spring's rest lies at the reference position: ODE's spring rests
    // at the joint position, so the difference is a constant force.
    if (!WheelKind(c) || !c->enabled || !Attached(c) || c->reference == 0 || c->stiffness <= 0)
        return;
    dVector3 axis, anchor;
    dJointGetHinge2Axis1(c->joint, axis);
    dJointGetHinge2Anchor2(c->joint, anchor);
    const double f = c->stiffness * c->reference;
    dBodyAddForce(c->bodies[1]->id, f * axis[0], f * axis[1], f * axis[2]);
    dBodyAddForceAtPos(c->bodies[0]->id, -f * axis[0], -f * axis[1], -f * axis[2], anchor[0],
                       anchor[1], anchor[2]);
}

void ConstraintFree(MdtConstraint *c)
{
    MeUniverse *u = c->universe;
    dJointDestroy(c->joint);
    if (c->motor)
        dJointDestroy(c->motor);
    if (c->prev)
        c->prev->next = c->next;
    else
        u->constraints = c->next;
    if (c->next)
        c->next->prev = c->prev;
    --u->constraintCount;
    std::free(c);
}

} // namespace physkit

// ---- constraints --------------------------------------------------------------

void MdtConstraintEnable(MdtConstraintID c)
{
    if (!c)
        return;
    c->enabled = true;
    ApplyEnabled(c);
}

void MdtConstraintDisable(MdtConstraintID c)
{
    if (!c)
        return;
    c->enabled = false;
    ApplyEnabled(c);
}

MeBool MdtConstraintIsEnabled(MdtConstraintID c)
{
    return c && c->enabled;
}

void MdtConstraintSetBodies(MdtConstraintID c, MdtBodyID body1, MdtBodyID body2)
{
    if (!c)
        return;
    if (body1 && body1 == body2)
    {
        physkit::Warning("MdtConstraintSetBodies: a body joined to itself, refused");
        return;
    }
    c->bodies[0] = body1;
    c->bodies[1] = body2;
    Attach(c);
}

MdtBodyID MdtConstraintGetBody(MdtConstraintID c, int index)
{
    return c && index >= 0 && index < 2 ? c->bodies[index] : nullptr;
}

namespace
{

void Feedback(MdtConstraintID c, int index, bool torque, MeVector3 out)
{
    out[0] = out[1] = out[2] = 0;
    if (!c || index < 0 || index > 1 || !c->enabled || !Attached(c))
        return;
    dJointID joints[2] = {c->joint, c->motor};
    for (dJointID j : joints)
    {
        if (!j || !dJointIsEnabled(j))
            continue;
        const dJointFeedback *f = dJointGetFeedback(j);
        if (!f)
            continue;
        const dReal *v = index == 0 ? (torque ? f->t1 : f->f1) : (torque ? f->t2 : f->f2);
        for (int i = 0; i < 3; ++i)
            out[i] += MeReal(v[i]);
    }
}

} // namespace

void MdtConstraintGetForce(MdtConstraintID c, int index, MeVector3 out)
{
    Feedback(c, index, false, out);
}

void MdtConstraintGetTorque(MdtConstraintID c, int index, MeVector3 out)
{
    Feedback(c, index, true, out);
}

void MdtConstraintDestroy(MdtConstraintID c)
{
    if (c)
        physkit::ConstraintFree(c);
}

// ---- car wheel ------------------------------------------------------------------

MdtCarWheelID MdtCarWheelCreate(MdtWorldID world)
{
    MdtConstraint *c = NewConstraint(world, kConstraintCarWheel);
    if (!c)
        return nullptr;
    c->joint = dJointCreateHinge2(c->universe->odeWorld, nullptr);
    dJointSetFeedback(c->joint, &c->feedback[0]);
    dJointDisable(c->joint);
    return c;
}

MdtConstraintID MdtCarWheelQuaConstraint(MdtCarWheelID w)
{
    return w;
}

void MdtCarWheelSetBodies(MdtCarWheelID w, MdtBodyID chassis, MdtBodyID wheel)
{
    MdtConstraintSetBodies(w, chassis, wheel);
}

void MdtCarWheelSetPosition(MdtCarWheelID w, MeReal x, MeReal y, MeReal z)
{
    const MeReal p[3] = {x, y, z};
    if (WheelKind(w) && Copy3(w->position, p, "MdtCarWheelSetPosition"))
        WheelGeometry(w);
}

void MdtCarWheelSetSteeringAndHingeAxes(MdtCarWheelID w, const MeVector3 steering,
                                        const MeVector3 hinge)
{
    if (!WheelKind(w))
        return;
    double a1[3], a2[3];
    if (!Copy3(a1, steering, "MdtCarWheelSetSteeringAndHingeAxes") ||
        !Copy3(a2, hinge, "MdtCarWheelSetSteeringAndHingeAxes"))
        return;
    if (!Usable(a1) || !Usable(a2) || !NotParallel(a1, a2))
    {
        physkit::Warning("MdtCarWheelSetSteeringAndHingeAxes: zero or parallel axes refused");
        return;
    }
    std::memcpy(w->axis1, a1, sizeof(a1));
    std::memcpy(w->axis2, a2, sizeof(a2));
    WheelGeometry(w);
}

void MdtCarWheelSetSuspension(MdtCarWheelID w, MeReal stiffness, MeReal damping,
                              MeReal limitSoftness, MeReal lowLimit, MeReal highLimit,
                              MeReal reference)
{
    if (!WheelKind(w))
        return;
    const MeReal values[6] = {stiffness, damping, limitSoftness, lowLimit, highLimit, reference};
    for (MeReal v : values)
        if (!std::isfinite(v))
        {
            physkit::Warning("MdtCarWheelSetSuspension: invalid value refused");
            return;
        }
    double erp, cfm;
    if (stiffness < 0 || damping < 0 || !SpringToOde(stiffness, damping, erp, cfm))
    {
        physkit::Warning("MdtCarWheelSetSuspension: stiffness %g and damping %g refused",
                         double(stiffness), double(damping));
        return;
    }
    w->stiffness = stiffness;
    w->damping = damping;
    w->limitSoftness = limitSoftness;
    w->lowLimit = lowLimit;
    w->highLimit = highLimit;
    w->reference = reference;
    WheelSuspension(w);
}

MeReal MdtCarWheelGetSuspensionLowLimit(MdtCarWheelID w)
{
    return WheelKind(w) ? MeReal(w->lowLimit) : 0;
}
MeReal MdtCarWheelGetSuspensionHighLimit(MdtCarWheelID w)
{
    return WheelKind(w) ? MeReal(w->highLimit) : 0;
}
MeReal MdtCarWheelGetSuspensionReference(MdtCarWheelID w)
{
    return WheelKind(w) ? MeReal(w->reference) : 0;
}

MeReal MdtCarWheelGetSuspensionPosition(MdtCarWheelID w)
{
    if (!WheelKind(w) || !Attached(w))
        return 0;
    dVector3 a1, a2, axis;
    dJointGetHinge2Anchor(w->joint, a1);
    dJointGetHinge2Anchor2(w->joint, a2);
    dJointGetHinge2Axis1(w->joint, axis);
    return MeReal((a2[0] - a1[0]) * axis[0] + (a2[1] - a1[1]) * axis[1] +
                  (a2[2] - a1[2]) * axis[2]);
}

void MdtCarWheelSetSteeringLock(MdtCarWheelID w, MeReal value, MeReal force)
{
    if (!WheelKind(w))
        return;
    if (!std::isfinite(value) || !std::isfinite(force) || force < 0)
    {
        physkit::Warning("MdtCarWheelSetSteeringLock: invalid value refused");
        return;
    }
    w->lockValue = value;
    w->lockForce = force;
    w->locked = true;
    WheelSteeringStops(w);
}

void MdtCarWheelSetHingeMotor(MdtCarWheelID w, MeReal speed, MeReal maxForce)
{
    if (!WheelKind(w))
        return;
    if (!std::isfinite(speed) || !std::isfinite(maxForce) || maxForce < 0)
    {
        physkit::Warning("MdtCarWheelSetHingeMotor: invalid value refused");
        return;
    }
    w->motorSpeed = speed;
    w->motorForce = maxForce;
    WheelMotor(w);
}

MeReal MdtCarWheelGetHingeMotorSpeed(MdtCarWheelID w)
{
    return WheelKind(w) ? MeReal(w->motorSpeed) : 0;
}
MeReal MdtCarWheelGetHingeMotorMaxForce(MdtCarWheelID w)
{
    return WheelKind(w) ? MeReal(w->motorForce) : 0;
}

void MdtCarWheelSetOptions(MdtCarWheelID w, int options)
{
    if (!WheelKind(w))
        return;
    w->options = options;
    WheelSteeringStops(w);
}

int MdtCarWheelGetOptions(MdtCarWheelID w)
{
    return WheelKind(w) ? w->options : 0;
}

MeReal MdtCarWheelGetSteeringAngle(MdtCarWheelID w)
{
    return WheelKind(w) && Attached(w) ? MeReal(-dJointGetHinge2Angle1(w->joint)) : 0;
}
MeReal MdtCarWheelGetSteeringAngleRate(MdtCarWheelID w)
{
    return WheelKind(w) && Attached(w) ? MeReal(-dJointGetHinge2Angle1Rate(w->joint)) : 0;
}
MeReal MdtCarWheelGetHingeAngleRate(MdtCarWheelID w)
{
    return WheelKind(w) && Attached(w) ? MeReal(-dJointGetHinge2Angle2Rate(w->joint)) : 0;
}

namespace
{

void AxisOut(MdtCarWheelID w, bool hinge, MeVector3 out)
{
    if (!WheelKind(w))
        return;
    if (!Attached(w))
    {
        for (int i = 0; i < 3; ++i)
            out[i] = MeReal(hinge ? w->axis2[i] : w->axis1[i]);
        return;
    }
    dVector3 a;
    if (hinge)
        dJointGetHinge2Axis2(w->joint, a);
    else
        dJointGetHinge2Axis1(w->joint, a);
    for (int i = 0; i < 3; ++i)
        out[i] = MeReal(a[i]);
}

} // namespace

void MdtCarWheelGetSteeringAxis(MdtCarWheelID w, MeVector3 out)
{
    AxisOut(w, false, out);
}
void MdtCarWheelGetHingeAxis(MdtCarWheelID w, MeVector3 out)
{
    AxisOut(w, true, out);
}

// ---- configurable joint -----------------------------------------------------------

MdtConfigurableJointID MdtConfigurableJointCreate(MdtWorldID world)
{
    MdtConstraint *c = NewConstraint(world, kConstraintConfigurable);
    if (!c)
        return nullptr;
    c->joint = dJointCreateBall(c->universe->odeWorld, nullptr);
    c->motor = dJointCreateAMotor(c->universe->odeWorld, nullptr);
    dJointSetFeedback(c->joint, &c->feedback[0]);
    dJointSetFeedback(c->motor, &c->feedback[1]);
    dJointDisable(c->joint);
    dJointDisable(c->motor);
    c->lockMask = kMdtConfigurableLockAll;
    c->axis1[1] = 1;
    c->axis2[2] = 1;
    return c;
}

MdtConstraintID MdtConfigurableJointQuaConstraint(MdtConfigurableJointID j)
{
    return j;
}

void MdtConfigurableJointSetBodies(MdtConfigurableJointID j, MdtBodyID b1, MdtBodyID b2)
{
    MdtConstraintSetBodies(j, b1, b2);
}

void MdtConfigurableJointSetLockMask(MdtConfigurableJointID j, unsigned mask)
{
    if (!ConfigurableKind(j))
        return;
    j->lockMask = mask & kMdtConfigurableLockAll;
    ConfigurableLimits(j);
    ApplyEnabled(j);
}

unsigned MdtConfigurableJointGetLockMask(MdtConfigurableJointID j)
{
    return ConfigurableKind(j) ? j->lockMask : 0;
}

void MdtConfigurableJointSetPosition(MdtConfigurableJointID j, MeReal x, MeReal y, MeReal z)
{
    const MeReal p[3] = {x, y, z};
    if (ConfigurableKind(j) && Copy3(j->position, p, "MdtConfigurableJointSetPosition"))
        ConfigurableFrame(j);
}

void MdtConfigurableJointSetAxes(MdtConfigurableJointID j, const MeVector3 primary,
                                 const MeVector3 secondary)
{
    if (!ConfigurableKind(j))
        return;
    double a1[3], a2[3];
    if (!Copy3(a1, primary, "MdtConfigurableJointSetAxes") ||
        !Copy3(a2, secondary, "MdtConfigurableJointSetAxes"))
        return;
    if (!Usable(a1) || !Usable(a2) || !NotParallel(a1, a2))
    {
        physkit::Warning("MdtConfigurableJointSetAxes: zero or parallel axes refused");
        return;
    }
    std::memcpy(j->axis1, a1, sizeof(a1));
    std::memcpy(j->axis2, a2, sizeof(a2));
    ConfigurableFrame(j);
}

void MdtConfigurableJointSetSoftOptions(MdtConfigurableJointID j, int options)
{
    if (!ConfigurableKind(j))
        return;
    j->softOptions = options;
    ConfigurableLimits(j);
}

namespace
{

bool SoftValues(MeReal stiffness, MeReal damping, const char *what)
{
    if (std::isfinite(stiffness) && std::isfinite(damping) && stiffness >= 0 && damping >= 0 &&
        stiffness + damping > 0)
        return true;
    physkit::Warning("%s: invalid stiffness or damping refused", what);
    return false;
}

} // namespace

void MdtConfigurableJointSetSwingSoftness(MdtConfigurableJointID j, MeReal stiffness,
                                          MeReal damping)
{
    if (!ConfigurableKind(j) ||
        !SoftValues(stiffness, damping, "MdtConfigurableJointSetSwingSoftness"))
        return;
    j->swingStiffness = stiffness;
    j->swingDamping = damping;
    ConfigurableLimits(j);
}

void MdtConfigurableJointSetTwistSoftness(MdtConfigurableJointID j, MeReal stiffness,
                                          MeReal damping)
{
    if (!ConfigurableKind(j) ||
        !SoftValues(stiffness, damping, "MdtConfigurableJointSetTwistSoftness"))
        return;
    j->twistStiffness = stiffness;
    j->twistDamping = damping;
    ConfigurableLimits(j);
}

MeReal MdtConfigurableJointGetSwingSoftStiffness(MdtConfigurableJointID j)
{
    return ConfigurableKind(j) ? MeReal(j->swingStiffness) : 0;
}

MeReal MdtConfigurableJointGetSwingSoftDamping(MdtConfigurableJointID j)
{
    return ConfigurableKind(j) ? MeReal(j->swingDamping) : 0;
}

void MdtConfigurableJointSetReferenceQuaternion(MdtConfigurableJointID j, const MeVector4 q)
{
    if (!ConfigurableKind(j))
        return;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(q[i]))
            return;
    for (int i = 0; i < 4; ++i)
        j->referenceQuaternion[i] = q[i];
    // The angles count from the present relative orientation.
    ConfigurableFrame(j);
}

void MdtConfigurableJointSetReferenceVector(MdtConfigurableJointID j, const MeVector3 v)
{
    if (ConfigurableKind(j))
        Copy3(j->referenceVector, v, "MdtConfigurableJointSetReferenceVector");
}
