// The mesh module, the mesh builder, the sort by material and the triangle
// list builder. The strip builder is in bameshop, the bin-mesh extension in
// babinmsh.
#include "vnsdk/world/bamesh.h"

#include <cstdlib>
#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/world/vperror.h"

namespace
{
// Turns a builder's triangles into a mesh header with one mesh per material. Callers create a
// builder, add triangles and pass it to VpMeshHeaderBuild, which picks strips or a list. The list
// path sorts pointers to the triangles so that each material forms one run, allocates header,
// meshes and indices as a single block, and fills one mesh from each run. Builders come from a
// free list in the engine instance, which also holds the primitive type tables and the serial
// counter, so the module has to be open.
constexpr VnUInt32 kBuilderListHint = 0x40502;
constexpr VnUInt32 kBuilderHint = 0x30502;
constexpr VnUInt32 kEntriesHint = 0x1030502;
constexpr VnUInt32 kHeaderHint = 0x30502;
constexpr VnUInt32 kTempHint = 0x10502;

VnInt32 moduleOffset = -1;
VnInt32 openCount = 0;
// Shared by callers whose builder had no triangles. It must not be changed or freed;
// VpMeshHeaderDestroy recognises it by its address.
VpMeshHeader emptyHeader = {0, 0, 0, 0, 0};

VpMeshGlobals *Block(void *instance, VnInt32 offset)
{
    return reinterpret_cast<VpMeshGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
}

// Null while the module is closed. The lookups below turn that into 0, and VpMeshBuilderCreate
// into an error.
VpMeshGlobals *Globals() { return openCount > 0 ? Block(vnInstance, moduleOffset) : nullptr; }

void *Open(void *instance, VnInt32 offset, VnInt32)
{
    VpMeshGlobals *g = Block(instance, offset);
    // Nested opens share one free list: the first open creates it and the close that brings the
    // count to zero destroys it.
    if (openCount == 0)
    {
        g->buildMeshFreeList = VnFreeListCreate(sizeof(VpBuildMesh), 50, 4, kBuilderListHint);
        if (!g->buildMeshFreeList)
            return nullptr;
    }
    g->nextSerialNum = 1;
    // Flag values without an entry keep type 0, which is not a primitive type here.
    std::memset(g->meshFlagsToPrimType, 0, sizeof(g->meshFlagsToPrimType));
    g->meshFlagsToPrimType[vpMESHHEADERTRILIST] = 3;
    g->meshFlagsToPrimType[vpMESHHEADERTRISTRIP] = 4;
    g->meshFlagsToPrimType[vpMESHHEADERTRIFAN] = 5;
    g->meshFlagsToPrimType[vpMESHHEADERLINELIST] = 1;
    g->meshFlagsToPrimType[vpMESHHEADERPOLYLINE] = 2;
    g->meshFlagsToPrimType[vpMESHHEADERPOINTLIST] = 6;
    // The inverse of the table above, indexed by type minus 1: a triangle list is type 3, so its
    // flags stand at index 2.
    static const VnUInt8 flagsOfType[6] = {vpMESHHEADERLINELIST, vpMESHHEADERPOLYLINE,
                                           vpMESHHEADERTRILIST,  vpMESHHEADERTRISTRIP,
                                           vpMESHHEADERTRIFAN,   vpMESHHEADERPOINTLIST};
    std::memcpy(g->primTypeToMeshFlags, flagsOfType, sizeof(flagsOfType));
    moduleOffset = offset;
    ++openCount;
    return instance;
}

void *Close(void *instance, VnInt32 offset, VnInt32)
{
    VpMeshGlobals *g = Block(instance, offset);
    if (openCount == 1 && g->buildMeshFreeList)
    {
        VnFreeListDestroy(g->buildMeshFreeList);
        g->buildMeshFreeList = nullptr;
    }
    if (openCount > 0)
        --openCount;
    return instance;
}

// One distinct material of the entries: its packed keys (see-through,
// raster, pipeline, texture) and its canonical index (the lowest material
// index it is used under), so that entries of one material compare equal
// even when the list holds it twice.
struct MaterialRun
{
    // Materials are told apart by address, not by content.
    const VpMaterial *material;
    VnUInt64 key;
    VnUInt32 canonical;
    VnUInt32 count;
    // The run's index before sorting, which runOf still refers to afterwards.
    VnUInt32 rank;
};

// Orders by key, then by canonical index. It compares rather than subtracts, because a 64-bit
// difference would not fit the int result.
int CompareRuns(const void *pa, const void *pb)
{
    const auto *a = static_cast<const MaterialRun *>(pa);
    const auto *b = static_cast<const MaterialRun *>(pb);
    if (a->key != b->key)
        return a->key < b->key ? -1 : 1;
    if (a->canonical != b->canonical)
        return a->canonical < b->canonical ? -1 : 1;
    return 0;
}

// Folds higher address bits into the low ones, which alignment leaves mostly zero, before
// multiplying. The mask must be a power of two minus 1 for the result to reach the whole table.
VnUInt32 HashPointer(const void *p, VnUInt32 mask)
{
    const VnUInt64 v = reinterpret_cast<uintptr_t>(p);
    return static_cast<VnUInt32>((v ^ (v >> 17)) * 0x9E3779B1u >> 7) & mask;
}

VnUInt64 SortKey(const VpBuildMeshTriangle *e)
{
    // From the highest bits down: see-through, raster, pipeline, texture, 16 bits each. A
    // see-through material with raster 2, pipeline 0 and texture 5 gets 0x0001000200000005.
    // See-through therefore outweighs the rest, and opaque materials sort first.
    const VnUInt64 weight = _vpMaterialIsSeeThrough(e->material) ? 1 : 0;
    return weight << 48 | VnUInt64(e->rasterIndex) << 32 | VnUInt64(e->pipelineIndex) << 16 | e->textureIndex;
}

void PutTriangle(VnUInt16 *out, const VpBuildMeshTriangle *t)
{
    out[0] = t->vertIndex[0];
    out[1] = t->vertIndex[1];
    out[2] = t->vertIndex[2];
}

// Reorders a list mesh's triangles for vertex reuse: each pass takes, in
// order, every triangle that shares no vertex with one taken earlier in the
// same pass. Without temporary memory the order stays as it is.
void ReorderForReuse(VnUInt16 *indices, VnUInt32 numTriangles)
{
    // The OR of the indices is at least as large as the largest one, so it is a cheap upper bound
    // for the bit set. Indices 5 and 64 give 69, hence (69 + 64) / 64 = 2 words, which cover
    // vertices 0 to 127.
    VnUInt32 all = 0;
    for (VnUInt32 i = 0; i < 3 * numTriangles; ++i)
        all |= indices[i];
    const size_t words = (static_cast<size_t>(all) + 64) / 64;
    const size_t indexBytes = sizeof(VnUInt16) * 3 * static_cast<size_t>(numTriangles);
    auto *marks = static_cast<VnUInt64 *>(vnMalloc(words * sizeof(VnUInt64), kTempHint));
    auto *pending = static_cast<VnUInt16 *>(vnMalloc(indexBytes, kTempHint));
    if (!marks || !pending)
    {
        vnFree(marks);
        vnFree(pending);
        return;
    }
    // The output overwrites the input array, so the triangles still to be placed are read from a
    // copy.
    std::memcpy(pending, indices, indexBytes);
    VnUInt32 left = numTriangles;
    VnUInt16 *out = indices;
    // One bit a vertex: vertex 70 is bit 6 of word 1.
    auto marked = [&](VnUInt16 v) { return (marks[v >> 6] >> (v & 63)) & 1; };
    auto mark = [&](VnUInt16 v) { marks[v >> 6] |= VnUInt64(1) << (v & 63); };
    // The marks start clear, so a pass takes at least the first pending triangle and the loop
    // ends. For (0,1,2), (2,1,3), (4,5,6) the first pass takes the first and third triangles and
    // the second pass takes (2,1,3). A fan around one vertex yields one triangle a pass and keeps
    // its order. The vertex order inside a triangle is untouched.
    while (left > 0)
    {
        std::memset(marks, 0, words * sizeof(VnUInt64));
        VnUInt32 kept = 0;
        for (VnUInt32 t = 0; t < left; ++t)
        {
            const VnUInt16 *tri = pending + 3 * t;
            if (!marked(tri[0]) && !marked(tri[1]) && !marked(tri[2]))
            {
                mark(tri[0]);
                mark(tri[1]);
                mark(tri[2]);
                std::memcpy(out, tri, 3 * sizeof(VnUInt16));
                out += 3;
            }
            else
            {
                // Packs the skipped triangles at the front in their old order for the next pass.
                // kept does not overtake t, so triangles not yet looked at stay intact.
                std::memmove(pending + 3 * kept, tri, 3 * sizeof(VnUInt16));
                ++kept;
            }
        }
        left = kept;
    }
    vnFree(marks);
    vnFree(pending);
}
} // namespace

VnBool _vpMeshModuleRegister()
{
    return VnEngineRegisterPlugin(static_cast<VnInt32>(sizeof(VpMeshGlobals)), vpIDMESHMODULE, Open, Close) >=
           0;
}

VnInt32 _vpMeshModuleGetOpenCount() { return openCount; }

VnInt32 VpMeshGetPrimitiveType(VnUInt32 flags)
{
    const VpMeshGlobals *g = Globals();
    // Just the low byte of the flags selects the type, so higher flag bits may be set.
    return g ? g->meshFlagsToPrimType[flags & 0xFF] : 0;
}

VnUInt32 VpMeshGetFlagsOfPrimitiveType(VnInt32 primType)
{
    const VpMeshGlobals *g = Globals();
    // Types outside 1 to 6 give 0 and do not index the table.
    return g && primType >= 1 && primType <= 6 ? g->primTypeToMeshFlags[primType - 1] : 0;
}

VnUInt16 _vpMeshNextSerialNumber()
{
    VpMeshGlobals *g = Globals();
    return g ? g->nextSerialNum++ : 0;
}

// ---- Builder -------------------------------------------------------------------------------------

VpBuildMesh *VpMeshBuilderCreate(VnUInt32 triangleCount)
{
    VpMeshGlobals *g = Globals();
    if (!g)
    {
        _vpErrorRecord(_vnerror(vnERRORNOTSTARTED));
        return nullptr;
    }
    auto *builder = static_cast<VpBuildMesh *>(vnFreeListAlloc(g->buildMeshFreeList, kBuilderHint));
    if (!builder)
    {
        _vpErrorRecord(_vnerror(vnERRORMEMORY, sizeof(VpBuildMesh)));
        return nullptr;
    }
    *builder = {triangleCount, 0, nullptr};
    // The count is a size hint: an exact one avoids regrowing in VpMeshBuilderAddTriangle, and 0
    // leaves the array to be allocated by the first triangle.
    if (triangleCount > 0)
    {
        const size_t bytes = sizeof(VpBuildMeshTriangle) * static_cast<size_t>(triangleCount);
        builder->meshTriangles = static_cast<VpBuildMeshTriangle *>(vnMalloc(bytes, kEntriesHint));
        if (!builder->meshTriangles)
        {
            _vpErrorRecord(_vnerror(vnERRORMEMORY, bytes));
            // The builder came from the free list before its array failed, so it is handed back
            // here.
            vnFreeListFree(g->buildMeshFreeList, builder);
            return nullptr;
        }
    }
    return builder;
}

VpBuildMesh *VpMeshBuilderAddTriangle(VpBuildMesh *builder, VpMaterial *material, VnUInt16 v0, VnUInt16 v1,
                                      VnUInt16 v2, VnUInt16 matIndex, VnUInt16 textureKey,
                                      VnUInt16 rasterKey, VnUInt16 pipelineKey)
{
    // Grows by one entry at a time once the announced count is used up. Growing may move the
    // array, so pointers from _vpMeshSortBuilder do not survive an added triangle.
    if (builder->numTriangles >= builder->triangleBufferSize)
    {
        // One more would wrap the capacity to 0.
        if (builder->triangleBufferSize == 0xFFFFFFFFu)
            return nullptr;
        const VnUInt32 space = builder->triangleBufferSize + 1;
        const size_t bytes = sizeof(VpBuildMeshTriangle) * static_cast<size_t>(space);
        void *grown = builder->meshTriangles ? vnRealloc(builder->meshTriangles, bytes, kEntriesHint)
                                             : vnMalloc(bytes, kEntriesHint);
        if (!grown)
        {
            _vpErrorRecord(_vnerror(vnERRORMEMORY, bytes));
            return nullptr;
        }
        // Replaced after success only; when memory runs out the builder keeps its triangles and
        // its old capacity.
        builder->meshTriangles = static_cast<VpBuildMeshTriangle *>(grown);
        builder->triangleBufferSize = space;
    }
    // The material pointer is stored without taking a reference, so the material must outlive the
    // builder and a header made from it.
    builder->meshTriangles[builder->numTriangles++] = {
        {v0, v1, v2}, material, matIndex, textureKey, rasterKey, pipelineKey};
    return builder;
}

VnBool VpMeshBuilderDestroy(VpBuildMesh *builder)
{
    vnFree(builder->meshTriangles);
    VpMeshGlobals *g = Globals();
    // With the module closed the free list is gone, and the builder's entry with it.
    if (g)
        vnFreeListFree(g->buildMeshFreeList, builder);
    return 1;
}

// ---- Sorting -------------------------------------------------------------------------------------

VnBool _vpMaterialIsSeeThrough(const VpMaterial *material)
{
    // Judged by colour alpha first, then by the raster's format, not its pixels: a fully opaque
    // image in 8888 still counts as see-through. A missing texture or raster leaves the answer to
    // the colour.
    if (material->color.alpha < 255)
        return 1;
    const VnRaster *raster = material->texture ? material->texture->raster : nullptr;
    if (!raster)
        return 0;
    const VnInt32 format = VnRasterGetFormat(raster) & vnRASTERFORMATPIXELFORMATMASK;
    return format == vnRASTERFORMAT1555 || format == vnRASTERFORMAT4444 || format == vnRASTERFORMAT8888;
}

// Groups the entries by material in key order without comparing triangles: hash each material to a
// run, sort the runs, then place the entries. Entries of one material keep their relative order.
// The key is taken from a material's first entry, so its entries must agree on their keys. On
// failure the pointers are left in the order they came in.
VnBool _vpMeshSortEntries(VpBuildMeshTriangle **entries, VnUInt32 count)
{
    if (count < 2)
        return 1;
    // Entries of one material share all their keys: the distinct materials
    // are sorted with the C library's quicksort, and the entries are then
    // placed run by run. There are at most 0x10000 of them (one a material
    // index).
    VnUInt32 indexRange = 1;
    for (VnUInt32 i = 0; i < count; ++i)
        if (entries[i]->matIndex >= indexRange)
            indexRange = entries[i]->matIndex + 1u;
    // An upper limit for the number of runs: 1000 triangles with a highest material index of 4
    // give at most 5.
    const VnUInt32 most = count < indexRange ? count : indexRange;
    VnUInt32 slots = 16;
    // Keeps the table at most half full, so a probe meets a free slot. For 20 runs it grows from
    // 16 to 64.
    while (slots < 2 * most)
        slots <<= 1;
    const size_t bytes = sizeof(VnUInt32) * (static_cast<size_t>(slots) + count) + sizeof(MaterialRun) * most +
                         sizeof(VpBuildMeshTriangle *) * static_cast<size_t>(count);
    auto *block = static_cast<VnUInt8 *>(vnMalloc(bytes, kTempHint));
    if (!block)
    {
        _vpErrorRecord(_vnerror(vnERRORMEMORY, bytes));
        return 0;
    }
    // The parts of the block lie in order of falling alignment: runs, pointers, then 32-bit
    // numbers.
    auto *runs = reinterpret_cast<MaterialRun *>(block);
    auto *copy = reinterpret_cast<VpBuildMeshTriangle **>(runs + most);
    auto *table = reinterpret_cast<VnUInt32 *>(copy + count);
    auto *runOf = table + slots;
    // Bytes of 0xFF make 0xFFFFFFFF, the mark of an empty slot.
    std::memset(table, 0xFF, sizeof(VnUInt32) * slots);
    const VnUInt32 mask = slots - 1;
    VnUInt32 numRuns = 0;
    for (VnUInt32 i = 0; i < count; ++i)
    {
        const VpBuildMeshTriangle *e = entries[i];
        VnUInt32 h = HashPointer(e->material, mask);
        // Linear probing: steps on past slots held by other materials and wraps round at the end
        // through the mask.
        while (table[h] != 0xFFFFFFFFu && runs[table[h]].material != e->material)
            h = (h + 1) & mask;
        if (table[h] == 0xFFFFFFFFu)
        {
            if (numRuns == most)
            {
                // More materials than material indices: the entries are not
                // what a geometry or sector makes.
                vnFree(block);
                _vpErrorRecord(_vnerror(vnERRORARGRANGE));
                return 0;
            }
            table[h] = numRuns;
            runs[numRuns++] = {e->material, SortKey(e), e->matIndex, 0, 0};
        }
        MaterialRun &run = runs[table[h]];
        if (e->matIndex < run.canonical)
            run.canonical = e->matIndex;
        ++run.count;
        // Remembers the run by its index before sorting, which saves a second lookup when the
        // entries are placed.
        runOf[i] = table[h];
    }
    // Sorting moves the runs: remember where each one went.
    for (VnUInt32 r = 0; r < numRuns; ++r)
        runs[r].rank = r;
    std::qsort(runs, numRuns, sizeof(MaterialRun), CompareRuns);
    auto *start = table;  // the hash table is done with: run starts by old index
    VnUInt32 at = 0;
    for (VnUInt32 r = 0; r < numRuns; ++r)
    {
        // Indexed by the old run number. If old runs 0, 1 and 2 hold 3, 2 and 4 entries and sort
        // as 1, 0, 2, their starts become 2, 0 and 5. The table has more slots than there are
        // runs, so the starts fit.
        start[runs[r].rank] = at;
        at += runs[r].count;
    }
    std::memcpy(copy, entries, sizeof(*entries) * count);
    // Walks the entries in their old order and advances the run's start after each, which keeps
    // the order within a material.
    for (VnUInt32 i = 0; i < count; ++i)
        entries[start[runOf[i]]++] = copy[i];
    vnFree(block);
    return 1;
}

// Sorts pointers into the builder's array and leaves the array itself alone. The caller frees the
// result with vnFree and must keep the builder until then. The run count is set on success only.
VpBuildMeshTriangle **_vpMeshSortBuilder(VpBuildMesh *builder, VnUInt32 *runs)
{
    const VnUInt32 count = builder->numTriangles;
    const size_t pointerBytes = sizeof(VpBuildMeshTriangle *) * static_cast<size_t>(count);
    // Asks for at least one byte, so that null means a lack of memory even for an empty builder.
    auto *sorted = static_cast<VpBuildMeshTriangle **>(vnMalloc(pointerBytes ? pointerBytes : 1, kTempHint));
    if (!sorted)
    {
        _vpErrorRecord(_vnerror(vnERRORMEMORY, pointerBytes));
        return nullptr;
    }
    for (VnUInt32 i = 0; i < count; ++i)
        sorted[i] = builder->meshTriangles + i;
    if (!_vpMeshSortEntries(sorted, count))
    {
        vnFree(sorted);
        return nullptr;
    }
    *runs = count > 0 ? 1 : 0;
    // Sorting has put each material's entries side by side, so counting the changes counts the
    // materials.
    for (VnUInt32 i = 1; i < count; ++i)
        if (sorted[i]->material != sorted[i - 1]->material)
            ++*runs;
    return sorted;
}

// ---- Headers -------------------------------------------------------------------------------------

VpMeshHeader *_vpMeshHeaderEmpty() { return &emptyHeader; }

VpMeshHeader *_vpMeshHeaderAllocate(VnUInt32 flags, VnUInt32 numMeshes, VnUInt32 numIndices)
{
    // The header stores the mesh count in 16 bits.
    if (numMeshes > 0xFFFF)
    {
        _vpErrorRecord(_vnerror(vnERRORARGRANGE));
        return nullptr;
    }
    // Header, mesh records and indices share one block, so a single vnFree releases them. Two
    // meshes with 9 indices add two records and 18 bytes to the header.
    const size_t bytes = sizeof(VpMeshHeader) + sizeof(VpMesh) * static_cast<size_t>(numMeshes) +
                         sizeof(VnUInt16) * static_cast<size_t>(numIndices);
    auto *header = static_cast<VpMeshHeader *>(vnMalloc(bytes, kHeaderHint));
    if (!header)
    {
        _vpErrorRecord(_vnerror(vnERRORMEMORY, bytes));
        return nullptr;
    }
    header->flags = flags;
    header->numMeshes = static_cast<VnUInt16>(numMeshes);
    header->serialNum = _vpMeshNextSerialNumber();
    header->totalIndicesInMesh = numIndices;
    header->firstMeshOffset = 0;
    VpMesh *meshes = VpMeshHeaderGetMeshes(header);
    for (VnUInt32 i = 0; i < numMeshes; ++i)
        meshes[i] = {nullptr, 0, nullptr};
    // Only the first mesh gets an index pointer, the start of the index area behind the records.
    // The caller divides that area among the meshes and fills it.
    if (numMeshes > 0)
        meshes[0].indices = reinterpret_cast<VnUInt16 *>(meshes + numMeshes);
    return header;
}

// Takes over the builder on success and destroys it, also when it is empty. If building fails the
// result is null and the builder still belongs to the caller.
VpMeshHeader *VpMeshHeaderBuild(VpBuildMesh *builder, VnBool strips)
{
    if (builder->numTriangles == 0)
    {
        VpMeshBuilderDestroy(builder);
        return &emptyHeader;
    }
    VpMeshHeader *header = strips ? _vpMeshBuildTriStrips(builder) : _vpMeshBuildTriList(builder);
    if (header)
        VpMeshBuilderDestroy(builder);
    return header;
}

VnBool VpMeshHeaderDestroy(VpMeshHeader *header)
{
    // Only the shared empty header is kept: an allocated header may look
    // empty too once the serial counter has wrapped to 0.
    if (header && header != &emptyHeader)
        vnFree(header);
    return 1;
}

// A null from the callback ends the walk early; the header is returned either way.
VpMeshHeader *VpMeshHeaderForAllMeshes(VpMeshHeader *header, VpMeshCallBack callback, void *data)
{
    VpMesh *meshes = VpMeshHeaderGetMeshes(header);
    for (VnUInt32 i = 0; i < header->numMeshes; ++i)
        if (!callback(meshes + i, header, data))
            break;
    return header;
}

VpMeshHeader *_vpMeshBuildTriList(VpBuildMesh *builder)
{
    const VnUInt32 count = builder->numTriangles;
    VnUInt32 runs = 0;
    VpBuildMeshTriangle **sorted = _vpMeshSortBuilder(builder, &runs);
    if (!sorted)
        return nullptr;
    // The index total has to fit 32 bits, so more than 1431655765 triangles are refused before 3 *
    // count could wrap.
    if (static_cast<VnUInt64>(count) * 3 > 0xFFFFFFFFu)
    {
        vnFree(sorted);
        _vpErrorRecord(_vnerror(vnERRORARGRANGE));
        return nullptr;
    }
    VpMeshHeader *header = _vpMeshHeaderAllocate(vpMESHHEADERTRILIST, runs, 3 * count);
    if (!header)
    {
        vnFree(sorted);
        return nullptr;
    }
    VpMesh *mesh = VpMeshHeaderGetMeshes(header);
    // Read before the loop sets the meshes' pointers, since the first mesh carries the start of
    // the index area.
    VnUInt16 *out = mesh->indices;
    for (VnUInt32 i = 0; i < count;)
    {
        VnUInt32 end = i + 1;
        // Uses the same material test as the run count, so the loop fills exactly the meshes
        // allocated. Sorted materials A, A, B give a first mesh of 6 indices and a second of 3
        // that starts 6 indices further on.
        while (end < count && sorted[end]->material == sorted[i]->material)
            ++end;
        mesh->indices = out;
        mesh->numIndices = 3 * (end - i);
        mesh->material = sorted[i]->material;
        for (VnUInt32 t = i; t < end; ++t, out += 3)
            PutTriangle(out, sorted[t]);
        // Reorders within this mesh's part of the index area, so the meshes' bounds stay as set.
        ReorderForReuse(mesh->indices, end - i);
        ++mesh;
        i = end;
    }
    vnFree(sorted);
    return header;
}
