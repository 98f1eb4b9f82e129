// The block heap inside the resource arena: 32-byte aligned blocks that tile
// the arena in address order, first fit from the first free block.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VnResHeap;

// 32-byte block header in front of every block's data.
struct VnResHeapBlockHeader
{
    VnResHeap *heap;
    VnResHeapBlockHeader *next;
    VnResHeapBlockHeader *prev;
    VnUInt32 size;     // data bytes, a multiple of 32
    VnUInt32 flags;    // bit 0 used
};
static_assert(sizeof(VnResHeapBlockHeader) <= 32, "block header must fit 32 bytes");

constexpr VnUInt32 vnRESHEAPBLOCKHEADER = 32;
constexpr VnUInt32 vnRESHEAPBLOCKUSED = 0x1;

// Control record at the start of the arena.
struct VnResHeap
{
    VnResHeapBlockHeader *first;
    VnResHeapBlockHeader *firstFree;
};

VnInt32 _vnResHeapInit(void *heap, VnUInt32 size);
void *_vnResHeapAlloc(void *heap, VnUInt32 size);
void _vnResHeapFree(void *data);
void _vnResHeapSplitBlock(VnResHeapBlockHeader *block, VnUInt32 size);
// The heap's close: nothing to release.
VnInt32 _vnResHeapClose(void *heap);
