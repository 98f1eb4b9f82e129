// Plug-in registries: one per object type. Each hands out the offsets of the
// data blocks that plug-ins (and engine modules) append behind an object's
// core, and constructs, destroys and copies those blocks with the object.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VnStream;

typedef void *(*VnPluginObjectConstructor)(void *object, VnInt32 offsetInObject, VnInt32 sizeInObject);
typedef void *(*VnPluginObjectDestructor)(void *object, VnInt32 offsetInObject, VnInt32 sizeInObject);
typedef void *(*VnPluginObjectCopy)(void *dstObject, const void *srcObject, VnInt32 offsetInObject,
                                    VnInt32 sizeInObject);
typedef VnStream *(*VnPluginDataChunkReadCallBack)(VnStream *stream, VnInt32 binaryLength, void *object,
                                                   VnInt32 offsetInObject, VnInt32 sizeInObject);
typedef VnStream *(*VnPluginDataChunkWriteCallBack)(VnStream *stream, VnInt32 binaryLength,
                                                    const void *object, VnInt32 offsetInObject,
                                                    VnInt32 sizeInObject);
typedef VnInt32 (*VnPluginDataChunkGetSizeCallBack)(const void *object, VnInt32 offsetInObject,
                                                    VnInt32 sizeInObject);
typedef VnBool (*VnPluginDataChunkAlwaysCallBack)(void *object, VnInt32 offsetInObject,
                                                  VnInt32 sizeInObject);
typedef VnInt32 (*VnPluginDataChunkRightsCallBack)(void *object, VnInt32 offsetInObject,
                                                   VnInt32 sizeInObject, VnUInt32 extraData);

struct VnPluginRegistry;

struct VnPluginRegEntry
{
    VnInt32 offset;
    VnInt32 size;          // as requested
    VnUInt32 pluginID;
    VnPluginDataChunkReadCallBack readCB;
    VnPluginDataChunkWriteCallBack writeCB;
    VnPluginDataChunkGetSizeCallBack getSizeCB;
    VnPluginDataChunkAlwaysCallBack alwaysCB;
    VnPluginDataChunkRightsCallBack rightsCB;
    VnPluginObjectConstructor constructCB;
    VnPluginObjectDestructor destructCB;
    VnPluginObjectCopy copyCB;
    VnPluginRegEntry *nextRegEntry;
    VnPluginRegEntry *prevRegEntry;
    VnPluginRegistry *parentRegistry;
};

// One static record per object type; initialise as
//   VnPluginRegistry reg = {sizeof(Core), sizeof(Core), 0, nullptr, nullptr};
struct VnPluginRegistry
{
    VnInt32 sizeOfStruct;     // object size: core plus every block
    VnInt32 origSizeOfStruct; // core size
    VnInt32 maxSizeOfStruct;  // 0 = no limit
    VnPluginRegEntry *firstRegEntry;
    VnPluginRegEntry *lastRegEntry;
};

// Blocks are placed at multiples of this (pointer alignment; 64-bit program).
constexpr VnInt32 vnPLUGINBLOCKALIGN = static_cast<VnInt32>(alignof(void *));

VnInt32 _vnPluginRegistryOpen();
VnInt32 _vnPluginRegistryClose();
VnBool _vnPluginRegistryIsOpen();

VnInt32 _vnPluginRegistryAddPlugin(VnPluginRegistry *reg, VnInt32 size, VnUInt32 pluginID,
                                   VnPluginObjectConstructor constructCB,
                                   VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB);
// The entry of that plug-in id, or null.
VnPluginRegEntry *_vnPluginRegistryFindEntry(const VnPluginRegistry *reg, VnUInt32 pluginID);
VnInt32 _vnPluginRegistryGetPluginOffset(const VnPluginRegistry *reg, VnUInt32 pluginID);
const VnPluginRegistry *_vnPluginRegistryInitObject(const VnPluginRegistry *reg, void *object);
const VnPluginRegistry *_vnPluginRegistryDeInitObject(const VnPluginRegistry *reg, void *object);
const VnPluginRegistry *_vnPluginRegistryCopyObject(const VnPluginRegistry *reg, void *dstObject,
                                                    const void *srcObject);
VnInt32 _vnPluginRegistryAddPluginStream(VnPluginRegistry *reg, VnUInt32 pluginID,
                                         VnPluginDataChunkReadCallBack readCB,
                                         VnPluginDataChunkWriteCallBack writeCB,
                                         VnPluginDataChunkGetSizeCallBack getSizeCB);
VnInt32 _vnPluginRegistryAddPluginStreamAlwaysCallBack(VnPluginRegistry *reg, VnUInt32 pluginID,
                                                       VnPluginDataChunkAlwaysCallBack alwaysCB);
VnInt32 _vnPluginRegistryAddPluginStreamRightsCallBack(VnPluginRegistry *reg, VnUInt32 pluginID,
                                                       VnPluginDataChunkRightsCallBack rightsCB);
