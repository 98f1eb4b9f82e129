// The resource arena: entries in two lists (current frame, older frames);
// the oldest unused entries are evicted first when the heap is full.
#include "vnsdk/src/plcore/baresour.h"
#include "vnsdk/src/bamodules.h"

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/src/plcore/resmem.h"

namespace
{
// Both are set at the end of a successful open. Closing lowers only the count, so a stale offset
// is harmless while the count is zero.
VnInt32 moduleOffset = -1;
VnInt32 moduleOpenCount = 0;

VnResourcesGlobals *Globals()
{
    if (moduleOpenCount <= 0 || moduleOffset < 0)
        return nullptr;
    return VnEngineGetModuleData<VnResourcesGlobals>(moduleOffset);
}

VnResEntry *EntryOf(VnLLLink *link) { return vnLLLinkGetData<VnResEntry>(link, offsetof(VnResEntry, link)); }

// Callback, owner's pointer cleared, block back to the heap (or vnFree for an
// entry in no list).
void Release(VnResEntry *entry)
{
    // The callback runs first, while the entry's data and the owner's pointer are still intact.
    if (entry->destroyNotify)
        entry->destroyNotify(entry);
    if (entry->ownerRef)
        *entry->ownerRef = nullptr;
    // Only the link tells where the block came from, so it is tested before anything is unlinked.
    if (!vnLLLinkAttached(&entry->link))
    {
        vnFree(entry);
        return;
    }
    // The link lies inside the block, so it must leave its list before the heap takes the block
    // back.
    vnLLLinkDelete(&entry->link);
    _vnResHeapFree(entry);
}

bool EvictOne(VnResourcesGlobals *g)
{
    // Entries of the current frame are touched only when no older ones remain. The tail goes
    // first, because a frame change puts older entries there.
    VnLinkList *from = !vnLinkListEmpty(g->freeEntries) ? g->freeEntries : g->usedEntries;
    if (vnLinkListEmpty(from))
        return false;
    Release(EntryOf(vnLinkListGetLastLLLink(from)));
    return true;
}

void EmptyList(VnLinkList *list)
{
    while (!vnLinkListEmpty(list))
        Release(EntryOf(vnLinkListGetFirstLLLink(list)));
}

void Fail(VnResEntry **ownerRef)
{
    _vnErrorRecord(vnIDCORE, _vnerror(vnERRORARENAFULL));
    if (ownerRef)
        *ownerRef = nullptr;
}
} // namespace

VnResEntry *VnResourcesAllocateResEntry(void *owner, VnResEntry **ownerRef, VnInt32 size,
                                        VnResEntryDestroyNotify destroyNotify)
{
    VnResourcesGlobals *g = Globals();
    // The sum is taken in 64 bits so that it cannot wrap, and a negative size is refused before it
    // is converted. An arena of size 0 has no heap, so every request fails here.
    if (!g || !g->memHeap || size < 0 || VnUInt64(size) + sizeof(VnResEntry) > 0xFFFFFFFFu)
    {
        Fail(ownerRef);
        return nullptr;
    }
    const VnUInt32 bytes = static_cast<VnUInt32>(size + sizeof(VnResEntry));
    // Each failed attempt evicts one entry and tries again, so a request larger than the arena
    // empties it before failing.
    for (;;)
    {
        void *mem = _vnResHeapAlloc(g->memHeap, bytes);
        if (mem)
        {
            VnResEntry *entry = static_cast<VnResEntry *>(mem);
            vnLinkListAddLLLink(g->usedEntries, &entry->link);
            entry->size = size;
            entry->owner = owner;
            entry->ownerRef = ownerRef;
            entry->destroyNotify = destroyNotify;
            // Written after the evictions, which may have cleared this same pointer. It must stay
            // valid as long as the entry lives, since the release writes through it.
            if (ownerRef)
                *ownerRef = entry;
            return entry;
        }
        if (!EvictOne(g))
        {
            Fail(ownerRef);
            return nullptr;
        }
    }
}

VnBool VnResourcesFreeResEntry(VnResEntry *entry)
{
    Release(entry);
    return 1;
}

void VnResourcesUseResEntry(VnResEntry *entry)
{
    VnResourcesGlobals *g = Globals();
    // An entry in no list stays out: once linked, it would be released to the arena's heap instead
    // of through vnFree.
    if (!g || !vnLLLinkAttached(&entry->link))
        return;
    vnLLLinkDelete(&entry->link);
    vnLinkListAddLLLink(g->usedEntries, &entry->link);
}

// Merges both lists and swaps their roles. With C, B current and A older, the older list becomes
// C, B, A and the current one starts empty.
void _vnResourcesNextFrame()
{
    VnResourcesGlobals *g = Globals();
    if (!g)
        return;
    VnLinkList *current = g->usedEntries;
    VnLinkList *older = g->freeEntries;
    // Older entries go behind the current ones.
    if (!vnLinkListEmpty(older))
    {
        VnLLLink *first = older->link.next;
        VnLLLink *last = older->link.prev;
        first->prev = current->link.prev;
        current->link.prev->next = first;
        last->next = &current->link;
        current->link.prev = last;
        // The emptied head still points at the moved entries and must be reset before it serves as
        // the current list.
        vnLinkListInitialize(older);
    }
    g->freeEntries = current;
    g->usedEntries = older;
}

VnBool VnResourcesEmptyArena()
{
    VnResourcesGlobals *g = Globals();
    if (!g)
        return 1;
    EmptyList(g->usedEntries);
    EmptyList(g->freeEntries);
    return 1;
}

VnUInt32 VnResourcesGetArenaSize()
{
    VnResourcesGlobals *g = Globals();
    // While the module is closed, this is the size the next open would take.
    return g ? g->resArenaSize : vnInstance->resArenaInitSize;
}

VnInt32 _vnResourcesModuleGetBlockSize() { return static_cast<VnInt32>(sizeof(VnResourcesGlobals)); }

void *_vnResourcesModuleOpen(void *instance, VnInt32 offset, VnInt32 /*size*/)
{
    VnResourcesGlobals *g = reinterpret_cast<VnResourcesGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
    g->resArenaSize = static_cast<VnEngineInstance *>(instance)->resArenaInitSize;
    g->memHeap = nullptr;
    vnLinkListInitialize(&g->entriesA);
    vnLinkListInitialize(&g->entriesB);
    // These point into the module block itself, so the block must not be moved while open.
    g->usedEntries = &g->entriesA;
    g->freeEntries = &g->entriesB;
    if (g->resArenaSize)
    {
        g->memHeap = vnMalloc(g->resArenaSize, 0x4040B);
        if (!g->memHeap)
        {
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, g->resArenaSize));
            return nullptr;
        }
        if (!_vnResHeapInit(g->memHeap, g->resArenaSize))
        {
            vnFree(g->memHeap);
            g->memHeap = nullptr;
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORARENAFULL));
            return nullptr;
        }
    }
    // Set last, so that a failed open leaves the module closed to the other calls.
    moduleOffset = offset;
    ++moduleOpenCount;
    return instance;
}

void *_vnResourcesModuleClose(void *instance, VnInt32 offset, VnInt32 /*size*/)
{
    VnResourcesGlobals *g = reinterpret_cast<VnResourcesGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
    // Must come before the count drops, or the lists could no longer be reached, and before the
    // heap holding the entries is closed.
    VnResourcesEmptyArena();
    if (g->memHeap)
    {
        _vnResHeapClose(g->memHeap);
        vnFree(g->memHeap);
        g->memHeap = nullptr;
    }
    if (moduleOpenCount > 0)
        --moduleOpenCount;
    return instance;
}

VnInt32 _vnResourcesModuleGetOpenCount() { return moduleOpenCount; }
