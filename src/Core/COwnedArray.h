#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "Core/CArray.h"
#include "Core/COwnedPtr.h"

// Array of pointers that owns the objects they point to. Each element is a
// pool block of its own, created and deleted by the array; a null element is
// allowed and skipped by every deletion. Deletion always goes from the last
// element towards the first.
template <typename T>
class COwnedArray {
public:
    COwnedArray() = default;
    ~COwnedArray() {
        deleteRange(mItems.data(), mItems.count(), 0);
        // the storage is freed by mItems' destructor
    }

    // Deep copy; the capacity is exactly the source's count.
    COwnedArray(const COwnedArray& source) {
        mItems.storage().setCapacity(std::uint32_t(source.count()));
        appendCopies(source);
    }

    // Deep copy: deletes every own element first.
    COwnedArray& operator=(const COwnedArray& source) {
        if (this == &source) return *this;
        deleteRange(mItems.data(), mItems.count(), 0);
        mItems.clear();
        mItems.reserve(source.count());
        appendCopies(source);
        return *this;
    }

    COwnedArray(COwnedArray&& source) noexcept { mItems.swap(source.mItems); }
    COwnedArray& operator=(COwnedArray&& source) noexcept {
        if (this != &source) {
            COwnedArray old(std::move(*this));
            mItems.swap(source.mItems);
        }
        return *this;
    }

    int count() const { return mItems.count(); }
    bool isEmpty() const { return mItems.count() == 0; }
    std::uint32_t capacity() const { return mItems.capacity(); }

    // Element pointers (may be null).
    T** data() { return mItems.data(); }
    T* const* data() const { return mItems.data(); }
    T* at(int i) const { return mItems.data()[i]; }
    T& operator[](int i) { return *mItems.data()[i]; }
    const T& operator[](int i) const { return *mItems.data()[i]; }
    T* last() const { return mItems.data()[mItems.count() - 1]; }

    // Iterates over the element pointers.
    T** begin() { return mItems.begin(); }
    T** end() { return mItems.end(); }
    T* const* begin() const { return mItems.begin(); }
    T* const* end() const { return mItems.end(); }

    CArray<T*>& items() { return mItems; }
    const CArray<T*>& items() const { return mItems; }

    // Appends a new default-constructed element and returns it.
    T* addNew() {
        T** slot = mItems.add();
        *slot = ownedCreate<T>();
        return *slot;
    }

    // Appends a new element copy-constructed from source and returns it.
    T* addCopy(const T& source) {
        // Elements never move, so source may be an element of this array.
        T** slot = mItems.add();
        *slot = ownedCreate<T>(source);
        return *slot;
    }

    // Appends an object that the array takes over (made by ownedCreate, or a
    // framework object made with new); returns it.
    T* addOwned(T* object) {
        *mItems.add() = object;
        return object;
    }

    // Inserts an object that the array takes over at index (0..count).
    T* insertOwned(int index, T* object) {
        mItems.insert(index, object);
        return object;
    }

    // Grows with new default-constructed elements or shrinks by deleting the
    // surplus, last first.
    void setCount(int n) {
        int c = mItems.count();
        if (c < n) {
            mItems.reserve(n);
            T** list = mItems.data();
            for (int i = c; i < n; ++i) list[i] = ownedCreate<T>();
        } else {
            deleteRange(mItems.data(), c, n);
        }
        mItems.setCountRaw(n);
    }

    // Deletes the elements with indices n to count - 1, the last first; the
    // caller sets the new count.
    static void deleteRange(T** list, int count, int n) {
        for (int i = count - 1; i >= n; --i) {
            T* element = list[i];
            list[i] = nullptr;
            ownedDestroy(element);
        }
    }

    // Deletes one element and moves the following pointers down.
    void remove(int index) {
        T* element = mItems.data()[index];
        mItems.remove(index);
        ownedDestroy(element);
    }

    // Removes one element without deleting it; the caller owns it.
    T* take(int index) {
        T* element = mItems.data()[index];
        mItems.remove(index);
        return element;
    }

    // Index of the element pointer, or -1.
    int indexOf(const T* element) const {
        T* const* list = mItems.data();
        for (int i = 0; i < mItems.count(); ++i)
            if (list[i] == element) return i;
        return -1;
    }

    // Deletes every element (last first); count 0, the storage stays.
    void clear() {
        deleteRange(mItems.data(), mItems.count(), 0);
        mItems.clear();
    }

    void swap(COwnedArray& other) { mItems.swap(other.mItems); }

private:
    // Copies each source element in order; a null source element stays null.
    void appendCopies(const COwnedArray& source) {
        T* const* list = source.mItems.data();
        for (int i = 0; i < source.count(); ++i) {
            T** slot = mItems.add();
            *slot = list[i] ? ownedCreate<T>(*list[i]) : nullptr;
        }
    }

    CArray<T*> mItems;
};
