// The camera chunk of a clump stream.
#include <cstring>

#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/batkbin.h"

namespace
{
VnUInt32 GetU32(const VnUInt8 *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<VnUInt32>(p[3]) << 24); }

VnReal GetReal(const VnUInt8 *p)
{
    const VnUInt32 b = GetU32(p);
    VnReal f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

void PutU32(VnUInt8 *p, VnUInt32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<VnUInt8>(v >> (8 * i));
}

void PutReal(VnUInt8 *p, VnReal f)
{
    VnUInt32 b;
    std::memcpy(&b, &f, sizeof b);
    PutU32(p, b);
}
} // namespace

VnCamera *VnCameraStreamRead(VnStream *stream)
{
    VnUInt32 length = 0;
    if (!VnStreamFindChunk(stream, vnCHUNKSTRUCT, &length, nullptr))
        return nullptr;
    VnUInt8 record[vnCHUNKCAMERASTRUCTSIZE] = {};
    const VnUInt32 body = length < vnCHUNKCAMERASTRUCTSIZE ? length : vnCHUNKCAMERASTRUCTSIZE;
    if (VnStreamRead(stream, record, body) != body)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, body));
        return nullptr;
    }
    // Anything past the 32 bytes we know is skipped, so that the extension
    // chunk is found where it starts.
    if (length > body && !VnStreamSkip(stream, length - body))
        return nullptr;
    VnCamera *camera = VnCameraCreate();
    if (!camera)
        return nullptr;
    if (!_vnPluginRegistryReadDataChunks(&cameraTKList, stream, camera))
    {
        VnCameraDestroy(camera);
        return nullptr;
    }
    const VnV2d window = {GetReal(record), GetReal(record + 4)};
    const VnV2d offset = {GetReal(record + 8), GetReal(record + 12)};
    VnCameraSetViewWindow(camera, &window);
    VnCameraSetViewOffset(camera, &offset);
    VnCameraSetNearClipPlane(camera, GetReal(record + 16));
    VnCameraSetFarClipPlane(camera, GetReal(record + 20));
    camera->fogPlane = GetReal(record + 24);
    // An unknown projection records its error; the camera keeps the default.
    VnCameraSetProjection(camera, static_cast<VnInt32>(GetU32(record + 28)));
    return camera;
}

VnUInt32 VnCameraStreamGetSize(const VnCamera *camera)
{
    return vnCHUNKHEADERSIZE + vnCHUNKCAMERASTRUCTSIZE + vnCHUNKHEADERSIZE +
           static_cast<VnUInt32>(_vnPluginRegistryGetSize(&cameraTKList, camera));
}

const VnCamera *VnCameraStreamWrite(const VnCamera *camera, VnStream *stream)
{
    VnUInt8 record[vnCHUNKCAMERASTRUCTSIZE];
    PutReal(record, camera->viewWindow.x);
    PutReal(record + 4, camera->viewWindow.y);
    PutReal(record + 8, camera->viewOffset.x);
    PutReal(record + 12, camera->viewOffset.y);
    PutReal(record + 16, camera->nearPlane);
    PutReal(record + 20, camera->farPlane);
    PutReal(record + 24, camera->fogPlane);
    PutU32(record + 28, static_cast<VnUInt32>(camera->projectionType));
    if (!_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKCAMERA, VnCameraStreamGetSize(camera)) ||
        !_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKSTRUCT, vnCHUNKCAMERASTRUCTSIZE) ||
        !VnStreamWrite(stream, record, vnCHUNKCAMERASTRUCTSIZE) ||
        !_vnPluginRegistryWriteDataChunks(&cameraTKList, stream, camera))
        return nullptr;
    return camera;
}
