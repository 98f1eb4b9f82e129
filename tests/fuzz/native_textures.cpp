// Native texture bodies, as a dictionary hands each one to the device's
// reader (the input is the body of one native texture chunk); the texture
// made is used, written back and destroyed.
#include "tests/fuzz/texture_seeds.h"

namespace
{
bool Run(const uint8_t *data, size_t size)
{
    VnStream *stream = qvfuzz::OpenMemoryRead(data, size);
    if (!stream)
        return false;
    VnTexture *texture = nullptr;
    const VnInt32 ok = VnEngineStandardCall(vnSTANDARDNATIVETEXTUREREAD, stream, &texture, static_cast<VnInt32>(size));
    VnStreamClose(stream, nullptr);
    if (!ok || !texture)
        return false;
    qvfuzz::UseTexture(texture);
    VnTextureDestroy(texture);
    return true;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    for (VnTexture *texture : qvfuzz::SeedTextures())
    {
        VnInt32 size = 0;
        if (VnEngineStandardCall(vnSTANDARDNATIVETEXTUREGETSIZE, &size, texture, 0))
            out.push_back({texture->name, qvfuzz::WrittenBytes(
                                              [&](VnStream *s)
                                              {
                                                  return VnEngineStandardCall(vnSTANDARDNATIVETEXTUREWRITE, s,
                                                                              texture, size) != 0;
                                              })});
        VnTextureDestroy(texture);
    }
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"native_textures", true, nullptr, nullptr, Run, MakeSeeds};
