// Camera chunks of clump streams: the struct, the extension chunk; the
// camera read is put on a frame and synchronised (view matrix, frustum),
// tested against a sphere, written back and destroyed.
#include "tests/fuzz/fuzz_support.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/plcore/babinary.h"

namespace
{
// Set by BeforeOpen from the registration and read by MakeSeeds, so BeforeOpen has to run before
// any seeds are made.
VnInt32 g_valueOffset = -1;

void BeforeOpen()
{
    g_valueOffset = qvfuzz::RegisterValuePlugin(VnCameraRegisterPlugin, VnCameraRegisterPluginStream);
}

bool Run(const uint8_t *data, size_t size)
{
    VnStream *stream = qvfuzz::OpenMemoryRead(data, size);
    if (!stream)
        return false;
    VnCamera *camera = VnStreamFindChunk(stream, vnCHUNKCAMERA, nullptr, nullptr) ? VnCameraStreamRead(stream)
                                                                                  : nullptr;
    // Closed ahead of the null test, so the stream is released on both paths.
    VnStreamClose(stream, nullptr);
    if (!camera)
        return false;
    VnFrame *frame = VnFrameCreate();
    if (frame)
    {
        VnCameraSetFrame(camera, frame);
        // The position is written straight into the matrix, so the frame must be marked with
        // VnFrameUpdateObjects before the sync. The camera is attached first so that the sync
        // reaches it too.
        VnFrameGetMatrix(frame)->pos = {0.0f, 1.0f, -5.0f};
        VnFrameUpdateObjects(frame);
        _vnFrameSyncDirty();
        // The frame stands at z -5, so the sphere's centre is 15 away along z and its radius of 2
        // spans 13 to 17, which lies between the clip planes of both seeds (0.1 to 500 and 1 to
        // 50).
        const VnSphere sphere = {{0.0f, 0.0f, 10.0f}, 2.0f};
        VnCameraFrustumTestSphere(camera, &sphere);
    }
    const bool written =
        !qvfuzz::WrittenBytes([&](VnStream *out) { return VnCameraStreamWrite(camera, out) != nullptr; }).empty();
    if (frame)
    {
        // Detached first, so the camera does not keep a pointer to a destroyed frame.
        VnCameraSetFrame(camera, nullptr);
        VnFrameDestroy(frame);
    }
    VnCameraDestroy(camera);
    return written;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    struct Shape
    {
        const char *name;
        VnV2d window;
        VnReal nearClip, farClip;
        VnInt32 projection;
        VnInt32 value;
    };
    const Shape shapes[] = {
        {"perspective", {0.5f, 0.375f}, 0.1f, 500.0f, 1, 3},
        {"parallel", {10.0f, 7.5f}, 1.0f, 50.0f, 2, 0},
    };
    for (const Shape &shape : shapes)
    {
        VnCamera *camera = VnCameraCreate();
        // A camera that cannot be made costs only its own seed.
        if (!camera)
            continue;
        VnCameraSetViewWindow(camera, &shape.window);
        VnCameraSetNearClipPlane(camera, shape.nearClip);
        VnCameraSetFarClipPlane(camera, shape.farClip);
        VnCameraSetProjection(camera, shape.projection);
        qvfuzz::SetPluginValue(camera, g_valueOffset, shape.value);
        out.push_back(
            {shape.name, qvfuzz::WrittenBytes([&](VnStream *s) { return VnCameraStreamWrite(camera, s) != nullptr; })});
        VnCameraDestroy(camera);
    }
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"cameras", true, BeforeOpen, nullptr, Run, MakeSeeds};
