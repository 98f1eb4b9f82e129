// The test card scenes' camera: on the frame, the 4:3 view window of
// half-width 0.5 over the 800 x 600 view, near plane 0.1.
#pragma once

#include "vnsdk/src/bacamera.h"

inline void AimTestCardCamera(VnCamera *camera, VnFrame *frame, float farClip)
{
    VnCameraSetFrame(camera, frame);
    const VnV2d window = {0.5f, 0.375f};
    VnCameraSetViewWindow(camera, &window);
    VnCameraSetNearClipPlane(camera, 0.1f);
    VnCameraSetFarClipPlane(camera, farClip);
}
