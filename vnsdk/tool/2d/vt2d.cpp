// 2D toolkit open and close.
#include "vnsdk/tool/2d/vt2d.h"

namespace
{
bool toolkitOpen = false;
}

VnBool Vt2dOpen(VnCamera *camera)
{
    if (toolkitOpen)
        Vt2dClose();
    // The chain stops at the first module that fails, and Vt2dClose then closes all of them, so
    // each close must cope with a module that was never opened.
    if (!_vt2dPathModuleOpen() || !_vt2dBrushModuleOpen() || !_vt2dFontModuleOpen() ||
        !_vt2dObjectModuleOpen() || !_vt2dGStateOpen())
    {
        Vt2dClose();
        return 0;
    }
    toolkitOpen = true;
    return Vt2dDeviceSetCamera(camera);
}

VnBool Vt2dClose()
{
    // Reverse of the opening order.
    _vt2dGStateClose();
    _vt2dObjectModuleClose();
    _vt2dFontModuleClose();
    _vt2dBrushModuleClose();
    _vt2dPathModuleClose();
    Vt2dDeviceSetCamera(nullptr);
    toolkitOpen = false;
    return 1;
}
