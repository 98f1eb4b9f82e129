// The packet heap.
#include "vnsdk/src/pipe/p2/p2heap.h"

#include <cstdint>

#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamemory.h"

namespace
{
constexpr VnUInt32 kRecordHint = 0x40409;
constexpr VnUInt32 kSuperHint = 0x1040409;
constexpr VnUInt32 kTableHint = 0x1030409;
constexpr VnUInt32 kHeader = sizeof(VxHeapBlockHeader);
// Moving the first header up to a 128-byte boundary costs at most 127 bytes, which this margin
// covers.
constexpr VnUInt32 kSlack = 139;
constexpr VnUInt32 kTableStep = 8;
constexpr VnUInt32 kMaxAlloc = 0x7FFFFFFFu;

// Rounds up to a multiple of 32: 33 gives 64, 64 stays 64. Values above 0xFFFFFFE0 wrap to 0.
VnUInt32 RoundUp32(VnUInt32 v) { return (v + 31u) & ~31u; }

VxHeapBlockHeader *At(void *base, size_t offset)
{
    return reinterpret_cast<VxHeapBlockHeader *>(static_cast<VnUInt8 *>(base) + offset);
}

// Enters a block in the unordered free table and links the two both ways. Growth can move the
// table, so an entry pointer held across this call may go stale.
bool AddEntry(VxHeap *heap, VxHeapBlockHeader *block)
{
    if (heap->entriesUsed == heap->entriesAlloced)
    {
        const VnUInt32 n = heap->entriesAlloced + kTableStep;
        const size_t bytes = n * sizeof(VxHeapFreeBlock);
        VxHeapFreeBlock *table = static_cast<VxHeapFreeBlock *>(vnRealloc(heap->freeBlocks, bytes, kTableHint));
        if (!table)
        {
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, bytes));
            return false;
        }
        heap->freeBlocks = table;
        heap->entriesAlloced = n;
        // The blocks point at their entries: follow the move.
        for (VnUInt32 i = 0; i < heap->entriesUsed; ++i)
            table[i].ptr->freeEntry = &table[i];
    }
    VxHeapFreeBlock *e = &heap->freeBlocks[heap->entriesUsed++];
    e->size = block->size;
    e->ptr = block;
    block->freeEntry = e;
    return true;
}

// Fills the gap with the last entry, so removal needs no search but changes the table's order.
// Afterwards `e` may describe a different block.
void RemoveEntry(VxHeap *heap, VxHeapFreeBlock *e)
{
    e->ptr->freeEntry = nullptr;
    VxHeapFreeBlock *last = &heap->freeBlocks[--heap->entriesUsed];
    if (e != last)
    {
        *e = *last;
        e->ptr->freeEntry = e;
    }
}

// Lays out an area: dummy used header, one free block, end header.
bool ResetSuperBlock(VxHeap *heap, VxHeapSuperBlockHeader *sb)
{
    // The dummy and end headers never get a table entry, so merging in VxHeapFree stops at both
    // edges of the area, and a block handed out has a neighbour on each side.
    VxHeapBlockHeader *dummy = sb->first;
    VxHeapBlockHeader *free = At(dummy, kHeader);
    VxHeapBlockHeader *end = At(dummy, sb->size - kHeader);
    *dummy = {nullptr, free, 0, nullptr};
    *free = {dummy, end, sb->size - 3 * kHeader, nullptr};
    *end = {free, nullptr, 0, nullptr};
    return AddEntry(heap, free);
}

VxHeapSuperBlockHeader *AddSuperBlock(VxHeap *heap, VnUInt32 areaSize)
{
    const size_t bytes = sizeof(VxHeapSuperBlockHeader) + areaSize + kSlack;
    void *raw = vnMalloc(bytes, kSuperHint);
    if (!raw)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, bytes));
        return nullptr;
    }
    VxHeapSuperBlockHeader *sb = static_cast<VxHeapSuperBlockHeader *>(raw);
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(sb + 1);
    // The area starts at the next 128-byte boundary after the superblock header; `sb` itself stays
    // the pointer to free.
    sb->first = reinterpret_cast<VxHeapBlockHeader *>((start + 127) & ~static_cast<std::uintptr_t>(127));
    sb->size = areaSize;
    sb->next = heap->head;
    heap->head = sb;
    if (!ResetSuperBlock(heap, sb))
    {
        heap->head = sb->next;
        vnFree(raw);
        return nullptr;
    }
    if (!heap->headBlock)
        heap->headBlock = sb->first;
    return sb;
}
} // namespace

VxHeap *VxHeapCreate(VnUInt32 size)
{
    VxHeap *heap = static_cast<VxHeap *>(vnMalloc(sizeof(VxHeap), kRecordHint));
    if (!heap)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, sizeof(VxHeap)));
        return nullptr;
    }
    // A request of 100 gives 1024, one of 1025 gives 1056. The result is also the minimum area
    // size when the heap grows later.
    VnUInt32 blockSize = size < 1024 ? 1024 : RoundUp32(size);
    if (blockSize < 128)
        blockSize = 128;
    *heap = {blockSize, nullptr, nullptr, nullptr, 0, 0, 0};
    if (!AddSuperBlock(heap, blockSize))
    {
        vnFree(heap->freeBlocks);
        vnFree(heap);
        return nullptr;
    }
    return heap;
}

void VxHeapDestroy(VxHeap *heap)
{
    if (!heap)
        return;
    vnFree(heap->freeBlocks);
    VxHeapSuperBlockHeader *sb = heap->head;
    while (sb)
    {
        // The link lies inside the memory about to be freed, so it is read first.
        VxHeapSuperBlockHeader *next = sb->next;
        vnFree(sb);
        sb = next;
    }
    vnFree(heap);
}

// Frees everything at once but keeps the superblocks and the table's storage for reuse. Pointers
// handed out earlier become invalid.
VnBool VxHeapClear(VxHeap *heap)
{
    if (!heap)
        return 0;
    // Must come before the loop, which enters one fresh free block per superblock.
    heap->entriesUsed = 0;
    for (VxHeapSuperBlockHeader *sb = heap->head; sb; sb = sb->next)
        if (!ResetSuperBlock(heap, sb))
            return 0;
    heap->dirty = 0;
    return 1;
}

// First fit over the free table; the heap grows by a superblock when no entry is large enough.
void *VxHeapAlloc(VxHeap *heap, VnUInt32 size)
{
    // Sizes near 4 GiB would wrap in the rounding and header sums below.
    if (size > kMaxAlloc)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, size));
        return nullptr;
    }
    // A request for 0 bytes still gets a block of 32.
    const VnUInt32 need = RoundUp32(size ? size : 1);
    VxHeapFreeBlock *found = nullptr;
    for (VnUInt32 i = 0; i < heap->entriesUsed && !found; ++i)
        if (heap->freeBlocks[i].size >= need)
            found = &heap->freeBlocks[i];
    if (!found)
    {
        // Three headers are the dummy, the block's own and the end one. The new free block
        // therefore holds at least `need`, and the repeated call succeeds without growing again.
        const VnUInt32 area = need + 3 * kHeader > heap->superBlockSize ? need + 3 * kHeader : heap->superBlockSize;
        if (!AddSuperBlock(heap, area))
            return nullptr;
        return VxHeapAlloc(heap, size);
    }
    VxHeapBlockHeader *block = found->ptr;
    // Splits only if the tail can hold a header and 32 bytes; otherwise the caller gets the whole
    // block, surplus included. With `need` 64, a block of 96 is not split.
    if (block->size >= need + kHeader + 32)
    {
        // Split: the tail stays free and takes over the table entry.
        VxHeapBlockHeader *tail = At(block, kHeader + need);
        *tail = {block, block->next, block->size - need - kHeader, found};
        // The old neighbour is reached through block->next, so this has to happen before that link
        // is changed.
        block->next->prev = tail;
        block->next = tail;
        block->size = need;
        found->ptr = tail;
        found->size = tail->size;
        block->freeEntry = nullptr;
    }
    else
        RemoveEntry(heap, found);
    heap->dirty = 1;
    return At(block, kHeader);
}

// Merges with free neighbours on both sides, so two free blocks don't stay adjacent. Freeing 64
// bytes between free blocks of 32 and 96 leaves one of 192 plus two headers.
void VxHeapFree(VxHeap *heap, void *data)
{
    if (!heap || !data)
        return;
    VxHeapBlockHeader *block = At(data, 0) - 1;
    // A non-null entry marks a block as free; allocated blocks carry null.
    if (block->freeEntry)
        return;  // already free
    VxHeapBlockHeader *next = block->next;
    if (next && next->freeEntry)
    {
        RemoveEntry(heap, next->freeEntry);
        block->size += kHeader + next->size;
        block->next = next->next;
        block->next->prev = block;
    }
    VxHeapBlockHeader *prev = block->prev;
    if (prev && prev->freeEntry)
    {
        prev->size += kHeader + block->size;
        prev->next = block->next;
        prev->next->prev = prev;
        // The entry is looked up through `prev` here because RemoveEntry above may have moved it.
        prev->freeEntry->size = prev->size;
        return;
    }
    AddEntry(heap, block);
}
