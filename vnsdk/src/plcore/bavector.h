// 3D and 2D vectors, the table-driven square root and inverse square root,
// and the four replaceable point and vector transform functions.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VnMatrix;

struct VnV3d
{
    VnReal x;
    VnReal y;
    VnReal z;
};

struct VnV2d
{
    VnReal x;
    VnReal y;
};

// Kernel signatures. Count is at least 1; out may equal in.
typedef void (*VnV3dTransformPointFunction)(VnV3d *out, const VnV3d *in, const VnMatrix *matrix);
typedef void (*VnV3dTransformPointsFunction)(VnV3d *out, const VnV3d *in, VnInt32 count,
                                             const VnMatrix *matrix);
typedef void (*VnV3dTransformVectorFunction)(VnV3d *out, const VnV3d *in, const VnMatrix *matrix);
typedef void (*VnV3dTransformVectorsFunction)(VnV3d *out, const VnV3d *in, VnInt32 count,
                                              const VnMatrix *matrix);

constexpr VnInt32 vnSQRTTABLESIZE = 4096;

// The vector module's block in the engine instance.
struct VnVectorGlobals
{
    VnUInt32 *sqrtTable;
    VnUInt32 *invSqrtTable;
    VnV3dTransformPointFunction transformPoint;
    VnV3dTransformPointsFunction transformPoints;
    VnV3dTransformVectorFunction transformVector;
    VnV3dTransformVectorsFunction transformVectors;
};

VnReal VnV3dLength(const VnV3d *v);
VnReal VnV2dLength(const VnV2d *v);
// A zero vector gives a zero vector, length 0 and the error {1, 25}.
VnReal VnV3dNormalize(VnV3d *out, const VnV3d *in);
VnReal VnV2dNormalize(VnV2d *out, const VnV2d *in);
// Returns the inverse length (0 for a zero vector, no error).
VnReal _vnV3dNormalizeFast(VnV3d *out, const VnV3d *in);

VnReal _vnSqrt(VnReal value);
VnReal _vnInvSqrt(VnReal value);

VnV3d *VnV3dTransformPoint(VnV3d *out, const VnV3d *in, const VnMatrix *matrix);
VnV3d *VnV3dTransformPoints(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *matrix);
VnV3d *VnV3dTransformVector(VnV3d *out, const VnV3d *in, const VnMatrix *matrix);
VnV3d *VnV3dTransformVectors(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *matrix);
// Installs kernels; a null entry restores that default.
void _vnV3dSetTransformFunctions(VnV3dTransformPointFunction point, VnV3dTransformPointsFunction points,
                                 VnV3dTransformVectorFunction vector, VnV3dTransformVectorsFunction vectors);

// The module block while the module is open, else null (the installed
// kernels can be read from it).
const VnVectorGlobals *_vnVectorGetGlobals();

// The plain kernels (the defaults).
void _vnV3dTransformPointPlain(VnV3d *out, const VnV3d *in, const VnMatrix *matrix);
void _vnV3dTransformPointsPlain(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *matrix);
void _vnV3dTransformVectorPlain(VnV3d *out, const VnV3d *in, const VnMatrix *matrix);
void _vnV3dTransformVectorsPlain(VnV3d *out, const VnV3d *in, VnInt32 count, const VnMatrix *matrix);

// Small helpers used across the engine.
inline VnReal VnV3dDotProduct(const VnV3d *a, const VnV3d *b) { return a->x * b->x + a->y * b->y + a->z * b->z; }
inline void VnV3dCrossProduct(VnV3d *out, const VnV3d *a, const VnV3d *b)
{
    const VnV3d r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    *out = r;
}
inline void VnV3dAdd(VnV3d *out, const VnV3d *a, const VnV3d *b) { *out = {a->x + b->x, a->y + b->y, a->z + b->z}; }
inline void VnV3dSub(VnV3d *out, const VnV3d *a, const VnV3d *b) { *out = {a->x - b->x, a->y - b->y, a->z - b->z}; }
inline void VnV3dScale(VnV3d *out, const VnV3d *a, VnReal s) { *out = {a->x * s, a->y * s, a->z * s}; }
inline void VnV3dIncrementScaled(VnV3d *out, const VnV3d *a, VnReal s)
{
    *out = {out->x + a->x * s, out->y + a->y * s, out->z + a->z * s};
}
inline void VnV3dNegate(VnV3d *out, const VnV3d *a) { *out = {-a->x, -a->y, -a->z}; }
