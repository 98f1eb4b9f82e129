// Frames: creation, destruction, the hierarchy and cloning.
#include "vnsdk/src/baframe.h"

#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/bamodules.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
constexpr VnUInt32 kListHint = 0x4000E;
constexpr VnUInt32 kFrameHint = 0x3000E;

VnInt32 moduleOffset = 0;
VnInt32 openCount = 0;

VnFreeList *FreeList()
{
    // Without an open module the offset means nothing, so the count is tested before the block is
    // read.
    return openCount ? VnEngineGetModuleData<VnFrameGlobals>(moduleOffset)->frameFreeList : nullptr;
}

VnFrame *Allocate()
{
    // Null has two causes: the module is not open, which is recorded here, or the free list could
    // not supply a frame. The memory comes back uncleared, so callers wipe it.
    VnFreeList *list = FreeList();
    if (!list)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORNOTSTARTED));
        return nullptr;
    }
    return static_cast<VnFrame *>(vnFreeListAlloc(list, kFrameHint));
}

void InitCore(VnFrame *f)
{
    // Clears the base frame only. Callers first clear sizeOfStruct bytes, which also covers the
    // plug-in data behind it.
    std::memset(static_cast<void *>(f), 0, sizeof *f);
    f->object.type = vnFRAMETYPE;
    vnLLLinkInitialize(&f->inDirtyListLink);
    VnMatrixSetIdentity(&f->modelling);
    VnMatrixSetIdentity(&f->ltm);
    vnLinkListInitialize(&f->objectList);
    f->root = f;
}

void SetRootBelow(VnFrame *frame, VnFrame *root)
{
    frame->root = root;
    // Visits the frame and everything below it but not its own siblings. The recursion goes as
    // deep as the tree.
    for (VnFrame *c = frame->child; c; c = c->next)
        SetRootBelow(c, root);
}

// Destructors, off the dirty list, back to the free list; the links of the
// hierarchy are the caller's business.
void Release(VnFrame *frame, bool constructed)
{
    // False is for a copy in CloneTree whose constructors have not run yet, so that no destructor
    // sees data that was never built.
    if (constructed)
        _vnPluginRegistryDeInitObject(&frameTKList, frame);
    _vnFrameDirtyListRemove(frame);
    vnFreeListFree(FreeList(), frame);
}

void DestroyTree(VnFrame *frame)
{
    VnFrame *c = frame->child;
    while (c)
    {
        // Read before the call, because DestroyTree hands c back to the free list.
        VnFrame *next = c->next;
        DestroyTree(c);
        c = next;
    }
    Release(frame, true);
}

void Unlink(VnFrame *child)
{
    VnFrame *parent = VnFrameGetParent(child);
    // The frame must have a parent. Walking the address of each link spares a special case for the
    // first child: with children A, B, C, removing B stops at A's next, which then receives C,
    // while removing A changes the parent's child field.
    VnFrame **link = &parent->child;
    while (*link && *link != child)
        link = &(*link)->next;
    if (*link)
        *link = child->next;
    child->object.parent = nullptr;
    child->next = nullptr;
}

VnFrame *CloneTree(VnFrame *src, VnFrame *top)
{
    VnFrame *copy = Allocate();
    if (!copy)
        return nullptr;
    std::memset(static_cast<void *>(copy), 0, static_cast<size_t>(frameTKList.sizeOfStruct));
    InitCore(copy);
    // These four bytes are type, subType, flags and privateFlags. The parent pointer behind them
    // stays null until the copy is linked.
    std::memcpy(&copy->object, &src->object, 4);
    copy->modelling = src->modelling;
    copy->root = top ? top : copy;
    // The source's root field now leads to its copy, so code that holds a source frame can find
    // the matching new one.
    src->root = copy;
    for (VnFrame *c = src->child; c; c = c->next)
    {
        VnFrame *cc = CloneTree(c, copy->root);
        if (!cc)
        {
            // Finished children have been constructed, so they get the full DestroyTree. This copy
            // has not, so it is released without destructors.
            for (VnFrame *done = copy->child; done;)
            {
                VnFrame *next = done->next;
                DestroyTree(done);
                done = next;
            }
            Release(copy, false);
            return nullptr;
        }
        // Each copy goes first: the copies' order is the reverse of the source's.
        cc->object.parent = copy;
        cc->next = copy->child;
        copy->child = cc;
    }
    // Runs after the loop, so plug-in data is built and copied for the children before their
    // parent.
    _vnPluginRegistryInitObject(&frameTKList, copy);
    _vnPluginRegistryCopyObject(&frameTKList, copy, src);
    return copy;
}
} // namespace

VnPluginRegistry frameTKList = {sizeof(VnFrame), sizeof(VnFrame), 0, nullptr, nullptr};

VnInt32 _vnFrameModuleGetBlockSize() { return static_cast<VnInt32>(sizeof(VnFrameGlobals)); }

void *_vnFrameModuleOpen(void *instance, VnInt32 offset, VnInt32)
{
    VnFrameGlobals *g = reinterpret_cast<VnFrameGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
    // The element size is fixed here, so frame plug-ins must be registered before the engine
    // starts.
    g->frameFreeList = VnFreeListCreateAndPreallocate(frameTKList.sizeOfStruct, 50, 4, 1, nullptr, kListHint);
    if (!g->frameFreeList)
        return nullptr;
    vnLinkListInitialize(&static_cast<VnEngineInstance *>(instance)->dirtyFrameList);
    // Set only after the list exists, so that a failed open leaves FreeList answering null.
    moduleOffset = offset;
    ++openCount;
    return instance;
}

void *_vnFrameModuleClose(void *instance, VnInt32 offset, VnInt32)
{
    VnFrameGlobals *g = reinterpret_cast<VnFrameGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
    if (g->frameFreeList)
        VnFreeListDestroy(g->frameFreeList);
    g->frameFreeList = nullptr;
    // The list may still link frames whose memory went with the free list, so it is emptied.
    vnLinkListInitialize(&static_cast<VnEngineInstance *>(instance)->dirtyFrameList);
    if (openCount > 0)
        --openCount;
    return instance;
}

VnFrame *VnFrameCreate()
{
    VnFrame *frame = Allocate();
    if (!frame)
        return nullptr;
    std::memset(static_cast<void *>(frame), 0, static_cast<size_t>(frameTKList.sizeOfStruct));
    InitCore(frame);
    // A failing constructor has undone the others; the frame still serves.
    _vnPluginRegistryInitObject(&frameTKList, frame);
    return frame;
}

void _vnFrameDirtyListRemove(VnFrame *root)
{
    // The link is tested because a frame that is not on the list has no neighbours to join. Only
    // the two hierarchy bits go: flags of 0x0F become 0x0C.
    if (vnLLLinkAttached(&root->inDirtyListLink))
        vnLLLinkDelete(&root->inDirtyListLink);
    root->object.privateFlags &= static_cast<VnUInt8>(~vnFRAMEHIERARCHYSYNC);
}

VnBool VnFrameDestroy(VnFrame *frame)
{
    if (!frame)
        return 1;
    // Destructors run while the frame is still linked to its parent and children.
    _vnPluginRegistryDeInitObject(&frameTKList, frame);
    if (VnFrameGetParent(frame))
        VnFrameRemoveChild(frame);
    // Has to follow VnFrameRemoveChild, whose VnFrameUpdateObjects call can mark the frame dirty
    // again. A freed frame must not stay on the list.
    _vnFrameDirtyListRemove(frame);
    VnFrame *c = frame->child;
    while (c)
    {
        VnFrame *next = c->next;
        // Cleared first, so that _vnFrameSetHierarchyRoot makes each child the root of its own
        // tree.
        c->object.parent = nullptr;
        c->next = nullptr;
        _vnFrameSetHierarchyRoot(c);
        // Its world matrix no longer has a parent: rebuild it at the next pass.
        VnFrameUpdateObjects(c);
        c = next;
    }
    vnFreeListFree(FreeList(), frame);
    return 1;
}

VnBool VnFrameDestroyHierarchy(VnFrame *frame)
{
    if (frame)
        DestroyTree(frame);
    return 1;
}

VnFrame *VnFrameAddChild(VnFrame *parent, VnFrame *child)
{
    // The parent must not lie below the child: that would close a loop, and SetRootBelow would
    // never end.
    if (VnFrameGetParent(child))
        VnFrameRemoveChild(child);
    child->object.parent = parent;
    // New children go to the front: adding A and then B gives the order B, A.
    child->next = parent->child;
    parent->child = child;
    // The child stops being a root here, and the hierarchy flags belong to roots. Its new root
    // must be in place before VnFrameUpdateObjects is called.
    _vnFrameDirtyListRemove(child);
    SetRootBelow(child, parent->root);
    VnFrameUpdateObjects(child);
    return parent;
}

VnFrame *VnFrameRemoveChild(VnFrame *child)
{
    if (!VnFrameGetParent(child))
        return child;
    Unlink(child);
    SetRootBelow(child, child);
    VnFrameUpdateObjects(child);
    return child;
}

VnFrame *VnFrameForAllChildren(VnFrame *frame, VnFrameCallBack callback, void *data)
{
    VnFrame *c = frame->child;
    while (c)
    {
        // Saved first, so the callback may remove or destroy the frame it is given. A null result
        // ends the walk early, but the return value is the same. Only direct children are visited.
        VnFrame *next = c->next;
        if (!callback(c, data))
            break;
        c = next;
    }
    return frame;
}

VnFrame *_vnFrameSetHierarchyRoot(VnFrame *frame)
{
    const VnFrame *parent = VnFrameGetParent(frame);
    // Relies on the parent's own root being right, so a damaged tree is repaired from the top
    // down.
    SetRootBelow(frame, parent ? parent->root : frame);
    return frame;
}

VnFrame *VnFrameCloneHierarchy(VnFrame *frame)
{
    VnFrame *copy = CloneTree(frame, nullptr);
    if (!copy)
    {
        // The source frames' roots pointed at copies that are gone again.
        _vnFrameSetHierarchyRoot(frame);
        return nullptr;
    }
    // The flags came over from the source, but the copy's list link is fresh. Without this the
    // copy would claim to be on the dirty list when it is not.
    copy->object.privateFlags &= static_cast<VnUInt8>(~vnFRAMEHIERARCHYSYNC);
    VnFrameUpdateObjects(copy);
    return copy;
}

// Answers for the whole hierarchy, since the bits are read from the root. A frame with only its
// own subtree bits set still gives 0 if the root's bits 0x03 are clear.
VnUInt32 VnFrameDirty(const VnFrame *frame) { return frame->root->object.privateFlags & vnFRAMEHIERARCHYSYNC; }

VnInt32 VnFrameRegisterPlugin(VnInt32 size, VnUInt32 pluginID, VnPluginObjectConstructor constructCB,
                              VnPluginObjectDestructor destructCB, VnPluginObjectCopy copyCB)
{
    return _vnPluginRegistryAddPlugin(&frameTKList, size, pluginID, constructCB, destructCB, copyCB);
}

VnInt32 VnFrameRegisterPluginStream(VnUInt32 pluginID, VnPluginDataChunkReadCallBack readCB,
                                    VnPluginDataChunkWriteCallBack writeCB,
                                    VnPluginDataChunkGetSizeCallBack getSizeCB)
{
    return _vnPluginRegistryAddPluginStream(&frameTKList, pluginID, readCB, writeCB, getSizeCB);
}

VnInt32 VnFrameGetPluginOffset(VnUInt32 pluginID) { return _vnPluginRegistryGetPluginOffset(&frameTKList, pluginID); }
