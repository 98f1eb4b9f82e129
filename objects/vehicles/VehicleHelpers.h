// Small stateless helpers every vehicle, trailer and several world objects
// share: pose copies between the physics kit's rotation rows and the
// engine's frame matrices, a two-point transform, the bounds and atomic
// preparation callbacks, the search for an atomic by its frame's name, and
// the pair callback that thins duplicate contacts.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/physics/physkit.h"

struct VnMatrix;
struct VnFrame;
struct VpAtomic;
struct VpClump;
struct VpSpline;

// Rows right, up, at of the kit's rotation into the matrix (its position
// row is left alone) and back.
void KarmaToMatrix(VnMatrix *matrix, const MeMatrix3 rotation);
void MatrixToKarma(MeMatrix3 rotation, const VnMatrix *matrix);

// line[0] and line[1] become position + p.x right + p.y up + p.z at.
void TransformLine(float line[2][3], const VnMatrix *matrix);

// The box {lower, upper} being grown, and whether its first point is in.
struct AtomicBounds
{
    float *lower;
    float *upper;
    uint32_t started;
};
// Grows the bounds by the atomic's vertices in its clump's model space.
VpAtomic *AtomicBoundsCallback(VpAtomic *atomic, void *bounds);
// A box that no point has grown yet (lower +max, upper -max).
void EmptyBox(float lower[3], float upper[3]);

VpAtomic *PrepAtomicCallback(VpAtomic *atomic, void *data);
VpAtomic *PrepVehicleAtomicCallback(VpAtomic *atomic, void *data);

struct AtomicSearch
{
    VpAtomic *found;
    const char *name;
};
VpAtomic *FindFrameByUserDataCallback(VpAtomic *atomic, void *search);
VpAtomic *FindAtomicByName(VpClump *clump, const char *name);

// A number from the user-data strings of the clump's frame, then of each
// atomic's frame: the first string entry that holds the key (both compared
// without regard to case) and a digit gives the decimal number at its first
// digit, taken with the point and the sign just before it (".5", "-3");
// none: the default. The model's strings are left as they are. Frames without user data log "No
// User Data Array", arrays without strings "No String Data".
float GetUserDataFloat(VpClump *clump, const char *key, float fallback);
struct UserDataFloatSearch
{
    const char *key;
    float value;
    int32_t found;
};
// The per-frame step: 1 when the frame's arrays gave the number.
int32_t UserDataFloatOfFrame(VnFrame *frame, UserDataFloatSearch *search);
VpAtomic *UserDataFloatCallback(VpAtomic *atomic, void *search);

// Removes every later contact of the group closer than 0.001 (squared) to
// an earlier one; always keeps the pair.
int FilterCloseContacts(McdModelPair *pair, MdtContactGroupID group);
// The contact of the pair that stands for all those facing within 60
// degrees of its first: the deepest of them (the earliest of equals). A
// mesh can list a shallow touch on a neighbouring triangle's edge before
// the face the shape rests on. Contacts FilterCloseContacts drops are passed
// over. -1 for an empty pair.
int32_t PairKeptContact(const McdModelPair *pair);
class OBJECT;
// The objects of the pair's two models (their bodies' user data); false,
// both null, when the pair, either model's body or either object is missing.
bool PairObjects(const McdModelPair *pair, OBJECT **first, OBJECT **second);

// The matrix's rotation rows and position handed to a body.
void PlaceBody(MdtBodyID body, const VnMatrix *matrix);
// The body's pose into the matrix (rotation rows and position).
void BodyToMatrix(VnMatrix *matrix, MdtBodyID body);

// The spline of a ".spl" file, or null after "Could not open stream %s",
// "Could not find chunk %s" or "Could not find track %s".
VpSpline *LoadSplineFile(const char *path);

struct VpWorld;
struct VpIntersection;
struct VpWorldSector;
struct VpCollisionTriangle;
class WHEEL;

// The nearest triangle a line meets, measured from `start` (projected onto
// each triangle): its point, plane normal and sector material (-1 when the
// triangle's index is not in its sector). Kept only below `best`.
struct TriangleProbe
{
    float start[3];
    float best;
    float point[3];
    float normal[3];
    int32_t material;
};
VpIntersection *ProbeTriangleCallback(VpIntersection *is, VpWorldSector *sector, VpCollisionTriangle *triangle,
                                        float distance, void *probe);
// Runs the probe along the line from its start to `end` through the world.
void ProbeLine(VpWorld *world, const float end[3], TriangleProbe *probe);
// The height of the nearest ground within 10.0 below the point (10.0 below
// it when nothing is hit).
float GroundBelowPoint(VpWorld *world, const float at[3]);
// The crash sound of a contact's impact speed, the same steps for every
// vehicle: above 70 `big`, above 40 `medium`, above 15 `bump`, else -1.
int32_t CrashSoundFor(float impact, int32_t big, int32_t medium, int32_t bump);
// How hard a vehicle's chassis hits an object of the type code (the amount
// its OnHit gets), the same table for every vehicle: traffic cars 5, parked
// cars, point props and type 8 10, interstate cars 15, others 0; a mobile
// blocker counts 10 only with `blockers` set (the tractor's), else 0.
float PropHitAmountFor(int32_t typeCode, bool blockers);
// The body's velocities, forces and impulses cleared.
void ZeroBodyMotion(MdtBodyID body);
// Puts each wheel body (null ones skipped) at its rest place turned with
// the chassis as the chassis now stands, turned by q, at rest; with
// `freeJoints` the wheels' steering lock and hinge motor are let go.
void SeatWheelBodies(MdtBodyID chassis, WHEEL *const *wheels, int32_t count, const MeVector4 q, bool freeJoints);
// Puts a vehicle's chassis at p turned by q, at rest, and its wheels with it
// (SeatWheelBodies).
void SeatVehicleBodies(MdtBodyID chassis, WHEEL *const *wheels, int32_t count, const float p[3],
                       const MeVector4 q, bool freeJoints);

// A relative transform without rotation at (x, y, z).
void TranslationTransform(MeMatrix4 m, float x, float y, float z);
// Every atomic of the clump (may be null) gets the flags.
void SetClumpAtomicFlags(VpClump *clump, uint8_t flags);
// Keeps the wheel's body within its joint's suspension travel: a wheel past
// a limit goes to its rest position plus that limit in the chassis frame
// (its velocity left alone). With `sideways` above 0, a wheel more than that
// off its rest across or along the chassis goes to the top of its travel.
void ClampWheelTravel(MdtBodyID chassis, WHEEL *wheel, float sideways = 0.0f);
class VEHICLE;
// A new wheel of the owner (may be null) in the slot, the one it held
// deleted; null (after a line naming index `i`) when it cannot be allocated,
// the slot left alone.
WHEEL *ReplaceWheel(WHEEL **slot, VEHICLE *owner, int32_t i);
// Logs "ERROR::<tag>:" and the formatted text as an error line.
void LogClassError(const char *tag, const char *format, va_list args) __attribute__((format(printf, 2, 0)));
