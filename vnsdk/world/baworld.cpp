// The world plug-in's attach.
#include "vnsdk/world/baworld.h"

#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/bamesh.h"

VnBool VpWorldPluginAttach()
{
    // Modules open in registration order and close in reverse: materials
    // before the meshes and geometries that use them, atomics and clumps
    // before lights.
    return _vpMaterialModuleRegister() && _vpMeshModuleRegister() && _vpGeometryModuleRegister() &&
           _vpClumpModuleRegister() && _vpLightModuleRegister() && _vpGeometryRegisterBinMeshStream() &&
           _vpAtomicRegisterPipelineSelectionStream() && _vpClumpRegisterLinkExtensions();
}
