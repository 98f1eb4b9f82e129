// Pipelines: editing, unlocking (order, dependencies, layout) and execution.
#include "vnsdk/src/pipe/p2/p2core.h"

#include <cstdarg>
#include <cstring>

#include "vnsdk/src/plcore/baerr.h"

namespace
{
// Builds and runs pipelines, which are graphs of nodes kept in one memory block. Locking grows the
// block so that fragments can be added; unlocking sorts the nodes, works out which packet slot
// each cluster uses, packs the block and initialises the nodes. Execution calls the body of node 0
// only, and bodies obtain the next node through packet dispatch. The block may move when it is
// resized, so pointers to nodes do not survive a lock or an unlock, and sorting can change node
// indices.
constexpr VnUInt32 kPipelineHint = 0x30409;
constexpr VnUInt32 kBlockHint = 0x1030409;

struct Execution
{
    VxPipeline *pipeline;
    void *data;
    VxHeap *heap;
    VnBool good;
};
// State of the innermost execution. VxPipelineExecute saves and restores it, so a node body may
// execute another pipeline.
Execution executing = {nullptr, nullptr, nullptr, 0};

void Fail(VnInt32 code) { _vnErrorRecord(vnIDCORE, code); }

VnUInt32 MaxNodes()
{
    const VxPipelineGlobals *g = _vxPipelineGetGlobals();
    return g ? g->maxNodesPerPipe : vxPIPELINEDEFAULTMAXNODES;
}

void FixNode(VxPipelineNode *n)
{
    // These pointers refer to arrays inside the node itself. After a node is moved or copied they
    // still point into the old place, so this must run again before they are used.
    n->outputs = n->outputStore;
    n->slotClusterRefs = n->slotStore;
    n->slotsContinue = n->continueStore;
}

void FixNodes(VxPipeline *p)
{
    p->nodes = static_cast<VxPipelineNode *>(p->superBlock);
    for (VnUInt32 i = 0; i < p->numNodes; ++i)
        FixNode(&p->nodes[i]);
}

void LockCountDown(VxNodeDefinition *def)
{
    // The count covers initialised nodes in all pipelines that share the definition, so nodeTerm
    // runs only when the last one goes. The test for a count above 0 keeps it from wrapping.
    if (def->InputPipesCnt > 0 && --def->InputPipesCnt == 0 && def->nodeTerm)
        def->nodeTerm(def);
}

void TermNode(VxPipelineNode *n)
{
    if (n->nodeDef->pipelineNodeTerm)
        n->nodeDef->pipelineNodeTerm(n);
    LockCountDown(n->nodeDef);
}

void ReleaseNode(VxPipelineNode *n)
{
    // An editable definition is freed only at a use count of 0, so an initialised node has to go
    // through TermNode first.
    VxNodeDefinition *def = n->nodeDef;
    vnFree(n->initializationData);
    n->initializationData = nullptr;
    if (def && def->editable && def->InputPipesCnt == 0)
        vnFree(def);
    n->nodeDef = nullptr;
}

// Gives the memory block exactly `bytes` and lays the nodes out in it again.
bool ResizeBlock(VxPipeline *p, size_t bytes)
{
    // If the reallocation fails, the pipeline keeps its old block and size and remains usable.
    void *block = vnRealloc(p->superBlock, bytes, kBlockHint);
    if (!block)
    {
        Fail(_vnerror(vnERRORMEMORY, bytes));
        return false;
    }
    p->superBlock = block;
    p->superBlockSize = static_cast<VnUInt32>(bytes);
    FixNodes(p);
    return true;
}

// Makes (or grows) the block to hold `bytes`.
bool EnsureBlock(VxPipeline *p, size_t bytes)
{
    return (p->superBlock && p->superBlockSize >= bytes) || ResizeBlock(p, bytes);
}

VnUInt32 CountInputs(const VxPipeline *p, VnUInt32 target)
{
    VnUInt32 n = 0;
    for (VnUInt32 i = 0; i < p->numNodes; ++i)
        for (VnUInt32 o = 0; o < p->nodes[i].numOutputs; ++o)
            n += p->nodes[i].outputs[o] == target;
    // Links are counted, not nodes: two outputs of one node that lead to the same target give 2.
    // Visit counts the same way, so the two totals can be compared.
    return n;
}

void Visit(VxPipeline *p, VnUInt32 index, VnUInt32 *order, VnUInt32 *sorted)
{
    order[(*sorted)++] = index;
    VxPipelineNode *n = &p->nodes[index];
    for (VnUInt32 o = 0; o < n->numOutputs; ++o)
    {
        const VnUInt32 d = n->outputs[o];
        if (d == vxNOOUTPUT)
            continue;
        VxPipelineNodeTopSortData *t = &p->nodes[d].topSortData;
        // A node is placed when its last input arrives. With links 0 to 1, 0 to 2, 1 to 3 and 2 to
        // 3, node 3 is passed over when reached from 1 and placed when reached from 2, giving 0,
        // 1, 2, 3. Nodes on a cycle never reach their count, so the recursion ends.
        if (++t->numInsVisited == t->numIns)
            Visit(p, d, order, sorted);
    }
}

// Orders the nodes so that every node follows its inputs; entry becomes 0.
bool TopSort(VxPipeline *p)
{
    VnUInt32 order[vxPIPELINEDEFAULTMAXNODES * 4];
    VnUInt32 where[vxPIPELINEDEFAULTMAXNODES * 4];
    if (p->numNodes > sizeof order / sizeof order[0])
    {
        Fail(vxERRORTOOMANYNODES);
        return false;
    }
    VnUInt32 sorted = 0;
    Visit(p, p->entryPoint, order, &sorted);
    // Unreached nodes and cycles show up as missing visits or a short order. Nothing has been
    // moved yet, so the pipeline is unchanged on failure.
    for (VnUInt32 i = 0; i < p->numNodes; ++i)
        if (p->nodes[i].topSortData.numInsVisited != p->nodes[i].topSortData.numIns || sorted != p->numNodes)
        {
            Fail(vxERRORNODENOTREACHED);
            return false;
        }
    // Inverse of the order, from old index to new. With the order 2, 0, 1 the old node 2 becomes
    // 0, so an output of 2 is rewritten to 0 below.
    for (VnUInt32 i = 0; i < p->numNodes; ++i)
        where[order[i]] = i;
    VxPipelineNode *copy = static_cast<VxPipelineNode *>(vnMalloc(p->numNodes * sizeof(VxPipelineNode), kBlockHint));
    if (!copy)
    {
        Fail(_vnerror(vnERRORMEMORY, p->numNodes * sizeof(VxPipelineNode)));
        return false;
    }
    // Sorted into a separate copy, since moving nodes in place would overwrite some that are still
    // to be read.
    for (VnUInt32 i = 0; i < p->numNodes; ++i)
        copy[i] = p->nodes[order[i]];
    std::memcpy(static_cast<void *>(p->nodes), copy, p->numNodes * sizeof(VxPipelineNode));
    vnFree(copy);
    // Must come before the outputs are renumbered: the copied pointers still lead to the stores of
    // the nodes' former places, so the wrong nodes would be changed.
    FixNodes(p);
    for (VnUInt32 i = 0; i < p->numNodes; ++i)
        for (VnUInt32 o = 0; o < p->nodes[i].numOutputs; ++o)
            if (p->nodes[i].outputs[o] != vxNOOUTPUT)
                p->nodes[i].outputs[o] = where[p->nodes[i].outputs[o]];
    p->entryPoint = 0;
    return true;
}

// ---- Cluster dependencies ---------------------------------------------------
struct Requirement
{
    VxClusterDefinition *cluster;
    VnUInt32 usage;
};

struct RequirementList
{
    Requirement entries[vxPIPELINEMAXCLUSTERS];
    VnUInt32 count;
};

VnInt32 FindInterest(const VxNodeDefinition *def, const VxClusterDefinition *cluster)
{
    for (VnUInt32 k = 0; k < def->numClustersOfInterest; ++k)
        if (def->clustersOfInterest[k].clusterDef == cluster)
            return static_cast<VnInt32>(k);
    return -1;
}

VxClusterValid Treatment(const VxNodeDefinition *def, VnUInt32 output, const VxClusterDefinition *cluster)
{
    const VxOutputSpec &spec = def->outputs[output];
    const VnInt32 k = FindInterest(def, cluster);
    // The per-output table is indexed like the clusters of interest. Clusters the node does not
    // list, or an output without a table, get the treatment for all others.
    return k >= 0 && spec.outputClusters ? spec.outputClusters[k] : spec.allOtherClusters;
}

bool AddRequirement(RequirementList *list, VxClusterDefinition *cluster, VnUInt32 usage)
{
    for (VnUInt32 i = 0; i < list->count; ++i)
        if (list->entries[i].cluster == cluster)
        {
            // A cluster wanted along several paths is kept once, and required wins over weaker
            // usages regardless of the order they arrive in.
            if (usage == vxCLREQUIRED)
                list->entries[i].usage = vxCLREQUIRED;
            return true;
        }
    if (list->count == vxPIPELINEMAXCLUSTERS)
    {
        Fail(vxERRORDEPENDENCYSPACE);
        return false;
    }
    list->entries[list->count++] = {cluster, usage};
    return true;
}

bool CheckClusters(const VxNodeDefinition *def)
{
    for (VnUInt32 k = 0; k < def->numClustersOfInterest; ++k)
    {
        const VxClusterDefinition *c = def->clustersOfInterest[k].clusterDef;
        if (!c)
        {
            Fail(vxERRORNULLCLUSTER);
            return false;
        }
        for (VnUInt32 j = 0; j < k; ++j)
            if (def->clustersOfInterest[j].clusterDef == c)
            {
                // A repeated cluster would make the entry index ambiguous, as entry k of a node
                // has to stand for its cluster of interest k.
                Fail(vxERRORCLUSTERTWICE);
                return false;
            }
    }
    return true;
}

// The clusters one node sees, its clusters of interest first: each with the
// outputs it continues along and the cluster instance it belongs to.
struct NodeEntries
{
    Requirement entries[vxPIPELINEMAXCLUSTERS];
    // One bit for each output: the value 5 means that the cluster lives on along outputs 0 and 2.
    VnUInt32 continues[vxPIPELINEMAXCLUSTERS];
    VnUInt32 count;
};

VnInt32 FindEntry(const NodeEntries &n, const VxClusterDefinition *cluster)
{
    for (VnUInt32 e = 0; e < n.count; ++e)
        if (n.entries[e].cluster == cluster)
            return static_cast<VnInt32>(e);
    return -1;
}

VnUInt32 FindRoot(VnUInt32 *parent, VnUInt32 x)
{
    // Follows parents to the representative of the instance and shortens the path on the way,
    // which keeps the many lookups below cheap.
    while (parent[x] != x)
        x = parent[x] = parent[parent[x]];
    return x;
}

// Packet slots: a cluster that flows from node to node is one instance and
// keeps one slot all the way; instances get slots greedily, the lowest one
// that no other instance in any of their nodes holds, so clusters whose
// lives do not overlap share a slot.
bool ResolveDependencies(VxPipeline *p)
{
    const VnUInt32 nodes = p->numNodes;
    const size_t entryCount = static_cast<size_t>(nodes) * vxPIPELINEMAXCLUSTERS;
    const size_t bytes = nodes * (sizeof(RequirementList) + sizeof(NodeEntries) + sizeof(VnUInt64)) +
                         entryCount * 2 * sizeof(VnUInt32);
    // Zeroed memory matters: the list counts, the continue bits and the slot masks all start from
    // 0. One block holds all five arrays, so a single free ends every path.
    VnUInt8 *scratch = static_cast<VnUInt8 *>(vnCalloc(1, bytes, kBlockHint));
    if (!scratch)
    {
        Fail(_vnerror(vnERRORMEMORY, bytes));
        return false;
    }
    // Widest alignment first.
    VnUInt64 *nodeSlots = reinterpret_cast<VnUInt64 *>(scratch);
    RequirementList *req = reinterpret_cast<RequirementList *>(nodeSlots + nodes);
    NodeEntries *seen = reinterpret_cast<NodeEntries *>(req + nodes);
    VnUInt32 *parent = reinterpret_cast<VnUInt32 *>(seen + nodes);
    VnUInt32 *slotOf = parent + entryCount;

    // What each node must receive, from the last node up.
    bool ok = true;
    // After sorting, outputs lead only to higher indices, so going backwards finds the needs of
    // each successor complete.
    for (VnUInt32 i = nodes; ok && i-- > 0;)
    {
        VxPipelineNode *n = &p->nodes[i];
        const VxNodeDefinition *def = n->nodeDef;
        ok = CheckClusters(def);
        for (VnUInt32 o = 0; ok && o < n->numOutputs; ++o)
        {
            if (n->outputs[o] == vxNOOUTPUT)
                continue;
            const RequirementList &down = req[n->outputs[o]];
            for (VnUInt32 r = 0; ok && r < down.count; ++r)
            {
                // A cluster passed through becomes a need of this node too. One the node makes
                // valid is produced here, so the need stops. One it invalidates is an error only
                // if it is required further down.
                const VxClusterValid t = Treatment(def, o, down.entries[r].cluster);
                if (t == vxCLPASSTHROUGH)
                    ok = AddRequirement(&req[i], down.entries[r].cluster, down.entries[r].usage);
                else if (t == vxCLINVALID && down.entries[r].usage == vxCLREQUIRED)
                {
                    Fail(vxERRORCLUSTERINVALIDATED);
                    ok = false;
                }
            }
        }
        for (VnUInt32 k = 0; ok && k < def->numClustersOfInterest; ++k)
            ok = AddRequirement(&req[i], def->clustersOfInterest[k].clusterDef, def->clustersOfInterest[k].usage);
    }

    // Each node's entries (interests first), then from the first node down
    // the outputs each entry continues along; a cluster a node makes valid
    // on an output starts there.
    for (VnUInt32 i = 0; ok && i < nodes; ++i)
    {
        const VxNodeDefinition *def = p->nodes[i].nodeDef;
        NodeEntries &mine = seen[i];
        // Interests come first and in their own order, so that a node body can find the slot of
        // its cluster of interest k at slotClusterRefs[k].
        for (VnUInt32 k = 0; k < def->numClustersOfInterest; ++k)
            mine.entries[mine.count++] = {def->clustersOfInterest[k].clusterDef, def->clustersOfInterest[k].usage};
        for (VnUInt32 r = 0; r < req[i].count; ++r)
            if (FindEntry(mine, req[i].entries[r].cluster) < 0)
                mine.entries[mine.count++] = req[i].entries[r];
    }
    for (VnUInt32 i = 0; ok && i < nodes; ++i)
    {
        const VxPipelineNode *n = &p->nodes[i];
        NodeEntries &mine = seen[i];
        for (VnUInt32 o = 0; ok && o < n->numOutputs; ++o)
        {
            if (n->outputs[o] == vxNOOUTPUT)
                continue;
            const RequirementList &down = req[n->outputs[o]];
            for (VnUInt32 r = 0; ok && r < down.count; ++r)
            {
                VxClusterDefinition *c = down.entries[r].cluster;
                const VxClusterValid t = Treatment(n->nodeDef, o, c);
                if (t == vxCLINVALID)
                    continue;
                VnInt32 e = FindEntry(mine, c);
                // A cluster that the node creates without listing it as an interest is not in its
                // needs, so it gets an entry here; it need not be present on input.
                if (e < 0 && t == vxCLVALID)
                {
                    if (mine.count == vxPIPELINEMAXCLUSTERS)
                    {
                        Fail(vxERRORDEPENDENCYSPACE);
                        ok = false;
                        break;
                    }
                    e = static_cast<VnInt32>(mine.count);
                    mine.entries[mine.count++] = {c, vxCLALLOWABSENT};
                }
                if (e >= 0)
                    mine.continues[e] |= 1u << o;
            }
        }
    }

    // Join entries that continue into the next node's entry for the same
    // cluster: one instance.
    for (VnUInt32 id = 0; id < entryCount; ++id)
        parent[id] = id;
    // An entry has the id node times vxPIPELINEMAXCLUSTERS plus its position. Entries joined here
    // share one root, and so one slot, which is how data reaches the next node without being
    // copied.
    for (VnUInt32 i = 0; ok && i < nodes; ++i)
    {
        const VxPipelineNode *n = &p->nodes[i];
        for (VnUInt32 e = 0; e < seen[i].count; ++e)
            for (VnUInt32 o = 0; o < n->numOutputs; ++o)
            {
                if (!(seen[i].continues[e] & (1u << o)) || n->outputs[o] == vxNOOUTPUT)
                    continue;
                const VnUInt32 dest = n->outputs[o];
                // Looked up by cluster, because the same cluster may stand at different positions
                // in the two nodes.
                const VnInt32 d = FindEntry(seen[dest], seen[i].entries[e].cluster);
                if (d >= 0)
                    parent[FindRoot(parent, i * vxPIPELINEMAXCLUSTERS + e)] =
                        FindRoot(parent, dest * vxPIPELINEMAXCLUSTERS + static_cast<VnUInt32>(d));
            }
    }

    // Greedy slots, instance by instance in the order they first appear.
    constexpr VnUInt32 kNoSlot = 0xFFFFFFFFu;
    for (VnUInt32 id = 0; id < entryCount; ++id)
        slotOf[id] = kNoSlot;
    VnUInt32 numSlots = 0;
    for (VnUInt32 i = 0; ok && i < nodes; ++i)
        for (VnUInt32 e = 0; ok && e < seen[i].count; ++e)
        {
            const VnUInt32 root = FindRoot(parent, i * vxPIPELINEMAXCLUSTERS + e);
            if (slotOf[root] != kNoSlot)
                continue;
            // Collects the slots held in every node where this instance appears. If bits 0, 1 and
            // 3 are set, the instance gets slot 2. An instance found only in nodes 0 and 1 and
            // another found only in nodes 2 and 3 can both use slot 0.
            VnUInt64 taken = 0;
            for (VnUInt32 j = 0; j < nodes; ++j)
                for (VnUInt32 f = 0; f < seen[j].count; ++f)
                    if (FindRoot(parent, j * vxPIPELINEMAXCLUSTERS + f) == root)
                        taken |= nodeSlots[j];
            // The mask has 64 bits, so an instance that finds all of them taken cannot be placed.
            if (taken == ~static_cast<VnUInt64>(0))
            {
                Fail(vxERRORDEPENDENCYSPACE);
                ok = false;
                break;
            }
            VnUInt32 slot = 0;
            while (taken & (static_cast<VnUInt64>(1) << slot))
                ++slot;
            slotOf[root] = slot;
            // The slot is marked in every node of the instance, not just this one, so later
            // instances cannot take it further down.
            for (VnUInt32 j = 0; j < nodes; ++j)
                for (VnUInt32 f = 0; f < seen[j].count; ++f)
                    if (FindRoot(parent, j * vxPIPELINEMAXCLUSTERS + f) == root)
                        nodeSlots[j] |= static_cast<VnUInt64>(1) << slot;
            if (slot + 1 > numSlots)
                numSlots = slot + 1;
        }

    for (VnUInt32 i = 0; ok && i < nodes; ++i)
    {
        VxPipelineNode *n = &p->nodes[i];
        n->numSlotEntries = seen[i].count;
        for (VnUInt32 e = 0; e < seen[i].count; ++e)
        {
            n->slotClusterRefs[e] = slotOf[FindRoot(parent, i * vxPIPELINEMAXCLUSTERS + e)];
            n->slotsContinue[e] = seen[i].continues[e];
        }
    }
    vnFree(scratch);
    if (ok)
        p->packetNumClusterSlots = numSlots;
    return ok;
}

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
size_t Align8(size_t v) { return (v + 7) & ~static_cast<size_t>(7); }

// Shrinks the block to the nodes, their private data and the packet.
bool LayOut(VxPipeline *p)
{
    // The order in the block is nodes, private data of each node, packet, then the cluster array.
    // The sizes are added up first, and the second pass repeats the same steps to place each
    // piece.
    size_t bytes = Align8(p->numNodes * sizeof(VxPipelineNode));
    for (VnUInt32 i = 0; i < p->numNodes; ++i)
        bytes += Align8(p->nodes[i].nodeDef->pipelineNodePrivateDataSize);
    const size_t packetAt = bytes;
    bytes += sizeof(VxPacket) + p->packetNumClusterSlots * sizeof(VxPipelineCluster);
    if (!ResizeBlock(p, bytes))
        return false;
    // Read after the resize, which may have moved the block.
    VnUInt8 *base = static_cast<VnUInt8 *>(p->superBlock);
    size_t at = Align8(p->numNodes * sizeof(VxPipelineNode));
    for (VnUInt32 i = 0; i < p->numNodes; ++i)
    {
        const size_t size = p->nodes[i].nodeDef->pipelineNodePrivateDataSize;
        // Nodes that ask for no private data get null, so they cannot reach into that of the next
        // node.
        p->nodes[i].privateData = size ? base + at : nullptr;
        if (size)
            std::memset(base + at, 0, size);
        at += Align8(size);
    }
    VxPacket *packet = reinterpret_cast<VxPacket *>(base + packetAt);
    std::memset(static_cast<void *>(packet), 0, bytes - packetAt);
    packet->pipeline = p;
    packet->numClusters = p->packetNumClusterSlots;
    packet->clusters = reinterpret_cast<VxPipelineCluster *>(packet + 1);
    p->embeddedPacket = packet;
    p->internal1 = base + packetAt;
    p->internal2 = base + bytes;
    return true;
}

void UndoInit(VxPipeline *p, VnUInt32 from)
{
    // Nodes are initialised from last to first, so those from this index upwards are the ones to
    // take back.
    for (VnUInt32 j = from; j < p->numNodes; ++j)
        TermNode(&p->nodes[j]);
}

bool InitNodes(VxPipeline *p)
{
    for (VnUInt32 i = p->numNodes; i-- > 0;)
    {
        VxPipelineNode *n = &p->nodes[i];
        VxNodeDefinition *def = n->nodeDef;
        if (def->InputPipesCnt++ == 0 && def->nodeInit && !def->nodeInit(def))
        {
            // Only the count is taken back: nodeInit failed, so nodeTerm must not run for it.
            def->InputPipesCnt--;
            UndoInit(p, i + 1);
            return false;
        }
        if (def->pipelineNodeInit && !def->pipelineNodeInit(n))
        {
            // The definition was counted, and perhaps initialised, for this node, but the node was
            // not; so only the definition's share is undone before the later nodes.
            LockCountDown(def);
            UndoInit(p, i + 1);
            return false;
        }
    }
    // Configuration waits until every node is initialised, so a failure here has all of them to
    // undo.
    for (VnUInt32 i = p->numNodes; i-- > 0;)
    {
        VxPipelineNode *n = &p->nodes[i];
        if (n->nodeDef->pipelineNodeConfig && !n->nodeDef->pipelineNodeConfig(n, p))
        {
            UndoInit(p, 0);
            return false;
        }
    }
    return true;
}

// Editing needs a pipeline, and a locked one.
bool CheckLocked(const VxPipeline *p)
{
    if (!p)
        Fail(_vnerror(vnERRORNULLARG));
    else if (!p->locked)
        Fail(vxERRORPIPELINELOCK);
    return p && p->locked;
}

void FreeClusterData(VxPipelineCluster *c)
{
    // External data belongs to someone else and is not freed. The slot is wiped in both cases, so
    // a second call on it frees nothing.
    if (c->data && !(c->flags & vxCLEXTERNAL))
        VxHeapFree(VxHeapGetGlobalHeap(), c->data);
    std::memset(static_cast<void *>(c), 0, sizeof *c);
}
} // namespace

VxPipeline *VxPipelineCreate()
{
    VxPipelineGlobals *g = _vxPipelineGetGlobals();
    VxPipeline *p = g ? static_cast<VxPipeline *>(vnFreeListAlloc(g->pipesFreeList, kPipelineHint)) : nullptr;
    if (!p)
    {
        Fail(_vnerror(vnERRORMEMORY, sizeof(VxPipeline)));
        return nullptr;
    }
    // Clearing makes the pipeline unlocked and empty with entry point 0, whatever the free list
    // hands out.
    std::memset(static_cast<void *>(p), 0, sizeof *p);
    return p;
}

void _vxPipelineDestroy(VxPipeline *p)
{
    if (!p)
        return;
    // A locked pipeline's nodes were termed when it was locked.
    for (VnUInt32 i = 0; i < p->numNodes; ++i)
    {
        if (!p->locked)
            TermNode(&p->nodes[i]);
        ReleaseNode(&p->nodes[i]);
    }
    // The nodes, their private data and the packet share this block, so it is freed only after the
    // nodes have been released.
    vnFree(p->superBlock);
    VxPipelineGlobals *g = _vxPipelineGetGlobals();
    if (g)
        vnFreeListFree(g->pipesFreeList, p);
}

VxPipeline *VxPipelineLock(VxPipeline *p)
{
    if (!p)
    {
        Fail(_vnerror(vnERRORNULLARG));
        return nullptr;
    }
    if (p->locked)
        return p;
    // Room for the maximum is taken at once, so adding fragments never moves the nodes.
    if (!EnsureBlock(p, MaxNodes() * sizeof(VxPipelineNode)))
        return nullptr;
    p->locked = 1;
    // The packet lies behind the nodes in the packed block, where new nodes will be written, so it
    // can no longer be used.
    p->embeddedPacket = nullptr;
    p->internal1 = p->internal2 = nullptr;
    for (VnUInt32 i = 0; i < p->numNodes; ++i)
    {
        VxPipelineNode *n = &p->nodes[i];
        TermNode(n);
        n->privateData = nullptr;
        // Only the results of the last unlock are wiped. The outputs stay, so the graph can be
        // extended and unlocked again.
        std::memset(n->slotStore, 0, sizeof n->slotStore);
        n->numSlotEntries = 0;
        std::memset(n->continueStore, 0, sizeof n->continueStore);
    }
    return p;
}

VxPipeline *VxLockedPipeAddFragment(VxPipeline *p, VnUInt32 *firstIndex, VxNodeDefinition *definition, ...)
{
    if (!CheckLocked(p))
        return nullptr;
    const VnUInt32 first = p->numNodes;
    va_list args;
    va_start(args, definition);
    bool ok = true;
    // The argument list must end with a null definition, as BuildPipeline does; nothing else marks
    // its end.
    for (VxNodeDefinition *def = definition; def && ok; def = va_arg(args, VxNodeDefinition *))
    {
        if (p->numNodes >= MaxNodes())
            Fail(vxERRORTOOMANYNODES), ok = false;
        else if (def->numOutputs > vxPIPELINEMAXOUTPUTS)
            Fail(vxERRORTOOMANYOUTPUTS), ok = false;
        else if (def->numClustersOfInterest > vxPIPELINEMAXCLUSTERS)
            Fail(vxERRORTOOMANYCLUSTERS), ok = false;
        if (!ok)
            break;
        VxPipelineNode *n = &p->nodes[p->numNodes];
        std::memset(static_cast<void *>(n), 0, sizeof *n);
        // Needed straight after clearing, because the output pointer is used a few lines below.
        FixNode(n);
        n->nodeDef = def;
        n->numOutputs = def->numOutputs;
        for (VnUInt32 o = 0; o < vxPIPELINEMAXOUTPUTS; ++o)
            n->outputs[o] = vxNOOUTPUT;
        // Links only nodes of this call. The first new node is not joined to nodes added earlier.
        if (p->numNodes > first)
        {
            // Output 0 of the previous new node leads here.
            VxPipelineNode *prev = &p->nodes[p->numNodes - 1];
            if (prev->numOutputs == 0 || prev->outputs[0] != vxNOOUTPUT)
            {
                Fail(_vnerror(vnERRORARGRANGE));
                ok = false;
                break;
            }
            prev->outputs[0] = p->numNodes;
        }
        ++p->numNodes;
    }
    va_end(args);
    if (!ok)
    {
        // Setting the count back is enough to undo the fragment: links were written only into new
        // nodes, and a place is cleared when it is used again.
        p->numNodes = first;
        return nullptr;
    }
    if (firstIndex)
        *firstIndex = first;
    return p;
}

VxPipelineNode *VxPipelineFindNamedNode(VxPipeline *p, const char *name, const VxPipelineNode *after, VnInt32 *index)
{
    // Starts behind the given node, so passing the previous result finds the next node with the
    // same name.
    VnUInt32 i = after ? static_cast<VnUInt32>(after - p->nodes) + 1 : 0;
    for (; i < p->numNodes; ++i)
        if (p->nodes[i].nodeDef && std::strcmp(p->nodes[i].nodeDef->name, name) == 0)
        {
            if (index)
                *index = static_cast<VnInt32>(i);
            return &p->nodes[i];
        }
    if (index)
        *index = -1;
    return nullptr;
}

VxPipeline *VxLockedPipeUnlock(VxPipeline *p)
{
    if (!CheckLocked(p))
        return nullptr;
    // An empty pipeline needs no block layout; executing it later runs no node and succeeds.
    if (p->numNodes == 0)
    {
        p->locked = 0;
        return p;
    }
    if (p->entryPoint >= p->numNodes || !p->nodes[p->entryPoint].nodeDef)
    {
        Fail(vxERRORBADENTRYNODE);
        return nullptr;
    }
    // A link back to the entry would form a cycle, and the entry could not come first in the
    // order.
    if (CountInputs(p, p->entryPoint) != 0)
    {
        Fail(vxERRORBADENTRYNODE);
        return nullptr;
    }
    for (VnUInt32 i = 0; i < p->numNodes; ++i)
    {
        const VnUInt32 ins = CountInputs(p, i);
        p->nodes[i].topSortData = {ins, 0, 0};
        if (i != p->entryPoint && ins == 0)
        {
            Fail(vxERRORNODEWITHOUTINPUT);
            return nullptr;
        }
    }
    // Each step relies on the one before: dependencies need sorted nodes, the layout needs the
    // slot count, and node initialisation may use the private data that the layout placed.
    if (!TopSort(p) || !ResolveDependencies(p) || !LayOut(p) || !InitNodes(p))
    {
        // Stay locked and editable: the block goes back to the editing size.
        EnsureBlock(p, MaxNodes() * sizeof(VxPipelineNode));
        p->embeddedPacket = nullptr;
        return nullptr;
    }
    p->locked = 0;
    return p;
}

VxPipeline *VxPipelineExecute(VxPipeline *p, void *data, VnBool resetHeap)
{
    if (!p)
    {
        Fail(_vnerror(vnERRORNULLARG));
        return nullptr;
    }
    // A locked pipeline's nodes are not initialised.
    if (p->locked)
    {
        Fail(vxERRORPIPELINELOCK);
        return nullptr;
    }
    VxHeap *heap = VxHeapGetGlobalHeap();
    // A clear invalidates earlier allocations from the heap, so callers that still need them pass
    // 0.
    if (resetHeap && heap && heap->dirty)
        VxHeapClear(heap);
    const Execution saved = executing;
    executing = {p, data, heap, 1};
    p->embeddedPacketState = 0;
    if (p->numNodes)
    {
        // Unlocking sorts the entry point to index 0.
        VxPipelineNode *entry = &p->nodes[0];
        const VxPipelineNodeParam params = {data, heap};
        if (entry->nodeDef->nodeBody && !entry->nodeDef->nodeBody(entry, &params))
            executing.good = 0;
    }
    // A packet was created during the run, so cluster data still held is freed here before the
    // next run zeroes the slots.
    if (p->embeddedPacketState > 1)
    {
        p->embeddedPacketState = 2;
        VxPacketDestroy(p->embeddedPacket);
    }
    p->embeddedPacketState = 0;
    const VnBool good = executing.good;
    executing = saved;
    return good ? p : nullptr;
}

VxPacket *VxPacketCreate(VxPipelineNode *node)
{
    VxPipeline *p = executing.pipeline;
    // Works only from within a running pipeline. The packet is the one embedded in the block, not
    // a new allocation, and its slots are mapped as the given node sees them.
    if (!p || !p->embeddedPacket)
        return nullptr;
    VxPacket *packet = p->embeddedPacket;
    for (VnUInt32 s = 0; s < packet->numClusters; ++s)
        std::memset(static_cast<void *>(&packet->clusters[s]), 0, sizeof(VxPipelineCluster));
    packet->flags = 1;
    packet->inputToClusterSlot = node->slotClusterRefs;
    packet->slotsContinue = node->slotsContinue;
    p->embeddedPacketState = 2;
    return packet;
}

VxPipelineNode *VxPacketDispatch(VxPipeline *p, VxPipelineNode *node, VnUInt32 output)
{
    if (!p || !node || output >= node->numOutputs || node->outputs[output] == vxNOOUTPUT)
        return nullptr;
    VxPipelineNode *dest = &p->nodes[node->outputs[output]];
    // Without a live packet there is nothing to hand over, so only the next node is returned. Its
    // body is not run here.
    if (p->embeddedPacketState < 2 || !p->embeddedPacket)
        return dest;
    VxPacket *packet = p->embeddedPacket;
    for (VnUInt32 k = 0; k < node->numSlotEntries; ++k)
    {
        // Data stays only for clusters that live on along the chosen output. With a mask of 1,
        // dispatch to output 1 tests bit 2, finds it clear and frees the cluster, so the slot is
        // empty for its next user.
        if (node->slotsContinue[k] & (1u << output))
            continue;
        const VnUInt32 slot = node->slotClusterRefs[k];
        if (slot < packet->numClusters)
            FreeClusterData(&packet->clusters[slot]);
    }
    // The slots stay where they are; only the mapping changes to the one the next node uses for
    // its own entries.
    packet->inputToClusterSlot = dest->slotClusterRefs;
    packet->slotsContinue = dest->slotsContinue;
    p->embeddedPacketState = 3;
    return dest;
}

void VxPacketDestroy(VxPacket *packet)
{
    if (!packet)
        return;
    // Frees what the slots hold but not the packet itself, which is part of the pipeline's block.
    for (VnUInt32 s = 0; s < packet->numClusters; ++s)
        FreeClusterData(&packet->clusters[s]);
    packet->flags = 0;
}
