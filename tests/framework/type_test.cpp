/*
 * Checks run-time type records: each TypeInfo names a class, points at its parent's record and may
 * carry a function that makes an object. Constructing a record pushes it onto one global chain,
 * which the tests walk from GetTypeChainHead through `next`. A small family of classes defined
 * here gives ancestry of a known depth, and the framework's own records are checked beside it.
 * Since the chain is shared by the whole program, a test that changes it has to leave it as it was
 * found.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "framework/Button.h"
#include "framework/InteractionMode.h"
#include "framework/Manager.h"
#include "framework/Object.h"
#include "framework/base/List.h"
#include "framework/base/PtrArray.h"
#include "framework/base/Type.h"

namespace
{

// A three-level family of classes with records, as the game's classes have.
class Vehicle : public Type
{
  public:
    TypeInfo *GetType() const override { return GetStaticType(); }
    static TypeInfo *GetStaticType();
};
class Car : public Vehicle
{
  public:
    TypeInfo *GetType() const override { return GetStaticType(); }
    static TypeInfo *GetStaticType();
};
class Cop : public Car
{
  public:
    TypeInfo *GetType() const override { return GetStaticType(); }
    static TypeInfo *GetStaticType();
};
class Unrelated : public Type
{
  public:
    TypeInfo *GetType() const override { return GetStaticType(); }
    static TypeInfo *GetStaticType();
};

// The constructors link these records into the chain during static initialization. The middle
// argument is the create function, null here because nothing makes these classes by record. The
// parent argument is what IsA climbs.
TypeInfo g_vehicleRecord("VEHICLE", nullptr, Type::GetStaticType());
TypeInfo g_carRecord("CAR", nullptr, &g_vehicleRecord);
// The tag is free text and need not match the class name; GetType answers with this record, so its
// name is what callers see.
TypeInfo g_copRecord("ZANDORCOP", nullptr, &g_carRecord);
TypeInfo g_unrelatedRecord("OBJECT", nullptr, Type::GetStaticType());

// Defined after the records because it returns the address of one. The virtual GetType of each
// class forwards to its own version, so an object seen through a base pointer still gives its own
// record.
TypeInfo *Vehicle::GetStaticType()
{
    return &g_vehicleRecord;
}
TypeInfo *Car::GetStaticType()
{
    return &g_carRecord;
}
TypeInfo *Cop::GetStaticType()
{
    return &g_copRecord;
}
TypeInfo *Unrelated::GetStaticType()
{
    return &g_unrelatedRecord;
}

// Compares addresses, not names, so a different record with the same name does not count as a
// match.
bool InChain(const TypeInfo *record)
{
    for (const TypeInfo *at = GetTypeChainHead(); at; at = at->next)
        if (at == record)
            return true;
    return false;
}

} // namespace

// The result is a distance that starts at 1 for the record itself, which leaves 0 free to mean no
// relation: ZANDORCOP to CAR is 2, to VEHICLE 3, to Type 4. It can be used as a plain truth value
// too.
TEST(TypeInfo, IsACountsTheGenerationsUpToTheAncestor)
{
    const TypeInfo *cop = Cop::GetStaticType();
    EXPECT_EQ(cop->IsA(cop), 1u);
    EXPECT_EQ(cop->IsA(Car::GetStaticType()), 2u);
    EXPECT_EQ(cop->IsA(Vehicle::GetStaticType()), 3u);
    EXPECT_EQ(cop->IsA(Type::GetStaticType()), 4u);
    EXPECT_EQ(cop->IsA(Unrelated::GetStaticType()), 0u);
    EXPECT_EQ(Car::GetStaticType()->IsA(cop), 0u); // a parent is no descendant
    EXPECT_EQ(cop->IsA(nullptr), 0u);
    // The root has no parent: every other record is foreign to it.
    EXPECT_EQ(Type::GetStaticType()->IsA(Type::GetStaticType()), 1u);
    EXPECT_EQ(Type::GetStaticType()->IsA(cop), 0u);
    EXPECT_EQ(Type::GetStaticType()->IsA(List::GetStaticType()), 0u);
}

TEST(TypeInfo, StaticRecordsAreChainedBeforeMain)
{
    for (const TypeInfo *r :
         {Type::GetStaticType(), TypeRef::GetStaticType(), List::GetStaticType(),
          Cop::GetStaticType(), Unrelated::GetStaticType()})
        EXPECT_TRUE(InChain(r)) << r->name;
    EXPECT_EQ(Type::GetStaticType()->parent, nullptr);
    EXPECT_EQ(List::GetStaticType()->parent, Type::GetStaticType());
    EXPECT_EQ(TypeRef::GetStaticType()->parent, Type::GetStaticType());
}

TEST(TypeInfo, GetTypeAnswersTheClassTagThroughTheBase)
{
    // The last object has no record of its own and inherits the one of its base, so its expected
    // tag is Type.
    std::unique_ptr<Type> objects[] = {std::make_unique<Type>(), std::make_unique<TypeRef>(),
                                       std::make_unique<List>(), std::make_unique<Cop>(),
                                       std::make_unique<PtrArray<void *>>()};
    const char *tags[] = {"Type", "TypeRef", "List", "ZANDORCOP", "Type"};
    for (size_t i = 0; i < std::size(objects); ++i)
        EXPECT_STREQ(objects[i]->GetType()->name, tags[i]);
    EXPECT_EQ(objects[3]->IsA(Vehicle::GetStaticType()), 3u);
}

TEST(TypeInfo, CreateFunctionsMakeObjectsOfTheirClass)
{
    for (TypeInfo *r : {Type::GetStaticType(), TypeRef::GetStaticType(), List::GetStaticType()})
    {
        ASSERT_NE(r->create, nullptr) << r->name;
        // The caller owns what a create function returns; the unique_ptr deletes it through the
        // base class.
        std::unique_ptr<Type> made(r->create());
        EXPECT_EQ(made->GetType(), r);
    }
    EXPECT_EQ(Car::GetStaticType()->create, nullptr);
}

// Walks from the head and returns the first match, or null. Names need not be unique:
// g_unrelatedRecord is also called OBJECT, so where a name is shared, the record nearest the head
// is the one found.
const TypeInfo *FindRecord(const char *name)
{
    for (const TypeInfo *r = GetTypeChainHead(); r; r = r->next)
        if (std::strcmp(r->name, name) == 0)
            return r;
    return nullptr;
}

TEST(TypeInfo, TheFrameworksRecordsCarryACreateFunctionOnlyWhereTheyMakeAnEmptyObject)
{
    // Taking the records' classes in links their sources.
    ASSERT_NE(Button::GetStaticType(), nullptr);
    ASSERT_NE(InteractionMode::GetStaticType(), nullptr);
    ASSERT_NE(MANAGER::GetStaticType(), nullptr);
    ASSERT_NE(OBJECT::GetStaticType(), nullptr);
    struct Case
    {
        const char *name;
        bool creates;
    } cases[] = {
        {"Type", true},         {"TypeRef", true},         {"List", true},
        {"ButtonList", true},   {"InteractionModeList", true}, {"InteractionModeChild", true},
        {"Button", false},      {"TButton", false},        {"OldSlider", false},
        {"Slider", false},      {"TSlider", false},        {"InteractionMode", false},
        {"MANAGER", false},     {"OBJECT", false},
    };
    for (const Case &c : cases)
    {
        const TypeInfo *r = FindRecord(c.name);
        ASSERT_NE(r, nullptr) << c.name;
        // Records without a create function end their turn here, before the call below could go
        // through a null pointer.
        if (!c.creates)
        {
            EXPECT_EQ(r->create, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(r->create, nullptr) << c.name;
        std::unique_ptr<Type> made(r->create());
        ASSERT_NE(made, nullptr) << c.name;
        // Comparing the record's address catches a create function attached to the wrong class,
        // which would still return a valid object.
        EXPECT_EQ(made->GetType(), r) << c.name;
    }
}

TEST(TypeInfo, RegistrationPushesAtTheHeadAndUnregistrationUnlinks)
{
    // The chain now runs second, first, then the older records. Both live on the stack, so both
    // are unregistered before the test ends; otherwise the chain would point at dead memory.
    TypeInfo first("First", nullptr, Type::GetStaticType());
    TypeInfo second("Second", nullptr, Type::GetStaticType());
    ASSERT_EQ(GetTypeChainHead(), &second);
    EXPECT_EQ(second.next, &first);

    // Unlinking from the middle: the predecessor skips the record.
    TypeInfo *const afterFirst = first.next;
    first.Unregister();
    EXPECT_EQ(second.next, afterFirst);
    EXPECT_FALSE(InChain(&first));
    first.Unregister(); // a second time changes nothing
    EXPECT_EQ(GetTypeChainHead(), &second);
    EXPECT_EQ(second.next, afterFirst);

    // Unlinking the head: the next record becomes the head.
    second.Unregister();
    EXPECT_EQ(GetTypeChainHead(), afterFirst);
    // Repeating it on a record that is no longer linked must not move the head a second time.
    second.Unregister();
    EXPECT_EQ(GetTypeChainHead(), afterFirst);
}

TEST(TypeInfo, UnregisteringTheLastRecordEndsTheChainAtItsPredecessor)
{
    TypeInfo *before = nullptr;
    TypeInfo *last = GetTypeChainHead();
    // Stops with `last` at the record whose `next` is null and `before` one step behind it. The
    // assert after the loop makes sure there are at least two records.
    while (last->next)
    {
        before = last;
        last = last->next;
    }
    ASSERT_NE(before, nullptr);
    last->Unregister();
    EXPECT_EQ(before->next, nullptr);
    // Linked back by hand at the tail, which restores the old order; registering pushes at the
    // head.
    before->next = last; // put the program's own record back
}
