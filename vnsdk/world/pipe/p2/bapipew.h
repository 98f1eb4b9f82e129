// The world's default pipelines: which pipeline atomics and world sectors
// without their own execute, and the pair the world module creates at its
// open and destroys at its close.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VxPipeline;

// Null puts back the pipeline the world module created.
void VpAtomicSetDefaultPipeline(VxPipeline *pipeline);
VxPipeline *VpAtomicGetDefaultPipeline();
void VpWorldSetDefaultSectorPipeline(VxPipeline *pipeline);
VxPipeline *VpWorldGetDefaultSectorPipeline();

// The pipelines the world module made (null while it is closed).
VxPipeline *_vpAtomicGetOwnPipeline();
void _vpAtomicSetOwnPipeline(VxPipeline *pipeline);
VxPipeline *_vpWorldGetOwnSectorPipeline();
void _vpWorldSetOwnSectorPipeline(VxPipeline *pipeline);

// Atomic pipeline first, then the sector pipeline; on any failure both are
// destroyed and 0 returned. Destroy takes the sector pipeline first.
VnBool _vpWorldCreateDefaultPipelines();
void _vpWorldDestroyDefaultPipelines();
