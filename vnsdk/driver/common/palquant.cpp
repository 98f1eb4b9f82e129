// Palette quantiser over a sparse 16-way colour tree.
#include "vnsdk/driver/common/palquant.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/baerr.h"

struct VnPalQuantNode
{
    VnPalQuantMoments moments;
    VnPalQuantNode *child[16];
};

namespace
{
constexpr VnUInt32 kHintNodes = 0x30411;
// Channel weights of the colour space the variance is measured in, and their
// inverses that turn a mean back into a colour.
constexpr float kChannelWeight[4] = {0.5093697f, 1.0f, 0.19420783f, 1.0f};
constexpr float kChannelUnweight[4] = {1.9632107f, 1.0f, 5.1491227f, 1.0f};

VnUInt8 colorBits = 6;
VnUInt32 spread[256];

void BuildSpread(VnUInt32 bits)
{
    for (VnUInt32 v = 0; v < (1u << bits); ++v)
    {
        VnUInt32 t = 0;
        for (VnUInt32 i = 0; i < bits; ++i)
            if (v & (1u << i))
                t |= 1u << (4 * (bits - 1 - i));
        spread[v] = t;
    }
}

VnUInt32 ColorKey(const VnRGBA &c, VnUInt32 bits)
{
    const VnUInt32 shift = 8 - bits;
    return ((spread[c.red >> shift] << 1 | spread[c.green >> shift]) << 1 | spread[c.blue >> shift]) << 1 |
           spread[c.alpha >> shift];
}

VnPalQuantNode *NewNode(VnPalQuantizer *q)
{
    VnPalQuantNode *node = static_cast<VnPalQuantNode *>(vnFreeListAlloc(q->nodeFreeList, kHintNodes));
    if (node)
        std::memset(node, 0, sizeof(*node));
    return node;
}

// Children before parents; entries may be separate allocations when the
// engine runs without free lists.
void FreeTree(VnPalQuantizer *q, VnPalQuantNode *node)
{
    for (VnPalQuantNode *child : node->child)
        if (child)
            FreeTree(q, child);
    vnFreeListFree(q->nodeFreeList, node);
}

bool IsLeaf(VnUInt32 level, VnUInt32 bits) { return level == bits; }

void AddColor(VnPalQuantizer *q, const VnRGBA &c, float w)
{
    const VnUInt32 bits = colorBits;
    VnUInt32 key = ColorKey(c, bits);
    VnPalQuantNode *node = q->root;
    for (VnUInt32 level = 0; level < bits; ++level)
    {
        const VnUInt32 i = key & 15;
        key >>= 4;
        if (!node->child[i])
        {
            node->child[i] = NewNode(q);
            // Out of nodes: the colour is left out rather than crash.
            if (!node->child[i])
                return;
        }
        node = node->child[i];
    }
    const VnUInt32 low = (1u << (8 - bits)) - 1;
    const VnUInt8 channel[4] = {c.red, c.green, c.blue, c.alpha};
    float v[4];
    float squares = 0.0f;
    for (int k = 0; k < 4; ++k)
    {
        v[k] = static_cast<float>(channel[k] & low) / 255.0f * kChannelWeight[k];
        squares += v[k] * v[k];
    }
    VnPalQuantMoments &m = node->moments;
    m.weight += w;
    for (int k = 0; k < 4; ++k)
        m.sum[k] += v[k] * w;
    m.scatter += squares * w;
}

float DistanceSquared(const float *a, const float *b)
{
    float d = 0.0f;
    for (int k = 0; k < 4; ++k)
        d += (a[k] - b[k]) * (a[k] - b[k]);
    return d;
}

void Mean(const VnPalQuantMoments &m, float *out)
{
    for (int k = 0; k < 4; ++k)
        out[k] = m.sum[k] / m.weight;
}

// Merges `b` into `a`, given b's mean and the inverse of its weight (both
// read only when b has weight): a walk that merges the same node many times
// works them out once, with the very same operations.
void MergeWith(VnPalQuantMoments &a, const VnPalQuantMoments &b, const float *meanB, float inverseB)
{
    a.scatter += b.scatter;
    if (a.weight > 0.0f && b.weight > 0.0f)
    {
        float ma[4];
        Mean(a, ma);
        a.scatter += DistanceSquared(ma, meanB) / (1.0f / a.weight + inverseB);
    }
    for (int k = 0; k < 4; ++k)
        a.sum[k] += b.sum[k];
    a.weight += b.weight;
}

// What MergeWith asks of the merged side (zeros without weight).
void MeanAndInverse(const VnPalQuantMoments &m, float *mean, float *inverse)
{
    for (int k = 0; k < 4; ++k)
        mean[k] = 0.0f;
    *inverse = 0.0f;
    if (m.weight > 0.0f)
    {
        Mean(m, mean);
        *inverse = 1.0f / m.weight;
    }
}

void Merge(VnPalQuantMoments &a, const VnPalQuantMoments &b)
{
    float mb[4];
    float inverse;
    MeanAndInverse(b, mb, &inverse);
    MergeWith(a, b, mb, inverse);
}

// visit(child, its origin) for each child of a node whose children are
// `half` lattice steps (or colour units) wide.
template <typename Visit>
void ForEachChild(VnPalQuantNode *node, const VnInt32 *origin, VnInt32 half, Visit visit)
{
    for (VnUInt32 i = 0; i < 16; ++i)
    {
        if (!node->child[i])
            continue;
        VnInt32 childOrigin[4];
        for (int k = 0; k < 4; ++k)
            childOrigin[k] = origin[k] + (((i >> (3 - k)) & 1) ? half : 0);
        visit(node->child[i], childOrigin);
    }
}

struct TreeCounts
{
    VnUInt32 nodes = 0;
    VnInt32 leaves = 0;
};

// Depth first: leaves get the moments of their real colours, inner nodes the
// merge of their children; the nodes and leaves are counted on the way.
void Finalize(VnPalQuantNode *node, VnUInt32 level, VnUInt32 bits, const VnInt32 *origin, TreeCounts &counts)
{
    VnPalQuantMoments &m = node->moments;
    ++counts.nodes;
    if (IsLeaf(level, bits))
    {
        ++counts.leaves;
        if (m.weight > 0.0f)
        {
            float s2 = 0.0f;
            for (float s : m.sum)
                s2 += s * s;
            m.scatter -= s2 / m.weight;
            if (m.scatter < 0.0f)
                m.scatter = 0.0f;
        }
        for (int k = 0; k < 4; ++k)
            m.sum[k] += static_cast<float>(origin[k]) / 255.0f * kChannelWeight[k] * m.weight;
        return;
    }
    m.weight = m.scatter = 0.0f;
    for (float &s : m.sum)
        s = 0.0f;
    ForEachChild(node, origin, 1 << (7 - level), [&](VnPalQuantNode *child, const VnInt32 *childOrigin) {
        Finalize(child, level + 1, bits, childOrigin, counts);
        Merge(m, child->moments);
    });
}

VnRGBA MomentsColor(const VnPalQuantMoments &m)
{
    VnUInt8 c[4] = {0, 0, 0, 0};
    if (m.weight > 0.0f)
    {
        for (int k = 0; k < 4; ++k)
        {
            const float v = std::trunc(m.sum[k] / m.weight * kChannelUnweight[k] * 255.99f);
            c[k] = v >= 255.0f ? 255 : (v > 0.0f ? static_cast<VnUInt8>(v) : 0);
        }
    }
    return {c[0], c[1], c[2], c[3]};
}

void AssignLeavesInOrder(VnPalQuantNode *node, VnUInt32 level, VnUInt32 bits, VnRGBA *palette, VnInt32 *next)
{
    if (IsLeaf(level, bits))
    {
        node->moments.index = static_cast<VnUInt8>(*next);
        palette[*next] = MomentsColor(node->moments);
        ++*next;
        return;
    }
    for (VnPalQuantNode *child : node->child)
        if (child)
            AssignLeavesInOrder(child, level + 1, bits, palette, next);
}

enum class Overlap
{
    outside,
    partial,
    inside
};

Overlap Classify(const VnInt32 *origin, VnInt32 size, const VnPalQuantBox &box)
{
    bool inside = true;
    for (int k = 0; k < 4; ++k)
    {
        if (origin[k] >= box.max[k] || origin[k] + size <= box.min[k])
            return Overlap::outside;
        if (origin[k] < box.min[k] || origin[k] + size > box.max[k])
            inside = false;
    }
    return inside ? Overlap::inside : Overlap::partial;
}

// Visits the tree over a box: `whole` for nodes inside it, descending into
// the ones it cuts.
template <typename Whole>
void WalkBox(VnPalQuantNode *node, VnInt32 size, const VnInt32 *origin, const VnPalQuantBox &box, Whole whole)
{
    const Overlap o = Classify(origin, size, box);
    if (o == Overlap::outside)
        return;
    if (o == Overlap::inside)
    {
        whole(node, size);
        return;
    }
    const VnInt32 half = size / 2;
    ForEachChild(node, origin, half, [&](VnPalQuantNode *child, const VnInt32 *childOrigin) {
        WalkBox(child, half, childOrigin, box, whole);
    });
}

// The finished tree laid out in depth-first order for the box walks of the
// splitting, which visit the same nodes in the same order as WalkBox but
// from three flat arrays: each node's lattice cell and where its subtree
// ends, its moments with their mean and inverse weight, and the node.
struct FlatCell
{
    VnUInt8 origin[4];
    VnUInt32 endAndLevel;  // one past the last node of its subtree << 4 | its level
    VnUInt32 End() const { return endAndLevel >> 4; }
    VnUInt32 Level() const { return endAndLevel & 15; }
};

struct FlatMass
{
    VnPalQuantMoments moments;
    float mean[4];
    float inverse;
};

struct FlatTree
{
    FlatCell *cells = nullptr;
    FlatMass *mass = nullptr;
    VnPalQuantNode **nodes = nullptr;
    VnUInt32 count = 0;
    VnInt32 full = 0;  // the root's size in lattice steps
    void *memory = nullptr;
};

void Lay(FlatTree &flat, VnPalQuantNode *node, VnUInt32 level, const VnInt32 *origin)
{
    const VnUInt32 at = flat.count++;
    FlatCell &cell = flat.cells[at];
    for (int k = 0; k < 4; ++k)
        cell.origin[k] = static_cast<VnUInt8>(origin[k]);
    FlatMass &mass = flat.mass[at];
    mass.moments = node->moments;
    MeanAndInverse(node->moments, mass.mean, &mass.inverse);
    flat.nodes[at] = node;
    ForEachChild(node, origin, (flat.full >> level) / 2, [&](VnPalQuantNode *child, const VnInt32 *childOrigin) {
        Lay(flat, child, level + 1, childOrigin);
    });
    cell.endAndLevel = flat.count << 4 | level;
}

// False (nothing laid out) without the memory: the walks then go down the
// tree itself, to the same result.
bool LayOut(FlatTree &flat, VnPalQuantNode *root, VnUInt32 bits, VnUInt32 count)
{
    if (count >= (1u << 28))
        return false;
    const size_t bytes = (sizeof(FlatCell) + sizeof(FlatMass) + sizeof(VnPalQuantNode *)) * count;
    flat.memory = vnMalloc(bytes, kHintNodes);
    if (!flat.memory)
        return false;
    auto *base = static_cast<VnUInt8 *>(flat.memory);
    flat.mass = reinterpret_cast<FlatMass *>(base);
    flat.cells = reinterpret_cast<FlatCell *>(base + sizeof(FlatMass) * count);
    flat.nodes = reinterpret_cast<VnPalQuantNode **>(base + (sizeof(FlatMass) + sizeof(FlatCell)) * count);
    flat.full = 1 << bits;
    flat.count = 0;
    const VnInt32 origin[4] = {0, 0, 0, 0};
    Lay(flat, root, 0, origin);
    return true;
}

// WalkBox over the laid-out tree: `whole(i)` for nodes inside the box, in
// the same order.
template <typename Whole>
void WalkFlat(const FlatTree &flat, const VnPalQuantBox &box, Whole whole)
{
    for (VnUInt32 i = 0; i < flat.count;)
    {
        const FlatCell &cell = flat.cells[i];
        const VnInt32 origin[4] = {cell.origin[0], cell.origin[1], cell.origin[2], cell.origin[3]};
        const Overlap o = Classify(origin, flat.full >> cell.Level(), box);
        if (o == Overlap::partial)
        {
            ++i;  // into its children, next in depth-first order
            continue;
        }
        if (o == Overlap::inside)
            whole(i);
        i = cell.End();
    }
}

VnPalQuantMoments BoxMoments(VnPalQuantizer *q, const FlatTree &flat, const VnPalQuantBox &box)
{
    VnPalQuantMoments m = {};
    if (flat.memory)
    {
        WalkFlat(flat, box, [&m, &flat](VnUInt32 i) {
            const FlatMass &b = flat.mass[i];
            MergeWith(m, b.moments, b.mean, b.inverse);
        });
        return m;
    }
    const VnInt32 origin[4] = {0, 0, 0, 0};
    WalkBox(q->root, 1 << colorBits, origin, box, [&m](VnPalQuantNode *node, VnInt32) { Merge(m, node->moments); });
    return m;
}

void SetLeafIndex(VnPalQuantNode *node, VnInt32 size, VnUInt8 index)
{
    if (size == 1)
    {
        node->moments.index = index;
        return;
    }
    for (VnPalQuantNode *child : node->child)
        if (child)
            SetLeafIndex(child, size / 2, index);
}

struct Cut
{
    float cost;
    VnInt32 at;
};

Cut BestCut(VnPalQuantizer *q, const FlatTree &flat, VnInt32 b, int axis)
{
    const VnPalQuantBox &box = q->box[b];
    const VnPalQuantMoments &whole = q->boxMoments[b];
    Cut best = {whole.scatter, -1};
    VnInt32 lo = box.min[axis];
    VnInt32 hi = box.max[axis];
    while (hi - lo > 1)
    {
        const VnInt32 c = lo + (hi - lo) / 2;
        VnPalQuantBox lower = box;
        lower.max[axis] = c;
        const VnPalQuantMoments l = BoxMoments(q, flat, lower);
        VnPalQuantMoments u = {};
        u.weight = whole.weight - l.weight;
        for (int k = 0; k < 4; ++k)
            u.sum[k] = whole.sum[k] - l.sum[k];
        u.scatter = whole.scatter - l.scatter;
        const bool bothWeighted = l.weight > 0.0f && u.weight > 0.0f;
        if (bothWeighted)
        {
            float ml[4], mu[4];
            Mean(l, ml);
            Mean(u, mu);
            u.scatter -= DistanceSquared(ml, mu) / (1.0f / l.weight + 1.0f / u.weight);
            if (l.scatter + u.scatter < best.cost)
                best = {l.scatter + u.scatter, c};
        }
        if (!(l.weight > 0.0f))
            lo = c;
        else if (!(u.weight > 0.0f))
            hi = c;
        else if (l.scatter < u.scatter)
            lo = c;
        else
            hi = c;
    }
    return best;
}

// One split of the box with the largest scatter; false when none can be made.
bool SplitOnce(VnPalQuantizer *q, const FlatTree &flat, VnInt32 *boxes)
{
    VnInt32 chosen = -1;
    for (VnInt32 i = 0; i < *boxes; ++i)
        if (q->boxScatter[i] > 0.0f && (chosen < 0 || q->boxScatter[i] > q->boxScatter[chosen]))
            chosen = i;
    if (chosen < 0)
        return false;
    Cut best = {0.0f, -1};
    int bestAxis = -1;
    for (int axis = 0; axis < 4; ++axis)
    {
        const Cut c = BestCut(q, flat, chosen, axis);
        if (bestAxis < 0 || c.cost < best.cost)
        {
            best = c;
            bestAxis = axis;
        }
    }
    if (!(best.cost < q->boxMoments[chosen].scatter) || best.at < 0)
    {
        q->boxScatter[chosen] = 0.0f;
        return true;
    }
    const VnInt32 added = (*boxes)++;
    q->box[added] = q->box[chosen];
    q->box[added].min[bestAxis] = best.at;
    q->box[chosen].max[bestAxis] = best.at;
    for (VnInt32 b : {chosen, added})
    {
        q->boxMoments[b] = BoxMoments(q, flat, q->box[b]);
        q->boxScatter[b] = q->boxMoments[b].scatter;
    }
    return true;
}

// The colour of pixel x of a row: the pixel itself in a 32-bit image, its
// palette entry in an indexed one. An index beyond the palette (a 4-bit image
// holds 16 entries) names no entry: null.
const VnRGBA *PixelColour(const VnImage *image, const VnUInt8 *row, VnInt32 x)
{
    if (image->depth == 32)
        return &reinterpret_cast<const VnRGBA *>(row)[x];
    const VnInt32 entries = 1 << image->depth;
    return row[x] < entries ? &image->palette[row[x]] : nullptr;
}
} // namespace

void VnPalQuantSetColorBits(VnUInt8 bits)
{
    if (bits >= 1 && bits <= 8)
        colorBits = bits;
}

VnUInt8 VnPalQuantGetColorBits() { return colorBits; }

VnBool _vnPalQuantInit(VnPalQuantizer *quant)
{
    BuildSpread(colorBits);
    quant->nodeFreeList = VnFreeListCreate(sizeof(VnPalQuantNode), 1024, 4, kHintNodes);
    quant->root = quant->nodeFreeList ? NewNode(quant) : nullptr;
    if (!quant->root)
    {
        if (quant->nodeFreeList)
            VnFreeListDestroy(quant->nodeFreeList);
        quant->nodeFreeList = nullptr;
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, sizeof(VnPalQuantNode)));
        return 0;
    }
    return 1;
}

void _vnPalQuantAddImage(VnPalQuantizer *quant, const VnImage *image, VnReal weight)
{
    if (!quant->root || !image->pixels)
        return;
    const bool indexed = image->depth == 4 || image->depth == 8;
    if ((!indexed && image->depth != 32) || (indexed && !image->palette))
        return;
    for (VnInt32 y = 0; y < image->height; ++y)
    {
        const VnUInt8 *row = image->pixels + static_cast<size_t>(y) * image->stride;
        for (VnInt32 x = 0; x < image->width; ++x)
            if (const VnRGBA *c = PixelColour(image, row, x))
                AddColor(quant, *c, weight);
    }
}

VnInt32 _vnPalQuantResolvePalette(VnRGBA *palette, VnInt32 maxColours, VnPalQuantizer *quant)
{
    if (maxColours > 256)
        maxColours = 256;
    if (maxColours <= 0 || !quant->root)
        return 0;
    const VnUInt32 bits = colorBits;
    const VnInt32 origin[4] = {0, 0, 0, 0};
    TreeCounts counts;
    Finalize(quant->root, 0, bits, origin, counts);
    std::memset(palette, 0, sizeof(VnRGBA) * static_cast<size_t>(maxColours));

    if (counts.leaves <= maxColours)
    {
        VnInt32 next = 0;
        AssignLeavesInOrder(quant->root, 0, bits, palette, &next);
        return next;
    }

    const VnInt32 full = 1 << bits;
    FlatTree flat;
    LayOut(flat, quant->root, bits, counts.nodes);
    quant->box[0] = {{0, 0, 0, 0}, {full, full, full, full}};
    quant->boxMoments[0] = BoxMoments(quant, flat, quant->box[0]);
    quant->boxScatter[0] = quant->boxMoments[0].scatter;
    VnInt32 boxes = 1;
    while (boxes < maxColours && SplitOnce(quant, flat, &boxes))
    {
    }
    // Only the boxes made define entries; the rest stay zero.
    for (VnInt32 i = 0; i < boxes; ++i)
    {
        const VnUInt8 index = static_cast<VnUInt8>(i);
        if (flat.memory)
            WalkFlat(flat, quant->box[i], [index, &flat, bits](VnUInt32 at) {
                for (VnUInt32 j = at; j < flat.cells[at].End(); ++j)
                    if (flat.cells[j].Level() == bits)
                        flat.nodes[j]->moments.index = index;
            });
        else
            WalkBox(quant->root, full, origin, quant->box[i],
                    [index](VnPalQuantNode *node, VnInt32 size) { SetLeafIndex(node, size, index); });
        palette[i] = MomentsColor(quant->boxMoments[i]);
    }
    vnFree(flat.memory);
    return boxes;
}

void _vnPalQuantMatchImage(VnUInt8 *pixels, VnInt32 stride, VnInt32 depth, VnInt32 pack, VnPalQuantizer *quant,
                           const VnImage *image)
{
    if (!quant->root || !image->pixels)
        return;
    const bool indexed = image->depth == 4 || image->depth == 8;
    if ((!indexed && image->depth != 32) || (indexed && !image->palette))
        return;
    const VnUInt32 bits = colorBits;
    const bool packed = depth == 4 && pack == 1;
    for (VnInt32 y = 0; y < image->height; ++y)
    {
        const VnUInt8 *row = image->pixels + static_cast<size_t>(y) * image->stride;
        VnUInt8 *out = pixels + static_cast<size_t>(y) * stride;
        for (VnInt32 x = 0; x < image->width; ++x)
        {
            const VnRGBA *c = PixelColour(image, row, x);
            const VnPalQuantNode *node = c ? quant->root : nullptr;
            VnUInt32 key = c ? ColorKey(*c, bits) : 0;
            for (VnUInt32 level = 0; node && level < bits; ++level, key >>= 4)
                node = node->child[key & 15];
            // A colour that was never added (or an index naming no entry)
            // has no cell: index 0.
            const VnUInt8 index = node ? node->moments.index : 0;
            if (!packed)
                out[x] = index;
            else if (x & 1)
                out[x >> 1] = static_cast<VnUInt8>((out[x >> 1] & 0x0F) | (index << 4));
            else
                out[x >> 1] = static_cast<VnUInt8>((out[x >> 1] & 0xF0) | (index & 0x0F));
        }
    }
}

VnBool _vnPalQuantTerm(VnPalQuantizer *quant)
{
    // The engine's own free lists give back every block as the list goes;
    // entries one by one only where the host's functions allocate them.
    if (quant->root && vnInstance->memoryFuncs.memoryFreeFreeList != VnFreeListFree)
        FreeTree(quant, quant->root);
    if (quant->nodeFreeList)
        VnFreeListDestroy(quant->nodeFreeList);
    quant->nodeFreeList = nullptr;
    quant->root = nullptr;
    return 1;
}
