// Textures and texture dictionaries. A texture names a raster and carries its
// sampling state; textures are reference counted and live in dictionaries.
// Materials ask for textures by name through VnTextureRead, which looks in
// the current dictionary (or every dictionary) and otherwise calls the
// replaceable read callback that builds the texture from image files, mip
// levels included. The texture and dictionary chunks are in babintex.
#pragma once

#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/batkreg.h"
#include "vnsdk/src/plcore/batypes.h"

struct VnImage;
struct VnRaster;
struct VnStream;

constexpr VnUInt8 vnTEXDICTIONARY = 6;
constexpr VnInt32 vnTEXTURENAMELENGTH = 32;
// Name buffers of the default read callback (mip suffixes and extensions).
constexpr VnInt32 vnTEXTUREPATHLENGTH = 256;

// Filter modes (render-state cache numbering); 3..6 use mip levels.
enum VnTextureFilterMode : VnUInt8
{
    vnFILTERNAFILTERMODE = 0,
    vnFILTERNEAREST = 1,
    vnFILTERLINEAR = 2,
    vnFILTERMIPNEAREST = 3,
    vnFILTERMIPLINEAR = 4,
    vnFILTERLINEARMIPNEAREST = 5,
    vnFILTERLINEARMIPLINEAR = 6,
};

// Addressing (low nibble U, high nibble V).
enum VnTextureAddressMode : VnUInt8
{
    vnTEXTUREADDRESSNATEXTUREADDRESS = 0,
    vnTEXTUREADDRESSWRAP = 1,
    vnTEXTUREADDRESSMIRROR = 2,
    vnTEXTUREADDRESSCLAMP = 3,
    vnTEXTUREADDRESSBORDER = 4,
};

struct VnTexDictionary;

struct VnTexture
{
    VnRaster *raster;
    VnTexDictionary *dict;
    VnLLLink lInDictionary;
    char name[vnTEXTURENAMELENGTH];
    char mask[vnTEXTURENAMELENGTH];
    VnUInt8 filterMode;
    VnUInt8 addressing; // low nibble U, high nibble V
    VnUInt8 pad[2];
    VnInt32 refCount;
};

struct VnTexDictionary
{
    VnObject object;
    VnLinkList texturesInDict; // newest first
    VnLLLink lInInstance;      // in the module's list, newest first
};

typedef VnTexture *(*VnTextureCallBackRead)(const char *name, const char *maskName);
typedef VnTexture *(*VnTextureCallBackFind)(const char *name);
typedef VnTexture *(*VnTextureCallBack)(VnTexture *texture, void *data);
typedef VnTexDictionary *(*VnTexDictionaryCallBack)(VnTexDictionary *dict, void *data);
typedef VnBool (*VnTextureCallBackMipmapGeneration)(VnRaster *raster, VnImage *image);
// name and mask are buffers of vnTEXTUREPATHLENGTH bytes.
typedef VnBool (*VnTextureCallBackMipmapName)(char *name, char *maskName, VnUInt8 mipLevel,
                                              VnInt32 format);

// Registries of the two object types.
extern VnPluginRegistry textureTKList;
extern VnPluginRegistry texDictTKList;

// ---- Dictionaries --------------------------------------------------------------
VnTexDictionary *VnTexDictionaryCreate();
VnBool VnTexDictionaryDestroy(VnTexDictionary *dict);
VnTexture *VnTexDictionaryAddTexture(VnTexDictionary *dict, VnTexture *texture);
// The texture leaves its dictionary (no reference is released).
VnTexture *VnTexDictionaryRemoveTexture(VnTexture *texture);
VnTexture *VnTexDictionaryFindNamedTexture(VnTexDictionary *dict, const char *name);
VnTexDictionary *VnTexDictionarySetCurrent(VnTexDictionary *dict);
VnTexDictionary *VnTexDictionaryGetCurrent();
const VnTexDictionary *VnTexDictionaryForAllTextures(const VnTexDictionary *dict,
                                                     VnTextureCallBack callback, void *data);
VnBool VnTexDictionaryForAllTexDictionaries(VnTexDictionaryCallBack callback, void *data);
VnTexDictionary *VnTexDictionaryStreamRead(VnStream *stream);
VnUInt32 VnTexDictionaryStreamGetSize(const VnTexDictionary *dict);
const VnTexDictionary *VnTexDictionaryStreamWrite(const VnTexDictionary *dict, VnStream *stream);

VnInt32 VnTexDictionaryRegisterPlugin(VnInt32 size, VnUInt32 pluginID,
                                      VnPluginObjectConstructor constructCB,
                                      VnPluginObjectDestructor destructCB,
                                      VnPluginObjectCopy copyCB);
VnInt32 VnTexDictionaryRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                            VnPluginDataChunkWriteCallBack writeCB,
                                            VnPluginDataChunkGetSizeCallBack getSizeCB);
VnInt32 VnTexDictionaryGetPluginOffset(VnUInt32 pluginID);

// ---- Textures --------------------------------------------------------------------
VnTexture *VnTextureCreate(VnRaster *raster);
VnBool VnTextureDestroy(VnTexture *texture);
VnTexture *VnTextureAddRef(VnTexture *texture);
VnTexture *VnTextureSetName(VnTexture *texture, const char *name);
VnTexture *VnTextureSetMaskName(VnTexture *texture, const char *maskName);
inline const char *VnTextureGetName(const VnTexture *texture)
{
    return texture->name;
}
inline const char *VnTextureGetMaskName(const VnTexture *texture)
{
    return texture->mask;
}
inline VnRaster *VnTextureGetRaster(const VnTexture *texture)
{
    return texture->raster;
}
VnTexture *VnTextureSetRaster(VnTexture *texture, VnRaster *raster);
inline VnTexDictionary *VnTextureGetDictionary(const VnTexture *texture)
{
    return texture->dict;
}
inline VnInt32 VnTextureGetRefCount(const VnTexture *texture)
{
    return texture->refCount;
}

inline VnTexture *VnTextureSetFilterMode(VnTexture *texture, VnUInt8 mode)
{
    texture->filterMode = mode;
    return texture;
}
inline VnUInt8 VnTextureGetFilterMode(const VnTexture *texture)
{
    return texture->filterMode;
}
inline VnTexture *VnTextureSetAddressing(VnTexture *texture, VnUInt8 mode)
{
    texture->addressing = static_cast<VnUInt8>((mode & 0xF) | ((mode & 0xF) << 4));
    return texture;
}
inline VnTexture *VnTextureSetAddressingU(VnTexture *texture, VnUInt8 mode)
{
    texture->addressing = static_cast<VnUInt8>((texture->addressing & 0xF0) | (mode & 0xF));
    return texture;
}
inline VnTexture *VnTextureSetAddressingV(VnTexture *texture, VnUInt8 mode)
{
    texture->addressing = static_cast<VnUInt8>((texture->addressing & 0x0F) | ((mode & 0xF) << 4));
    return texture;
}
inline VnUInt8 VnTextureGetAddressingU(const VnTexture *texture)
{
    return texture->addressing & 0xF;
}
inline VnUInt8 VnTextureGetAddressingV(const VnTexture *texture)
{
    return texture->addressing >> 4;
}

VnTexture *VnTextureRead(const char *name, const char *maskName);
VnBool VnTextureSetReadCallBack(VnTextureCallBackRead callback);
VnTextureCallBackRead VnTextureGetReadCallBack();
VnBool VnTextureSetFindCallBack(VnTextureCallBackFind callback);
VnTextureCallBackFind VnTextureGetFindCallBack();
VnBool VnTextureSetMipmapping(VnBool enable);
VnBool VnTextureGetMipmapping();
VnBool VnTextureSetAutoMipmapping(VnBool enable);
VnBool VnTextureGetAutoMipmapping();
VnBool VnTextureSetMipmapGenerationCallBack(VnTextureCallBackMipmapGeneration callback);
VnTextureCallBackMipmapGeneration VnTextureGetMipmapGenerationCallBack();
VnBool VnTextureSetMipmapNameCallBack(VnTextureCallBackMipmapName callback);
VnTextureCallBackMipmapName VnTextureGetMipmapNameCallBack();
VnBool VnTextureRasterGenerateMipmaps(VnRaster *raster, VnImage *image);

VnInt32 VnTextureRegisterPlugin(VnInt32 size, VnUInt32 pluginID,
                                VnPluginObjectConstructor constructCB,
                                VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB);
VnInt32 VnTextureRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                      VnPluginDataChunkWriteCallBack writeCB,
                                      VnPluginDataChunkGetSizeCallBack getSizeCB);
VnInt32 VnTextureGetPluginOffset(VnUInt32 pluginID);

VnUInt32 VnTextureStreamGetSize(const VnTexture *texture);
const VnTexture *VnTextureStreamWrite(const VnTexture *texture, VnStream *stream);
VnTexture *VnTextureStreamRead(VnStream *stream);

// ---- Defaults the callbacks start with ---------------------------------------------
VnTexture *_vnTextureDefaultRead(const char *name, const char *maskName);
VnTexture *_vnTextureDefaultFind(const char *name);
VnBool _vnTextureDefaultMipmapGenerator(VnRaster *raster, VnImage *image);
VnBool _vnTextureDefaultMipmapName(char *name, char *maskName, VnUInt8 mipLevel, VnInt32 format);

// Copies `source` into `dest` of `size` bytes, cut to size - 1 characters
// with 0x8000001E recorded when it does not fit; always terminated.
void _vnTextureCopyName(char *dest, size_t size, const char *source);

// ---- Module (engine module 0x408) ---------------------------------------------------
VnInt32 _vnTextureModuleGetBlockSize();
void *_vnTextureModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnTextureModuleClose(void *instance, VnInt32 offset, VnInt32 size);
VnInt32 _vnTextureModuleGetOpenCount();
