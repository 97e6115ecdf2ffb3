#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "Core/CBuffer.h"

// Growable array of plain (trivially copyable) values on top of CBuffer<T>:
// up to 64 bytes of elements live inline. Elements are reached directly
// through data() and count(); no operation checks an index.
template <typename T>
class CArray {
public:
    CArray() = default;
    ~CArray() = default;

    CArray(const CArray& source) { copyFrom(source); }
    CArray& operator=(const CArray& source) {
        if (this != &source) copyFrom(source);
        return *this;
    }
    CArray(CArray&& source) noexcept { swap(source); }
    CArray& operator=(CArray&& source) noexcept {
        if (this != &source) {
            CArray empty;
            swap(source);
            source.swap(empty);
        }
        return *this;
    }

    int count() const { return mCount; }
    bool isEmpty() const { return mCount == 0; }
    std::uint32_t capacity() const { return mStorage.capacity(); }

    T* data() { return mStorage.data(); }
    const T* data() const { return mStorage.data(); }
    T& operator[](int i) { return mStorage.data()[i]; }
    const T& operator[](int i) const { return mStorage.data()[i]; }
    T* at(int i) { return mStorage.data() + i; }
    const T* at(int i) const { return mStorage.data() + i; }
    T& last() { return mStorage.data()[mCount - 1]; }
    const T& last() const { return mStorage.data()[mCount - 1]; }

    T* begin() { return mStorage.data(); }
    T* end() { return mStorage.data() + mCount; }
    const T* begin() const { return mStorage.data(); }
    const T* end() const { return mStorage.data() + mCount; }

    CBuffer<T>& storage() { return mStorage; }
    const CBuffer<T>& storage() const { return mStorage; }

    // Appends a copy of value; returns the new slot.
    T* add(const T& value) {
        T copy = value;  // value may live inside this array's storage
        T* slot = add();
        ::new (static_cast<void*>(slot)) T(copy);
        return slot;
    }

    // Appends an uninitialised slot and returns it.
    T* add() {
        if (std::uint32_t(mCount) == mStorage.capacity())
            mStorage.setCapacity(bufGrowCapacity(mStorage.capacity(), std::uint64_t(mCount) + 1));
        return mStorage.data() + mCount++;
    }

    // Appends n values from a plain list.
    void addList(const T* values, int n) {
        if (n <= 0) return;
        reserve(mCount + n);
        std::memcpy(static_cast<void*>(mStorage.data() + mCount), values, std::size_t(n) * sizeof(T));
        mCount += n;
    }

    // Inserts a copy of value at index (0..count); returns its slot.
    T* insert(int index, const T& value) {
        T copy = value;
        add();
        T* d = mStorage.data();
        std::memmove(static_cast<void*>(d + index + 1), d + index, std::size_t(mCount - 1 - index) * sizeof(T));
        ::new (static_cast<void*>(d + index)) T(copy);
        return d + index;
    }

    // Removes the element at index and moves the following ones down.
    void remove(int index) {
        T* d = mStorage.data();
        std::memmove(static_cast<void*>(d + index), d + index + 1, std::size_t(mCount - 1 - index) * sizeof(T));
        --mCount;
    }

    void removeLast() { --mCount; }

    // Index of the first element equal to value, or -1.
    int indexOf(const T& value) const {
        const T* d = mStorage.data();
        for (int i = 0; i < mCount; ++i)
            if (d[i] == value) return i;
        return -1;
    }

    // Grows the capacity by the growth rule until it holds at least n.
    void reserve(int n) {
        if (n > 0 && std::uint32_t(n) > mStorage.capacity())
            mStorage.setCapacity(bufGrowCapacity(mStorage.capacity(), std::uint64_t(n)));
    }

    // Sets the count; new elements are value-initialised (zero for plain values).
    void setCount(int n) {
        reserve(n);
        T* d = mStorage.data();
        for (int i = mCount; i < n; ++i) ::new (static_cast<void*>(d + i)) T();
        mCount = n;
    }

    // Sets the count without touching any element; n must be within the
    // capacity (the caller fills new slots).
    void setCountRaw(int n) { mCount = n; }

    // Count 0; the storage stays.
    void clear() { mCount = 0; }

    // Count 0 and the storage freed.
    void release() {
        mStorage.release();
        mCount = 0;
    }

    void swap(CArray& other) {
        mStorage.swap(other.mStorage);
        int c = mCount;
        mCount = other.mCount;
        other.mCount = c;
    }

private:
    void copyFrom(const CArray& source) {
        mCount = 0;
        reserve(source.mCount);
        if (source.mCount > 0)
            std::memcpy(static_cast<void*>(mStorage.data()), source.mStorage.data(),
                        std::size_t(source.mCount) * sizeof(T));
        mCount = source.mCount;
    }

    CBuffer<T> mStorage;
    int mCount = 0;
};
