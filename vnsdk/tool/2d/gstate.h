// 2D toolkit graphics state: the camera the 2D layer lies in front of, the
// device metric, the layer depth and the stack of current transformation
// matrices (CTM) under which paths and text are drawn.
#pragma once

#include "vnsdk/src/plcore/bamatrix.h"

struct VnCamera;

constexpr VnInt32 vt2dCTMSTACKSIZE = 32;
// Vertices of the shared buffer and of the strip index list.
constexpr VnInt32 vt2dBATCHVERTICES = 256;

VnBool Vt2dDeviceSetCamera(VnCamera *camera);
VnCamera *Vt2dDeviceGetCamera();
VnBool Vt2dDeviceSetMetric(VnReal x, VnReal y, VnReal w, VnReal h);
VnBool Vt2dDeviceSetLayerDepth(VnReal depth);
VnReal Vt2dDeviceGetLayerDepth();
VnBool Vt2dDeviceGetStep(VnV2d *xstep, VnV2d *ystep, VnV2d *origin);

VnBool Vt2dCTMPush();
VnBool Vt2dCTMPop();
VnBool Vt2dCTMSetIdentity();
VnBool Vt2dCTMRotate(VnReal degrees);
VnBool Vt2dCTMScale(VnReal sx, VnReal sy);
VnBool Vt2dCTMTranslate(VnReal tx, VnReal ty);
// The top matrix (user space to the device metric's space).
const VnMatrix *Vt2dCTMRead();

// The 2D-to-world matrix of the current state; null without a camera.
VnMatrix *_vt2dCTMGetWorldMatrix();
// Squared flattening tolerance in user units.
VnReal _vt2dGStateGetTolerance();
VnInt32 _vt2dGStateGetSubdivisionDepth();
// The strip index list 0 .. 255.
VnUInt16 *_vt2dGStateGetStripIndices();
// Reset at open; the CTM matrices are freed at close.
VnBool _vt2dGStateOpen();
void _vt2dGStateClose();
