// Basic types and the intrusive circular list shared by every engine module.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int8_t VnInt8;
typedef uint8_t VnUInt8;
typedef int16_t VnInt16;
typedef uint16_t VnUInt16;
typedef int32_t VnInt32;
typedef uint32_t VnUInt32;
typedef int64_t VnInt64;
typedef uint64_t VnUInt64;
typedef float VnReal;
typedef VnInt32 VnBool;
typedef char VnChar;

// Records that hold pointers are aligned to this inside free lists and
// plug-in blocks (the program is 64-bit).
constexpr VnUInt32 vnPOINTERALIGN = alignof(void *);

// Link of a circular doubly linked list; a list head is a link whose next and
// previous point at itself when the list is empty.
struct VnLLLink
{
    VnLLLink *next;
    VnLLLink *prev;
};

struct VnLinkList
{
    VnLLLink link;
};

inline void vnLLLinkInitialize(VnLLLink *link) { link->next = link->prev = nullptr; }
inline bool vnLLLinkAttached(const VnLLLink *link) { return link->next != nullptr; }

inline void vnLinkListInitialize(VnLinkList *list) { list->link.next = list->link.prev = &list->link; }
inline bool vnLinkListEmpty(const VnLinkList *list) { return list->link.next == &list->link; }
inline VnLLLink *vnLinkListGetFirstLLLink(VnLinkList *list) { return list->link.next; }
inline VnLLLink *vnLinkListGetLastLLLink(VnLinkList *list) { return list->link.prev; }
inline VnLLLink *vnLinkListGetTerminator(VnLinkList *list) { return &list->link; }

// Inserts at the head (the engine's lists visit the newest member first).
inline void vnLinkListAddLLLink(VnLinkList *list, VnLLLink *link)
{
    link->next = list->link.next;
    link->prev = &list->link;
    list->link.next->prev = link;
    list->link.next = link;
}

// Unlinks and leaves the link detached (next null).
inline void vnLLLinkDelete(VnLLLink *link)
{
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->next = link->prev = nullptr;
}

// The record that holds `link` as its member at byte offset `linkOffset`.
template <typename T>
inline T *vnLLLinkGetData(VnLLLink *link, size_t linkOffset)
{
    return reinterpret_cast<T *>(reinterpret_cast<char *>(link) - linkOffset);
}
