// The pipeline framework and its packet heap.
#include <gtest/gtest.h>

#include "core_test_engine.h"
#include "vnsdk/src/pipe/p2/p2core.h"

namespace
{
using coretest::TakeError;

// Builds small pipelines from node definitions whose callbacks count their calls or hand the
// packet on, then unlocks, executes and destroys them. Nodes can be added only while a pipeline is
// locked; unlocking checks the graph, gives the clusters their packet slots and initialises the
// nodes, and locking again terms them. Execution enters the first node's body, and a body that
// wants its successor to run dispatches the packet and calls that node's body itself. The
// callbacks share one global record, which tests reset before they rely on it. The last tests
// cover the packet heap and the default render state.
class PipelineTest : public coretest::StartedEngine
{
};

// The callbacks are plain function pointers, so what they count and how they should answer is kept
// in a global record.
struct Calls
{
    int bodies, nodeInits, nodeTerms, pipeInits, pipeTerms, configs;
    // Makes Config report failure after counting the call, which in turn makes the unlock fail.
    bool failConfig;
    bool bodyResult;
};
Calls calls;

// The comma counts the call before the result is given, so runs that fail are counted too.
VnBool Body(VxPipelineNode *, const VxPipelineNodeParam *) { return ++calls.bodies, calls.bodyResult; }
VnBool PassOn(VxPipelineNode *node, const VxPipelineNodeParam *params)
{
    ++calls.bodies;
    // The data argument of VxPipelineExecute arrives here, so a pipeline using this body must be
    // executed with itself as its data.
    VxPipeline *p = static_cast<VxPipeline *>(params->dataParam);
    VxPipelineNode *next = VxPacketDispatch(p, node, 0);
    // The result of the next body is passed back, so a failure further down reaches the caller of
    // the execution. Without a next node the body simply succeeds.
    return next ? next->nodeDef->nodeBody(next, params) : 1;
}
VnBool NodeInit(VxNodeDefinition *) { return ++calls.nodeInits, 1; }
void NodeTerm(VxNodeDefinition *) { ++calls.nodeTerms; }
VnBool PipeInit(VxPipelineNode *) { return ++calls.pipeInits, 1; }
void PipeTerm(VxPipelineNode *) { ++calls.pipeTerms; }
VnBool Config(VxPipelineNode *, VxPipeline *) { return ++calls.configs, !calls.failConfig; }

// With no list of treatments for single clusters, the last member applies to all of them:
// everything passes through.
VxOutputSpec oneOutput[1] = {{"out", nullptr, vxCLPASSTHROUGH}};

// The shared output array has one entry, so outputs should be 0 or 1 unless the caller supplies
// another array. The pipeline updates InputPipesCnt in the definition, so a definition has to
// outlive the pipelines built from it.
VxNodeDefinition MakeDef(const char *name, VxNodeBodyFunction body, VnUInt32 outputs)
{
    VxNodeDefinition d = {};
    d.name = name;
    d.nodeBody = body;
    d.nodeInit = NodeInit;
    d.nodeTerm = NodeTerm;
    d.pipelineNodeInit = PipeInit;
    d.pipelineNodeTerm = PipeTerm;
    d.pipelineNodeConfig = Config;
    d.numOutputs = outputs;
    d.outputs = outputs ? oneOutput : nullptr;
    return d;
}

TEST_F(PipelineTest, SingleNodeLifeCycleAndExecution)
{
    calls = {};
    calls.bodyResult = true;
    VxNodeDefinition def = MakeDef("nodeD3D9SubmitNoLight.csl", Body, 0);
    VxPipeline *p = VxPipelineCreate();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(VxPipelineLock(p), p);
    VnUInt32 first = 99;
    // The list of definitions ends with a null pointer. The index of the first node added is
    // written to first, replacing the 99.
    ASSERT_EQ(VxLockedPipeAddFragment(p, &first, &def, nullptr), p);
    EXPECT_EQ(first, 0u);
    ASSERT_EQ(VxLockedPipeUnlock(p), p);
    // The definition counts its use by unlocked pipelines; nodeInit runs as the count leaves 0 and
    // nodeTerm as it returns there.
    EXPECT_EQ(def.InputPipesCnt, 1);
    EXPECT_EQ(calls.nodeInits, 1);
    EXPECT_EQ(calls.pipeInits, 1);
    EXPECT_EQ(calls.configs, 1);

    EXPECT_EQ(VxPipelineExecute(p, nullptr, 1), p);
    calls.bodyResult = false;
    // A body that returns 0 makes the whole execution return null.
    EXPECT_EQ(VxPipelineExecute(p, nullptr, 1), nullptr);
    calls.bodyResult = true;
    EXPECT_EQ(VxPipelineExecute(p, nullptr, 1), p);  // the good flag starts afresh
    EXPECT_EQ(calls.bodies, 3);

    // Locking terms the nodes; unlocking again initialises them again.
    ASSERT_EQ(VxPipelineLock(p), p);
    EXPECT_EQ(calls.pipeTerms, 1);
    EXPECT_EQ(calls.nodeTerms, 1);
    EXPECT_EQ(def.InputPipesCnt, 0);
    // A locked pipeline has no initialised nodes and is refused.
    EXPECT_EQ(VxPipelineExecute(p, nullptr, 0), nullptr);
    TakeError();
    ASSERT_EQ(VxLockedPipeUnlock(p), p);
    _vxPipelineDestroy(p);
    // Destroying the unlocked pipeline terms its nodes itself, which makes the second call.
    EXPECT_EQ(calls.nodeTerms, 2);
    EXPECT_EQ(def.InputPipesCnt, 0);
}

TEST_F(PipelineTest, PassThroughNodeHandsThePacketOn)
{
    calls = {};
    calls.bodyResult = true;
    VxNodeDefinition pass = MakeDef("PVSWorldSector.csl", PassOn, 1);
    VxNodeDefinition last = MakeDef("nodeD3D9WorldSectorAllInOne.csl", Body, 0);
    VxPipeline *p = VxPipelineCreate();
    VxPipelineLock(p);
    ASSERT_NE(VxLockedPipeAddFragment(p, nullptr, &pass, &last, nullptr), nullptr);
    ASSERT_EQ(VxLockedPipeUnlock(p), p);
    // The pipeline is passed as its own data because PassOn needs it for the dispatch. Both bodies
    // run, hence the count of 2.
    EXPECT_EQ(VxPipelineExecute(p, p, 0), p);
    EXPECT_EQ(calls.bodies, 2);
    calls.bodyResult = false;
    EXPECT_EQ(VxPipelineExecute(p, p, 0), nullptr);
    _vxPipelineDestroy(p);
}

TEST_F(PipelineTest, ConstructionErrors)
{
    calls = {};
    VxNodeDefinition one = MakeDef("a", Body, 1);
    VxNodeDefinition none = MakeDef("b", Body, 0);
    VxPipeline *p = VxPipelineCreate();

    // A new pipeline starts out unlocked, so adding nodes and unlocking are both refused with the
    // same error.
    EXPECT_EQ(VxLockedPipeAddFragment(p, nullptr, &one, nullptr), nullptr);
    EXPECT_EQ(TakeError().errorCode, 52);
    EXPECT_EQ(VxLockedPipeUnlock(p), nullptr);
    EXPECT_EQ(TakeError().errorCode, 52);
    EXPECT_EQ(VxLockedPipeUnlock(nullptr), nullptr);
    EXPECT_EQ(TakeError().errorCode, static_cast<VnInt32>(0x80000016u));

    VxPipelineLock(p);
    for (int i = 0; i < 63; ++i)
        ASSERT_NE(VxLockedPipeAddFragment(p, nullptr, &none, nullptr), nullptr);
    // The fragment is taken whole or not at all: 63 nodes and two more would be 65, and numNodes
    // stays at 63 without the first of the two.
    EXPECT_EQ(VxLockedPipeAddFragment(p, nullptr, &one, &none, nullptr), nullptr);
    VnError e = TakeError();
    EXPECT_EQ(e.pluginID, 1);
    EXPECT_EQ(e.errorCode, 42);
    EXPECT_EQ(p->numNodes, 63u);
    // Node 1 has no input.
    EXPECT_EQ(VxLockedPipeUnlock(p), nullptr);
    EXPECT_EQ(TakeError().errorCode, 34);
    // A failed unlock leaves the pipeline locked, so it can be changed and tried again.
    EXPECT_TRUE(p->locked);
    _vxPipelineDestroy(p);

    VxNodeDefinition wide = MakeDef("wide", Body, 0);
    // More outputs than a node may have; the definition is refused when it is added, before any
    // unlock.
    wide.numOutputs = 33;
    VxNodeDefinition crowded = MakeDef("crowded", Body, 0);
    crowded.numClustersOfInterest = 33;
    p = VxPipelineCreate();
    VxPipelineLock(p);
    EXPECT_EQ(VxLockedPipeAddFragment(p, nullptr, &wide, nullptr), nullptr);
    EXPECT_EQ(TakeError().errorCode, 41);
    EXPECT_EQ(VxLockedPipeAddFragment(p, nullptr, &crowded, nullptr), nullptr);
    EXPECT_EQ(TakeError().errorCode, 40);

    // An entry node that has an input.
    ASSERT_NE(VxLockedPipeAddFragment(p, nullptr, &one, &none, nullptr), nullptr);
    // The fragment linked node 0 to node 1, so node 1 has an input and cannot be the entry. An
    // index past the two nodes, such as 5, gives the same error.
    p->entryPoint = 1;
    EXPECT_EQ(VxLockedPipeUnlock(p), nullptr);
    EXPECT_EQ(TakeError().errorCode, 36);
    p->entryPoint = 5;
    EXPECT_EQ(VxLockedPipeUnlock(p), nullptr);
    EXPECT_EQ(TakeError().errorCode, 36);
    // Node 0 is made the entry again because this pipeline is unlocked once more further down.
    p->entryPoint = 0;

    // A loop behind the entry node is never reached by the sort.
    VxPipeline *loop = VxPipelineCreate();
    VxPipelineLock(loop);
    ASSERT_NE(VxLockedPipeAddFragment(loop, nullptr, &one, &one, &one, nullptr), nullptr);
    // A node is placed once all its inputs are. Node 1 now waits for node 2, which itself waits
    // for node 1, so neither gets a place. One definition may stand for all three nodes.
    loop->nodes[2].outputs[0] = 1;  // 0 -> 1 -> 2 -> 1
    EXPECT_EQ(VxLockedPipeUnlock(loop), nullptr);
    EXPECT_EQ(TakeError().errorCode, 28);
    EXPECT_TRUE(loop->locked);
    _vxPipelineDestroy(loop);

    // A failing config leaves the pipeline locked with its nodes termed.
    calls.failConfig = true;
    EXPECT_EQ(VxLockedPipeUnlock(p), nullptr);
    EXPECT_TRUE(p->locked);
    // Nodes initialised before the failure are termed again, so neither definition is still
    // counted as in use.
    EXPECT_EQ(one.InputPipesCnt, 0);
    EXPECT_EQ(none.InputPipesCnt, 0);
    calls.failConfig = false;
    // Nothing else has changed since the failure, so the same pipeline must now unlock.
    EXPECT_EQ(VxLockedPipeUnlock(p), p);
    _vxPipelineDestroy(p);
}

TEST_F(PipelineTest, ClusterDependencies)
{
    VxClusterDefinition colours = {"CSLColors", 4, 0};
    VxClusterRef twice[2] = {{&colours, vxCLREQUIRED, 0}, {&colours, vxCLREQUIRED, 0}};
    VxClusterRef nullRef[1] = {{nullptr, vxCLREQUIRED, 0}};
    VxClusterRef need[1] = {{&colours, vxCLREQUIRED, 0}};
    VxClusterRef mayUse[1] = {{&colours, vxCLALLOWABSENT, 0}};
    const VxClusterValid invalidates[1] = {vxCLINVALID};
    // Here the output has a treatment of its own for the first cluster of the node and drops it,
    // although the default for the others is to pass.
    VxOutputSpec killing[1] = {{"out", invalidates, vxCLPASSTHROUGH}};

    // error 0: the pipeline unlocks.
    struct Case
    {
        VxClusterRef *refs;
        VnUInt32 n;
        VxOutputSpec *out;
        VxClusterRef *downstream;
        VnInt32 error;
    };
    // The errors are 30 for a cluster listed twice in one node, 31 for a reference without a
    // cluster, and 29 for a cluster that a later node requires but the earlier one drops. If the
    // later node only allows for it, the drop is no error.
    const Case cases[] = {
        {twice, 2, oneOutput, need, 30},
        {nullRef, 1, oneOutput, need, 31},
        {need, 1, killing, need, 29},
        {need, 1, killing, mayUse, 0},  // an optional cluster is just dropped
        {need, 1, oneOutput, need, 0},
    };
    for (const Case &c : cases)
    {
        VxNodeDefinition first = MakeDef("first", Body, 1);
        first.numClustersOfInterest = c.n;
        first.clustersOfInterest = c.refs;
        first.outputs = c.out;
        VxNodeDefinition second = MakeDef("second", Body, 0);
        second.numClustersOfInterest = 1;
        second.clustersOfInterest = c.downstream;
        VxPipeline *p = VxPipelineCreate();
        VxPipelineLock(p);
        VxLockedPipeAddFragment(p, nullptr, &first, &second, nullptr);
        if (c.error)
        {
            EXPECT_EQ(VxLockedPipeUnlock(p), nullptr);
            EXPECT_EQ(TakeError().errorCode, c.error);
        }
        else
        {
            EXPECT_EQ(VxLockedPipeUnlock(p), p);
            // Both nodes refer to the same cluster, so one slot is enough.
            EXPECT_EQ(p->packetNumClusterSlots, 1u);
        }
        _vxPipelineDestroy(p);
    }
}

// First node: A (dropped on its output) and B (carried on); second node: B
// and an optional C that the first node never lets through. A and C never
// meet in a node, so they share a slot; B keeps one slot in both nodes.
VxClusterDefinition clusterA = {"A", 4, 0}, clusterB = {"B", 4, 0}, clusterC = {"C", 4, 0};
VxClusterRef firstRefs[2] = {{&clusterA, vxCLREQUIRED, 0}, {&clusterB, vxCLREQUIRED, 0}};
VxClusterRef secondRefs[2] = {{&clusterC, vxCLALLOWABSENT, 0}, {&clusterB, vxCLREQUIRED, 0}};
// The entries follow the order of firstRefs: A is dropped, B passes. The last member of the output
// settles clusters the node does not list, such as C.
const VxClusterValid firstTreatment[2] = {vxCLINVALID, vxCLPASSTHROUGH};
VxOutputSpec firstOutput[1] = {{"out", firstTreatment, vxCLINVALID}};
// SecondBody leaves what it saw in these two globals, as the test cannot look into the packet
// during the run.
int slotSeenByC = -1;
void *dataSeenInC = nullptr;

VnBool FirstBody(VxPipelineNode *node, const VxPipelineNodeParam *params)
{
    // The packet is created for the first node; the second body finds it as the embedded packet of
    // the pipeline.
    VxPacket *packet = VxPacketCreate(node);
    if (!packet)
        return 0;
    // inputToClusterSlot turns the position of a cluster in the node's list into its slot in the
    // packet; position 0 is A. The address serves only as a value that is not null.
    packet->clusters[packet->inputToClusterSlot[0]].data = &clusterA;  // external data in A
    packet->clusters[packet->inputToClusterSlot[0]].flags = vxCLEXTERNAL;
    // Going along output 0 applies its treatments: the data of A is dropped and B is kept.
    VxPipelineNode *next = VxPacketDispatch(static_cast<VxPipeline *>(params->dataParam), node, 0);
    return next ? next->nodeDef->nodeBody(next, params) : 0;
}

VnBool SecondBody(VxPipelineNode *, const VxPipelineNodeParam *params)
{
    const VxPacket *packet = static_cast<VxPipeline *>(params->dataParam)->embeddedPacket;
    // Position 0 in the second node's list is C, which is expected to have taken over the slot of
    // A.
    slotSeenByC = static_cast<int>(packet->inputToClusterSlot[0]);
    dataSeenInC = packet->clusters[slotSeenByC].data;
    return 1;
}

TEST_F(PipelineTest, ClusterInstancesShareSlotsWhenTheirLivesDoNotMeet)
{
    VxNodeDefinition first = MakeDef("first", FirstBody, 1);
    first.numClustersOfInterest = 2;
    first.clustersOfInterest = firstRefs;
    first.outputs = firstOutput;
    VxNodeDefinition second = MakeDef("second", SecondBody, 0);
    second.numClustersOfInterest = 2;
    second.clustersOfInterest = secondRefs;
    VxPipeline *p = VxPipelineCreate();
    VxPipelineLock(p);
    ASSERT_NE(VxLockedPipeAddFragment(p, nullptr, &first, &second, nullptr), nullptr);
    ASSERT_EQ(VxLockedPipeUnlock(p), p);
    // Three clusters fit into two slots, because A ends before C begins.
    EXPECT_EQ(p->packetNumClusterSlots, 2u);
    const VxPipelineNode &n0 = p->nodes[0];
    const VxPipelineNode &n1 = p->nodes[1];
    EXPECT_EQ(n0.slotClusterRefs[0], 0u);                     // A
    EXPECT_EQ(n0.slotClusterRefs[1], 1u);                     // B
    EXPECT_EQ(n1.slotClusterRefs[1], n0.slotClusterRefs[1]);  // B, the same instance
    EXPECT_EQ(n1.slotClusterRefs[0], 0u);                     // C takes A's slot
    EXPECT_EQ(n0.slotsContinue[0], 0u);                       // A stops here
    EXPECT_EQ(n0.slotsContinue[1], 1u);                       // B goes on along output 0
    // A's data is let go on the way, so C's slot arrives empty.
    slotSeenByC = -1;
    // The start values differ from the expected ones, so the checks can pass only if the second
    // body really ran.
    dataSeenInC = &clusterC;
    EXPECT_EQ(VxPipelineExecute(p, p, 0), p);
    EXPECT_EQ(slotSeenByC, 0);
    EXPECT_EQ(dataSeenInC, nullptr);
    _vxPipelineDestroy(p);
}

TEST_F(PipelineTest, FindNamedNode)
{
    VxNodeDefinition a = MakeDef("ImmInstance.csl", Body, 1);
    VxNodeDefinition b = MakeDef("other", Body, 1);
    VxNodeDefinition last = MakeDef("ImmInstance.csl", Body, 0);
    VxPipeline *p = VxPipelineCreate();
    VxPipelineLock(p);
    VxLockedPipeAddFragment(p, nullptr, &a, &b, &last, nullptr);
    VnInt32 index = 7;
    // A null start searches from the first node. Passing a found node goes on behind it, which is
    // how the second match at index 2 is reached past the node with another name.
    VxPipelineNode *n = VxPipelineFindNamedNode(p, "ImmInstance.csl", nullptr, &index);
    EXPECT_EQ(index, 0);
    n = VxPipelineFindNamedNode(p, "ImmInstance.csl", n, &index);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(VxPipelineFindNamedNode(p, "ImmInstance.csl", n, &index), nullptr);
    // When nothing is found the index is set to -1, so no earlier match lingers in it.
    EXPECT_EQ(index, -1);
    _vxPipelineDestroy(p);
}

TEST_F(PipelineTest, HeapBlocksSplitAndMerge)
{
    VxHeap *h = VxHeapCreate(10);
    ASSERT_NE(h, nullptr);
    // The requested size of 10 is raised to the smallest super block the heap uses here, 1024.
    EXPECT_EQ(h->superBlockSize, 1024u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h->head->first) % 128, 0u);
    void *a = VxHeapAlloc(h, 100);
    void *b = VxHeapAlloc(h, 40);
    // 2000 bytes cannot fit into a block of 1024, so the heap has to grow.
    void *c = VxHeapAlloc(h, 2000);  // a second super block
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(h->dirty);
    VxHeapFree(h, a);
    VxHeapFree(h, b);  // merges with a and with the tail
    // 900 bytes at the address of a are possible only if a, b and the free tail became one block;
    // the space of a and b alone would be far too small.
    EXPECT_EQ(VxHeapAlloc(h, 900), a);
    // A size that would wrap the rounding is refused.
    EXPECT_EQ(VxHeapAlloc(h, 0xFFFFFFF0u), nullptr);
    EXPECT_EQ(TakeError().errorCode, static_cast<VnInt32>(0x80000013u));
    ASSERT_TRUE(VxHeapClear(h));
    EXPECT_FALSE(h->dirty);
    EXPECT_EQ(h->entriesUsed, 2u);
    VxHeapDestroy(h);
    // The global heap is separate from h and is there without being created by the test.
    EXPECT_EQ(VxHeapGetGlobalHeap()->superBlockSize, 4096u);
}

TEST_F(PipelineTest, DefaultRenderStateVector)
{
    // Starting from zeros, every value checked below must have been written by the call.
    VxRenderStateVector v = {};
    ASSERT_EQ(VxRenderStateVectorSetDefaultRenderStateVector(&v), &v);
    EXPECT_EQ(v.flags, 7u);
    EXPECT_EQ(v.srcBlend, 5u);
    EXPECT_EQ(v.destBlend, 6u);
    EXPECT_EQ(v.borderCol, 0xFFFFFFFFu);
    // Null is refused with the same error code as unlocking a null pipeline.
    EXPECT_EQ(VxRenderStateVectorSetDefaultRenderStateVector(nullptr), nullptr);
    EXPECT_EQ(TakeError().errorCode, static_cast<VnInt32>(0x80000016u));
}
} // namespace
