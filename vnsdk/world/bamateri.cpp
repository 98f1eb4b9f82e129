// Materials: the material module and its free list, reference counting, the
// texture, and the material chunk.
#include "vnsdk/world/bamateri.h"

#include <bit>
#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/world/vperror.h"

namespace
{
// Allocates reference-counted materials from a module free list and converts them to and from
// their stream chunk. VpMaterialCreate gives the caller one reference, and VpMaterialDestroy gives
// one back, freeing the material with the last. A chunk holds a fixed record, then the texture if
// the record says there is one, then plug-in data; reading, writing and sizing must agree on that
// order. The file-wide pipelineSelection carries a choice from the plug-in chunks to the end of
// VpMaterialStreamRead, so one read must finish before the next begins.
constexpr VnUInt32 kListHint = 0x40007;
constexpr VnUInt32 kMaterialHint = 0x30007;
constexpr VnUInt32 kStructWords = vpMATERIALSTRUCTSIZE / 4;

VnInt32 moduleOffset = -1;
VnInt32 openCount = 0;
VpPipelineSelection pipelineSelection = {0, 0};

VpMaterialGlobals *Block(void *instance, VnInt32 offset)
{
    return reinterpret_cast<VpMaterialGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
}

// Null while the module is closed, which VpMaterialCreate reports as vnERRORNOTSTARTED. The open
// count guards moduleOffset, which is -1 before the first open and keeps its old value after a
// close.
VnFreeList *FreeList()
{
    return openCount > 0 ? Block(vnInstance, moduleOffset)->materialFreeList : nullptr;
}

void *Open(void *instance, VnInt32 offset, VnInt32)
{
    VpMaterialGlobals *g = Block(instance, offset);
    // The entry size is taken from the registry now, so space for plug-in data has to be
    // registered before the module opens.
    g->materialFreeList =
        VnFreeListCreateAndPreallocate(materialTKList.sizeOfStruct, 256, 4, 1, nullptr, kListHint);
    if (!g->materialFreeList)
        return nullptr;
    moduleOffset = offset;
    ++openCount;
    return instance;
}

void *Close(void *instance, VnInt32 offset, VnInt32)
{
    VpMaterialGlobals *g = Block(instance, offset);
    if (g->materialFreeList)
        VnFreeListDestroy(g->materialFreeList);
    g->materialFreeList = nullptr;
    if (openCount > 0)
        --openCount;
    return instance;
}

// Real and Word move the bits of a float unchanged, so that floats can travel in a record of
// 32-bit words.
VnReal Real(VnUInt32 word) { return std::bit_cast<VnReal>(word); }
VnUInt32 Word(VnReal value) { return std::bit_cast<VnUInt32>(value); }

// The texture chunk of a textured material. A texture that cannot be found
// leaves the material untextured; a texture chunk that cannot be read fails.
bool ReadTexture(VnStream *stream, VpMaterial *material)
{
    VnUInt32 length = 0;
    if (!VnStreamFindChunk(stream, vnCHUNKTEXTURE, &length, nullptr))
        return false;
    // Where the chunk's body ends, noted before the reader moves the stream. With the body at
    // offset 1000 and a length of 200 this is 1200: a null texture with the stream at 1200 means
    // not found, while a stop at 1040 means a failed read.
    const VnUInt64 end = stream->offset + length;
    VnTexture *texture = VnTextureStreamRead(stream);
    if (texture)
    {
        // The material takes over the reader's reference.
        material->texture = texture;
        return true;
    }
    // Not found: the texture reader has skipped the whole chunk.
    return stream->offset == end;
}
} // namespace

VnPluginRegistry materialTKList = {sizeof(VpMaterial), sizeof(VpMaterial), 0, nullptr, nullptr};

VnBool _vpMaterialModuleRegister()
{
    // The engine returns the block's offset, and 0 is a valid one; a negative result is failure.
    return VnEngineRegisterPlugin(static_cast<VnInt32>(sizeof(VpMaterialGlobals)), vpIDMATERIALMODULE,
                                  Open, Close) >= 0;
}

VnInt32 _vpMaterialModuleGetOpenCount() { return openCount; }

VpPipelineSelection *_vpMaterialGetPipelineSelection() { return &pipelineSelection; }

VpMaterial *VpMaterialCreate()
{
    VnFreeList *list = FreeList();
    if (!list)
    {
        _vpErrorRecord(_vnerror(vnERRORNOTSTARTED));
        return nullptr;
    }
    auto *material = static_cast<VpMaterial *>(vnFreeListAlloc(list, kMaterialHint));
    if (!material)
    {
        _vpErrorRecord(_vnerror(vnERRORMEMORY, materialTKList.sizeOfStruct));
        return nullptr;
    }
    // Clears plug-in space as well as the struct, so constructors start from zeroed data.
    std::memset(static_cast<void *>(material), 0, static_cast<size_t>(materialTKList.sizeOfStruct));
    material->color = {255, 255, 255, 255};
    material->refCount = 1;
    if (!_vnPluginRegistryInitObject(&materialTKList, material))
    {
        // The entry goes straight back to the list: VpMaterialDestroy would run the plug-in
        // destructors on a material whose construction failed.
        vnFreeListFree(list, material);
        return nullptr;
    }
    return material;
}

VnBool VpMaterialDestroy(VpMaterial *material)
{
    // While others hold references, a destroy just drops one. The texture and the memory go with
    // the last.
    if (material->refCount > 1)
    {
        --material->refCount;
        return 1;
    }
    // Plug-in destructors run first, while the material still has its texture.
    _vnPluginRegistryDeInitObject(&materialTKList, material);
    if (material->texture)
        VnTextureDestroy(material->texture);
    material->texture = nullptr;
    vnFreeListFree(FreeList(), material);
    return 1;
}

VpMaterial *VpMaterialAddRef(VpMaterial *material)
{
    // The count is 16 bits wide and must be below 32767 on entry; VpMaterialListAppendMaterial
    // tests this before it calls here.
    ++material->refCount;
    return material;
}

VpMaterial *VpMaterialSetTexture(VpMaterial *material, VnTexture *texture)
{
    // Setting the same texture again must not change its count, since the material holds a single
    // reference on it.
    if (texture == material->texture)
        return material;
    // The new texture gains its reference before the old one loses its own. A null texture leaves
    // the material untextured.
    if (texture)
        VnTextureAddRef(texture);
    if (material->texture)
        VnTextureDestroy(material->texture);
    material->texture = texture;
    return material;
}

// ---- Material chunk ----------------------------------------------------------------------

VnUInt32 VpMaterialStreamGetSize(const VpMaterial *material)
{
    // The result leaves out the material's own chunk header, which the list adds itself. Without
    // plug-in data, an untextured material takes two headers and 28 bytes; a texture of 100 bytes
    // makes that three headers and 128 bytes. VpMaterialStreamWrite puts this number in the
    // header, so it has to match what is written after it.
    const VnUInt32 body = material->texture
                              ? VnTextureStreamGetSize(material->texture) + 2 * vnCHUNKHEADERSIZE +
                                    vpMATERIALSTRUCTSIZE
                              : vnCHUNKHEADERSIZE + vpMATERIALSTRUCTSIZE;
    return body + vnCHUNKHEADERSIZE +
           static_cast<VnUInt32>(_vnPluginRegistryGetSize(&materialTKList, material));
}

const VpMaterial *VpMaterialStreamWrite(const VpMaterial *material, VnStream *stream)
{
    const VnRGBA &c = material->color;
    // Seven words. Red sits in the lowest byte: (255, 128, 0, 255) becomes 0xFF0080FF. Words 0 and
    // 2 are written as zero and the reader ignores them.
    const VnUInt32 record[kStructWords] = {
        0,
        VnUInt32(c.red) | VnUInt32(c.green) << 8 | VnUInt32(c.blue) << 16 | VnUInt32(c.alpha) << 24,
        0,
        material->texture ? 1u : 0u,
        Word(material->surfaceProps.ambient),
        Word(material->surfaceProps.specular),
        Word(material->surfaceProps.diffuse)};
    if (!_vnStreamWriteVersionedChunkHeader(stream, vpCHUNKMATERIAL, VpMaterialStreamGetSize(material)) ||
        !_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKSTRUCT, vpMATERIALSTRUCTSIZE) ||
        !VnStreamWriteInt32(stream, reinterpret_cast<const VnInt32 *>(record), vpMATERIALSTRUCTSIZE))
        return nullptr;
    if (material->texture && !VnTextureStreamWrite(material->texture, stream))
        return nullptr;
    if (!_vnPluginRegistryWriteDataChunks(&materialTKList, stream, material))
        return nullptr;
    return material;
}

VpMaterial *VpMaterialStreamRead(VnStream *stream)
{
    VnUInt32 length = 0;
    if (!VnStreamFindChunk(stream, vnCHUNKSTRUCT, &length, nullptr))
        return nullptr;
    // Older writers made shorter records (the fields behind stay zero); a
    // longer one keeps what we know and the rest is skipped.
    VnUInt32 record[kStructWords] = {};
    // A 16-byte record fills words 0 to 3 and leaves the surface properties zero; a 36-byte one
    // gives 28 bytes, and 8 are skipped.
    const VnUInt32 body = length < vpMATERIALSTRUCTSIZE ? length : vpMATERIALSTRUCTSIZE;
    if (!VnStreamReadInt32(stream, record, body))
        return nullptr;
    if (length > body && !VnStreamSkip(stream, length - body))
        return nullptr;

    // Created after the record has been read, so the failures above have nothing to free.
    VpMaterial *material = VpMaterialCreate();
    if (!material)
        return nullptr;
    const VnUInt32 colour = record[1];
    material->color = {VnUInt8(colour), VnUInt8(colour >> 8), VnUInt8(colour >> 16), VnUInt8(colour >> 24)};
    material->surfaceProps = {Real(record[4]), Real(record[5]), Real(record[6])};

    if (record[3] != 0 && !ReadTexture(stream, material))
    {
        // Drops the sole reference, which frees the material and a texture it may already hold.
        VpMaterialDestroy(material);
        return nullptr;
    }
    // Cleared for each material: otherwise a choice left by an earlier read would be applied to
    // this one too.
    pipelineSelection = {0, 0};
    if (!_vnPluginRegistryReadDataChunks(&materialTKList, stream, material))
    {
        VpMaterialDestroy(material);
        return nullptr;
    }
    // Done after the plug-in chunks have been read, so the callback gets a material with its data
    // in place. A pluginId of 0 means no choice was made.
    if (pipelineSelection.pluginId != 0)
        _vnPluginRegistryInvokeRights(&materialTKList, pipelineSelection.pluginId, material,
                                      pipelineSelection.extraData);
    return material;
}

// ---- Registry ------------------------------------------------------------------------------

VnInt32 VpMaterialRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                                 VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB)
{
    return _vnPluginRegistryAddPlugin(&materialTKList, size, pluginID, constructCB, destructCB, copyCB);
}

VnInt32 VpMaterialRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                       VnPluginDataChunkWriteCallBack writeCB,
                                       VnPluginDataChunkGetSizeCallBack getSizeCB)
{
    return _vnPluginRegistryAddPluginStream(&materialTKList, pluginID, readCB, writeCB, getSizeCB);
}

VnInt32 VpMaterialGetPluginOffset(VnUInt32 pluginID)
{
    return _vnPluginRegistryGetPluginOffset(&materialTKList, pluginID);
}
