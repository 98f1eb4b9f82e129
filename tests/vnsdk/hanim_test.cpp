// The hierarchical-animation plug-in: node matrices through the push/pop
// stack, binding to frames and driving them, the frame extension stream and
// its hostile forms.
#include "tests/vnsdk/anim_test_support.h"
#include "tests/vnsdk/core_test_engine.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/batkbin.h"

namespace
{
using namespace animtest;
using worldtest::Bytes;

// root > A > A1, root > B > {B1, B2}, in depth-first order, with the
// parent of each node and the push/pop flags that walk it.
constexpr int kNodes = 6;
// A parent's index is smaller than its child's, so one forward pass can create and link the
// frames, and a walk up this table ends at -1, the root.
const int kParent[kNodes] = {-1, 0, 1, 0, 3, 3};
// Traced through the tree: node 1 saves node 0's matrix, node 2 brings it back for node 3, and
// node 4 saves and restores node 3's around itself. That makes two pushes against three pops, so
// node 5 pops an empty stack. MakeSkeleton's callers expect this to be accepted because no node
// follows it; the same pop on an earlier node is refused.
const VnInt32 kFlags[kNodes] = {0,
                                vpHANIMPUSHPARENTMATRIX,
                                vpHANIMPOPPARENTMATRIX,
                                0,
                                vpHANIMPUSHPARENTMATRIX | vpHANIMPOPPARENTMATRIX,
                                vpHANIMPOPPARENTMATRIX};
// These ids go on the frames and, by default, on the hierarchy's nodes too. Attaching matches the
// two sets, so the values must be distinct.
const VnInt32 kIDs[kNodes] = {10, 11, 12, 13, 14, 15};

// Owns the frame tree under `world` and the animation. The hierarchy hangs on frames[0] and is
// released with that frame, so tests that build one through MakeSkeleton don't destroy it
// themselves.
class HAnimTest : public AnimEngine
{
  protected:
    // The order matters: the frames go first, taking with them the hierarchy whose interpolator
    // plays `anim`, then the animation, and the engine they all depend on goes last.
    void TearDown() override
    {
        // Tests that never call MakeSkeleton leave this null.
        if (world)
            VnFrameDestroyHierarchy(world);
        VtAnimAnimationDestroy(anim);
        AnimEngine::TearDown();
    }

    // Frames for the nodes (ids kIDs, unless `ids` says otherwise) under a
    // placed world frame; the hierarchy on the skeleton's root frame, playing
    // a pose that gives every node its own rotation and offset.
    VpHAnimHierarchy *MakeSkeleton(VnInt32 flags, const VnInt32 *ids = kIDs)
    {
        world = VnFrameCreate();
        *VnFrameGetMatrix(world) = Translation(100, 0, 0);
        // The matrix was written straight through the pointer, so the frame has to be told that it
        // changed before a sync will recompute anything from it.
        VnFrameUpdateObjects(world);
        for (int i = 0; i < kNodes; ++i)
        {
            frames[i] = VnFrameCreate();
            // The frames take kIDs even when the caller passes other `ids` to the hierarchy. That
            // mismatch is how a test gets a node without a frame.
            VpHAnimFrameSetID(frames[i], kIDs[i]);
            VnFrameAddChild(kParent[i] < 0 ? world : frames[kParent[i]], frames[i]);
        }
        VpHAnimHierarchy *h =
            VpHAnimHierarchyCreate(kNodes, kFlags, ids, flags, sizeof(VpHAnimInterpFrame));
        if (!h)
            return nullptr;
        // From here on the frame tree is responsible for the hierarchy.
        VpHAnimFrameSetHierarchy(frames[0], h);
        std::vector<std::vector<Key>> keys;
        for (int i = 0; i < kNodes; ++i)
        {
            // Node 2, for example, gets the angle 15 * 3 = 45 about z and the offset (3, 1, 0).
            // Local() repeats this formula, so the two must be changed together.
            const Key k = {0, Rotation({0, 0, 1}, 15.0 * (i + 1)), {1.0f + i, 0.5f * i, 0}};
            // The second key, at time 1, repeats the pose of the first at time 0, so the expected
            // matrices don't depend on the play position.
            keys.push_back({k, {1, k.q, k.t}});
        }
        anim = Build(keys, 1.0f);
        VtAnimInterpolatorSetCurrentAnim(h->interpolator, anim);
        return h;
    }

    // The pose of node i worked out apart from the hierarchy, from the same angle and offset as
    // the keys in MakeSkeleton.
    VnMatrix Local(int i)
    {
        VnMatrix m;
        VpHAnimQuatToMatrix(&m, Rotation({0, 0, 1}, 15.0 * (i + 1)), {1.0f + i, 0.5f * i, 0});
        return m;
    }
    // L_i x L_parent x ... x start.
    VnMatrix Expected(int i, const VnMatrix &start)
    {
        VnMatrix m = Local(i);
        // For node 5 the walk multiplies in node 3 and then node 0, giving L5 x L3 x L0 before
        // `start` is applied.
        for (int p = kParent[i]; p >= 0; p = kParent[p])
        {
            VnMatrix t;
            // The cast allows the address of the temporary to be taken; it lives until the end of
            // the full expression, so the call can read it. The product goes into `t` because `m`
            // is still an input.
            VnMatrixMultiply(&t, &m, &(const VnMatrix &)Local(p));
            m = t;
        }
        VnMatrix t;
        VnMatrixMultiply(&t, &m, &start);
        return t;
    }

    VnFrame *world = nullptr;
    // Borrowed pointers: the frames are freed through `world`, not through this array.
    VnFrame *frames[kNodes] = {};
    VtAnimAnimation *anim = nullptr;
};

// Checks one pose from three starting points: the parent frame's world matrix, the local-space
// flag, and a root frame with no parent.
TEST_F(HAnimTest, NodeMatricesFollowThePushPopTree)
{
    VpHAnimHierarchy *h = MakeSkeleton(0);
    ASSERT_TRUE(h);
    ASSERT_TRUE(VpHAnimHierarchyUpdateMatrices(h));
    const VnMatrix start = Translation(100, 0, 0);
    for (int i = 0; i < kNodes; ++i)
        ExpectMatrixNear(h->pMatrixArray[i], Expected(i, start), 1e-4f);
    // Local space starts from the identity.
    h->flags = vpHANIMHIERARCHYLOCALSPACEMATRICES;
    // The matrices are rebuilt only by this call, so changing the flags has no effect on the array
    // until it runs.
    VpHAnimHierarchyUpdateMatrices(h);
    ExpectMatrixNear(h->pMatrixArray[5], Expected(5, Translation(0, 0, 0)), 1e-4f);
    // A root without a parent frame starts from the identity too.
    VnFrameRemoveChild(frames[0]);
    // The local-space flag is cleared again, so the identity start can only come from the missing
    // parent.
    h->flags = 0;
    VpHAnimHierarchyUpdateMatrices(h);
    ExpectMatrixNear(h->pMatrixArray[2], Expected(2, Translation(0, 0, 0)), 1e-4f);
    // Put back under `world`; otherwise TearDown would not reach these frames and they would leak
    // with their hierarchy.
    VnFrameAddChild(world, frames[0]);
}

TEST_F(HAnimTest, GameFlagsWriteLocalAndWorldMatricesIntoTheFrames)
{
    VpHAnimHierarchy *h =
        MakeSkeleton(vpHANIMHIERARCHYUPDATEMODELLINGMATRICES | vpHANIMHIERARCHYUPDATELTMS);
    ASSERT_TRUE(h);
    // Until this call the nodes have no frames to write to; it fills in pFrame by matching ids.
    VpHAnimHierarchyAttach(h);
    for (int i = 0; i < kNodes; ++i)
        EXPECT_EQ(h->pNodeInfo[i].pFrame, frames[i]);
    // Everything is synced first, so that the dirty state seen after the update comes from the
    // update alone.
    _vnFrameSyncDirty();
    ASSERT_FALSE(VnFrameDirty(world));
    VpHAnimHierarchyUpdateMatrices(h);
    // The tree waits for an object sync only.
    EXPECT_EQ(VnFrameDirty(world), vnFRAMEHIERARCHYSYNCOBJ);
    const VnMatrix start = Translation(100, 0, 0);
    for (int i = 0; i < kNodes; ++i)
    {
        ExpectMatrixNear(frames[i]->modelling, Local(i), 1e-6f);
        ExpectMatrixNear(frames[i]->ltm, Expected(i, start), 1e-4f);
        // Masking both bits shows that the object bit is set and the matrix bit is clear: a sync
        // has objects to visit but no world matrices to recompute.
        EXPECT_EQ(frames[i]->object.privateFlags & (vnFRAMESUBTREESYNCLTM | vnFRAMESUBTREESYNCOBJ),
                  vnFRAMESUBTREESYNCOBJ);
    }
    // The sync leaves the written world matrices alone.
    *VnFrameGetMatrix(frames[3]) = Translation(-50, -50, -50);
    // Had this sync rebuilt the world matrix from the modelling matrix, frame 3 would have moved
    // by the (-50, -50, -50) just written.
    _vnFrameSyncDirty();
    ExpectMatrixNear(frames[3]->ltm, Expected(3, start), 1e-4f);
}

TEST_F(HAnimTest, UnmatchedNodeKeepsNoFrameButParentsItsChildren)
{
    // No frame carries the id 99, so node 1 stays unmatched while its child, node 2, still finds
    // its frame.
    const VnInt32 ids[kNodes] = {10, 99, 12, 13, 14, 15};
    VpHAnimHierarchy *h = MakeSkeleton(vpHANIMHIERARCHYUPDATEMODELLINGMATRICES, ids);
    ASSERT_TRUE(h);
    VpHAnimHierarchyAttach(h);
    EXPECT_EQ(h->pNodeInfo[1].pFrame, nullptr);
    EXPECT_EQ(h->pNodeInfo[2].pFrame, frames[2]);
    _vnFrameSyncDirty();
    VpHAnimHierarchyUpdateMatrices(h);
    // Local matrices alone leave the world matrices to the next sync.
    EXPECT_EQ(VnFrameDirty(world), vnFRAMEHIERARCHYSYNC);
    // The expected product still includes L1: node 1's matrix is computed and passed on to node 2
    // although no frame receives it.
    ExpectMatrixNear(h->pMatrixArray[2], Expected(2, Translation(100, 0, 0)), 1e-4f);
    // Frame 1 was not driven.
    ExpectMatrixNear(frames[1]->modelling, Translation(0, 0, 0), 0);
}

// There is no array to inspect here, so the results are read from the world matrices written into
// the frames.
TEST_F(HAnimTest, WithoutMatrixArrayTheStackHoldsCopies)
{
    VpHAnimHierarchy *h =
        MakeSkeleton(vpHANIMHIERARCHYNOMATRICES | vpHANIMHIERARCHYUPDATEMODELLINGMATRICES |
                     vpHANIMHIERARCHYUPDATELTMS);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->pMatrixArray, nullptr);
    VpHAnimHierarchyAttach(h);
    VpHAnimHierarchyUpdateMatrices(h);
    // Node 5 comes after the pops and node 2 lies below a push, so both ways of finding the parent
    // on the stack are covered.
    ExpectMatrixNear(frames[5]->ltm, Expected(5, Translation(100, 0, 0)), 1e-4f);
    ExpectMatrixNear(frames[2]->ltm, Expected(2, Translation(100, 0, 0)), 1e-4f);
}

TEST_F(HAnimTest, NestingBeyondTheStackOrAPopOnEmptyIsRefused)
{
    // Two pushes more than the stack has room for, with no pop between them.
    std::vector<VnInt32> pushes(vpHANIMSTACKDEPTH + 2, vpHANIMPUSHPARENTMATRIX);
    EXPECT_EQ(
        VpHAnimHierarchyCreate(static_cast<VnInt32>(pushes.size()), pushes.data(), nullptr, 0, 48),
        nullptr);
    // The limit itself is allowed: exactly vpHANIMSTACKDEPTH pushes fill the stack, and the last
    // node pops one of them.
    pushes.resize(vpHANIMSTACKDEPTH);
    pushes.push_back(vpHANIMPOPPARENTMATRIX);
    VpHAnimHierarchy *deep =
        VpHAnimHierarchyCreate(static_cast<VnInt32>(pushes.size()), pushes.data(), nullptr, 0, 48);
    EXPECT_NE(deep, nullptr);
    VpHAnimHierarchyDestroy(deep);
    // The pop is on the first of three nodes. On the last node it would pass, as kFlags shows.
    const VnInt32 early[3] = {vpHANIMPOPPARENTMATRIX, 0, 0};
    EXPECT_EQ(VpHAnimHierarchyCreate(3, early, nullptr, 0, 48), nullptr);
    // Clears the error state left by the refused calls.
    coretest::TakeError();
}

// ---- The frame extension stream --------------------------------------------------------
Bytes WriteFrames(VnFrame *root)
{
    // The list is only a temporary view of the tree for the writer; the frames stay with the
    // caller.
    VnFrameList list = {nullptr, 0};
    if (!_vnFrameListInitialize(&list, root))
        return {};
    Bytes b = worldtest::Written([&](VnStream *s)
                                 { return _vnFrameListStreamWrite(&list, s) != nullptr; });
    _vnFrameListDeinitialize(&list);
    return b;
}

// The root of the frames read (null on failure); `count` frames.
VnFrame *ReadFrames(const Bytes &bytes, VnInt32 *count = nullptr)
{
    VnFrameList list = {nullptr, 0};
    const bool ok = worldtest::ReadChunk(bytes, vnCHUNKFRAMELIST,
                                         [&](VnStream *s)
                                         { return _vnFrameListStreamRead(s, &list) != nullptr; });
    // The list is not deinitialised on this path: a failed read has to release what it built by
    // itself, and the hostile-stream test checks that by counting live allocations.
    if (!ok)
        return nullptr;
    // The root is fetched before the list is deinitialised. The frames outlive the list, and the
    // caller must destroy them.
    VnFrame *root = list.count > 0 ? list.frames[0] : nullptr;
    if (count)
        *count = list.count;
    _vnFrameListDeinitialize(&list);
    return root;
}

TEST_F(HAnimTest, HierarchyRoundTripsThroughTheFrameList)
{
    VpHAnimHierarchy *h =
        MakeSkeleton(vpHANIMHIERARCHYUPDATEMODELLINGMATRICES | vpHANIMHIERARCHYUPDATELTMS);
    ASSERT_TRUE(h);
    VnFrame *lone = VnFrameCreate();
    // The size with no id and no hierarchy is the baseline, so the checks below measure only what
    // this plug-in adds.
    const VnInt32 none = _vnPluginRegistryGetSize(&frameTKList, lone);
    VpHAnimFrameSetID(lone, 7);
    // An id alone costs a 12-byte chunk header and a 12-byte body.
    EXPECT_EQ(_vnPluginRegistryGetSize(&frameTKList, lone) - none, 12 + 12);
    VnFrameDestroy(lone);
    // With a hierarchy the body has 20 fixed bytes and 12 for each node (id, index and flags): 12
    // + 20 + 12 * 6 = 104 bytes.
    EXPECT_EQ(_vnPluginRegistryGetSize(&frameTKList, frames[0]) - none, 12 + 20 + 12 * kNodes);

    const Bytes bytes = WriteFrames(world);
    ASSERT_FALSE(bytes.empty());
    // Counted after writing, so only the allocations of the read tree must be gone at the end.
    const long before = worldtest::Live();
    VnInt32 count = 0;
    VnFrame *back = ReadFrames(bytes, &count);
    ASSERT_TRUE(back);
    EXPECT_EQ(count, kNodes + 1);
    VpHAnimHierarchy *read = nullptr;
    // The frame read back first is the world frame, which has no hierarchy. The skeleton's root is
    // its child, so the walk goes down until one is found.
    for (VnFrame *f = back->child; f && !read; f = f->child)
        read = VpHAnimFrameGetHierarchy(f);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->flags, h->flags);
    EXPECT_EQ(read->numNodes, kNodes);
    EXPECT_EQ(read->interpolator->maxInterpKeyFrameSize, h->interpolator->maxInterpKeyFrameSize);
    EXPECT_EQ(read->rootParentOffset, 0);
    EXPECT_EQ(VpHAnimFrameGetID(read->parentFrame), kIDs[0]);
    for (int i = 0; i < kNodes; ++i)
    {
        EXPECT_EQ(read->pNodeInfo[i].nodeID, kIDs[i]);
        EXPECT_EQ(read->pNodeInfo[i].nodeIndex, i);
        EXPECT_EQ(read->pNodeInfo[i].flags, kFlags[i]);
    }
    // The read skeleton plays like the made one.
    VtAnimInterpolatorSetCurrentAnim(read->interpolator, anim);
    // Attaching is a separate step after reading, because the stream holds node ids and no frame
    // pointers.
    VpHAnimHierarchyAttach(read);
    VpHAnimHierarchyUpdateMatrices(read);
    ExpectMatrixNear(read->pMatrixArray[4], Expected(4, Translation(100, 0, 0)), 1e-4f);
    VnFrameDestroyHierarchy(back);
    EXPECT_EQ(worldtest::Live(), before);
}

TEST_F(HAnimTest, CloneDuplicatesTheHierarchy)
{
    VpHAnimHierarchy *h = MakeSkeleton(vpHANIMHIERARCHYUPDATELTMS);
    ASSERT_TRUE(h);
    VnFrame *copy = VnFrameCloneHierarchy(world);
    ASSERT_TRUE(copy);
    VpHAnimHierarchy *c = VpHAnimFrameGetHierarchy(copy->child);
    ASSERT_TRUE(c);
    EXPECT_NE(c, h);
    EXPECT_EQ(c->parentFrame, copy->child);
    EXPECT_EQ(c->numNodes, kNodes);
    EXPECT_EQ(c->pNodeInfo[4].flags, kFlags[4]);
    // The clone starts unattached. A copied pointer would make it drive the frames of the
    // original.
    EXPECT_EQ(c->pNodeInfo[4].pFrame, nullptr);
    VnFrameDestroyHierarchy(copy);
}

TEST_F(HAnimTest, HostileFrameExtensionsFailTheFrameList)
{
    VpHAnimHierarchy *h = MakeSkeleton(0);
    ASSERT_TRUE(h);
    struct Case
    {
        const char *what;
        VnInt32 node, flags;
    };
    // Each written as it stands (the writer does not judge), then read.
    const Case cases[] = {
        {"pop on an empty stack", 0, vpHANIMPOPPARENTMATRIX},
        {"pop on an empty stack before the end", 3, vpHANIMPOPPARENTMATRIX},
    };
    for (const Case &c : cases)
    {
        // Creation refuses such flags, so they are patched into a finished hierarchy for the write
        // and restored afterwards. In the second case node 1 pushes and node 2 pops, so the pop on
        // node 3 meets an empty stack with two nodes still to come.
        const VnInt32 keep = h->pNodeInfo[c.node].flags;
        h->pNodeInfo[c.node].flags = c.flags;
        const Bytes bytes = WriteFrames(world);
        h->pNodeInfo[c.node].flags = keep;
        const long before = worldtest::Live();
        EXPECT_EQ(ReadFrames(bytes), nullptr) << c.what;
        EXPECT_EQ(worldtest::Live(), before) << c.what;
    }
    // Pushes past the stack, and a wrong version.
    VnFrame *deep = VnFrameCreate();
    // Created without flags, which is accepted at this length; the loop then adds the pushes that
    // creation itself would have refused.
    VpHAnimHierarchy *d = VpHAnimHierarchyCreate(vpHANIMSTACKDEPTH + 2, nullptr, nullptr, 0, 48);
    ASSERT_TRUE(deep && d);
    for (VnInt32 i = 0; i < d->numNodes; ++i)
        d->pNodeInfo[i].flags = vpHANIMPUSHPARENTMATRIX;
    // The frame takes over the hierarchy, so destroying `deep` is enough to release both.
    VpHAnimFrameSetHierarchy(deep, d);
    Bytes bytes = WriteFrames(deep);
    EXPECT_EQ(ReadFrames(bytes), nullptr);
    VnFrameDestroy(deep);
    VnFrame *lone = VnFrameCreate();
    VpHAnimFrameSetID(lone, 3);
    bytes = WriteFrames(lone);
    VnFrameDestroy(lone);
    // The extension's version is its first word, 12 bytes from the end.
    ASSERT_GE(bytes.size(), 12u);
    // Words are stored low byte first, so these two writes turn the lower half of the version into
    // 0x0101.
    bytes[bytes.size() - 12] = 0x01;
    bytes[bytes.size() - 11] = 0x01;
    EXPECT_EQ(ReadFrames(bytes), nullptr);
    coretest::TakeError();
}

TEST_F(HAnimTest, HierarchyWithoutFramesFreesItself)
{
    // A second record keeps the free list's block alive around the count.
    VpHAnimHierarchy *keeper =
        VpHAnimHierarchyCreate(1, nullptr, nullptr, 0, sizeof(VpHAnimInterpFrame));
    // Taken while `keeper` exists, so a block that the allocator shares between records is already
    // part of the count.
    const long before = worldtest::Live();
    VpHAnimHierarchy *h =
        VpHAnimHierarchyCreate(4, nullptr, nullptr, 0, sizeof(VpHAnimInterpFrame));
    ASSERT_TRUE(h);
    // Without an animation every node is the identity.
    VpHAnimHierarchyUpdateMatrices(h);
    ExpectMatrixNear(h->pMatrixArray[3], Translation(0, 0, 0), 0);
    VpHAnimHierarchyDestroy(h);
    EXPECT_EQ(worldtest::Live(), before);
    VpHAnimHierarchyDestroy(keeper);
}
} // namespace

namespace
{
// A frame list whose struct announces far more bytes than the stream holds
// must not allocate for the count it claims.
TEST_F(HAnimTest, FrameListCountIsBoundByTheBytesPresent)
{
    // The count claims 0x02000005 = 33,554,437 frames, yet only one more word follows it.
    const Bytes body = worldtest::Chunk().u32(0x02000005).u32(0).v;
    // A chunk header is 12 bytes with the length at offset 4. The list's length is therefore at 4,
    // and that of the struct nested inside it at 12 + 4 = 16.
    Bytes bytes = worldtest::Chunk()
                      .chunk(vnCHUNKFRAMELIST, worldtest::Chunk().chunk(vnCHUNKSTRUCT, body).v)
                      .v;
    // The struct's length word, then the list's.
    for (size_t at : {size_t(16), size_t(4)})
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<VnUInt8>(0x7FFFFFF0u >> (8 * i));
    // Reset just before the read, so the peak belongs to the read alone. An allocation sized by
    // the claimed count would go far past the limit of 1 << 20 bytes.
    worldtest::TheHeap().largest = 0;
    EXPECT_EQ(ReadFrames(bytes), nullptr);
    EXPECT_LT(worldtest::TheHeap().largest, size_t(1) << 20);
    coretest::TakeError();
}
} // namespace
