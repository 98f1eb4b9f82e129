// The 2D toolkit: vector paths stroked and filled with brushes, and text in
// bitmap and outline fonts, drawn on a plane at a chosen depth in front of
// the camera through immediate-mode 3D. This header brings in every module.
#pragma once

#include "vnsdk/tool/2d/brush.h"
#include "vnsdk/tool/2d/fill.h"
#include "vnsdk/tool/2d/font.h"
#include "vnsdk/tool/2d/gstate.h"
#include "vnsdk/tool/2d/object.h"
#include "vnsdk/tool/2d/path.h"
#include "vnsdk/tool/2d/shape.h"
#include "vnsdk/tool/2d/stroke.h"

struct VnCamera;

// Opens the modules and binds the camera; 0 when the camera has no frame
// buffer (the toolkit stays open and can be bound later).
VnBool Vt2dOpen(VnCamera *camera);
VnBool Vt2dClose();
