// The dirty-frame list and the one-pass synchronisation of hierarchies.
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baframe.h"

namespace
{
constexpr VnUInt8 kSubtreeBits = vnFRAMESUBTREESYNCLTM | vnFRAMESUBTREESYNCOBJ;

VnFrame *RootOfDirtyLink(VnLLLink *link) { return vnLLLinkGetData<VnFrame>(link, offsetof(VnFrame, inDirtyListLink)); }

void SyncObjects(VnFrame *frame)
{
    VnLLLink *end = vnLinkListGetTerminator(&frame->objectList);
    VnLLLink *link = vnLinkListGetFirstLLLink(&frame->objectList);
    while (link != end)
    {
        VnLLLink *next = link->next;
        VnObjectHasFrame *object = vnLLLinkGetData<VnObjectHasFrame>(link, offsetof(VnObjectHasFrame, lFrame));
        if (object->sync)
            object->sync(object);
        link = next;
    }
}

void ClearBits(VnFrame *frame, VnUInt8 bits) { frame->object.privateFlags &= static_cast<VnUInt8>(~bits); }

// Rebuilds world matrices below `parent` where a modelling matrix changed
// (bit 2 here or inherited from above).
void SyncChildren(VnFrame *parent, VnUInt8 inherited, bool objects)
{
    for (VnFrame *c = parent->child; c; c = c->next)
    {
        const VnUInt8 f = static_cast<VnUInt8>(c->object.privateFlags | inherited);
        if (f & vnFRAMESUBTREESYNCLTM)
            VnMatrixMultiply(&c->ltm, &c->modelling, &parent->ltm);
        if (objects)
        {
            SyncObjects(c);
            ClearBits(c, kSubtreeBits);
        }
        else
            ClearBits(c, vnFRAMESUBTREESYNCLTM);
        SyncChildren(c, static_cast<VnUInt8>(f & vnFRAMESUBTREESYNCLTM), objects);
    }
}

void SyncObjectsBelow(VnFrame *parent)
{
    for (VnFrame *c = parent->child; c; c = c->next)
    {
        SyncObjects(c);
        ClearBits(c, vnFRAMESUBTREESYNCOBJ);
        SyncObjectsBelow(c);
    }
}

void RebuildRootWorld(VnFrame *root)
{
    if (root->object.privateFlags & vnFRAMESUBTREESYNCLTM)
        root->ltm = root->modelling;
}

void SyncRoot(VnFrame *root)
{
    const VnUInt8 flags = root->object.privateFlags;
    if (flags & vnFRAMEHIERARCHYSYNCLTM)
    {
        RebuildRootWorld(root);
        SyncObjects(root);
        SyncChildren(root, static_cast<VnUInt8>(flags & vnFRAMESUBTREESYNCLTM), true);
    }
    else
    {
        SyncObjects(root);
        SyncObjectsBelow(root);
    }
    ClearBits(root, vnFRAMEHIERARCHYSYNC | kSubtreeBits);
}
} // namespace

VnFrame *VnFrameUpdateObjects(VnFrame *frame)
{
    VnFrame *root = frame->root;
    if (!(root->object.privateFlags & vnFRAMEHIERARCHYSYNC))
        vnLinkListAddLLLink(&vnInstance->dirtyFrameList, &root->inDirtyListLink);
    root->object.privateFlags |= vnFRAMEHIERARCHYSYNC;
    frame->object.privateFlags |= kSubtreeBits;
    return frame;
}

VnMatrix *VnFrameGetWorldMatrix(VnFrame *frame)
{
    VnFrame *root = frame->root;
    if (root->object.privateFlags & vnFRAMEHIERARCHYSYNCLTM)
    {
        RebuildRootWorld(root);
        SyncChildren(root, static_cast<VnUInt8>(root->object.privateFlags & vnFRAMESUBTREESYNCLTM), false);
        // Objects still wait for the next pass: the root keeps bit 1 and its
        // place on the list.
        ClearBits(root, vnFRAMEHIERARCHYSYNCLTM | vnFRAMESUBTREESYNCLTM);
        root->object.privateFlags |= vnFRAMEHIERARCHYSYNCOBJ;
    }
    return &frame->ltm;
}

VnBool _vnFrameSyncDirty()
{
    // Each root leaves the list before it is synchronised, so that a root a
    // sync callback marks meanwhile is kept (and handled in this pass).
    VnLinkList *list = &vnInstance->dirtyFrameList;
    while (!vnLinkListEmpty(list))
    {
        VnLLLink *link = vnLinkListGetFirstLLLink(list);
        vnLLLinkDelete(link);
        SyncRoot(RootOfDirtyLink(link));
    }
    return 1;
}
