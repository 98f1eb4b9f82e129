// Memory table calls and free lists.
#include "vnsdk/src/plcore/bamemory.h"

#include <cstdlib>
#include <cstring>

#include "vnsdk/src/badevice.h"

namespace
{
// Block layout: {next, previous} link, the usage bitmap, then the entries from
// the first aligned address.
constexpr size_t kBlockHeader = sizeof(VnLLLink);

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
    return kBlockHeader + list->heapSize + list->alignment - 1 +
           list->entrySize * list->entriesPerBlock;
}

VnUInt8 *BlockBitmap(VnLLLink *block) { return reinterpret_cast<VnUInt8 *>(block) + kBlockHeader; }

VnUInt8 *BlockFirstEntry(const VnFreeList *list, VnLLLink *block)
{
    uintptr_t p = reinterpret_cast<uintptr_t>(BlockBitmap(block)) + list->heapSize;
    uintptr_t a = list->alignment;
    return reinterpret_cast<VnUInt8 *>((p + a - 1) & ~(a - 1));
}

VnLLLink *NewBlock(VnFreeList *list, VnUInt32 hint)
{
    VnLLLink *block = static_cast<VnLLLink *>(vnMalloc(BlockBytes(list), hint));
    if (!block)
        return nullptr;
    std::memset(BlockBitmap(block), 0, list->heapSize);
    vnLinkListAddLLLink(&list->blockList, block);
    return block;
}

void FreeAllBlocks(VnFreeList *list)
{
    VnLLLink *end = vnLinkListGetTerminator(&list->blockList);
    VnLLLink *cur = vnLinkListGetFirstLLLink(&list->blockList);
    while (cur != end)
    {
        VnLLLink *next = cur->next;
        vnFree(cur);
        cur = next;
    }
    vnLinkListInitialize(&list->blockList);
}

bool BlockIsEmpty(const VnFreeList *list, VnLLLink *block)
{
    const VnUInt8 *bitmap = BlockBitmap(block);
    for (VnUInt32 i = 0; i < list->heapSize; ++i)
        if (bitmap[i])
            return false;
    return true;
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
    VnLLLink *end = vnLinkListGetTerminator(&list->blockList);
    for (VnLLLink *block = vnLinkListGetFirstLLLink(&list->blockList); block != end; block = block->next)
    {
        VnUInt8 *bitmap = BlockBitmap(block);
        for (VnUInt32 byte = 0; byte < list->heapSize; ++byte)
        {
            if (bitmap[byte] == 0xFF)
                continue;
            for (VnUInt32 bit = 0; bit < 8; ++bit)
            {
                const VnUInt32 index = byte * 8 + bit;
                if (index >= list->entriesPerBlock)
                    break;
                const VnUInt8 mask = static_cast<VnUInt8>(0x80u >> bit);
                if (bitmap[byte] & mask)
                    continue;
                bitmap[byte] |= mask;
                return BlockFirstEntry(list, block) + index * list->entrySize;
            }
        }
    }
    VnLLLink *block = NewBlock(list, hint);
    if (!block)
        return nullptr;
    BlockBitmap(block)[0] = 0x80;
    return BlockFirstEntry(list, block);
}

VnFreeList *VnFreeListFree(VnFreeList *list, void *entry)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(entry);
    VnLLLink *end = vnLinkListGetTerminator(&list->blockList);
    for (VnLLLink *block = vnLinkListGetFirstLLLink(&list->blockList); block != end; block = block->next)
    {
        const uintptr_t start = reinterpret_cast<uintptr_t>(BlockFirstEntry(list, block));
        const uintptr_t limit = start + list->entrySize * list->entriesPerBlock;
        if (address < start || address >= limit)
            continue;
        const size_t index = (address - start) / list->entrySize;
        BlockBitmap(block)[index >> 3] &= static_cast<VnUInt8>(~(0x80u >> (index & 7)));
        if ((list->flags & vnFREELISTFLAGREDUCE) && BlockIsEmpty(list, block))
        {
            vnLLLinkDelete(block);
            vnFree(block);
        }
        return list;
    }
    return nullptr;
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
    VnLinkList kept;
    vnLinkListInitialize(&kept);
    VnInt32 freed = 0;
    while (!vnLinkListEmpty(&list->blockList))
    {
        VnLLLink *block = vnLinkListGetFirstLLLink(&list->blockList);
        vnLLLinkDelete(block);
        if (BlockIsEmpty(list, block))
        {
            vnFree(block);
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
