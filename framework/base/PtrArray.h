// A growable array of pointer-sized (or smaller plain) elements whose capacity
// grows in granules of 2^growShift elements. The array never deletes what its
// elements point to.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "framework/base/Type.h"

// Grow shift used by every array of the game: capacities are multiples of 64.
constexpr int32_t kPtrArrayGrowShift = 6;

template <typename T> class PtrArray : public Type
{
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as raw bytes");

  public:
    T *data = nullptr;    // null when the capacity is 0
    int32_t count = 0;    // elements in use, at the front
    int32_t capacity = 0; // elements the storage holds
    int32_t growShift;    // capacities are multiples of 2^growShift

    explicit PtrArray(int32_t shift = kPtrArrayGrowShift) : growShift(ValidShift(shift)) {}
    ~PtrArray() override { std::free(data); }
    PtrArray(const PtrArray &) = delete;
    PtrArray &operator=(const PtrArray &) = delete;

    // No record of its own: answers the root record.
    TypeInfo *GetType() const override { return Type::GetStaticType(); }

    // Frees the storage; count and capacity 0.
    virtual void RemoveAll()
    {
        std::free(data);
        data = nullptr;
        count = 0;
        capacity = 0;
    }

    // Capacity n rounded up to the granule. 0 frees the storage of an empty
    // array. Fails when the rounded value is below count or cannot be had.
    virtual int SetCapacity(int32_t n)
    {
        if (n < 0)
            return 0;
        if (n == 0)
        {
            if (count > 0)
                return 0;
            RemoveAll();
            return 1;
        }
        const int64_t granule = int64_t(1) << growShift;
        const int64_t rounded = (int64_t(n) + granule - 1) / granule * granule;
        if (rounded > INT32_MAX)
            return 0;
        if (rounded == capacity)
            return 1;
        if (rounded < count)
            return 0;
        T *fresh = static_cast<T *>(std::malloc(size_t(rounded) * sizeof(T)));
        if (!fresh)
            return 0;
        if (count > 0)
            std::memcpy(fresh, data, size_t(count) * sizeof(T));
        std::free(data);
        data = fresh;
        capacity = int32_t(rounded);
        return 1;
    }

    // Appends; the new count, or 0 when the storage cannot grow.
    virtual int32_t Add(T value)
    {
        if (count == INT32_MAX)
            return 0;
        if (count + 1 > capacity && !SetCapacity(count + 1))
            return 0;
        data[count] = value;
        return ++count;
    }

    // Inserts at 0..count. 1 / 0.
    virtual int InsertAt(T value, int32_t index)
    {
        if (index < 0 || index > count || count == INT32_MAX)
            return 0;
        // Grows only when full, so that an insert never shrinks the storage.
        if (count + 1 > capacity && !SetCapacity(count + 1))
            return 0;
        std::memmove(data + index + 1, data + index, size_t(count - index) * sizeof(T));
        data[index] = value;
        ++count;
        return 1;
    }

    // Removes the element at 0..count-1; the capacity is kept. 1 / 0.
    virtual int RemoveAt(int32_t index)
    {
        if (index < 0 || index >= count)
            return 0;
        std::memmove(data + index, data + index + 1, size_t(count - index - 1) * sizeof(T));
        --count;
        return 1;
    }

    // Removes and returns the element at the clamped index; an empty array
    // gives a zero value.
    virtual T Extract(int32_t index)
    {
        if (count == 0)
            return T{};
        const int32_t at = Clamp(index);
        const T value = data[at];
        RemoveAt(at);
        return value;
    }

    // Frees this storage and takes the other's; the other is left empty.
    virtual void TakeOver(PtrArray &other)
    {
        if (&other == this)
            return;
        std::free(data);
        data = other.data;
        count = other.count;
        capacity = other.capacity;
        growShift = other.growShift;
        other.data = nullptr;
        other.count = 0;
        other.capacity = 0;
    }

    // Index of the element at that address within the used part, else -1.
    virtual int32_t IndexOfAddress(const T *address) const
    {
        if (!data || !address)
            return -1;
        const uintptr_t start = reinterpret_cast<uintptr_t>(data);
        const uintptr_t at = reinterpret_cast<uintptr_t>(address);
        if (at < start)
            return -1;
        const uintptr_t index = (at - start) / sizeof(T);
        return index < uintptr_t(count) ? int32_t(index) : -1;
    }

    // First index at or after `first` holding the value, else -1.
    virtual int32_t Find(T value, int32_t first) const
    {
        if (first >= count)
            return -1;
        for (int32_t i = first < 0 ? 0 : first; i < count; ++i)
            if (data[i] == value)
                return i;
        return -1;
    }

    // Address of the element at the clamped index; null on an empty array.
    virtual T *ElementAt(int32_t index)
    {
        if (count == 0)
            return nullptr;
        return &data[Clamp(index)];
    }

    int32_t GetCount() const { return count; }
    // Unchecked read for loops over 0..count-1.
    T operator[](int32_t index) const { return data[index]; }

  private:
    int32_t Clamp(int32_t index) const
    {
        if (index < 0)
            return 0;
        return index >= count ? count - 1 : index;
    }
    // A shift outside 0..30 would make the granule overflow.
    static int32_t ValidShift(int32_t shift)
    {
        return shift < 0 || shift > 30 ? kPtrArrayGrowShift : shift;
    }
};
