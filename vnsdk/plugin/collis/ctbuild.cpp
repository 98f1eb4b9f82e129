// The collision tree builder. Runs of triangle positions are split at their
// median along the widest axis of the triangles' centres, so every subtree
// covers one contiguous run, the depth stays near log2 of the count and
// leaves hold at most the asked number of triangles. Each child's value is
// the extent of its own triangles on the split axis.
#include <algorithm>
#include <cstring>

#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
// Turns an indexed triangle list into a collision tree and attaches it to a world sector or to a
// geometry. The build checks its input, computes a box and a centre per triangle in one temporary
// block, counts the nodes, creates the tree at that size and lets Builder fill the nodes while it
// permutes `order`. That permutation then becomes the tree's triangle map, so leaves refer to
// positions in the map and not to triangle numbers.
constexpr VnUInt32 kTempHint = 0x1011D;

VnReal Axis(const VnV3d &v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

// Counts the nodes before any exist, because the tree is allocated at its final size. The halves
// must be the ones Build makes, or nextNode would run past the array. With 10 triangles and
// maxLeaf 4, 10 splits into 5 and 5, and each 5 into 2 and 3: 3 nodes. maxLeaf must be at least 1,
// or a run of one would recurse forever.
VnInt32 CountNodes(VnInt32 n, VnInt32 maxLeaf)
{
    if (n <= maxLeaf)
        return 0;
    return 1 + CountNodes(n / 2, maxLeaf) + CountNodes(n - n / 2, maxLeaf);
}

struct Builder
{
    VpCollisionTree *tree;
    const VnBBox *boxes;  // per triangle
    const VnV3d *centres; // per triangle
    VnUInt16 *order;      // positions -> triangles, permuted in place
    VnInt32 maxLeaf;
    VnUInt16 nextNode = 0;

    // The child descriptor of positions begin..end-1: {count, index}.
    void Build(VnInt32 begin, VnInt32 end, VnUInt8 *count, VnUInt16 *index)
    {
        const VnInt32 n = end - begin;
        if (n <= maxLeaf)
        {
            *count = static_cast<VnUInt8>(n);
            *index = static_cast<VnUInt16>(begin);
            return;
        }
        // Numbered before the recursion, so the root is node 0, where a walk of the tree starts.
        const VnUInt16 at = nextNode++;
        *count = 0xFF;
        *index = at;
        VnV3d lo = centres[order[begin]], hi = lo;
        for (VnInt32 p = begin + 1; p < end; ++p)
        {
            const VnV3d &c = centres[order[p]];
            lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
            hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
        }
        const VnReal ex = hi.x - lo.x, ey = hi.y - lo.y, ez = hi.z - lo.z;
        const int axis = ex >= ey && ex >= ez ? 0 : ey >= ez ? 1 : 2;
        // A run that gets here has at least two triangles, so neither half is empty: 5 gives 2 and
        // 3.
        const VnInt32 mid = begin + n / 2;
        const VnV3d *cs = centres;
        // Only partitions the run around `mid`; neither half ends up sorted. Equal centres are
        // ordered by triangle number, so the split does not depend on the library's treatment of
        // ties.
        std::nth_element(order + begin, order + mid, order + end, [cs, axis](VnUInt16 a, VnUInt16 b) {
            const VnReal ca = Axis(cs[a], axis), cb = Axis(cs[b], axis);
            return ca < cb || (ca == cb && a < b);
        });
        // The two values may overlap, since triangles reach beyond their centres. If the left
        // boxes end at 3 and 6 and the right ones start at 5 and 8, leftValue is 6 and rightValue
        // 5, and the stretch from 5 to 6 belongs to both children.
        VnReal leftValue = Axis(boxes[order[begin]].sup, axis);
        for (VnInt32 p = begin; p < mid; ++p)
            leftValue = std::max(leftValue, Axis(boxes[order[p]].sup, axis));
        VnReal rightValue = Axis(boxes[order[mid]].inf, axis);
        for (VnInt32 p = mid; p < end; ++p)
            rightValue = std::min(rightValue, Axis(boxes[order[p]].inf, axis));
        VpCollisionTreeNode &node = tree->nodes[at];
        // The axis is stored as 0, 4 or 8, with bit 0 set on the left side: a split on y gives 5
        // and 4.
        node.leftType = static_cast<VnUInt8>(4 * axis | 1);
        node.rightType = static_cast<VnUInt8>(4 * axis);
        node.leftValue = leftValue;
        node.rightValue = rightValue;
        Build(begin, mid, &node.leftCount, &node.leftIndex);
        Build(mid, end, &node.rightCount, &node.rightIndex);
    }
};
} // namespace

VpCollisionTree *VpCollisionTreeBuild(const VnV3d *vertices, VnInt32 numVertices, const VpTriangle *triangles,
                                      VnInt32 numTriangles, VnInt32 maxLeafTriangles)
{
    // Counts, map entries and leaf positions are 16 bits wide, hence the upper limit. An empty
    // list may come with null arrays.
    if (numTriangles < 0 || numTriangles > 0xFFFF || (numTriangles > 0 && (!vertices || !triangles)))
    {
        _vnErrorRecord(static_cast<VnInt32>(vpIDCOLLISIONPLUGIN), vnERRORARGRANGE);
        return nullptr;
    }
    for (VnInt32 t = 0; t < numTriangles; ++t)
        for (VnUInt16 v : triangles[t].vertIndex)
            if (v >= numVertices)
            {
                _vnErrorRecord(static_cast<VnInt32>(vpIDCOLLISIONPLUGIN), vnERRORARGRANGE);
                return nullptr;
            }
    // The lower bound ends the recursion; the upper one keeps leaves within the limit the tree
    // check applies.
    const VnInt32 maxLeaf = std::clamp(maxLeafTriangles, 1, vpCOLLISIONMAXLEAFTRIANGLES);
    const size_t n = static_cast<size_t>(numTriangles);
    // The extra byte keeps the request above zero when there are no triangles.
    const size_t tempBytes = n * (sizeof(VnBBox) + sizeof(VnV3d) + sizeof(VnUInt16)) + 1;
    auto *temp = static_cast<VnUInt8 *>(vnMalloc(tempBytes, kTempHint));
    if (!temp)
    {
        _vnErrorRecord(static_cast<VnInt32>(vpIDCOLLISIONPLUGIN), _vnerror(vnERRORMEMORY, tempBytes));
        return nullptr;
    }
    // The 16-bit array comes last, so the arrays of reals before it need no padding.
    auto *boxes = reinterpret_cast<VnBBox *>(temp);
    auto *centres = reinterpret_cast<VnV3d *>(temp + n * sizeof(VnBBox));
    auto *order = reinterpret_cast<VnUInt16 *>(temp + n * (sizeof(VnBBox) + sizeof(VnV3d)));
    VnBBox all = {{0, 0, 0}, {0, 0, 0}};
    for (size_t t = 0; t < n; ++t)
    {
        const VnV3d &a = vertices[triangles[t].vertIndex[0]], &b = vertices[triangles[t].vertIndex[1]],
                    &c = vertices[triangles[t].vertIndex[2]];
        VnBBox &box = boxes[t];
        box.inf = {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})};
        box.sup = {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})};
        centres[t] = {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
        order[t] = static_cast<VnUInt16>(t);
        // Starts from the first box, so the origin is not drawn into the bounds; with no triangles
        // the box stays at zero.
        if (t == 0)
            all = box;
        all.inf = {std::min(all.inf.x, box.inf.x), std::min(all.inf.y, box.inf.y), std::min(all.inf.z, box.inf.z)};
        all.sup = {std::max(all.sup.x, box.sup.x), std::max(all.sup.y, box.sup.y), std::max(all.sup.z, box.sup.z)};
    }
    const VnInt32 numNodes = CountNodes(numTriangles, maxLeaf);
    VpCollisionTree *tree = _vpCollisionTreeCreate(static_cast<VnUInt16>(numTriangles),
                                                   static_cast<VnUInt16>(numNodes), &all, vpCOLLISIONTREEMAP);
    // A failed creation still passes through the vnFree below and returns null.
    if (tree)
    {
        // Without nodes the whole tree is one leaf and `order` stays 0, 1, 2 and so on. Otherwise
        // the root's own descriptor, written to `count` and `index`, is not needed.
        if (numNodes > 0)
        {
            Builder b{tree, boxes, centres, order, maxLeaf};
            VnUInt8 count;
            VnUInt16 index;
            b.Build(0, numTriangles, &count, &index);
        }
        std::memcpy(tree->triangleMap, order, n * sizeof(VnUInt16));
    }
    vnFree(temp);
    return tree;
}

VpWorldSector *VpCollisionWorldSectorBuildData(VpWorldSector *sector, VnInt32 maxLeafTriangles)
{
    VpCollisionTree *tree =
        VpCollisionTreeBuild(sector->vertices, sector->numVertices, sector->triangles, sector->numTriangles,
                             maxLeafTriangles);
    return tree ? VpCollisionWorldSectorSetTree(sector, tree) : nullptr;
}

VpGeometry *VpCollisionGeometryBuildData(VpGeometry *geometry, VnInt32 maxLeafTriangles)
{
    if (geometry->numMorphTargets < 1)
    {
        _vnErrorRecord(static_cast<VnInt32>(vpIDCOLLISIONPLUGIN), vnERRORARGRANGE);
        return nullptr;
    }
    // Positions come from the first morph target alone, so the tree does not follow the others.
    VpCollisionTree *tree = VpCollisionTreeBuild(geometry->morphTarget[0].verts, geometry->numVertices,
                                                 geometry->triangles, geometry->numTriangles, maxLeafTriangles);
    return tree ? VpCollisionGeometrySetTree(geometry, tree) : nullptr;
}
