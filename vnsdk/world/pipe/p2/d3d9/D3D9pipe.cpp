// Instanced data of the Direct3D 9 world pipelines: building a block from a
// mesh header, destroying it, the index helpers, and the list of geometries
// with dynamic vertex buffers.
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/vperror.h"

namespace
{
// Turns a mesh header into a block that holds mesh records and, where possible, a Direct3D index
// buffer, and takes such blocks apart again. Creation plans the index count, locks a buffer, fills
// records and indices in one pass, then lets the caller's callback complete the block. Strips may
// become triangle lists on the way, and lists are sorted by vertex index. Geometries with dynamic
// vertex buffers are kept in a separate list, so that a device restore can mark them as fully
// locked; destroying a block with such a buffer takes its geometry off that list.
constexpr VnInt32 kStripCode = 4;
// More triangles than any strip can hold: the strips of an object of
// unknown kind are never converted.
constexpr VnUInt64 kUnknownTriangles = 0x55555555;

bool Degenerate(VnUInt16 a, VnUInt16 b, VnUInt16 c) { return a == b || b == c || a == c; }

// Triangles a strip gives once its degenerate ones are dropped.
VnUInt32 StripTriangles(const VnUInt16 *strip, VnUInt32 count)
{
    VnUInt32 n = 0;
    // Writing the bound as i + 2 < count keeps the unsigned arithmetic valid for counts below 3,
    // which give 0. For 0, 1, 2, 2, 3 only the first of the three windows counts.
    for (VnUInt32 i = 0; i + 2 < count; ++i)
        if (!Degenerate(strip[i], strip[i + 1], strip[i + 2]))
            ++n;
    return n;
}

// Triangle count of the object behind a block, used to judge whether its strips waste indices. An
// atomic without a geometry, or with no triangles, gives 0.
VnUInt64 TrianglesOfObject(const void *object, VnUInt8 kind)
{
    if (kind == vpD3D9KINDWORLDSECTOR)
        return static_cast<const VpWorldSector *>(object)->numTriangles;
    if (kind == vpD3D9KINDATOMIC)
    {
        const VpGeometry *g = VpAtomicGetGeometry(static_cast<const VpAtomic *>(object));
        return g && g->numTriangles > 0 ? static_cast<VnUInt64>(g->numTriangles) : 0;
    }
    return kUnknownTriangles;
}

int CompareForSort(const void *a, const void *b)
{
    return _vpD3D9CompareTriangles(static_cast<const VnUInt16 *>(a), static_cast<const VnUInt16 *>(b));
}

// Three compare-and-swap steps: 3, 1, 2 becomes 1, 3, 2, then 1, 2, 3, and the last step finds
// nothing to do. The input triangle is left alone, so its winding survives.
void SortThree(const VnUInt16 *t, VnUInt16 out[3])
{
    VnUInt16 a = t[0], b = t[1], c = t[2];
    if (a > b)
        std::swap(a, b);
    if (b > c)
        std::swap(b, c);
    if (a > b)
        std::swap(a, b);
    out[0] = a;
    out[1] = b;
    out[2] = c;
}

// Large lists are sorted by one stable counting pass over each triangle's
// smallest index, then each run of one smallest index (a few triangles) by
// its middle and largest indices: the order the comparison gives, ties in
// their first order. 0 when the temporaries cannot be had.
constexpr VnUInt32 kRadixSortTriangles = 512;
constexpr VnUInt32 kSortHint = 0x1050D;
// Runs are put in order by insertion, whose cost grows with the square of the length, hence the
// cap.
constexpr VnUInt32 kLongestRun = 64;

// Sorts n triangles in place. The caller's indices are written only in the last loop, so a return
// of false leaves them untouched and the caller can sort them another way.
bool RadixSortTriangles(VnUInt16 *indices, VnUInt32 n)
{
    VnUInt32 top = 0;
    for (VnUInt32 i = 0; i < 3 * n; ++i)
        top = indices[i] > top ? indices[i] : top;
    // One slot for each value from 0 to top, and one more because the counts are stored a slot
    // higher.
    const size_t buckets = static_cast<size_t>(top) + 2;
    // A single block holds the sorted keys, a copy of the input, the order and the bucket starts.
    // The six 16-bit values per triangle come first and take 12 bytes, so the 32-bit arrays behind
    // them stay aligned.
    const size_t bytes = sizeof(VnUInt16) * 6 * n + sizeof(VnUInt32) * (static_cast<size_t>(n) + buckets);
    void *block = vnMalloc(bytes, kSortHint);
    if (!block)
        return false;
    auto *keys = static_cast<VnUInt16 *>(block);
    VnUInt16 *copy = keys + 3 * n;
    auto *order = reinterpret_cast<VnUInt32 *>(copy + 3 * n);
    VnUInt32 *start = order + n;
    std::memcpy(copy, indices, sizeof(VnUInt16) * 3 * n);
    std::memset(start, 0, sizeof(VnUInt32) * buckets);
    for (VnUInt32 t = 0; t < n; ++t)
    {
        SortThree(indices + 3 * t, keys + 3 * t);
        // Counting one slot up makes the running sum below give the first position of each run.
        // Smallest indices 2, 0, 2 give counts 0, 1, 0, 2 and then sums 0, 1, 1, 3: the run of 0
        // starts at 0 and the run of 2 at 1.
        ++start[keys[3 * t] + 1];
    }
    for (size_t b = 1; b < buckets; ++b)
        start[b] += start[b - 1];
    // Walking the triangles in input order keeps equal ones in that order; each placement moves
    // its bucket's start forward by one.
    for (VnUInt32 t = 0; t < n; ++t)
        order[start[keys[3 * t]]++] = t;
    // start[v] is now the end of the run of smallest index v.
    auto less = [keys](VnUInt32 x, VnUInt32 y)
    {
        const VnUInt16 *a = keys + 3 * x, *b = keys + 3 * y;
        return a[1] != b[1] ? a[1] < b[1] : a[2] < b[2];
    };
    // Runs longer than a fan of a few dozen triangles go to the general sort.
    VnUInt32 runStart = 0;
    // All runs are checked before any is sorted, so that no work is wasted when one of them is too
    // long.
    for (size_t v = 0; v + 1 < buckets; ++v)
        if (start[v] - runStart > kLongestRun)
        {
            vnFree(block);
            return false;
        }
        else
            runStart = start[v];
    runStart = 0;
    for (size_t v = 0; v + 1 < buckets; ++v)
    {
        const VnUInt32 runEnd = start[v];
        // Insertion sort within the run. The comparison is strict, so equal triangles do not pass
        // each other.
        for (VnUInt32 i = runStart + 1; i < runEnd; ++i)
        {
            const VnUInt32 t = order[i];
            VnUInt32 j = i;
            for (; j > runStart && less(t, order[j - 1]); --j)
                order[j] = order[j - 1];
            order[j] = t;
        }
        runStart = runEnd;
    }
    // Whole triangles are taken from the copy, not from the sorted keys, which keeps each one's
    // winding.
    for (VnUInt32 i = 0; i < n; ++i)
        std::memcpy(indices + 3 * i, copy + 3 * order[i], 3 * sizeof(VnUInt16));
    vnFree(block);
    return true;
}

// The block's header as the arena or our own allocation left it.
VnResEntry *AllocateBlock(void *owner, VnResEntry **ownerRef, VnUInt32 size, VnBool native)
{
    if (!native)
        return VnResourcesAllocateResEntry(owner, ownerRef, static_cast<VnInt32>(size), _vpD3D9DestroyInstanceData);
    auto *entry = static_cast<VnResEntry *>(vnMalloc(sizeof(VnResEntry) + size, vpD3D9INSTANCEHINT));
    if (!entry)
    {
        _vpErrorRecord(_vnerror(vnERRORMEMORY, static_cast<VnInt32>(sizeof(VnResEntry) + size)));
        // The owner must not go on pointing at an earlier block after a failure.
        if (ownerRef)
            *ownerRef = nullptr;
        return nullptr;
    }
    // Outside every list (next null), so that freeing it gives it back to
    // the heap. The owner is kept, so that its geometry leaves the
    // dynamic-geometry list with the block.
    entry->link = {nullptr, nullptr};
    entry->size = static_cast<VnInt32>(size);
    entry->owner = owner;
    entry->ownerRef = ownerRef;
    entry->destroyNotify = _vpD3D9DestroyInstanceData;
    if (ownerRef)
        *ownerRef = entry;
    return entry;
}

struct IndexPlan
{
    VnUInt32 total = 0;
    bool convert = false;
};

// Decides how many indices the buffer needs and whether strips are turned into a list. A total of
// 0 tells the caller to make no index buffer.
IndexPlan PlanIndices(const void *object, VnUInt8 kind, const VpMeshHeader *meshHeader)
{
    IndexPlan plan;
    const VpMesh *meshes = VpMeshHeaderGetMeshes(meshHeader);
    VnUInt64 total = 0;
    for (VnUInt32 i = 0; i < meshHeader->numMeshes; ++i)
        total += meshes[i].numIndices;
    // The sum is 64 bits wide, so a total that does not fit the 32-bit count is noticed instead of
    // wrapping round.
    if (total == 0 || total > 0xFFFFFFFFu)
        return plan;
    plan.total = static_cast<VnUInt32>(total);
    // An object of 100 triangles whose strips hold 350 indices is converted, as a list needs about
    // 300; with 250 indices it stays a strip. For an unknown kind, 3 * 0x55555555 is 0xFFFFFFFF,
    // which no total that got this far exceeds.
    if (VpMeshGetPrimitiveType(meshHeader->flags) != kStripCode || 3 * TrianglesOfObject(object, kind) >= total)
        return plan;
    // Strips that hold more indices than their triangles need become a
    // list. The list is sized by what the strips really give, so that a
    // strip read from a file cannot write past it.
    VnUInt64 list = 0;
    for (VnUInt32 i = 0; i < meshHeader->numMeshes; ++i)
        list += 3ull * StripTriangles(meshes[i].indices, meshes[i].numIndices);
    plan.total = static_cast<VnUInt32>(list);
    plan.convert = true;
    return plan;
}

// Fills the mesh records and (when `indices` is not null) the index buffer.
void FillMeshes(VpD3D9InstanceHeader *header, const VpMeshHeader *meshHeader, VnUInt16 *indices, bool convert)
{
    const bool unindexed = (meshHeader->flags & vpMESHHEADERUNINDEXED) != 0;
    const VpMesh *meshes = VpMeshHeaderGetMeshes(meshHeader);
    VpD3D9InstanceMesh *out = _vpD3D9InstanceMeshes(header);
    VnUInt32 vertexCounter = 0;
    VnUInt32 indexCounter = 0;
    for (VnUInt32 m = 0; m < meshHeader->numMeshes; ++m)
    {
        const VpMesh &mesh = meshes[m];
        VpD3D9InstanceMesh &r = out[m];
        if (unindexed)
        {
            // Without indices the mesh's index count is its number of vertices, and the meshes lie
            // one after another in the vertex data.
            r.numVertices = mesh.numIndices;
            r.minVert = vertexCounter;
            vertexCounter += mesh.numIndices;
        }
        else
            _vpD3D9IndicesGetRange(mesh.indices, mesh.numIndices, &r.numVertices, &r.minVert);
        r.material = mesh.material;
        r.vertexAlpha = 0;
        r.vertexShader = nullptr;
        r.baseIndex = 0;
        VnUInt32 n = mesh.numIndices;
        if (indices)
        {
            r.startIndex = indexCounter;
            VnUInt16 *dst = indices + indexCounter;
            // Indices are stored relative to the mesh's lowest vertex: a mesh using vertices 100
            // to 130 has minVert 100, numVertices 31 and indices from 0 to 30. Conversion may drop
            // degenerate triangles, so n becomes the number really written.
            if (convert)
                n = _vpD3D9StripToList(dst, mesh.indices, mesh.numIndices, r.minVert);
            else
                for (VnUInt32 i = 0; i < n; ++i)
                    dst[i] = static_cast<VnUInt16>(mesh.indices[i] - r.minVert);
            r.numIndex = n;
            // Only lists can be reordered; moving the indices of a strip would change its
            // triangles.
            if (header->primType == D3DPT_TRIANGLELIST)
                _vpD3D9SortTriangles(dst, n);
            indexCounter += n;
        }
        else
        {
            r.startIndex = 0;
            r.numIndex = 0;
        }
        // Without an index buffer n is still the mesh's own count, so the primitives are counted
        // from its vertices in strip or list order.
        r.numPrimitives = _vpD3D9PrimitiveCount(header->primType, n);
    }
}

// ---- Dynamic-geometry list -------------------------------------------------------
struct DynamicGeometry
{
    VpGeometry *geometry;
    DynamicGeometry *next;
};
constexpr VnUInt32 kDynamicNodesPerBlock = 128;
VnFreeList *dynamicNodes = nullptr;
DynamicGeometry *dynamicHead = nullptr;

VnD3D9DeviceRestoreCallBack previousRestore = nullptr;
} // namespace

VnUInt32 _vpD3D9PrimitiveTypeOfCode(VnInt32 code)
{
    // Indexed by the mesh header's primitive code. Code 0 and codes outside the table give 0, for
    // which _vpD3D9PrimitiveCount returns no primitives.
    static const VnUInt32 types[7] = {0,
                                      D3DPT_LINELIST,
                                      D3DPT_LINESTRIP,
                                      D3DPT_TRIANGLELIST,
                                      D3DPT_TRIANGLESTRIP,
                                      D3DPT_TRIANGLEFAN,
                                      D3DPT_POINTLIST};
    return code >= 0 && code <= 6 ? types[code] : 0;
}

VnUInt32 _vpD3D9PrimitiveCount(VnUInt32 primType, VnUInt32 n)
{
    switch (primType)
    {
    case D3DPT_LINELIST: return n / 2;
    case D3DPT_LINESTRIP: return n > 0 ? n - 1 : 0;
    case D3DPT_TRIANGLELIST: return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n > 2 ? n - 2 : 0;
    default: return 0;
    }
}

// Returns a block only while its serial number matches the mesh header's. An outdated block is
// freed here, so the caller must drop its pointer and build a new one when null comes back; a null
// entry is passed through as null.
VnResEntry *_vpD3D9InstanceDataIfCurrent(VnResEntry *entry, VnUInt32 serialNum)
{
    if (!entry || _vpD3D9InstanceHeaderOf(entry)->serialNumber == serialNum)
        return entry;
    VnResourcesFreeResEntry(entry);
    return nullptr;
}

VnResEntry *_vpD3D9CreateInstanceData(void *object, void *owner, VnUInt8 kind, VnResEntry **ownerRef,
                                      const VpMeshHeader *meshHeader,
                                      VpD3D9AllInOneInstanceCallBack instanceCallBack, VnBool native)
{
    if (!meshHeader)
        return nullptr;
    const VnUInt32 size = _vpD3D9InstanceDataSize(meshHeader->numMeshes);
    VnResEntry *entry = AllocateBlock(owner, ownerRef, size, native);
    if (!entry)
        return nullptr;
    auto *header = _vpD3D9InstanceHeaderOf(entry);
    // Zeroed so that a block given up half-way can be destroyed: an index buffer or vertex stream
    // that was never set reads as null and is skipped.
    std::memset(header, 0, size);
    header->serialNumber = meshHeader->serialNum;
    header->numMeshes = meshHeader->numMeshes;

    const VnUInt32 tablePrimType = _vpD3D9PrimitiveTypeOfCode(VpMeshGetPrimitiveType(meshHeader->flags));
    header->primType = tablePrimType;
    VnUInt16 *indices = nullptr;
    IndexPlan plan;
    if (!(meshHeader->flags & vpMESHHEADERUNINDEXED))
        plan = PlanIndices(object, kind, meshHeader);
    if (plan.total != 0 && VnD3D9CreateIndexBuffer(plan.total, &header->indexBuffer))
    {
        void *locked = nullptr;
        if (SUCCEEDED(header->indexBuffer->Lock(0, 0, &locked, 0)) && locked)
        {
            indices = static_cast<VnUInt16 *>(locked);
            header->totalNumIndex = plan.total;
            // Switched only once the lock has succeeded, because a block without indices has to
            // keep the primitive type of its mesh header.
            if (plan.convert)
                header->primType = D3DPT_TRIANGLELIST;
        }
        else
        {
            header->indexBuffer->Release();
            header->indexBuffer = nullptr;
        }
    }
    // Without an index buffer the block draws unindexed, its strips as they are.
    FillMeshes(header, meshHeader, indices, plan.convert && indices);
    // The buffer is unlocked before the callback gets the header.
    if (indices)
        header->indexBuffer->Unlock();

    // The callback completes the block; if it refuses, the block is freed and the caller gets
    // null, as after a failed allocation.
    if (instanceCallBack && !instanceCallBack(object, header, 0))
    {
        _vpD3D9FreeInstanceData(entry);
        return nullptr;
    }
    return entry;
}

void _vpD3D9FreeInstanceData(VnResEntry *entry)
{
    // An entry outside the lists is released with the engine's free.
    if (entry)
        VnResourcesFreeResEntry(entry);
}

void _vpD3D9DestroyInstanceData(VnResEntry *entry)
{
    auto *header = _vpD3D9InstanceHeaderOf(entry);
    if (entry->owner)
    {
        // The first byte of an object is its type; a world sector's negative
        // type reads 0xFF.
        const VnUInt8 type = *static_cast<const VnUInt8 *>(entry->owner);
        bool dynamic = false;
        // The streams have to be looked at before they are released below, since releasing clears
        // them. One vertex buffer that is not static is enough to count as dynamic.
        for (const VpD3D9VertexStream &s : header->vertexStream)
            dynamic = dynamic || (s.vertexBuffer && !s.staticBuffer);
        if (dynamic && type == vpGEOMETRY)
            _vpD3D9DynamicGeometryRemove(static_cast<const VpGeometry *>(entry->owner));
        else if (dynamic && type == vpATOMIC)
            _vpD3D9DynamicGeometryRemove(VpAtomicGetGeometry(static_cast<const VpAtomic *>(entry->owner)));
    }
    if (header->indexBuffer)
        header->indexBuffer->Release();
    header->indexBuffer = nullptr;
    VnD3D9DeleteVertexDeclaration(header->vertexDeclaration);
    header->vertexDeclaration = nullptr;
    for (VpD3D9VertexStream &s : header->vertexStream)
        _vpD3D9ReleaseVertexStream(&s, header->totalNumVertex);
}

// A static buffer goes back with its size in bytes and its offset. A dynamic one is destroyed only
// by the stream at offset 0 that is not marked keep; other streams just forget their pointer. The
// record is cleared in every case, so a second release does nothing.
void _vpD3D9ReleaseVertexStream(VpD3D9VertexStream *stream, VnUInt32 numVertices)
{
    if (stream->vertexBuffer && stream->staticBuffer)
        VnD3D9DestroyVertexBuffer(stream->stride, numVertices * stream->stride, stream->vertexBuffer,
                                  stream->offset);
    else if (stream->vertexBuffer && stream->offset == 0 && !stream->keep)
        VnD3D9DestroyDynamicVertexBuffer(stream->vertexBuffer);
    *stream = {};
}

// Finds the span of vertices that the indices touch: 5, 9, 7 gives a minimum of 5 and 5 vertices,
// counting those in between that are not used. An empty or null list gives 0 for both.
void _vpD3D9IndicesGetRange(const VnUInt16 *indices, VnUInt32 count, VnUInt32 *numVertices, VnUInt32 *minimum)
{
    if (count == 0 || !indices)
    {
        *numVertices = 0;
        *minimum = 0;
        return;
    }
    VnUInt32 lo = indices[0], hi = indices[0];
    for (VnUInt32 i = 1; i < count; ++i)
    {
        lo = indices[i] < lo ? indices[i] : lo;
        hi = indices[i] > hi ? indices[i] : hi;
    }
    *numVertices = hi - lo + 1;
    *minimum = lo;
}

// Puts whole triangles in the order of _vpD3D9CompareTriangles. One or two indices left over at
// the end stay where they are.
void _vpD3D9SortTriangles(VnUInt16 *indices, VnUInt32 numIndices)
{
    const VnUInt32 n = numIndices / 3;
    if (n < 2)
        return;
    // Lists from the mesh builder mostly come in order already.
    VnUInt32 i = 1;
    while (i < n && _vpD3D9CompareTriangles(indices + 3 * (i - 1), indices + 3 * i) <= 0)
        ++i;
    if (i == n)
        return;
    // Short lists go straight to qsort; longer ones only when the counting sort had no memory or
    // met too long a run.
    if (n < kRadixSortTriangles || !RadixSortTriangles(indices, n))
        std::qsort(indices, n, 3 * sizeof(VnUInt16), CompareForSort);
}

// Compares the sorted indices, smallest first, so winding and starting corner do not count: 2, 0,
// 1 and 0, 1, 2 are equal. The values are 16 bits wide, so their difference fits an int.
int _vpD3D9CompareTriangles(const VnUInt16 *a, const VnUInt16 *b)
{
    VnUInt16 sa[3], sb[3];
    SortThree(a, sa);
    SortThree(b, sb);
    for (int i = 0; i < 3; ++i)
        if (sa[i] != sb[i])
            return static_cast<int>(sa[i]) - static_cast<int>(sb[i]);
    return 0;
}

// Writes the strip's triangles as a list, less base, and returns the number of indices written.
// The destination needs room for three times what StripTriangles counts; both use the same test
// for degenerate triangles.
VnUInt32 _vpD3D9StripToList(VnUInt16 *destination, const VnUInt16 *strip, VnUInt32 count, VnUInt32 base)
{
    VnUInt32 written = 0;
    for (VnUInt32 i = 0; i + 2 < count; ++i)
    {
        const VnUInt16 a = strip[i], b = strip[i + 1], c = strip[i + 2];
        if (Degenerate(a, b, c))
            continue;
        // Every second triangle of a strip is wound the other way, so its ends are swapped: 0, 1,
        // 2, 3 gives 0, 1, 2 and 3, 2, 1. The parity follows the position in the strip, so dropped
        // triangles still count towards it.
        const bool odd = (i & 1) != 0;
        destination[written++] = static_cast<VnUInt16>((odd ? c : a) - base);
        destination[written++] = static_cast<VnUInt16>(b - base);
        destination[written++] = static_cast<VnUInt16>((odd ? a : c) - base);
    }
    return written;
}

// ---- Dynamic-geometry list -------------------------------------------------------

VnBool _vpD3D9DynamicGeometryContains(const VpGeometry *geometry)
{
    for (const DynamicGeometry *n = dynamicHead; n; n = n->next)
        if (n->geometry == geometry)
            return 1;
    return 0;
}

VnBool _vpD3D9DynamicGeometryAdd(VpGeometry *geometry)
{
    // A geometry stands in the list at most once, which lets removal stop at the first match. Null
    // counts as done.
    if (!geometry || _vpD3D9DynamicGeometryContains(geometry))
        return 1;
    // The node pool is made on first use. Only a failure to get the pool or a node returns 0.
    if (!dynamicNodes)
        dynamicNodes = VnFreeListCreate(static_cast<VnInt32>(sizeof(DynamicGeometry)), kDynamicNodesPerBlock,
                                        alignof(DynamicGeometry), vpD3D9INSTANCEHINT);
    auto *node = dynamicNodes ? static_cast<DynamicGeometry *>(vnFreeListAlloc(dynamicNodes, vpD3D9INSTANCEHINT))
                              : nullptr;
    if (!node)
        return 0;
    node->geometry = geometry;
    node->next = dynamicHead;
    dynamicHead = node;
    return 1;
}

void _vpD3D9DynamicGeometryRemove(const VpGeometry *geometry)
{
    // Walks the links rather than the nodes, so the head is unlinked like any other node. A
    // geometry that is not listed changes nothing.
    for (DynamicGeometry **link = &dynamicHead; *link; link = &(*link)->next)
    {
        DynamicGeometry *n = *link;
        if (n->geometry != geometry)
            continue;
        *link = n->next;
        vnFreeListFree(dynamicNodes, n);
        return;
    }
}

void _vpD3D9DynamicGeometryDestroyList()
{
    // The nodes go back to the pool before the pool is destroyed; with the pointer cleared, a
    // later add makes a new pool.
    while (dynamicHead)
    {
        DynamicGeometry *n = dynamicHead;
        dynamicHead = n->next;
        vnFreeListFree(dynamicNodes, n);
    }
    if (dynamicNodes)
        VnFreeListDestroy(dynamicNodes);
    dynamicNodes = nullptr;
}

void _vpD3D9WorldPipeRestoreDeviceCallBack()
{
    // The callback that was installed before runs first, then the listed geometries are marked as
    // if everything in them had been locked.
    if (previousRestore)
        previousRestore();
    for (DynamicGeometry *n = dynamicHead; n; n = n->next)
        n->geometry->lockedSinceLastInst = vpGEOMETRYLOCKALL;
}

void _vpD3D9WorldPipeInstallRestoreCallBack()
{
    const VnD3D9DeviceRestoreCallBack current = VnD3D9GetDeviceRestoreCallBack();
    // Installing twice would save this callback as its own predecessor, and a restore would then
    // call itself without end.
    if (current == _vpD3D9WorldPipeRestoreDeviceCallBack)
        return;
    previousRestore = current;
    VnD3D9SetDeviceRestoreCallBack(_vpD3D9WorldPipeRestoreDeviceCallBack);
}
