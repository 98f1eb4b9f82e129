// Growable array lists.
#include "vnsdk/src/plcore/balist.h"

#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamemory.h"

namespace
{
// Keeps fixed-size entries in one block that is reallocated as entries are added. Adding returns a
// pointer to room the caller fills, and the entry counts as filled at once. A later addition may
// move the block, so entry pointers held across it must be fetched again by index. A list ends
// either in _vnSListDestroy, which frees everything, or in _vnSListToArray, which passes the block
// on.
constexpr VnInt32 kInitialCapacity = 20;

bool Grow(VnSList *list, VnInt32 newCapacity, VnUInt32 hint)
{
    const size_t bytes = static_cast<size_t>(newCapacity) * list->entrySize;
    void *storage = vnRealloc(list->listEntries, bytes, hint);
    // The list's fields change only after this test, so a failed growth keeps its old pointer and
    // capacity.
    if (!storage)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, bytes));
        return false;
    }
    list->listEntries = static_cast<VnUInt8 *>(storage);
    list->numElementsAlloced = newCapacity;
    return true;
}
} // namespace

VnSList *_vnSListCreate(VnInt32 entrySize, VnUInt32 hint)
{
    VnSList *list = static_cast<VnSList *>(vnMalloc(sizeof(VnSList), vnMEMHINTOBJECT));
    if (!list)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, sizeof(VnSList)));
        return nullptr;
    }
    list->entrySize = entrySize > 0 ? static_cast<size_t>(entrySize) : 1;
    const size_t bytes = kInitialCapacity * list->entrySize;
    list->listEntries = static_cast<VnUInt8 *>(vnMalloc(bytes, hint | vnMEMHINTREALLOC));
    if (!list->listEntries)
    {
        vnFree(list);
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, bytes));
        return nullptr;
    }
    list->numElementsFilled = 0;
    list->numElementsAlloced = kInitialCapacity;
    return list;
}

void *_vnSListGetNewEntry(VnSList *list, VnUInt32 hint)
{
    // Capacity rises by a quarter: 20, 25, 31, 38. This relies on a capacity of at least 4, as a
    // quarter of less rounds down to 0.
    if (list->numElementsFilled >= list->numElementsAlloced &&
        !Grow(list, list->numElementsAlloced + list->numElementsAlloced / 4, hint))
        return nullptr;
    return list->listEntries + static_cast<size_t>(list->numElementsFilled++) * list->entrySize;
}

void *_vnSListGetNewEntries(VnSList *list, VnInt32 n, VnUInt32 hint)
{
    if (n <= 0)
        return nullptr;
    // Adding n on top of the quarter makes one growth enough: 18 filled of 20 and 10 wanted give
    // 20 + 5 + 10 = 35.
    if (list->numElementsFilled + n >= list->numElementsAlloced &&
        !Grow(list, list->numElementsAlloced + list->numElementsAlloced / 4 + n, hint))
        return nullptr;
    void *first = list->listEntries + static_cast<size_t>(list->numElementsFilled) * list->entrySize;
    list->numElementsFilled += n;
    return first;
}

// The block and its capacity stay, so refilling allocates nothing until that capacity is used up.
void _vnSListEmpty(VnSList *list) { list->numElementsFilled = 0; }

void *_vnSListGetArray(VnSList *list) { return list->numElementsFilled ? list->listEntries : nullptr; }

VnInt32 _vnSListGetNumEntries(const VnSList *list) { return list->numElementsFilled; }

// The index is not checked; it must be below numElementsFilled.
void *_vnSListGetEntry(VnSList *list, VnUInt32 index) { return list->listEntries + index * list->entrySize; }

void *_vnSListToArray(VnSList *list)
{
    void *storage = list->listEntries;
    if (list->numElementsFilled == 0)
    {
        vnFree(storage);
        storage = nullptr;
    }
    vnFree(list);
    return storage;
}

VnInt32 _vnSListDestroy(VnSList *list)
{
    if (list->listEntries && list->numElementsAlloced)
        vnFree(list->listEntries);
    vnFree(list);
    return 1;
}
