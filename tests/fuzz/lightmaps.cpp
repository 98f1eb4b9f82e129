// Lightmap extension chunks of atomics and materials, as the model reader
// hands them over: each input is read as an atomic's extension and as a
// material's, written back and destroyed. Lightmaps made for unknown names go
// into a dictionary of the input's own, destroyed with it.
#include "tests/fuzz/fuzz_support.h"
#include "vnsdk/plugin/ltmap/vpltmap.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/baworld.h"

namespace
{
void BeforeOpen()
{
    if (!VpWorldPluginAttach() || !VpLightMapPluginAttach())
        qvfuzz::Fail("the world or lightmap plug-in did not attach");
}

// A dictionary of its own made current for as long as it lives.
struct OwnDictionary
{
    VnTexDictionary *previous = VnTexDictionaryGetCurrent();
    VnTexDictionary *dict = VnTexDictionaryCreate();
    OwnDictionary() { VnTexDictionarySetCurrent(dict); }
    ~OwnDictionary()
    {
        VnTexDictionarySetCurrent(previous);
        if (dict)
            VnTexDictionaryDestroy(dict);
    }
};

bool ReadInto(VnPluginRegistry *registry, void *object, const uint8_t *data, size_t size)
{
    VnStream *stream = qvfuzz::OpenMemoryRead(data, size);
    if (!stream)
        return false;
    const bool read = _vnPluginRegistryReadDataChunks(registry, stream, object) != nullptr;
    VnStreamClose(stream, nullptr);
    if (read && qvfuzz::WrittenBytes([&](VnStream *out)
                                     { return _vnPluginRegistryWriteDataChunks(registry, out, object) != nullptr; })
                    .empty())
        qvfuzz::Fail("an extension read could not be written back");
    return read;
}

bool Run(const uint8_t *data, size_t size)
{
    OwnDictionary own;
    VpAtomic *atomic = VpAtomicCreate();
    VpMaterial *material = VpMaterialCreate();
    bool read = false;
    if (atomic && material)
    {
        read = ReadInto(&atomicTKList, atomic, data, size);
        if (const VnTexture *t = VpLightMapAtomicGetMap(atomic))
            if (!t->raster || VnRasterGetWidth(t->raster) > static_cast<VnInt32>(vpLIGHTMAPMAXSIZE))
                qvfuzz::Fail("a lightmap beyond the largest size was made");
        read = ReadInto(&materialTKList, material, data, size) || read;
    }
    if (atomic)
        VpAtomicDestroy(atomic);
    if (material)
        VpMaterialDestroy(material);
    return read;
}

// An atomic with a lightmap of a name nobody provides, and a material whose
// lightmap record is set.
void MakeSeeds(qvfuzz::Seeds &out)
{
    OwnDictionary own;
    VpAtomic *atomic = VpAtomicCreate();
    if (VpLightMapObject *e = atomic ? _vpLightMapAtomicData(atomic) : nullptr)
    {
        e->flags = 1;
        e->second = 7;
        e->size = 4;
        _vpLightMapFindOrMake(e, "block_lm");
        out.push_back({"atomic", qvfuzz::WrittenBytes([&](VnStream *s) {
                           return _vnPluginRegistryWriteDataChunks(&atomicTKList, s, atomic) != nullptr;
                       })});
    }
    VpMaterial *material = VpMaterialCreate();
    if (VpLightMapMaterial *m = material ? _vpLightMapMaterialData(material) : nullptr)
    {
        m->flags = 2;
        m->c = 0.5f;
        out.push_back({"material", qvfuzz::WrittenBytes([&](VnStream *s) {
                           return _vnPluginRegistryWriteDataChunks(&materialTKList, s, material) != nullptr;
                       })});
    }
    if (atomic)
        VpAtomicDestroy(atomic);
    if (material)
        VpMaterialDestroy(material);
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"lightmaps", true, BeforeOpen, nullptr, Run, MakeSeeds};
