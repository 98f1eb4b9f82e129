// Frames: the dirty-frame list, synchronisation, cloning and frame lists.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core_test_engine.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/babinary.h"

namespace
{
using coretest::TakeError;

class FrameTest : public coretest::StartedEngine
{
};

// Returns the frames on the engine's dirty list in list order, without changing it. The links sit
// inside the frames, so each frame is found by stepping back from its link by the member's offset.
std::vector<VnFrame *> DirtyRoots()
{
    std::vector<VnFrame *> roots;
    VnLinkList *list = &vnInstance->dirtyFrameList;
    for (VnLLLink *l = vnLinkListGetFirstLLLink(list); l != vnLinkListGetTerminator(list); l = l->next)
        roots.push_back(vnLLLinkGetData<VnFrame>(l, offsetof(VnFrame, inDirtyListLink)));
    return roots;
}

// The header has to stay the first member: the sync callback receives a pointer to it and casts
// that back to the whole object.
struct CountingObject
{
    VnObjectHasFrame header;
    int syncs;
};

VnObjectHasFrame *CountSync(VnObjectHasFrame *o)
{
    ++reinterpret_cast<CountingObject *>(o)->syncs;
    return o;
}

// Zeroed first, so that every header field without a value here is null. It is returned by value,
// which works only because the object is not yet in a frame's list; once attached it must not be
// copied or moved.
CountingObject MakeObject()
{
    CountingObject o;
    std::memset(&o, 0, sizeof o);
    vnLLLinkInitialize(&o.header.lFrame);
    o.header.sync = CountSync;
    return o;
}

// A sync callback gets nothing but the object, so the order of the calls is gathered here. The
// test empties it before the pass it checks.
std::vector<int> syncOrder;

// As with CountingObject, the header comes first so that the callback can cast back to reach the
// tag.
struct TaggedObject
{
    VnObjectHasFrame header;
    int tag;
};

VnObjectHasFrame *RecordSync(VnObjectHasFrame *o)
{
    syncOrder.push_back(reinterpret_cast<TaggedObject *>(o)->tag);
    return o;
}

TEST_F(FrameTest, MarkingInsertsEachRootOnceNewestFirst)
{
    VnFrame *a = VnFrameCreate();
    VnFrame *b = VnFrameCreate();
    VnFrame *child = VnFrameCreate();
    ASSERT_TRUE(a && b && child);
    VnFrameAddChild(a, child);
    // New and newly linked frames can already be on the dirty list, so a pass is run to start from
    // an empty one.
    _vnFrameSyncDirty();
    EXPECT_TRUE(DirtyRoots().empty());

    // Marking the child puts its root on the list, not the child itself. Marking the root
    // afterwards finds it there already and adds no second entry.
    VnFrameUpdateObjects(child);
    VnFrameUpdateObjects(a);
    EXPECT_EQ(DirtyRoots(), std::vector<VnFrame *>{a});
    VnFrameUpdateObjects(b);
    EXPECT_EQ(DirtyRoots(), (std::vector<VnFrame *>{b, a}));
    // The child is not on the list but still carries its own dirty flags, which tell the pass that
    // it needs work below the root.
    EXPECT_NE(VnFrameDirty(child), 0u);
    // The pass walks the roots in list order: b's objects before a's.
    TaggedObject onA = {{}, 1}, onB = {{}, 2};
    for (TaggedObject *o : {&onA, &onB})
    {
        vnLLLinkInitialize(&o->header.lFrame);
        o->header.sync = RecordSync;
    }
    _vnObjectHasFrameSetFrame(&onA, a);
    _vnObjectHasFrameSetFrame(&onB, b);
    syncOrder.clear();
    _vnFrameSyncDirty();
    EXPECT_EQ(syncOrder, (std::vector<int>{2, 1}));
    EXPECT_EQ(VnFrameDirty(child), 0u);
    EXPECT_TRUE(DirtyRoots().empty());
    // The objects live on the stack and are linked into the frames' lists, so they are detached
    // before the frames are destroyed and the test returns.
    _vnObjectHasFrameReleaseFrame(&onA);
    _vnObjectHasFrameReleaseFrame(&onB);
    VnFrameDestroyHierarchy(a);
    VnFrameDestroy(b);
}

TEST_F(FrameTest, SyncBuildsWorldMatricesAndCallsEveryObject)
{
    VnFrame *root = VnFrameCreate();
    VnFrame *child = VnFrameCreate();
    VnFrameAddChild(root, child);
    CountingObject onRoot = MakeObject(), onChild = MakeObject();
    _vnObjectHasFrameSetFrame(&onRoot, root);
    _vnObjectHasFrameSetFrame(&onChild, child);
    const VnV3d t1 = {1, 0, 0}, t2 = {0, 2, 0};
    VnMatrixTranslate(&root->modelling, &t1, vnCOMBINEREPLACE);
    VnMatrixTranslate(&child->modelling, &t2, vnCOMBINEREPLACE);
    VnFrameUpdateObjects(root);
    VnFrameUpdateObjects(child);

    // World matrices only: the objects wait for the next pass.
    const VnMatrix *w = VnFrameGetWorldMatrix(child);
    // The child's world position is its own (0, 2, 0) carried by the root's (1, 0, 0). Asking for
    // the matrix brings it up to date at once, but the root stays on the list so that the objects
    // still get their call.
    EXPECT_FLOAT_EQ(w->pos.x, 1);
    EXPECT_FLOAT_EQ(w->pos.y, 2);
    EXPECT_EQ(onChild.syncs, 0);
    EXPECT_EQ(DirtyRoots(), std::vector<VnFrame *>{root});
    _vnFrameSyncDirty();
    EXPECT_EQ(onRoot.syncs, 1);
    EXPECT_EQ(onChild.syncs, 1);

    // A changed root rebuilds everything below it.
    VnMatrixTranslate(&root->modelling, &t2, vnCOMBINEPOSTCONCAT);
    // Only the root is marked. Its position is now (1, 2, 0), which puts the child at y = 2 + 2 =
    // 4, and the child's object is synchronised a second time although nobody touched the child.
    VnFrameUpdateObjects(root);
    _vnFrameSyncDirty();
    EXPECT_FLOAT_EQ(child->ltm.pos.y, 4);
    EXPECT_EQ(onChild.syncs, 2);

    _vnObjectHasFrameReleaseFrame(&onRoot);
    _vnObjectHasFrameReleaseFrame(&onChild);
    VnFrameDestroyHierarchy(root);
}

TEST_F(FrameTest, AddingADirtyRootAsChildMovesTheListEntry)
{
    VnFrame *a = VnFrameCreate();
    VnFrame *b = VnFrameCreate();
    _vnFrameSyncDirty();
    VnFrameUpdateObjects(b);
    EXPECT_EQ(DirtyRoots(), std::vector<VnFrame *>{b});
    // Only roots may be on the list. Once b has a parent its entry must go and a must take its
    // place, or the pass would start in the middle of a hierarchy.
    VnFrameAddChild(a, b);
    EXPECT_EQ(DirtyRoots(), std::vector<VnFrame *>{a});
    EXPECT_EQ(b->root, a);
    VnFrameRemoveChild(b);
    EXPECT_EQ(b->root, b);
    EXPECT_EQ(VnFrameGetParent(b), nullptr);
    EXPECT_EQ(a->child, nullptr);
    VnFrameDestroy(a);
    VnFrameDestroy(b);
    // Destroying a frame also takes it off the list, which would otherwise keep a link into freed
    // memory.
    EXPECT_TRUE(DirtyRoots().empty());
}

TEST_F(FrameTest, CloneReversesChildOrderAndMapsSourcesToCopies)
{
    VnFrame *root = VnFrameCreate();
    VnFrame *a = VnFrameCreate();
    VnFrame *b = VnFrameCreate();
    VnFrameAddChild(root, b);
    // Each new child goes in at the front. Cloning adds the copies in source order in the same
    // way, which is why their order comes out reversed.
    VnFrameAddChild(root, a);  // children: a, then b
    ASSERT_EQ(root->child, a);
    a->modelling.pos = {1, 0, 0};
    b->modelling.pos = {2, 0, 0};
    _vnFrameSyncDirty();

    VnFrame *copy = VnFrameCloneHierarchy(root);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->child, nullptr);
    EXPECT_EQ(copy->child->modelling.pos.x, 2);  // b' first
    EXPECT_EQ(copy->child->next->modelling.pos.x, 1);
    // After cloning, the root pointer of each source frame holds its copy instead of its root. A
    // caller can use this to find the copy that belongs to a source frame.
    EXPECT_EQ(a->root, copy->child->next);
    EXPECT_EQ(b->root, copy->child);
    EXPECT_EQ(copy->child->root, copy);
    EXPECT_EQ(DirtyRoots(), std::vector<VnFrame *>{copy});
    // Puts the true root back into every source frame. This has to come before the copy is
    // destroyed, as the pointers would otherwise lead to freed frames.
    _vnFrameSetHierarchyRoot(root);
    EXPECT_EQ(a->root, root);
    VnFrameDestroyHierarchy(copy);
    VnFrameDestroyHierarchy(root);
}

// root -> middle -> leaf
struct Chain
{
    // Plain pointers without ownership: the test destroys the frames.
    VnFrame *root, *middle, *leaf;
};

Chain MakeChain()
{
    const Chain c = {VnFrameCreate(), VnFrameCreate(), VnFrameCreate()};
    VnFrameAddChild(c.root, c.middle);
    VnFrameAddChild(c.middle, c.leaf);
    return c;
}

TEST_F(FrameTest, DestroyingAFrameMakesItsChildrenRoots)
{
    const Chain chain = MakeChain();
    VnFrame *root = chain.root, *middle = chain.middle, *leaf = chain.leaf;
    root->modelling.pos = {5, 0, 0};
    leaf->modelling.pos = {0, 1, 0};
    VnFrameUpdateObjects(root);
    _vnFrameSyncDirty();
    EXPECT_FLOAT_EQ(leaf->ltm.pos.x, 5);

    // The test does not mark the leaf afterwards, so the destruction itself must leave it dirty
    // for the next pass to rebuild its matrix.
    VnFrameDestroy(middle);
    EXPECT_EQ(root->child, nullptr);
    EXPECT_EQ(VnFrameGetParent(leaf), nullptr);
    EXPECT_EQ(leaf->root, leaf);
    // Without its parent the world matrix is the modelling matrix again.
    _vnFrameSyncDirty();
    EXPECT_FLOAT_EQ(leaf->ltm.pos.x, 0);
    EXPECT_FLOAT_EQ(leaf->ltm.pos.y, 1);
    VnFrameDestroy(leaf);
    VnFrameDestroy(root);
    EXPECT_TRUE(DirtyRoots().empty());
}

// Refuses every request, so any allocation made while it is installed fails.
void *FailingMalloc(size_t, VnUInt32) { return nullptr; }

TEST_F(FrameTest, FailedCloneLeavesTheSourceIntact)
{
    // More frames than the free list's first blocks hold, so that the copies
    // need a new block.
    VnFrame *root = VnFrameCreate();
    std::vector<VnFrame *> children;
    for (int i = 0; i < 60; ++i)
    {
        children.push_back(VnFrameCreate());
        VnFrameAddChild(root, children.back());
    }
    _vnFrameSyncDirty();
    // The allocator is replaced for the clone alone and put back before any check, since the rest
    // of the test and the engine's shutdown still need it.
    VnMallocFunction saved = vnInstance->memoryFuncs.functions.vnMalloc;
    vnInstance->memoryFuncs.functions.vnMalloc = FailingMalloc;
    VnFrame *copy = VnFrameCloneHierarchy(root);
    vnInstance->memoryFuncs.functions.vnMalloc = saved;
    EXPECT_EQ(copy, nullptr);
    TakeError();
    // Cloning borrows the sources' root pointers to note their copies, so a clone that fails
    // halfway has to restore each of them.
    EXPECT_EQ(root->root, root);
    for (VnFrame *c : children)
        ASSERT_EQ(c->root, root);
    // The copies made before the failure must be gone from the dirty list as well.
    EXPECT_TRUE(DirtyRoots().empty());
    VnFrameDestroyHierarchy(root);
}

// Writes the hierarchy under root to a memory block that the caller frees with vnFree. Releasing
// the list leaves the frames themselves alone.
VnMemory WriteList(VnFrame *root)
{
    VnFrameList list;
    EXPECT_NE(_vnFrameListInitialize(&list, root), nullptr);
    VnMemory mem = {nullptr, 0};
    VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMWRITE, &mem);
    EXPECT_NE(_vnFrameListStreamWrite(&list, s), nullptr);
    VnStreamClose(s, &mem);
    _vnFrameListDeinitialize(&list);
    return mem;
}

VnFrameList *ReadList(const std::vector<VnUInt8> &bytes, VnFrameList *list, bool skipHeader)
{
    VnMemory mem = {const_cast<VnUInt8 *>(bytes.data()), static_cast<VnUInt32>(bytes.size())};
    VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &mem);
    // Bytes from WriteList begin with the frame list's own chunk header, which must be consumed
    // first. Those from StructChunk begin with the struct chunk inside it, where the list reader
    // starts.
    if (skipHeader)
    {
        VnUInt32 length;
        EXPECT_TRUE(VnStreamFindChunk(s, vnCHUNKFRAMELIST, &length, nullptr));
    }
    VnFrameList *r = _vnFrameListStreamRead(s, list);
    VnStreamClose(s, nullptr);
    return r;
}

TEST_F(FrameTest, FrameListRoundTrip)
{
    const Chain chain = MakeChain();
    VnFrame *root = chain.root, *child = chain.middle, *mirrored = chain.leaf;
    const VnV3d axis = {0, 1, 0}, t = {3, 4, 5}, flip = {-1, 1, 1};
    VnMatrixRotate(&child->modelling, &axis, 30, vnCOMBINEREPLACE);
    // The translation is added after the rotation, so the position is exactly (3, 4, 5) and is not
    // turned by the 30 degrees.
    VnMatrixTranslate(&child->modelling, &t, vnCOMBINEPOSTCONCAT);
    VnMatrixScale(&mirrored->modelling, &flip, vnCOMBINEREPLACE);

    VnMemory mem = WriteList(root);
    std::vector<VnUInt8> bytes(mem.start, mem.start + mem.length);
    vnFree(mem.start);

    VnFrameList list;
    ASSERT_NE(ReadList(bytes, &list, true), nullptr);
    ASSERT_EQ(list.count, 3);
    // Parents come before their children in the list, so the chain reads back as frames 0, 1 and
    // 2, each the parent of the next.
    EXPECT_EQ(VnFrameGetParent(list.frames[0]), nullptr);
    EXPECT_EQ(VnFrameGetParent(list.frames[1]), list.frames[0]);
    EXPECT_EQ(VnFrameGetParent(list.frames[2]), list.frames[1]);
    EXPECT_EQ(std::memcmp(&list.frames[1]->modelling.pos, &child->modelling.pos, sizeof(VnV3d)), 0);
    EXPECT_EQ(list.frames[1]->modelling.flags, 3u);
    EXPECT_EQ(list.frames[2]->modelling.flags & 0x20003u, 0u);  // a reflection
    VnFrameDestroyHierarchy(list.frames[0]);
    _vnFrameListDeinitialize(&list);
    VnFrameDestroyHierarchy(root);
}

// Appends the lowest byte first, whatever the byte order of the machine.
void PutU32(std::vector<VnUInt8> &b, VnUInt32 v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<VnUInt8>(v >> (8 * i)));
}

// A struct chunk of `count` with the given records' parent indices (and
// `declared` as the length when not 0), followed by empty extensions.
std::vector<VnUInt8> StructChunk(VnUInt32 count, const std::vector<VnInt32> &parents, VnUInt32 declared,
                                 VnUInt32 truncateTo)
{
    std::vector<VnUInt8> body;
    PutU32(body, count);
    for (VnInt32 p : parents)
    {
        // Identity axes and a zero position. With the parent index and a zero word after these
        // twelve floats, a record takes 56 bytes.
        const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        for (float f : m)
        {
            VnUInt32 u;
            std::memcpy(&u, &f, 4);
            PutU32(body, u);
        }
        PutU32(body, static_cast<VnUInt32>(p));
        PutU32(body, 0);
    }
    std::vector<VnUInt8> out;
    // The stamp is that of the running library, so a refusal comes from the contents and not from
    // the version.
    const VnUInt32 stamp = _vnStreamEncodeVersion(vnLIBRARYVERSION, vnLIBRARYBUILD);
    PutU32(out, vnCHUNKSTRUCT);
    PutU32(out, declared ? declared : static_cast<VnUInt32>(body.size()));
    PutU32(out, stamp);
    out.insert(out.end(), body.begin(), body.end());
    // One empty extension of 12 bytes for each record given, even when the count word claims
    // another number of frames.
    for (size_t i = 0; i < parents.size(); ++i)
    {
        PutU32(out, vnCHUNKEXTENSION);
        PutU32(out, 0);
        PutU32(out, stamp);
    }
    // Cuts the finished bytes while the lengths in the headers stay as they were; 0 means no cut.
    if (truncateTo)
        out.resize(truncateTo);
    return out;
}

TEST_F(FrameTest, InconsistentFrameListsFailWithoutLeaks)
{
    struct Case
    {
        const char *what;
        VnUInt32 count;
        std::vector<VnInt32> parents;
        VnUInt32 declared;
        VnUInt32 truncateTo;
    };
    // A parent index must name an earlier record or be -1. The first cut keeps 12 + 4 bytes of
    // headers, one record of 56 and 20 bytes of the second; the other keeps both records but only
    // one of the two extensions.
    const Case cases[] = {
        {"count beyond the chunk", 1000000, {-1, 0}, 0, 0},
        {"count one more than the records", 3, {-1, 0}, 0, 0},
        {"parent refers to itself", 2, {-1, 1}, 0, 0},
        {"parent refers forward", 3, {-1, 2, 0}, 0, 0},
        {"parent beyond the count", 2, {-1, 7}, 0, 0},
        {"stream ends inside a record", 2, {-1, 0}, 0, 12 + 4 + 56 + 20},
        {"stream ends before the extensions", 2, {-1, 0}, 0, 12 + 4 + 2 * 56 + 12},
        {"chunk shorter than the count word", 0, {}, 2, 0},
    };
    for (const Case &c : cases)
    {
        VnFrameList list = {nullptr, 0};
        EXPECT_EQ(ReadList(StructChunk(c.count, c.parents, c.declared, c.truncateTo), &list, false), nullptr)
            << c.what;
        TakeError();
    }
    // The same builder with consistent values reads, a root staying a root.
    VnFrameList list;
    // Two parents of -1 give two separate hierarchies, so the frames are destroyed one by one, and
    // before the list that holds their pointers is released.
    ASSERT_NE(ReadList(StructChunk(2, {-1, -1}, 0, 0), &list, false), nullptr);
    EXPECT_EQ(VnFrameGetParent(list.frames[1]), nullptr);
    VnFrameDestroy(list.frames[0]);
    VnFrameDestroy(list.frames[1]);
    _vnFrameListDeinitialize(&list);
}
} // namespace
