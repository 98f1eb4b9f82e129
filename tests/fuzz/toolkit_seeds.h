// What the 2D toolkit targets share: the toolkit open on a camera with an
// 800 x 600 frame buffer, as the game's 2D half opens it.
#pragma once

#include "tests/fuzz/fuzz_support.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/tool/2d/vt2d.h"

namespace qvfuzz
{
// Kept open to the end of the process.
inline void Open2dToolkit()
{
    VnFrame *frame = VnFrameCreate();
    VnCamera *camera = VnCameraCreate();
    if (!frame || !camera)
        Fail("the 2D toolkit's camera could not be made");
    VnCameraSetFrame(camera, frame);
    camera->frameBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPECAMERA);
    if (!camera->frameBuffer || !Vt2dOpen(camera))
        Fail("the 2D toolkit did not open");
    Vt2dDeviceSetMetric(0.0f, 0.0f, 800.0f, 600.0f);
}
} // namespace qvfuzz
