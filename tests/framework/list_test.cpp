/*
 * Exercises a linked list whose nodes may or may not own their items, and which remembers a
 * cursor: the node last looked up, with its index. Tests drive the list through its public calls,
 * then hand it to a consistency walk that compares head, tail, count and cursor with the real
 * chain. Ownership is checked by counting living items, a counter the fixture resets before a test
 * and expects back at zero after it. Looking up an item moves the cursor, so checks on the cursor
 * have to come before reads by index.
 */
#include <gtest/gtest.h>

#include "framework/base/List.h"

namespace
{

// An item that counts how many of its kind are alive.
class Item : public Type
{
  public:
    // Shared by all items, so an item the list fails to delete, or one deleted twice, leaves a
    // wrong total at the end of the test.
    static int alive;
    int id;
    explicit Item(int id = 0) : id(id) { ++alive; }
    ~Item() override { --alive; }
};
int Item::alive = 0;

class Other : public Type
{
  public:
    TypeInfo *GetType() const override { return &record; }
    static TypeInfo record;
};
TypeInfo Other::record("Other", nullptr, Type::GetStaticType());

// Accepts only the root class: Other is refused.
class RootOnlyList : public List
{
  public:
    // Item does not override GetType, so it reports the root class and passes here, while Other
    // returns its own record and is refused.
    int Accept(const TypeInfo *type) const override { return type == Type::GetStaticType(); }
};

class ListTest : public ::testing::Test
{
  protected:
    void SetUp() override { Item::alive = 0; }
    // Runs after the test body's locals are gone, so lists and stack items have already been
    // destroyed when the count is checked.
    void TearDown() override { EXPECT_EQ(Item::alive, 0); }

    // Fills the list with owned items 0..n-1.
    static void Fill(List &list, int n)
    {
        // Items are appended, so in an empty list the id equals the index, which later
        // expectations rely on. A failed ASSERT leaves just this helper, not the calling test.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(list.AddOwned(new Item(i)), 1);
    }
    // Not a pure read: GetAt clamps the index and moves the cursor. The cast is unchecked, so the
    // list must hold nothing but Items.
    static int IdAt(List &list, int index) { return static_cast<Item *>(list.GetAt(index))->id; }
    // Walks the chain and checks count, head, tail and the cursor invariant.
    static void ExpectConsistent(const List &list)
    {
        int n = 0;
        const TypeRef *last = nullptr;
        for (const TypeRef *at = list.head; at; at = at->next, ++n)
        {
            last = at;
            // With no cursor the index is -1, which n never equals, so the comparison is skipped.
            if (n == list.cursorIndex)
            {
                EXPECT_EQ(at, list.cursorNode);
            }
        }
        EXPECT_EQ(n, list.count);
        EXPECT_EQ(last, list.tail);
        EXPECT_EQ(list.head == nullptr, list.count == 0);
        // The walk above would not notice an index past the end, since no node is met there, so
        // the range is checked separately.
        if (list.cursorIndex >= 0)
        {
            EXPECT_LT(list.cursorIndex, list.count);
            EXPECT_NE(list.cursorNode, nullptr);
        }
    }
};

} // namespace

TEST_F(ListTest, EmptyListAnswersNothing)
{
    List list;
    EXPECT_EQ(list.cursorIndex, -1);
    EXPECT_EQ(list.GetAt(0), nullptr);
    EXPECT_EQ(list.GetAt(-1), nullptr);
    EXPECT_EQ(list.DetachAt(0), nullptr);
    EXPECT_EQ(list.UnlinkNode(0), nullptr);
    EXPECT_EQ(list.DeleteAt(0), 0);
    EXPECT_EQ(list.Add(nullptr), 0);
    EXPECT_EQ(list.AddOwned(nullptr), 0);
    EXPECT_EQ(list.InsertOwned(nullptr, 0), 0);
    EXPECT_EQ(list.Insert(nullptr, 0), 0);
    EXPECT_EQ(list.IndexOf(nullptr), -1);
    ExpectConsistent(list);
}

TEST_F(ListTest, GetAtClampsTheIndex)
{
    List list;
    Fill(list, 3);
    struct Case
    {
        int index;
        int id;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 2}, {-3, 0}, {1, 1}, {0, 0}};
    // One list serves all cases, so a lookup begins with the cursor where the previous one left
    // it. The sequence goes forwards, past the end (5 gives the last node, 2), below zero (-3
    // gives 0) and back again.
    for (const Case &c : cases)
    {
        EXPECT_EQ(IdAt(list, c.index), c.id) << c.index;
        ExpectConsistent(list);
    }
}

TEST_F(ListTest, InsertPlacesNodesAndClampsOrRefusesIndices)
{
    List list;
    // These live on the stack, so they must go in through Insert, which leaves ownership with the
    // caller. InsertOwned would make the list delete them.
    Item one(1), two(2), three(3), four(4);
    ASSERT_EQ(list.Insert(&one, 0), 1); // empty list: a one-node list
    EXPECT_EQ(list.head, list.tail);
    ASSERT_EQ(list.Insert(&two, 99), 1);   // beyond the end appends
    ASSERT_EQ(list.Insert(&three, -4), 1); // below 0 goes in front
    ASSERT_EQ(list.Insert(&four, 2), 1);   // in the middle
    // Step by step the ids are 1, then 1 2, then 3 1 2, then 3 1 4 2.
    const int expected[] = {3, 1, 4, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(IdAt(list, i), expected[i]);
    EXPECT_EQ(list.tail->item, &two);
    ExpectConsistent(list);
    list.RemoveAll(); // not owned: the items live on
    EXPECT_EQ(Item::alive, 4);
    ExpectConsistent(list);
}

TEST_F(ListTest, InsertOwnedAcceptsZeroToCountOnly)
{
    List list;
    Fill(list, 2);
    Item *appended = new Item(7);
    ASSERT_EQ(list.InsertOwned(appended, 2), 1);
    EXPECT_EQ(list.tail->item, appended);
    // A stack item makes a wrongly accepted insert harmful as well as visible: the list would
    // delete it a second time.
    Item outside(8);
    EXPECT_EQ(list.InsertOwned(&outside, 4), 0); // count + 1: refused, item untouched
    EXPECT_EQ(list.InsertOwned(&outside, -1), 0);
    EXPECT_EQ(list.count, 3);
    // The ids were 0 1 7, and the new node takes index 1 and pushes the rest back.
    ASSERT_EQ(list.InsertOwned(new Item(9), 1), 1);
    const int expected[] = {0, 9, 1, 7};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(IdAt(list, i), expected[i]);
    ExpectConsistent(list);
}

TEST_F(ListTest, InsertBeforeTheCursorShiftsItsIndex)
{
    List list;
    Fill(list, 3);
    list.GetAt(1);
    TypeRef *const cursor = list.cursorNode;
    // Inserting at the cursor's own index puts the new node in front of it, so the same node is
    // now found at 2 instead of 1.
    ASSERT_EQ(list.InsertOwned(new Item(5), 1), 1);
    EXPECT_EQ(list.cursorNode, cursor);
    EXPECT_EQ(list.cursorIndex, 2);
    ASSERT_EQ(list.InsertOwned(new Item(6), 3), 1); // after the cursor: unchanged
    EXPECT_EQ(list.cursorIndex, 2);
    ExpectConsistent(list);
}

TEST_F(ListTest, DeletingAroundTheCursorKeepsItValid)
{
    struct Case
    {
        const char *what;
        int cursorAt;
        int deleteAt;
        int cursorIndex; // expected afterwards
        int cursorId;    // id at the cursor afterwards, -1 when none
    } cases[] = {
        {"at the cursor moves it to the next node", 1, 1, 1, 2},
        {"the last node while it is the cursor clears the cursor", 2, 2, -1, -1},
        {"before the cursor keeps the node, index one lower", 2, 0, 1, 2},
        {"after the cursor changes nothing", 0, 2, 0, 0},
    };
    // A fresh list with ids 0 1 2 is built for each case. Deleting index 1 leaves 0 2, so a cursor
    // that was on 1 keeps its index but now stands on id 2.
    for (const Case &c : cases)
    {
        List list;
        Fill(list, 3);
        list.GetAt(c.cursorAt);
        ASSERT_EQ(list.DeleteAt(c.deleteAt), 1) << c.what;
        EXPECT_EQ(list.cursorIndex, c.cursorIndex) << c.what;
        if (c.cursorId < 0)
        {
            EXPECT_EQ(list.cursorNode, nullptr) << c.what;
        }
        else
        {
            ASSERT_NE(list.cursorNode, nullptr) << c.what;
            EXPECT_EQ(static_cast<Item *>(list.cursorNode->item)->id, c.cursorId) << c.what;
        }
        // DeleteAt destroys the owned item along with its node, so two of the three remain.
        EXPECT_EQ(Item::alive, 2) << c.what;
        ExpectConsistent(list);
    }
}

TEST_F(ListTest, DeletingTheTailMovesTheTailBack)
{
    List list;
    Fill(list, 3);
    ASSERT_EQ(list.DeleteAt(2), 1);
    EXPECT_EQ(static_cast<Item *>(list.tail->item)->id, 1);
    // Two nodes are left, with indices 0 and 1. DeleteAt refuses an index outside the list, where
    // GetAt and DetachAt clamp it.
    EXPECT_EQ(list.DeleteAt(2), 0); // now out of range
    EXPECT_EQ(list.DeleteAt(-1), 0);
    ASSERT_EQ(list.DeleteAt(0), 1);
    ASSERT_EQ(list.DeleteAt(0), 1);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    ExpectConsistent(list);
}

TEST_F(ListTest, DetachKeepsAnOwnedItemAliveAndDeleteDestroysIt)
{
    List list;
    Fill(list, 2);
    Type *detached = list.DetachAt(7); // clamped to the last node
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(static_cast<Item *>(detached)->id, 1);
    EXPECT_EQ(Item::alive, 2);
    // Detaching passed ownership to the caller, so the item has to be deleted here.
    delete detached;
    ASSERT_EQ(list.DeleteAt(0), 1);
    EXPECT_EQ(Item::alive, 0);

    TypeRef *node = nullptr;
    Fill(list, 1);
    // Unlike DetachAt, this hands back the node itself, still owning its item.
    node = list.UnlinkNode(0); // taken out, not destroyed
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->next, nullptr);
    EXPECT_EQ(Item::alive, 1);
    EXPECT_EQ(list.count, 0);
    delete node; // owned: takes the item with it
    EXPECT_EQ(Item::alive, 0);
}

TEST_F(ListTest, IndexOfFindsByIdentityAndHonoursAccept)
{
    RootOnlyList list;
    Item a(1), b(2);
    Other foreign;
    ASSERT_EQ(list.Add(&a), 1);
    ASSERT_EQ(list.Add(&b), 1);
    EXPECT_EQ(list.IndexOf(&b), 1);
    Item absent(3);
    EXPECT_EQ(list.IndexOf(&absent), -1);
    EXPECT_EQ(list.IndexOf(&foreign), -1);
    // A refused class stays with the caller, even when ownership was offered.
    EXPECT_EQ(list.Add(&foreign), 0);
    EXPECT_EQ(list.AddOwned(&foreign), 0);
    EXPECT_EQ(list.InsertOwned(&foreign, 0), 0);
    EXPECT_EQ(list.Insert(&foreign, 0), 0);
    EXPECT_EQ(list.count, 2);
}

TEST_F(ListTest, TakeOverMovesTheNodesAndLeavesTheSourceEmpty)
{
    List target;
    Fill(target, 1); // replaced: its item is deleted
    {
        List source;
        Fill(source, 3);
        // Sets a cursor in the source so that its transfer to the target can be seen below.
        source.GetAt(2);
        target.TakeOver(source);
        EXPECT_EQ(source.count, 0);
        EXPECT_EQ(source.head, nullptr);
        EXPECT_EQ(source.tail, nullptr);
        EXPECT_EQ(source.cursorIndex, -1);
        // Four items were made, and the target's old one was deleted by the take-over.
        EXPECT_EQ(Item::alive, 3);
    } // destroying the emptied source deletes nothing
    EXPECT_EQ(Item::alive, 3);
    EXPECT_EQ(target.count, 3);
    EXPECT_EQ(target.cursorIndex, 2);
    // Must follow the cursor check, because this lookup moves the cursor to 0.
    EXPECT_EQ(IdAt(target, 0), 0);
    target.TakeOver(target); // onto itself: nothing lost
    EXPECT_EQ(target.count, 3);
    ExpectConsistent(target);
}

TEST_F(ListTest, TypedWalkVisitsEveryItemInOrder)
{
    List list;
    Fill(list, 3);
    // Serves as an iterator and is not linked into the list. Begin puts it on the first item, and
    // Step moves on and returns null past the last.
    TypeRef walk;
    int seen = 0;
    walk.Begin(list);
    for (Type *item = walk.item; item; item = walk.Step())
    {
        EXPECT_EQ(static_cast<Item *>(item)->id, seen);
        EXPECT_EQ(item->IsA(Type::GetStaticType()), 1u);
        ++seen;
    }
    EXPECT_EQ(seen, 3);
    List empty;
    // The same walker is used again, to show that Begin discards its earlier position.
    walk.Begin(empty);
    EXPECT_EQ(walk.item, nullptr);
    EXPECT_EQ(walk.Step(), nullptr);
}
