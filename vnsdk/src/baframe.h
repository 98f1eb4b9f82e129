// Frames: the nodes of the transformation hierarchy, the dirty-frame list
// and its one-pass synchronisation, frame-attached objects, and the frame
// list of a clump stream.
#pragma once

#include "vnsdk/src/plcore/bamatrix.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/src/plcore/batkreg.h"

// Header of every engine object.
struct VnObject
{
    VnUInt8 type;
    VnUInt8 subType;
    VnUInt8 flags;
    VnUInt8 privateFlags;
    void *parent;
};

constexpr VnUInt8 vnFRAMETYPE = 0;

struct VnObjectHasFrame;
typedef VnObjectHasFrame *(*VnObjectHasFrameSyncFunction)(VnObjectHasFrame *object);

// Header of atomics, lights and cameras: the parent is the frame.
struct VnObjectHasFrame
{
    VnObject object;
    VnLLLink lFrame;
    VnObjectHasFrameSyncFunction sync;
};

struct VnFrame
{
    VnObject object;
    VnLLLink inDirtyListLink;
    VnMatrix modelling;
    VnMatrix ltm;  // world matrix
    VnLinkList objectList;
    VnFrame *child;
    VnFrame *next;
    VnFrame *root;
};

// Private flags of a frame.
constexpr VnUInt8 vnFRAMEHIERARCHYSYNCLTM = 0x01;  // root: rebuild world matrices
constexpr VnUInt8 vnFRAMEHIERARCHYSYNCOBJ = 0x02;  // root: synchronise objects
constexpr VnUInt8 vnFRAMESUBTREESYNCLTM = 0x04;    // this frame's modelling matrix changed
constexpr VnUInt8 vnFRAMESUBTREESYNCOBJ = 0x08;    // this frame's objects need a sync
constexpr VnUInt8 vnFRAMEHIERARCHYSYNC = 0x03;

// The frames of a clump in file order.
struct VnFrameList
{
    VnFrame **frames;
    VnInt32 count;
};

// The frame module's block in the engine instance.
struct VnFrameGlobals
{
    VnFreeList *frameFreeList;
};

typedef VnFrame *(*VnFrameCallBack)(VnFrame *frame, void *data);

extern VnPluginRegistry frameTKList;

inline VnFrame *VnFrameGetParent(const VnFrame *frame) { return static_cast<VnFrame *>(frame->object.parent); }
inline VnMatrix *VnFrameGetMatrix(VnFrame *frame) { return &frame->modelling; }
inline VnFrame *VnFrameGetRoot(const VnFrame *frame) { return frame->root; }

VnFrame *VnFrameCreate();
VnBool VnFrameDestroy(VnFrame *frame);
VnBool VnFrameDestroyHierarchy(VnFrame *frame);
VnFrame *VnFrameUpdateObjects(VnFrame *frame);
VnMatrix *VnFrameGetWorldMatrix(VnFrame *frame);
VnFrame *VnFrameAddChild(VnFrame *parent, VnFrame *child);
VnFrame *VnFrameRemoveChild(VnFrame *child);
VnFrame *VnFrameForAllChildren(VnFrame *frame, VnFrameCallBack callback, void *data);
VnFrame *VnFrameCloneHierarchy(VnFrame *frame);
VnFrame *_vnFrameSetHierarchyRoot(VnFrame *frame);
VnUInt32 VnFrameDirty(const VnFrame *frame);
VnBool _vnFrameSyncDirty();

void _vnObjectHasFrameSetFrame(void *object, VnFrame *frame);
void _vnObjectHasFrameReleaseFrame(void *object);

VnInt32 VnFrameRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                              VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB);
VnInt32 VnFrameRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                    VnPluginDataChunkWriteCallBack writeCB,
                                    VnPluginDataChunkGetSizeCallBack getSizeCB);
VnInt32 VnFrameGetPluginOffset(VnUInt32 pluginID);

// Frame lists. The reader starts after the frame-list chunk header.
VnFrameList *_vnFrameListStreamRead(VnStream *stream, VnFrameList *list);
VnFrameList *_vnFrameListDeinitialize(VnFrameList *list);
// Collects `root` and everything below it, every parent before its children.
VnFrameList *_vnFrameListInitialize(VnFrameList *list, VnFrame *root);
// Writes the whole frame-list chunk (header included).
const VnFrameList *_vnFrameListStreamWrite(const VnFrameList *list, VnStream *stream);
// Bytes of the frame-list chunk's body (callers add 12 for its header).
VnUInt32 _vnFrameListStreamGetSize(const VnFrameList *list);

// Takes a root off the dirty-frame list (when it is on it) and clears its
// bits 0-1.
void _vnFrameDirtyListRemove(VnFrame *root);
