// Placeholder for the views the Direct3D 9 device driver reads from cameras
// and textures, until those modules provide them. Delete a function here when its owner defines
// it (the processor hooks at the end are weak, so the real ones win).
#include "vnsdk/driver/common/cpuext.h"
#include "vnsdk/driver/d3d9/d3d9links.h"


__attribute__((weak)) void _vnCPUTestFeatures() {}
__attribute__((weak)) void _vnCPUProcessorStart() {}
__attribute__((weak)) void _vnCPUProcessorStop() {}
