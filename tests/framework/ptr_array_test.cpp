/*
 * Checks the growth, bounds and ownership rules of PtrArray through its public fields and return
 * values. Most tests store the integers 1 to n cast to pointers, so a value shows where its
 * element started and any wrong shift stands out. Calls that must be refused are followed by
 * checks that elements, count or capacity stayed as they were.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "framework/base/PtrArray.h"

namespace
{

// The results are compared and never dereferenced, so any integer will do.
void *P(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

// An array holding the values 1..n.
void Fill(PtrArray<void *> &a, int n)
{
    // Add returns the new count, so the i-th call gives i only if the array starts empty.
    for (int i = 1; i <= n; ++i)
        ASSERT_EQ(a.Add(P(i)), i);
}

} // namespace

TEST(PtrArray, GrowsInGranulesOf64AndKeepsTheValues)
{
    PtrArray<void *> a;
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.Add(P(1)), 1);
    EXPECT_EQ(a.capacity, 64);
    for (int i = 2; i <= 64; ++i)
        a.Add(P(i));
    EXPECT_EQ(a.capacity, 64);
    // The 65th element no longer fits into 64 slots, so one more granule is added.
    EXPECT_EQ(a.Add(P(65)), 65);
    EXPECT_EQ(a.capacity, 128);
    for (int i = 0; i < 65; ++i)
        ASSERT_EQ(a[i], P(i + 1));
    // Removing never shrinks the storage.
    while (a.count > 1)
        a.RemoveAt(0);
    EXPECT_EQ(a.capacity, 128);
    EXPECT_EQ(a.InsertAt(P(9), 0), 1);
    EXPECT_EQ(a.capacity, 128);
}

TEST(PtrArray, SetCapacityRoundsAndRefusesToLoseElements)
{
    // A refused call (result 0) leaves capacity and elements alone. Accepted sizes round up to a
    // multiple of 64: 129 becomes 192.
    struct Case
    {
        int fill;
        int32_t n;
        int result;
        int32_t capacity;
    } cases[] = {
        {0, 0, 1, 0},      {0, 1, 1, 64},     {0, 64, 1, 64},
        {0, 65, 1, 128},   {3, 0, 0, 64}, // a non-empty array is not freed
        {70, 10, 0, 128},                 // 10 rounds to 64, below the count
        {70, 129, 1, 192}, {70, 128, 1, 128}, {0, -1, 0, 0},
    };
    for (const Case &c : cases)
    {
        PtrArray<void *> a;
        Fill(a, c.fill);
        EXPECT_EQ(a.SetCapacity(c.n), c.result) << c.fill << " " << c.n;
        EXPECT_EQ(a.capacity, c.capacity) << c.fill << " " << c.n;
        EXPECT_EQ(a.count, c.fill);
        for (int i = 0; i < c.fill; ++i)
            ASSERT_EQ(a[i], P(i + 1));
    }
}

TEST(PtrArray, InsertRemoveAndFindAtTheBounds)
{
    PtrArray<void *> a;
    Fill(a, 3);
    EXPECT_EQ(a.InsertAt(P(4), 3), 1); // at count: appends
    EXPECT_EQ(a.InsertAt(P(0), 0), 1);
    // The count is 5 by now, so 5 would still append and 6 is the first index refused.
    EXPECT_EQ(a.InsertAt(P(9), 6), 0);
    EXPECT_EQ(a.InsertAt(P(9), -1), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a[i], P(i));
    // Unlike InsertAt, RemoveAt refuses the index equal to the count.
    EXPECT_EQ(a.RemoveAt(a.count), 0);
    EXPECT_EQ(a.RemoveAt(-1), 0);
    EXPECT_EQ(a.RemoveAt(2), 1);
    const intptr_t left[] = {0, 1, 3, 4};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a[i], P(left[i]));

    // The search includes its starting index, so 3 is found from 2 but not from 3. A negative
    // start counts as 0.
    struct Case
    {
        intptr_t value;
        int first;
        int index;
    } finds[] = {
        {3, 0, 2}, {3, 2, 2}, {3, 3, -1}, {4, 4, -1}, {0, -5, 0}, {7, 0, -1},
    };
    for (const Case &c : finds)
        EXPECT_EQ(a.Find(P(c.value), c.first), c.index) << c.value << " from " << c.first;
}

TEST(PtrArray, ExtractElementAtAndIndexOfAddressClampOrRefuse)
{
    PtrArray<void *> a;
    EXPECT_EQ(a.ElementAt(0), nullptr); // empty: nothing to point at
    EXPECT_EQ(a.Extract(0), nullptr);
    EXPECT_EQ(a.IndexOfAddress(nullptr), -1);
    Fill(a, 4);
    EXPECT_EQ(*a.ElementAt(-2), P(1));
    EXPECT_EQ(*a.ElementAt(10), P(4));
    EXPECT_EQ(a.IndexOfAddress(a.ElementAt(2)), 2);
    EXPECT_EQ(a.IndexOfAddress(a.data + a.count), -1); // past the used part
    EXPECT_EQ(a.IndexOfAddress(a.data - 1), -1);
    // The index is clamped here too: 99 takes the last element and -1 the first, leaving 2 and 3.
    EXPECT_EQ(a.Extract(99), P(4));
    EXPECT_EQ(a.Extract(-1), P(1));
    EXPECT_EQ(a.count, 2);
    EXPECT_EQ(a[0], P(2));
}

TEST(PtrArray, TakeOverMovesTheStorage)
{
    // The argument 3 is the growth shift: granules of 1 << 3 = 8 slots, so nine elements take 16.
    PtrArray<void *> a, b(3);
    Fill(a, 2);
    Fill(b, 9);
    void **storage = b.data;
    a.TakeOver(b);
    EXPECT_EQ(a.data, storage);
    EXPECT_EQ(a.count, 9);
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(a.growShift, 3);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(b.capacity, 0);
    a.TakeOver(a); // onto itself: the storage survives
    EXPECT_EQ(a.data, storage);
    EXPECT_EQ(a[8], P(9));
    a.RemoveAll();
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.Add(P(1)), 1); // usable again after RemoveAll
}

TEST(PtrArray, HoldsPlain32BitValues)
{
    PtrArray<int32_t> a;
    EXPECT_EQ(a.Add(-7), 1);
    // Inserting in front moves -7 to index 1, where Find then expects it.
    EXPECT_EQ(a.InsertAt(5, 0), 1);
    EXPECT_EQ(a.Find(-7, 0), 1);
    EXPECT_EQ(a.Extract(0), 5);
    EXPECT_STREQ(a.GetType()->name, "Type");
}
