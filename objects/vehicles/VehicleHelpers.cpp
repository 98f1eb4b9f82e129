/*
 * Moves poses between physics bodies and frame matrices, reads boxes, names and numbers out of
 * clumps, thins contacts, probes the ground and puts vehicle bodies in place. The clump work runs
 * through callbacks: a small search or bounds record on the caller's stack is handed to the atomic
 * walk, filled there and read once the walk ends. The line probe works the same way with
 * triangles. Both matrix kinds are used as rows with the vector on the left, so the rotation rows
 * copy straight across without a transpose. No state is kept here between calls; results land in
 * the caller's records or in the bodies.
 */
#include "objects/vehicles/VehicleHelpers.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "framework/Object.h"
#include "framework/ProjectPoint.h"
#include "framework/base/Log.h"
#include "objects/vehicles/Wheel.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/plugin/skin2/vpskin.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"

namespace
{
void RowToV3d(VnV3d *out, const MeReal row[3])
{
    out->x = row[0];
    out->y = row[1];
    out->z = row[2];
}
void V3dToRow(MeReal row[3], const VnV3d &v)
{
    row[0] = v.x;
    row[1] = v.y;
    row[2] = v.z;
}
// The three inputs are copied first because p is overwritten in place; otherwise y and z would be
// computed from the already moved x. With unrotated axes and position (10, 0, 0), the point (1, 2,
// 3) becomes (11, 2, 3).
void Apply(float p[3], const VnMatrix *m)
{
    const float x = p[0], y = p[1], z = p[2];
    p[0] = m->pos.x + x * m->right.x + y * m->up.x + z * m->at.x;
    p[1] = m->pos.y + x * m->right.y + y * m->up.y + z * m->at.y;
    p[2] = m->pos.z + x * m->right.z + y * m->up.z + z * m->at.z;
}
} // namespace

void KarmaToMatrix(VnMatrix *matrix, const MeMatrix3 rotation)
{
    RowToV3d(&matrix->right, rotation[0]);
    RowToV3d(&matrix->up, rotation[1]);
    RowToV3d(&matrix->at, rotation[2]);
}

void MatrixToKarma(MeMatrix3 rotation, const VnMatrix *matrix)
{
    V3dToRow(rotation[0], matrix->right);
    V3dToRow(rotation[1], matrix->up);
    V3dToRow(rotation[2], matrix->at);
}

void TransformLine(float line[2][3], const VnMatrix *matrix)
{
    Apply(line[0], matrix);
    Apply(line[1], matrix);
}

void EmptyBox(float lower[3], float upper[3])
{
    for (int k = 0; k < 3; ++k)
    {
        lower[k] = FLT_MAX;
        upper[k] = -FLT_MAX;
    }
}

VpAtomic *AtomicBoundsCallback(VpAtomic *atomic, void *data)
{
    auto *bounds = static_cast<AtomicBounds *>(data);
    VpGeometry *g = VpAtomicGetGeometry(atomic);
    VnFrame *frame = VpAtomicGetFrame(atomic);
    VpClump *clump = VpAtomicGetClump(atomic);
    VnFrame *clumpFrame = clump ? VpClumpGetFrame(clump) : nullptr;
    // An atomic with nothing to measure leaves the box alone but is still returned, so the walk
    // goes on. If this holds for the whole clump, `started` stays 0.
    if (!g || !frame || g->numMorphTargets < 1 || g->numVertices < 1)
        return atomic;
    VnMatrix toModel = *VnFrameGetWorldMatrix(frame);
    if (clumpFrame)
    {
        VnMatrix inverse;
        VnMatrixInvert(&inverse, VnFrameGetWorldMatrix(clumpFrame));
        // Vertices go to the world first and then back through the clump's inverse, so the box
        // does not depend on where the model stands. Without rotation, an atomic at world x 12 in
        // a clump at x 10 is offset by 2. An atomic without a clump is measured in world space.
        VnMatrixMultiply(&toModel, VnFrameGetWorldMatrix(frame), &inverse);
    }
    std::vector<VnV3d> points(static_cast<size_t>(g->numVertices));
    VnV3dTransformPoints(points.data(), VpGeometryGetMorphTarget(g, 0)->verts, g->numVertices, &toModel);
    for (const VnV3d &p : points)
    {
        const float v[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k)
        {
            // While `started` is 0 the first vertex sets both ends on all three axes, whatever the
            // floats held before. It is raised only after the axis loop, so that y and z get their
            // first value too.
            if (!bounds->started || v[k] < bounds->lower[k])
                bounds->lower[k] = v[k];
            if (!bounds->started || v[k] > bounds->upper[k])
                bounds->upper[k] = v[k];
        }
        bounds->started = 1;
    }
    return atomic;
}

VpAtomic *PrepAtomicCallback(VpAtomic *atomic, void *)
{
    if (VpGeometry *g = VpAtomicGetGeometry(atomic))
    {
        // The flags belong to the geometry, not the atomic, so other atomics that use the same
        // geometry change with it.
        g->flags = (g->flags & ~vpGEOMETRYPRELIT) | vpGEOMETRYLIGHT;
        if (VpSkinGeometryGetSkin(g))
            Log("Found Atomic Skin");
    }
    return atomic;
}

VpAtomic *PrepVehicleAtomicCallback(VpAtomic *atomic, void *data)
{
    VpAtomicSetFlags(atomic, 0x05);
    return PrepAtomicCallback(atomic, data);
}

// Compares only the first string of the frame's first user-data array, and exactly, case included,
// unlike the key search for numbers below. Frames that do not fit are logged and passed over.
VpAtomic *FindFrameByUserDataCallback(VpAtomic *atomic, void *data)
{
    auto *search = static_cast<AtomicSearch *>(data);
    VnFrame *frame = VpAtomicGetFrame(atomic);
    if (!frame)
    {
        Log("No Frame");
        return atomic;
    }
    const VpUserDataArray *array = VnFrameGetUserDataArray(frame, 0);
    if (!array)
    {
        Log("No User Data Array");
        return atomic;
    }
    if (array->format != vpUSERDATASTRING)
    {
        Log("No String Data");
        return atomic;
    }
    const char *name = VpUserDataArrayGetString(array, 0);
    if (!name || !search->name)
        return atomic;
    if (std::strcmp(name, search->name) == 0)
    {
        search->found = atomic;
        // Null ends the clump's walk, so the first match in atomic order is the one kept.
        return nullptr;
    }
    return atomic;
}

VpAtomic *FindAtomicByName(VpClump *clump, const char *name)
{
    if (!clump)
        return nullptr;
    // A null name is harmless here: the callback passes over every atomic before comparing, and
    // the result stays null.
    AtomicSearch search = {nullptr, name};
    VpClumpForAllAtomics(clump, FindFrameByUserDataCallback, &search);
    return search.found;
}

namespace
{
// The entry holds the key, compared on lower-cased copies.
bool HoldsKey(const char *entry, const char *key)
{
    std::string e(entry), k(key);
    // The cast matters for bytes above 127: as negative chars they would be outside the range
    // tolower accepts.
    for (char &c : e)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char &c : k)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return e.find(k) != std::string::npos;
}
} // namespace

// Goes through every string of every array and stops at the first usable number. An entry that
// holds the key but has no digit does not end the search; the next one is tried.
int32_t UserDataFloatOfFrame(VnFrame *frame, UserDataFloatSearch *search)
{
    const VnInt32 arrays = frame ? VnFrameGetUserDataArrayCount(frame) : 0;
    if (arrays <= 0)
    {
        Log("No User Data Array");
        return 0;
    }
    for (VnInt32 a = 0; a < arrays; ++a)
    {
        const VpUserDataArray *array = VnFrameGetUserDataArray(frame, a);
        if (!array || array->format != vpUSERDATASTRING)
        {
            Log("No String Data");
            continue;
        }
        for (VnInt32 i = 0; i < VpUserDataArrayGetNumElements(array); ++i)
        {
            const char *entry = VpUserDataArrayGetString(array, i);
            if (!entry || !HoldsKey(entry, search->key))
                continue;
            // The first digit anywhere in the entry counts, even one ahead of the key: "2 axles 7"
            // gives 2.
            const char *digit = std::strpbrk(entry, "0123456789");
            if (!digit)
                continue;
            // The number starts at its sign or point: ".5" is 0.5, "-3" is -3.
            const char *from = digit;
            // The point is stepped over before the sign, so "-.5" is read whole as -0.5. The test
            // against `entry` keeps the look back from leaving the string.
            if (from > entry && from[-1] == '.')
                --from;
            if (from > entry && (from[-1] == '-' || from[-1] == '+'))
                --from;
            // atof stops at the first character that does not belong to the number, so a unit may
            // follow: "mass 1.5 t" gives 1.5.
            const double v = std::atof(from);
            if (!std::isfinite(v))
                continue;
            search->value = float(v);
            search->found = 1;
            return 1;
        }
    }
    return 0;
}

VpAtomic *UserDataFloatCallback(VpAtomic *atomic, void *data)
{
    auto *search = static_cast<UserDataFloatSearch *>(data);
    return UserDataFloatOfFrame(VpAtomicGetFrame(atomic), search) ? nullptr : atomic;
}

float GetUserDataFloat(VpClump *clump, const char *key, float fallback)
{
    if (!clump || !key)
        return fallback;
    UserDataFloatSearch search = {key, fallback, 0};
    // The clump's own frame has priority; the atomics are walked only when it gave nothing, and
    // the callback then stops at the first hit.
    if (!UserDataFloatOfFrame(VpClumpGetFrame(clump), &search))
        VpClumpForAllAtomics(clump, UserDataFloatCallback, &search);
    return search.found ? search.value : fallback;
}

int FilterCloseContacts(McdModelPair *, MdtContactGroupID group)
{
    for (MdtContactID c = MdtContactGroupGetFirstContact(group); c; c = MdtContactGroupGetNextContact(group, c))
    {
        MeVector3 a;
        MdtContactGetPosition(c, a);
        MdtContactID other = MdtContactGroupGetNextContact(group, c);
        while (other)
        {
            // Taken before the removal, since the walk cannot continue from a contact that has
            // left the group.
            MdtContactID next = MdtContactGroupGetNextContact(group, other);
            MeVector3 b;
            MdtContactGetPosition(other, b);
            const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
            if (dx * dx + dy * dy + dz * dz < 0.001f)
                MdtContactGroupRemoveContact(group, other);
            other = next;
        }
    }
    return 1;
}

// Repeats the thinning of FilterCloseContacts on the pair's own array without changing it; the
// distance limit must stay the same in both, or the index could name a contact the filter drops.
int32_t PairKeptContact(const McdModelPair *pair)
{
    if (!pair || !pair->contacts || pair->contactCount < 1)
        return -1;
    constexpr int32_t kLooked = 16; // the near callback hands at most eight
    const McdContact *c = pair->contacts;
    const int32_t n = pair->contactCount < kLooked ? pair->contactCount : kLooked;
    bool passed[kLooked] = {};
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        if (passed[i])
            continue;
        // Only contacts that were not passed over get here, just as a removed contact no longer
        // removes others.
        for (int32_t j = i + 1; j < n; ++j)
        {
            const float dx = c[i].position[0] - c[j].position[0], dy = c[i].position[1] - c[j].position[1],
                        dz = c[i].position[2] - c[j].position[2];
            if (dx * dx + dy * dy + dz * dz < 0.001f)
                passed[j] = true;
        }
        const float facing = c[0].normal[0] * c[i].normal[0] + c[0].normal[1] * c[i].normal[1] +
                             c[0].normal[2] * c[i].normal[2];
        // A smaller separation is deeper, and 0.5 is the cosine of 60 degrees for unit normals.
        // With equal normals and separations 0, -0.2, -0.1 the result is 1. The strict comparison
        // keeps the earlier of equals.
        if (i > 0 && facing > 0.5f && c[i].separation < c[kept].separation)
            kept = i;
    }
    return kept;
}

// Sets the pose only; clearing the motion is a separate step, ZeroBodyMotion.
void PlaceBody(MdtBodyID body, const VnMatrix *matrix)
{
    MeMatrix3 r;
    MatrixToKarma(r, matrix);
    MdtBodySetPosition(body, matrix->pos.x, matrix->pos.y, matrix->pos.z);
    MdtBodySetOrientation(body, r);
}

void BodyToMatrix(VnMatrix *matrix, MdtBodyID body)
{
    MeMatrix3 r;
    MeVector3 p;
    MdtBodyGetOrientation(body, r);
    MdtBodyGetPosition(body, p);
    KarmaToMatrix(matrix, r);
    matrix->pos = {p[0], p[1], p[2]};
    // The rows and the position were written straight into the fields, so the matrix is told of
    // the change last. KarmaToMatrix alone does not do this.
    VnMatrixUpdate(matrix);
}

VpSpline *LoadSplineFile(const char *path)
{
    VnStream *stream = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, path);
    if (!stream)
    {
        Log("Could not open stream %s", path);
        return nullptr;
    }
    if (!VnStreamFindChunk(stream, vpCHUNKSPLINE, nullptr, nullptr))
    {
        VnStreamClose(stream, nullptr);
        Log("Could not find chunk %s", path);
        return nullptr;
    }
    VpSpline *spline = VpSplineStreamRead(stream);
    // Closed before the result is looked at, so a failed read does not leave the stream open.
    VnStreamClose(stream, nullptr);
    if (!spline)
        Log("Could not find track %s", path);
    return spline;
}

// Always returns the intersection, so the walk visits every triangle the line meets and the
// nearest wins whatever their order. The distance handed in is ignored; the one from the
// projection is used.
VpIntersection *ProbeTriangleCallback(VpIntersection *is, VpWorldSector *sector, VpCollisionTriangle *triangle,
                                        float, void *data)
{
    auto *probe = static_cast<TriangleProbe *>(data);
    const float *corners[3] = {&triangle->vertices[0]->x, &triangle->vertices[1]->x, &triangle->vertices[2]->x};
    const float normal[3] = {triangle->normal.x, triangle->normal.y, triangle->normal.z};
    float p[3] = {probe->start[0], probe->start[1], probe->start[2]};
    const float d = ProjectPointOnTriangle(corners, normal, p);
    // Written as a negation so that a NaN distance is rejected as well.
    if (!(d < probe->best))
        return is;
    probe->best = d;
    for (int k = 0; k < 3; ++k)
    {
        probe->point[k] = p[k];
        probe->normal[k] = normal[k];
    }
    // The index is checked against the sector before it is used to read the triangle's material.
    probe->material = sector && triangle->index >= 0 && triangle->index < sector->numTriangles
                          ? int32_t(sector->triangles[triangle->index].matIndex)
                          : -1;
    return is;
}

// The caller fills `start` and `best` beforehand, and whatever else it wants to find there after a
// miss: the probe is not touched unless a triangle beats `best`.
void ProbeLine(VpWorld *world, const float end[3], TriangleProbe *probe)
{
    if (!world)
        return;
    VpIntersection is = {};
    is.type = vpINTERSECTLINE;
    is.shape.line.start = {probe->start[0], probe->start[1], probe->start[2]};
    is.shape.line.end = {end[0], end[1], end[2]};
    VpCollisionWorldForAllIntersections(world, &is, ProbeTriangleCallback, probe);
}

float GroundBelowPoint(VpWorld *world, const float at[3])
{
    // The point is preset to the line's end, which makes it the answer for a miss or a null world:
    // from height 5 that is -5.
    TriangleProbe probe = {{at[0], at[1], at[2]}, 100.0f, {at[0], at[1] - 10.0f, at[2]}, {0, 1, 0}, -1};
    const float end[3] = {at[0], at[1] - 10.0f, at[2]};
    ProbeLine(world, end, &probe);
    return probe.point[1];
}

void TranslationTransform(MeMatrix4 m, float x, float y, float z)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = r == c ? 1.0f : 0.0f;
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
}

namespace
{
VpAtomic *SetFlagsOf(VpAtomic *atomic, void *data)
{
    VpAtomicSetFlags(atomic, *static_cast<VnUInt8 *>(data));
    return atomic;
}
} // namespace

void SetClumpAtomicFlags(VpClump *clump, uint8_t flags)
{
    VnUInt8 f = flags;
    if (clump)
        VpClumpForAllAtomics(clump, SetFlagsOf, &f);
}

// `c` is the offset from rest the wheel is moved to, 0 for no move. With limits 0.2 and -0.3 and
// rest height -0.5, a wheel at -0.1 is 0.4 above rest, so it is put at -0.3.
void ClampWheelTravel(MdtBodyID chassis, WHEEL *w, float sideways)
{
    if (!chassis || !w || !w->Body || !w->Joint)
        return;
    MeVector3 cp, wp, diff, local;
    MdtBodyGetPosition(chassis, cp);
    MdtBodyGetPosition(w->Body, wp);
    for (int k = 0; k < 3; ++k)
        diff[k] = wp[k] - cp[k];
    // Only a rotation is needed, as the chassis position is already subtracted; the null body
    // stands for the world.
    MdtConvertVector(nullptr, diff, chassis, local);
    const float dy = local[1] - w->RestPosition[1];
    const float hi = MdtCarWheelGetSuspensionHighLimit(w->Joint), lo = MdtCarWheelGetSuspensionLowLimit(w->Joint);
    float c = dy > hi ? hi : dy < lo ? lo : 0.0f;
    // Comes after the travel test and overrides it, so a wheel that is both too low and too far
    // off still goes to the top.
    if (sideways > 0.0f &&
        (std::fabs(local[0] - w->RestPosition[0]) > sideways || std::fabs(local[2] - w->RestPosition[2]) > sideways))
        c = hi;
    if (c == 0.0f)
        return;
    const MeVector3 rest = {w->RestPosition[0], w->RestPosition[1] + c, w->RestPosition[2]};
    MeVector3 world;
    MdtConvertPositionVector(chassis, rest, nullptr, world);
    MdtBodySetPosition(w->Body, world[0], world[1], world[2]);
}

bool PairObjects(const McdModelPair *pair, OBJECT **first, OBJECT **second)
{
    *first = *second = nullptr;
    MdtBodyID b1 = pair && pair->model1 ? McdModelGetBody(pair->model1) : nullptr;
    MdtBodyID b2 = pair && pair->model2 ? McdModelGetBody(pair->model2) : nullptr;
    OBJECT *o1 = b1 ? static_cast<OBJECT *>(MdtBodyGetUserData(b1)) : nullptr;
    OBJECT *o2 = b2 ? static_cast<OBJECT *>(MdtBodyGetUserData(b2)) : nullptr;
    if (!o1 || !o2)
        return false;
    *first = o1;
    *second = o2;
    return true;
}

WHEEL *ReplaceWheel(WHEEL **slot, VEHICLE *owner, int32_t i)
{
    WHEEL *w = new (std::nothrow) WHEEL(owner);
    if (!w)
    {
        Log("ERROR:: Could not Allocate Wheel %i", i);
        return nullptr;
    }
    // The old wheel goes only once the new one exists. Other copies of its pointer are dead from
    // here on.
    delete *slot;
    *slot = w;
    Log("Allocated Wheel %i", i);
    return w;
}

// Text beyond 511 characters is cut. The argument list is used up by the formatting, so the caller
// must not read it again.
void LogClassError(const char *tag, const char *format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    LogError("ERROR::%s:%s", tag, text);
}

// The steps are strict and tested from the top: exactly 70 gives `medium`, exactly 15 gives -1.
int32_t CrashSoundFor(float impact, int32_t big, int32_t medium, int32_t bump)
{
    if (impact > 70.0f)
        return big;
    if (impact > 40.0f)
        return medium;
    if (impact > 15.0f)
        return bump;
    return -1;
}

float PropHitAmountFor(int32_t typeCode, bool blockers)
{
    switch (typeCode)
    {
    case kObjectUrbanCar:
        return 5.0f;
    case 8:
    case kObjectStaticCar:
    case kObjectPoint:
        return 10.0f;
    case kObjectMobileBlocker:
        return blockers ? 10.0f : 0.0f;
    case kObjectInterstateCar:
        return 15.0f;
    default:
        return 0.0f;
    }
}

// Forces and impulses still waiting on the body are dropped too, or the next step would set it
// moving again.
void ZeroBodyMotion(MdtBodyID body)
{
    MdtBodySetLinearVelocity(body, 0, 0, 0);
    MdtBodySetAngularVelocity(body, 0, 0, 0);
    MdtBodyResetForces(body);
    MdtBodyResetImpulses(body);
}

void SeatWheelBodies(MdtBodyID chassis, WHEEL *const *wheels, int32_t count, const MeVector4 q, bool freeJoints)
{
    for (int32_t i = 0; i < count; ++i)
    {
        WHEEL *w = wheels[i];
        if (!w || !w->Body)
            continue;
        ZeroBodyMotion(w->Body);
        MdtBodySetQuaternion(w->Body, q[0], q[1], q[2], q[3]);
        // The rest offset turned with the chassis, so that no joint yanks the wheel.
        MeVector3 world;
        MdtConvertPositionVector(chassis, w->RestPosition, nullptr, world);
        MdtBodySetPosition(w->Body, world[0], world[1], world[2]);
        if (freeJoints && w->Joint)
        {
            MdtCarWheelSetSteeringLock(w->Joint, 0.0f, 1000.0f);
            MdtCarWheelSetHingeMotor(w->Joint, 0.0f, 1000.0f);
        }
    }
}

void SeatVehicleBodies(MdtBodyID chassis, WHEEL *const *wheels, int32_t count, const float p[3],
                       const MeVector4 q, bool freeJoints)
{
    ZeroBodyMotion(chassis);
    MdtBodySetQuaternion(chassis, q[0], q[1], q[2], q[3]);
    MdtBodySetPosition(chassis, p[0], p[1], p[2]);
    // Must follow the chassis placement, because each wheel's place is computed from the pose the
    // chassis has at that moment.
    SeatWheelBodies(chassis, wheels, count, q, freeJoints);
}
