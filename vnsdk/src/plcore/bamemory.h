// Memory functions and free lists. Every engine allocation goes through the
// engine instance's memory table (vnMalloc ... below), so that a host may
// replace the C run-time allocator.
//
// Hints: bits 16-23 lifetime class (1 function, 3 object, 4 engine), bits
// 0-15 the requesting module, bit 24 storage that will be reallocated.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

constexpr VnUInt32 vnMEMHINTFUNCTION = 0x10000;
constexpr VnUInt32 vnMEMHINTOBJECT = 0x30000;
constexpr VnUInt32 vnMEMHINTGLOBAL = 0x40000;
constexpr VnUInt32 vnMEMHINTREALLOC = 0x01000000;
constexpr VnUInt32 vnMEMHINTDURATIONMASK = 0xFF0000;

typedef void *(*VnMallocFunction)(size_t size, VnUInt32 hint);
typedef void (*VnFreeFunction)(void *ptr);
typedef void *(*VnReallocFunction)(void *ptr, size_t newSize, VnUInt32 hint);
typedef void *(*VnCallocFunction)(size_t count, size_t size, VnUInt32 hint);

// The host's table handed to VnEngineInit (null: the C run-time defaults).
struct VnMemoryFunctions
{
    VnMallocFunction vnMalloc;
    VnFreeFunction vnFree;
    VnReallocFunction vnRealloc;
    VnCallocFunction vnCalloc;
};

// Free list flags.
constexpr VnUInt32 vnFREELISTFLAGSTATIC = 0x1;   // caller-owned record, never freed
constexpr VnUInt32 vnFREELISTFLAGREDUCE = 0x2;   // release a block when it empties

// Where a block lies, for finding the block of an entry being freed: blocks
// are filed under (address >> blockShift) of their first and of their last
// entry byte.
struct VnFreeListBlockSlot
{
    uintptr_t first;  // the block's first entry
    uintptr_t block;  // the block, bit 0 set for the slot filed under the last byte; 0: empty
};

// An entry freed lately, kept for the next allocations: its block and index.
struct VnFreeListRecent
{
    void *block;
    VnUInt32 index;
};
constexpr VnUInt32 vnFREELISTRECENT = 32;

// Fixed-size records in blocks with a usage bitmap (most significant bit of
// byte 0 = entry 0). Allocation and free take constant time: a free leaves
// the entry pending (see pendingEntry) and the next allocation takes it
// back, so steady churn is a push and a pop; older frees are counted out of
// their blocks onto the list's short stack of recent entries, which later
// allocations pop. The newest block's never-used entries still go first, and a
// block is released as soon as its last entry is freed (its recent entries
// are dropped from the stack then). Frees beyond the stack's room go on
// their block's own stack of freed entries, and blocks with such room are
// chained. A bucket table finds the block of an entry: a bucket is one cache
// line of four slots, all checked at once; the rare slot of a full bucket
// goes to an overflow array searched after.
struct VnFreeList
{
    size_t entrySize;          // rounded up to the alignment
    VnUInt32 entriesPerBlock;
    VnUInt32 heapSize;         // bitmap bytes per block
    VnUInt32 alignment;
    VnLinkList blockList;      // blocks, newest first
    VnUInt32 flags;
    VnLLLink lFreeList;        // link in the chain of all free lists
    VnLinkList roomList;       // blocks with a free entry, the one to fill first at the head
    VnFreeListBlockSlot *blockTable;     // buckets of four slots, cache-line aligned
    void *blockTableMemory;              // the allocation holding buckets and overflow
    VnFreeListBlockSlot *blockOverflow;  // slots of full buckets (room for one per bucket)
    VnUInt32 blockOverflowUsed;
    VnUInt32 blockTableSize;   // buckets, a power of two (0 before the first block)
    VnUInt32 blockTableBits;   // log2(blockTableSize)
    VnUInt32 blockTableUsed;   // slots in use, never more than the buckets
    VnUInt32 blockShift;
    size_t blockSpan;          // bytes of a block's entries
    VnUInt64 entryReciprocal;  // ceil(2^64 / entrySize): offset / entrySize without a division
    VnUInt32 entryShift;       // log2(entrySize) when that is a power of two, else 0
    // A block lies in an aligned window of 2^blockShift bytes, its header
    // ((window >> blockShift) & blockColorMask) << blockColorShift bytes in,
    // so that the headers of many blocks do not all fall in one cache set;
    // its first entry firstOffset bytes after the header.
    VnUInt32 blockColorMask;
    VnUInt32 blockColorShift;
    size_t firstOffset;
    // Entries freed lately, the last on top: free in their blocks' bitmaps
    // and counts, on no block's stack.
    VnFreeListRecent recent[vnFREELISTRECENT];
    VnUInt32 recentCount;
    // The entry freed last while its block keeps others, still marked and
    // counted in use there: the next allocation that takes no never-used
    // entry hands it out again untouched, and any other operation on the
    // list counts it out first. Null when there is none.
    void *pendingEntry;
    VnLLLink *pendingBlock;
    VnUInt32 pendingIndex;
    // The newest block while it has never-used entries, else null.
    VnLLLink *freshBlock;
};

typedef void *(*VnFreeListAllocFunction)(VnFreeList *list, VnUInt32 hint);
typedef VnFreeList *(*VnFreeListFreeFunction)(VnFreeList *list, void *entry);
typedef void (*VnFreeListCallBack)(void *entry, void *data);

// Module (opened first and closed last by the engine's life cycle).
VnInt32 _vnFreeListModuleOpen(const VnMemoryFunctions *table);
void _vnFreeListModuleClose();
VnBool _vnFreeListModuleIsOpen();
void VnFreeListSetFlags(VnUInt32 preallocate);
VnUInt32 VnFreeListGetFlags();

// Free lists. An alignment of 0 means 4; the alignment is raised to pointer
// alignment and must be a power of two.
VnFreeList *VnFreeListCreate(VnInt32 entrySize, VnUInt32 entriesPerBlock, VnUInt32 alignment,
                             VnUInt32 hint);
VnFreeList *_vnFreeListCreateAndPreallocate(VnInt32 entrySize, VnUInt32 entriesPerBlock,
                                            VnUInt32 alignment, VnUInt32 blocksToPreallocate,
                                            VnFreeList *record, VnUInt32 hint);
VnFreeList *VnFreeListCreateAndPreallocate(VnInt32 entrySize, VnUInt32 entriesPerBlock,
                                           VnUInt32 alignment, VnUInt32 blocksToPreallocate,
                                           VnFreeList *record, VnUInt32 hint);
// Engine code calls these through the instance slots (vnFreeListAlloc ...).
void *VnFreeListAlloc(VnFreeList *list, VnUInt32 hint);
VnFreeList *VnFreeListFree(VnFreeList *list, void *entry);
VnInt32 VnFreeListDestroy(VnFreeList *list);
VnInt32 VnFreeListPurge(VnFreeList *list);
VnInt32 VnFreeListPurgeAllFreeLists();
VnFreeList *VnFreeListForAllUsed(VnFreeList *list, VnFreeListCallBack callback, void *data);

// The slots installed in the mode without free lists: one allocation per
// entry.
void *_vnEngineMallocFreeListAlloc(VnFreeList *list, VnUInt32 hint);
VnFreeList *_vnEngineMallocFreeListFree(VnFreeList *list, void *entry);

// The C run-time's functions, each ignoring the hint.
VnMemoryFunctions _vnMemoryDefaultFunctions();

// ---- Calls through the engine instance's memory table ---------------------
void *vnMalloc(size_t size, VnUInt32 hint);
void vnFree(void *ptr);
void *vnRealloc(void *ptr, size_t newSize, VnUInt32 hint);
void *vnCalloc(size_t count, size_t size, VnUInt32 hint);
void *vnFreeListAlloc(VnFreeList *list, VnUInt32 hint);
VnFreeList *vnFreeListFree(VnFreeList *list, void *entry);
