// Texture dictionaries as the game loads them from a file: the dictionary
// chunk is found, read with every native texture and extension chunk, its
// textures used, the dictionary written back and destroyed.
#include "tests/fuzz/texture_seeds.h"
#include "vnsdk/src/plcore/babinary.h"

namespace
{
VnInt32 g_textureValue = -1;
VnInt32 g_dictValue = -1;

void BeforeOpen()
{
    g_textureValue = qvfuzz::RegisterValuePlugin(VnTextureRegisterPlugin, VnTextureRegisterPluginStream);
    g_dictValue = qvfuzz::RegisterValuePlugin(VnTexDictionaryRegisterPlugin, VnTexDictionaryRegisterPluginStream);
}

bool Run(const uint8_t *data, size_t size)
{
    const std::string path = qvfuzz::WorkPath("input.txd");
    qvfuzz::WriteFile(path, data, size);
    VnStream *stream = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, path.c_str());
    if (!stream)
        return false;
    VnTexDictionary *dict =
        VnStreamFindChunk(stream, vnCHUNKTEXDICTIONARY, nullptr, nullptr) ? VnTexDictionaryStreamRead(stream) : nullptr;
    VnStreamClose(stream, nullptr);
    if (!dict)
        return false;
    VnTexDictionaryForAllTextures(
        dict,
        [](VnTexture *t, void *)
        {
            qvfuzz::UseTexture(t);
            return t;
        },
        nullptr);
    const bool written =
        !qvfuzz::WrittenBytes([&](VnStream *out) { return VnTexDictionaryStreamWrite(dict, out) != nullptr; }).empty();
    VnTexDictionaryDestroy(dict);
    return written;
}

// All the stored kinds in one dictionary, and a dictionary of one texture
// with the plug-in values set.
void MakeSeeds(qvfuzz::Seeds &out)
{
    VnTexDictionary *all = VnTexDictionaryCreate();
    VnTexDictionary *one = VnTexDictionaryCreate();
    if (!all || !one)
        return;
    std::vector<VnTexture *> textures = qvfuzz::SeedTextures();
    for (size_t i = 0; i < textures.size(); ++i)
        VnTexDictionaryAddTexture(i + 1 == textures.size() ? one : all, textures[i]);
    if (!textures.empty())
        qvfuzz::SetPluginValue(textures.back(), g_textureValue, 77);
    qvfuzz::SetPluginValue(one, g_dictValue, 3);
    for (VnTexDictionary *dict : {all, one})
    {
        out.push_back({dict == all ? "all-kinds" : "one-with-values",
                       qvfuzz::WrittenBytes([&](VnStream *s) { return VnTexDictionaryStreamWrite(dict, s) != nullptr; })});
        VnTexDictionaryDestroy(dict);
    }
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"texture_dictionaries", true, BeforeOpen, nullptr, Run, MakeSeeds};
