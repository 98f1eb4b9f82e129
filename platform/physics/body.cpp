// Bodies: the layer keeps the centre-of-mass offset (ODE's body origin is
// its centre of mass) and the damping, impulses, mass and inertia clamps.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/physics/physkit_internal.h"

namespace
{

// Column vector r x v with ODE's matrix (world = R body).
void Rotate(const dReal *r, const double v[3], double out[3])
{
    // ODE pads each matrix row to four values, hence the stride of 4. out must not be the same
    // array as v, because out[0] is written before v[0] is read for the next row.
    for (int i = 0; i < 3; ++i)
        out[i] = r[i * 4 + 0] * v[0] + r[i * 4 + 1] * v[1] + r[i * 4 + 2] * v[2];
}

// Multiplies by the transpose, which for a rotation is the inverse, so this takes a world
// direction back into body axes. out must not overlap v here either.
void RotateBack(const dReal *r, const double v[3], double out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = r[0 * 4 + i] * v[0] + r[1 * 4 + i] * v[1] + r[2 * 4 + i] * v[2];
}

// The constant false lets a check end in "ok || Refuse(what)", warning and failing in one
// expression.
bool Refuse(const char *what)
{
    physkit::Warning("%s: invalid value refused", what);
    return false;
}

bool Check3(MeReal x, MeReal y, MeReal z, const char *what)
{
    const MeReal v[3] = {x, y, z};
    return physkit::Finite3(v) || Refuse(what);
}

// Limits v to the band scale / clamp .. scale * clamp: with scale 2 and clamp 100 that is 0.02 to
// 200. A clamp of zero or less turns the limit off; a positive one below 1 would put lo above hi.
double Clamp(double v, double scale, double clamp)
{
    if (clamp <= 0)
        return v;
    const double lo = scale / clamp;
    const double hi = scale * clamp;
    return v < lo ? lo : (v > hi ? hi : v);
}

// Symmetric and positive definite (leading minors), all finite.
bool ValidInertia(const double m[9])
{
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(m[i]))
            return false;
    // The symmetry test scales with the diagonal, so it works for tiny and huge bodies alike: a
    // diagonal of 0.4, 0.4, 0.4 lets mirrored entries differ by 1.2e-6.
    const double tolerance = 1e-6 * (std::fabs(m[0]) + std::fabs(m[4]) + std::fabs(m[8]));
    if (std::fabs(m[1] - m[3]) > tolerance || std::fabs(m[2] - m[6]) > tolerance ||
        std::fabs(m[5] - m[7]) > tolerance)
        return false;
    // All three leading minors must be above zero; d3 is the full determinant. A zero on the
    // diagonal fails too, so a flat or massless tensor is refused.
    const double d1 = m[0];
    const double d2 = m[0] * m[4] - m[1] * m[3];
    const double d3 = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                      m[2] * (m[3] * m[7] - m[4] * m[6]);
    return d1 > 0 && d2 > 0 && d3 > 0;
}

// A null body stands for the world frame, so v passes through unchanged. With point set the frame
// origin is added after the rotation; a direction is only rotated.
void ToWorld(MdtBodyID body, const MeVector3 v, double out[3], bool point)
{
    const double in[3] = {v[0], v[1], v[2]};
    if (!body)
    {
        std::memcpy(out, in, sizeof(in));
        return;
    }
    Rotate(dBodyGetRotation(body->id), in, out);
    if (point)
    {
        double origin[3];
        physkit::BodyFramePosition(body, origin);
        for (int i = 0; i < 3; ++i)
            out[i] += origin[i];
    }
}

// Inverse of ToWorld, so the steps run backwards: subtract the origin, then rotate back. The
// caller's world array is used as scratch and is changed when a point is converted.
void FromWorld(MdtBodyID body, double world[3], MeVector3 out, bool point)
{
    double local[3] = {world[0], world[1], world[2]};
    if (body)
    {
        if (point)
        {
            double origin[3];
            physkit::BodyFramePosition(body, origin);
            for (int i = 0; i < 3; ++i)
                world[i] -= origin[i];
        }
        RotateBack(dBodyGetRotation(body->id), world, local);
    }
    for (int i = 0; i < 3; ++i)
        out[i] = MeReal(local[i]);
}

} // namespace

namespace physkit
{

// ODE's position is the centre of mass, so the frame origin lies the rotated com offset behind it.
// Unrotated, with ODE at (5, 0, 0) and com (1, 0, 0), the result is (4, 0, 0).
void BodyFramePosition(const MdtBody *b, double out[3])
{
    const dReal *p = dBodyGetPosition(b->id);
    double offset[3];
    Rotate(dBodyGetRotation(b->id), b->com, offset);
    for (int i = 0; i < 3; ++i)
        out[i] = p[i] - offset[i];
}

// Rebuilds ODE's mass from the requested values in b->mass and b->inertia. Those stay unclamped,
// so repeated calls don't compound the limits.
void BodyApplyMass(MdtBody *b)
{
    MeUniverse *u = b->universe;
    dMass m;
    // Leaves the dMass centre at zero, which ODE requires: its body origin is the centre of mass,
    // and the offset lives in b->com alone.
    dMassSetZero(&m);
    m.mass = Clamp(b->mass, u->massScale, u->massClamp);
    // Inertia goes with mass times length squared: massScale 2 and lengthScale 3 give 18.
    const double inertiaScale = u->massScale * u->sizes.lengthScale * u->sizes.lengthScale;
    double inertia[9];
    std::memcpy(inertia, b->inertia, sizeof(inertia));
    // Only the diagonal is clamped, which can cost positive definiteness: diagonal entries of 10
    // cut to 4 beside an off-diagonal 5 give the minor 16 - 25 = -9. The check below then falls
    // back to the stored tensor.
    for (int i = 0; i < 3; ++i)
        inertia[i * 4] = Clamp(inertia[i * 4], inertiaScale, u->inertiaClamp);
    if (!ValidInertia(inertia))
        std::memcpy(inertia, b->inertia, sizeof(inertia)); // clamping broke it: unclamped
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.I[i * 4 + j] = inertia[i * 3 + j];
    dBodySetMass(b->id, &m);
}

// Turns damping and stored impulses into forces for one step of dt, which must not be zero.
// Damping is -c * v whatever the mass, so a heavier body slows less.
void BodyStepForces(MdtBody *b, double dt)
{
    // A disabled body drops its pending impulses, so they don't kick it when it is enabled later.
    if (!dBodyIsEnabled(b->id))
    {
        std::memset(b->impulse, 0, sizeof(b->impulse));
        std::memset(b->angularImpulse, 0, sizeof(b->angularImpulse));
        return;
    }
    const dReal *v = dBodyGetLinearVel(b->id);
    const dReal *w = dBodyGetAngularVel(b->id);
    // Dividing by dt makes the force deliver the whole impulse over the step: an impulse of 3 with
    // dt 0.02 becomes a force of 150 for that step.
    dBodyAddForce(b->id, -b->linearDamping * v[0] + b->impulse[0] / dt,
                  -b->linearDamping * v[1] + b->impulse[1] / dt,
                  -b->linearDamping * v[2] + b->impulse[2] / dt);
    dBodyAddTorque(b->id, -b->angularDamping * w[0] + b->angularImpulse[0] / dt,
                   -b->angularDamping * w[1] + b->angularImpulse[1] / dt,
                   -b->angularDamping * w[2] + b->angularImpulse[2] / dt);
    // Cleared after use, otherwise the same impulse would act again on the next step.
    std::memset(b->impulse, 0, sizeof(b->impulse));
    std::memset(b->angularImpulse, 0, sizeof(b->angularImpulse));
}

void BodyAttachModels(MdtBody *b)
{
    for (McdModel *m = b->models; m; m = m->bodyNext)
        ModelAttach(m);
}

// Puts null in each slot that holds b and keeps the other body. c->next is read after the call, so
// MdtConstraintSetBodies must leave the constraint in the universe's list.
void BodyDetachConstraints(MdtBody *b)
{
    for (MdtConstraint *c = b->universe->constraints; c; c = c->next)
        for (int i = 0; i < 2; ++i)
            if (c->bodies[i] == b)
                MdtConstraintSetBodies(c, i == 0 ? nullptr : c->bodies[0],
                                       i == 1 ? nullptr : c->bodies[1]);
}

// Takes the body out of the universe's list and frees its models of it.
void BodyUnlink(MdtBody *b)
{
    MeUniverse *u = b->universe;
    // Each call has to take the head model off b->models; the loop ends only when that list is
    // empty.
    while (b->models)
        McdModelSetBody(b->models, nullptr);
    BodyDetachConstraints(b);
    // A body without a predecessor is the list head, so the universe's pointer moves on instead.
    if (b->prev)
        b->prev->next = b->next;
    else
        u->bodies = b->next;
    if (b->next)
        b->next->prev = b->prev;
    --u->bodyCount;
}

} // namespace physkit

// Gives null for a null world, a full universe or failed allocation. The new body starts disabled,
// and the caller enables it once it is set up.
MdtBodyID MdtBodyCreate(MdtWorldID world)
{
    if (!world)
        return nullptr;
    MeUniverse *u = world->universe;
    if (u->bodyCount >= u->sizes.bodies)
    {
        physkit::Warning("MdtBodyCreate: all %d bodies are in use", u->sizes.bodies);
        return nullptr;
    }
    // Zeroed memory is relied on: no com offset, damping, impulses or models, and a null prev that
    // marks the body as list head.
    MdtBody *b = static_cast<MdtBody *>(std::calloc(1, sizeof(MdtBody)));
    if (!b)
        return nullptr;
    b->universe = u;
    b->id = dBodyCreate(u->odeWorld);
    dBodySetData(b->id, b);
    // A valid mass and inertia must be in place before BodyApplyMass hands them to ODE.
    b->mass = 1;
    b->inertia[0] = b->inertia[4] = b->inertia[8] = 0.4;
    physkit::BodyApplyMass(b);
    // A body is placed and filled before it takes part in the world.
    dBodyDisable(b->id);
    b->next = u->bodies;
    if (u->bodies)
        u->bodies->prev = b;
    u->bodies = b;
    ++u->bodyCount;
    return b;
}

// The order matters: unlinking needs both the body and its ODE id alive, so the ODE body goes next
// and the memory last. The handle is invalid afterwards.
void MdtBodyDestroy(MdtBodyID b)
{
    if (!b)
        return;
    physkit::BodyUnlink(b);
    dBodyDestroy(b->id);
    std::free(b);
}

void MdtBodyEnable(MdtBodyID b)
{
    if (b)
        dBodyEnable(b->id);
}
void MdtBodyDisable(MdtBodyID b)
{
    if (b)
        dBodyDisable(b->id);
}
MeBool MdtBodyIsEnabled(MdtBodyID b)
{
    return b ? dBodyIsEnabled(b->id) : 0;
}
void MdtBodySetUserData(MdtBodyID b, void *data)
{
    if (b)
        b->userData = data;
}
void *MdtBodyGetUserData(MdtBodyID b)
{
    return b ? b->userData : nullptr;
}

// Places the frame origin, not the centre of mass. Unrotated with com (0, 0, 1), a request for (1,
// 2, 3) puts ODE's body at (1, 2, 4).
void MdtBodySetPosition(MdtBodyID b, MeReal x, MeReal y, MeReal z)
{
    if (!b || !Check3(x, y, z, "MdtBodySetPosition"))
        return;
    double offset[3];
    Rotate(dBodyGetRotation(b->id), b->com, offset);
    dBodySetPosition(b->id, x + offset[0], y + offset[1], z + offset[2]);
}

void MdtBodyGetPosition(MdtBodyID b, MeVector3 out)
{
    if (!b)
        return;
    double p[3];
    physkit::BodyFramePosition(b, p);
    for (int i = 0; i < 3; ++i)
        out[i] = MeReal(p[i]);
}

namespace
{

// Turns the body about its frame origin: the origin stays put.
void KeepFrameOrigin(MdtBodyID b, const double origin[3])
{
    // Uses the rotation and com already in force, so callers must read origin before changing
    // either. With the origin at zero and com (1, 0, 0), a quarter turn about z moves ODE's centre
    // from (1, 0, 0) to (0, 1, 0).
    double offset[3];
    Rotate(dBodyGetRotation(b->id), b->com, offset);
    dBodySetPosition(b->id, origin[0] + offset[0], origin[1] + offset[1], origin[2] + offset[2]);
}

} // namespace

// All rows are checked before the body is touched, so a refused matrix leaves the old orientation
// whole.
void MdtBodySetOrientation(MdtBodyID b, const MeMatrix3 rows)
{
    if (!b)
        return;
    double length[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
    {
        if (!physkit::Finite3(rows[i]))
        {
            Refuse("MdtBodySetOrientation");
            return;
        }
        // These are squared lengths, so the 1e-12 limit below means a row shorter than 1e-6.
        length[i] = double(rows[i][0]) * rows[i][0] + double(rows[i][1]) * rows[i][1] +
                    double(rows[i][2]) * rows[i][2];
    }
    if (length[0] < 1e-12 || length[1] < 1e-12 || length[2] < 1e-12)
    {
        Refuse("MdtBodySetOrientation");
        return;
    }
    double origin[3];
    physkit::BodyFramePosition(b, origin);
    dMatrix3 r;
    physkit::RowsToOde(rows, r);
    dBodySetRotation(b->id, r);
    KeepFrameOrigin(b, origin);
}

void MdtBodyGetOrientation(MdtBodyID b, MeMatrix3 out)
{
    if (b)
        physkit::OdeToRows(dBodyGetRotation(b->id), out);
}

void MdtBodySetQuaternion(MdtBodyID b, MeReal w, MeReal x, MeReal y, MeReal z)
{
    if (!b)
        return;
    // A NaN or infinity in any component carries into the sum, so one test covers all four.
    const double length = double(w) * w + double(x) * x + double(y) * y + double(z) * z;
    if (!std::isfinite(length) || length < 1e-12)
    {
        Refuse("MdtBodySetQuaternion");
        return;
    }
    double origin[3];
    physkit::BodyFramePosition(b, origin);
    // Scales to unit length: (2, 0, 0, 0) has a squared length of 4, so s is 0.5 and the result is
    // (1, 0, 0, 0).
    const double s = 1.0 / std::sqrt(length);
    const dQuaternion q = {w * s, x * s, y * s, z * s};
    dBodySetQuaternion(b->id, q);
    KeepFrameOrigin(b, origin);
}

void MdtBodyGetQuaternion(MdtBodyID b, MeVector4 out)
{
    if (!b)
        return;
    const dReal *q = dBodyGetQuaternion(b->id);
    for (int i = 0; i < 4; ++i)
        out[i] = MeReal(q[i]);
}

// The translation goes in the last row, as for row vectors, and is the frame origin rather than
// the centre of mass.
void MdtBodyGetTransform(MdtBodyID b, MeMatrix4 out)
{
    if (!b)
        return;
    MeMatrix3 rows;
    physkit::OdeToRows(dBodyGetRotation(b->id), rows);
    double p[3];
    physkit::BodyFramePosition(b, p);
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            out[i][j] = rows[i][j];
        out[i][3] = 0;
        out[3][i] = MeReal(p[i]);
    }
    out[3][3] = 1;
}

// ODE's linear velocity is that of the centre of mass, so with a com offset a spinning body's
// frame origin moves at another speed.
void MdtBodySetLinearVelocity(MdtBodyID b, MeReal x, MeReal y, MeReal z)
{
    if (b && Check3(x, y, z, "MdtBodySetLinearVelocity"))
        dBodySetLinearVel(b->id, x, y, z);
}
void MdtBodyGetLinearVelocity(MdtBodyID b, MeVector3 out)
{
    if (!b)
        return;
    const dReal *v = dBodyGetLinearVel(b->id);
    for (int i = 0; i < 3; ++i)
        out[i] = MeReal(v[i]);
}
void MdtBodySetAngularVelocity(MdtBodyID b, MeReal x, MeReal y, MeReal z)
{
    if (b && Check3(x, y, z, "MdtBodySetAngularVelocity"))
        dBodySetAngularVel(b->id, x, y, z);
}
void MdtBodyGetAngularVelocity(MdtBodyID b, MeVector3 out)
{
    if (!b)
        return;
    const dReal *w = dBodyGetAngularVel(b->id);
    for (int i = 0; i < 3; ++i)
        out[i] = MeReal(w[i]);
}

// Moves the centre of mass while the frame stays put: origin is read with the old offset, then
// ODE's body is placed with the new one. The velocities are not adjusted.
void MdtBodySetCenterOfMassRelativePosition(MdtBodyID b, const MeVector3 offset)
{
    if (!b)
        return;
    if (!physkit::Finite3(offset))
    {
        Refuse("MdtBodySetCenterOfMassRelativePosition");
        return;
    }
    double origin[3];
    physkit::BodyFramePosition(b, origin);
    for (int i = 0; i < 3; ++i)
        b->com[i] = offset[i];
    KeepFrameOrigin(b, origin);
    // ODE's body origin has shifted relative to the frame, so each model is attached again.
    physkit::BodyAttachModels(b);
}

void MdtBodyGetCenterOfMassRelativePosition(MdtBodyID b, MeVector3 out)
{
    if (!b)
        return;
    for (int i = 0; i < 3; ++i)
        out[i] = MeReal(b->com[i]);
}

void MdtBodyGetCenterOfMassPosition(MdtBodyID b, MeVector3 out)
{
    if (!b)
        return;
    const dReal *p = dBodyGetPosition(b->id);
    for (int i = 0; i < 3; ++i)
        out[i] = MeReal(p[i]);
}

// The inertia tensor is not rescaled with the mass; set it separately when the two should match.
void MdtBodySetMass(MdtBodyID b, MeReal mass)
{
    if (!b)
        return;
    if (!std::isfinite(mass) || mass <= 0)
    {
        physkit::Warning("MdtBodySetMass: invalid mass %g refused", double(mass));
        return;
    }
    b->mass = mass;
    physkit::BodyApplyMass(b);
}

// Reads the mass ODE uses, after clamping: with massScale 1 and massClamp 10, a mass set to 50
// reads back as 10.
MeReal MdtBodyGetMass(MdtBodyID b)
{
    if (!b)
        return 0;
    dMass m;
    dBodyGetMass(b->id, &m);
    return MeReal(m.mass);
}

void MdtBodySetInertiaTensor(MdtBodyID b, const MeMatrix3 inertia)
{
    if (!b)
        return;
    double m[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i * 3 + j] = inertia[i][j];
    // Tests the tensor as given; BodyApplyMass may still clamp its diagonal, so
    // MdtBodyGetInertiaTensor can return other values.
    if (!ValidInertia(m))
    {
        physkit::Warning("MdtBodySetInertiaTensor: inertia not positive definite, refused");
        return;
    }
    std::memcpy(b->inertia, m, sizeof(m));
    physkit::BodyApplyMass(b);
}

void MdtBodyGetInertiaTensor(MdtBodyID b, MeMatrix3 out)
{
    if (!b)
        return;
    dMass m;
    dBodyGetMass(b->id, &m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = MeReal(m.I[i * 4 + j]);
}

void MdtBodySetSphericalInertia(MdtBodyID b, MeReal value)
{
    const MeMatrix3 m = {{value, 0, 0}, {0, value, 0}, {0, 0, value}};
    MdtBodySetInertiaTensor(b, m);
}

// Solid box with full edge lengths, about its centre: mass 12 and edges 1, 2, 3 give k = 1 and the
// diagonal 13, 10, 5. Inputs are not checked here.
void MdtMakeInertiaTensorBox(MeReal mass, MeReal dx, MeReal dy, MeReal dz, MeMatrix3 out)
{
    // out is a pointer here, so the size has to come from the type, not from sizeof(out).
    std::memset(out, 0, sizeof(MeMatrix3));
    const MeReal k = mass / 12.0f;
    out[0][0] = k * (dy * dy + dz * dz);
    out[1][1] = k * (dx * dx + dz * dz);
    out[2][2] = k * (dx * dx + dy * dy);
}

namespace
{

// Zero is valid and turns damping off. A negative value would push the body along its own motion,
// so it is refused.
bool DampingValue(MeReal c, const char *what)
{
    if (std::isfinite(c) && c >= 0)
        return true;
    return Refuse(what);
}

} // namespace

void MdtBodySetLinearDamping(MdtBodyID b, MeReal c)
{
    if (b && DampingValue(c, "MdtBodySetLinearDamping"))
        b->linearDamping = c;
}
void MdtBodySetAngularDamping(MdtBodyID b, MeReal c)
{
    if (b && DampingValue(c, "MdtBodySetAngularDamping"))
        b->angularDamping = c;
}
MeReal MdtBodyGetLinearDamping(MdtBodyID b)
{
    return b ? MeReal(b->linearDamping) : 0;
}
MeReal MdtBodyGetAngularDamping(MdtBodyID b)
{
    return b ? MeReal(b->angularDamping) : 0;
}

void MdtBodySetFastSpinAxis(MdtBodyID b, MeReal x, MeReal y, MeReal z)
{
    if (!b || !Check3(x, y, z, "MdtBodySetFastSpinAxis"))
        return;
    const double length = double(x) * x + double(y) * y + double(z) * z;
    // A near-zero axis is the way to switch finite rotation off again, and it also avoids dividing
    // by zero below.
    if (length < 1e-12)
    {
        dBodySetFiniteRotationMode(b->id, 0);
        return;
    }
    const double s = 1.0 / std::sqrt(length);
    dBodySetFiniteRotationMode(b->id, 1);
    dBodySetFiniteRotationAxis(b->id, x * s, y * s, z * s);
}

void MdtBodyAddForce(MdtBodyID b, MeReal fx, MeReal fy, MeReal fz)
{
    if (b && Check3(fx, fy, fz, "MdtBodyAddForce"))
        dBodyAddForce(b->id, fx, fy, fz);
}

// The position is a world point; ODE works out the torque about the centre of mass from it.
void MdtBodyAddForceAtPosition(MdtBodyID b, MeReal fx, MeReal fy, MeReal fz, MeReal px, MeReal py,
                               MeReal pz)
{
    if (b && Check3(fx, fy, fz, "MdtBodyAddForceAtPosition") &&
        Check3(px, py, pz, "MdtBodyAddForceAtPosition"))
        dBodyAddForceAtPos(b->id, fx, fy, fz, px, py, pz);
}

void MdtBodyAddTorque(MdtBodyID b, MeReal tx, MeReal ty, MeReal tz)
{
    if (b && Check3(tx, ty, tz, "MdtBodyAddTorque"))
        dBodyAddTorque(b->id, tx, ty, tz);
}

// Only stored here; BodyStepForces applies the sum of all impulses added since the last step.
void MdtBodyAddImpulse(MdtBodyID b, MeReal ix, MeReal iy, MeReal iz)
{
    if (!b || !Check3(ix, iy, iz, "MdtBodyAddImpulse"))
        return;
    b->impulse[0] += ix;
    b->impulse[1] += iy;
    b->impulse[2] += iz;
}

void MdtBodyAddImpulseAtPosition(MdtBodyID b, MeReal ix, MeReal iy, MeReal iz, MeReal px, MeReal py,
                                 MeReal pz)
{
    if (!b || !Check3(ix, iy, iz, "MdtBodyAddImpulseAtPosition") ||
        !Check3(px, py, pz, "MdtBodyAddImpulseAtPosition"))
        return;
    // The arm runs from the centre of mass, which is ODE's position, and the angular part is r x
    // impulse: an arm of (1, 0, 0) with impulse (0, 2, 0) adds 2 about z.
    const dReal *c = dBodyGetPosition(b->id);
    const double r[3] = {px - c[0], py - c[1], pz - c[2]};
    b->impulse[0] += ix;
    b->impulse[1] += iy;
    b->impulse[2] += iz;
    b->angularImpulse[0] += r[1] * iz - r[2] * iy;
    b->angularImpulse[1] += r[2] * ix - r[0] * iz;
    b->angularImpulse[2] += r[0] * iy - r[1] * ix;
}

// Clears ODE's accumulators only; impulses still waiting in the body need MdtBodyResetImpulses.
void MdtBodyResetForces(MdtBodyID b)
{
    if (!b)
        return;
    dBodySetForce(b->id, 0, 0, 0);
    dBodySetTorque(b->id, 0, 0, 0);
}

void MdtBodyResetImpulses(MdtBodyID b)
{
    if (!b)
        return;
    std::memset(b->impulse, 0, sizeof(b->impulse));
    std::memset(b->angularImpulse, 0, sizeof(b->angularImpulse));
}

// Goes through world axes, with null on either side meaning the world. v and out may be the same
// array, since out is written last.
void MdtConvertVector(MdtBodyID from, const MeVector3 v, MdtBodyID to, MeVector3 out)
{
    double world[3];
    ToWorld(from, v, world, false);
    FromWorld(to, world, out, false);
}

// Unlike MdtConvertVector this counts the frame origins: with unrotated bodies at (1, 0, 0) and
// (4, 0, 0), the point (0, 0, 0) of the first is (-3, 0, 0) in the second.
void MdtConvertPositionVector(MdtBodyID from, const MeVector3 p, MdtBodyID to, MeVector3 out)
{
    double world[3];
    ToWorld(from, p, world, true);
    FromWorld(to, world, out, true);
}
