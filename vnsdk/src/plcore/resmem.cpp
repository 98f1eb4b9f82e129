// The block heap inside the resource arena.
#include "vnsdk/src/plcore/resmem.h"

#include "vnsdk/src/plcore/bastubs.h"

namespace
{
// Carves one caller-supplied arena into blocks that are linked in address order, each header
// directly followed by its data. Allocation walks from the first free block, splits a block that
// is much too large and marks it used; freeing clears the mark and merges the block with free
// neighbours. Those merges keep two free blocks from lying side by side. The control record lives
// in the arena itself, so _vnResHeapInit must run before any other call.
constexpr uintptr_t kAlign = 32;
constexpr VnUInt32 kSplitSlack = 64;

VnUInt8 *DataOf(VnResHeapBlockHeader *block) { return reinterpret_cast<VnUInt8 *>(block) + vnRESHEAPBLOCKHEADER; }
bool IsFree(const VnResHeapBlockHeader *block) { return !(block->flags & vnRESHEAPBLOCKUSED); }
} // namespace

VnInt32 _vnResHeapInit(void *heap, VnUInt32 size)
{
    VnResHeap *control = static_cast<VnResHeap *>(heap);
    const uintptr_t start = reinterpret_cast<uintptr_t>(heap);
    // With the heap at 0x1000 and size 256, the first header goes to 0x1020 and the end is 0x1100,
    // which leaves 192 data bytes after the 32-byte header.
    const uintptr_t first = (start + sizeof(VnResHeap) + kAlign - 1) & ~(kAlign - 1);
    const uintptr_t end = (start + size) & ~(kAlign - 1);
    // The arena must hold at least one header and 32 data bytes after alignment has trimmed both
    // ends.
    if (end < first + vnRESHEAPBLOCKHEADER + kAlign || size < sizeof(VnResHeap))
        return 0;
    const uintptr_t dataSize = end - first - vnRESHEAPBLOCKHEADER;
    if (dataSize > 0xFFFFFFFFu)
        return 0;
    VnResHeapBlockHeader *block = reinterpret_cast<VnResHeapBlockHeader *>(first);
    block->heap = control;
    block->next = block->prev = nullptr;
    block->size = static_cast<VnUInt32>(dataSize);
    block->flags = 0;
    control->first = control->firstFree = block;
    return 1;
}

void _vnResHeapSplitBlock(VnResHeapBlockHeader *block, VnUInt32 size)
{
    VnResHeapBlockHeader *split = reinterpret_cast<VnResHeapBlockHeader *>(DataOf(block) + size);
    VnResHeapBlockHeader *following = block->next;
    if (following && IsFree(following))
    {
        // Absorbs the free neighbour. The new header costs 32 bytes and the neighbour's vanished
        // header gives 32 back, so neither appears in the sum.
        split->size = block->size - size + following->size;
        split->next = following->next;
    }
    else
    {
        split->size = block->size - size - vnRESHEAPBLOCKHEADER;
        split->next = following;
    }
    split->flags = 0;
    split->prev = block;
    split->heap = block->heap;
    if (split->next)
        split->next->prev = split;
    block->next = split;
    block->size = size;
}

void *_vnResHeapAlloc(void *heap, VnUInt32 size)
{
    VnResHeap *control = static_cast<VnResHeap *>(heap);
    // Rounding anything above 0xFFFFFFE0 up to 32 would wrap to 0 and match a block far too small.
    if (size > 0xFFFFFFFFu - (kAlign - 1))
        return nullptr;
    const VnUInt32 rounded = (size + VnUInt32(kAlign - 1)) & ~VnUInt32(kAlign - 1);
    VnResHeapBlockHeader *block = control->firstFree;
    while (block && !(IsFree(block) && block->size >= rounded))
        block = block->next;
    if (!block)
        return nullptr;
    // A request of 100 rounds to 128. A block of 192 is handed out whole, while one of 224 is
    // split and leaves a free block with 64 data bytes.
    if (block->size > rounded + kSplitSlack)
        _vnResHeapSplitBlock(block, rounded);
    block->flags |= vnRESHEAPBLOCKUSED;
    // Blocks before firstFree are in use, so the search for the next free one can start here.
    if (block == control->firstFree)
    {
        VnResHeapBlockHeader *f = block;
        while (f && !IsFree(f))
            f = f->next;
        control->firstFree = f;
    }
    return DataOf(block);
}

void _vnResHeapFree(void *data)
{
    // The header is found by address alone, so data must be exactly a pointer that _vnResHeapAlloc
    // returned.
    VnResHeapBlockHeader *block =
        reinterpret_cast<VnResHeapBlockHeader *>(static_cast<VnUInt8 *>(data) - vnRESHEAPBLOCKHEADER);
    VnResHeap *control = block->heap;
    block->flags &= ~vnRESHEAPBLOCKUSED;
    // Comparing addresses is the same as comparing list positions, because the list follows
    // address order.
    if (!control->firstFree || block < control->firstFree)
        control->firstFree = block;

    VnResHeapBlockHeader *holder = block;
    VnResHeapBlockHeader *prev = block->prev;
    if (prev && IsFree(prev))
    {
        prev->size += block->size + vnRESHEAPBLOCKHEADER;
        prev->next = block->next;
        if (block->next)
            block->next->prev = prev;
        if (control->firstFree == block)
            control->firstFree = prev;
        holder = prev;
    }
    // Starts from the merged block, so freeing a block between two free ones joins all three.
    VnResHeapBlockHeader *next = holder->next;
    if (next && IsFree(next))
    {
        holder->size += next->size + vnRESHEAPBLOCKHEADER;
        holder->next = next->next;
        if (next->next)
            next->next->prev = holder;
        if (control->firstFree == next)
            control->firstFree = holder;
    }
}

VnInt32 _vnResHeapClose(void *) { return ReturnTrue0(); }
