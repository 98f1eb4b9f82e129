// Collision trees: the record with its nodes and triangle map in one block,
// their check, and their extension data in the current and the legacy form.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
// Allocates, checks, reads and writes collision trees. Both readers create the record at its final
// size, fill the nodes and hand over to ReadMapAndCheck, which reads the triangle map and returns
// the tree only if _vpCollisionTreeIsValid accepts it. WalkChildren serves that check and also
// lets the legacy reader fill in leaves as it reaches them. The writer announces the length
// TreeBytes computes, so the two must change together. A reader that fails frees its tree, records
// an error and returns null.
constexpr VnUInt32 kTreeHint = 0x3002C;
constexpr VnUInt32 kHeaderBytes = 36;
// Size of a node both in the stream and in memory; the current reader relies on the two being
// equal.
constexpr VnUInt32 kNodeBytes = 16;
constexpr VnUInt8 kNodeChild = 0xFF;

// Builds the value from single bytes, low byte first, so neither the host's byte order nor the
// pointer's alignment matters: 2C 01 00 00 gives 300.
VnUInt32 GetU32(const VnUInt8 *p)
{
    return VnUInt32(p[0]) | VnUInt32(p[1]) << 8 | VnUInt32(p[2]) << 16 | VnUInt32(p[3]) << 24;
}
VnUInt16 GetU16(const VnUInt8 *p) { return static_cast<VnUInt16>(p[0] | p[1] << 8); }
// Copies the bit pattern through memcpy, since reading the integer through a VnReal pointer would
// break the aliasing rules.
VnReal GetReal(const VnUInt8 *p)
{
    const VnUInt32 w = GetU32(p);
    VnReal r;
    std::memcpy(&r, &w, 4);
    return r;
}
void PutU32(VnUInt8 *p, VnUInt32 v)
{
    p[0] = static_cast<VnUInt8>(v);
    p[1] = static_cast<VnUInt8>(v >> 8);
    p[2] = static_cast<VnUInt8>(v >> 16);
    p[3] = static_cast<VnUInt8>(v >> 24);
}
void PutU16(VnUInt8 *p, VnUInt16 v)
{
    p[0] = static_cast<VnUInt8>(v);
    p[1] = static_cast<VnUInt8>(v >> 8);
}
void PutReal(VnUInt8 *p, VnReal r)
{
    VnUInt32 w;
    std::memcpy(&w, &r, 4);
    PutU32(p, w);
}

// Returning nullptr lets a caller record the error and leave in one statement; the bool function
// below discards it with a comma.
std::nullptr_t Refused(VnInt32 code)
{
    _vnErrorRecord(static_cast<VnInt32>(vpIDCOLLISIONPLUGIN), code);
    return nullptr;
}

// Records the short read itself, so callers only clean up and return.
bool ReadBytes(VnStream *stream, VnUInt8 *out, VnUInt32 n)
{
    if (VnStreamRead(stream, out, n) == n)
        return true;
    _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, n));
    return false;
}

// Finds a chunk of `type` among the chunks in the next `*left` bytes,
// skipping others; `*left` becomes what follows its header, `*length` its
// body, which must fit.
bool FindChunkWithin(VnStream *stream, VnUInt32 type, VnUInt32 *left, VnUInt32 *length)
{
    while (*left >= vnCHUNKHEADERSIZE)
    {
        VnUInt32 t = 0, n = 0, version = 0;
        if (!_vnStreamReadChunkHeader(stream, &t, &n, &version, nullptr))
            return false;
        *left -= vnCHUNKHEADERSIZE;
        // Must come before the subtraction at the end of the loop, where a larger `n` would wrap
        // the unsigned `*left`. It ends in the short read error below.
        if (n > *left)
            break;
        if (t == type)
        {
            // Only the wanted chunk's version is tested; chunks of other types are skipped
            // whatever theirs is.
            if (!_vnStreamVersionIsValid(version))
                return Refused(vnERRORCHUNKVERSION), false;
            *length = n;
            return true;
        }
        if (!VnStreamSkip(stream, n))
            return false;
        *left -= n;
    }
    _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, *left));
    return false;
}

// The left child takes the first 8 bytes and the right child the last 8, each as type, count,
// 16-bit index and value.
VpCollisionTreeNode DecodeNode(const VnUInt8 *p)
{
    return {p[0], p[1], GetU16(p + 2), GetReal(p + 4), p[8], p[9], GetU16(p + 10), GetReal(p + 12)};
}

bool ChildIsNode(VnUInt8 count) { return count == kNodeChild; }

// Walks the child descriptors below the root depth first, the left child
// before the right, checking that child nodes are in range, each reached
// once (no cycles, no shared subtrees) and no deeper than the queries'
// stacks. leaf(count, index) sees every leaf and returns false to refuse.
// False on a bad structure or a refused leaf; `leaves` counts the leaves.
template <typename Leaf>
bool WalkChildren(VpCollisionTree *tree, Leaf leaf, VnUInt32 *leaves)
{
    *leaves = 0;
    // One bit a node; only the tree's own bits are cleared (a sector's tree
    // is small, and a world reads one per sector).
    VnUInt8 seen[65536 / 8];
    // Rounds up to whole bytes: 9 nodes clear 2 bytes, and 65535 nodes clear 8192, the full array.
    std::memset(seen, 0, (size_t(tree->numNodes) + 8) / 8);
    // Going down one level replaces the popped entry with two, so the stack holds at most one
    // entry more than the current depth. The depth limit below therefore also bounds this array.
    struct Item
    {
        VnUInt16 node;
        VnUInt8 side;
        VnInt32 depth;
    } stack[vpCOLLISIONMAXTREEDEPTH + 2];
    VnInt32 top = 0;
    // The right side is pushed first so that the left one is popped first. Node 0 is used without
    // a test, so callers must not pass a tree without nodes.
    stack[top++] = {0, 1, 1};
    stack[top++] = {0, 0, 1};
    // Marks the root as reached, so a child that points back to node 0 is refused.
    seen[0] = 1;
    while (top > 0)
    {
        const Item it = stack[--top];
        VpCollisionTreeNode &n = tree->nodes[it.node];
        // References, so that a leaf callback can rewrite the descriptor in the node; the legacy
        // reader does this.
        VnUInt8 &count = it.side ? n.rightCount : n.leftCount;
        VnUInt16 &index = it.side ? n.rightIndex : n.leftIndex;
        if (!ChildIsNode(count))
        {
            ++*leaves;
            if (!leaf(count, index))
                return false;
            continue;
        }
        // The range test has to stay first, because `index` then selects a bit in `seen`, of which
        // only the tree's part was cleared.
        if (index >= tree->numNodes || (seen[index >> 3] >> (index & 7) & 1) ||
            it.depth + 1 > vpCOLLISIONMAXTREEDEPTH)
            return false;
        seen[index >> 3] |= static_cast<VnUInt8>(1 << (index & 7));
        stack[top++] = {index, 1, it.depth + 1};
        stack[top++] = {index, 0, it.depth + 1};
    }
    return true;
}
} // namespace

// Lays out the record, then the nodes on a 16-byte boundary, then the map. The contents of nodes
// and map are left zero for the caller to fill. `box` is copied and must not be null.
VpCollisionTree *_vpCollisionTreeCreate(VnUInt16 numTriangles, VnUInt16 numNodes, const VnBBox *box, VnUInt32 flags)
{
    const bool map = flags & vpCOLLISIONTREEMAP;
    // The 15 and the 1 are room for the alignment steps below. With 3 nodes and 10 mapped
    // triangles this is the record plus 15 + 48 + 21 bytes.
    const size_t bytes = sizeof(VpCollisionTree) + 15 + (numNodes ? kNodeBytes * size_t(numNodes) : 0) +
                         (map ? 2 * size_t(numTriangles) + 1 : 0);
    auto *block = static_cast<VnUInt8 *>(vnMalloc(bytes, kTreeHint));
    if (!block)
        return Refused(_vnerror(vnERRORMEMORY, static_cast<VnInt32>(bytes)));
    // Leaves `nodes` and `triangleMap` null when the tree has none; later code tests the map
    // pointer to learn whether there is a map.
    std::memset(block, 0, bytes);
    auto *tree = reinterpret_cast<VpCollisionTree *>(block);
    tree->flags = flags;
    tree->box = *box;
    tree->numTriangles = numTriangles;
    tree->numNodes = numNodes;
    const auto base = reinterpret_cast<std::uintptr_t>(block);
    std::uintptr_t cursor = base + sizeof(VpCollisionTree);
    if (numNodes)
    {
        // Rounds up to a multiple of 16: an address ending in 0x44 becomes one ending in 0x50.
        cursor = (cursor + 15) & ~std::uintptr_t(15);
        tree->nodes = reinterpret_cast<VpCollisionTreeNode *>(block + (cursor - base));
        cursor += kNodeBytes * numNodes;
    }
    if (map)
    {
        cursor = (cursor + 1) & ~std::uintptr_t(1);
        tree->triangleMap = reinterpret_cast<VnUInt16 *>(block + (cursor - base));
    }
    return tree;
}

// Nodes and map lie inside the block, so one vnFree ends them too, and pointers to them must not
// outlive the tree.
void _vpCollisionTreeDestroy(VpCollisionTree *tree)
{
    if (tree)
        vnFree(tree);
}

VnBool _vpCollisionTreeIsValid(const VpCollisionTree *tree, VnInt32 numObjectTriangles)
{
    // With a map, each entry must name a triangle of the object. Without one, positions are
    // triangle numbers themselves, so comparing the counts is enough.
    if (tree->triangleMap)
    {
        for (VnUInt32 p = 0; p < tree->numTriangles; ++p)
            if (tree->triangleMap[p] >= numObjectTriangles)
                return 0;
    }
    else if (tree->numTriangles > numObjectTriangles)
        return 0;
    // A tree without nodes is a single leaf and has to keep to the leaf limit. Returning here also
    // keeps WalkChildren away from a missing root.
    if (tree->numNodes == 0)
        return tree->numTriangles <= vpCOLLISIONMAXLEAFTRIANGLES;
    if (!tree->nodes)
        return 0;
    // Bits 2 and 3 hold the axis as 0, 4 or 8; 0x0C would be a fourth axis.
    for (VnUInt32 i = 0; i < tree->numNodes; ++i)
        if ((tree->nodes[i].leftType & 0x0C) == 0x0C)
            return 0;
    VnUInt32 leaves;
    // The callback takes its arguments by value, so the tree stays unchanged despite the cast. A
    // leaf of 3 at position 8 needs at least 11 triangles in the tree.
    return WalkChildren(
        const_cast<VpCollisionTree *>(tree),
        [tree](VnUInt8 count, VnUInt16 index) { return VnUInt32(index) + count <= tree->numTriangles; }, &leaves);
}

namespace
{
// Reads the map (entries of `entryBytes`, the low 16 bits used) when the
// tree has one, then checks the tree; null, the tree freed, on failure.
// Entries of 2 bytes are the map as it is kept, read in one go.
VpCollisionTree *ReadMapAndCheck(VnStream *stream, VpCollisionTree *tree, VnUInt32 entryBytes,
                                 VnInt32 numObjectTriangles)
{
    if (tree->triangleMap && entryBytes == 2)
    {
        if (!VnStreamReadInt16(stream, tree->triangleMap, 2 * VnUInt32(tree->numTriangles)))
            return _vpCollisionTreeDestroy(tree), nullptr;
    }
    else
        for (VnUInt32 p = 0; tree->triangleMap && p < tree->numTriangles; ++p)
        {
            // Bounds `entryBytes` at 4; GetU16 below then drops the upper half of a 4-byte entry.
            VnUInt8 raw[4];
            if (!ReadBytes(stream, raw, entryBytes))
                return _vpCollisionTreeDestroy(tree), nullptr;
            tree->triangleMap[p] = GetU16(raw);
        }
    // Has to follow the map, whose entries it checks against the object's triangle count.
    if (!_vpCollisionTreeIsValid(tree, numObjectTriangles))
    {
        _vpCollisionTreeDestroy(tree);
        return Refused(vnERRORARGRANGE);
    }
    return tree;
}
} // namespace

VpCollisionTree *_vpCollisionTreeStreamRead(VnStream *stream, VnInt32 length, VnInt32 numObjectTriangles)
{
    // A negative length counts as zero, so the search fails with a short read. The second search
    // runs inside the body found by the first and uses up `treeLength`.
    VnUInt32 left = length > 0 ? static_cast<VnUInt32>(length) : 0, treeLength = 0, structLength = 0;
    if (!FindChunkWithin(stream, vpCHUNKCOLLISIONTREE, &left, &treeLength) ||
        !FindChunkWithin(stream, vnCHUNKSTRUCT, &treeLength, &structLength))
        return nullptr;
    VnUInt8 head[kHeaderBytes];
    if (structLength < kHeaderBytes)
        return Refused(_vnerror(vnERRORSHORTREAD, kHeaderBytes));
    if (!ReadBytes(stream, head, kHeaderBytes))
        return nullptr;
    const VnUInt32 flags = GetU32(head);
    // The writer puts inf at offset 4 of this head and sup at 16. The initializer goes by
    // position, so it depends on the order of VnBBox's fields.
    const VnBBox box = {{GetReal(head + 16), GetReal(head + 20), GetReal(head + 24)},
                        {GetReal(head + 4), GetReal(head + 8), GetReal(head + 12)}};
    // Counts of 2^31 and above turn negative here and are refused with the other bad ones below.
    const VnInt32 numTriangles = static_cast<VnInt32>(GetU32(head + 28));
    const VnInt32 numNodes = static_cast<VnInt32>(GetU32(head + 32));
    // The record keeps 16-bit counts: larger ones are refused, not cut.
    if (numTriangles < 0 || numTriangles > 0xFFFF || numNodes < 0 || numNodes > 0xFFFF)
        return Refused(vnERRORARGRANGE);
    const bool map = flags & vpCOLLISIONTREEMAP;
    // Checked before anything is allocated, so the counts cannot ask for more than the chunk
    // holds. The sum is 64 bits wide; 3 nodes and 10 mapped triangles need 36 + 48 + 20 = 104
    // bytes.
    const VnUInt64 body = kHeaderBytes + VnUInt64(kNodeBytes) * VnUInt64(numNodes) +
                          (map ? 2 * VnUInt64(numTriangles) : 0);
    if (body > structLength)
        return Refused(_vnerror(vnERRORSHORTREAD, structLength));
    VpCollisionTree *tree = _vpCollisionTreeCreate(static_cast<VnUInt16>(numTriangles),
                                                   static_cast<VnUInt16>(numNodes), &box, flags);
    if (!tree)
        return nullptr;
    // The nodes are as long in the file as in the record: read in one go,
    // then decoded in place.
    if (numNodes && !ReadBytes(stream, reinterpret_cast<VnUInt8 *>(tree->nodes), kNodeBytes * VnUInt32(numNodes)))
        return _vpCollisionTreeDestroy(tree), nullptr;
    for (VnInt32 i = 0; i < numNodes; ++i)
    {
        // Decoding writes over the bytes it reads from, so they are copied out first.
        VnUInt8 raw[kNodeBytes];
        std::memcpy(raw, &tree->nodes[i], kNodeBytes);
        tree->nodes[i] = DecodeNode(raw);
    }
    return ReadMapAndCheck(stream, tree, 2, numObjectTriangles);
}

VpCollisionTree *_vpCollisionTreeStreamReadLegacy(VnStream *stream, VnInt32 length, VnUInt16 numTriangles,
                                                  VnUInt16 numNodes, const VnBBox *box,
                                                  VnInt32 numObjectTriangles, VnInt32 *dropped)
{
    *dropped = 0;
    // A binary tree has one leaf more than it has nodes. That makes 16 bytes of node and 4 of leaf
    // record per node, 4 for the extra leaf and 4 per map entry: 1 node and 2 triangles need 20 +
    // 4 + 8 = 32.
    const VnUInt64 need = (kNodeBytes + 4) * VnUInt64(numNodes) + 4 + 4 * VnUInt64(numTriangles);
    if (length < 0 || need > static_cast<VnUInt64>(length))
        return Refused(_vnerror(vnERRORSHORTREAD, length));
    VpCollisionTree *tree = _vpCollisionTreeCreate(numTriangles, numNodes, box, vpCOLLISIONTREEMAP);
    if (!tree)
        return nullptr;
    for (VnUInt32 i = 0; i < numNodes; ++i)
    {
        VnUInt8 raw[kNodeBytes];
        if (!ReadBytes(stream, raw, kNodeBytes))
            return _vpCollisionTreeDestroy(tree), nullptr;
        // In this form the right child's kind comes before the left one's.
        const VnUInt8 rightKind = raw[0], leftKind = raw[1], axis = raw[2];
        if (axis != 0 && axis != 4 && axis != 8)
        {
            _vpCollisionTreeDestroy(tree);
            return Refused(vnERRORARGRANGE);
        }
        // The high half is the left index and the low half the right: 0x00020005 gives left 2,
        // right 5. Kind 2 marks a child node. Other kinds become leaves with count 0, whose real
        // count and position the walk below fills in.
        const VnUInt32 b = GetU32(raw + 4);
        tree->nodes[i] = {static_cast<VnUInt8>(axis | 1), static_cast<VnUInt8>(leftKind == 2 ? kNodeChild : 0),
                          static_cast<VnUInt16>(b >> 16), GetReal(raw + 8), axis,
                          static_cast<VnUInt8>(rightKind == 2 ? kNodeChild : 0), static_cast<VnUInt16>(b),
                          GetReal(raw + 12)};
    }
    // One record per leaf, leaves in depth-first order, left before right.
    bool tooLarge = false;
    VnUInt8 raw[4];
    // A lone leaf still has its record in the stream. It is read only to move past it, as the size
    // comes from `numTriangles`.
    if (numNodes == 0)
    {
        if (!ReadBytes(stream, raw, 4))
            return _vpCollisionTreeDestroy(tree), nullptr;
        tooLarge = numTriangles > vpCOLLISIONMAXLEAFTRIANGLES;
    }
    else
    {
        VnUInt32 leaves;
        bool shortRead = false;
        // The walk visits leaves in the order of their records, so reading one record per call
        // pairs them up. Its high half is the count and its low half the first position:
        // 0x0003000A means 3 triangles from position 10.
        const bool walked = WalkChildren(
            tree,
            [&](VnUInt8 &count, VnUInt16 &index) {
                // Returns false to stop the walk, and the flag tells this case from a bad
                // structure, as ReadBytes has already recorded its error.
                if (!ReadBytes(stream, raw, 4))
                    return !(shortRead = true);
                const VnUInt32 w = GetU32(raw);
                tooLarge = tooLarge || (w >> 16) > 0xEF;
                index = static_cast<VnUInt16>(w);
                // Once a leaf is too large the tree is lost, but the walk goes on with counts of
                // 0, so the remaining structure is still checked.
                count = static_cast<VnUInt8>(tooLarge ? 0 : w >> 16);
                return true;
            },
            &leaves);
        if (shortRead)
            return _vpCollisionTreeDestroy(tree), nullptr;
        // Every node must be reached: then there is one record per leaf.
        if (!walked || leaves != VnUInt32(numNodes) + 1)
        {
            _vpCollisionTreeDestroy(tree);
            return Refused(vnERRORARGRANGE);
        }
    }
    // `*dropped` is set on this path alone, so the caller can tell an oversized leaf from damaged
    // data. The triangle map is still unread in the stream at this point.
    if (tooLarge)
    {
        _vpCollisionTreeDestroy(tree);
        *dropped = 1;
        return Refused(vpERRORCOLLISIONLEAF);
    }
    return ReadMapAndCheck(stream, tree, 4, numObjectTriangles);
}

namespace
{
// The 3 extra units are 48 bytes: the 36-byte head and the header of the struct chunk around it.
// With 3 nodes and 10 mapped triangles the total is 96 + 20 = 116.
VnUInt32 TreeBytes(const VpCollisionTree *tree)
{
    return (VnUInt32(tree->numNodes) + 3) * kNodeBytes +
           (tree->flags & vpCOLLISIONTREEMAP ? 2 * VnUInt32(tree->numTriangles) : 0);
}
} // namespace

VnInt32 _vpCollisionTreeStreamGetSize(const VpCollisionTree *tree)
{
    // The 16 bytes are the version word and the tree chunk's header, which TreeBytes leaves out. A
    // missing tree takes no space.
    return tree ? static_cast<VnInt32>(TreeBytes(tree) + 16) : 0;
}

const VpCollisionTree *_vpCollisionTreeStreamWrite(const VpCollisionTree *tree, VnStream *stream)
{
    const VnUInt32 treeBytes = TreeBytes(tree);
    // Holds the version word and then the 36-byte head. They are filled together but written
    // apart, because two chunk headers go between them.
    VnUInt8 head[4 + kHeaderBytes];
    PutU32(head, VnEngineGetVersion());
    PutU32(head + 4, tree->flags);
    const VnReal box[6] = {tree->box.inf.x, tree->box.inf.y, tree->box.inf.z,
                           tree->box.sup.x, tree->box.sup.y, tree->box.sup.z};
    for (int i = 0; i < 6; ++i)
        PutReal(head + 8 + 4 * i, box[i]);
    PutU32(head + 32, tree->numTriangles);
    PutU32(head + 36, tree->numNodes);
    if (!VnStreamWrite(stream, head, 4) ||
        !_vnStreamWriteVersionedChunkHeader(stream, vpCHUNKCOLLISIONTREE, treeBytes) ||
        !_vnStreamWriteVersionedChunkHeader(stream, vnCHUNKSTRUCT, treeBytes - vnCHUNKHEADERSIZE) ||
        !VnStreamWrite(stream, head + 4, kHeaderBytes))
        return nullptr;
    for (VnUInt32 i = 0; i < tree->numNodes; ++i)
    {
        const VpCollisionTreeNode &n = tree->nodes[i];
        VnUInt8 raw[kNodeBytes];
        raw[0] = n.leftType;
        raw[1] = n.leftCount;
        PutU16(raw + 2, n.leftIndex);
        PutReal(raw + 4, n.leftValue);
        raw[8] = n.rightType;
        raw[9] = n.rightCount;
        PutU16(raw + 10, n.rightIndex);
        PutReal(raw + 12, n.rightValue);
        if (!VnStreamWrite(stream, raw, kNodeBytes))
            return nullptr;
    }
    // Tests the same flag as TreeBytes, so the bytes written match the length already announced in
    // the headers.
    if (tree->flags & vpCOLLISIONTREEMAP)
        for (VnUInt32 p = 0; p < tree->numTriangles; ++p)
        {
            VnUInt8 raw[2];
            PutU16(raw, tree->triangleMap[p]);
            if (!VnStreamWrite(stream, raw, 2))
                return nullptr;
        }
    return tree;
}
