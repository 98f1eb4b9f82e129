// Small stateless helpers every vehicle, trailer and several world objects
// share: pose copies between the physics kit's rotation rows and the
// engine's frame matrices, a two-point transform, the bounds and atomic
// preparation callbacks, the search for an atomic by its frame's name, and
// the pair callback that thins duplicate contacts.
#pragma once

#include <cstdint>

#include "platform/physics/physkit.h"

struct VnMatrix;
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

// Removes every later contact of the group closer than 0.001 (squared) to
// an earlier one; always keeps the pair.
int FilterCloseContacts(McdModelPair *pair, MdtContactGroupID group);

// The matrix's rotation rows and position handed to a body.
void PlaceBody(MdtBodyID body, const VnMatrix *matrix);
// The body's pose into the matrix (rotation rows and position).
void BodyToMatrix(VnMatrix *matrix, MdtBodyID body);

// The spline of a ".spl" file, or null after "Could not open stream %s",
// "Could not find chunk %s" or "Could not find track %s".
VpSpline *LoadSplineFile(const char *path);
