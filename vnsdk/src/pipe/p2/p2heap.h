// The packet heap: super blocks of 32-byte-headed blocks with a table of the
// free ones.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VxHeapFreeBlock;

// 32 bytes in front of every block.
struct VxHeapBlockHeader
{
    VxHeapBlockHeader *prev;
    VxHeapBlockHeader *next;
    VnUInt32 size;                // data bytes
    VxHeapFreeBlock *freeEntry;   // null while the block is in use
};
static_assert(sizeof(VxHeapBlockHeader) == 32, "block headers are 32 bytes");

struct VxHeapFreeBlock
{
    VnUInt32 size;
    VxHeapBlockHeader *ptr;
};

struct VxHeapSuperBlockHeader
{
    VxHeapSuperBlockHeader *next;
    VxHeapBlockHeader *first;  // the dummy used header at the start of the area
    VnUInt32 size;             // bytes of the area
};

struct VxHeap
{
    VnUInt32 superBlockSize;
    VxHeapSuperBlockHeader *head;
    VxHeapBlockHeader *headBlock;
    VxHeapFreeBlock *freeBlocks;
    VnUInt32 entriesAlloced;
    VnUInt32 entriesUsed;
    VnBool dirty;
};

VxHeap *VxHeapCreate(VnUInt32 size);
void VxHeapDestroy(VxHeap *heap);
VnBool VxHeapClear(VxHeap *heap);
// First free block large enough, split; marks the heap dirty. Null when the
// heap cannot grow.
void *VxHeapAlloc(VxHeap *heap, VnUInt32 size);
void VxHeapFree(VxHeap *heap, void *block);
VxHeap *VxHeapGetGlobalHeap();
