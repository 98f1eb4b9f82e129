// The engine as the effect benchmarks open it: the world and collision
// plugins on the recording device (or the backend already chosen), and an
// 800 x 600 camera with its own frame.
#pragma once

#include "platform/d3d9/d3d9log.h"
#include "platform/d3d9/d3d9record.h"
#include "platform/win/winapi.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/world/baworld.h"

namespace benchengine
{
// The recording device unless `keepBackend` (a backend factory set before).
inline bool OpenEngine(HWND *window, bool keepBackend = false)
{
    if (!keepBackend)
    {
        D3d9RecordConfigure(D3d9RecordDefaultConfig());
        _vnEngineSetDeviceBlock(nullptr);
    }
    if (!VnEngineInit(nullptr, 0, 1 << 24) || !VpWorldPluginAttach() || !VpCollisionPluginAttach() ||
        !VnEngineOpen(window) || !VnEngineStart())
        return false;
    D3d9LogEnable(0);
    return true;
}

// Null when the camera or its frame cannot be made.
inline VnCamera *Camera800x600(float farClip)
{
    VnCamera *camera = VnCameraCreate();
    VnFrame *eye = VnFrameCreate();
    if (!camera || !eye)
        return nullptr;
    camera->frameBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPECAMERA);
    camera->zBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPEZBUFFER);
    VnCameraSetFrame(camera, eye);
    VnCameraSetFarClipPlane(camera, farClip);
    return camera;
}
} // namespace benchengine
