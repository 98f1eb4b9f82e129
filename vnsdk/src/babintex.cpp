// The texture chunk (materials refer to textures by name) and the texture
// dictionary chunk (device-native texture bodies, one per texture).
#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/src/plcore/vnstring.h"

namespace
{
constexpr VnUInt32 kHandMadeMipsBit = 0x10000;
// The largest name and mask string chunk the reader takes.
constexpr VnUInt32 kStringBufferSize = 128;

// Codes are passed in ready-made from _vnerror; the helper only fixes the component to vnIDCORE.
void RecordError(VnInt32 code)
{
    _vnErrorRecord(vnIDCORE, code);
}

// Puts the value together from single bytes, lowest first, so the result does not depend on the
// byte order of the host. Bytes 01 02 00 00 give 0x0201, or 513. Each byte is widened before the
// shift, as shifting a promoted int by 24 could reach its sign bit.
bool ReadU32(VnStream *stream, VnUInt32 *value)
{
    VnUInt8 b[4];
    if (VnStreamRead(stream, b, 4) != 4)
    {
        RecordError(_vnerror(vnERRORSHORTREAD, 4));
        return false;
    }
    *value =
        VnUInt32(b[0]) | (VnUInt32(b[1]) << 8) | (VnUInt32(b[2]) << 16) | (VnUInt32(b[3]) << 24);
    return true;
}

bool WriteU32(VnStream *stream, VnUInt32 value)
{
    const VnUInt8 b[4] = {static_cast<VnUInt8>(value), static_cast<VnUInt8>(value >> 8),
                          static_cast<VnUInt8>(value >> 16), static_cast<VnUInt8>(value >> 24)};
    return VnStreamWrite(stream, b, 4) != nullptr;
}

// Packs the sampler settings: filter in bits 0 to 7, u addressing in 8 to 11, v addressing in 12
// to 15. Filter 2 with addressing 0x11 gives 0x1102. Bit 16 is set for any raster without
// automatic mipmaps, even one with no mipmaps; the reader looks at it only when the filter is a
// mipmapping one.
VnUInt32 StructWord(const VnTexture *texture)
{
    VnUInt32 word = texture->filterMode | (VnUInt32(texture->addressing & 0xF) << 8) |
                    (VnUInt32(texture->addressing >> 4) << 12);
    if (texture->raster && !(VnRasterGetFormat(texture->raster) & vnRASTERFORMATAUTOMIPMAP))
        word |= kHandMadeMipsBit;
    return word;
}

// Reads a name string chunk into a buffer of kStringBufferSize bytes; a chunk
// that would not fit is refused rather than trusted.
bool ReadName(VnStream *stream, char buffer[kStringBufferSize])
{
    VnUInt32 length = 0;
    if (!VnStreamFindChunk(stream, vnCHUNKSTRING, &length, nullptr))
        return false;
    if (length > kStringBufferSize)
    {
        RecordError(_vnerror(vnERRORSTRINGTRUNCATED));
        return false;
    }
    // A length of exactly kStringBufferSize passes the check above and fills the buffer, so the
    // terminator then replaces the last byte. Shorter strings get it just after their last byte.
    if (VnStreamRead(stream, buffer, length) != length)
    {
        RecordError(_vnerror(vnERRORSHORTREAD, length));
        return false;
    }
    // A chunk without its terminator still gives a terminated name.
    buffer[length < kStringBufferSize ? length : kStringBufferSize - 1] = '\0';
    return true;
}

// Asks the device for the size of the texture's native body. A failed call gives -1, so callers
// have to test the sign before they use the value as unsigned.
VnInt32 NativeSize(const VnTexture *texture)
{
    VnInt32 size = 0;
    if (!VnEngineStandardCall(vnSTANDARDNATIVETEXTUREGETSIZE, &size,
                              const_cast<VnTexture *>(texture), 0))
        return -1;
    return size;
}

// Returns 0 if the device does not answer, which the dictionary reader takes as "unknown". The id
// is cut to 16 bits because it shares a word with the texture count.
VnUInt16 DeviceId()
{
    VnInt32 id = 0;
    if (!_vnEngineDeviceRequest(&vnInstance->dOpenDevice, vnDEVICEGETDEVICEID, &id, nullptr, 0))
        return 0;
    return static_cast<VnUInt16>(id);
}

// A failed read leaves nothing behind: the dictionary and what it holds.
void DestroyWithTextures(VnTexDictionary *dict)
{
    VnTexDictionaryDestroy(dict);
}

// Finds the struct chunk and reads its leading word. A struct that may grow
// in later versions allows more bytes after the word; they are skipped.
bool ReadStructWord(VnStream *stream, bool longerAllowed, VnUInt32 *word)
{
    VnUInt32 length = 0;
    if (!VnStreamFindChunk(stream, vnCHUNKSTRUCT, &length, nullptr))
        return false;
    if (length < 4 || (length > 4 && !longerAllowed))
    {
        RecordError(_vnerror(vnERRORSHORTREAD, length));
        return false;
    }
    // Skipping the remainder leaves the stream at the next chunk. A struct of 8 bytes gives up its
    // first 4 as the word and has the other 4 skipped.
    return ReadU32(stream, word) && (length == 4 || VnStreamSkip(stream, length - 4));
}
} // namespace

// ---- Texture chunk -------------------------------------------------------------------

VnUInt32 VnTextureStreamGetSize(const VnTexture *texture)
{
    return static_cast<VnUInt32>(_vnStringStreamGetSize(texture->name) +
                                 _vnStringStreamGetSize(texture->mask) +
                                 _vnPluginRegistryGetSize(&textureTKList, texture) + 52);
}

const VnTexture *VnTextureStreamWrite(const VnTexture *texture, VnStream *stream)
{
    if (!_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKTEXTURE,
                                            VnTextureStreamGetSize(texture)))
        return nullptr;
    if (!_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKSTRUCT, 4) ||
        !WriteU32(stream, StructWord(texture)))
        return nullptr;
    // Name first, then mask: the two string chunks carry nothing to tell them apart, and the
    // reader relies on this order.
    if (!_vnStringStreamWrite(texture->name, stream) ||
        !_vnStringStreamWrite(texture->mask, stream))
        return nullptr;
    if (!_vnPluginRegistryWriteDataChunks(&textureTKList, stream, texture))
        return nullptr;
    return texture;
}

// Loads a texture by name with the sampler settings from the stream. The mipmap settings are
// global and not arguments of VnTextureRead, so they are switched for the load and put back on
// every way out that follows the switch.
VnTexture *VnTextureStreamRead(VnStream *stream)
{
    VnUInt32 word = 0;
    if (!ReadStructWord(stream, false, &word))
        return nullptr;
    const VnUInt8 filter = static_cast<VnUInt8>(word & 0xFF);
    const VnUInt8 u = static_cast<VnUInt8>((word >> 8) & 0xF);
    VnUInt8 v = static_cast<VnUInt8>((word >> 12) & 0xF);
    // A v addressing of 0 means "same as u". The word 0x0102 has u 1 and v 0, so both become 1 and
    // the texture gets addressing 0x11.
    if (v == 0)
        v = u;

    const VnBool savedMipmapping = VnTextureGetMipmapping();
    const VnBool savedAuto = VnTextureGetAutoMipmapping();
    // A range test, so it depends on the mipmapping filters having consecutive values in the enum.
    const bool mipmapped = filter >= vnFILTERMIPNEAREST && filter <= vnFILTERLINEARMIPLINEAR;
    VnTextureSetMipmapping(mipmapped);
    // Automatic generation is asked for only if the filter uses mipmaps and the writer did not
    // mark them as hand made.
    VnTextureSetAutoMipmapping(mipmapped && !(word & kHandMadeMipsBit));
    auto restore = [&]()
    {
        VnTextureSetMipmapping(savedMipmapping);
        VnTextureSetAutoMipmapping(savedAuto);
    };

    char name[kStringBufferSize];
    char mask[kStringBufferSize];
    if (!ReadName(stream, name) || !ReadName(stream, mask))
    {
        restore();
        return nullptr;
    }
    VnTexture *texture = VnTextureRead(name, mask);
    if (!texture)
    {
        // The texture could not be loaded, but its plugin data still lies ahead in the stream.
        // Skipping it lets a caller go on with whatever follows this texture.
        _vnPluginRegistrySkipDataChunks(&textureTKList, stream);
        restore();
        return nullptr;
    }
    // A count of 1 means that this call holds the only reference. A texture that others already
    // share keeps its filter and addressing, so reading one more material does not change how
    // theirs look.
    if (texture->refCount == 1)
    {
        texture->filterMode = filter;
        texture->addressing = static_cast<VnUInt8>(u | (v << 4));
    }
    restore();
    if (!_vnPluginRegistryReadDataChunks(&textureTKList, stream, texture))
    {
        VnTextureDestroy(texture);
        return nullptr;
    }
    return texture;
}

// ---- Texture dictionary chunk -------------------------------------------------------------

VnUInt32 VnTexDictionaryStreamGetSize(const VnTexDictionary *dict)
{
    VnUInt32 size = vnCHUNKHEADERSIZE + 4;
    auto *list = const_cast<VnLinkList *>(&dict->texturesInDict);
    for (VnLLLink *link = vnLinkListGetFirstLLLink(list); link != vnLinkListGetTerminator(list);
         link = link->next)
    {
        const VnTexture *texture =
            vnLLLinkGetData<VnTexture>(link, offsetof(VnTexture, lInDictionary));
        const VnInt32 native = NativeSize(texture);
        if (native < 0)
            return 0;
        size += vnCHUNKHEADERSIZE + static_cast<VnUInt32>(native) + vnCHUNKHEADERSIZE +
                static_cast<VnUInt32>(_vnPluginRegistryGetSize(&textureTKList, texture));
    }
    return size + vnCHUNKHEADERSIZE +
           static_cast<VnUInt32>(_vnPluginRegistryGetSize(&texDictTKList, dict));
}

const VnTexDictionary *VnTexDictionaryStreamWrite(const VnTexDictionary *dict, VnStream *stream)
{
    const VnUInt32 size = VnTexDictionaryStreamGetSize(dict);
    if (!size || !_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKTEXDICTIONARY, size))
        return nullptr;
    auto *list = const_cast<VnLinkList *>(&dict->texturesInDict);
    VnUInt32 count = 0;
    for (VnLLLink *link = vnLinkListGetFirstLLLink(list); link != vnLinkListGetTerminator(list);
         link = link->next)
        ++count;
    // The count shares its word with the device id and has only the low 16 bits; a larger one
    // would spill into the id.
    if (count > 0xFFFF)
    {
        RecordError(_vnerror(vnERRORARGRANGE));
        return nullptr;
    }
    // Three textures written on a device with id 2 give the word 0x00020003.
    if (!_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKSTRUCT, 4) ||
        !WriteU32(stream, count | (VnUInt32(DeviceId()) << 16)))
        return nullptr;
    // Oldest first, so that reading (which puts each texture first) gives back
    // the same order.
    for (VnLLLink *link = vnLinkListGetLastLLLink(list); link != vnLinkListGetTerminator(list);
         link = link->prev)
    {
        VnTexture *texture = vnLLLinkGetData<VnTexture>(link, offsetof(VnTexture, lInDictionary));
        const VnInt32 native = NativeSize(texture);
        // The plugin data is nested inside the native texture chunk, so its header and size belong
        // to this length.
        const VnUInt32 body =
            static_cast<VnUInt32>(native) + vnCHUNKHEADERSIZE +
            static_cast<VnUInt32>(_vnPluginRegistryGetSize(&textureTKList, texture));
        // The sign is tested first, so the body computed from a failed size of -1 never reaches
        // the stream.
        if (native < 0 || !_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKTEXTURENATIVE, body))
            return nullptr;
        if (!VnEngineStandardCall(vnSTANDARDNATIVETEXTUREWRITE, stream, texture, native))
            return nullptr;
        if (!_vnPluginRegistryWriteDataChunks(&textureTKList, stream, texture))
            return nullptr;
    }
    if (!_vnPluginRegistryWriteDataChunks(&texDictTKList, stream, dict))
        return nullptr;
    return dict;
}

// Rebuilds a dictionary whose textures were stored in the device's own format. From the moment the
// dictionary exists, every failure destroys it and returns null.
VnTexDictionary *VnTexDictionaryStreamRead(VnStream *stream)
{
    VnUInt32 word = 0;
    if (!ReadStructWord(stream, true, &word))
        return nullptr;
    const VnUInt32 count = word & 0xFFFF;
    const VnUInt16 storedId = static_cast<VnUInt16>(word >> 16);
    const VnUInt16 ownId = DeviceId();
    // Native bodies suit only the device that wrote them, so two known ids that differ refuse the
    // whole dictionary. An id of 0 on either side skips the test.
    if (storedId && ownId && storedId != ownId)
        return nullptr;

    VnTexDictionary *dict = VnTexDictionaryCreate();
    if (!dict)
        return nullptr;
    for (VnUInt32 i = 0; i < count; ++i)
    {
        VnUInt32 nativeLength = 0;
        if (!VnStreamFindChunk(stream, vnCHUNKTEXTURENATIVE, &nativeLength, nullptr))
        {
            DestroyWithTextures(dict);
            return nullptr;
        }
        VnTexture *texture = nullptr;
        // The device may report success and still deliver no texture; both cases count as failure.
        if (!VnEngineStandardCall(vnSTANDARDNATIVETEXTUREREAD, stream, &texture,
                                  static_cast<VnInt32>(nativeLength)) ||
            !texture)
        {
            DestroyWithTextures(dict);
            return nullptr;
        }
        // Added before its plugin data is read, so if that read fails the texture already belongs
        // to the dictionary and needs no cleanup of its own.
        VnTexDictionaryAddTexture(dict, texture);
        if (!_vnPluginRegistryReadDataChunks(&textureTKList, stream, texture))
        {
            DestroyWithTextures(dict);
            return nullptr;
        }
    }
    if (!_vnPluginRegistryReadDataChunks(&texDictTKList, stream, dict))
    {
        DestroyWithTextures(dict);
        return nullptr;
    }
    return dict;
}
