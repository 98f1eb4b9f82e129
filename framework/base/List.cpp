/*
 * Keeps Type objects in a singly linked chain whose nodes each record whether they own their item.
 * The add and insert calls filter the item, make a node and pass it to LinkAt; the removing calls
 * go through UnlinkNode. These two helpers keep head, tail, count and the cursor in step, so a
 * change to the chain made elsewhere must do the same. GetAt moves the cursor, which means that
 * even a lookup changes the list's state.
 */
#include "framework/base/List.h"

#include <new>

namespace
{

Type *CreateTypeRef()
{
    return new TypeRef();
}

Type *CreateList()
{
    return new List();
}

TypeInfo g_typeRefRecord("TypeRef", CreateTypeRef, Type::GetStaticType());
TypeInfo g_listRecord("List", CreateList, Type::GetStaticType());

int32_t ClampIndex(int32_t index, int32_t last)
{
    if (index < 0)
        return 0;
    return index > last ? last : index;
}

} // namespace

// ---- TypeRef ---------------------------------------------------------------

TypeRef::TypeRef(Type *item, int32_t owned) : item(item), owned(owned) {}

TypeRef::~TypeRef()
{
    if (owned && item)
        delete item;
}

TypeInfo *TypeRef::GetType() const
{
    return GetStaticType();
}

TypeInfo *TypeRef::GetStaticType()
{
    return &g_typeRefRecord;
}

void TypeRef::Begin(const List &list)
{
    owned = 0;
    item = list.head ? list.head->item : nullptr;
    next = list.head ? list.head->next : nullptr;
}

// next was fetched one node ahead, so the node that held the current item may be removed during a
// walk. Removing the node in next would leave the walker with a dangling pointer.
Type *TypeRef::Step()
{
    item = next ? next->item : nullptr;
    next = next ? next->next : nullptr;
    return item;
}

// ---- List ------------------------------------------------------------------

List::~List()
{
    // A virtual call from here could not reach an override in a derived class, since that part is
    // already destroyed; the qualified name makes this plain.
    List::RemoveAll();
}

TypeInfo *List::GetType() const
{
    return GetStaticType();
}

TypeInfo *List::GetStaticType()
{
    return &g_listRecord;
}

int List::Accept(const TypeInfo *type) const
{
    (void)type;
    return 1;
}

namespace
{

// Links an already made node at 0..count (the caller has checked the index).
void LinkAt(List &list, TypeRef *node, int32_t index)
{
    // A node put in at or before the cursor pushes the cursor's node one place on, so its index
    // follows. With no cursor the index is -1 and the test can't hold.
    if (index <= list.cursorIndex)
        ++list.cursorIndex;
    if (index == 0)
    {
        node->next = list.head;
        list.head = node;
        if (!list.tail)
            list.tail = node;
    }
    else if (index == list.count)
    {
        list.tail->next = node;
        list.tail = node;
    }
    else
    {
        TypeRef *before = list.head;
        for (int32_t i = 0; i < index - 1; ++i)
            before = before->next;
        node->next = before->next;
        before->next = node;
        if (before == list.tail)
            list.tail = node;
    }
    ++list.count;
}

} // namespace

int List::AddOwned(Type *item)
{
    if (!item || !Accept(item->GetType()))
        return 0;
    TypeRef *node = new (std::nothrow) TypeRef(item, 1);
    if (!node)
    {
        delete item; // ownership was handed over with the call
        return 0;
    }
    LinkAt(*this, node, count);
    return 1;
}

int List::InsertOwned(Type *item, int32_t index)
{
    if (!item || index < 0 || index > count || !Accept(item->GetType()))
        return 0;
    TypeRef *node = new (std::nothrow) TypeRef(item, 1);
    if (!node)
    {
        delete item;
        return 0;
    }
    LinkAt(*this, node, index);
    return 1;
}

int List::Add(Type *item)
{
    if (!item || !Accept(item->GetType()))
        return 0;
    TypeRef *node = new (std::nothrow) TypeRef(item, 0);
    if (!node)
        return 0;
    LinkAt(*this, node, count);
    return 1;
}

int List::Insert(Type *item, int32_t index)
{
    if (!item || !Accept(item->GetType()))
        return 0;
    TypeRef *node = new (std::nothrow) TypeRef(item, 0);
    if (!node)
        return 0;
    LinkAt(*this, node, ClampIndex(index, count));
    return 1;
}

TypeRef *List::UnlinkNode(int32_t index)
{
    if (count == 0 || !head)
        return nullptr;
    index = ClampIndex(index, count - 1);
    // The cursor is mended while the leaving node is still linked, as its next pointer is needed.
    // With the cursor at 2 in a list of five, unlinking 0 makes it 1; unlinking 2 moves it to the
    // following node, which then has index 2. If the tail leaves under the cursor, the cursor is
    // dropped.
    if (index < cursorIndex)
    {
        --cursorIndex;
    }
    else if (index == cursorIndex)
    {
        cursorNode = cursorNode ? cursorNode->next : nullptr;
        if (!cursorNode)
            cursorIndex = -1;
    }
    TypeRef *node;
    if (index == 0)
    {
        node = head;
        head = node->next;
        if (!head)
            tail = nullptr;
    }
    else
    {
        TypeRef *before = head;
        for (int32_t i = 0; i < index - 1 && before; ++i)
            before = before->next;
        if (!before || !before->next)
            return nullptr;
        node = before->next;
        before->next = node->next;
        if (node == tail)
            tail = before;
    }
    --count;
    node->next = nullptr;
    return node;
}

int List::DeleteAt(int32_t index)
{
    if (index < 0 || index >= count)
        return 0;
    TypeRef *node = UnlinkNode(index);
    if (!node)
        return 0;
    // The node is already out of the chain, so an owned item's destructor runs while the list is
    // consistent.
    delete node;
    return 1;
}

Type *List::DetachAt(int32_t index)
{
    TypeRef *node = UnlinkNode(index);
    if (!node)
        return nullptr;
    Type *item = node->item;
    // Without this the node's destructor would delete an owned item that is about to be returned.
    node->owned = 0;
    delete node;
    return item;
}

void List::RemoveAll()
{
    while (count != 0)
    {
        if (!DeleteAt(0))
            break;
    }
    head = nullptr;
    count = 0;
    tail = nullptr;
    cursorNode = nullptr;
    cursorIndex = -1;
}

Type *List::GetAt(int32_t index)
{
    if (count == 0 || !head)
        return nullptr;
    index = ClampIndex(index, count - 1);
    // The chain can't be walked backwards, so a smaller index restarts at the head. After
    // GetAt(3), GetAt(4) takes one step, while GetAt(2) takes two from the head.
    if (cursorIndex < 0 || !cursorNode || index < cursorIndex)
    {
        cursorNode = head;
        cursorIndex = 0;
    }
    while (cursorIndex < index && cursorNode->next)
    {
        cursorNode = cursorNode->next;
        ++cursorIndex;
    }
    return cursorNode->item;
}

int32_t List::IndexOf(Type *item)
{
    if (!item || !Accept(item->GetType()))
        return -1;
    int32_t index = 0;
    for (TypeRef *at = head; at; at = at->next, ++index)
        if (at->item == item)
            return index;
    return -1;
}

void List::TakeOver(List &other)
{
    // Taking over itself would destroy the very nodes that are to be moved.
    if (&other == this)
        return;
    RemoveAll();
    // The nodes move as they are, with their ownership flags, and Accept is not asked about their
    // items. The other list must then be emptied, or both would destroy the same nodes.
    head = other.head;
    count = other.count;
    tail = other.tail;
    cursorNode = other.cursorNode;
    cursorIndex = other.cursorIndex;
    other.head = nullptr;
    other.count = 0;
    other.tail = nullptr;
    other.cursorNode = nullptr;
    other.cursorIndex = -1;
}
