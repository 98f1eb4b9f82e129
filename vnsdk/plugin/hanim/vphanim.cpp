// The hierarchical-animation plug-in.
#include "vnsdk/plugin/hanim/vphanim.h"

#include <cstdint>
#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamemory.h"

namespace
{
constexpr VnUInt32 kHint = 0x3011E;
constexpr VnUInt32 kListHint = 0x4011E;
// Far above any scheme's interpolated keyframe; bounds what a few bytes of
// node records can make the reader allocate.
constexpr VnInt32 kMaxFileRoom = 1024;

// Set by VpHAnimPluginAttach. Ext adds it without a check, so no frame may go through Ext before
// that.
VnInt32 frameOffset = -1;
// Lives from Open to Close. While it is null, VpHAnimHierarchyCreate refuses to make hierarchies.
VnFreeList *hierarchyList = nullptr;

VpHAnimFrameExtension *Ext(const VnFrame *frame)
{
    return reinterpret_cast<VpHAnimFrameExtension *>(
        const_cast<VnUInt8 *>(reinterpret_cast<const VnUInt8 *>(frame)) + frameOffset);
}

// Streams count the two keyframe pointers of an interpolated keyframe at
// four bytes each; in memory they take eight and the room is a multiple of
// eight.
VnInt32 RoomFromFile(VnInt32 room)
{
    // A standard interpolated keyframe counts 36 bytes in a file: 36 + 8 + 7 = 51, rounded down to
    // 48. The reader limits the room to kMaxFileRoom first, so the sum cannot overflow.
    const VnInt32 native = (room + 8 + 7) & ~7;
    const VnInt32 least = static_cast<VnInt32>(sizeof(VtAnimInterpFrameHeader));
    return native < least ? least : native;
}
VnInt32 RoomToFile(VnInt32 room)
{
    // Takes off the eight bytes of wider pointers and four of rounding, so 48 is written as 36 and
    // comes back as 48.
    if (room >= 12 && room % 8 == 0)
        return room - 12;
    // A room that is not a multiple of eight has no rounding to take off: 44 also gives 36. The
    // result never goes below zero.
    return room >= 8 ? room - 8 : 0;
}

void *Open(void *instance, VnInt32, VnInt32)
{
    hierarchyList = VnFreeListCreateAndPreallocate(static_cast<VnInt32>(sizeof(VpHAnimHierarchy)),
                                                   128, 4, 1, nullptr, kListHint);
    if (!hierarchyList)
        return nullptr;
    // The scheme table is emptied when the toolkit closes; a table that
    // still has the scheme (the toolkit not attached) keeps it.
    if (!VtAnimGetInterpolatorInfo(vpHANIMSTDKEYFRAMETYPEID))
        VtAnimRegisterInterpolationScheme(_vpHAnimStdKeyFrameInfo());
    return instance;
}

void *Close(void *instance, VnInt32, VnInt32)
{
    if (hierarchyList)
        VnFreeListDestroy(hierarchyList);
    // The null pointer makes later creation fail with a not-started error instead of using a
    // destroyed list.
    hierarchyList = nullptr;
    return instance;
}

// An ID of -1 together with no hierarchy is the state for which GetSize reports no data.
void *Construct(void *object, VnInt32, VnInt32)
{
    *Ext(static_cast<VnFrame *>(object)) = {-1, nullptr};
    return object;
}

// Detaches the frame from its hierarchy and destroys the hierarchy only if this frame is its
// parentFrame. A frame that merely refers to it leaves the record alive.
void ReleaseFrom(VnFrame *frame)
{
    VpHAnimFrameExtension *ext = Ext(frame);
    VpHAnimHierarchy *h = ext->hierarchy;
    ext->hierarchy = nullptr;
    if (!h)
        return;
    // VpHAnimHierarchyUpdateMatrices writes through these pointers and skips null ones, so
    // clearing them keeps it from writing to frames that are going away.
    for (VnInt32 i = 0; i < h->numNodes; ++i)
        h->pNodeInfo[i].pFrame = nullptr;
    if (h->parentFrame == frame)
    {
        // The extension and this link are both cleared already, so the destroy call has no frame
        // left to touch.
        h->parentFrame = nullptr;
        VpHAnimHierarchyDestroy(h);
    }
}

void *Destruct(void *object, VnInt32, VnInt32)
{
    VnFrame *frame = static_cast<VnFrame *>(object);
    ReleaseFrom(frame);
    Ext(frame)->id = -1;
    return object;
}

VpHAnimHierarchy *Duplicate(const VpHAnimHierarchy *src)
{
    // The copy gets its own interpolator and arrays, but no keyframe state. Its node frames stay
    // null until VpHAnimHierarchyAttach finds them by ID under the new parent frame.
    VpHAnimHierarchy *h = VpHAnimHierarchyCreate(src->numNodes, nullptr, nullptr, src->flags,
                                                 src->interpolator->maxInterpKeyFrameSize);
    if (!h)
        return nullptr;
    for (VnInt32 i = 0; i < src->numNodes; ++i)
        h->pNodeInfo[i] = {src->pNodeInfo[i].nodeID, src->pNodeInfo[i].nodeIndex,
                           src->pNodeInfo[i].flags, nullptr};
    return h;
}

void *Copy(void *dst, const void *src, VnInt32, VnInt32)
{
    VnFrame *to = static_cast<VnFrame *>(dst);
    const VpHAnimFrameExtension *from = Ext(static_cast<const VnFrame *>(src));
    Ext(to)->id = from->id;
    // A sub-hierarchy uses the arrays of its parent, so it is not duplicated; the new frame then
    // takes over the ID alone.
    if (from->hierarchy && !(from->hierarchy->flags & vpHANIMHIERARCHYSUBHIERARCHY))
    {
        VpHAnimHierarchy *h = Duplicate(from->hierarchy);
        if (!h)
            return nullptr;
        VpHAnimFrameSetHierarchy(to, h);
    }
    return dst;
}

VnStream *Read(VnStream *stream, VnInt32 length, void *object, VnInt32, VnInt32)
{
    VnFrame *frame = static_cast<VnFrame *>(object);
    // Sizes are checked against the bytes really present, not just the stated length, before a
    // node count from the file leads to an allocation.
    const VnUInt32 present =
        length > 0 ? _vnStreamBytesPresent(stream, static_cast<VnUInt32>(length)) : 0;
    VnInt32 head[3];
    if (present < 12 || !VnStreamReadInt32(stream, head, 12) ||
        head[0] != vpHANIMSTREAMCURRENTVERSION)
        return nullptr;
    Ext(frame)->id = head[1];
    const VnInt32 numNodes = head[2];
    // A count of zero means that the frame has an ID but no hierarchy, and the data ends after
    // these 12 bytes.
    if (numNodes == 0)
        return stream;
    VnInt32 more[2];
    // The data is 12 bytes of head, 8 more and 12 per node, so 56 bytes allow at most (56 - 20) /
    // 12 = 3 nodes. Testing for 20 bytes first keeps the unsigned subtraction from wrapping.
    if (numNodes < 0 || present < 20 || static_cast<VnUInt32>(numNodes) > (present - 20) / 12 ||
        !VnStreamReadInt32(stream, more, 8) || more[1] < 0 || more[1] > kMaxFileRoom)
        return nullptr;
    // The node flags are not known yet, so none are passed here and they are checked once all
    // nodes are read.
    VpHAnimHierarchy *h =
        VpHAnimHierarchyCreate(numNodes, nullptr, nullptr, more[0], RoomFromFile(more[1]));
    if (!h)
    {
        // Without a record the frame goes on without a hierarchy.
        return VnStreamSkip(stream, static_cast<VnUInt32>(numNodes) * 12);
    }
    for (VnInt32 i = 0; i < numNodes; ++i)
    {
        VnInt32 node[3];
        if (!VnStreamReadInt32(stream, node, 12))
        {
            // The hierarchy is not linked to the frame yet, so destroying it is the whole cleanup.
            VpHAnimHierarchyDestroy(h);
            return nullptr;
        }
        h->pNodeInfo[i] = {node[0], node[1], node[2], nullptr};
    }
    // The flags sit inside the node records, so the check steps by the size of a record. Bad
    // nesting must be refused here because the matrix update uses a stack of fixed depth.
    if (!_vpHAnimNodeFlagsValid(&h->pNodeInfo[0].flags, numNodes,
                                static_cast<VnInt32>(sizeof(VpHAnimNodeInfo))))
    {
        VpHAnimHierarchyDestroy(h);
        return nullptr;
    }
    h->rootParentOffset = 0;
    // The old hierarchy goes only when the new one is complete, so a failed read leaves it in
    // place. It must also go before the new one is set, or the new one would be released instead.
    ReleaseFrom(frame);
    VpHAnimFrameSetHierarchy(frame, h);
    return stream;
}

// Sub-hierarchies are not stored; their frames write a node count of zero.
bool Writes(const VpHAnimHierarchy *h)
{
    return h && !(h->flags & vpHANIMHIERARCHYSUBHIERARCHY);
}

VnInt32 GetSize(const void *object, VnInt32, VnInt32)
{
    const VpHAnimFrameExtension *ext = Ext(static_cast<const VnFrame *>(object));
    // Must agree with what Write puts out: five integers, then three per node, so 80 bytes for 5
    // nodes.
    if (Writes(ext->hierarchy))
        return 20 + 12 * ext->hierarchy->numNodes;
    // The 12 bytes cover a frame with just an ID, and one with a sub-hierarchy even if its ID is
    // -1.
    return ext->id == -1 && !ext->hierarchy ? 0 : 12;
}

VnStream *Write(VnStream *stream, VnInt32, const void *object, VnInt32, VnInt32)
{
    const VpHAnimFrameExtension *ext = Ext(static_cast<const VnFrame *>(object));
    // From here on, no hierarchy and a sub-hierarchy are the same case.
    const VpHAnimHierarchy *h = Writes(ext->hierarchy) ? ext->hierarchy : nullptr;
    const VnInt32 head[3] = {vpHANIMSTREAMCURRENTVERSION, ext->id, h ? h->numNodes : 0};
    if (!VnStreamWriteInt32(stream, head, 12))
        return nullptr;
    if (!h)
        return stream;
    // The room goes out in the file's form, with pointers counted at four bytes, which Read
    // converts back.
    const VnInt32 more[2] = {h->flags, RoomToFile(h->interpolator->maxInterpKeyFrameSize)};
    if (!VnStreamWriteInt32(stream, more, 8))
        return nullptr;
    for (VnInt32 i = 0; i < h->numNodes; ++i)
    {
        const VnInt32 node[3] = {h->pNodeInfo[i].nodeID, h->pNodeInfo[i].nodeIndex,
                                 h->pNodeInfo[i].flags};
        if (!VnStreamWriteInt32(stream, node, 12))
            return nullptr;
    }
    return stream;
}

// The world matrix of a frame from its and its ancestors' modelling
// matrices, leaving the hierarchy's dirty state alone.
void ComposeWorld(VnMatrix *out, VnFrame *frame)
{
    *out = frame->modelling;
    // Each ancestor is multiplied on the right, going from the frame up to the root. The product
    // goes through a temporary because out is also an input.
    for (VnFrame *a = VnFrameGetParent(frame); a; a = VnFrameGetParent(a))
    {
        VnMatrix m;
        VnMatrixMultiply(&m, out, &a->modelling);
        *out = m;
    }
}

// The world matrix of the frame's parent (identity without one).
void ParentWorld(VnMatrix *out, VnFrame *frame)
{
    // A clean parent has a current ltm that can be copied. For a dirty one it may be stale, so the
    // matrix is composed from the modelling matrices.
    VnFrame *parent = frame ? VnFrameGetParent(frame) : nullptr;
    if (!parent)
        VnMatrixSetIdentity(out);
    else if (VnFrameDirty(parent))
        ComposeWorld(out, parent);
    else
        *out = parent->ltm;
}
} // namespace

VnBool VpHAnimPluginAttach()
{
    // Each step returns 0 on failure and leaves the earlier registrations in place.
    if (VnEngineRegisterPlugin(0, vpIDHANIMPLUGIN, Open, Close) < 0)
        return 0;
    // The offset has to be known before any frame is constructed, since Construct already reaches
    // the extension through it.
    frameOffset = VnFrameRegisterPlugin(static_cast<VnInt32>(sizeof(VpHAnimFrameExtension)),
                                        vpIDHANIMPLUGIN, Construct, Destruct, Copy);
    if (frameOffset < 0)
        return 0;
    return VnFrameRegisterPluginStream(vpIDHANIMPLUGIN, Read, Write, GetSize) >= 0;
}

VnBool _vpHAnimNodeFlagsValid(const VnInt32 *flags, VnInt32 numNodes, VnInt32 stride)
{
    // Follows the depth that the stack in VpHAnimHierarchyUpdateMatrices would reach, without
    // computing a matrix.
    VnInt32 depth = 0;
    const VnUInt8 *p = reinterpret_cast<const VnUInt8 *>(flags);
    for (VnInt32 i = 0; i < numNodes; ++i)
    {
        VnInt32 f;
        // The stride lets the same check run over a plain array of flags, with stride 4, or over
        // flags inside node records.
        std::memcpy(&f, p + static_cast<size_t>(i) * static_cast<size_t>(stride), 4);
        f &= vpHANIMPOPPARENTMATRIX | vpHANIMPUSHPARENTMATRIX;
        // Only a lone push or a lone pop changes the depth; both bits together leave it alone.
        // Push, pop, pop is valid for three nodes, but with a fourth node the second pop would
        // empty the stack too early and is refused.
        if (f == vpHANIMPUSHPARENTMATRIX && ++depth > vpHANIMSTACKDEPTH)
            return 0;
        // The last node may pop the starting matrix: nothing follows it.
        if (f == vpHANIMPOPPARENTMATRIX && depth-- == 0 && i != numNodes - 1)
            return 0;
    }
    return 1;
}

VpHAnimHierarchy *VpHAnimHierarchyCreate(VnInt32 numNodes, const VnInt32 *nodeFlags,
                                         const VnInt32 *nodeIDs, VnInt32 flags,
                                         VnInt32 maxInterpKeyFrameSize)
{
    // The upper limit keeps 64 bytes per node within a signed 32-bit size.
    if (numNodes <= 0 || numNodes > 0x7FFFFFFF / 64 ||
        (nodeFlags && !_vpHAnimNodeFlagsValid(nodeFlags, numNodes, 4)))
    {
        _vnErrorRecord(static_cast<VnInt32>(vpIDHANIMPLUGIN), _vnerror(vnERRORARGRANGE));
        return nullptr;
    }
    if (!hierarchyList)
    {
        _vnErrorRecord(static_cast<VnInt32>(vpIDHANIMPLUGIN), _vnerror(vnERRORNOTSTARTED));
        return nullptr;
    }
    auto *h = static_cast<VpHAnimHierarchy *>(vnFreeListAlloc(hierarchyList, kHint));
    if (!h)
        return nullptr;
    // The zeros let VpHAnimHierarchyDestroy take a record that was only partly built, as the
    // failure path below does.
    std::memset(static_cast<void *>(h), 0, sizeof *h);
    h->flags = flags;
    h->numNodes = numNodes;
    // Being its own parent marks the hierarchy as owner of its arrays; VpHAnimHierarchyDestroy
    // frees them only in that case.
    h->parentHierarchy = h;
    h->rootParentOffset = -1;
    h->interpolator = VtAnimInterpolatorCreate(numNodes, maxInterpKeyFrameSize);
    const size_t n = static_cast<size_t>(numNodes);
    // The 15 spare bytes leave room to move the start up to a 16-byte boundary.
    if (h->interpolator && !(flags & vpHANIMHIERARCHYNOMATRICES))
        h->pMatrixArrayUnaligned = vnMalloc(n * sizeof(VnMatrix) + 15, kHint);
    h->pNodeInfo = static_cast<VpHAnimNodeInfo *>(vnMalloc(n * sizeof(VpHAnimNodeInfo), kHint));
    if (!h->interpolator || !h->pNodeInfo ||
        (!(flags & vpHANIMHIERARCHYNOMATRICES) && !h->pMatrixArrayUnaligned))
    {
        _vnErrorRecord(static_cast<VnInt32>(vpIDHANIMPLUGIN), _vnerror(vnERRORMEMORY));
        VpHAnimHierarchyDestroy(h);
        return nullptr;
    }
    if (h->pMatrixArrayUnaligned)
    {
        // Rounds up to a multiple of 16: address 1004 gives 1019, cut down to 1008. The unaligned
        // pointer is kept because that is the one to free.
        const uintptr_t a =
            (reinterpret_cast<uintptr_t>(h->pMatrixArrayUnaligned) + 15) & ~uintptr_t{15};
        h->pMatrixArray = reinterpret_cast<VnMatrix *>(a);
        // Gives readers valid matrices before the first update.
        for (size_t i = 0; i < n; ++i)
            VnMatrixSetIdentity(&h->pMatrixArray[i]);
    }
    // Without IDs or flags each node gets zero for them. The index is the node's place in the
    // array, and the frame stays null until the hierarchy is attached.
    for (VnInt32 i = 0; i < numNodes; ++i)
        h->pNodeInfo[i] = {nodeIDs ? nodeIDs[i] : 0, i, nodeFlags ? nodeFlags[i] : 0, nullptr};
    return h;
}

VnBool VpHAnimHierarchyDestroy(VpHAnimHierarchy *h)
{
    if (!h)
        return 1;
    // The frame may have been given another hierarchy since, so its link is cleared only if it
    // still names this one.
    if (h->parentFrame && Ext(h->parentFrame)->hierarchy == h)
        Ext(h->parentFrame)->hierarchy = nullptr;
    VtAnimInterpolatorDestroy(h->interpolator);
    // A sub-hierarchy shares its parent's arrays.
    if (h->parentHierarchy == h)
    {
        vnFree(h->pMatrixArrayUnaligned);
        vnFree(h->pNodeInfo);
    }
    // The record goes back last, as its fields are needed for freeing the rest.
    vnFreeListFree(hierarchyList, h);
    return 1;
}

VpHAnimHierarchy *VpHAnimFrameGetHierarchy(VnFrame *frame)
{
    return frame ? Ext(frame)->hierarchy : nullptr;
}

VnFrame *VpHAnimFrameSetHierarchy(VnFrame *frame, VpHAnimHierarchy *hierarchy)
{
    // The links go both ways. Being the parentFrame makes this frame responsible for the
    // hierarchy, which is destroyed along with it. A hierarchy the frame already had is not
    // released here.
    Ext(frame)->hierarchy = hierarchy;
    if (hierarchy)
        hierarchy->parentFrame = frame;
    return frame;
}

VnInt32 VpHAnimFrameGetID(VnFrame *frame)
{
    return Ext(frame)->id;
}

VnFrame *VpHAnimFrameSetID(VnFrame *frame, VnInt32 id)
{
    Ext(frame)->id = id;
    return frame;
}

VpHAnimHierarchy *VpHAnimHierarchyAttach(VpHAnimHierarchy *h)
{
    // The parent frame must be set before; without one the walk does nothing.
    VnFrame *start = h->parentFrame;
    // Every frame below the root, parents before children, without
    // recursion (trees from files may be deep).
    for (VnFrame *f = start; f;)
    {
        const VnInt32 id = Ext(f)->id;
        // The search does not stop at a match, so nodes that share an ID all get the frame. If
        // several frames share an ID, the last one visited stays.
        for (VnInt32 i = 0; i < h->numNodes; ++i)
            if (h->pNodeInfo[i].nodeID == id)
                h->pNodeInfo[i].pFrame = f;
        VnFrameUpdateObjects(f);
        if (f->child)
        {
            f = f->child;
            continue;
        }
        // Climbs until a frame has a sibling, but never above the start, whose own siblings are
        // not part of the tree. For A with children B and C, and D below B, the order is A, B, D,
        // C.
        while (f != start && !f->next)
            f = VnFrameGetParent(f);
        f = f == start ? nullptr : f->next;
    }
    return h;
}

// Goes through the nodes in array order with r as the matrix of the current node's parent. Each
// node's matrix is its interpolated keyframe's matrix times r. The interpolated keyframes must be
// up to date, and frames are changed only for nodes that have been attached.
VnBool VpHAnimHierarchyUpdateMatrices(VpHAnimHierarchy *h)
{
    VtAnimInterpolator *interp = h->interpolator;
    const VnInt32 flags = h->flags;
    VnMatrix p0;
    // Taken from above the parent frame, not from the frame itself, whose own transform is not
    // part of p0.
    ParentWorld(&p0, h->parentFrame);
    if ((flags & vpHANIMHIERARCHYUPDATELTMS) && h->parentFrame)
    {
        VnFrame *root = h->parentFrame->root;
        // A root with a sync flag set is not linked into the dirty list a second time. Only the
        // object flag is added, because the world matrices are written directly below.
        if (!(root->object.privateFlags & vnFRAMEHIERARCHYSYNC))
        {
            vnLinkListAddLLLink(&vnInstance->dirtyFrameList, &root->inDirtyListLink);
            root->object.privateFlags |= vnFRAMEHIERARCHYSYNCOBJ;
        }
    }
    VnMatrix r;
    const VpHAnimHierarchy *parent = h->parentHierarchy;
    // The parent's matrix is used only when the offset names one of its nodes and it keeps
    // matrices; otherwise the hierarchy starts like an independent one.
    const bool sub = (flags & vpHANIMHIERARCHYSUBHIERARCHY) && h->rootParentOffset != -1 &&
                     parent && parent->pMatrixArray && h->rootParentOffset >= 0 &&
                     h->rootParentOffset < parent->numNodes;
    if (flags & vpHANIMHIERARCHYNOMATRICES)
        r = p0;
    else if (sub)
    {
        // Reads the parent's result as it stands, so the parent must be updated before its
        // sub-hierarchies.
        r = parent->pMatrixArray[h->rootParentOffset];
        // The parent's matrices are then in its local space, so the way to world space runs
        // through the frame of the parent.
        if ((flags & vpHANIMHIERARCHYUPDATELTMS) && (flags & vpHANIMHIERARCHYLOCALSPACEMATRICES))
            ParentWorld(&p0, parent->parentFrame);
    }
    else if (flags & vpHANIMHIERARCHYLOCALSPACEMATRICES)
        VnMatrixSetIdentity(&r);
    else
        r = p0;

    VnMatrix stack[vpHANIMSTACKDEPTH];
    VnInt32 top = 0;
    // Kept for a pop on an empty stack, which the flag check allows at the last node.
    const VnMatrix start = r;
    // The standard scheme is worked out in place, with the same result as its callback, to save an
    // indirect call per node.
    const bool inLine = interp->apply == VpHAnimKeyFrameApply;
    for (VnInt32 i = 0; i < h->numNodes; ++i)
    {
        VnMatrix local;
        void *frameData = VtAnimInterpolatorGetInterpFrame(interp, i);
        if (inLine)
        {
            const auto *f = static_cast<const VpHAnimInterpFrame *>(frameData);
            VpHAnimQuatToMatrix(&local, f->q, f->t);
        }
        else if (interp->apply)
            interp->apply(&local, frameData);
        else
            VnMatrixSetIdentity(&local);
        VnMatrix temp;
        // Without a matrix array the result lives only for this pass, which is why r below takes a
        // copy and not a pointer.
        VnMatrix *m = h->pMatrixArray ? &h->pMatrixArray[i] : &temp;
        VnMatrixMultiply(m, &local, &r);
        VnFrame *frame = h->pNodeInfo[i].pFrame;
        if (frame)
        {
            if (flags & vpHANIMHIERARCHYUPDATEMODELLINGMATRICES)
            {
                // The modelling matrix is relative to the parent, so it takes the local matrix
                // before r is applied.
                frame->modelling = local;
                // When the world matrices are not written here, the frame has to be marked so that
                // they are recomputed from the new modelling matrix.
                if (!(flags & vpHANIMHIERARCHYUPDATELTMS))
                    VnFrameUpdateObjects(frame);
            }
            if (flags & vpHANIMHIERARCHYUPDATELTMS)
            {
                // Matrices in local space start from identity, so p0 is still needed to bring them
                // to world space. In the other case r already began with it.
                if (h->pMatrixArray && (flags & vpHANIMHIERARCHYLOCALSPACEMATRICES))
                    VnMatrixMultiply(&frame->ltm, m, &p0);
                else
                    frame->ltm = *m;
                // The world matrix is now current, so its flag is cleared, while the objects on
                // the frame still have to follow and their flag is set.
                frame->object.privateFlags = static_cast<VnUInt8>(
                    (frame->object.privateFlags & ~vnFRAMESUBTREESYNCLTM) | vnFRAMESUBTREESYNCOBJ);
            }
        }
        // Take a root with children A and B, and A1 below A, with flags 0, push, pop, pop. A saves
        // the root matrix and becomes the parent, A1 restores the root matrix, and B is then
        // placed under the root again.
        switch (h->pNodeInfo[i].flags & (vpHANIMPOPPARENTMATRIX | vpHANIMPUSHPARENTMATRIX))
        {
        case 0:
            r = *m;
            break;
        case vpHANIMPOPPARENTMATRIX:
            // An empty stack gives back the starting matrix.
            r = top > 0 ? stack[--top] : start;
            break;
        case vpHANIMPUSHPARENTMATRIX:
            // Nesting deeper than the stack is refused when hierarchies are
            // made; one changed since keeps the innermost matrices.
            if (top < vpHANIMSTACKDEPTH)
                stack[top++] = r;
            r = *m;
            break;
        // With both bits set the node has no children but a sibling follows, so r stays as it is.
        default:
            break;
        }
    }
    return 1;
}
