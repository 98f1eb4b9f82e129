// The framework's singly linked list of Type objects (nodes are TypeRefs),
// with a per-node ownership flag, a class filter and a cursor that makes
// walking by increasing index linear.
#pragma once

#include <cstdint>

#include "framework/base/Type.h"

class List;

// A list node; also serves as a typed-walk cursor over a List (Begin/Step).
class TypeRef : public Type
{
  public:
    Type *item = nullptr;    // the object held
    TypeRef *next = nullptr; // following node, null at the tail
    int32_t owned = 0;       // nonzero: destroying the node deletes the item

    TypeRef() = default;
    TypeRef(Type *item, int32_t owned);
    ~TypeRef() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    TypeRef(const TypeRef &) = delete;
    TypeRef &operator=(const TypeRef &) = delete;

    // Cursor use (owned stays 0): item = first item, next = second node.
    void Begin(const List &list);
    // Moves on: item = the item of the node in next, next one node further.
    // Returns the new item; null ends the walk.
    Type *Step();
};

class List : public Type
{
  public:
    TypeRef *head = nullptr;
    int32_t count = 0;
    TypeRef *tail = nullptr;
    TypeRef *cursorNode = nullptr; // node last reached by GetAt
    int32_t cursorIndex = -1;      // -1 when there is no cursor

    List() = default;
    ~List() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    List(const List &) = delete;
    List &operator=(const List &) = delete;

    // Nonzero to accept items of the class; List accepts every class.
    virtual int Accept(const TypeInfo *type) const;
    // Appends a node that owns the item. 1 / 0 (a null or refused item is
    // left with the caller; when the node cannot be made the item is deleted).
    virtual int AddOwned(Type *item);
    // Inserts an owning node at 0..count. 1 / 0 (as AddOwned).
    virtual int InsertOwned(Type *item, int32_t index);
    // Removes and destroys the node (and an owned item). 1 / 0.
    virtual int DeleteAt(int32_t index);
    // Removes the node (index clamped) and returns its item alive.
    virtual Type *DetachAt(int32_t index);
    // Destroys every node.
    virtual void RemoveAll();
    // Appends a node that does not own the item. 1 / 0.
    virtual int Add(Type *item);
    // Inserts a non-owning node; the index is clamped to 0..count. 1 / 0.
    virtual int Insert(Type *item, int32_t index);
    // Takes the node (index clamped) out of the chain and returns it, not
    // destroyed; null on an empty list.
    virtual TypeRef *UnlinkNode(int32_t index);
    // Item at the index clamped to 0..count-1; null on an empty list.
    virtual Type *GetAt(int32_t index);
    // Index of the first node holding the item, or -1.
    virtual int32_t IndexOf(Type *item);
    // Empties this list and moves the other's nodes into it.
    virtual void TakeOver(List &other);

    int32_t GetCount() const { return count; }
};
