// The light chunk.
#include <bit>

#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/world/balight.h"

namespace
{
constexpr VnUInt32 kStructWords = vpLIGHTSTRUCTSIZE / 4;

VnReal Real(VnUInt32 word) { return std::bit_cast<VnReal>(word); }
VnUInt32 Word(VnReal value) { return std::bit_cast<VnUInt32>(value); }
} // namespace

VnUInt32 VpLightStreamGetSize(const VpLight *light)
{
    // The light chunk's own header is left out, because VpLightStreamWrite puts this figure into
    // that header as the body length.
    return vnCHUNKHEADERSIZE + vpLIGHTSTRUCTSIZE + vnCHUNKHEADERSIZE +
           static_cast<VnUInt32>(_vnPluginRegistryGetSize(&lightTKList, light));
}

const VpLight *VpLightStreamWrite(const VpLight *light, VnStream *stream)
{
    // The last word carries the flags low and the type high: flags 1 with type 2 give 0x00020001,
    // which the reader splits with a shift by 16 and a cast to a byte.
    const VnUInt32 record[kStructWords] = {
        Word(light->radius),        Word(light->color.red),  Word(light->color.green),
        Word(light->color.blue),    Word(light->minusCosAngle),
        VnUInt32(VpLightGetFlags(light)) | VnUInt32(VpLightGetType(light)) << 16};
    if (!_vnStreamWriteVersionedChunkHeader(stream, vpCHUNKLIGHT, VpLightStreamGetSize(light)) ||
        !_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKSTRUCT, vpLIGHTSTRUCTSIZE) ||
        !VnStreamWriteInt32(stream, reinterpret_cast<const VnInt32 *>(record), vpLIGHTSTRUCTSIZE) ||
        !_vnPluginRegistryWriteDataChunks(&lightTKList, stream, light))
        return nullptr;
    return light;
}

VpLight *VpLightStreamRead(VnStream *stream)
{
    VnUInt32 length = 0;
    if (!VnStreamFindChunk(stream, vnCHUNKSTRUCT, &length, nullptr))
        return nullptr;
    // A shorter record leaves the fields behind zero; what a longer one holds
    // beyond the fields we know is skipped.
    VnUInt32 record[kStructWords] = {};
    const VnUInt32 body = length < vpLIGHTSTRUCTSIZE ? length : vpLIGHTSTRUCTSIZE;
    if (!VnStreamReadInt32(stream, record, body))
        return nullptr;
    if (length > body && !VnStreamSkip(stream, length - body))
        return nullptr;
    VpLight *light = VpLightCreate(static_cast<VnUInt8>(record[5] >> 16));
    if (!light)
        return nullptr;
    light->radius = Real(record[0]);
    // The record stores no alpha, so it is set to 1.
    const VnRGBAReal colour = {Real(record[1]), Real(record[2]), Real(record[3]), 1.0f};
    VpLightSetColor(light, &colour);
    light->minusCosAngle = Real(record[4]);
    VpLightSetFlags(light, static_cast<VnUInt8>(record[5]));
    // Plug-in data comes last, once the light's own fields are set. If it fails the light is
    // destroyed here, because the caller gets only null.
    if (!_vnPluginRegistryReadDataChunks(&lightTKList, stream, light))
    {
        VpLightDestroy(light);
        return nullptr;
    }
    return light;
}
