// Joints: the car wheel as ODE's hinge-2, the configurable joint as a ball
// joint and an angular motor.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/physics/physkit_internal.h"

namespace
{

// The vector must have a finite squared length above 1e-12, so a length above 1e-6. One NaN or
// infinite component spoils the sum, so testing the sum covers all three.
bool Usable(const double v[3])
{
    const double l = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    return std::isfinite(l) && l > 1e-12;
}

// The squared cross product is the product of both squared lengths and sin² of the angle, so the
// test is relative: the sine must exceed 1e-4, whatever the vectors' lengths. Opposite vectors
// count as parallel too, and a zero vector fails because 0 > 0 is false.
bool NotParallel(const double a[3], const double b[3])
{
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                         a[0] * b[1] - a[1] * b[0]};
    const double la = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    const double lb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
    return c[0] * c[0] + c[1] * c[1] + c[2] * c[2] > 1e-8 * la * lb;
}

// A wheel needs both of its bodies. The configurable joint needs just the first, and a null second
// body means it is fixed to the world.
bool Attached(const MdtConstraint *c)
{
    return c->kind == kConstraintCarWheel ? (c->bodies[0] && c->bodies[1])
                                          : c->bodies[0] != nullptr;
}

// ODE takes a null body id in dJointAttach as the static world, which is how a joint without a
// second body is tied down.
dBodyID Id(const MdtBody *b)
{
    return b ? b->id : nullptr;
}

// Spring k and damper c over one tick as ODE's ERP and CFM.
bool SpringToOde(double k, double c, double &erp, double &cfm)
{
    // With a tick of 0.02, k = 5000 and c = 100, hk is 100, so ERP is 100 / 200 = 0.5 and CFM is 1
    // / 200 = 0.005.
    const double hk = physkit::kTick * k;
    // On failure erp and cfm stay untouched. ConfigurableLimits relies on this: it fills in the
    // hard values first and keeps them when no spring has been set yet.
    if (!std::isfinite(hk + c) || hk + c <= 0)
        return false;
    erp = hk / (hk + c);
    cfm = 1.0 / (hk + c);
    return true;
}

// Takes a slot in the universe's budget and links the constraint in, or returns null on a null
// world, a full budget or a failed allocation. calloc leaves it disabled, without bodies and
// without ODE joints; the caller creates the joints for its kind.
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
    // The identity turn, w first; calloc alone would leave a zero quaternion, which is no
    // rotation.
    c->referenceQuaternion[0] = 1;
    // The new entry goes in at the head and its prev stays null from calloc. ConstraintFree reads
    // a null prev as "this is the head".
    c->next = u->constraints;
    if (u->constraints)
        u->constraints->prev = c;
    u->constraints = c;
    ++u->constraintCount;
    return c;
}

// A distance row keeps the joint point's offset along one direction: its
// far end lies this far back along the direction, so that the row measures
// the offset along it alone.
constexpr double kLineLength = 1000.0;

// With all three linear axes locked the ball joint holds the point by itself. With fewer, the
// distance rows in c->lines take over one axis at a time.
bool LinearAllLocked(const MdtConstraint *c)
{
    const unsigned all =
        kMdtConfigurableLockLinearX | kMdtConfigurableLockLinearY | kMdtConfigurableLockLinearZ;
    return (c->lockMask & all) == all;
}

bool LineUsed(const MdtConstraint *c, int axis)
{
    return !LinearAllLocked(c) && (c->lockMask & (kMdtConfigurableLockLinearX << axis));
}

// Every ODE joint behind the constraint.
int Joints(const MdtConstraint *c, dJointID out[5])
{
    int n = 0;
    // Null entries are skipped, so a wheel yields its single hinge. MdtConfigurableJointCreate
    // pairs joints with feedback slots by this order.
    const dJointID all[5] = {c->joint, c->motor, c->lines[0], c->lines[1], c->lines[2]};
    for (dJointID j : all)
        if (j)
            out[n++] = j;
    return n;
}

// Brings the ODE joints in line with the enabled flag, the bodies and the lock mask. Run it after
// a change to any of these, since ODE does not see them by itself.
void ApplyEnabled(MdtConstraint *c)
{
    const bool on = c->enabled && Attached(c);
    dJointID joints[5];
    for (int i = 0, n = Joints(c, joints); i < n; ++i)
    {
        if (on)
            dJointEnable(joints[i]);
        else
            dJointDisable(joints[i]);
    }
    // The loop above has switched on every joint of the constraint, so the ones this mask has no
    // use for are switched off again here.
    if (c->kind == kConstraintConfigurable && on)
    {
        // The ball joint would hold the point in all three directions, so it must be off as soon
        // as one linear axis is free.
        if (!LinearAllLocked(c))
            dJointDisable(c->joint);
        for (int i = 0; i < 3; ++i)
            if (!LineUsed(c, i))
                dJointDisable(c->lines[i]);
        // Without an angular lock the motor has nothing to hold. Its disabled state also tells
        // ConstraintStepForces to skip the angle work.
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
    // The no-steering option wins over a lock: the wheel is then held at 0 and the lock value
    // waits in lockValue until the option is cleared.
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
        // Moving up, the high stop goes first. From 0/0 to 0.5 the pair passes through 0/0.5,
        // whereas the other order would pass through 0.5/0.
        dJointSetHinge2Param(c->joint, dParamHiStop, v);
        dJointSetHinge2Param(c->joint, dParamLoStop, v);
    }
    else
    {
        // Moving down, or coming from free steering with its infinite stops, the low stop goes
        // first: from 0.5/0.5 to -0.2 the pair passes through -0.2/0.5.
        dJointSetHinge2Param(c->joint, dParamLoStop, v);
        dJointSetHinge2Param(c->joint, dParamHiStop, v);
    }
}

void WheelSuspension(MdtConstraint *c)
{
    double erp, cfm;
    // A new wheel has zero stiffness and damping, which SpringToOde refuses, so ODE's own
    // suspension values stay until MdtCarWheelSetSuspension supplies some.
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
    // A maximum force of zero, as on a new wheel, leaves the hinge motor without effect whatever
    // the speed.
    dJointSetHinge2Param(c->joint, dParamFMax2, c->motorForce);
}

// Hands the stored world-space anchor and axes to ODE, which converts them into the frames of the
// attached bodies at their present poses. The bodies therefore have to be attached and placed
// first.
void WheelGeometry(MdtConstraint *c)
{
    if (!Attached(c))
        return;
    dJointSetHinge2Anchor(c->joint, c->position[0], c->position[1], c->position[2]);
    // The axes are still zero until the caller gives some; ODE then keeps its own.
    if (Usable(c->axis1) && Usable(c->axis2) && NotParallel(c->axis1, c->axis2))
    {
        const dReal a1[4] = {c->axis1[0], c->axis1[1], c->axis1[2], 0};
        const dReal a2[4] = {c->axis2[0], c->axis2[1], c->axis2[2], 0};
        dJointSetHinge2Axes(c->joint, a1, a2);
    }
}

// ---- configurable joint -------------------------------------------------------

// Quaternions are (w, x, y, z) and turn a body's frame into the world's.
void QMul(const double a[4], const double b[4], double out[4])
{
    // The product is built in r before it is copied, so out may be one of the inputs, as QRotate
    // does with t. As a rotation, a * b turns by b first and then by a.
    const double r[4] = {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
                         a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
                         a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
                         a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
    std::memcpy(out, r, sizeof(r));
}

// For a unit quaternion the conjugate is the inverse rotation, which is how the callers use it.
void QConj(const double q[4], double out[4])
{
    out[0] = q[0];
    out[1] = -q[1];
    out[2] = -q[2];
    out[3] = -q[3];
}

// Computes q v q*, with v as a quaternion of zero real part. For example (0.7071, 0, 0, 0.7071), a
// quarter turn about z, takes (1, 0, 0) to (0, 1, 0). q must be of unit length, or the result is
// scaled.
void QRotate(const double q[4], const double v[3], double out[3])
{
    const double p[4] = {0, v[0], v[1], v[2]};
    double c[4], t[4];
    QConj(q, c);
    QMul(q, p, t);
    QMul(t, c, t);
    out[0] = t[1];
    out[1] = t[2];
    out[2] = t[3];
}

// A null body stands for the world, whose frame is unturned. That lets the joint code treat a
// missing second body like any other.
void BodyQuaternion(const MdtBody *b, double q[4])
{
    if (!b)
    {
        q[0] = 1;
        q[1] = q[2] = q[3] = 0;
        return;
    }
    const dReal *r = dBodyGetQuaternion(b->id);
    for (int i = 0; i < 4; ++i)
        q[i] = r[i];
}

double Dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Cross(const double a[3], const double b[3], double out[3])
{
    const double r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                         a[0] * b[1] - a[1] * b[0]};
    std::memcpy(out, r, sizeof(r));
}

bool Normalise(double v[3])
{
    const double l = std::sqrt(Dot(v, v));
    // Written as a negated comparison so that a NaN length is refused as well. On failure v is
    // left as it was.
    if (!(l > 1e-9))
        return false;
    for (int i = 0; i < 3; ++i)
        v[i] /= l;
    return true;
}

// The three directions of the joint's frame from a first axis and a second
// one made square to it: first, second x first, second (right-handed).
bool Triad(const double first[3], const double second[3], double out[3][3])
{
    std::memcpy(out[0], first, sizeof(out[0]));
    if (!Normalise(out[0]))
        return false;
    // Taking away the part of second that lies along first leaves the square part. With first (0,
    // 1, 0) and second (0, 1, 1), along is 1, the third direction becomes (0, 0, 1) and the middle
    // one (-1, 0, 0). If second is parallel to first nothing is left and the next Normalise fails.
    const double along = Dot(second, out[0]);
    for (int i = 0; i < 3; ++i)
        out[2][i] = second[i] - along * out[0][i];
    if (!Normalise(out[2]))
        return false;
    // Both inputs are unit length and square to each other by now, so the cross product needs no
    // normalising.
    Cross(out[2], out[0], out[1]);
    return true;
}

// The joint point as each body carries it.
void ConfigurableAnchor(MdtConstraint *c)
{
    if (!Attached(c))
        return;
    // The ball joint and anchorLocal must describe the same point, because a change of lock mask
    // can hand the work from the ball joint to the distance rows, which read anchorLocal.
    dJointSetBallAnchor(c->joint, c->position[0], c->position[1], c->position[2]);
    dVector3 local;
    dBodyGetPosRelPoint(c->bodies[0]->id, c->position[0], c->position[1], c->position[2], local);
    for (int i = 0; i < 3; ++i)
        c->anchorLocal[0][i] = local[i];
    // Without a second body its frame is the world's, so the position is kept as given;
    // ConfigurableLines reads it back the same way.
    if (c->bodies[1])
    {
        dBodyGetPosRelPoint(c->bodies[1]->id, c->position[0], c->position[1], c->position[2],
                            local);
        for (int i = 0; i < 3; ++i)
            c->anchorLocal[1][i] = local[i];
    }
    else
        std::memcpy(c->anchorLocal[1], c->position, sizeof(c->position));
}

// The primary axis rides on body 1, the secondary on body 2: given in the
// world, they are kept in the bodies' frames, so that giving the same axes
// again changes nothing.
void ConfigurableAxes(MdtConstraint *c)
{
    if (!Attached(c) || !Usable(c->axis1) || !Usable(c->axis2) || !NotParallel(c->axis1, c->axis2))
        return;
    // A world direction goes into a body's frame by the inverse of the body's turn. For a missing
    // second body that turn is the identity, so secondaryLocal is simply the world axis.
    double q[4], inverse[4];
    BodyQuaternion(c->bodies[0], q);
    QConj(q, inverse);
    QRotate(inverse, c->axis1, c->primaryLocal);
    BodyQuaternion(c->bodies[1], q);
    QConj(q, inverse);
    QRotate(inverse, c->axis2, c->secondaryLocal);
}

// The orientation of body 2 at which the angular locks hold, kept in body 1's
// frame: the given reference, or the present one when none was given.
void ConfigurableReference(MdtConstraint *c)
{
    if (!Attached(c))
        return;
    double q1[4], inverse[4], target[4];
    BodyQuaternion(c->bodies[0], q1);
    QConj(q1, inverse);
    // A given reference is body 2's orientation in the world. It is set against body 1's
    // orientation at the moment of this call, so where body 1 stands now matters in both cases.
    if (c->referenceGiven)
        std::memcpy(target, c->referenceQuaternion, sizeof(target));
    else
        BodyQuaternion(c->bodies[1], target);
    // Since this is inverse(q1) * target, multiplying a later q1 by it in ConfigurableAngles gives
    // the target carried along with body 1.
    QMul(inverse, target, c->referenceLocal);
}

// Before each step: the angles of body 2 against the reference, as rotations
// about the primary axis, then the middle axis, then the secondary axis,
// handed to the angular motor with rows that each move one angle alone.
void ConfigurableAngles(MdtConstraint *c)
{
    double q1[4], q2[4], target[4], inverse[4], error[4];
    BodyQuaternion(c->bodies[0], q1);
    BodyQuaternion(c->bodies[1], q2);
    // target is where body 2 would be with no deviation from the reference, and error is the turn
    // from there to where it is, in the reference's coordinates. It is the identity when the locks
    // are met exactly.
    QMul(q1, c->referenceLocal, target);
    QConj(target, inverse);
    QMul(inverse, q2, error);
    // The frame in the reference's own coordinates.
    double referenceInverse[4], primary[3], axes[3][3];
    // primaryLocal is in body 1's frame while secondaryLocal is in body 2's. Undoing the reference
    // turn brings the primary axis into body 2's frame at the reference, so that Triad gets both
    // in one frame.
    QConj(c->referenceLocal, referenceInverse);
    QRotate(referenceInverse, c->primaryLocal, primary);
    if (!Triad(primary, c->secondaryLocal, axes))
        return;
    // m is the error turn as a matrix in the joint's frame. Read as twist * swing1 * swing2, its
    // first row is cos(swing1)cos(swing2), -cos(swing1)sin(swing2), sin(swing1), and the angles
    // below are solved from such entries.
    double turned[3][3], m[3][3];
    for (int j = 0; j < 3; ++j)
        QRotate(error, axes[j], turned[j]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = Dot(axes[i], turned[j]);
    // Rounding can push the entry just past 1, where asin would give NaN, hence the clamp. A pure
    // swing1 of 0.3 has 0.2955 here and gives 0.3 back, with twist and swing2 at 0.
    const double swing1 = std::asin(std::fmax(-1.0, std::fmin(1.0, m[0][2])));
    const double twist = std::atan2(-m[1][2], m[2][2]);
    const double swing2 = std::atan2(-m[0][1], m[0][0]);
    // The three angles' axes in the world.
    double w[3][3];
    // The three turns happen in sequence, so each axis is taken where the earlier turns leave it:
    // the primary at the target, the middle one after the twist, the secondary as body 2 carries
    // it now.
    QRotate(target, axes[0], w[0]);
    // A quaternion holds half the angle: cos(half) and the axis times sin(half).
    const double half = 0.5 * twist;
    const double aboutPrimary[4] = {std::cos(half), std::sin(half) * axes[0][0],
                                    std::sin(half) * axes[0][1], std::sin(half) * axes[0][2]};
    double once[4];
    QMul(target, aboutPrimary, once);
    QRotate(once, axes[1], w[1]);
    QRotate(q2, axes[2], w[2]);
    double rows[3][3];
    // Each row is square to the other two turning axes, so spin about those does not show in it.
    // The middle axis is already square to both others and serves as its own row.
    Cross(w[1], w[2], rows[0]);
    std::memcpy(rows[1], w[1], sizeof(rows[1]));
    Cross(w[0], w[1], rows[2]);
    // The motor's angle grows with the spin of body 1 against body 2 about
    // its row: the other way round from the angles above.
    const double angles[3] = {-twist, -swing1, -swing2};
    // All rows are normalised before any goes to the motor, so a failure leaves the motor with
    // last step's complete set and not a mixture.
    for (int i = 0; i < 3; ++i)
    {
        if (!Normalise(rows[i]))
            return;
    }
    for (int i = 0; i < 3; ++i)
    {
        // The 0 says that the axis is given in world coordinates. In user mode ODE does not work
        // out the angles itself, so they are handed over along with the axes at each step.
        dJointSetAMotorAxis(c->motor, i, 0, rows[i][0], rows[i][1], rows[i][2]);
        dJointSetAMotorAngle(c->motor, i, angles[i]);
    }
}

// Before each step: the distance rows of the linear axes locked on their own,
// along the joint's frame (primary, primary x secondary, secondary).
void ConfigurableLines(MdtConstraint *c)
{
    // The primary axis follows body 1 and the secondary body 2, so they can drift from square as
    // the bodies turn; Triad squares them again at each step.
    double q[4], primary[3], secondary[3], axes[3][3];
    BodyQuaternion(c->bodies[0], q);
    QRotate(q, c->primaryLocal, primary);
    BodyQuaternion(c->bodies[1], q);
    QRotate(q, c->secondaryLocal, secondary);
    if (!Triad(primary, secondary, axes))
        return;
    // p1 and p2 are the same joint point as each body carries it; their difference is the error to
    // be removed along the locked axes.
    dVector3 p1, p2;
    const double *a1 = c->anchorLocal[0], *a2 = c->anchorLocal[1];
    dBodyGetRelPointPos(c->bodies[0]->id, a1[0], a1[1], a1[2], p1);
    if (c->bodies[1])
        dBodyGetRelPointPos(c->bodies[1]->id, a2[0], a2[1], a2[2], p2);
    else
        for (int k = 0; k < 3; ++k)
            p2[k] = a2[k];
    const MeUniverse *u = c->universe;
    for (int i = 0; i < 3; ++i)
    {
        if (!LineUsed(c, i))
            continue;
        const double *d = axes[i];
        // Body 1's end lies on the line through body 2's point: the row then
        // measures the offset along d of body 2's point from the plane
        // through body 1's point, as a plane fixed in body 1 would.
        const double gap[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
        // With p1 at the origin, p2 at (2, 3, 0) and d along x, along is 2 and the far end is
        // (-1000, 3, 0). That is 1002 from p2 against a wanted 1000, so the row sees the offset of
        // 2 and nothing of the sideways 3.
        const double along = Dot(gap, d);
        double end[3];
        for (int k = 0; k < 3; ++k)
            end[k] = p2[k] - (along + kLineLength) * d[k];
        dJointSetDBallAnchor1(c->lines[i], end[0], end[1], end[2]);
        dJointSetDBallAnchor2(c->lines[i], p2[0], p2[1], p2[2]);
        // The distance is set after both anchors, because ODE takes a new target distance from the
        // anchors whenever one of them is set.
        dJointSetDBallDistance(c->lines[i], kLineLength);
        // These are the same gamma and epsilon values that a hard angular lock gets in
        // ConfigurableLimits.
        dJointSetDBallParam(c->lines[i], dParamERP, u->gamma);
        dJointSetDBallParam(c->lines[i], dParamCFM, u->epsilon / u->massScale);
    }
}

void ConfigurableLimits(MdtConstraint *c)
{
    if (!Attached(c))
        return;
    const MeUniverse *u = c->universe;
    // The order must match the motor axes filled by ConfigurableAngles: 0 is twist, 1 is swing1
    // and 2 is swing2. group holds the parameter offset ODE uses for each of those axes.
    const unsigned locks[3] = {kMdtConfigurableLockTwist, kMdtConfigurableLockSwing1,
                               kMdtConfigurableLockSwing2};
    const int group[3] = {0, dParamGroup2, dParamGroup3};
    for (int i = 0; i < 3; ++i)
    {
        const bool locked = c->lockMask & locks[i];
        // Twist has a soft flag and spring of its own; the two swings share one flag and one
        // spring.
        const bool soft = i == 0 ? (c->softOptions & kMdtConfigurableSoftTwist)
                                 : (c->softOptions & kMdtConfigurableSoftSwing);
        double erp = u->gamma, cfm = u->epsilon / u->massScale;
        if (soft)
            SpringToOde(i == 0 ? c->twistStiffness : c->swingStiffness,
                        i == 0 ? c->twistDamping : c->swingDamping, erp, cfm);
        // A lock is a pair of stops at 0, the reference orientation, and a free axis gets infinite
        // ones. With just twist locked, axis 0 has 0/0 and axes 1 and 2 stay unlimited. ERP and
        // CFM then decide how stiffly the stops hold.
        dJointSetAMotorParam(c->motor, group[i] + dParamLoStop, locked ? 0.0 : -dInfinity);
        dJointSetAMotorParam(c->motor, group[i] + dParamHiStop, locked ? 0.0 : dInfinity);
        dJointSetAMotorParam(c->motor, group[i] + dParamStopERP, erp);
        dJointSetAMotorParam(c->motor, group[i] + dParamStopCFM, cfm);
    }
}

// Brings ODE in line with c->bodies, then applies the settings stored so far. Setters called
// before the bodies were known have merely stored their values, and here those take effect.
void Attach(MdtConstraint *c)
{
    if (!Attached(c))
    {
        // Without the bodies it needs, the constraint lets go of those it held before, so ODE does
        // not keep acting on them.
        dJointID joints[5];
        for (int i = 0, n = Joints(c, joints); i < n; ++i)
            dJointAttach(joints[i], nullptr, nullptr);
        ApplyEnabled(c);
        return;
    }
    // Attaching comes before the geometry, since ODE stores anchors and axes relative to the
    // bodies attached at that time.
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
        for (dJointID line : c->lines)
            dJointAttach(line, Id(c->bodies[0]), Id(c->bodies[1]));
        ConfigurableAnchor(c);
        ConfigurableAxes(c);
        // If no reference was given, the bodies' orientation at this moment becomes the locked
        // one, so setting the bodies again takes a new reference.
        ConfigurableReference(c);
        ConfigurableLimits(c);
    }
    // Comes last, because whether the joints may run depends on the bodies just set.
    ApplyEnabled(c);
}

// Copies all three components or none: a refused vector leaves out as it was, so the caller's
// stored value survives.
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

// Also turns away a null handle, so a setter or getter needs just this one test. ConfigurableKind
// does the same for the other kind.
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

// Does the work that depends on the bodies' present poses, so it has to run before each ODE step:
// fresh rows for a configurable joint, the suspension's rest force for a wheel.
void ConstraintStepForces(MdtConstraint *c)
{
    if (ConfigurableKind(c))
    {
        if (!c->enabled || !Attached(c))
            return;
        if (dJointIsEnabled(c->motor))
            ConfigurableAngles(c);
        // Runs for any mask, since it passes over the idle rows itself.
        ConfigurableLines(c);
        return;
    }
    // The spring's rest lies at the reference position: ODE's spring rests
    // at the joint position, so the difference is a constant force.
    if (!WheelKind(c) || !c->enabled || !Attached(c) || c->reference == 0 || c->stiffness <= 0)
        return;
    // ODE clears a body's accumulated force after a step, so this pair is added anew each time.
    dVector3 axis, anchor;
    dJointGetHinge2Axis1(c->joint, axis);
    dJointGetHinge2Anchor2(c->joint, anchor);
    // ODE's spring pulls with -k * x, and adding k * reference moves the balance to x = reference.
    // With stiffness 20000 and reference 0.05 that is 1000 along the steering axis.
    const double f = c->stiffness * c->reference;
    dBodyAddForce(c->bodies[1]->id, f * axis[0], f * axis[1], f * axis[2]);
    // The chassis takes the opposite force at the wheel's anchor, so the pair adds no net force
    // and the chassis is also turned by it, as by a real strut.
    dBodyAddForceAtPos(c->bodies[0]->id, -f * axis[0], -f * axis[1], -f * axis[2], anchor[0],
                       anchor[1], anchor[2]);
}

void ConstraintFree(MdtConstraint *c)
{
    MeUniverse *u = c->universe;
    dJointID joints[5];
    // The joints go before the memory, because ODE holds pointers to the feedback records inside
    // the constraint.
    for (int i = 0, n = Joints(c, joints); i < n; ++i)
        dJointDestroy(joints[i]);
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

// Tells what was asked for, not whether ODE acts: it is true for an enabled constraint that still
// lacks its bodies.
MeBool MdtConstraintIsEnabled(MdtConstraintID c)
{
    return c && c->enabled;
}

void MdtConstraintSetBodies(MdtConstraintID c, MdtBodyID body1, MdtBodyID body2)
{
    if (!c)
        return;
    // Two null bodies pass this test and detach the constraint. A refusal leaves the earlier
    // bodies in place.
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

// Sums what the active ODE joints put on one body; with X and Z locked and an angular lock, that
// is two distance rows and the motor. The suspension's reference force is added straight to the
// bodies in ConstraintStepForces and is not part of the sum.
void Feedback(MdtConstraintID c, int index, bool torque, MeVector3 out)
{
    out[0] = out[1] = out[2] = 0;
    if (!c || index < 0 || index > 1 || !c->enabled || !Attached(c))
        return;
    dJointID joints[5];
    for (int k = 0, n = Joints(c, joints); k < n; ++k)
    {
        const dJointID j = joints[k];
        // A step does not write the feedback of a disabled joint, so its record may still hold
        // values from before.
        if (!dJointIsEnabled(j))
            continue;
        const dJointFeedback *f = dJointGetFeedback(j);
        if (!f)
            continue;
        // ODE keeps a force and a torque for each side: f1 and t1 for the first body, f2 and t2
        // for the second.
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
    // The joint belongs to no joint group, so it lives until ConstraintFree destroys it.
    c->joint = dJointCreateHinge2(c->universe->odeWorld, nullptr);
    dJointSetFeedback(c->joint, &c->feedback[0]);
    // Matches the cleared enabled flag; the joint starts acting once it is enabled and has both
    // bodies.
    dJointDisable(c->joint);
    return c;
}

MdtConstraintID MdtCarWheelQuaConstraint(MdtCarWheelID w)
{
    return w;
}

// The order matters: chassis first, wheel second. The signs of motor speed and angles and the
// direction of the suspension force rest on it.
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
    // Both axes are checked in local copies first, so a bad one leaves the stored pair unchanged
    // as a whole.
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
    // A trial conversion whose results are dropped: it turns away pairs, such as zero stiffness
    // with zero damping, that WheelSuspension could not hand to ODE.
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
    // Stiffness and damping go to ODE now, while the reference is used by ConstraintStepForces at
    // each step.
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

// Measures how far the wheel's anchor has moved from the chassis's along the steering axis, the
// same axis and sense as the reference. With anchors at (0, 0, 1) and (0, 0, 1.05) and the axis
// along z it is 0.05.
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
    // The value is kept as given; WheelSteeringStops turns its sign and limits it to 3.1 either
    // way when setting the stops.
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
    // Replaces the whole set of options. The stops are then worked out again, so clearing
    // no-steering brings back an earlier lock or free steering.
    w->options = options;
    WheelSteeringStops(w);
}

int MdtCarWheelGetOptions(MdtCarWheelID w)
{
    return WheelKind(w) ? w->options : 0;
}

// The sign is turned as in WheelSteeringStops, so a wheel locked at 0.2 reads about 0.2 here. The
// two rates below follow the same rule.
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

// A null or wrong handle leaves out unwritten. Before attachment the axes come back as given, at
// their given length; afterwards they are ODE's unit axes in the world, following the bodies.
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
    // In user mode ODE takes the axes and angles it is given, which ConfigurableAngles supplies
    // before each step.
    dJointSetAMotorMode(c->motor, dAMotorUser);
    dJointSetAMotorNumAxes(c->motor, 3);
    for (dJointID &line : c->lines)
        line = dJointCreateDBall(c->universe->odeWorld, nullptr);
    dJointID joints[5];
    for (int i = 0, n = Joints(c, joints); i < n; ++i)
    {
        // The slot is this position in the joint list, and all five joints exist by now, so each
        // gets one of its own.
        dJointSetFeedback(joints[i], &c->feedback[i]);
        dJointDisable(joints[i]);
    }
    // A new joint is rigid until the mask is loosened. The axes start as primary y and secondary
    // z, a square pair, so it can be attached without giving any.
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
    // Bits that are not lock bits are dropped, so MdtConfigurableJointGetLockMask may return less
    // than was passed in.
    j->lockMask = mask & kMdtConfigurableLockAll;
    // The angular bits act through the motor's stops, set here; the linear bits act through the
    // choice of joints that ApplyEnabled makes next.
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
    // Without bodies the point is merely stored, and Attach applies it later.
    if (ConfigurableKind(j) && Copy3(j->position, p, "MdtConfigurableJointSetPosition"))
        ConfigurableAnchor(j);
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
    ConfigurableAxes(j);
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

// Either value may be zero but not both, since SpringToOde divides by their weighted sum.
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
    // The spring is stored even while the soft swing option is off, and it takes effect once the
    // option is set.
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
    double length = 0;
    for (int i = 0; i < 4; ++i)
        length += double(q[i]) * q[i];
    // length is still squared here, so the limit of 1e-12 refuses quaternions shorter than about
    // 1e-6.
    if (!std::isfinite(length) || length < 1e-12)
    {
        physkit::Warning("MdtConfigurableJointSetReferenceQuaternion: invalid quaternion refused");
        return;
    }
    // Scaled to unit length, as the conjugate used as an inverse needs: (2, 0, 0, 0) becomes (1,
    // 0, 0, 0).
    for (int i = 0; i < 4; ++i)
        j->referenceQuaternion[i] = q[i] / std::sqrt(length);
    // From now on Attach uses this reference in place of the bodies' present orientation, also for
    // bodies set later.
    j->referenceGiven = true;
    ConfigurableReference(j);
}

void MdtConfigurableJointSetReferenceVector(MdtConfigurableJointID j, const MeVector3 v)
{
    if (ConfigurableKind(j))
        Copy3(j->referenceVector, v, "MdtConfigurableJointSetReferenceVector");
}
