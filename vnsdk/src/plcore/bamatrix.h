// The engine's affine 4x3 matrix (row-vector convention: p maps to
// p.x right + p.y up + p.z at + pos) with type flags that let
// multiplication and inversion take shortcuts.
#pragma once

#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/src/plcore/bavector.h"

struct VnMatrix
{
    VnV3d right;
    VnUInt32 flags;
    VnV3d up;
    VnUInt32 pad1;
    VnV3d at;
    VnUInt32 pad2;
    VnV3d pos;
    VnUInt32 pad3;
};
static_assert(sizeof(VnMatrix) == 64, "a matrix is four 16-byte rows");

constexpr VnUInt32 vnMATRIXTYPENORMAL = 0x1;
constexpr VnUInt32 vnMATRIXTYPEORTHOGONAL = 0x2;
constexpr VnUInt32 vnMATRIXTYPEORTHONORMAL = 0x3;
constexpr VnUInt32 vnMATRIXINTERNALIDENTITY = 0x20000;
constexpr VnUInt32 vnMATRIXTYPEMASK = 0x20003;

enum VnOpCombineType : VnInt32
{
    vnCOMBINEREPLACE = 0,
    vnCOMBINEPRECONCAT = 1,
    vnCOMBINEPOSTCONCAT = 2,
};

// Tolerances of VnMatrixOptimize.
struct VnMatrixTolerance
{
    VnReal normal;
    VnReal orthogonal;
    VnReal identity;
};

typedef void (*VnMatrixMultiplyFunction)(VnMatrix *out, const VnMatrix *a, const VnMatrix *b);

// The matrix module's block in the engine instance.
struct VnMatrixGlobals
{
    VnFreeList *matrixFreeList;
    VnUInt32 identityMask;
    VnMatrixMultiplyFunction multiply;
    VnMatrixTolerance tolerance;
};

VnMatrix *VnMatrixCreate();
VnBool VnMatrixDestroy(VnMatrix *matrix);
void VnMatrixUpdate(VnMatrix *matrix);
// Sets identity with flags 0x20003.
VnMatrix *VnMatrixSetIdentity(VnMatrix *matrix);
VnMatrix *VnMatrixCopy(VnMatrix *dst, const VnMatrix *src);
// dst = a then b; dst may not be a or b.
VnMatrix *VnMatrixMultiply(VnMatrix *dst, const VnMatrix *a, const VnMatrix *b);
VnMatrix *VnMatrixRotate(VnMatrix *matrix, const VnV3d *axis, VnReal angleDegrees, VnInt32 combine);
VnMatrix *VnMatrixScale(VnMatrix *matrix, const VnV3d *scale, VnInt32 combine);
VnMatrix *VnMatrixTranslate(VnMatrix *matrix, const VnV3d *translation, VnInt32 combine);
VnMatrix *VnMatrixTransform(VnMatrix *matrix, const VnMatrix *transform, VnInt32 combine);
VnMatrix *VnMatrixInvert(VnMatrix *dst, const VnMatrix *src);
VnMatrix *VnMatrixOrthoNormalize(VnMatrix *dst, const VnMatrix *src);
VnMatrix *_vnMatrixOrthoNormalize(VnMatrix *dst, const VnMatrix *src);
// tolerances: {normal, orthogonal, identity}, null for the module's defaults.
VnMatrix *VnMatrixOptimize(VnMatrix *matrix, const VnReal *tolerances);
void _vnMatrixSetMultiplyFunction(VnMatrixMultiplyFunction function);
// The module block while the module is open, else null.
const VnMatrixGlobals *_vnMatrixGetGlobals();

VnReal _vnMatrixDeterminant(const VnMatrix *matrix);
VnReal _vnMatrixOrthogonalError(const VnMatrix *matrix);
VnReal _vnMatrixNormalError(const VnMatrix *matrix);
VnReal _vnMatrixIdentityError(const VnMatrix *matrix);

// The plain multiply (the default kernel); out's flags are left as they are.
void _vnMatrixMultiplyPlain(VnMatrix *out, const VnMatrix *a, const VnMatrix *b);
