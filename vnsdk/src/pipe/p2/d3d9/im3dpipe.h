// The Direct3D 9 side of immediate-mode 3D: the dynamic index buffer and the
// three vertex declarations of the submit node, and the node definitions of
// the default transform and render pipelines.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "vnsdk/src/plcore/batypes.h"

struct VnIm3DBatch;
struct VxNodeDefinition;

// Created at module open and after every device reset; released at module
// close and before every reset.
VnBool _vnIm3DD3D9Open();
void _vnIm3DD3D9Close();

// "ImmInstance.csl": records the batch it is executed on for the submit node.
VxNodeDefinition *VxNodeDefinitionGetImmInstance();
// "nodeD3D9SubmitNoLight.csl": draws the recorded batch unlit.
VxNodeDefinition *VxNodeDefinitionGetD3D9SubmitNoLight();

// The batch the transform node recorded (null when none), and its release
// when the batch ends or the module closes.
const VnIm3DBatch *_vnIm3DD3D9GetRecordedBatch();
void _vnIm3DD3D9ForgetBatch();

// The submit node's work on a batch with its draw request. 0 only without
// a batch or a device; Direct3D failures fall back to user-pointer draws.
VnBool _vnIm3DD3D9SubmitBatch(const VnIm3DBatch *batch);
