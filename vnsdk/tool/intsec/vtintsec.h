// Intersection toolkit: exact tests of one triangle against a line, a sphere
// and an axis-aligned box. Pure functions: no state, no allocation, no error
// recording. A triangle's front side is the side (V1 - V0) x (V2 - V0)
// points to.
#pragma once

#include "vnsdk/src/babbox.h"
#include "vnsdk/src/bacamera.h"

// One-sided line test: the segment start + t x delta (t in 0..1) against the
// front of the triangle. Hits on an edge or an endpoint count (a relative
// tolerance of 1e-5 on every bound); back faces and degenerate triangles
// never hit. On a hit `distance` gets t.
VnBool VtIntersectionLineTriangle(const VnV3d *start, const VnV3d *delta, const VnV3d *v0, const VnV3d *v1,
                                  const VnV3d *v2, VnReal *distance);

// 1 when the triangle touches the sphere. `normal` (the triangle's unit
// normal) is written once the plane is known and `distance` (the centre's
// signed distance from the plane, positive in front) once the plane test
// passes; both may be written on a call that returns 0.
VnBool VtIntersectionSphereTriangle(const VnSphere *sphere, const VnV3d *v0, const VnV3d *v1, const VnV3d *v2,
                                    VnV3d *normal, VnReal *distance);

// 1 when the triangle touches the box (its faces included).
VnBool VtIntersectionBBoxTriangle(const VnBBox *box, const VnV3d *v0, const VnV3d *v1, const VnV3d *v2);
