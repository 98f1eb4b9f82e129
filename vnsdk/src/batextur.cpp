// Textures, texture dictionaries, the texture read callbacks and mip levels.
#include "vnsdk/src/batextur.h"

#include <cstring>
#include <initializer_list>

#include "vnsdk/driver/common/palquant.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/bamodules.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/src/plcore/vnstring.h"

// Keeps reference-counted textures and the dictionaries that list them, and builds textures from
// image files with one level or a mip chain. VnTextureRead asks the find callback, then the read
// callback, and links a newly read texture to the current dictionary. The default reader goes from
// a name to an image, creates a raster in the format that suits the image, and passes the image
// through palette matching and gamma into the raster's levels. The callbacks, the mipmap switches
// and the current dictionary sit in one module block that is reachable only while the module is
// open.
VnPluginRegistry textureTKList = {sizeof(VnTexture), sizeof(VnTexture), 0, nullptr, nullptr};
VnPluginRegistry texDictTKList = {sizeof(VnTexDictionary), sizeof(VnTexDictionary), 0, nullptr,
                                  nullptr};

namespace
{
constexpr VnUInt32 kHintTextureList = 0x40006;
constexpr VnUInt32 kHintDictList = 0x40408;
constexpr VnUInt32 kHintTexture = 0x30006;
constexpr VnUInt32 kHintDictionary = 0x30016;
constexpr VnInt32 kMaxLevels = 16;

struct TextureModule
{
    // Dictionaries join at creation and leave at destruction; the default find walks this list
    // when no dictionary is current.
    VnLinkList texDictList;
    VnFreeList *textureFreeList;
    VnFreeList *dictFreeList;
    // May be null: newly read textures then join no dictionary, and the default find searches all
    // of them.
    VnTexDictionary *currentTexDict;
    // Made at open and destroyed at close, unless the application destroys it earlier, which sets
    // this to null.
    VnTexDictionary *defaultDict;
    VnTextureCallBackRead readCallBack;
    VnTextureCallBackFind findCallBack;
    // Zero after open, so the default reader loads a single level until this is switched on.
    VnBool mipmapping;
    VnBool autoMipmapping;
    VnTextureCallBackMipmapGeneration mipmapGenerator;
    VnTextureCallBackMipmapName mipmapName;
    VnUInt8 *scratch;
};

VnInt32 moduleOffset = 0;
VnInt32 openCount = 0;

// The open count decides, not the offset, whose starting value of 0 says nothing about the
// module's state. Callers have to expect null.
TextureModule *Module()
{
    return openCount ? VnEngineGetModuleData<TextureModule>(moduleOffset) : nullptr;
}

void RecordError(VnInt32 code)
{
    _vnErrorRecord(vnIDCORE, code);
}

// Steps back from the link embedded in a texture to the texture itself, so it must not be given a
// list's terminator, which lies in no texture.
VnTexture *TextureFromLink(VnLLLink *link)
{
    return vnLLLinkGetData<VnTexture>(link, offsetof(VnTexture, lInDictionary));
}

VnTexDictionary *DictionaryFromLink(VnLLLink *link)
{
    return vnLLLinkGetData<VnTexDictionary>(link, offsetof(VnTexDictionary, lInInstance));
}

bool IsPalettised(const VnRaster *raster)
{
    return (VnRasterGetFormat(raster) & (vnRASTERFORMATPAL8 | vnRASTERFORMATPAL4)) != 0;
}

// Meaningful just for a palettised raster: anything without the 4-bit flag is reported as 8.
VnInt32 PaletteBits(const VnRaster *raster)
{
    return (VnRasterGetFormat(raster) & vnRASTERFORMATPAL4) ? 4 : 8;
}
} // namespace

// Copies with a terminator in every case, so size must be at least 1. A null source becomes the
// empty name. A name of size characters or more is cut and the error recorded: with size 4, "wall"
// becomes "wal", while a three-letter name fits whole.
void _vnTextureCopyName(char *dest, size_t size, const char *source)
{
    if (!source)
        source = "";
    const size_t n = std::strlen(source);
    if (n >= size)
    {
        RecordError(_vnerror(vnERRORSTRINGTRUNCATED));
        std::memcpy(dest, source, size - 1);
        dest[size - 1] = '\0';
        return;
    }
    std::memcpy(dest, source, n + 1);
}

// ---- Dictionaries --------------------------------------------------------------

VnTexDictionary *VnTexDictionaryCreate()
{
    TextureModule *m = Module();
    if (!m)
    {
        RecordError(_vnerror(vnERRORNOTSTARTED));
        return nullptr;
    }
    auto *dict = static_cast<VnTexDictionary *>(vnFreeListAlloc(m->dictFreeList, kHintDictionary));
    if (!dict)
        return nullptr;
    // The record is cleared over its full registered size, so the plugin constructors further down
    // start from zeros.
    std::memset(static_cast<void *>(dict), 0, static_cast<size_t>(texDictTKList.sizeOfStruct));
    dict->object.type = vnTEXDICTIONARY;
    vnLinkListInitialize(&dict->texturesInDict);
    vnLinkListAddLLLink(&m->texDictList, &dict->lInInstance);
    _vnPluginRegistryInitObject(&texDictTKList, dict);
    return dict;
}

// Drops one reference from each texture in the dictionary and then frees the record. Module
// pointers that name the dictionary are cleared first, or later reads would link textures into a
// freed record.
VnBool VnTexDictionaryDestroy(VnTexDictionary *dict)
{
    TextureModule *m = Module();
    if (!m || !dict)
        return 0;
    if (m->currentTexDict == dict)
        m->currentTexDict = nullptr;
    if (m->defaultDict == dict)
        m->defaultDict = nullptr;
    VnLLLink *end = vnLinkListGetTerminator(&dict->texturesInDict);
    VnLLLink *link = vnLinkListGetFirstLLLink(&dict->texturesInDict);
    while (link != end)
    {
        // Read before the texture is destroyed, because the link lies inside a record that may be
        // freed.
        VnLLLink *next = link->next;
        VnTexture *texture = TextureFromLink(link);
        // A texture that others still hold outlives the dictionary: it must
        // not keep pointing into the record that is about to be freed.
        const bool survives = texture->refCount > 1;
        // The count had to be sampled before this call, since the texture may no longer exist
        // after it.
        VnTextureDestroy(texture);
        if (survives)
            VnTexDictionaryRemoveTexture(texture);
        link = next;
    }
    // Extension destructors run once the textures are gone but while the dictionary is still on
    // the module's list.
    _vnPluginRegistryDeInitObject(&texDictTKList, dict);
    vnLLLinkDelete(&dict->lInInstance);
    vnFreeListFree(m->dictFreeList, dict);
    return 1;
}

// The dict pointer doubles as the mark of being linked: when it is null nothing is unlinked, so a
// repeated call has no effect.
VnTexture *VnTexDictionaryRemoveTexture(VnTexture *texture)
{
    if (texture->dict)
    {
        vnLLLinkDelete(&texture->lInDictionary);
        texture->dict = nullptr;
    }
    return texture;
}

// Moves the texture: it has a single link, so it must leave its old dictionary before joining the
// new one. No reference is added; destroying the dictionary gives up one that already exists. A
// null dictionary leaves the texture where it was.
VnTexture *VnTexDictionaryAddTexture(VnTexDictionary *dict, VnTexture *texture)
{
    if (!dict || !texture)
        return texture;
    VnTexDictionaryRemoveTexture(texture);
    texture->dict = dict;
    vnLinkListAddLLLink(&dict->texturesInDict, &texture->lInDictionary);
    return texture;
}

// Ignores case and returns the first match in list order. The result carries no new reference, so
// a caller that keeps it has to add one.
VnTexture *VnTexDictionaryFindNamedTexture(VnTexDictionary *dict, const char *name)
{
    if (!dict || !name)
        return nullptr;
    VnLLLink *end = vnLinkListGetTerminator(&dict->texturesInDict);
    for (VnLLLink *link = vnLinkListGetFirstLLLink(&dict->texturesInDict); link != end;
         link = link->next)
    {
        VnTexture *texture = TextureFromLink(link);
        if (_vnstricmp(texture->name, name) == 0)
            return texture;
    }
    return nullptr;
}

// Null is accepted and means that no dictionary is current.
VnTexDictionary *VnTexDictionarySetCurrent(VnTexDictionary *dict)
{
    TextureModule *m = Module();
    if (m)
        m->currentTexDict = dict;
    return dict;
}

VnTexDictionary *VnTexDictionaryGetCurrent()
{
    TextureModule *m = Module();
    return m ? m->currentTexDict : nullptr;
}

// The next link is saved before the callback runs, so the callback may remove or destroy the
// texture it is given, but not the one after it. A zero answer ends the walk.
const VnTexDictionary *VnTexDictionaryForAllTextures(const VnTexDictionary *dict,
                                                     VnTextureCallBack callback, void *data)
{
    if (!dict || !callback)
        return dict;
    auto *list = const_cast<VnLinkList *>(&dict->texturesInDict);
    VnLLLink *end = vnLinkListGetTerminator(list);
    VnLLLink *link = vnLinkListGetFirstLLLink(list);
    while (link != end)
    {
        VnLLLink *next = link->next;
        if (!callback(TextureFromLink(link), data))
            break;
        link = next;
    }
    return dict;
}

// The result is 1 whether the walk finished, was stopped by the callback or had nothing to visit.
// The callback may destroy the dictionary it is given, as the next link is already saved.
VnBool VnTexDictionaryForAllTexDictionaries(VnTexDictionaryCallBack callback, void *data)
{
    TextureModule *m = Module();
    if (!m || !callback)
        return 1;
    VnLLLink *end = vnLinkListGetTerminator(&m->texDictList);
    VnLLLink *link = vnLinkListGetFirstLLLink(&m->texDictList);
    while (link != end)
    {
        VnLLLink *next = link->next;
        if (!callback(DictionaryFromLink(link), data))
            break;
        link = next;
    }
    return 1;
}

VnInt32 VnTexDictionaryRegisterPlugin(VnInt32 size, VnUInt32 pluginID,
                                      VnPluginObjectConstructor constructCB,
                                      VnPluginObjectDestructor destructCB,
                                      VnPluginObjectCopy copyCB)
{
    return _vnPluginRegistryAddPlugin(&texDictTKList, size, pluginID, constructCB, destructCB,
                                      copyCB);
}

VnInt32 VnTexDictionaryRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                            VnPluginDataChunkWriteCallBack writeCB,
                                            VnPluginDataChunkGetSizeCallBack getSizeCB)
{
    return _vnPluginRegistryAddPluginStream(&texDictTKList, pluginID, readCB, writeCB, getSizeCB);
}

VnInt32 VnTexDictionaryGetPluginOffset(VnUInt32 pluginID)
{
    return _vnPluginRegistryGetPluginOffset(&texDictTKList, pluginID);
}

// ---- Textures --------------------------------------------------------------------

VnTexture *VnTextureCreate(VnRaster *raster)
{
    TextureModule *m = Module();
    if (!m)
    {
        RecordError(_vnerror(vnERRORNOTSTARTED));
        return nullptr;
    }
    auto *texture = static_cast<VnTexture *>(vnFreeListAlloc(m->textureFreeList, kHintTexture));
    if (!texture)
        return nullptr;
    std::memset(static_cast<void *>(texture), 0, static_cast<size_t>(textureTKList.sizeOfStruct));
    // The texture takes the raster over and destroys it with its last reference, so two textures
    // must not hold the same raster.
    texture->raster = raster;
    texture->filterMode = vnFILTERNEAREST;
    texture->addressing = 0x11;
    // The creator holds the first reference and gives it back through VnTextureDestroy.
    texture->refCount = 1;
    // The link gets a state of its own before use; with dict null from the clearing above, the
    // texture belongs to no dictionary.
    vnLLLinkInitialize(&texture->lInDictionary);
    _vnPluginRegistryInitObject(&textureTKList, texture);
    return texture;
}

VnBool VnTextureDestroy(VnTexture *texture)
{
    TextureModule *m = Module();
    if (!texture)
        return 0;
    // With other holders left, only the count changes: from 2 it drops to 1 and the texture stays
    // in its dictionary.
    if (--texture->refCount > 0)
        return 1;
    // Extensions go first, while the raster and the dictionary link are still in place for their
    // destructors. The texture is unlinked before its record is freed, or the dictionary's list
    // would run through freed memory.
    _vnPluginRegistryDeInitObject(&textureTKList, texture);
    VnTexDictionaryRemoveTexture(texture);
    if (texture->raster)
        VnRasterDestroy(texture->raster);
    if (m)
        vnFreeListFree(m->textureFreeList, texture);
    return 1;
}

VnTexture *VnTextureAddRef(VnTexture *texture)
{
    ++texture->refCount;
    return texture;
}

VnTexture *VnTextureSetName(VnTexture *texture, const char *name)
{
    _vnTextureCopyName(texture->name, sizeof(texture->name), name);
    return texture;
}

VnTexture *VnTextureSetMaskName(VnTexture *texture, const char *maskName)
{
    _vnTextureCopyName(texture->mask, sizeof(texture->mask), maskName);
    return texture;
}

// Swaps the pointer only. The earlier raster is not destroyed and stays the caller's to deal with,
// while the new one will go with the texture.
VnTexture *VnTextureSetRaster(VnTexture *texture, VnRaster *raster)
{
    texture->raster = raster;
    return texture;
}

VnTexture *VnTextureRead(const char *name, const char *maskName)
{
    TextureModule *m = Module();
    if (!m || !name)
    {
        // One branch serves two errors: a closed module is reported as not started, and otherwise
        // the name was null.
        RecordError(_vnerror(m ? vnERRORNULLARG : vnERRORNOTSTARTED));
        return nullptr;
    }
    if (m->findCallBack)
    {
        // A found texture is handed out with a reference of its own, so the caller's later destroy
        // does not take away the one its dictionary relies on.
        if (VnTexture *found = m->findCallBack(name))
            return VnTextureAddRef(found);
    }
    VnTexture *texture = m->readCallBack ? m->readCallBack(name, maskName) : nullptr;
    if (!texture)
    {
        _vnErrorRecord(vnIDCORE, vnERRORTEXTURENOTFOUND);
        return nullptr;
    }
    // Linking adds no reference, so a newly read texture keeps the count that the read callback
    // gave it.
    if (m->currentTexDict)
        VnTexDictionaryAddTexture(m->currentTexDict, texture);
    return texture;
}

VnTexture *_vnTextureDefaultFind(const char *name)
{
    TextureModule *m = Module();
    if (!m)
        return nullptr;
    // A current dictionary limits the search to itself: a miss there does not fall back to the
    // others, and VnTextureRead goes on to the read callback.
    if (m->currentTexDict)
        return VnTexDictionaryFindNamedTexture(m->currentTexDict, name);
    VnLLLink *end = vnLinkListGetTerminator(&m->texDictList);
    for (VnLLLink *link = vnLinkListGetFirstLLLink(&m->texDictList); link != end; link = link->next)
    {
        if (VnTexture *texture = VnTexDictionaryFindNamedTexture(DictionaryFromLink(link), name))
            return texture;
    }
    return nullptr;
}

namespace
{
// The pointer to member lets one body serve the callbacks and the switches. With the module closed
// nothing is stored and the result is 0.
template <typename T> VnBool SetField(T TextureModule::*field, T value)
{
    TextureModule *m = Module();
    if (!m)
        return 0;
    m->*field = value;
    return 1;
}

// A closed module yields null for callbacks and 0 for switches, so the result alone does not tell
// an unset field from a closed module.
template <typename T> T GetField(T TextureModule::*field)
{
    TextureModule *m = Module();
    return m ? m->*field : T{};
}
} // namespace

VnBool VnTextureSetReadCallBack(VnTextureCallBackRead callback)
{
    return SetField(&TextureModule::readCallBack, callback);
}
VnTextureCallBackRead VnTextureGetReadCallBack()
{
    return GetField(&TextureModule::readCallBack);
}
VnBool VnTextureSetFindCallBack(VnTextureCallBackFind callback)
{
    return SetField(&TextureModule::findCallBack, callback);
}
VnTextureCallBackFind VnTextureGetFindCallBack()
{
    return GetField(&TextureModule::findCallBack);
}
VnBool VnTextureSetMipmapping(VnBool enable)
{
    return SetField(&TextureModule::mipmapping, enable);
}
VnBool VnTextureGetMipmapping()
{
    return GetField(&TextureModule::mipmapping);
}
VnBool VnTextureSetAutoMipmapping(VnBool enable)
{
    return SetField(&TextureModule::autoMipmapping, enable);
}
VnBool VnTextureGetAutoMipmapping()
{
    return GetField(&TextureModule::autoMipmapping);
}
VnBool VnTextureSetMipmapGenerationCallBack(VnTextureCallBackMipmapGeneration callback)
{
    return SetField(&TextureModule::mipmapGenerator, callback);
}
VnTextureCallBackMipmapGeneration VnTextureGetMipmapGenerationCallBack()
{
    return GetField(&TextureModule::mipmapGenerator);
}
VnBool VnTextureSetMipmapNameCallBack(VnTextureCallBackMipmapName callback)
{
    return SetField(&TextureModule::mipmapName, callback);
}
VnTextureCallBackMipmapName VnTextureGetMipmapNameCallBack()
{
    return GetField(&TextureModule::mipmapName);
}

// Returns 0 when the module is closed, no generator is installed, the raster is null or the
// generator fails. The image may be null with the default generator, which then starts from the
// raster's own level 0.
VnBool VnTextureRasterGenerateMipmaps(VnRaster *raster, VnImage *image)
{
    TextureModule *m = Module();
    if (!m || !m->mipmapGenerator || !raster)
        return 0;
    return m->mipmapGenerator(raster, image) ? 1 : 0;
}

// Has to run before the module opens: open sizes the texture free list from this registry, while
// VnTextureCreate clears the registered size, so a later increase would run past the record.
VnInt32 VnTextureRegisterPlugin(VnInt32 size, VnUInt32 pluginID,
                                VnPluginObjectConstructor constructCB,
                                VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB)
{
    return _vnPluginRegistryAddPlugin(&textureTKList, size, pluginID, constructCB, destructCB,
                                      copyCB);
}

VnInt32 VnTextureRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                      VnPluginDataChunkWriteCallBack writeCB,
                                      VnPluginDataChunkGetSizeCallBack getSizeCB)
{
    return _vnPluginRegistryAddPluginStream(&textureTKList, pluginID, readCB, writeCB, getSizeCB);
}

VnInt32 VnTextureGetPluginOffset(VnUInt32 pluginID)
{
    return _vnPluginRegistryGetPluginOffset(&textureTKList, pluginID);
}

// ---- Images, palettes and mip levels ------------------------------------------------

VnBool _vnTextureDefaultMipmapName(char *name, char *maskName, VnUInt8 mipLevel, VnInt32)
{
    // Level 0 keeps the plain names, and a level above 15 has no single hexadecimal digit, so both
    // leave the buffers as they are.
    if (mipLevel == 0 || mipLevel > 15)
        return 1;
    static const char kDigits[] = "0123456789abcdef";
    // Level 1 gives "m1" and level 10 gives "ma", so "wall" becomes "wallma" for level 10. The
    // file extension is appended afterwards by AppendFileType, which puts this suffix in front of
    // it.
    const char suffix[3] = {'m', kDigits[mipLevel], '\0'};
    for (char *buffer : {name, maskName})
    {
        // An empty mask means that there is none; a suffix would turn it into the name of a file.
        if (!buffer || (buffer == maskName && !buffer[0]))
            continue;
        const size_t n = std::strlen(buffer);
        // Two characters and the terminator must fit. The emptied name makes ImageRead give up on
        // the level, and an emptied mask makes it read without one.
        if (n + 2 >= static_cast<size_t>(vnTEXTUREPATHLENGTH))
        {
            // Without its suffix the name would read the base level's file.
            RecordError(_vnerror(vnERRORSTRINGTRUNCATED));
            buffer[0] = '\0';
            continue;
        }
        std::memcpy(buffer + n, suffix, 3);
    }
    return 1;
}

namespace
{
// A 32-bit copy of any image (palette indices expanded); null on failure.
VnImage *To32Bit(const VnImage *image)
{
    VnImage *out = VnImageCreate(image->width, image->height, 32);
    if (!out)
        return nullptr;
    if (!VnImageAllocatePixels(out))
    {
        VnImageDestroy(out);
        return nullptr;
    }
    if (image->depth == 32)
    {
        // Rows are copied one by one because the two strides may differ.
        for (VnInt32 y = 0; y < image->height; ++y)
            std::memcpy(out->pixels + static_cast<size_t>(y) * out->stride,
                        image->pixels + static_cast<size_t>(y) * image->stride,
                        static_cast<size_t>(image->width) * 4);
        return out;
    }
    // Pixels take one byte each even at depth 4. There entries is 16 and the mask keeps the low
    // four bits, so the index stays inside the palette.
    const VnInt32 entries = 1 << image->depth;
    for (VnInt32 y = 0; y < image->height; ++y)
    {
        const VnUInt8 *src = image->pixels + static_cast<size_t>(y) * image->stride;
        auto *dst = reinterpret_cast<VnRGBA *>(out->pixels + static_cast<size_t>(y) * out->stride);
        for (VnInt32 x = 0; x < image->width; ++x)
        {
            const VnInt32 index = src[x] & (entries - 1);
            // Without a palette, pixels come out opaque black.
            dst[x] = image->palette ? image->palette[index] : VnRGBA{0, 0, 0, 255};
        }
    }
    return out;
}

// True when the images can keep their pixels as they are, because the first `entries` colours
// agree byte for byte with those of images[0]. The array must hold at least one image.
bool SamePalettes(VnImage **images, VnInt32 count, VnInt32 entries)
{
    for (VnInt32 i = 0; i < count; ++i)
    {
        if (images[i]->depth == 32 || !images[i]->palette)
            return false;
        // A shorter palette is refused before the comparison, which would read past its end: a
        // 4-bit image has 16 colours where 256 may be asked for.
        if ((1 << images[i]->depth) < entries)
            return false;
        if (std::memcmp(images[i]->palette, images[0]->palette, sizeof(VnRGBA) * entries) != 0)
            return false;
    }
    return true;
}

// Gives all images one palette of 2^bits colours (replacing each image by a
// `bits`-deep one unless they already share one). The kept image is never
// destroyed. 1 on success; on failure the array holds valid images.
bool CommonPalette(VnRGBA *palette, VnImage *keep, VnImage **images, VnInt32 count, VnInt32 bits)
{
    const VnInt32 entries = 1 << bits;
    // Images that already agree skip the quantiser and stay in the array unreplaced; only the
    // palette is copied out.
    if (SamePalettes(images, count, entries))
    {
        std::memcpy(palette, images[0]->palette, sizeof(VnRGBA) * entries);
        return true;
    }
    VnPalQuantizer quant;
    if (!_vnPalQuantInit(&quant))
        return false;
    // The whole set is fed in, with equal weight, before the palette is resolved, so that the
    // colours suit all the images and not just the first.
    for (VnInt32 i = 0; i < count; ++i)
        _vnPalQuantAddImage(&quant, images[i], 1.0f);
    std::memset(palette, 0, sizeof(VnRGBA) * entries);
    _vnPalQuantResolvePalette(palette, entries, &quant);
    bool ok = true;
    for (VnInt32 i = 0; i < count && ok; ++i)
    {
        VnImage *matched = VnImageCreate(images[i]->width, images[i]->height, bits);
        if (!matched || !VnImageAllocatePixels(matched))
        {
            if (matched)
                VnImageDestroy(matched);
            ok = false;
            break;
        }
        _vnPalQuantMatchImage(matched->pixels, matched->stride, bits, 0, &quant, images[i]);
        // Each new image carries its own copy of the palette, so it can be used or destroyed apart
        // from the others.
        std::memcpy(matched->palette, palette, sizeof(VnRGBA) * entries);
        if (images[i] != keep)
            VnImageDestroy(images[i]);
        // The array is updated at once. After a failure halfway it holds new images up to that
        // point and the originals behind it, so callers must clean up through the array and not
        // through pointers they kept.
        images[i] = matched;
    }
    // Reached after a failed allocation as well, since the loop is left by break; the quantiser's
    // memory is released on both paths.
    _vnPalQuantTerm(&quant);
    return ok;
}

// A name longer than the path buffer is cut (the error is recorded) and the
// read goes on with what fits.
void CopyPath(char *buffer, const char *source)
{
    _vnTextureCopyName(buffer, vnTEXTUREPATHLENGTH, source);
}

// Appends the extension of the registered image format that has a file for
// this name, when there is one and it fits.
void AppendFileType(char *buffer)
{
    // An empty buffer is a mask that was not given, and it has to stay empty for ImageRead to
    // recognise it.
    if (!buffer[0])
        return;
    const char *extension = _vnImageFindFileType(buffer);
    if (!extension)
        return;
    const size_t n = std::strlen(buffer);
    const size_t e = std::strlen(extension);
    // The buffer keeps the name without an extension when the two do not fit together. The copy
    // below moves e + 1 bytes to bring the terminator along.
    if (n + e >= static_cast<size_t>(vnTEXTUREPATHLENGTH))
    {
        RecordError(_vnerror(vnERRORSTRINGTRUNCATED));
        return;
    }
    std::memcpy(buffer + n, extension, e + 1);
}

// Reads an image for a raster of `rasterType`. With a requested size of 0 the
// size and format it would have as a raster are returned; otherwise the
// image is brought to the requested size.
VnImage *ImageRead(const char *name, const char *mask, VnInt32 rasterType, VnInt32 *width,
                   VnInt32 *height, VnInt32 *depth, VnInt32 *format)
{
    char nameBuffer[vnTEXTUREPATHLENGTH];
    char maskBuffer[vnTEXTUREPATHLENGTH];
    CopyPath(nameBuffer, name);
    CopyPath(maskBuffer, mask);
    // Also catches a null name and one that the level naming emptied because its suffix did not
    // fit.
    if (!nameBuffer[0])
        return nullptr;
    AppendFileType(nameBuffer);
    AppendFileType(maskBuffer);
    VnImage *image = VnImageRead(nameBuffer, maskBuffer[0] ? maskBuffer : nullptr);
    if (!image)
        return nullptr;
    // Either size being 0 asks for the raster's choice, which is written back to the caller. If it
    // answers 128 by 64 for a 100 by 60 image, the image is resampled below to those numbers.
    if (*width == 0 || *height == 0)
    {
        if (!VnImageFindRasterFormat(image, rasterType, width, height, depth, format))
        {
            VnImageDestroy(image);
            RecordError(_vnerror(vnERRORIMAGEFORMAT));
            return nullptr;
        }
    }
    if (image->width == *width && image->height == *height)
        return image;
    VnImage *source = image;
    if (image->depth != 32)
    {
        // The resampler averages colours, and palette indices cannot be averaged, so they are
        // expanded first.
        source = To32Bit(image);
        if (!source)
        {
            VnImageDestroy(image);
            return nullptr;
        }
    }
    VnImage *resampled = VnImageCreateResample(source, *width, *height);
    // Kept because the image is destroyed before its depth is needed again.
    const VnInt32 sourceDepth = image->depth;
    // For a 32-bit image source is the image itself, and destroying both would free it twice.
    if (source != image)
        VnImageDestroy(source);
    VnImageDestroy(image);
    if (!resampled)
        return nullptr;
    // Resampling left a 32-bit image, so one that came with a palette is brought back to its old
    // depth and still suits the raster format chosen for it.
    if (sourceDepth == 4 || sourceDepth == 8)
    {
        VnRGBA palette[256];
        VnImage *one[1] = {resampled};
        if (!CommonPalette(palette, nullptr, one, 1, sourceDepth))
        {
            VnImageDestroy(one[0]);
            return nullptr;
        }
        resampled = one[0];
    }
    return resampled;
}

void BuildLevelNames(TextureModule *m, char *nameBuffer, char *maskBuffer, const char *name,
                     const char *mask, VnUInt8 level, VnInt32 rasterType)
{
    // Starts from the plain names on each call, so suffixes do not pile up from level to level.
    CopyPath(nameBuffer, name);
    CopyPath(maskBuffer, mask);
    if (m->mipmapName)
        m->mipmapName(nameBuffer, maskBuffer, level, rasterType);
}

// Takes the raster over: it ends up in the texture or, when no texture can be made, is destroyed
// here. Callers must not touch it after a null result.
VnTexture *MakeTexture(VnRaster *raster, const char *name, const char *mask)
{
    VnTexture *texture = VnTextureCreate(raster);
    if (!texture)
    {
        VnRasterDestroy(raster);
        return nullptr;
    }
    VnTextureSetName(texture, name);
    VnTextureSetMaskName(texture, mask ? mask : "");
    return texture;
}

// Gives a single image the palette of a palettised raster, or gamma-corrects
// it, then converts it into the raster. The image is destroyed.
bool SetRasterFromSingleImage(VnRaster *raster, VnImage *image)
{
    if (IsPalettised(raster))
    {
        VnRGBA palette[256];
        VnImage *one[1] = {image};
        const bool ok = CommonPalette(palette, nullptr, one, 1, PaletteBits(raster));
        // Matching may have replaced the image and destroyed the old one, so the pointer is
        // fetched again from the array before any use, on failure too.
        image = one[0];
        if (!ok)
        {
            VnImageDestroy(image);
            return false;
        }
    }
    // Gamma comes after the palette match and applies on both paths. The raster is left to the
    // caller even when the conversion fails.
    VnImageGammaCorrect(image);
    const bool ok = VnRasterSetFromImage(raster, image) != nullptr;
    VnImageDestroy(image);
    return ok;
}

// Null entries are skipped, so an array that is partly filled or already consumed can be passed.
void DestroyImages(VnImage **images, VnInt32 count)
{
    for (VnInt32 i = 0; i < count; ++i)
        if (images[i])
            VnImageDestroy(images[i]);
}

// Locks a level only to learn its size.
bool LevelSize(VnRaster *raster, VnInt32 level, VnInt32 *width, VnInt32 *height)
{
    // Width and height describe the chosen level only while the lock is held, so they are read
    // before the unlock. On failure the outputs are not written.
    if (!VnRasterLock(raster, static_cast<VnUInt8>(level), vnRASTERLOCKWRITE | 4))
        return false;
    *width = VnRasterGetWidth(raster);
    *height = VnRasterGetHeight(raster);
    VnRasterUnlock(raster);
    return true;
}

// Converts each level image into its level; destroys the images.
bool SetLevelsFromImages(VnRaster *raster, VnImage **images, VnInt32 count)
{
    bool ok = true;
    for (VnInt32 level = 0; level < count; ++level)
    {
        // The lock selects which level the conversion writes. After the first failure no more
        // levels are written, but the loop runs on to destroy the remaining images.
        if (ok && VnRasterLock(raster, static_cast<VnUInt8>(level), vnRASTERLOCKWRITE | 4))
        {
            ok = VnRasterSetFromImage(raster, images[level]) != nullptr;
            VnRasterUnlock(raster);
        }
        else
            ok = false;
        VnImageDestroy(images[level]);
        // Nulled so that the caller's own cleanup after a failure does not destroy the image
        // twice.
        images[level] = nullptr;
    }
    return ok;
}

// Gives level images a common palette for a palettised raster, or
// gamma-corrects each of them.
bool PrepareLevelImages(VnRaster *raster, VnImage **images, VnInt32 count)
{
    if (!IsPalettised(raster))
    {
        for (VnInt32 i = 0; i < count; ++i)
            VnImageGammaCorrect(images[i]);
        return true;
    }
    VnRGBA palette[256];
    if (!CommonPalette(palette, nullptr, images, count, PaletteBits(raster)))
        return false;
    // The levels share one palette, and only a write of level 0 carries it to the device, so
    // correcting the first image is enough.
    VnImageGammaCorrect(images[0]);
    return true;
}

VnTexture *MipmappedRead(TextureModule *m, const char *name, const char *mask)
{
    VnInt32 rasterType = vnRASTERTYPETEXTURE | vnRASTERFORMATMIPMAP;
    if (m->autoMipmapping)
        rasterType |= vnRASTERFORMATAUTOMIPMAP;
    char nameBuffer[vnTEXTUREPATHLENGTH];
    char maskBuffer[vnTEXTUREPATHLENGTH];
    BuildLevelNames(m, nameBuffer, maskBuffer, name, mask, 0, rasterType);
    VnInt32 width = 0, height = 0, depth = 0, format = 0;
    // A size of 0 makes ImageRead choose the raster's size, depth and format, which the creation
    // below uses.
    VnImage *base = ImageRead(nameBuffer, maskBuffer, rasterType, &width, &height, &depth, &format);
    if (!base)
        return nullptr;
    VnRaster *raster = VnRasterCreate(width, height, depth, format);
    if (!raster)
    {
        VnImageDestroy(base);
        return nullptr;
    }
    const VnInt32 rasterFormat = VnRasterGetFormat(raster);
    const bool mipmaps = (rasterFormat & vnRASTERFORMATMIPMAP) != 0;
    // The raster's own format decides, not the format asked for: a raster without mip levels, or
    // one with automatic ones, needs the base image alone.
    if (!mipmaps || (rasterFormat & vnRASTERFORMATAUTOMIPMAP))
    {
        if (!SetRasterFromSingleImage(raster, base))
        {
            VnRasterDestroy(raster);
            return nullptr;
        }
        return MakeTexture(raster, name, mask);
    }
    VnInt32 levels = VnRasterGetNumLevels(raster);
    // A failed query returns -1 and is treated as one level, and the upper limit keeps the loops
    // inside the images array.
    if (levels < 1)
        levels = 1;
    if (levels > kMaxLevels)
        levels = kMaxLevels;
    // The other slots start as null, and the test in the loop relies on this to notice a level
    // that could not be read.
    VnImage *images[kMaxLevels] = {base};
    for (VnInt32 level = 1; level < levels; ++level)
    {
        BuildLevelNames(m, nameBuffer, maskBuffer, name, mask, static_cast<VnUInt8>(level),
                        rasterType);
        // The level's size is not zero, so ImageRead resizes to it instead of asking for a format.
        // If level 2 of a 64 by 64 raster is 16 by 16, the file for that level is brought to 16 by
        // 16 whatever its own size.
        VnInt32 w = 0, h = 0, d = depth, f = format;
        if (LevelSize(raster, level, &w, &h))
            images[level] = ImageRead(nameBuffer, maskBuffer, rasterType, &w, &h, &d, &f);
        if (!images[level])
        {
            // Frees slots 0 to level - 1, the ones filled so far. A missing level fails the whole
            // read, and no texture with gaps is made.
            DestroyImages(images, level);
            VnRasterDestroy(raster);
            return nullptr;
        }
    }
    // If preparing fails, the array still owns its images; if setting the levels fails, they are
    // already destroyed and nulled. The cleanup below handles both.
    if (!PrepareLevelImages(raster, images, levels) || !SetLevelsFromImages(raster, images, levels))
    {
        DestroyImages(images, levels);
        VnRasterDestroy(raster);
        return nullptr;
    }
    return MakeTexture(raster, name, mask);
}
} // namespace

VnTexture *_vnTextureDefaultRead(const char *name, const char *maskName)
{
    TextureModule *m = Module();
    if (!m || !name)
        return nullptr;
    if (m->mipmapping)
        return MipmappedRead(m, name, maskName);
    char nameBuffer[vnTEXTUREPATHLENGTH];
    char maskBuffer[vnTEXTUREPATHLENGTH];
    // Level 0 goes through the naming callback too. The default one leaves the names alone, but an
    // installed one may change them.
    BuildLevelNames(m, nameBuffer, maskBuffer, name, maskName, 0, vnRASTERTYPETEXTURE);
    VnInt32 width = 0, height = 0, depth = 0, format = 0;
    VnImage *image =
        ImageRead(nameBuffer, maskBuffer, vnRASTERTYPETEXTURE, &width, &height, &depth, &format);
    if (!image)
        return nullptr;
    VnRaster *raster = VnRasterCreate(width, height, depth, format);
    if (!raster)
    {
        VnImageDestroy(image);
        return nullptr;
    }
    // The image is gone after this call on success and on failure, so only the raster is left to
    // clean up.
    if (!SetRasterFromSingleImage(raster, image))
    {
        VnRasterDestroy(raster);
        return nullptr;
    }
    return MakeTexture(raster, name, maskName);
}

namespace
{
// A 32-bit copy of the image, or of the raster's level 0 when none is given.
VnImage *GeneratorBase(VnRaster *raster, const VnImage *image)
{
    // A copy is needed because the generator may replace its base by a palettised version and
    // destroys it at the end, while the caller keeps the image passed in.
    if (image)
        return To32Bit(image);
    return _vnImageCreateFromRaster(raster);
}

// images[level] for levels 1..levels-1: the base resampled to each level's
// size. False when a level cannot be locked or resampled.
bool ResampleLevels(VnRaster *raster, const VnImage *base, VnImage **images, VnInt32 levels)
{
    for (VnInt32 level = 1; level < levels; ++level)
    {
        // Locking for reading makes the raster report the level's size. The unlock comes before
        // the result is tested, so a failed resample leaves no lock behind; images made so far
        // stay in the array for the caller.
        if (!VnRasterLock(raster, static_cast<VnUInt8>(level), vnRASTERLOCKREAD))
            return false;
        images[level] = VnImageCreateResample(base, VnRasterGetWidth(raster), VnRasterGetHeight(raster));
        VnRasterUnlock(raster);
        if (!images[level])
            return false;
    }
    return true;
}
} // namespace

// The palette of a palettised raster belongs to all its levels and only a
// write of level 0 brings it to the device. So the base takes part in the
// common palette too and level 0 is written again with it: otherwise the
// generated levels would index a palette that was never uploaded.
VnBool _vnTextureDefaultMipmapGenerator(VnRaster *raster, VnImage *image)
{
    VnImage *base = GeneratorBase(raster, image);
    if (!base)
        return 0;
    // The automatic mipmap bit, 0x1000 in the creation flags and 0x10 in this byte, is cleared
    // while the levels are locked and written. There must be no return between here and the line
    // that restores the saved byte.
    const VnUInt8 savedFormat = raster->format;
    raster->format = static_cast<VnUInt8>(raster->format & ~(vnRASTERFORMATAUTOMIPMAP >> 8));
    VnInt32 levels = VnRasterGetNumLevels(raster);
    if (levels > kMaxLevels)
        levels = kMaxLevels;
    if (levels < 1)
        levels = 1;
    VnImage *images[kMaxLevels] = {};
    // From here on the array owns the base, and DestroyImages frees it with the other levels.
    images[0] = base;
    const bool palettised = IsPalettised(raster);
    bool ok = ResampleLevels(raster, base, images, levels);
    if (ok && levels > 1)
    {
        if (palettised)
        {
            VnRGBA palette[256];
            ok = CommonPalette(palette, nullptr, images, levels, PaletteBits(raster));
        }
        else
        {
            // Starts at 1 because without a palette level 0 is not written again.
            for (VnInt32 i = 1; i < levels; ++i)
                VnImageGammaCorrect(images[i]);
        }
    }
    // Level 0 already holds the base unless it was matched to the new palette.
    const VnInt32 first = palettised && levels > 1 ? 0 : 1;
    // With a single level the loop writes nothing and the call succeeds. The test of ok also skips
    // it when resampling or matching failed.
    for (VnInt32 level = first; ok && level < levels; ++level)
    {
        if (!VnRasterLock(raster, static_cast<VnUInt8>(level), vnRASTERLOCKWRITE | 4))
        {
            ok = false;
            break;
        }
        ok = VnRasterSetFromImage(raster, images[level]) != nullptr;
        VnRasterUnlock(raster);
    }
    DestroyImages(images, levels);
    // Put back on success and on failure, so the raster keeps the format it came with.
    raster->format = savedFormat;
    return ok;
}

// ---- Module ------------------------------------------------------------------------

VnInt32 _vnTextureModuleGetBlockSize()
{
    return static_cast<VnInt32>(sizeof(TextureModule));
}

void *_vnTextureModuleOpen(void *instance, VnInt32 offset, VnInt32)
{
    // The address is computed from the arguments because Module() answers null until the open
    // count is raised.
    auto *m = reinterpret_cast<TextureModule *>(static_cast<VnUInt8 *>(instance) + offset);
    std::memset(static_cast<void *>(m), 0, sizeof(*m));
    vnLinkListInitialize(&m->texDictList);
    // Record sizes are fixed here from the registries, extension blocks included.
    m->textureFreeList = VnFreeListCreateAndPreallocate(textureTKList.sizeOfStruct, 128, 4, 1,
                                                        nullptr, kHintTextureList);
    m->dictFreeList =
        VnFreeListCreateAndPreallocate(texDictTKList.sizeOfStruct, 5, 4, 1, nullptr, kHintDictList);
    // Either list may be the one that failed, so each is tested before it is destroyed.
    if (!m->textureFreeList || !m->dictFreeList)
    {
        if (m->textureFreeList)
            VnFreeListDestroy(m->textureFreeList);
        if (m->dictFreeList)
            VnFreeListDestroy(m->dictFreeList);
        m->textureFreeList = m->dictFreeList = nullptr;
        return nullptr;
    }
    m->readCallBack = _vnTextureDefaultRead;
    m->findCallBack = _vnTextureDefaultFind;
    m->mipmapGenerator = _vnTextureDefaultMipmapGenerator;
    m->mipmapName = _vnTextureDefaultMipmapName;
    // The offset and the count must be set before VnTexDictionaryCreate, which finds the block
    // through Module() and would otherwise report that the module is not started.
    moduleOffset = offset;
    ++openCount;
    m->defaultDict = VnTexDictionaryCreate();
    m->currentTexDict = m->defaultDict;
    if (!m->defaultDict)
    {
        // Takes the count back so that Module() answers null again before the lists are destroyed.
        --openCount;
        VnFreeListDestroy(m->textureFreeList);
        VnFreeListDestroy(m->dictFreeList);
        return nullptr;
    }
    return instance;
}

void *_vnTextureModuleClose(void *instance, VnInt32 offset, VnInt32)
{
    auto *m = reinterpret_cast<TextureModule *>(static_cast<VnUInt8 *>(instance) + offset);
    // The default dictionary goes first: its destruction returns records to both free lists and
    // needs the module to count as open. The pointer is null if the application destroyed it
    // earlier.
    if (m->defaultDict)
        VnTexDictionaryDestroy(m->defaultDict);
    if (m->scratch)
        vnFree(m->scratch);
    m->scratch = nullptr;
    if (m->textureFreeList)
        VnFreeListDestroy(m->textureFreeList);
    if (m->dictFreeList)
        VnFreeListDestroy(m->dictFreeList);
    m->textureFreeList = m->dictFreeList = nullptr;
    m->currentTexDict = nullptr;
    // Lowered last, because the steps above still reach the block through Module().
    --openCount;
    return instance;
}

VnInt32 _vnTextureModuleGetOpenCount()
{
    return openCount;
}
