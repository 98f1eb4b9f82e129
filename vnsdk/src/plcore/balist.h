// Growable array lists: contiguous entries addressed by index, only growing.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VnSList
{
    VnUInt8 *listEntries;
    VnInt32 numElementsFilled;
    VnInt32 numElementsAlloced;
    size_t entrySize;
};

VnSList *_vnSListCreate(VnInt32 entrySize, VnUInt32 hint);
void *_vnSListGetNewEntry(VnSList *list, VnUInt32 hint);
void *_vnSListGetNewEntries(VnSList *list, VnInt32 n, VnUInt32 hint);
void _vnSListEmpty(VnSList *list);
void *_vnSListGetArray(VnSList *list);
VnInt32 _vnSListGetNumEntries(const VnSList *list);
void *_vnSListGetEntry(VnSList *list, VnUInt32 index);
// Hands the storage to the caller and frees the header; null (and nothing
// left allocated) for an empty list.
void *_vnSListToArray(VnSList *list);
VnInt32 _vnSListDestroy(VnSList *list);
