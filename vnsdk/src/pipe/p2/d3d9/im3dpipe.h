// The Direct3D 9 side of immediate-mode 3D: the dynamic index buffer and the
// three vertex declarations of the submit node, and the node bodies of the
// default transform and render pipelines.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "vnsdk/src/plcore/batypes.h"

struct VnIm3DBatch;

// Created at module open and after every device reset; released at module
// close and before every reset.
VnBool _vnIm3DD3D9Open();
void _vnIm3DD3D9Close();

// The submit node's work on the recorded batch with an optional index list.
VnBool _vnIm3DD3D9SubmitBatch(const VnIm3DBatch *batch);
