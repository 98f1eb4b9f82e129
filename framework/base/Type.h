// Run-time class records. Every class derived from Type owns one static
// TypeInfo naming it by its tag and pointing at its parent's record; all
// records are chained from one program-wide head.
#pragma once

class Type;

// Makes a default-constructed object of the record's class.
typedef Type *(*TypeCreateFunc)();

struct TypeInfo
{
    TypeInfo *next;        // record registered before this one; null at the end
    TypeCreateFunc create; // null for most classes
    const char *name;      // the class tag
    TypeInfo *parent;      // base class's record; null only for Type

    // Stores the values and pushes the record at the head of the chain.
    TypeInfo(const char *name, TypeCreateFunc create, TypeInfo *parent);
    // Unlinks the record (see Unregister).
    ~TypeInfo();
    TypeInfo(const TypeInfo &) = delete;
    TypeInfo &operator=(const TypeInfo &) = delete;

    // Takes the record out of the chain; a record not in the chain changes
    // nothing.
    void Unregister();

    // 1 when `other` is this record, 2 for the parent, 3 for the grandparent
    // and so on; 0 when `other` is no ancestor.
    unsigned IsA(const TypeInfo *other) const;
};

// Head of the chain of every registered record (last registered first).
TypeInfo *GetTypeChainHead();

// Root class of the framework. Every class with a record keeps the destructor
// and GetType as its first two virtual operations, in this order.
class Type
{
  public:
    Type() = default;
    virtual ~Type();
    virtual TypeInfo *GetType() const;

    static TypeInfo *GetStaticType();
    // Shorthand for GetType()->IsA(other).
    unsigned IsA(const TypeInfo *other) const;
};
