// Memory table calls and free lists.
#include "vnsdk/src/plcore/bamemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vnsdk/src/badevice.h"

namespace
{
// Block layout: the header, the usage bitmap, the stack of freed entry
// indices, then the entries from the first aligned address. The block-list
// link comes first. An allocation pops the index freed last in the block
// (or takes the next never-used one), a free pushes its index: no scan. The
// bitmap still tells used from free for double frees and the walk. Headers
// start on a cache line: the fields a free reads (the count in use and the
// bitmap) share the second line, the others fill the first.
struct BlockHeader
{
    VnLLLink link;      // in the list's blocks
    VnLLLink roomLink;  // in the list's blocks with room; unlinked while full
    VnUInt8 *first;     // the first entry
    VnUInt32 *freed;    // indices of freed entries, the last freed on top
    void *memory;       // the allocation the block was aligned in
    VnUInt32 top;       // indices on the freed stack
    VnUInt32 fresh;     // entries from here on were never handed out
    VnUInt32 used;      // entries in use
};
static_assert(offsetof(BlockHeader, used) == 64, "the count in use starts the bitmap's cache line");
constexpr size_t kBlockHeader = sizeof(BlockHeader);

VnLinkList freeListChain;
bool moduleOpen = false;
VnUInt32 preallocateFlag = 1;
VnFreeList recordListRecord;
VnFreeList *recordList = nullptr;

void *DefaultMalloc(size_t size, VnUInt32) { return std::malloc(size); }
void DefaultFree(void *p) { std::free(p); }
void *DefaultRealloc(void *p, size_t size, VnUInt32) { return std::realloc(p, size); }
void *DefaultCalloc(size_t n, size_t size, VnUInt32) { return std::calloc(n, size); }

bool IsPowerOfTwo(VnUInt32 v) { return v && !(v & (v - 1)); }

size_t BlockBytes(const VnFreeList *list)
{
    return kBlockHeader + list->heapSize + alignof(VnUInt32) - 1 + sizeof(VnUInt32) * list->entriesPerBlock +
           list->alignment - 1 + list->entrySize * list->entriesPerBlock;
}

BlockHeader *HeaderOf(VnLLLink *block) { return reinterpret_cast<BlockHeader *>(block); }
BlockHeader *HeaderOfRoomLink(VnLLLink *link)
{
    return vnLLLinkGetData<BlockHeader>(link, offsetof(BlockHeader, roomLink));
}

VnUInt8 *BlockBitmap(VnLLLink *block) { return reinterpret_cast<VnUInt8 *>(block) + kBlockHeader; }

uintptr_t AlignUp(uintptr_t p, uintptr_t a) { return (p + a - 1) & ~(a - 1); }

VnUInt32 *FreedStack(const VnFreeList *list, VnLLLink *block)
{
    return reinterpret_cast<VnUInt32 *>(
        AlignUp(reinterpret_cast<uintptr_t>(BlockBitmap(block)) + list->heapSize, alignof(VnUInt32)));
}


VnUInt8 *BlockFirstEntry(const VnFreeList *, VnLLLink *block) { return HeaderOf(block)->first; }

// The block header in the window at `window` (a multiple of the window size).
inline VnLLLink *HeaderInWindow(const VnFreeList *list, uintptr_t window)
{
    const uintptr_t color = (window >> list->blockShift) & list->blockColorMask;
    return reinterpret_cast<VnLLLink *>(window + (color << list->blockColorShift));
}

// offset / entrySize: a shift for the usual power-of-two sizes, else a
// multiplication that is exact for every offset and entry size below 2^32
// (blocks are smaller).
size_t EntryIndex(const VnFreeList *list, uintptr_t offset)
{
    if (list->entryShift)
        return offset >> list->entryShift;
    return static_cast<size_t>((static_cast<unsigned __int128>(offset) * list->entryReciprocal) >> 64);
}

// ---- Block table: entry address -> block ------------------------------------
constexpr VnUInt32 kBucketSlots = 4;
constexpr size_t kBucketAlign = 64;

VnFreeListBlockSlot *BucketOf(const VnFreeList *list, uintptr_t key)
{
    const VnUInt64 h = static_cast<VnUInt64>(key) * 0x9E3779B97F4A7C15ull;
    return list->blockTable + static_cast<size_t>(h >> (64 - list->blockTableBits)) * kBucketSlots;
}

uintptr_t SlotKey(const VnFreeList *list, const VnFreeListBlockSlot &slot)
{
    const uintptr_t byte = (slot.block & 1) ? slot.first + list->blockSpan - 1 : slot.first;
    return byte >> list->blockShift;
}

void TablePut(VnFreeList *list, VnFreeListBlockSlot slot)
{
    VnFreeListBlockSlot *bucket = BucketOf(list, SlotKey(list, slot));
    ++list->blockTableUsed;
    for (VnUInt32 i = 0; i < kBucketSlots; ++i)
        if (!bucket[i].block)
        {
            bucket[i] = slot;
            return;
        }
    // There is room: the overflow holds one slot per bucket, and no more
    // slots are used than there are buckets.
    list->blockOverflow[list->blockOverflowUsed++] = slot;
}

// Keeps no more slots in use than there are buckets, so a bucket of four
// nearly never overflows; false when the table cannot grow.
bool TableReserve(VnFreeList *list, VnUInt32 more, VnUInt32 hint)
{
    if (list->blockTableUsed + more <= list->blockTableSize)
        return true;
    VnUInt32 bits = list->blockTableSize ? list->blockTableBits + 1 : 4;
    while (list->blockTableUsed + more > (1u << bits))
        ++bits;
    const VnUInt32 size = 1u << bits;
    const size_t bytes = sizeof(VnFreeListBlockSlot) * (static_cast<size_t>(size) * (kBucketSlots + 1));
    void *memory = vnMalloc(bytes + kBucketAlign - 1, hint);
    if (!memory)
        return false;
    auto *table = reinterpret_cast<VnFreeListBlockSlot *>(
        (reinterpret_cast<uintptr_t>(memory) + kBucketAlign - 1) & ~static_cast<uintptr_t>(kBucketAlign - 1));
    std::memset(static_cast<void *>(table), 0, bytes);
    VnFreeListBlockSlot *old = list->blockTable;
    VnFreeListBlockSlot *oldOverflow = list->blockOverflow;
    void *oldMemory = list->blockTableMemory;
    const size_t oldSlots = static_cast<size_t>(list->blockTableSize) * kBucketSlots;
    const VnUInt32 oldOverflowUsed = list->blockOverflowUsed;
    list->blockTable = table;
    list->blockTableMemory = memory;
    list->blockOverflow = table + static_cast<size_t>(size) * kBucketSlots;
    list->blockOverflowUsed = 0;
    list->blockTableSize = size;
    list->blockTableBits = bits;
    list->blockTableUsed = 0;
    for (size_t i = 0; i < oldSlots; ++i)
        if (old[i].block)
            TablePut(list, old[i]);
    for (VnUInt32 i = 0; i < oldOverflowUsed; ++i)
        TablePut(list, oldOverflow[i]);
    if (oldMemory)
        vnFree(oldMemory);
    return true;
}

void TableRemove(VnFreeList *list, VnFreeListBlockSlot slot)
{
    VnFreeListBlockSlot *bucket = BucketOf(list, SlotKey(list, slot));
    for (VnUInt32 i = 0; i < kBucketSlots; ++i)
        if (bucket[i].block == slot.block)
        {
            bucket[i] = {0, 0};
            --list->blockTableUsed;
            return;
        }
    for (VnUInt32 i = 0; i < list->blockOverflowUsed; ++i)
        if (list->blockOverflow[i].block == slot.block)
        {
            list->blockOverflow[i] = list->blockOverflow[--list->blockOverflowUsed];
            --list->blockTableUsed;
            return;
        }
}

// The block's slots: under its first entry byte, and under its last when
// that lies under another key.
int BlockSlots(const VnFreeList *list, VnLLLink *block, const VnUInt8 *first, VnFreeListBlockSlot slots[2])
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(first);
    const uintptr_t tag = reinterpret_cast<uintptr_t>(block);
    slots[0] = {start, tag};
    slots[1] = {start, tag | 1};
    return (start >> list->blockShift) == ((start + list->blockSpan - 1) >> list->blockShift) ? 1 : 2;
}

// The slot of the block whose entries hold `address`, or null. The four
// slots of the bucket are compared without branches (an empty slot has first
// 0, so it can match only a bogus address below the span, caught after).
// Inlined: it is most of the work of a free.
inline __attribute__((always_inline)) const VnFreeListBlockSlot *TableFind(const VnFreeList *list,
                                                                            uintptr_t address)
{
    if (!list->blockTableSize)
        return nullptr;
    const VnFreeListBlockSlot *bucket = BucketOf(list, address >> list->blockShift);
    const size_t span = list->blockSpan;
    const unsigned match = static_cast<unsigned>(address - bucket[0].first < span) |
                           static_cast<unsigned>(address - bucket[1].first < span) << 1 |
                           static_cast<unsigned>(address - bucket[2].first < span) << 2 |
                           static_cast<unsigned>(address - bucket[3].first < span) << 3;
    if (match)
    {
        const VnFreeListBlockSlot *slot = bucket + __builtin_ctz(match);
        return slot->block ? slot : nullptr;
    }
    for (VnUInt32 i = 0; i < list->blockOverflowUsed; ++i)
        if (address - list->blockOverflow[i].first < span)
            return &list->blockOverflow[i];
    return nullptr;
}


// ---- Blocks ------------------------------------------------------------------
VnLLLink *NewBlock(VnFreeList *list, VnUInt32 hint)
{
    if (!TableReserve(list, 2, hint))
        return nullptr;
    // Blocks start at a multiple of their own size rounded up to a power of
    // two, so a free finds the block of an entry by masking its address.
    const size_t window = static_cast<size_t>(1) << list->blockShift;
    const size_t colorSlack = static_cast<size_t>(list->blockColorMask) << list->blockColorShift;
    void *memory = vnMalloc(BlockBytes(list) + colorSlack + window - 1, hint);
    if (!memory)
        return nullptr;
    VnLLLink *block = HeaderInWindow(list, AlignUp(reinterpret_cast<uintptr_t>(memory), window));
    BlockHeader *h = HeaderOf(block);
    h->memory = memory;
    h->first = reinterpret_cast<VnUInt8 *>(block) + list->firstOffset;
    h->freed = FreedStack(list, block);
    h->top = 0;
    h->fresh = 0;
    h->used = 0;
    std::memset(BlockBitmap(block), 0, list->heapSize);
    vnLinkListAddLLLink(&list->blockList, block);
    vnLinkListAddLLLink(&list->roomList, &h->roomLink);
    list->freshBlock = block;
    VnFreeListBlockSlot slots[2];
    const int n = BlockSlots(list, block, h->first, slots);
    for (int i = 0; i < n; ++i)
        TablePut(list, slots[i]);
    return block;
}

// Points freshBlock at the newest block when it has never-used entries.
void NoteNewestBlock(VnFreeList *list)
{
    VnLLLink *newest = vnLinkListGetFirstLLLink(&list->blockList);
    const bool fresh = newest != vnLinkListGetTerminator(&list->blockList) &&
                       HeaderOf(newest)->fresh < list->entriesPerBlock;
    list->freshBlock = fresh ? newest : nullptr;
}

// Takes an empty block out of every structure of its list and frees it.
void ReleaseBlock(VnFreeList *list, VnLLLink *block)
{
    BlockHeader *h = HeaderOf(block);
    if (vnLLLinkAttached(&h->roomLink))
        vnLLLinkDelete(&h->roomLink);
    if (vnLLLinkAttached(block))
        vnLLLinkDelete(block);
    VnFreeListBlockSlot slots[2];
    const int n = BlockSlots(list, block, h->first, slots);
    for (int i = 0; i < n; ++i)
        TableRemove(list, slots[i]);
    // Its recent entries go with it; the others keep their order.
    VnUInt32 kept = 0;
    for (VnUInt32 i = 0; i < list->recentCount; ++i)
        if (list->recent[i].block != block)
            list->recent[kept++] = list->recent[i];
    list->recentCount = kept;
    vnFree(h->memory);
    NoteNewestBlock(list);
}

void FreeAllBlocks(VnFreeList *list)
{
    VnLLLink *end = vnLinkListGetTerminator(&list->blockList);
    VnLLLink *cur = vnLinkListGetFirstLLLink(&list->blockList);
    while (cur != end)
    {
        VnLLLink *next = cur->next;
        vnFree(HeaderOf(cur)->memory);
        cur = next;
    }
    vnLinkListInitialize(&list->blockList);
    vnLinkListInitialize(&list->roomList);
    if (list->blockTableMemory)
        vnFree(list->blockTableMemory);
    list->blockTable = nullptr;
    list->blockTableMemory = nullptr;
    list->blockOverflow = nullptr;
    list->blockOverflowUsed = 0;
    list->blockTableSize = 0;
    list->blockTableBits = 0;
    list->blockTableUsed = 0;
    list->recentCount = 0;
    list->pendingEntry = nullptr;
    list->freshBlock = nullptr;
}

bool BlockIsEmpty(VnLLLink *block) { return HeaderOf(block)->used == 0; }

// The entry an allocation takes in a block with room: the one freed last,
// else the first never handed out (so a new block fills in order).
VnUInt32 TakeIndex(BlockHeader *h) { return h->top ? h->freed[--h->top] : h->fresh++; }

bool BlockHasRoom(const VnFreeList *list, const BlockHeader *h)
{
    return h->top != 0 || h->fresh < list->entriesPerBlock;
}

// Puts a free entry (counted out of its block already) on its block's own
// stack: a full block that gets room again is filled after the blocks that
// already had room, as a walk from the newest block would.
void PushOnBlock(VnFreeList *list, BlockHeader *h, VnUInt32 index)
{
    if (!BlockHasRoom(list, h))
    {
        VnLLLink *tail = vnLinkListGetLastLLLink(&list->roomList);
        h->roomLink.next = tail->next;
        h->roomLink.prev = tail;
        tail->next->prev = &h->roomLink;
        tail->next = &h->roomLink;
    }
    h->freed[h->top++] = index;
}

// Frees an entry in its block for real: clears its bit and count, then
// releases the emptied block when the list asks for that, or keeps the entry
// for the next allocations.
void CountOut(VnFreeList *list, VnLLLink *block, VnUInt32 index)
{
    BlockHeader *h = HeaderOf(block);
    BlockBitmap(block)[index >> 3] &= static_cast<VnUInt8>(~(0x80u >> (index & 7)));
    if (--h->used == 0 && (list->flags & vnFREELISTFLAGREDUCE))
        ReleaseBlock(list, block);
    else if (list->recentCount < vnFREELISTRECENT)
        list->recent[list->recentCount++] = {block, index};
    else
        PushOnBlock(list, h, index);
}

// Counts the pending entry out. Its block never empties here: an entry is
// left pending only while its block holds others, and every other change to
// the block's count settles the pending entry first.
inline void SettlePending(VnFreeList *list)
{
    if (__builtin_expect(list->pendingEntry != nullptr, 0))
    {
        list->pendingEntry = nullptr;
        CountOut(list, list->pendingBlock, list->pendingIndex);
    }
}

void ReleaseRecord(VnFreeList *list)
{
    if (list->flags & vnFREELISTFLAGSTATIC)
        return;
    if (recordList && list != recordList)
        vnFreeListFree(recordList, list);
    else
        vnFree(list);
}

VnFreeList *ListOfChainLink(VnLLLink *link)
{
    return vnLLLinkGetData<VnFreeList>(link, offsetof(VnFreeList, lFreeList));
}
} // namespace

// ---- Memory table ------------------------------------------------------------
VnMemoryFunctions _vnMemoryDefaultFunctions()
{
    return {DefaultMalloc, DefaultFree, DefaultRealloc, DefaultCalloc};
}

void *vnMalloc(size_t size, VnUInt32 hint) { return vnInstance->memoryFuncs.functions.vnMalloc(size, hint); }
void vnFree(void *ptr) { vnInstance->memoryFuncs.functions.vnFree(ptr); }
void *vnRealloc(void *ptr, size_t newSize, VnUInt32 hint)
{
    return vnInstance->memoryFuncs.functions.vnRealloc(ptr, newSize, hint);
}
void *vnCalloc(size_t count, size_t size, VnUInt32 hint)
{
    return vnInstance->memoryFuncs.functions.vnCalloc(count, size, hint);
}
void *vnFreeListAlloc(VnFreeList *list, VnUInt32 hint)
{
    return vnInstance->memoryFuncs.memoryAllocFreeList(list, hint);
}
VnFreeList *vnFreeListFree(VnFreeList *list, void *entry)
{
    return vnInstance->memoryFuncs.memoryFreeFreeList(list, entry);
}

void *_vnEngineMallocFreeListAlloc(VnFreeList *list, VnUInt32 hint) { return vnMalloc(list->entrySize, hint); }

VnFreeList *_vnEngineMallocFreeListFree(VnFreeList *list, void *entry)
{
    vnFree(entry);
    return list;
}

// ---- Module ------------------------------------------------------------------
VnInt32 _vnFreeListModuleOpen(const VnMemoryFunctions *table)
{
    vnLinkListInitialize(&freeListChain);
    moduleOpen = true;
    if (table)
        vnInstance->memoryFuncs.functions = *table;
    else
        vnInstance->memoryFuncs.functions = _vnMemoryDefaultFunctions();

    // The record list holds the records of every other list; it is never
    // preallocated and lives outside the chain so purges and the close skip it.
    const VnUInt32 savedPreallocate = preallocateFlag;
    preallocateFlag = 0;
    recordList = nullptr;
    VnFreeList *list = _vnFreeListCreateAndPreallocate(sizeof(VnFreeList), 16, 0, 0, &recordListRecord,
                                                       vnMEMHINTGLOBAL);
    preallocateFlag = savedPreallocate;
    if (!list)
    {
        moduleOpen = false;
        return 0;
    }
    vnLLLinkDelete(&list->lFreeList);
    recordList = list;
    return 1;
}

void _vnFreeListModuleClose()
{
    if (!moduleOpen)
        return;
    VnLLLink *end = vnLinkListGetTerminator(&freeListChain);
    while (vnLinkListGetFirstLLLink(&freeListChain) != end)
        VnFreeListDestroy(ListOfChainLink(vnLinkListGetFirstLLLink(&freeListChain)));
    if (recordList)
    {
        FreeAllBlocks(recordList);
        recordList = nullptr;
    }
    moduleOpen = false;
}

VnBool _vnFreeListModuleIsOpen() { return moduleOpen; }
void VnFreeListSetFlags(VnUInt32 preallocate) { preallocateFlag = preallocate; }
VnUInt32 VnFreeListGetFlags() { return preallocateFlag; }

// ---- Free lists --------------------------------------------------------------
VnFreeList *_vnFreeListCreateAndPreallocate(VnInt32 entrySize, VnUInt32 entriesPerBlock,
                                            VnUInt32 alignment, VnUInt32 blocksToPreallocate,
                                            VnFreeList *record, VnUInt32 hint)
{
    if (!preallocateFlag)
        blocksToPreallocate = 0;
    if (alignment == 0)
        alignment = 4;
    if (alignment < vnPOINTERALIGN)
        alignment = vnPOINTERALIGN;
    if (!IsPowerOfTwo(alignment) || entrySize <= 0 || entriesPerBlock == 0)
        return nullptr;

    VnFreeList *list = record;
    VnUInt32 flags = vnFREELISTFLAGSTATIC | vnFREELISTFLAGREDUCE;
    if (!list)
    {
        list = static_cast<VnFreeList *>(recordList ? vnFreeListAlloc(recordList, hint & vnMEMHINTDURATIONMASK)
                                                    : vnMalloc(sizeof(VnFreeList), hint & vnMEMHINTDURATIONMASK));
        flags = vnFREELISTFLAGREDUCE;
        if (!list)
            return nullptr;
    }
    list->entrySize = (static_cast<size_t>(entrySize) + alignment - 1) & ~static_cast<size_t>(alignment - 1);
    list->entriesPerBlock = entriesPerBlock;
    list->heapSize = (entriesPerBlock + 7) >> 3;
    list->alignment = alignment;
    list->flags = flags;
    vnLinkListInitialize(&list->blockList);
    vnLinkListInitialize(&list->roomList);
    list->blockTable = nullptr;
    list->blockTableMemory = nullptr;
    list->blockOverflow = nullptr;
    list->blockOverflowUsed = 0;
    list->blockTableSize = 0;
    list->blockTableBits = 0;
    list->blockTableUsed = 0;
    list->blockShift = 0;
    list->recentCount = 0;
    list->pendingEntry = nullptr;
    list->freshBlock = nullptr;
    while ((static_cast<size_t>(1) << list->blockShift) < BlockBytes(list))
        ++list->blockShift;
    const size_t colorStep = std::max<size_t>(64, alignment);
    list->blockColorShift = 0;
    while ((static_cast<size_t>(1) << list->blockColorShift) < colorStep)
        ++list->blockColorShift;
    VnUInt32 colors = 8;
    while (colors > 1 && BlockBytes(list) + (colors - 1) * colorStep > (static_cast<size_t>(1) << list->blockShift))
        colors >>= 1;
    list->blockColorMask = colors - 1;
    // Headers are aligned to the color step, at least the entry alignment,
    // so the first entry lies at the same offset in every block.
    list->firstOffset = AlignUp(AlignUp(kBlockHeader + list->heapSize, alignof(VnUInt32)) +
                                    sizeof(VnUInt32) * entriesPerBlock,
                                alignment);
    list->blockSpan = list->entrySize * entriesPerBlock;
    list->entryReciprocal = ~static_cast<VnUInt64>(0) / list->entrySize + 1;
    list->entryShift = 0;
    if (!(list->entrySize & (list->entrySize - 1)))
        while ((static_cast<size_t>(1) << list->entryShift) < list->entrySize)
            ++list->entryShift;

    for (VnUInt32 i = 0; i < blocksToPreallocate; ++i)
    {
        if (!NewBlock(list, hint))
        {
            FreeAllBlocks(list);
            ReleaseRecord(list);
            return nullptr;
        }
    }
    vnLinkListAddLLLink(&freeListChain, &list->lFreeList);
    return list;
}

VnFreeList *VnFreeListCreateAndPreallocate(VnInt32 entrySize, VnUInt32 entriesPerBlock, VnUInt32 alignment,
                                           VnUInt32 blocksToPreallocate, VnFreeList *record, VnUInt32 hint)
{
    return _vnFreeListCreateAndPreallocate(entrySize, entriesPerBlock, alignment, blocksToPreallocate, record,
                                           hint);
}

VnFreeList *VnFreeListCreate(VnInt32 entrySize, VnUInt32 entriesPerBlock, VnUInt32 alignment, VnUInt32 hint)
{
    return _vnFreeListCreateAndPreallocate(entrySize, entriesPerBlock, alignment, 1, nullptr, hint);
}

void *VnFreeListAlloc(VnFreeList *list, VnUInt32 hint)
{
    VnLLLink *block = list->freshBlock;
    BlockHeader *h;
    VnUInt32 index;
    if (!block && !list->pendingEntry && !list->recentCount && vnLinkListEmpty(&list->roomList))
        block = NewBlock(list, hint);  // becomes the fresh block
    if (block)
    {
        // The newest block fills first.
        h = HeaderOf(block);
        index = h->fresh++;
        if (h->fresh == list->entriesPerBlock)
        {
            list->freshBlock = nullptr;
            if (!BlockHasRoom(list, h))
                vnLLLinkDelete(&h->roomLink);
        }
    }
    else if (void *pending = list->pendingEntry)
    {
        // Still marked and counted in use: nothing to change.
        list->pendingEntry = nullptr;
        return pending;
    }
    else if (__builtin_expect(list->recentCount != 0, 1))
    {
        const VnFreeListRecent &r = list->recent[--list->recentCount];
        block = static_cast<VnLLLink *>(r.block);
        h = HeaderOf(block);
        index = r.index;
    }
    else
    {
        if (vnLinkListEmpty(&list->roomList))
            return nullptr;  // no new block could be made
        block = &HeaderOfRoomLink(vnLinkListGetFirstLLLink(&list->roomList))->link;
        h = HeaderOf(block);
        index = TakeIndex(h);
        if (!BlockHasRoom(list, h))
            vnLLLinkDelete(&h->roomLink);
    }
    BlockBitmap(block)[index >> 3] |= static_cast<VnUInt8>(0x80u >> (index & 7));
    ++h->used;
    return h->first + index * list->entrySize;
}

VnFreeList *VnFreeListFree(VnFreeList *list, void *entry)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(entry);
    // The block is the aligned window holding the address; the table only
    // confirms that the window is a block of this list and the address lies
    // among its entries, a test that is nearly always passed, so the work
    // below need not wait for it.
    const uintptr_t key = address >> list->blockShift;
    VnLLLink *block = HeaderInWindow(list, key << list->blockShift);
    const uintptr_t first = reinterpret_cast<uintptr_t>(block) + list->firstOffset;
    // Usually the block sits in the first slot of its bucket.
    const VnFreeListBlockSlot *bucket = list->blockTableSize ? BucketOf(list, key) : nullptr;
    if (!bucket || bucket->block != reinterpret_cast<uintptr_t>(block) || address - first >= list->blockSpan)
        if (!TableFind(list, address))
            return nullptr;
    const size_t index = EntryIndex(list, address - first);
    VnUInt8 &byte = BlockBitmap(block)[index >> 3];
    const VnUInt8 mask = static_cast<VnUInt8>(0x80u >> (index & 7));
    if (!(byte & mask) || entry == list->pendingEntry)
        return list;  // already free: counting it again would corrupt the block
    SettlePending(list);
    if (__builtin_expect(HeaderOf(block)->used > 1, 1))
    {
        list->pendingEntry = entry;
        list->pendingBlock = block;
        list->pendingIndex = static_cast<VnUInt32>(index);
    }
    else
        CountOut(list, block, static_cast<VnUInt32>(index));  // its last entry: the block goes now
    return list;
}

VnInt32 VnFreeListDestroy(VnFreeList *list)
{
    if (vnLLLinkAttached(&list->lFreeList))
        vnLLLinkDelete(&list->lFreeList);
    FreeAllBlocks(list);
    ReleaseRecord(list);
    return 1;
}

VnInt32 VnFreeListPurge(VnFreeList *list)
{
    SettlePending(list);
    VnLinkList kept;
    vnLinkListInitialize(&kept);
    VnInt32 freed = 0;
    while (!vnLinkListEmpty(&list->blockList))
    {
        VnLLLink *block = vnLinkListGetFirstLLLink(&list->blockList);
        vnLLLinkDelete(block);
        if (BlockIsEmpty(block))
        {
            ReleaseBlock(list, block);
            ++freed;
        }
        else
        {
            // Appending to the end keeps the blocks' order.
            block->next = &kept.link;
            block->prev = kept.link.prev;
            kept.link.prev->next = block;
            kept.link.prev = block;
        }
    }
    if (!vnLinkListEmpty(&kept))
    {
        list->blockList.link.next = kept.link.next;
        list->blockList.link.prev = kept.link.prev;
        kept.link.next->prev = &list->blockList.link;
        kept.link.prev->next = &list->blockList.link;
    }
    NoteNewestBlock(list);
    return static_cast<VnInt32>(list->entrySize) * freed;
}

VnInt32 VnFreeListPurgeAllFreeLists()
{
    VnInt32 total = 0;
    VnLLLink *end = vnLinkListGetTerminator(&freeListChain);
    for (VnLLLink *cur = vnLinkListGetFirstLLLink(&freeListChain); cur != end; cur = cur->next)
    {
        const VnInt32 n = VnFreeListPurge(ListOfChainLink(cur));
        if (n > 0)
            total += n;
    }
    return total;
}

VnFreeList *VnFreeListForAllUsed(VnFreeList *list, VnFreeListCallBack callback, void *data)
{
    SettlePending(list);
    VnUInt8 *copy = static_cast<VnUInt8 *>(vnMalloc(list->heapSize, vnMEMHINTFUNCTION));
    if (!copy)
        return nullptr;
    VnLLLink *end = vnLinkListGetTerminator(&list->blockList);
    VnLLLink *block = vnLinkListGetFirstLLLink(&list->blockList);
    while (block != end)
    {
        // The callback may free entries and so release this block: fetch the
        // next block and the entry addresses first.
        VnLLLink *next = block->next;
        std::memcpy(copy, BlockBitmap(block), list->heapSize);
        VnUInt8 *first = BlockFirstEntry(list, block);
        for (VnUInt32 index = 0; index < list->entriesPerBlock; ++index)
            if (copy[index >> 3] & (0x80u >> (index & 7)))
                callback(first + index * list->entrySize, data);
        block = next;
    }
    vnFree(copy);
    return list;
}
