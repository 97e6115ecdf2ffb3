/*
 * Tests for the core containers: the CBuffer growth rule and its inline-area or pool-block
 * storage, value arrays built on it, owning pointer arrays, string arrays, byte buffers and paged
 * arrays. Storage placement is checked through isInline/isBlock, memBlockSize and the byte stored
 * before a block. Counted and the OwnedArrayTest fixture share static counters that SetUp resets
 * and TearDown compares, so each owned-array test must leave no element alive. Existing comments
 * in the tests give the expected behaviour; assertions hold the exact numbers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CByteBuffer.h"
#include "Core/COwnedArray.h"
#include "Core/CPagedArray.h"
#include "Core/CStringArray.h"

namespace {

// Reads the byte just before a block's first byte, which the tests compare with pool class
// numbers; only valid for a pointer into a heap block, never for the inline area or null.
std::uint8_t header(const void* block) { return static_cast<const std::uint8_t*>(block)[-1]; }

// Element type that records its constructions and destructions by id.
struct Counted {
    static inline int constructed = 0;
    static inline int destroyed = 0;
    static inline int nextId = 0;
    static inline std::vector<int> destroyOrder;

    int id;
    Counted() : id(nextId++) { ++constructed; }
    // A copy takes the source id plus 1000, so copies are told apart from originals and a copy of
    // a copy reaches 2000.
    Counted(const Counted& other) : id(other.id + 1000) { ++constructed; }
    ~Counted() {
        ++destroyed;
        // Recording ids in order lets tests check that owned elements are destroyed last first.
        destroyOrder.push_back(id);
    }
    static void reset() {
        constructed = destroyed = nextId = 0;
        destroyOrder.clear();
    }
};

class OwnedArrayTest : public ::testing::Test {
protected:
    void SetUp() override { Counted::reset(); }
    // Equal counts mean no owned element leaked or was destroyed twice.
    void TearDown() override { EXPECT_EQ(Counted::constructed, Counted::destroyed); }
};

TEST(Buffer, GrowthRuleSequence) {
    // Each value is the previous one plus five eighths of it rounded down plus one, e.g. 12 + 7 +
    // 1 = 20 and 0 + 0 + 1 = 1.
    const std::uint32_t expected[] = {1, 2, 4, 7, 12, 20, 33, 54, 88, 144, 235, 382, 621};
    std::uint32_t c = 0;
    for (std::uint32_t e : expected) {
        // Asking for exactly one more than the current capacity forces one growth step per call.
        c = bufGrowCapacity(c, std::uint64_t(c) + 1);
        EXPECT_EQ(c, e);
    }
    // From 0 the steps run 1, 2, 4, 7 and stop at the first capacity that reaches 5.
    EXPECT_EQ(bufGrowCapacity(0, 5), 7u);  // repeats until large enough
    // A capacity already large enough comes back unchanged.
    EXPECT_EQ(bufGrowCapacity(9, 9), 9u);
}

TEST(Buffer, InlineCountsByElementSize) {
    struct S24 { char b[24]; };
    struct S40 { char b[40]; };
    struct S16 { char b[16]; };
    // Each count is 64 bytes divided by the element size, rounded down, e.g. 64 / 24 = 2 and 64 /
    // 40 = 1.
    EXPECT_EQ(CBuffer<std::uint8_t>::kInlineCount, 64u);
    EXPECT_EQ(CBuffer<std::uint32_t>::kInlineCount, 16u);
    EXPECT_EQ(CBuffer<void*>::kInlineCount, 8u);
    EXPECT_EQ(CBuffer<S16>::kInlineCount, 4u);
    EXPECT_EQ(CBuffer<S24>::kInlineCount, 2u);
    EXPECT_EQ(CBuffer<S40>::kInlineCount, 1u);
}

TEST(Buffer, SetCapacityInlineThenBlockNeverBack) {
    CBuffer<void*> b;
    EXPECT_TRUE(b.isNull());
    b.setCapacity(8);
    EXPECT_TRUE(b.isInline());
    for (int i = 0; i < 8; ++i) b[i] = reinterpret_cast<void*>(std::uintptr_t(i + 1));
    // One past the inline count of 8 moves the elements into a pool block, keeping their values.
    b.setCapacity(9);
    ASSERT_TRUE(b.isBlock());
    EXPECT_EQ(memBlockSize(b.data()), 80u);  // 72 bytes: class 4
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], reinterpret_cast<void*>(std::uintptr_t(i + 1)));
    // Shrinking with setCapacity never returns to the inline area; it moves to a smaller pool
    // block and keeps the first element.
    b.setCapacity(1);
    ASSERT_TRUE(b.isBlock());
    EXPECT_EQ(header(b.data()), 0);  // a class-0 pool block, not the inline area
    EXPECT_EQ(b[0], reinterpret_cast<void*>(std::uintptr_t(1)));
    EXPECT_EQ(b.capacity(), 1u);

    CBuffer<std::uint8_t> large;
    // 5000 bytes is past the pooled sizes, so the block carries header 255 and exactly the
    // requested size.
    large.setCapacity(5000);
    EXPECT_EQ(header(large.data()), 255);
    EXPECT_EQ(memBlockSize(large.data()), 5000u);
}

TEST(Buffer, AllocateAndReallocate) {
    CBuffer<std::uint32_t> b;
    b.allocate(16);
    EXPECT_TRUE(b.isInline());
    // Unlike setCapacity, reallocate can move back to the inline area; 17 values of 4 bytes need
    // 68 bytes, served by an 80-byte block.
    b.reallocate(17);
    EXPECT_TRUE(b.isBlock());
    EXPECT_EQ(memBlockSize(b.data()), 80u);
    b.reallocate(3);  // frees the block and returns to the inline area
    EXPECT_TRUE(b.isInline());
    EXPECT_EQ(b.capacity(), 3u);
}

TEST(Array, EightByteValuesMoveToBlockAtEighthAdd) {
    CArray<std::uint64_t> a;
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_EQ(a.data(), nullptr);
    // Capacities follow the growth rule; the eighth add needs 8, grows 7 to 12 and leaves the
    // 8-value inline area, giving a 12 * 8 = 96-byte block.
    const std::uint32_t caps[] = {1, 2, 4, 4, 7, 7, 7, 12};
    for (int i = 0; i < 8; ++i) {
        std::uint64_t* slot = a.add(std::uint64_t(100 + i));
        EXPECT_EQ(*slot, std::uint64_t(100 + i));
        EXPECT_EQ(a.capacity(), caps[i]) << i;
        EXPECT_EQ(a.storage().isInline(), i < 7) << i;
    }
    EXPECT_EQ(memBlockSize(a.data()), 96u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], std::uint64_t(100 + i));
}

TEST(Array, AddOwnElementWhileGrowing) {
    CArray<std::uint64_t> b;
    for (int i = 0; i < 12; ++i) b.add(std::uint64_t(i * 3));
    ASSERT_TRUE(b.storage().isBlock());
    ASSERT_EQ(b.capacity(), 12u);
    // Capacity is full at 12, so this add grows the array while its argument refers into the old
    // block.
    b.add(b[11]);  // the source's block is reallocated by the growth
    EXPECT_EQ(b[12], 33u);
    // Insert shifts elements, including the one the argument refers to.
    b.insert(0, b[12]);
    EXPECT_EQ(b[0], 33u);
}

TEST(Array, EditingOperations) {
    CArray<int> a;
    for (int v : {1, 2, 4}) a.add(v);
    // {1, 2, 4} becomes 1, 2, 3, 4, then a 0 at the front and a 5 at the end, inserting at count
    // appending.
    a.insert(2, 3);
    a.insert(0, 0);
    a.insert(a.count(), 5);
    ASSERT_EQ(a.count(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i], i);
    // Removing index 0 and then the new index 4 leaves 1, 2, 3, 4.
    a.remove(0);
    a.remove(4);
    EXPECT_EQ(a.count(), 4);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a.last(), 4);
    EXPECT_EQ(a.indexOf(3), 2);
    EXPECT_EQ(a.indexOf(9), -1);
    // Growing the count fills new slots with zero, so the sum stays 1 + 2 + 3 + 4 = 10.
    a.setCount(6);
    EXPECT_EQ(a[4], 0);
    EXPECT_EQ(a[5], 0);
    int sum = 0;
    for (int v : a) sum += v;
    EXPECT_EQ(sum, 10);
    a.clear();
    EXPECT_EQ(a.count(), 0);
    // clear keeps the capacity of 7 reached by growth 4 to 7 at the fifth element.
    EXPECT_EQ(a.capacity(), 7u);
}

TEST(Array, CopyAndMoveKeepInlineStorageOwn) {
    // 3 ints stay in the 16-int inline area; 40 need a block.
    for (int n : {3, 40}) {
        CArray<int> a;
        for (int i = 0; i < n; ++i) a.add(i);
        CArray<int> copy(a);
        ASSERT_EQ(copy.count(), n);
        EXPECT_NE(copy.data(), a.data());
        CArray<int> moved(std::move(a));
        EXPECT_EQ(a.count(), 0);
        ASSERT_EQ(moved.count(), n);
        // An inline array must point at its own inline area after the move.
        EXPECT_EQ(moved.storage().isInline(), n <= 16);
        for (int i = 0; i < n; ++i) EXPECT_EQ(moved[i], i);
        CArray<int> assigned;
        assigned.add(77);
        // Move assignment replaces the one existing element.
        assigned = std::move(moved);
        ASSERT_EQ(assigned.count(), n);
        EXPECT_EQ(assigned[n - 1], n - 1);
        assigned = copy;
        EXPECT_EQ(assigned.count(), n);
    }
}

TEST_F(OwnedArrayTest, SetCountShrinkDeletesLastFirstAndGrowAddsDefaults) {
    {
        COwnedArray<Counted> a;
        // Default-constructs ids 0 to 4; shrinking to 2 then destroys 4, 3, 2, and growing back
        // adds ids 5, 6, 7.
        a.setCount(5);
        EXPECT_EQ(Counted::constructed, 5);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i].id, i);
        a.setCount(2);
        EXPECT_EQ(Counted::destroyOrder, (std::vector<int>{4, 3, 2}));
        EXPECT_EQ(a.count(), 2);
        a.setCount(5);
        EXPECT_EQ(a.count(), 5);
        EXPECT_EQ(Counted::constructed, 8);
        EXPECT_EQ(a[4].id, 7);
        // Clearing here leaves only the destructor's order to be checked.
        Counted::destroyOrder.clear();
    }
    // The destructor also deletes last first, over the surviving elements 0, 1, 5, 6, 7.
    EXPECT_EQ(Counted::destroyOrder, (std::vector<int>{7, 6, 5, 1, 0}));
}

TEST_F(OwnedArrayTest, ClearRemoveAndNullElements) {
    COwnedArray<Counted> a;
    // Ids 0 to 3, then a null slot, then id 4; removing index 1 deletes id 1 and shifts, leaving
    // null at index 3.
    for (int i = 0; i < 4; ++i) a.addNew();
    a.addOwned(nullptr);
    a.addNew();  // id 4
    a.remove(1);
    EXPECT_EQ(Counted::destroyOrder, (std::vector<int>{1}));
    ASSERT_EQ(a.count(), 5);
    EXPECT_EQ(a[1].id, 2);
    EXPECT_EQ(a.at(3), nullptr);
    // take removes the element without deleting it, so the caller must destroy it.
    Counted* taken = a.take(0);
    EXPECT_EQ(taken->id, 0);
    ownedDestroy(taken);
    Counted::destroyOrder.clear();
    a.clear();
    // clear deletes last first and skips the null slot.
    EXPECT_EQ(Counted::destroyOrder, (std::vector<int>{4, 3, 2}));
    EXPECT_EQ(a.count(), 0);
    EXPECT_GT(a.capacity(), 0u);  // the storage stays
}

TEST_F(OwnedArrayTest, AddCopyAndDeepCopies) {
    COwnedArray<Counted> a;
    a.addNew();
    a.addCopy(a[0]);  // copy of an element of the same array
    a.addOwned(nullptr);
    EXPECT_EQ(a[1].id, 1000);

    // The copy is deep: each element is copied anew and a null stays null.
    COwnedArray<Counted> b(a);
    ASSERT_EQ(b.count(), 3);
    EXPECT_NE(b.at(0), a.at(0));
    EXPECT_EQ(b[0].id, 1000);
    EXPECT_EQ(b.at(2), nullptr);  // a null element stays null

    COwnedArray<Counted> c;
    for (int i = 0; i < 3; ++i) c.addNew();
    Counted::destroyOrder.clear();
    // c held ids 1 to 3, which assignment deletes before copying a's elements.
    c = a;
    EXPECT_EQ(Counted::destroyOrder, (std::vector<int>{3, 2, 1}));  // own elements last first
    ASSERT_EQ(c.count(), 3);
    EXPECT_EQ(c[1].id, 2000);

    const auto& sameC = c;
    // Self-assignment must not delete the elements it is about to copy.
    c = sameC;  // self-assignment keeps the elements
    ASSERT_EQ(c.count(), 3);
    EXPECT_EQ(c[1].id, 2000);

    COwnedArray<Counted> d(std::move(c));
    EXPECT_EQ(c.count(), 0);
    EXPECT_EQ(d.count(), 3);
}

// Owned polymorphic elements are destroyed through their virtual destructor.
struct Base {
    static inline int derivedDestroyed = 0;
    virtual ~Base() = default;
    int x = 1;
};
struct Other {
    virtual ~Other() = default;
    long y = 2;
};
// Other comes first, so a Base pointer to a Derived differs from the object's start.
struct Derived : Other, Base {
    // A string long enough for a pool block makes a wrong free of the member visible.
    CString name = "a name long enough to take a pool block";
    ~Derived() override { ++derivedDestroyed; }
};

TEST(OwnedArray, PolymorphicElementsDeletedThroughVirtualDestructor) {
    Base::derivedDestroyed = 0;
    {
        COwnedArray<Base> a;
        a.addOwned(ownedCreate<Derived>());  // Base is not at offset 0 of Derived
        // A plain Base adds no Derived destruction, so exactly one is expected.
        a.addNew();
    }
    EXPECT_EQ(Base::derivedDestroyed, 1);  // ASan reports a wrong block address
}

TEST(StringArray, CopyCapacityExactAndTextAdds) {
    for (int n : {8, 9}) {
        CStringArray a;
        // Adding "last" grows capacity past n and the removal leaves that extra capacity; the copy
        // must still take exactly n.
        for (int i = 0; i < n; ++i) a.addCopy("s");
        a.addCopy(CString("last"));
        a.remove(a.count() - 1);
        CStringArray b(a);
        EXPECT_EQ(b.capacity(), std::uint32_t(n));
        EXPECT_EQ(b.items().storage().isInline(), n <= 8);
        if (n == 9) {
            EXPECT_EQ(memBlockSize(b.data()), 80u);
        }
        EXPECT_TRUE(b[n - 1] == "s");
    }
    CStringArray a;
    a.addCopy("one");
    a.addCopy("two");
    // indexOf takes either text or a CString and gives -1 when absent.
    EXPECT_EQ(a.indexOf("two"), 1);
    EXPECT_EQ(a.indexOf(CString("one")), 0);
    EXPECT_EQ(a.indexOf("three"), -1);
    CStringArray c;
    c.addCopy("x");
    c = a;
    EXPECT_EQ(c.count(), 2);
    EXPECT_TRUE(c[0] == "one");
}

TEST(ByteBuffer, NewAssignAndInlineLimit) {
    CByteBuffer empty;
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.data(), nullptr);

    struct Case {
        std::uint32_t size;
        bool isInline;
        int header;
    } cases[] = {{0, true, -1}, {64, true, -1}, {65, false, 4}, {4080, false, 254}, {4081, false, 255}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(c.size);
        for (std::uint32_t i = 0; i < c.size; ++i) bytes[i] = std::uint8_t(i * 7);
        CByteBuffer source(bytes.data(), c.size);
        CByteBuffer target;
        // The target starts in a block, which assignment frees even when the result fits inline.
        target.setSize(100);  // a block that the assignment frees
        target = source;
        EXPECT_EQ(target.size(), c.size);
        EXPECT_EQ(target.buffer().isInline(), c.isInline) << c.size;
        if (c.header >= 0) {
            EXPECT_EQ(header(target.data()), c.header) << c.size;
        }
        EXPECT_TRUE(target == source);
        if (c.size) {
            EXPECT_EQ(std::memcmp(target.data(), bytes.data(), c.size), 0);
        }
        CByteBuffer copy(target);
        EXPECT_TRUE(copy == source);
    }
}

TEST(ByteBuffer, ResizeAppendAndSelfSources) {
    CByteBuffer b;
    b.append("abc", 3);
    b.setSize(100);
    EXPECT_EQ(std::memcmp(b.data(), "abc", 3), 0);
    b.setSize(2);
    EXPECT_FALSE(b.buffer().isInline());  // never back to the inline area
    EXPECT_EQ(b.size(), 2u);
    const auto& sameB = b;
    b = sameB;  // self-assignment
    EXPECT_EQ(std::memcmp(b.data(), "ab", 2), 0);

    CByteBuffer big;
    big.setSize(200);
    for (int i = 0; i < 200; ++i) big[i] = std::uint8_t(i);
    // The source overlaps the buffer being replaced, so the bytes must be read before the old
    // storage is reused.
    big.assign(big.data() + 10, 150);  // source inside the buffer being replaced
    ASSERT_EQ(big.size(), 150u);
    for (int i = 0; i < 150; ++i) ASSERT_EQ(big[i], i + 10);

    CByteBuffer moved(std::move(big));
    EXPECT_EQ(big.size(), 0u);
    EXPECT_EQ(moved.size(), 150u);
    CByteBuffer small("xy", 2);
    // A small buffer moves by copying into the new object's own inline area.
    CByteBuffer m2(std::move(small));
    EXPECT_TRUE(m2.buffer().isInline());
    EXPECT_EQ(std::memcmp(m2.data(), "xy", 2), 0);
    // clear frees the storage, leaving a null data pointer.
    b.clear();
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_TRUE(b != m2);
}

TEST(PagedArray, PagesAndStableAddresses) {
    struct Record {
        char bytes[56];
    };
    CPagedArray<Record> a;
    struct Case {
        std::uint32_t n;
        int pages;
        std::uint32_t capacity;
    } cases[] = {{1, 1, 256}, {256, 1, 256}, {257, 2, 512}, {0, 0, 0}};
    for (const Case& c : cases) {
        a.setCapacity(c.n);
        EXPECT_EQ(a.pageCount(), c.pages) << c.n;
        EXPECT_EQ(a.capacity(), c.capacity) << c.n;
    }
    a.setCapacity(300);
    EXPECT_EQ(header(a.page(0)), 255);
    // One page holds 256 records of 56 bytes, 14336 bytes, which is past the pooled sizes.
    EXPECT_EQ(memBlockSize(a.page(0)), 14336u);
    Record* first = a.at(5);
    Record* second = &a[300];
    std::memset(first, 0x5A, sizeof(Record));
    // Index 300 lies on page 1 at offset 300 - 256 = 44.
    EXPECT_EQ(second, a.page(1) + 44);
    // Growing moves only the list of page pointers, so records keep their addresses.
    a.setCapacity(256 * 40);  // the page list leaves its inline area
    EXPECT_EQ(a.pageCount(), 40);
    EXPECT_EQ(a.at(5), first);
    EXPECT_EQ(&a[300], second);
    EXPECT_EQ(first->bytes[55], 0x5A);
    a[256 * 40 - 1].bytes[0] = 1;
    // Shrinking to 257 keeps two pages and frees the rest, leaving page 0 in place.
    a.setCapacity(257);
    EXPECT_EQ(a.pageCount(), 2);
    EXPECT_EQ(a.at(5), first);
}

}  // namespace
