// The collision plug-in: its extensions and streams, and the queries.
#include "vnsdk/plugin/collis/vpcollis.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/tool/intsec/vtintsec.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
// ReadTree compares the first word of a stream block with this value. A legacy block starts with a
// count of at most 0x10000, so the two forms cannot be confused.
constexpr VnUInt32 kFirstVersionStamp = 0x36001;
// Measured in the line's parameter, which runs 0 to 1 from start to end, so its length in space
// grows with the line.
constexpr VnReal kLineSlack = 1e-5f;
// Half side of a box inside the sphere (0.57 x sqrt 3 < 1).
constexpr VnReal kInnerBoxScale = 0.57f;
// A descent pushes at most one waiting child per level, so a stack bound to the depth limit is
// enough for both kinds of tree.
constexpr VnInt32 kPlaneStack = vpWORLDMAXTREEDEPTH + 1;
constexpr VnInt32 kTreeStack = vpCOLLISIONMAXTREEDEPTH + 1;

// VpCollisionPluginAttach fills these offsets. The accessors below add them to an object's address
// without checking, so nothing may use the plug-in's blocks before attaching has succeeded.
VnInt32 engineOffset = -1;
VnInt32 atomicOffset = -1;
VnInt32 sectorOffset = -1;
VnInt32 geometryOffset = -1;
VnInt32 openCount = 0;

template <typename T>
T *Block(const void *object, VnInt32 offset)
{
    // Constness is dropped here so that a query can stamp an atomic it holds through a const
    // pointer. The offset is in bytes, hence the step through VnUInt8.
    return reinterpret_cast<T *>(const_cast<VnUInt8 *>(static_cast<const VnUInt8 *>(object)) + offset);
}
VpCollisionTree *&SectorTree(const VpWorldSector *s) { return *Block<VpCollisionTree *>(s, sectorOffset); }
VpCollisionTree *&GeometryTree(const VpGeometry *g) { return *Block<VpCollisionTree *>(g, geometryOffset); }
VnUInt32 &AtomicStamp(const VpAtomic *a) { return *Block<VnUInt32>(a, atomicOffset); }
VnUInt32 &QueryStamp() { return *VnEngineGetModuleData<VnUInt32>(engineOffset); }

// Any value other than 0 or 1 selects z, so callers have to pass an axis from 0 to 2.
VnReal Axis(const VnV3d &v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
VnV3d Sub(const VnV3d &a, const VnV3d &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VnReal Dot(const VnV3d &a, const VnV3d &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// ---- Extensions ---------------------------------------------------------------------

void *EngineOpen(void *instance, VnInt32 offset, VnInt32)
{
    *reinterpret_cast<VnUInt32 *>(static_cast<VnUInt8 *>(instance) + offset) = 0;
    ++openCount;
    return instance;
}
void *EngineClose(void *instance, VnInt32, VnInt32)
{
    if (openCount > 0)
        --openCount;
    return instance;
}

// A new atomic starts at 0 and the engine's counter is raised before its first use, so the first
// query runs with stamp 1 and does not take a new atomic for one already seen.
void *ClearStamp(void *object, VnInt32 offset, VnInt32)
{
    *Block<VnUInt32>(object, offset) = 0;
    return object;
}
// The slot has to be null from the start because ReadTree and TakeTree hand its old content to the
// destroy call before storing a new tree.
void *ClearTree(void *object, VnInt32 offset, VnInt32)
{
    *Block<VpCollisionTree *>(object, offset) = nullptr;
    return object;
}
void *FreeTree(void *object, VnInt32 offset, VnInt32)
{
    // The object owns its tree. Taking the slot by reference lets the reset below clear the
    // object's own pointer, so no stale address is left behind.
    VpCollisionTree *&tree = *Block<VpCollisionTree *>(object, offset);
    _vpCollisionTreeDestroy(tree);
    tree = nullptr;
    return object;
}

// Reads a tree in either form into `slot`; the legacy form has no box of its
// own and takes `legacyBox`.
VnStream *ReadTree(VnStream *stream, VnInt32 length, VpCollisionTree *&slot, VnInt32 numObjectTriangles,
                   const VnBBox &legacyBox)
{
    // The old tree goes before anything is read, so after a failed read the slot is empty rather
    // than holding a tree from earlier data.
    _vpCollisionTreeDestroy(slot);
    slot = nullptr;
    VnInt32 first = 0;
    // The length test comes first and short-circuits, so a block too short for one word is refused
    // without touching the stream.
    if (length < 4 || !VnStreamReadInt32(stream, &first, 4))
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, 4));
        return nullptr;
    }
    // A word with its top bit set is negative here, takes the legacy path and is refused there by
    // the lower limit of 1.
    if (first >= static_cast<VnInt32>(kFirstVersionStamp))
    {
        // The length passed on leaves out the 4 bytes already consumed; the legacy path below has
        // consumed 8.
        slot = _vpCollisionTreeStreamRead(stream, length - 4, numObjectTriangles);
        return slot ? stream : nullptr;
    }
    VnInt32 numTriangles = 0;
    if (length < 8 || !VnStreamReadInt32(stream, &numTriangles, 4))
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, 8));
        return nullptr;
    }
    // first = nodes + 1.
    if (first < 1 || first > 0x10000 || numTriangles < 0 || numTriangles > 0xFFFF)
    {
        _vnErrorRecord(static_cast<VnInt32>(vpIDCOLLISIONPLUGIN), vnERRORARGRANGE);
        return nullptr;
    }
    VnInt32 dropped = 0;
    // The range check above makes both narrowing casts exact: a first word of 0x10000 gives 0xFFFF
    // nodes, and a first word of 1 gives a tree with none.
    slot = _vpCollisionTreeStreamReadLegacy(stream, length - 8, static_cast<VnUInt16>(numTriangles),
                                            static_cast<VnUInt16>(first - 1), &legacyBox, numObjectTriangles,
                                            &dropped);
    // The condition groups as (slot || dropped). A legacy tree that the reader reports as dropped
    // leaves the slot null yet still counts as a successful read, so loading goes on without a
    // tree.
    return slot || dropped ? stream : nullptr;
}

VnStream *SectorRead(VnStream *stream, VnInt32 length, void *object, VnInt32, VnInt32)
{
    auto *s = static_cast<VpWorldSector *>(object);
    // The sector's triangle count and box must already be filled in when this runs, because the
    // tree is read against both.
    return ReadTree(stream, length, SectorTree(s), s->numTriangles, s->boundingBox);
}
VnStream *GeometryRead(VnStream *stream, VnInt32 length, void *object, VnInt32, VnInt32)
{
    auto *g = static_cast<VpGeometry *>(object);
    // A geometry without morph targets has no bounding sphere to use, so its legacy box collapses
    // to the origin.
    VnBBox box = {{0, 0, 0}, {0, 0, 0}};
    if (g->numMorphTargets > 0)
    {
        const VnSphere &s = g->morphTarget[0].boundingSphere;
        // The cube around the sphere is looser than a box around the vertices but still encloses
        // what the sphere encloses. Centre 0 and radius 2 give -2 to 2 on each axis.
        box = {{s.center.x + s.radius, s.center.y + s.radius, s.center.z + s.radius},
               {s.center.x - s.radius, s.center.y - s.radius, s.center.z - s.radius}};
    }
    return ReadTree(stream, length, GeometryTree(g), g->numTriangles, box);
}
VnStream *WriteTree(VnStream *stream, const VpCollisionTree *tree)
{
    // This groups as (!tree || written). An object without a tree writes nothing and still returns
    // the stream, since null would mean failure.
    return !tree || _vpCollisionTreeStreamWrite(tree, stream) ? stream : nullptr;
}
VnStream *SectorWrite(VnStream *stream, VnInt32, const void *object, VnInt32, VnInt32)
{
    return WriteTree(stream, SectorTree(static_cast<const VpWorldSector *>(object)));
}
VnStream *GeometryWrite(VnStream *stream, VnInt32, const void *object, VnInt32, VnInt32)
{
    return WriteTree(stream, GeometryTree(static_cast<const VpGeometry *>(object)));
}
VnInt32 SectorSize(const void *object, VnInt32, VnInt32)
{
    return _vpCollisionTreeStreamGetSize(SectorTree(static_cast<const VpWorldSector *>(object)));
}
VnInt32 GeometrySize(const void *object, VnInt32, VnInt32)
{
    return _vpCollisionTreeStreamGetSize(GeometryTree(static_cast<const VpGeometry *>(object)));
}

// ---- Shared pieces of the queries ------------------------------------------------------

// The triangles a query reports from: positions, triangle records, the
// tree's map.
struct Mesh
{
    const VnV3d *vertices;
    const VpTriangle *triangles;
    // May be null, in which case a position is simply a triangle index.
    const VpCollisionTree *tree;

    VnInt32 TriangleAt(VnUInt32 position) const
    {
        // Leaves name runs of positions, not triangles, and the map turns one into the other. With
        // a map of {2, 0, 1}, position 0 is triangle 2; without a map the two numbers are equal.
        return tree && tree->triangleMap ? tree->triangleMap[position] : static_cast<VnInt32>(position);
    }
    // The triangle at a position and its corners.
    VnInt32 Corners(VnUInt32 position, VnV3d *v[3]) const
    {
        // The corner pointers lead straight into the mesh's vertex array. The const_cast is there
        // only because VpCollisionTriangle holds non-const pointers.
        const VnInt32 t = TriangleAt(position);
        for (int i = 0; i < 3; ++i)
            v[i] = const_cast<VnV3d *>(&vertices[triangles[t].vertIndex[i]]);
        return t;
    }
};

void FillTriangle(VpCollisionTriangle &out, VnInt32 index, VnV3d *v0, VnV3d *v1, VnV3d *v2)
{
    // The normal follows the winding v0, v1, v2: corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1).
    // The corner pointers are stored as given, so the result lives no longer than the storage
    // behind them.
    const VnV3d e1 = Sub(*v1, *v0), e2 = Sub(*v2, *v0);
    VnV3d n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const VnReal k = _vnInvSqrt(Dot(n, n));
    out.normal = {n.x * k, n.y * k, n.z * k};
    out.point = *v0;
    out.index = index;
    out.vertices[0] = v0;
    out.vertices[1] = v1;
    out.vertices[2] = v2;
}

VnReal SquaredDistanceToBox(const VnV3d &p, const VnBBox &box)
{
    // An axis on which the point lies between the faces adds nothing, so a point inside the box
    // gets 0. For a box from 0 to 1 and the point (3, 0.5, -1) the sum is 4 + 0 + 1 = 5.
    VnReal total = 0;
    for (int a = 0; a < 3; ++a)
    {
        const VnReal v = Axis(p, a), lo = Axis(box.inf, a), hi = Axis(box.sup, a);
        const VnReal d = v < lo ? lo - v : v > hi ? v - hi : 0;
        total += d * d;
    }
    return total;
}

bool BoxesOverlap(const VnBBox &a, const VnBBox &b)
{
    // Boxes that merely touch count as overlapping.
    return a.inf.x <= b.sup.x && b.inf.x <= a.sup.x && a.inf.y <= b.sup.y && b.inf.y <= a.sup.y &&
           a.inf.z <= b.sup.z && b.inf.z <= a.sup.z;
}

VnBBox BoxAround(const VnV3d &c, VnReal r)
{
    // VnBBox lists sup before inf, so the larger corner has to come first here.
    return {{c.x + r, c.y + r, c.z + r}, {c.x - r, c.y - r, c.z - r}};
}

// Bit 2a: the tree's box reaches below `box` on axis a; bit 2a+1: above it.
VnUInt32 MaskOf(const VnBBox &tree, const VnBBox &box)
{
    // Zero means the tree's box lies wholly within the given box. If it sticks out only below on
    // x, the mask is 1; only above on y, it is 8.
    VnUInt32 mask = 0;
    for (int a = 0; a < 3; ++a)
    {
        if (Axis(tree.inf, a) < Axis(box.inf, a))
            mask |= 1u << (2 * a);
        if (Axis(tree.sup, a) > Axis(box.sup, a))
            mask |= 1u << (2 * a + 1);
    }
    return mask;
}

// A line's interval on one child of a split on axis `a` with extents L
// (left, coordinates <= L) and R (right, >= R): which children the interval
// [t0, t1] reaches, nearest the start first, with their narrowed intervals.
struct Span
{
    int child; // 0 left, 1 right
    VnReal t0, t1;
};
int SplitLine(VnReal start, VnReal d, VnReal inv, VnReal L, VnReal R, VnReal t0, VnReal t1, Span out[2])
{
    // The extents may overlap or leave a gap, and at least one child is returned even for a line
    // inside the gap. With start 0, d 10, L 4, R 6 and the interval 0 to 1, the left child gets 0
    // to 0.4 and the right one 0.6 to 1, each cut end widened by the slack.
    const VnReal p0 = start + t0 * d, p1 = start + t1 * d;
    // Going down, the right child comes first. When d is 0 both ends coincide, so reaching the
    // two-child case means R <= p <= L; neither crossing is then computed and the zero stored in
    // inv is not used.
    if (d <= 0)
    {
        if (p1 > L)
            return out[0] = {1, t0, t1}, 1;
        if (p0 < R)
            return out[0] = {0, t0, t1}, 1;
        out[0] = {1, t0, p1 < R ? t1 + (R - p1) * inv + kLineSlack : t1};
        out[1] = {0, L < p0 ? t0 + (L - p0) * inv - kLineSlack : t0, t1};
        return 2;
    }
    if (p1 < R)
        return out[0] = {0, t0, t1}, 1;
    if (p0 > L)
        return out[0] = {1, t0, t1}, 1;
    // Going up is the mirror case. A crossing is found from the known end of the interval: (L -
    // p1) * inv is how far the parameter must move from t1 to reach L.
    out[0] = {0, t0, L < p1 ? t1 + (L - p1) * inv + kLineSlack : t1};
    out[1] = {1, p0 < R ? t0 + (R - p0) * inv - kLineSlack : t0, t1};
    return 2;
}

struct LineQuery
{
    VnV3d start;
    VnV3d delta;
    VnV3d inv;
};
LineQuery MakeLine(const VnV3d &start, const VnV3d &end)
{
    const VnV3d d = Sub(end, start);
    // The delta is not normalized, so parameter 0 is the start and 1 is the end. An axis without
    // movement stores 0 as its inverse to avoid a division by zero.
    return {start, d, {d.x != 0 ? 1 / d.x : 0, d.y != 0 ? 1 / d.y : 0, d.z != 0 ? 1 / d.z : 0}};
}

// Walks the world's plane tree along the line; visit(sector, t0, t1)
// returns false to stop. False when stopped.
template <typename Visit>
bool WalkPlanesLine(const VpWorld *world, const LineQuery &q, Visit visit)
{
    struct Item
    {
        VpSector *s;
        VnReal t0, t1;
    } stack[kPlaneStack];
    VnInt32 top = 0;
    if (!world->rootSector)
        return true;
    // The slack at both ends keeps sectors that the line only just touches with an end point.
    Item cur = {world->rootSector, -kLineSlack, 1 + kLineSlack};
    for (;;)
    {
        // Plane sectors have a type of 0 or more and hold two subtrees; a negative type marks a
        // world sector, which is a leaf.
        if (cur.s->type >= 0)
        {
            const auto *p = reinterpret_cast<const VpPlaneSector *>(cur.s);
            // Types 0, 4 and 8 give the axes x, y and z.
            const int a = p->type / 4;
            Span spans[2];
            const int n = SplitLine(Axis(q.start, a), Axis(q.delta, a), Axis(q.inv, a), p->leftValue, p->rightValue,
                                    cur.t0, cur.t1, spans);
            // The farther child waits on the stack while the nearer one is followed, so sectors
            // are visited in order along the line.
            if (n == 2 && top < kPlaneStack)
                stack[top++] = {spans[1].child ? p->rightSubTree : p->leftSubTree, spans[1].t0, spans[1].t1};
            cur = {spans[0].child ? p->rightSubTree : p->leftSubTree, spans[0].t0, spans[0].t1};
            continue;
        }
        // The sector gets only the part of the line that reaches it, which lets the walk of its
        // own tree start from a narrowed interval.
        if (!visit(reinterpret_cast<VpWorldSector *>(cur.s), cur.t0, cur.t1))
            return false;
        if (top == 0)
            return true;
        cur = stack[--top];
    }
}

// Walks the plane tree with a box; visit(sector) returns false to stop.
template <typename Visit>
bool WalkPlanesBox(const VpWorld *world, const VnBBox &box, Visit visit)
{
    VpSector *stack[kPlaneStack];
    VnInt32 top = 0;
    VpSector *s = world->rootSector;
    while (s)
    {
        if (s->type >= 0)
        {
            const auto *p = reinterpret_cast<const VpPlaneSector *>(s);
            const int a = p->type / 4;
            // The right side is checked first, and a box that does not reach it goes left
            // untested. With left 4 and right 6, a box from 5 to 7 goes right only, one from 4.5
            // to 5.5 goes left, and one from 3 to 7 visits both, left first.
            if (p->rightValue <= Axis(box.sup, a))
            {
                if (Axis(box.inf, a) <= p->leftValue)
                {
                    if (top < kPlaneStack)
                        stack[top++] = p->rightSubTree;
                    s = p->leftSubTree;
                }
                else
                    s = p->rightSubTree;
            }
            else
                s = p->leftSubTree;
            continue;
        }
        if (!visit(reinterpret_cast<VpWorldSector *>(s)))
            return false;
        // An empty stack yields null, which ends the loop, as an absent root does at the start.
        s = top > 0 ? stack[--top] : nullptr;
    }
    return true;
}

// One side of a split. A count of 0xFF marks an inner node and index is then a node number;
// otherwise count is the leaf's number of triangles and index its first position.
struct Child
{
    VnUInt8 count;
    VnUInt16 index;
    bool IsNode() const { return count == 0xFF; }
};
Child RootOf(const VpCollisionTree *tree)
{
    // A tree without nodes is a single leaf from position 0. Its triangle count has to stay below
    // 0xFF, because that value would read as a node.
    if (tree->numNodes > 0)
        return {0xFF, 0};
    return {static_cast<VnUInt8>(tree->numTriangles), 0};
}
Child LeftOf(const VpCollisionTreeNode &n) { return {n.leftCount, n.leftIndex}; }
Child RightOf(const VpCollisionTreeNode &n) { return {n.rightCount, n.rightIndex}; }
// The axis sits in bits 2 and 3, so the types 0, 4 and 8 mean the same as in the plane tree and
// the two lowest bits are ignored.
int AxisOf(const VpCollisionTreeNode &n) { return (n.leftType >> 2) & 3; }

// Walks a tree along the line from [t0, t1]; visit(position) returns false
// to stop.
template <typename Visit>
bool WalkTreeLine(const VpCollisionTree *tree, const LineQuery &q, VnReal t0, VnReal t1, Visit visit)
{
    struct Item
    {
        Child c;
        VnReal t0, t1;
    } stack[kTreeStack];
    VnInt32 top = 0;
    Item cur = {RootOf(tree), t0, t1};
    for (;;)
    {
        if (cur.c.IsNode())
        {
            const VpCollisionTreeNode &n = tree->nodes[cur.c.index];
            const int a = AxisOf(n);
            Span spans[2];
            const int k = SplitLine(Axis(q.start, a), Axis(q.delta, a), Axis(q.inv, a), n.leftValue, n.rightValue,
                                    cur.t0, cur.t1, spans);
            // As in the plane walk, the nearer child is followed first, so leaves come in order
            // along the line. Triangles inside one leaf come in position order, not by distance.
            if (k == 2 && top < kTreeStack)
                stack[top++] = {spans[1].child ? RightOf(n) : LeftOf(n), spans[1].t0, spans[1].t1};
            cur = {spans[0].child ? RightOf(n) : LeftOf(n), spans[0].t0, spans[0].t1};
            continue;
        }
        for (VnUInt32 p = cur.c.index; p < VnUInt32(cur.c.index) + cur.c.count; ++p)
            if (!visit(p))
                return false;
        if (top == 0)
            return true;
        cur = stack[--top];
    }
}

// The positions under a subtree: from its leftmost leaf to its rightmost.
void RunOf(const VpCollisionTree *tree, Child c, VnUInt32 *begin, VnUInt32 *end)
{
    // This relies on leaves numbering their positions without gaps from left to right. If the
    // leftmost leaf starts at 4 and the rightmost holds 3 from 9, the run is 4 up to but not
    // including 12.
    Child l = c, r = c;
    // The depth bound keeps the descent finite. If the right side has not reached a leaf by then,
    // the end becomes 0 and the run is empty.
    for (VnInt32 i = 0; l.IsNode() && i <= vpCOLLISIONMAXTREEDEPTH; ++i)
        l = LeftOf(tree->nodes[l.index]);
    for (VnInt32 i = 0; r.IsNode() && i <= vpCOLLISIONMAXTREEDEPTH; ++i)
        r = RightOf(tree->nodes[r.index]);
    *begin = l.IsNode() ? 0 : l.index;
    *end = r.IsNode() ? 0 : VnUInt32(r.index) + r.count;
}

// Walks a tree with a box: children chosen by `outer`, mask bits cleared by
// `inner`. visit(position, tested) returns false to stop; `tested` is false
// for positions wholly inside `inner`, which need no test.
template <typename Visit>
bool WalkTreeBox(const VpCollisionTree *tree, const VnBBox &outer, const VnBBox &inner, Visit visit)
{
    struct Item
    {
        Child c;
        VnUInt32 mask;
    } stack[kTreeStack];
    VnInt32 top = 0;
    // The mask records on which sides the triangles may still stick out of `inner`. It only loses
    // bits on the way down.
    Item cur = {RootOf(tree), MaskOf(tree->box, inner)};
    for (;;)
    {
        // Once the mask is 0 the whole subtree lies inside `inner`, so the descent stops and its
        // positions are reported as one run.
        if (cur.c.IsNode() && cur.mask != 0)
        {
            const VpCollisionTreeNode &n = tree->nodes[cur.c.index];
            const int a = AxisOf(n);
            if (n.rightValue <= Axis(outer.sup, a))
            {
                if (Axis(outer.inf, a) <= n.leftValue)
                {
                    // Splitting bounds each child on one side. With inner 0 to 10 on x, left value
                    // 6, right value 5 and mask 3, the left child can no longer pass the top and
                    // keeps 1, while the right child can no longer fall below and keeps 2.
                    VnUInt32 leftMask = cur.mask, rightMask = cur.mask;
                    if (n.leftValue <= Axis(inner.sup, a))
                        leftMask &= ~(1u << (2 * a + 1));
                    if (Axis(inner.inf, a) <= n.rightValue)
                        rightMask &= ~(1u << (2 * a));
                    if (top < kTreeStack)
                        stack[top++] = {RightOf(n), rightMask};
                    cur = {LeftOf(n), leftMask};
                }
                else
                    cur.c = RightOf(n);
            }
            else
                cur.c = LeftOf(n);
            continue;
        }
        // A leaf can also arrive with an empty mask, and its triangles then go untested just like
        // those of a whole subtree.
        VnUInt32 begin, end;
        if (cur.c.IsNode())
            RunOf(tree, cur.c, &begin, &end);
        else
            begin = cur.c.index, end = VnUInt32(cur.c.index) + cur.c.count;
        for (VnUInt32 p = begin; p < end; ++p)
            if (!visit(p, cur.mask != 0))
                return false;
        if (top == 0)
            return true;
        cur = stack[--top];
    }
}

// Clips the line to the box by slabs; false when it misses.
bool ClipToBox(const LineQuery &q, const VnBBox &box, VnReal *tmin, VnReal *tmax)
{
    // Starting from 0 to 1 keeps the result within the segment itself, not the endless line
    // through it.
    VnReal lo = 0, hi = 1;
    for (int a = 0; a < 3; ++a)
    {
        const VnReal s = Axis(q.start, a), d = Axis(q.delta, a);
        const VnReal inf = Axis(box.inf, a), sup = Axis(box.sup, a);
        // A line parallel to this pair of faces is either between them for its whole length or
        // misses the box; dividing by d would be meaningless here.
        if (d == 0)
        {
            if (s < inf || s > sup)
                return false;
            continue;
        }
        VnReal ta = (inf - s) / d, tb = (sup - s) / d;
        // When the line runs toward lower coordinates it meets the upper face first, so the two
        // are swapped to make ta the entry. Start -5 and d 20 against 0 to 10 give 0.25 and 0.75.
        if (ta > tb)
        {
            const VnReal t = ta;
            ta = tb;
            tb = t;
        }
        if (ta > lo)
            lo = ta;
        if (tb < hi)
            hi = tb;
    }
    *tmin = lo;
    *tmax = hi;
    return lo <= hi;
}

// A sphere of radius 0 gets the distance 0 instead of a division by zero.
VnReal Ratio(VnReal value, VnReal by) { return by > 0 ? value / by : 0; }

// ---- Triangle tests over one mesh -------------------------------------------------------

// The line test of the triangle at a position; reports through
// report(triangle, distance), which returns false to stop.
template <typename Report>
bool LineAt(const Mesh &m, VnUInt32 position, const LineQuery &q, Report &report)
{
    VnV3d *v[3];
    const VnInt32 t = m.Corners(position, v);
    VnReal distance;
    // A miss returns true because the result means "go on", not "hit". The normal is worked out
    // only after a hit, which spares the square root for the triangles that miss.
    if (!VtIntersectionLineTriangle(&q.start, &q.delta, v[0], v[1], v[2], &distance))
        return true;
    VpCollisionTriangle ct;
    FillTriangle(ct, t, v[0], v[1], v[2]);
    return report(ct, distance);
}

// Box (sphere null) or sphere query of a mesh with a tree.
template <typename Report>
bool VolumeTree(const Mesh &m, const VnBBox &outer, const VnBBox &inner, const VnSphere *sphere, Report report)
{
    return WalkTreeBox(m.tree, outer, inner, [&](VnUInt32 position, bool tested) {
        VnV3d *v[3];
        const VnInt32 t = m.Corners(position, v);
        VpCollisionTriangle ct;
        // Filled before the test because the sphere test takes the normal as input.
        FillTriangle(ct, t, v[0], v[1], v[2]);
        if (!sphere)
        {
            // Box queries have no meaningful distance and report 0 for each triangle.
            if (tested && !VtIntersectionBBoxTriangle(&outer, v[0], v[1], v[2]))
                return true;
            return report(ct, 0.0f);
        }
        // The triangle is known to lie inside the sphere, so only the signed distance of the
        // centre from its plane is needed. A triangle in z = 0 with normal (0,0,1), a centre at z
        // = 1 and radius 4 give 0.25; a centre at z = -1 gives -0.25.
        if (!tested)
            return report(ct, Ratio(Dot(ct.normal, Sub(sphere->center, *v[0])), sphere->radius));
        VnReal distance = 0;
        if (!VtIntersectionSphereTriangle(sphere, v[0], v[1], v[2], &ct.normal, &distance))
            return true;
        return report(ct, Ratio(distance, sphere->radius));
    });
}

// A sphere query of a mesh with a tree: skipped unless the tree's box is
// within reach.
template <typename Report>
bool SphereTree(const Mesh &m, const VnSphere &sphere, Report report)
{
    const VnBBox outer = BoxAround(sphere.center, sphere.radius);
    if (SquaredDistanceToBox(sphere.center, m.tree->box) > sphere.radius * sphere.radius ||
        !BoxesOverlap(m.tree->box, outer))
        return true;
    // For radius 10 the inner box reaches 5.7 on each axis and its corners lie about 9.87 from the
    // centre, still inside the sphere. Triangles within it can therefore skip the exact test.
    const VnBBox inner = BoxAround(sphere.center, kInnerBoxScale * sphere.radius);
    return VolumeTree(m, outer, inner, &sphere, report);
}

// Every triangle through the sphere test (positions given per triangle).
template <typename Positions, typename Report>
bool SphereEach(VnInt32 numTriangles, Positions positions, const VnSphere &sphere, Report report)
{
    for (VnInt32 t = 0; t < numTriangles; ++t)
    {
        VnV3d *v[3];
        // For interpolated geometry the corners live inside `positions` and the next call
        // overwrites them, so a callback must not keep the pointers.
        positions(t, v);
        VpCollisionTriangle ct;
        FillTriangle(ct, t, v[0], v[1], v[2]);
        VnReal distance = 0;
        if (!VtIntersectionSphereTriangle(&sphere, v[0], v[1], v[2], &ct.normal, &distance))
            continue;
        if (!report(ct, Ratio(distance, sphere.radius)))
            return false;
    }
    return true;
}

// ---- World triangle queries --------------------------------------------------------------

struct WorldReport
{
    VpIntersection *is;
    VpIntersectionCallBackWorldTriangle callback;
    void *data;
    VpWorldSector *sector;
    bool operator()(VpCollisionTriangle &t, VnReal distance) const
    {
        // A null return from the callback becomes false, which passes through the tree walk and
        // the plane walk and ends the whole query.
        return callback(is, sector, &t, distance, data) != nullptr;
    }
};

Mesh SectorMesh(const VpWorldSector *s) { return {s->vertices, s->triangles, SectorTree(s)}; }
// World queries skip a sector without a tree altogether. Atomic queries differ here: they fall
// back to testing the triangles one by one.
bool SectorHasTree(const VpWorldSector *s) { return SectorTree(s) && s->vertices && s->triangles; }

void WorldLine(VpWorld *world, VpIntersection *is, VpIntersectionCallBackWorldTriangle cb, void *data)
{
    const LineQuery q = MakeLine(is->shape.line.start, is->shape.line.end);
    WalkPlanesLine(world, q, [&](VpWorldSector *s, VnReal t0, VnReal t1) {
        if (!SectorHasTree(s))
            return true;
        const WorldReport report{is, cb, data, s};
        const Mesh m = SectorMesh(s);
        // The interval from the plane walk bounds the tree walk, so no separate clipping against
        // the tree's box is done here.
        return WalkTreeLine(m.tree, q, t0, t1, [&](VnUInt32 p) { return LineAt(m, p, q, report); });
    });
}

void WorldBox(VpWorld *world, VpIntersection *is, VpIntersectionCallBackWorldTriangle cb, void *data)
{
    const VnBBox box = is->shape.box;
    WalkPlanesBox(world, box, [&](VpWorldSector *s) {
        if (!SectorHasTree(s) || !BoxesOverlap(SectorTree(s)->box, box))
            return true;
        // Passing the same box as outer and inner means that triangles in subtrees wholly inside
        // it are reported without a test.
        return VolumeTree(SectorMesh(s), box, box, nullptr, WorldReport{is, cb, data, s});
    });
}

void WorldSphere(VpWorld *world, const VnSphere &sphere, VpIntersection *is, VpIntersectionCallBackWorldTriangle cb,
                 void *data)
{
    // The planes are tested with the cube around the sphere, which may reach sectors the sphere
    // itself misses; SphereTree sorts those out by true distance.
    WalkPlanesBox(world, BoxAround(sphere.center, sphere.radius), [&](VpWorldSector *s) {
        if (!SectorHasTree(s))
            return true;
        return SphereTree(SectorMesh(s), sphere, WorldReport{is, cb, data, s});
    });
}

// ---- World atomic queries -----------------------------------------------------------------

// Calls test(atomic, sphere) for each atomic tied to the sector that has the
// collision flag and was not seen yet in this query; false when a report
// stopped the query.
template <typename Test>
bool ForTiedAtomics(VpWorldSector *sector, VnUInt32 stamp, const VpAtomic *skip, Test test)
{
    VnLinkList &ties = sector->collAtomicsInWorldSector;
    // The list is circular and the sector's own link marks its end. The next link is read before
    // the test runs, so a report may unlink the current tie, but the following one must stay
    // linked.
    for (VnLLLink *l = ties.link.next, *next; l != &ties.link; l = next)
    {
        next = l->next;
        auto *tie = vnLLLinkGetData<VpSectorTie>(l, offsetof(VpSectorTie, lWorldSector));
        auto *atomic = static_cast<VpAtomic *>(tie->object);
        // `skip` keeps an atomic used as the query shape from being reported against itself.
        if (!atomic || atomic == skip || !(VpAtomicGetFlags(atomic) & vpATOMICCOLLISIONTEST))
            continue;
        // An atomic can be tied to several sectors. The stamp lets it through once, and the
        // callback gets the sector in which the walk met it first.
        if (AtomicStamp(atomic) == stamp)
            continue;
        // Stamping before the test also keeps an atomic that fails from being tested again in the
        // next sector. This is sound because the tests depend on the atomic's sphere and not on
        // the sector.
        AtomicStamp(atomic) = stamp;
        if (!test(atomic, *VpAtomicGetWorldBoundingSphere(atomic)))
            return false;
    }
    return true;
}

void AtomicsNearSphere(VpWorld *world, const VnSphere &sphere, const VpAtomic *skip, VnUInt32 stamp,
                       VpIntersection *is, VpIntersectionCallBackAtomic cb, void *data)
{
    const VnReal r2 = sphere.radius * sphere.radius;
    WalkPlanesBox(world, BoxAround(sphere.center, sphere.radius), [&](VpWorldSector *s) {
        // A sector rejected here leaves its atomics unstamped, so they can still be found through
        // another sector.
        if (SquaredDistanceToBox(sphere.center, s->tsBBox) > r2)
            return true;
        return ForTiedAtomics(s, stamp, skip, [&](VpAtomic *a, const VnSphere &b) {
            const VnV3d d = Sub(b.center, sphere.center);
            const VnReal reach = b.radius + sphere.radius;
            const VnReal d2 = Dot(d, d);
            if (d2 > reach * reach)
                return true;
            // The reported value is 0 for a shared centre and 1 for spheres that just touch.
            // Centres 3 apart with radii 4 and 2 give 3 / 6 = 0.5. Two spheres of radius 0 at the
            // same point report 0.
            const VnReal distance = reach > 0 ? std::sqrt(d2 / (reach * reach)) : 0;
            return cb(is, s, a, distance, data) != nullptr;
        });
    });
}

void AtomicsOnLine(VpWorld *world, VnUInt32 stamp, VpIntersection *is, VpIntersectionCallBackAtomic cb, void *data)
{
    const LineQuery q = MakeLine(is->shape.line.start, is->shape.line.end);
    // Must be above 0 because the report divides by it; VpWorldForAllAtomicIntersections sends
    // lines of no length to the sphere query instead.
    const VnReal L2 = Dot(q.delta, q.delta);
    WalkPlanesLine(world, q, [&](VpWorldSector *s, VnReal, VnReal) {
        return ForTiedAtomics(s, stamp, nullptr, [&](VpAtomic *a, const VnSphere &b) {
            const VnV3d w = Sub(b.center, q.start);
            const VnReal k = Dot(w, q.delta);
            // The line's parameters at the sphere are (k - sqrt m) / L2 and (k + sqrt m) / L2, so
            // a negative m means the endless line misses it. The cases below then check that this
            // range touches 0 to 1, comparing squares to avoid the root.
            const VnReal m = L2 * (b.radius * b.radius - Dot(w, w)) + k * k;
            const bool hit = m >= 0 && ((0 <= k && k <= L2) || (k > L2 && (k - L2) * (k - L2) <= m) ||
                                        (k < 0 && k * k <= m));
            if (!hit)
                return true;
            // This is the centre projected onto the line, not the entry point, and it can fall
            // outside 0 to 1. For a line from 0 to 10 on x and a sphere of radius 3 at x = 12, k
            // is 120 and m is 900; the atomic is hit and reported with 1.2.
            return cb(is, s, a, k / L2, data) != nullptr;
        });
    });
}

void AtomicsInBox(VpWorld *world, VnUInt32 stamp, VpIntersection *is, VpIntersectionCallBackAtomic cb, void *data)
{
    const VnBBox box = is->shape.box;
    WalkPlanesBox(world, box, [&](VpWorldSector *s) {
        return ForTiedAtomics(s, stamp, nullptr, [&](VpAtomic *a, const VnSphere &b) {
            // The exact sphere against box test; touching counts as a hit.
            if (SquaredDistanceToBox(b.center, box) > b.radius * b.radius)
                return true;
            return cb(is, s, a, 0.0f, data) != nullptr;
        });
    });
}

// ---- Atomic triangle queries ---------------------------------------------------------------

// Positions of a geometry with several morph targets, interpolated on the
// stack between the atomic's start and end targets.
struct Morphed
{
    const VpGeometry *g;
    const VnV3d *a;
    const VnV3d *b;
    VnReal f;
    // Storage for a single triangle. The pointers handed out lead here, so they hold only until
    // the next call and only while this object exists.
    VnV3d v[3];

    void operator()(VnInt32 t, VnV3d *out[3])
    {
        for (int i = 0; i < 3; ++i)
        {
            const VnUInt16 k = g->triangles[t].vertIndex[i];
            // f = 0 gives the start target and f = 1 the end target; between 0 and 8, f = 0.25
            // gives 2.
            v[i] = {a[k].x + (b[k].x - a[k].x) * f, a[k].y + (b[k].y - a[k].y) * f, a[k].z + (b[k].z - a[k].z) * f};
            out[i] = &v[i];
        }
    }
};

Morphed MorphedOf(const VpAtomic *atomic, const VpGeometry *g)
{
    const VpInterpolator &ip = atomic->interpolator;
    // A target number outside the geometry's range falls back to target 0 rather than reading past
    // the array.
    auto target = [g](VnInt32 i) { return i >= 0 && i < g->numMorphTargets ? i : 0; };
    // Position 1 with a reciprocal time of 0.5 gives 0.5. A result that is infinite or not a
    // number is replaced by 0, which shows the start target unchanged.
    VnReal f = ip.position * ip.recipTime;
    if (!std::isfinite(f))
        f = 0;
    return {g, g->morphTarget[target(ip.startMorphTarget)].verts, g->morphTarget[target(ip.endMorphTarget)].verts, f,
            {}};
}

bool GeometryUsable(const VpGeometry *g)
{
    if (!g || !g->triangles || g->numMorphTargets < 1 || g->numTriangles <= 0)
        return false;
    // Each target is checked because the interpolator may select any of them later, and MorphedOf
    // does not look for missing vertices.
    for (VnInt32 i = 0; i < g->numMorphTargets; ++i)
        if (!g->morphTarget[i].verts)
            return false;
    return true;
}

struct GeometryReport
{
    VpIntersection *is;
    VpIntersectionCallBackGeometryTriangle callback;
    void *data;
    bool operator()(VpCollisionTriangle &t, VnReal distance) const
    {
        return callback(is, &t, distance, data) != nullptr;
    }
};

void AtomicLine(VpAtomic *atomic, const VpGeometry *g, const VnMatrix &inv, VpIntersection *is,
                VpIntersectionCallBackGeometryTriangle cb, void *data)
{
    // The line is moved into the geometry's space so that the vertices and the tree can be used as
    // they are. A point at some fraction of the line keeps that fraction. The triangles reported
    // are in this local space too.
    VnV3d start, end;
    VnV3dTransformPoint(&start, &is->shape.line.start, &inv);
    VnV3dTransformPoint(&end, &is->shape.line.end, &inv);
    const LineQuery q = MakeLine(start, end);
    const GeometryReport report{is, cb, data};
    // With several targets the positions change between calls while a tree's split values stay
    // fixed, so the tree is left aside and the triangles are tested in turn.
    if (g->numMorphTargets > 1)
    {
        Morphed positions = MorphedOf(atomic, g);
        for (VnInt32 t = 0; t < g->numTriangles; ++t)
        {
            VnV3d *v[3];
            positions(t, v);
            VnReal distance;
            if (!VtIntersectionLineTriangle(&q.start, &q.delta, v[0], v[1], v[2], &distance))
                continue;
            VpCollisionTriangle ct;
            FillTriangle(ct, t, v[0], v[1], v[2]);
            if (!report(ct, distance))
                return;
        }
        return;
    }
    const Mesh m = {g->morphTarget[0].verts, g->triangles, GeometryTree(g)};
    auto test = [&](VnUInt32 p) { return LineAt(m, p, q, report); };
    // Without a tree, positions equal triangle indices, so counting through the triangles reaches
    // each of them once.
    if (!m.tree)
    {
        for (VnInt32 p = 0; p < g->numTriangles; ++p)
            if (!test(static_cast<VnUInt32>(p)))
                return;
        return;
    }
    VnReal tmin, tmax;
    // The line may start far from the tree, so it is first cut to the tree's box. The slack keeps
    // triangles lying exactly on the box's faces.
    if (ClipToBox(q, m.tree->box, &tmin, &tmax))
        WalkTreeLine(m.tree, q, tmin - kLineSlack, tmax + kLineSlack, test);
}

void AtomicSphere(VpAtomic *atomic, const VpGeometry *g, const VnMatrix &inv, const VnSphere &world,
                  VpIntersection *is, VpIntersectionCallBackGeometryTriangle cb, void *data)
{
    VnSphere local;
    VnV3dTransformPoint(&local.center, &world.center, &inv);
    // The length of one axis of the inverse serves as the scale, which fits matrices that scale
    // equally on all axes. An atomic scaled by 2 has an inverse axis of length 0.5, so radius 4
    // becomes 2.
    local.radius = world.radius * std::sqrt(Dot(inv.at, inv.at));
    const GeometryReport report{is, cb, data};
    if (g->numMorphTargets > 1)
    {
        SphereEach(g->numTriangles, MorphedOf(atomic, g), local, report);
        return;
    }
    const Mesh m = {g->morphTarget[0].verts, g->triangles, GeometryTree(g)};
    if (m.tree)
    {
        SphereTree(m, local, report);
        return;
    }
    SphereEach(
        g->numTriangles,
        [&m](VnInt32 t, VnV3d *out[3]) { m.Corners(static_cast<VnUInt32>(t), out); },
        local, report);
}

// Sets a tree on an object after checking it fits the object.
bool TakeTree(VpCollisionTree *&slot, VpCollisionTree *tree, VnInt32 numObjectTriangles)
{
    // Ownership passes to this function whether or not it succeeds. A tree that does not fit is
    // destroyed and the object keeps its present one; a null tree skips the check and clears the
    // slot.
    if (tree && !_vpCollisionTreeIsValid(tree, numObjectTriangles))
    {
        _vpCollisionTreeDestroy(tree);
        _vnErrorRecord(static_cast<VnInt32>(vpIDCOLLISIONPLUGIN), vnERRORARGRANGE);
        return false;
    }
    _vpCollisionTreeDestroy(slot);
    slot = tree;
    return true;
}
} // namespace

VnBool VpCollisionPluginAttach()
{
    // Each offset is stored and checked before the next registration, and the first failure
    // returns 0 without undoing those already made.
    engineOffset = VnEngineRegisterPlugin(sizeof(VnUInt32), vpIDCOLLISIONPLUGIN, EngineOpen, EngineClose);
    if (engineOffset <= 0)
        return 0;
    atomicOffset = VpAtomicRegisterPlugin(sizeof(VnUInt32), vpIDCOLLISIONPLUGIN, ClearStamp, nullptr, nullptr);
    if (atomicOffset <= 0)
        return 0;
    sectorOffset =
        VpWorldSectorRegisterPlugin(sizeof(VpCollisionTree *), vpIDCOLLISIONPLUGIN, ClearTree, FreeTree, nullptr);
    // The stream callbacks find the tree through sectorOffset, so they are registered only after
    // the block itself; the same order holds for geometries below.
    if (sectorOffset < 0 || VpWorldSectorRegisterPluginStream(vpIDCOLLISIONPLUGIN, SectorRead, SectorWrite, SectorSize) < 0)
        return 0;
    geometryOffset =
        VpGeometryRegisterPlugin(sizeof(VpCollisionTree *), vpIDCOLLISIONPLUGIN, ClearTree, FreeTree, nullptr);
    if (geometryOffset < 0 ||
        VpGeometryRegisterPluginStream(vpIDCOLLISIONPLUGIN, GeometryRead, GeometryWrite, GeometrySize) < 0)
        return 0;
    return 1;
}

// The object still owns the tree that is returned, so the caller must not destroy it. Null means
// no tree is set.
VpCollisionTree *VpCollisionWorldSectorGetTree(const VpWorldSector *sector) { return SectorTree(sector); }
VpCollisionTree *VpCollisionGeometryGetTree(const VpGeometry *geometry) { return GeometryTree(geometry); }

// After a null return the tree passed in no longer exists, and the sector still has the one it had
// before.
VpWorldSector *VpCollisionWorldSectorSetTree(VpWorldSector *sector, VpCollisionTree *tree)
{
    return TakeTree(SectorTree(sector), tree, sector->numTriangles) ? sector : nullptr;
}
VpGeometry *VpCollisionGeometrySetTree(VpGeometry *geometry, VpCollisionTree *tree)
{
    return TakeTree(GeometryTree(geometry), tree, geometry->numTriangles) ? geometry : nullptr;
}

VpWorld *VpCollisionWorldForAllIntersections(VpWorld *world, VpIntersection *is,
                                             VpIntersectionCallBackWorldTriangle callback, void *data)
{
    // Types without a case, points among them, report nothing. The world is returned in each case,
    // so the result does not tell whether a callback stopped the query.
    switch (is->type)
    {
    case vpINTERSECTLINE:
        WorldLine(world, is, callback, data);
        break;
    case vpINTERSECTSPHERE:
        WorldSphere(world, is->shape.sphere, is, callback, data);
        break;
    case vpINTERSECTBOX:
        WorldBox(world, is, callback, data);
        break;
    case vpINTERSECTATOMIC:
        // The atomic stands in the query only as its world bounding sphere; its own triangles are
        // not looked at.
        if (is->shape.atomic)
            WorldSphere(world, *VpAtomicGetWorldBoundingSphere(is->shape.atomic), is, callback, data);
        break;
    default:
        break;
    }
    return world;
}

VpWorld *VpWorldForAllAtomicIntersections(VpWorld *world, VpIntersection *is, VpIntersectionCallBackAtomic callback,
                                          void *data)
{
    _vnFrameSyncDirty();
    // One new value serves the whole query, so marks left on atomics by earlier queries need no
    // clearing.
    const VnUInt32 stamp = ++QueryStamp();
    switch (is->type)
    {
    case vpINTERSECTLINE:
    {
        // A line of no length has no parameter along it: it is a point.
        const VnV3d d = Sub(is->shape.line.end, is->shape.line.start);
        if (Dot(d, d) > 0)
            AtomicsOnLine(world, stamp, is, callback, data);
        else
            AtomicsNearSphere(world, {is->shape.line.start, 0}, nullptr, stamp, is, callback, data);
        break;
    }
    case vpINTERSECTPOINT:
        // A point is a sphere of radius 0, so the reported distance is a fraction of the atomic's
        // own radius: 1 away from the centre of a sphere of radius 4 gives 0.25.
        AtomicsNearSphere(world, {is->shape.point, 0}, nullptr, stamp, is, callback, data);
        break;
    case vpINTERSECTSPHERE:
        AtomicsNearSphere(world, is->shape.sphere, nullptr, stamp, is, callback, data);
        break;
    case vpINTERSECTBOX:
        AtomicsInBox(world, stamp, is, callback, data);
        break;
    case vpINTERSECTATOMIC:
        if (is->shape.atomic)
            AtomicsNearSphere(world, *VpAtomicGetWorldBoundingSphere(is->shape.atomic), is->shape.atomic, stamp, is,
                              callback, data);
        break;
    default:
        break;
    }
    return world;
}

VpAtomic *VpAtomicForAllIntersections(VpAtomic *atomic, VpIntersection *is,
                                      VpIntersectionCallBackGeometryTriangle callback, void *data)
{
    const VpGeometry *g = VpAtomicGetGeometry(atomic);
    // Checked once here so that the line and sphere queries can read the triangles and morph
    // targets without further tests.
    if (!GeometryUsable(g))
        return atomic;
    VnMatrix inv;
    VnFrame *frame = VpAtomicGetFrame(atomic);
    // An atomic without a frame has no placement, so its geometry is treated as already being in
    // world space.
    if (frame)
        VnMatrixInvert(&inv, VnFrameGetWorldMatrix(frame));
    else
        VnMatrixSetIdentity(&inv);
    // Only lines, spheres and atomics are handled; a box or a point reports no triangles, and the
    // atomic is returned all the same.
    switch (is->type)
    {
    case vpINTERSECTLINE:
        AtomicLine(atomic, g, inv, is, callback, data);
        break;
    case vpINTERSECTSPHERE:
        AtomicSphere(atomic, g, inv, is->shape.sphere, is, callback, data);
        break;
    case vpINTERSECTATOMIC:
        if (is->shape.atomic)
            AtomicSphere(atomic, g, inv, *VpAtomicGetWorldBoundingSphere(is->shape.atomic), is, callback, data);
        break;
    default:
        break;
    }
    return atomic;
}
