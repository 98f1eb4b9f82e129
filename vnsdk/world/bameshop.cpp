// The triangle strip builder: per material run, triangles are joined across
// shared edges of opposite winding, strips are grown from the triangles with
// the fewest free neighbours first, and the run's strips are joined into one
// strip through degenerate triangles, each part starting at an even position
// so that it keeps its winding.
#include <cstring>

#include "vnsdk/world/bamesh.h"
#include "vnsdk/world/vperror.h"

namespace
{
constexpr VnUInt32 kTempHint = 0x10502;
constexpr VnUInt32 kNone = 0xFFFFFFFFu;

struct Edge
{
    VnUInt16 a;
    VnUInt16 b;
    VnUInt32 tri[2];
    VnUInt32 hashNext;
};

struct Tri
{
    VnUInt16 v[3];
    VnUInt8 used;
    VnUInt8 neighbours;
    VnUInt32 edge[3];
    VnUInt32 prev;
    VnUInt32 next;
};

struct Strip
{
    VnUInt32 start;
    VnUInt32 length;
    VnUInt32 nextSameFirst;  // older strip with the same first index
    VnUInt8 taken;
};

// All temporaries of one build, sized for the whole builder so that every
// run reuses them.
struct Work
{
    Tri *tris;
    Edge *edges;
    VnUInt32 *hashHeads;
    VnUInt16 *forward;
    VnUInt16 *backward;
    VnUInt16 *stripStore;
    Strip *strips;
    VnUInt32 *firstHeads;  // per vertex: newest strip starting there
    VnUInt16 *joined;      // every run's joined strip, one after another
    VnUInt32 bucket[4];
    VnUInt32 numEdges;
    VnUInt32 hashMask;
};

void FreeWork(Work *w) { vnFree(w->tris); }

// All temporaries in one block (records first, then the 32-bit and the
// 16-bit arrays, each part keeping its alignment).
bool AllocateWork(Work *w, VnUInt32 count, VnUInt32 runs, VnUInt32 hashSlots, VnUInt32 vertexRange)
{
    const size_t n = count;
    const size_t sizes[] = {sizeof(Tri) * n,
                            sizeof(Edge) * 3 * n,
                            sizeof(Strip) * n,
                            sizeof(VnUInt32) * hashSlots,
                            sizeof(VnUInt32) * vertexRange,
                            sizeof(VnUInt16) * (2 * n + 4),
                            sizeof(VnUInt16) * (2 * n + 4),
                            sizeof(VnUInt16) * (4 * n + 4),
                            sizeof(VnUInt16) * (7 * n + 8 * static_cast<size_t>(runs))};
    size_t total = 0;
    for (size_t part : sizes)
        total += (part + 7) & ~size_t(7);
    auto *block = static_cast<VnUInt8 *>(vnMalloc(total, kTempHint));
    if (!block)
    {
        _vpErrorRecord(_vnerror(vnERRORMEMORY, total));
        return false;
    }
    VnUInt8 *parts[9];
    for (size_t i = 0, at = 0; i < 9; at += (sizes[i] + 7) & ~size_t(7), ++i)
        parts[i] = block + at;
    *w = {};
    w->tris = reinterpret_cast<Tri *>(parts[0]);
    w->edges = reinterpret_cast<Edge *>(parts[1]);
    w->strips = reinterpret_cast<Strip *>(parts[2]);
    w->hashHeads = reinterpret_cast<VnUInt32 *>(parts[3]);
    w->firstHeads = reinterpret_cast<VnUInt32 *>(parts[4]);
    w->forward = reinterpret_cast<VnUInt16 *>(parts[5]);
    w->backward = reinterpret_cast<VnUInt16 *>(parts[6]);
    w->stripStore = reinterpret_cast<VnUInt16 *>(parts[7]);
    w->joined = reinterpret_cast<VnUInt16 *>(parts[8]);
    for (VnUInt32 i = 0; i < vertexRange; ++i)
        w->firstHeads[i] = kNone;
    return true;
}

// Chains of the edge table: about two heads a triangle (a closed mesh has
// one and a half edges a triangle).
VnUInt32 HashSlots(VnUInt32 triangles)
{
    VnUInt32 slots = 16;
    while (slots < 2 * static_cast<VnUInt64>(triangles) && slots < 0x40000000u)
        slots <<= 1;
    return slots;
}

// Fibonacci hashing of the vertex pair: the top bits of the product.
VnUInt32 HashEdge(VnUInt16 a, VnUInt16 b, VnUInt32 mask)
{
    const VnUInt64 key = (VnUInt64(a) << 16 | b) * 0x9E3779B97F4A7C15ull;
    return static_cast<VnUInt32>(key >> 32) & mask;
}

// ---- Buckets by number of unused neighbours -------------------------------------

void BucketRemove(Work *w, VnUInt32 t)
{
    Tri &tri = w->tris[t];
    if (tri.prev != kNone)
        w->tris[tri.prev].next = tri.next;
    else
        w->bucket[tri.neighbours] = tri.next;
    if (tri.next != kNone)
        w->tris[tri.next].prev = tri.prev;
    tri.prev = tri.next = kNone;
}

void BucketPush(Work *w, VnUInt32 t)
{
    Tri &tri = w->tris[t];
    tri.prev = kNone;
    tri.next = w->bucket[tri.neighbours];
    if (tri.next != kNone)
        w->tris[tri.next].prev = t;
    w->bucket[tri.neighbours] = t;
}

bool Unused(const Work *w, VnUInt32 t) { return t != kNone && !w->tris[t].used; }

// Marks a triangle used: it leaves its bucket and each unused neighbour
// moves one bucket down.
void MarkUsed(Work *w, VnUInt32 t)
{
    BucketRemove(w, t);
    w->tris[t].used = 1;
    for (VnUInt32 k = 0; k < 3; ++k)
    {
        const Edge &e = w->edges[w->tris[t].edge[k]];
        const VnUInt32 other = e.tri[0] == t ? e.tri[1] : e.tri[0];
        if (!Unused(w, other))
            continue;
        BucketRemove(w, other);
        --w->tris[other].neighbours;
        BucketPush(w, other);
    }
}

// Unused triangles on an edge.
VnUInt32 FreeOn(const Work *w, VnUInt32 edge)
{
    const Edge &e = w->edges[edge];
    return (Unused(w, e.tri[0]) ? 1u : 0u) + (e.tri[1] != e.tri[0] && Unused(w, e.tri[1]) ? 1u : 0u);
}

VnUInt32 UnusedOn(const Work *w, VnUInt32 edge)
{
    const Edge &e = w->edges[edge];
    if (Unused(w, e.tri[0]))
        return e.tri[0];
    return Unused(w, e.tri[1]) ? e.tri[1] : kNone;
}

// ---- Adjacency ---------------------------------------------------------------------

void BuildAdjacency(Work *w, VpBuildMeshTriangle *const *entries, VnUInt32 n)
{
    const VnUInt32 slots = HashSlots(n);
    w->hashMask = slots - 1;
    for (VnUInt32 i = 0; i < slots; ++i)
        w->hashHeads[i] = kNone;
    w->numEdges = 0;
    for (VnUInt32 t = 0; t < n; ++t)
    {
        Tri &tri = w->tris[t];
        std::memcpy(tri.v, entries[t]->vertIndex, sizeof(tri.v));
        tri.used = 0;
        tri.neighbours = 0;
        for (VnUInt32 k = 0; k < 3; ++k)
        {
            const VnUInt16 a = tri.v[k];
            const VnUInt16 b = tri.v[(k + 1) % 3];
            // The newest edge (b, a) that still has one triangle joins this
            // one; edges of the same winding never join.
            VnUInt32 found = kNone;
            for (VnUInt32 e = w->hashHeads[HashEdge(b, a, w->hashMask)]; e != kNone; e = w->edges[e].hashNext)
                if (w->edges[e].a == b && w->edges[e].b == a && w->edges[e].tri[1] == kNone)
                {
                    found = e;
                    break;
                }
            if (found != kNone)
            {
                Edge &e = w->edges[found];
                e.tri[1] = t;
                ++w->tris[e.tri[0]].neighbours;
                ++tri.neighbours;
                tri.edge[k] = found;
                continue;
            }
            const VnUInt32 id = w->numEdges++;
            const VnUInt32 h = HashEdge(a, b, w->hashMask);
            w->edges[id] = {a, b, {t, kNone}, w->hashHeads[h]};
            w->hashHeads[h] = id;
            tri.edge[k] = id;
        }
    }
    w->bucket[0] = w->bucket[1] = w->bucket[2] = w->bucket[3] = kNone;
    for (VnUInt32 t = 0; t < n; ++t)
        BucketPush(w, t);
}

// ---- Walking ---------------------------------------------------------------------------

// Extends `strip` (of `*length` indices) across `edge` for as long as unused
// triangles continue it.
void Walk(Work *w, VnUInt16 *strip, VnUInt32 *length, VnUInt32 edge)
{
    VnUInt32 len = *length;
    for (;;)
    {
        const VnUInt32 n = UnusedOn(w, edge);
        if (n == kNone)
            break;
        MarkUsed(w, n);
        const Tri &tri = w->tris[n];
        VnUInt32 j = 0;
        while (j < 2 && tri.edge[j] != edge)
            ++j;
        const VnUInt16 v = tri.v[(j + 2) % 3];
        const bool lastIsNext = tri.v[(j + 1) % 3] == strip[len - 1];
        const VnUInt32 next = tri.edge[lastIsNext ? (j + 1) % 3 : (j + 2) % 3];
        const VnUInt32 remaining = tri.edge[lastIsNext ? (j + 2) % 3 : (j + 1) % 3];
        if (FreeOn(w, next) > 0)
        {
            strip[len++] = v;
            edge = next;
            continue;
        }
        if (FreeOn(w, remaining) > 0 && len % 2 == 0)
        {
            // A swap: repeating the second-to-last index turns the strip
            // towards the other edge.
            const VnUInt16 swap = strip[len - 2];
            strip[len++] = swap;
            strip[len++] = v;
            edge = remaining;
            continue;
        }
        strip[len++] = v;
        break;
    }
    *length = len;
}

VnUInt32 ChooseStart(const Work *w, const Tri &t)
{
    const VnUInt32 f0 = FreeOn(w, t.edge[0]);
    const VnUInt32 f1 = FreeOn(w, t.edge[1]);
    const VnUInt32 f2 = FreeOn(w, t.edge[2]);
    if (f2 > 1 && f1 > 1)
        return 1;
    if (f0 > 1 && f2 > 1)
        return 2;
    if (f1 > 1 && f0 > 1)
        return 0;
    if (f1 < f0)
        return f2 < f0 ? 2 : 1;
    return f1 <= f2 ? 1 : 0;
}

// Builds the strips of one run into the strip store; returns their number.
VnUInt32 MakeStrips(Work *w, VnUInt32 n)
{
    VnUInt32 numStrips = 0;
    VnUInt32 stored = 0;
    // Every unused triangle is in one of the buckets.
    auto anyLeft = [w]()
    {
        return w->bucket[0] != kNone || w->bucket[1] != kNone || w->bucket[2] != kNone ||
               w->bucket[3] != kNone;
    };
    while (numStrips < n && anyLeft())
    {
        Strip &s = w->strips[numStrips++];
        s.start = stored;
        s.taken = 0;
        s.nextSameFirst = kNone;
        VnUInt16 *out = w->stripStore + stored;
        if (w->bucket[0] != kNone)
        {
            const VnUInt32 t = w->bucket[0];
            MarkUsed(w, t);
            std::memcpy(out, w->tris[t].v, 3 * sizeof(VnUInt16));
            s.length = 3;
        }
        else
        {
            VnUInt32 b = 1;
            while (w->bucket[b] == kNone)
                ++b;
            const VnUInt32 t = w->bucket[b];
            const Tri &tri = w->tris[t];
            const VnUInt32 start = ChooseStart(w, tri);
            const VnUInt32 backEdge = tri.edge[start];
            const VnUInt32 foreEdge = tri.edge[(start + 1) % 3];
            VnUInt16 *fwd = w->forward;
            VnUInt32 fwdLen = 3;
            fwd[0] = tri.v[start];
            fwd[1] = tri.v[(start + 1) % 3];
            fwd[2] = tri.v[(start + 2) % 3];
            MarkUsed(w, t);
            Walk(w, fwd, &fwdLen, foreEdge);
            VnUInt32 len = 0;
            if (FreeOn(w, backEdge) > 0)
            {
                VnUInt16 *back = w->backward;
                VnUInt32 backLen = 2;
                back[0] = fwd[1];
                back[1] = fwd[0];
                Walk(w, back, &backLen, backEdge);
                if (backLen % 2 == 1)
                {
                    back[backLen] = back[backLen - 2];
                    ++backLen;
                }
                for (VnUInt32 i = backLen; i > 2; --i)
                    out[len++] = back[i - 1];
            }
            std::memcpy(out + len, fwd, fwdLen * sizeof(VnUInt16));
            s.length = len + fwdLen;
        }
        stored += s.length;
    }
    return numStrips;
}

// Joins a run's strips into `out`, the last made first; returns the length.
VnUInt32 JoinStrips(Work *w, VnUInt32 numStrips, VnUInt16 *out)
{
    for (VnUInt32 i = 0; i < numStrips; ++i)
    {
        Strip &s = w->strips[i];
        const VnUInt16 first = w->stripStore[s.start];
        s.nextSameFirst = w->firstHeads[first];
        w->firstHeads[first] = i;
    }
    auto append = [&](VnUInt32 *n, const Strip &s)
    {
        std::memcpy(out + *n, w->stripStore + s.start, s.length * sizeof(VnUInt16));
        *n += s.length;
    };
    // The newest untaken strip that starts at `v`.
    auto startingAt = [&](VnUInt16 v)
    {
        VnUInt32 &head = w->firstHeads[v];
        while (head != kNone && w->strips[head].taken)
            head = w->strips[head].nextSameFirst;
        return head;
    };
    VnUInt32 n = 0;
    VnUInt32 cursor = numStrips - 1;
    w->strips[cursor].taken = 1;
    append(&n, w->strips[cursor]);
    for (VnUInt32 joinedCount = 1; joinedCount < numStrips; ++joinedCount)
    {
        const VnUInt16 last = out[n - 1];
        VnUInt32 pick = startingAt(last);
        if (pick != kNone)
        {
            if (n % 2 == 1)
                out[n++] = last;
        }
        else if (n >= 2 && (pick = startingAt(out[n - 2])) != kNone)
        {
            const VnUInt16 secondLast = out[n - 2];
            out[n++] = secondLast;
            if (n % 2 == 1)
                out[n++] = secondLast;
        }
        else
        {
            while (w->strips[cursor].taken)
                --cursor;
            pick = cursor;
            const VnUInt16 first = w->stripStore[w->strips[pick].start];
            out[n++] = last;
            out[n++] = first;
            if (n % 2 == 1)
                out[n++] = first;
        }
        w->strips[pick].taken = 1;
        append(&n, w->strips[pick]);
    }
    for (VnUInt32 i = 0; i < numStrips; ++i)
        w->firstHeads[w->stripStore[w->strips[i].start]] = kNone;
    return n;
}
} // namespace

VpMeshHeader *_vpMeshBuildTriStrips(VpBuildMesh *builder)
{
    const VnUInt32 count = builder->numTriangles;
    VnUInt32 runs = 0;
    VpBuildMeshTriangle **sorted = _vpMeshSortBuilder(builder, &runs);
    if (!sorted)
        return nullptr;
    Work w;
    // The first indices of strips index a table as large as the vertices.
    VnUInt32 vertexRange = 1;
    for (VnUInt32 i = 0; i < count; ++i)
        for (VnUInt16 v : builder->meshTriangles[i].vertIndex)
            if (v >= vertexRange)
                vertexRange = v + 1u;
    const VnUInt32 slots = HashSlots(count);
    if (static_cast<VnUInt64>(count) * 7 + 8 * static_cast<VnUInt64>(runs) > 0xFFFFFFFFu)
    {
        vnFree(sorted);
        _vpErrorRecord(_vnerror(vnERRORARGRANGE));
        return nullptr;
    }
    if (!AllocateWork(&w, count, runs, slots, vertexRange))
    {
        vnFree(sorted);
        return nullptr;
    }

    // Each run's joined strip goes into one buffer; the header copies them.
    struct Run
    {
        VnUInt32 start;
        VnUInt32 length;
        VpMaterial *material;
    };
    auto *runList = static_cast<Run *>(vnMalloc(sizeof(Run) * runs, kTempHint));
    VpMeshHeader *header = nullptr;
    if (runList)
    {
        VnUInt32 total = 0;
        VnUInt32 r = 0;
        for (VnUInt32 i = 0; i < count; ++r)
        {
            VnUInt32 end = i + 1;
            while (end < count && sorted[end]->material == sorted[i]->material)
                ++end;
            BuildAdjacency(&w, sorted + i, end - i);
            const VnUInt32 numStrips = MakeStrips(&w, end - i);
            const VnUInt32 length = JoinStrips(&w, numStrips, w.joined + total);
            runList[r] = {total, length, sorted[i]->material};
            total += length;
            i = end;
        }
        header = _vpMeshHeaderAllocate(vpMESHHEADERTRISTRIP, runs, total);
        if (header)
        {
            VpMesh *mesh = VpMeshHeaderGetMeshes(header);
            VnUInt16 *indices = mesh->indices;
            for (VnUInt32 k = 0; k < runs; ++k)
            {
                mesh[k] = {indices, runList[k].length, runList[k].material};
                std::memcpy(indices, w.joined + runList[k].start, runList[k].length * sizeof(VnUInt16));
                indices += runList[k].length;
            }
        }
    }
    else
    {
        _vpErrorRecord(_vnerror(vnERRORMEMORY, sizeof(Run) * runs));
    }
    vnFree(runList);
    FreeWork(&w);
    vnFree(sorted);
    return header;
}
