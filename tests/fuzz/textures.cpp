// Texture chunks of material streams: the sampling word, the two names and
// the extension chunk. The names are looked up as the game's reads look them
// up (the work folder holds a picture and a mask they may find); the texture
// is used, written back and destroyed.
#include "tests/fuzz/image_seeds.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/tool/bmp/vtbmp.h"

namespace
{
VnInt32 g_valueOffset = -1;

void BeforeOpen()
{
    g_valueOffset = qvfuzz::RegisterValuePlugin(VnTextureRegisterPlugin, VnTextureRegisterPluginStream);
}

void AfterStart()
{
    VnImageRegisterImageFormat("bmp", VtBMPImageRead, VtBMPImageWrite);
    qvfuzz::WriteFile(qvfuzz::WorkPath("brick.bmp"), qvfuzz::WrittenImage(VtBMPImageWrite, "b.bmp", 8, 8, 32));
    qvfuzz::WriteFile(qvfuzz::WorkPath("brickmask.bmp"), qvfuzz::WrittenImage(VtBMPImageWrite, "m.bmp", 8, 8, 8));
}

bool Run(const uint8_t *data, size_t size)
{
    VnStream *stream = qvfuzz::OpenMemoryRead(data, size);
    if (!stream)
        return false;
    VnTexture *texture =
        VnStreamFindChunk(stream, vnCHUNKTEXTURE, nullptr, nullptr) ? VnTextureStreamRead(stream) : nullptr;
    VnStreamClose(stream, nullptr);
    if (!texture)
        return false;
    qvfuzz::UseTexture(texture);
    const bool written =
        !qvfuzz::WrittenBytes([&](VnStream *out) { return VnTextureStreamWrite(texture, out) != nullptr; }).empty();
    VnTextureDestroy(texture);
    return written;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    struct Shape
    {
        const char *name;
        const char *mask;
        VnUInt8 filter;
        VnUInt8 addressing;
        VnInt32 value;
    };
    const Shape shapes[] = {
        {"plain", nullptr, vnFILTERLINEAR, vnTEXTUREADDRESSWRAP, 0},
        {"masked", "brickmask", vnFILTERNEAREST, vnTEXTUREADDRESSCLAMP, 12},
        {"mipmapped", nullptr, vnFILTERLINEARMIPLINEAR, vnTEXTUREADDRESSMIRROR, 0},
    };
    for (const Shape &shape : shapes)
    {
        // A mipmapped texture whose levels the device makes: no level files.
        const bool mipmapped = shape.filter >= vnFILTERMIPNEAREST;
        VnTextureSetMipmapping(mipmapped);
        VnTextureSetAutoMipmapping(mipmapped);
        VnTexture *texture = VnTextureRead("brick", shape.mask);
        VnTextureSetMipmapping(0);
        VnTextureSetAutoMipmapping(0);
        if (!texture)
            continue;
        VnTextureSetFilterMode(texture, shape.filter);
        VnTextureSetAddressing(texture, shape.addressing);
        qvfuzz::SetPluginValue(texture, g_valueOffset, shape.value);
        out.push_back(
            {shape.name, qvfuzz::WrittenBytes([&](VnStream *s) { return VnTextureStreamWrite(texture, s) != nullptr; })});
        qvfuzz::SetPluginValue(texture, g_valueOffset, 0);
        VnTextureDestroy(texture);
    }
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"textures", true, BeforeOpen, AfterStart, Run, MakeSeeds};
