// Wire shapes drawn with the engine's immediate-mode 3D into whatever camera
// update is open, so that physics boxes, wheels, spheres, bounds, spline
// tracks and frames can be seen in the running game. Colours are bytes red,
// green, blue, alpha. Nothing is drawn when the engine refuses the vertices
// (no open camera update).
#pragma once

#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/plcore/bamatrix.h"
#include "vnsdk/src/plcore/bacolor.h"

// A box of `size` centred on the matrix origin, in the matrix's frame.
void DrawDebugBox(VnMatrix *matrix, const float size[3], VnRGBA colour);
// A box with the edge lengths between two corners {x0, y0, z0, x1, y1, z1},
// centred on the matrix origin, in the matrix's frame.
void DrawDebugBoxCorners(VnMatrix *matrix, const float box[6], VnRGBA colour);
// The box between two corners, in world space.
void DrawDebugBounds(const float box[6], VnRGBA colour);
// A cylinder along the matrix's z axis: three circles and four lines.
void DrawDebugCylinder(VnMatrix *matrix, float radius, float height, VnRGBA colour);
// Three great circles around the matrix position, in world space.
void DrawDebugSphere(const VnMatrix *matrix, float radius, VnRGBA colour);
// A line through the spline's control points.
void DrawDebugSpline(const VpSpline *spline, VnRGBA colour);
// The matrix's up (blue), at (green) and right (red) vectors from its position.
void DrawDebugAxes(const VnMatrix *matrix);
