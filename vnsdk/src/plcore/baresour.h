// The resource arena: instanced data in one fixed-size arena, evicted least
// recently used first when full.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

constexpr VnUInt32 vnIDRESOURCESMODULE = 0x40B;

struct VnResEntry;
typedef void (*VnResEntryDestroyNotify)(VnResEntry *entry);

// Header directly followed by the entry's data.
struct VnResEntry
{
    VnLLLink link;           // next null for an entry in no list
    VnInt32 size;            // bytes of data after the header
    void *owner;
    VnResEntry **ownerRef;   // cleared when the entry is freed or evicted
    VnResEntryDestroyNotify destroyNotify;
};

// Data of an entry: directly after its header.
inline void *VnResEntryGetData(VnResEntry *entry) { return entry + 1; }

// The module block in the engine instance.
struct VnResourcesGlobals
{
    VnUInt32 resArenaSize;
    void *memHeap;
    VnLinkList entriesA;
    VnLinkList entriesB;
    VnLinkList *freeEntries;   // the older list
    VnLinkList *usedEntries;   // the current list
};

VnResEntry *VnResourcesAllocateResEntry(void *owner, VnResEntry **ownerRef, VnInt32 size,
                                        VnResEntryDestroyNotify destroyNotify);
VnBool VnResourcesFreeResEntry(VnResEntry *entry);
void VnResourcesUseResEntry(VnResEntry *entry);
void _vnResourcesNextFrame();
VnBool VnResourcesEmptyArena();
VnUInt32 VnResourcesGetArenaSize();

void *_vnResourcesModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnResourcesModuleClose(void *instance, VnInt32 offset, VnInt32 size);
VnInt32 _vnResourcesModuleGetOpenCount();
