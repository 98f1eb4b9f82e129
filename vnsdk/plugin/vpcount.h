// An engine module of a plug-in whose open and close only count the calls.
#pragma once

#include "vnsdk/src/badevice.h"

struct VpCountingModule
{
    VnInt32 openCount = 0;
};

template <VpCountingModule *Module>
void *_vpCountingModuleOpen(void *instance, VnInt32, VnInt32)
{
    ++Module->openCount;
    return instance;
}

template <VpCountingModule *Module>
void *_vpCountingModuleClose(void *instance, VnInt32, VnInt32)
{
    if (Module->openCount > 0)
        --Module->openCount;
    return instance;
}

// Registers the module under the plug-in's id; 0 when that fails.
template <VpCountingModule *Module>
VnBool _vpCountingModuleRegister(VnUInt32 pluginID)
{
    return VnEngineRegisterPlugin(0, pluginID, _vpCountingModuleOpen<Module>, _vpCountingModuleClose<Module>) >= 0;
}
