/*
 * Keeps the program's class records on one singly linked chain and measures how far one class
 * descends from another. Constructing a TypeInfo pushes it at the head, destroying it unlinks it,
 * and neither takes a lock. Ancestry follows the parent pointers alone, so it works even for a
 * record already off the chain.
 */
#include "framework/base/Type.h"

namespace
{

// Constant-initialised, so records built by other units' static initialisers
// find it ready whatever the order of the units.
TypeInfo *g_typeChainHead = nullptr;

Type *CreateType()
{
    return new Type();
}

TypeInfo g_typeRecord("Type", CreateType, nullptr);

} // namespace

TypeInfo::TypeInfo(const char *name, TypeCreateFunc create, TypeInfo *parent)
    : next(g_typeChainHead), create(create), name(name), parent(parent)
{
    g_typeChainHead = this;
}

TypeInfo::~TypeInfo()
{
    Unregister();
}

void TypeInfo::Unregister()
{
    if (g_typeChainHead == this)
    {
        g_typeChainHead = next;
        next = nullptr;
        return;
    }
    for (TypeInfo *at = g_typeChainHead; at; at = at->next)
    {
        if (at->next == this)
        {
            at->next = next;
            next = nullptr;
            return;
        }
    }
}

unsigned TypeInfo::IsA(const TypeInfo *other) const
{
    unsigned depth = 1;
    for (const TypeInfo *at = this; at; at = at->parent, ++depth)
        if (at == other)
            return depth;
    return 0;
}

TypeInfo *GetTypeChainHead()
{
    return g_typeChainHead;
}

Type::~Type() = default;

TypeInfo *Type::GetType() const
{
    return GetStaticType();
}

TypeInfo *Type::GetStaticType()
{
    return &g_typeRecord;
}

unsigned Type::IsA(const TypeInfo *other) const
{
    // GetType is virtual, so the depth is counted from the object's own class.
    return GetType()->IsA(other);
}
