// Free lists, array lists and the resource arena.
#include "core_test_engine.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "vnsdk/src/plcore/balist.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/src/plcore/baresour.h"
#include "vnsdk/src/plcore/resmem.h"

using namespace coretest;

namespace
{
class Memory : public StartedEngine
{
};

int BlockCount(VnFreeList *list)
{
    int n = 0;
    for (VnLLLink *b = list->blockList.link.next; b != &list->blockList.link; b = b->next)
        ++n;
    return n;
}

void CountEntry(void *, void *data) { ++*static_cast<int *>(data); }

struct FreeAll
{
    VnFreeList *list;
};
void FreeEntry(void *entry, void *data) { VnFreeListFree(static_cast<FreeAll *>(data)->list, entry); }
} // namespace

TEST_F(Memory, FreeListFillsNewestBlockFirstAndReleasesEmptyBlocks)
{
    VnFreeList *list = VnFreeListCreate(16, 20, 0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->heapSize, 3u);
    EXPECT_EQ(BlockCount(list), 1);  // preallocated
    std::vector<VnUInt8 *> first;
    for (int i = 0; i < 20; ++i)
        first.push_back(static_cast<VnUInt8 *>(VnFreeListAlloc(list, 0)));
    for (int i = 1; i < 20; ++i)
        EXPECT_EQ(first[i], first[i - 1] + list->entrySize);  // in order within a block
    VnUInt8 *opener = static_cast<VnUInt8 *>(VnFreeListAlloc(list, 0));
    EXPECT_EQ(BlockCount(list), 2);
    // A hole in the old block; the new block at the head is still filled first.
    VnFreeListFree(list, first[3]);
    VnUInt8 *next = static_cast<VnUInt8 *>(VnFreeListAlloc(list, 0));
    EXPECT_EQ(next, opener + list->entrySize);
    // Freeing the new block's entries releases it at once.
    VnFreeListFree(list, opener);
    VnFreeListFree(list, next);
    EXPECT_EQ(BlockCount(list), 1);
    EXPECT_EQ(VnFreeListAlloc(list, 0), first[3]);
    int used = 0;
    VnFreeListForAllUsed(list, CountEntry, &used);
    EXPECT_EQ(used, 20);
    FreeAll all = {list};
    VnFreeListForAllUsed(list, FreeEntry, &all);  // the callback may free
    EXPECT_EQ(BlockCount(list), 0);
    EXPECT_EQ(VnFreeListFree(list, first[0]), nullptr);  // in no block
    VnFreeListDestroy(list);
}

// A free while every block is full leaves the entry pending, still marked in
// its block; whatever comes next must see it as free exactly once.
TEST_F(Memory, FreeListPendingEntryIsFreeExactlyOnce)
{
    VnFreeList *list = VnFreeListCreate(16, 4, 0, 0);
    std::vector<void *> e;
    for (int i = 0; i < 8; ++i)
        e.push_back(VnFreeListAlloc(list, 0));  // two full blocks
    VnFreeListFree(list, e[5]);
    VnFreeListFree(list, e[5]);  // a second free of the pending entry is ignored
    void *again = VnFreeListAlloc(list, 0);
    EXPECT_EQ(again, e[5]);
    EXPECT_NE(VnFreeListAlloc(list, 0), again);  // a new block, not the same entry twice
    EXPECT_EQ(BlockCount(list), 3);

    // Walks, purges and further frees settle the pending entry first.
    VnFreeListFree(list, e[2]);
    int used = 0;
    VnFreeListForAllUsed(list, CountEntry, &used);
    EXPECT_EQ(used, 8);
    VnFreeListFree(list, e[2]);  // settled: now a plain double free, ignored
    used = 0;
    VnFreeListForAllUsed(list, CountEntry, &used);
    EXPECT_EQ(used, 8);

    // Freeing everything still releases each block as it empties.
    FreeAll all = {list};
    VnFreeListForAllUsed(list, FreeEntry, &all);
    EXPECT_EQ(BlockCount(list), 0);
    VnFreeListDestroy(list);
}

TEST_F(Memory, FreeListAgreesWithAModelOverManyBlocks)
{
    // Many small blocks (7 entries: a partly used bitmap byte), entries freed
    // in a scrambled order and taken again: every live entry is distinct and
    // found again when freed, the walk sees exactly the live ones, and the
    // blocks go as they empty.
    for (VnUInt32 perBlock : {7u, 64u})
    {
        VnFreeList *list = VnFreeListCreate(24, perBlock, 16, 0);
        ASSERT_NE(list, nullptr);
        std::vector<void *> live;
        VnUInt32 seed = 12345;
        const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
        for (int step = 0; step < 6000; ++step)
        {
            const bool grow = live.size() < 40 || (step < 3000 ? next() % 3 != 0 : next() % 3 == 0);
            if (grow || live.empty())
            {
                void *e = VnFreeListAlloc(list, 0);
                ASSERT_NE(e, nullptr);
                ASSERT_EQ(reinterpret_cast<uintptr_t>(e) % 16, 0u);
                std::memset(e, 0xA5, 24);
                live.push_back(e);
            }
            else
            {
                const size_t k = next() % live.size();
                ASSERT_EQ(VnFreeListFree(list, live[k]), list) << step;
                live[k] = live.back();
                live.pop_back();
            }
        }
        std::vector<void *> sorted = live;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        int used = 0;
        VnFreeListForAllUsed(list, CountEntry, &used);
        EXPECT_EQ(used, static_cast<int>(live.size()));
        EXPECT_LE(BlockCount(list), static_cast<int>(live.size()));
        for (void *e : live)
            ASSERT_EQ(VnFreeListFree(list, e), list);
        EXPECT_EQ(BlockCount(list), 0);
        VnFreeListDestroy(list);
    }
}

namespace
{
// Hands out the big requests (the blocks) at addresses the test picks inside
// one arena, everything else from the C run-time.
struct PlacedBlocks
{
    std::vector<uintptr_t> places;
    size_t next = 0;
    VnMallocFunction oldMalloc = nullptr;
    VnFreeFunction oldFree = nullptr;
    uintptr_t arenaBegin = 0, arenaEnd = 0;
};

// Puts the engine's own functions back however the test ends.
struct RestoreMemoryFunctions
{
    VnMemoryFunctions saved = vnInstance->memoryFuncs.functions;
    ~RestoreMemoryFunctions() { vnInstance->memoryFuncs.functions = saved; }
};
PlacedBlocks *placed = nullptr;
constexpr size_t kPlacedThreshold = 12000;

void *PlacedMalloc(size_t size, VnUInt32 hint)
{
    if (size < kPlacedThreshold)
        return placed->oldMalloc(size, hint);
    if (placed->next == placed->places.size())
        return nullptr;
    return reinterpret_cast<void *>(placed->places[placed->next++]);
}
void PlacedFree(void *p)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a < placed->arenaBegin || a >= placed->arenaEnd)
        placed->oldFree(p);
}
} // namespace

TEST_F(Memory, FreeListFindsBlocksWhoseAddressesCollide)
{
    // Blocks of 64 entries of 256 bytes lie under one 32 KB address key each;
    // ten of them are placed at keys that the block table files in one bucket
    // (Fibonacci hashing of the key, 16 buckets for ten blocks), so most go
    // to the overflow. Every entry must still be found, freed once, and each
    // block released as it empties.
    constexpr size_t kKeySpan = 32 << 10;
    constexpr int kBlocks = 10;
    constexpr size_t kArena = kKeySpan * 800;
    std::unique_ptr<VnUInt8[]> arena(new VnUInt8[kArena]);
    PlacedBlocks p;
    p.arenaBegin = reinterpret_cast<uintptr_t>(arena.get());
    p.arenaEnd = p.arenaBegin + kArena;
    const uintptr_t base = (p.arenaBegin + kKeySpan - 1) & ~static_cast<uintptr_t>(kKeySpan - 1);
    const auto bucket = [](uintptr_t key) { return (static_cast<VnUInt64>(key) * 0x9E3779B97F4A7C15ull) >> 60; };
    const VnUInt64 wanted = bucket(base / kKeySpan);
    for (uintptr_t a = base; a + kKeySpan <= p.arenaEnd && p.places.size() < kBlocks; a += kKeySpan)
        if (bucket(a / kKeySpan) == wanted)
            p.places.push_back(a);
    ASSERT_EQ(p.places.size(), static_cast<size_t>(kBlocks));
    RestoreMemoryFunctions restore;
    p.oldMalloc = restore.saved.vnMalloc;
    p.oldFree = restore.saved.vnFree;
    placed = &p;
    vnInstance->memoryFuncs.functions.vnMalloc = PlacedMalloc;
    vnInstance->memoryFuncs.functions.vnFree = PlacedFree;

    VnFreeList *list = VnFreeListCreateAndPreallocate(256, 64, 0, 0, nullptr, 0);
    ASSERT_NE(list, nullptr);
    std::vector<void *> live;
    for (int i = 0; i < kBlocks * 64; ++i)
    {
        void *e = VnFreeListAlloc(list, 0);
        ASSERT_NE(e, nullptr);
        std::memset(e, 0x5A, 256);
        live.push_back(e);
    }
    EXPECT_EQ(BlockCount(list), kBlocks);
    EXPECT_GT(list->blockOverflowUsed, 0u);  // the overflow is really in use
    EXPECT_EQ(VnFreeListFree(list, reinterpret_cast<void *>(base + kKeySpan - 8)), nullptr);  // between blocks
    VnUInt32 seed = 777;
    while (!live.empty())
    {
        seed = seed * 1103515245u + 12345u;
        const size_t k = (seed >> 8) % live.size();
        ASSERT_EQ(VnFreeListFree(list, live[k]), list);
        live[k] = live.back();
        live.pop_back();
        if (live.size() % 64 == 0)
        {
            int used = 0;
            VnFreeListForAllUsed(list, CountEntry, &used);
            EXPECT_EQ(used, static_cast<int>(live.size()));
        }
    }
    EXPECT_EQ(BlockCount(list), 0);
    EXPECT_EQ(list->blockOverflowUsed, 0u);
    VnFreeListDestroy(list);
}

// Blocks sit in aligned windows with their headers staggered by the
// alignment (or a cache line): entries of every alignment, over many blocks,
// stay aligned, distinct, found again when freed, and each block goes as it
// empties, whether its entries were freed in order or backwards.
TEST_F(Memory, FreeListEntriesKeepLargeAlignmentsOverManyBlocks)
{
    struct Case
    {
        VnInt32 size;
        VnUInt32 perBlock;
        VnUInt32 alignment;
    };
    const Case cases[] = {{8, 1, 0}, {40, 3, 64}, {100, 5, 128}, {24, 33, 256}, {300, 2, 1024}};
    for (const Case &c : cases)
        for (bool backwards : {false, true})
        {
            VnFreeList *list = VnFreeListCreate(c.size, c.perBlock, c.alignment, 0);
            ASSERT_NE(list, nullptr);
            std::vector<void *> live;
            for (VnUInt32 i = 0; i < c.perBlock * 9; ++i)
            {
                void *e = VnFreeListAlloc(list, 0);
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % list->alignment, 0u) << c.alignment;
                std::memset(e, 0x3C, static_cast<size_t>(c.size));
                live.push_back(e);
            }
            std::vector<void *> sorted = live;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
            EXPECT_EQ(BlockCount(list), 9);
            if (backwards)
                std::reverse(live.begin(), live.end());
            for (size_t i = 0; i < live.size(); ++i)
            {
                ASSERT_EQ(VnFreeListFree(list, live[i]), list) << c.alignment << " " << i;
                EXPECT_EQ(BlockCount(list), static_cast<int>(9 - (i + 1) / c.perBlock)) << c.alignment << " " << i;
            }
            EXPECT_EQ(VnFreeListFree(list, live[0]), nullptr);  // its block is gone
            VnFreeListDestroy(list);
        }
}

TEST_F(Memory, PurgeReleasesOnlyUnusedBlocks)
{
    VnFreeList *list = VnFreeListCreate(24, 4, 8, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(VnFreeListPurge(list), 24);  // the preallocated block was never used
    void *a = VnFreeListAlloc(list, 0);
    EXPECT_EQ(VnFreeListPurge(list), 0);
    EXPECT_GT(VnFreeListPurgeAllFreeLists(), -1);
    VnFreeListFree(list, a);
    VnFreeListDestroy(list);
}

TEST_F(Memory, EntrySizesAlignmentAndPreallocation)
{
    struct Case
    {
        VnInt32 size;
        VnUInt32 alignment;
        size_t entry;
    };
    // Alignment is at least pointer alignment in this 64-bit program.
    const Case cases[] = {{33, 0, 40}, {33, 4, 40}, {33, 16, 48}, {8, 8, 8}, {1, 32, 32}};
    for (const Case &c : cases)
    {
        VnFreeList *list = VnFreeListCreate(c.size, 4, c.alignment, 0);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->entrySize, c.entry) << c.size << "/" << c.alignment;
        void *e = VnFreeListAlloc(list, 0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % list->alignment, 0u);
        VnFreeListFree(list, e);
        VnFreeListDestroy(list);
    }
    EXPECT_EQ(VnFreeListCreate(8, 4, 12, 0), nullptr);  // not a power of two

    VnFreeListSetFlags(0);
    VnFreeList *lazy = VnFreeListCreate(8, 4, 0, 0);
    VnFreeListSetFlags(1);
    ASSERT_NE(lazy, nullptr);
    EXPECT_EQ(BlockCount(lazy), 0);
    void *e = VnFreeListAlloc(lazy, 0);
    EXPECT_EQ(BlockCount(lazy), 1);
    VnFreeListFree(lazy, e);
    VnFreeListDestroy(lazy);

    VnFreeList record;
    VnFreeList *own = VnFreeListCreateAndPreallocate(8, 4, 0, 2, &record, 0);
    ASSERT_EQ(own, &record);
    EXPECT_EQ(record.flags, vnFREELISTFLAGSTATIC | vnFREELISTFLAGREDUCE);
    EXPECT_EQ(BlockCount(own), 2);
    VnFreeListDestroy(own);  // caller-owned: the blocks go, the record stays
}

TEST_F(Memory, ArrayListGrowth)
{
    VnSList *list = _vnSListCreate(4, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(_vnSListGetArray(list), nullptr);
    for (int i = 0; i < 21; ++i)
        *static_cast<VnInt32 *>(_vnSListGetNewEntry(list, 0)) = i;
    EXPECT_EQ(list->numElementsAlloced, 25);
    for (int i = 0; i < 5; ++i)
        _vnSListGetNewEntry(list, 0);
    EXPECT_EQ(list->numElementsAlloced, 31);
    EXPECT_EQ(*static_cast<VnInt32 *>(_vnSListGetEntry(list, 20)), 20);
    _vnSListEmpty(list);
    EXPECT_EQ(_vnSListGetNumEntries(list), 0);
    EXPECT_EQ(list->numElementsAlloced, 31);
    _vnSListDestroy(list);

    list = _vnSListCreate(8, 0);
    _vnSListGetNewEntries(list, 18, 0);
    _vnSListGetNewEntries(list, 2, 0);
    EXPECT_EQ(list->numElementsAlloced, 27);  // 18 + 2 >= 20 grows to 20 + 5 + 2
    void *array = _vnSListToArray(list);
    EXPECT_NE(array, nullptr);
    vnFree(array);

    list = _vnSListCreate(8, 0);
    EXPECT_EQ(_vnSListToArray(list), nullptr);  // nothing left allocated (ASan checks)
}

// ---- Resource arena --------------------------------------------------------------
namespace
{
class Arena : public StartedEngine
{
protected:
    Arena() { arenaSize = 4096 + 64; }
};

struct Owner
{
    VnResEntry *entry = nullptr;
    int destroyed = 0;
};
std::vector<Owner *> evictions;

void OnDestroy(VnResEntry *entry)
{
    Owner *o = static_cast<Owner *>(entry->owner);
    ++o->destroyed;
    evictions.push_back(o);
}

VnResEntry *Alloc(Owner &o, VnInt32 size) { return VnResourcesAllocateResEntry(&o, &o.entry, size, OnDestroy); }
} // namespace

TEST_F(Arena, EvictsEntriesNotUsedInTheShownFrameFirst)
{
    evictions.clear();
    Owner a, b, c, d;
    const VnInt32 size = 1000 - static_cast<VnInt32>(sizeof(VnResEntry));
    ASSERT_NE(Alloc(a, size), nullptr);
    ASSERT_NE(Alloc(b, size), nullptr);
    ASSERT_NE(Alloc(c, size), nullptr);
    EXPECT_EQ(a.entry->owner, &a);
    _vnResourcesNextFrame();
    VnResourcesUseResEntry(a.entry);  // drawn in the new frame
    // Room for one more block only after evicting: the oldest unused goes first.
    ASSERT_NE(Alloc(d, 2 * size), nullptr);
    ASSERT_GE(evictions.size(), 1u);
    EXPECT_EQ(evictions[0], &b);
    EXPECT_EQ(b.entry, nullptr);
    EXPECT_NE(a.entry, nullptr);

    // Larger than the arena: everything is evicted, then the allocation fails.
    Owner big;
    EXPECT_EQ(Alloc(big, 1 << 20), nullptr);
    EXPECT_EQ(big.entry, nullptr);
    EXPECT_EQ(a.entry, nullptr);
    EXPECT_EQ(d.entry, nullptr);
    EXPECT_EQ(a.destroyed, 1);
    VnError e = TakeError();
    EXPECT_EQ(e.pluginID, 1);
    EXPECT_EQ(e.errorCode, vnERRORARENAFULL);

    Owner f;
    ASSERT_NE(Alloc(f, 16), nullptr);
    VnResourcesFreeResEntry(f.entry);
    EXPECT_EQ(f.entry, nullptr);
    EXPECT_EQ(VnResourcesGetArenaSize(), 4096u + 64u);
}

TEST(ResHeap, SplitRuleAndCoalescing)
{
    alignas(32) static VnUInt8 arena[32 * 64];
    ASSERT_TRUE(_vnResHeapInit(arena, sizeof(arena)));
    VnResHeap *heap = reinterpret_cast<VnResHeap *>(arena);
    const VnUInt32 total = heap->first->size;
    EXPECT_EQ(total, sizeof(arena) - 32 - 32);

    // A block exactly 64 bytes larger than the request is not split...
    void *x = _vnResHeapAlloc(arena, total - 64);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(heap->first->size, total);
    EXPECT_EQ(heap->firstFree, nullptr);
    _vnResHeapFree(x);
    // ...one 96 bytes larger is.
    x = _vnResHeapAlloc(arena, total - 96);
    ASSERT_NE(heap->first->next, nullptr);
    EXPECT_EQ(heap->first->next->size, 64u);
    _vnResHeapFree(x);
    EXPECT_EQ(heap->first->size, total);
    EXPECT_EQ(heap->first->next, nullptr);

    for (int order = 0; order < 2; ++order)
    {
        void *p = _vnResHeapAlloc(arena, 100);  // 128
        void *q = _vnResHeapAlloc(arena, 64);
        void *r = _vnResHeapAlloc(arena, 32);
        ASSERT_TRUE(p && q && r);
        _vnResHeapFree(order ? q : p);
        _vnResHeapFree(order ? p : q);
        EXPECT_EQ(heap->firstFree, heap->first);
        EXPECT_EQ(heap->first->size, 128u + 64u + 32u);
        _vnResHeapFree(r);
        EXPECT_EQ(heap->first->size, total);
    }
    EXPECT_EQ(_vnResHeapAlloc(arena, total + 1), nullptr);
    EXPECT_FALSE(_vnResHeapInit(arena, 64));
}
