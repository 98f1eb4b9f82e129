// The camera chunk of a clump stream.
#include <bit>

#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/batkbin.h"

namespace
{
// Reads and writes a camera as a fixed record of eight 32-bit words followed by the plug-ins'
// extension data. Floats travel as their bit patterns, so the whole record moves in one integer
// transfer. The word order in VnCameraStreamWrite and the indices in VnCameraStreamRead must stay
// in step.
constexpr VnUInt32 kStructWords = vnCHUNKCAMERASTRUCTSIZE / 4;

VnReal Real(VnUInt32 word) { return std::bit_cast<VnReal>(word); }

VnUInt32 Word(VnReal f) { return std::bit_cast<VnUInt32>(f); }
} // namespace

// Expects the camera chunk's own header to have been consumed already, since it looks straight for
// the struct chunk.
VnCamera *VnCameraStreamRead(VnStream *stream)
{
    VnUInt32 length = 0;
    if (!VnStreamFindChunk(stream, vnCHUNKSTRUCT, &length, nullptr))
        return nullptr;
    // A shorter body leaves the fields behind it zero.
    VnUInt32 record[kStructWords] = {};
    // A 24-byte struct fills words 0 to 5 and leaves fog plane and projection zero; a 40-byte one
    // fills all eight and has 8 bytes skipped.
    const VnUInt32 body = length < vnCHUNKCAMERASTRUCTSIZE ? length : vnCHUNKCAMERASTRUCTSIZE;
    if (!VnStreamReadInt32(stream, record, body))
        return nullptr;
    // Anything past the 32 bytes we know is skipped, so that the extension
    // chunk is found where it starts.
    if (length > body && !VnStreamSkip(stream, length - body))
        return nullptr;
    VnCamera *camera = VnCameraCreate();
    if (!camera)
        return nullptr;
    if (!_vnPluginRegistryReadDataChunks(&cameraTKList, stream, camera))
    {
        // The camera is not handed out when its extension data fails, so it must be destroyed
        // here.
        VnCameraDestroy(camera);
        return nullptr;
    }
    const VnV2d window = {Real(record[0]), Real(record[1])};
    const VnV2d offset = {Real(record[2]), Real(record[3])};
    VnCameraSetViewWindow(camera, &window);
    VnCameraSetViewOffset(camera, &offset);
    VnCameraSetNearClipPlane(camera, Real(record[4]));
    VnCameraSetFarClipPlane(camera, Real(record[5]));
    camera->fogPlane = Real(record[6]);
    // An unknown projection records its error; the camera keeps the default.
    VnCameraSetProjection(camera, static_cast<VnInt32>(record[7]));
    return camera;
}

// Covers the struct header, the record, the extension header and the plug-in data, but not the
// camera chunk's own header, as that header stores this value as its length.
VnUInt32 VnCameraStreamGetSize(const VnCamera *camera)
{
    return vnCHUNKHEADERSIZE + vnCHUNKCAMERASTRUCTSIZE + vnCHUNKHEADERSIZE +
           static_cast<VnUInt32>(_vnPluginRegistryGetSize(&cameraTKList, camera));
}

const VnCamera *VnCameraStreamWrite(const VnCamera *camera, VnStream *stream)
{
    const VnUInt32 record[kStructWords] = {
        Word(camera->viewWindow.x), Word(camera->viewWindow.y), Word(camera->viewOffset.x),
        Word(camera->viewOffset.y), Word(camera->nearPlane),    Word(camera->farPlane),
        Word(camera->fogPlane),     static_cast<VnUInt32>(camera->projectionType)};
    if (!_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKCAMERA, VnCameraStreamGetSize(camera)) ||
        !_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKSTRUCT, vnCHUNKCAMERASTRUCTSIZE) ||
        !VnStreamWriteInt32(stream, reinterpret_cast<const VnInt32 *>(record), vnCHUNKCAMERASTRUCTSIZE) ||
        !_vnPluginRegistryWriteDataChunks(&cameraTKList, stream, camera))
        return nullptr;
    return camera;
}
