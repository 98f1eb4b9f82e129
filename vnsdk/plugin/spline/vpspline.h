// The spline plug-in: uniform cubic B-spline paths through a list of points,
// read from .spl chunks, sampled for positions and orientation frames.
#pragma once

#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/bamatrix.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/src/plcore/bavector.h"

constexpr VnUInt32 vpIDSPLINEPLUGIN = 0x102;
constexpr VnUInt32 vpCHUNKSPLINE = 0x0C;
constexpr VnUInt8 vpSPLINEOBJECTTYPE = 0x0C;

constexpr VnInt32 vpSPLINEOPEN = 1;
constexpr VnInt32 vpSPLINECLOSED = 2;

// Sampling modes: even in t, and eased in and out.
constexpr VnInt32 vpSPLINEPATHSMOOTH = 10;
constexpr VnInt32 vpSPLINEPATHNICEENDS = 11;

// Error codes recorded under vpIDSPLINEPLUGIN (besides the core codes).
constexpr VnInt32 vpERRORSPLINEBADTYPE = 1;
constexpr VnInt32 vpERRORSPLINETABLES = 3;

constexpr VnInt32 vpSPLINENAMELENGTH = 32;
// Bytes of the fixed part of a spline chunk: name, point count, type.
constexpr VnUInt32 vpSPLINECHUNKHEADER = vpSPLINENAMELENGTH + 8;

struct VpSpline
{
    VnObject object;
    VnInt32 numCtrlPoints;   // stored points: user points + 2 (open) or + 3 (closed)
    VnInt32 splineType;
    void *reserved;          // null; freed on destroy
    VnV3d *userPoints;       // copy of the points given
    char name[vpSPLINENAMELENGTH];
    VnV3d *ctrlPoints;       // the B-spline control points, in the same allocation
};

VnBool VpSplinePluginAttach();

VpSpline *VpSplineCreate(VnInt32 numPoints, VnInt32 type, const VnV3d *points);
VnBool VpSplineDestroy(VpSpline *spline);
VnInt32 VpSplineGetNumControlPoints(const VpSpline *spline);
VnV3d *VpSplineGetControlPoint(const VpSpline *spline, VnInt32 n, VnV3d *out);
// Fills `out` with the position and frame at t and returns the length of
// (second derivative x tangent); -1 for an unknown mode.
VnReal VpSplineFindPosition(const VpSpline *spline, VnInt32 mode, VnReal t, const VnV3d *up, VnMatrix *out);

const char *VpSplineGetName(const VpSpline *spline);
// Copies at most 31 characters; the name stays terminated.
VpSpline *VpSplineSetName(VpSpline *spline, const char *name);

// The body of chunk 0x0C (the caller has found its header).
VpSpline *VpSplineStreamRead(VnStream *stream);
// The whole chunk, header included.
const VpSpline *VpSplineStreamWrite(const VpSpline *spline, VnStream *stream);
VnUInt32 VpSplineStreamGetSize(const VpSpline *spline);

// The module's tables while it is open (null otherwise): the twelve basis
// tables of 257 entries (B0..B3, D0..D3, S0..S3) and the open-spline weight
// matrix of n points (4..10, row major).
const VnReal *_vpSplineBasisTable(VnInt32 which);
const VnReal *_vpSplineWeightMatrix(VnInt32 n);
