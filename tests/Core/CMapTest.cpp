/*
 * Tests CMap, a red-black tree map, through its node interface: after inserts and erases each tree
 * is walked to check its colours, parent links, key order and black heights, and a long randomized
 * run is compared with std::map. checkTree starts at the root and recurses through checkSubtree,
 * which counts nodes and returns the black height. expectSameShape compares a tree with its copy
 * node by node. The Life counters are reset in MapLifeTest's SetUp and compared in its TearDown,
 * and they log every CountedKey and CountedValue destruction so tests can check that each key and
 * value dies exactly once and in which order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CMap.h"
#include "Core/COwnedArray.h"
#include "Core/COwnedPtr.h"
#include "Core/CString.h"
#include "Core/CStringMap.h"

namespace {

// Short names for the node colours so the checks below read as plain comparisons.
constexpr std::uint32_t kRed = CMapNodeBase::kRed;
constexpr std::uint32_t kBlack = CMapNodeBase::kBlack;

// Checks the red-black and link invariants of a subtree; returns its black
// height (or -1 after a failure).
template <typename Map>
int checkSubtree(const typename Map::Node* node, const CMapNodeBase* parent, int& nodes) {
    // A null child counts as one black leaf, so an empty subtree has black height 1 and a lone
    // black node returns 2.
    if (!node) return 1;
    ++nodes;
    EXPECT_EQ(node->parent, parent);
    // Descending below a node whose parent link is wrong would check a subtree that may not belong
    // here, so the -1 is passed up instead.
    if (node->parent != parent) return -1;
    // A red root has a null parent and also fails here, in addition to the explicit root check in
    // checkTree.
    if (node->colour == kRed) {
        EXPECT_TRUE(parent && parent->colour == kBlack) << "red node with red parent";
    } else {
        EXPECT_EQ(node->colour, kBlack);
    }
    using Node = typename Map::Node;
    const Node* left = static_cast<const Node*>(node->left);
    const Node* right = static_cast<const Node*>(node->right);
    if (left) {
        // Each child is compared only with its own parent; the in-order walks in the tests check
        // the full ordering.
        EXPECT_LT(mapKeyCompare(left->key, node->key), 0);
    }
    if (right) {
        EXPECT_GT(mapKeyCompare(right->key, node->key), 0);
    }
    int lh = checkSubtree<Map>(left, node, nodes);
    int rh = checkSubtree<Map>(right, node, nodes);
    // Example: a black root with two red leaf children. The null leaves give 1, each red child
    // returns 1 + 0 = 1, and the root returns 1 + 1 = 2.
    EXPECT_EQ(lh, rh) << "unequal black heights";
    if (lh < 0 || lh != rh) return -1;
    return lh + (node->colour == kBlack ? 1 : 0);
}

// The node count from the walk must equal count(), so a node that the counter includes but the
// links no longer reach shows up as a mismatch.
template <typename Map>
void checkTree(const Map& map) {
    int nodes = 0;
    if (map.root()) {
        EXPECT_EQ(map.root()->colour, kBlack) << "red root";
    }
    checkSubtree<Map>(map.root(), nullptr, nodes);
    EXPECT_EQ(nodes, map.count());
}

// Both trees have the same shape, keys and colours, and share no node.
template <typename Map>
void expectSameShape(const typename Map::Node* a, const typename Map::Node* b) {
    using Node = typename Map::Node;
    // An ASSERT inside a void helper returns only from this call, so one mismatched branch does
    // not stop the comparison of its siblings.
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a) return;
    // Equal addresses would mean the copy reuses a node of the source instead of building its own.
    EXPECT_NE(a, b);
    EXPECT_EQ(mapKeyCompare(a->key, b->key), 0);
    EXPECT_EQ(a->colour, b->colour);
    expectSameShape<Map>(static_cast<const Node*>(a->left), static_cast<const Node*>(b->left));
    expectSameShape<Map>(static_cast<const Node*>(a->right), static_cast<const Node*>(b->right));
}

// Values and keys that record their lives.
struct Life {
    // Static inline members give every test in the file a single set of counters, which is why
    // SetUp must reset them.
    static inline int constructed = 0;
    static inline int destroyed = 0;
    static inline std::vector<std::string> log;
    static void reset() {
        constructed = destroyed = 0;
        log.clear();
    }
};

struct CountedKey {
    int k = 0;
    // Not explicit, so plain ints convert to keys at call sites; copies are counted too, so each
    // temporary needs a matching destruction.
    CountedKey(int key) : k(key) { ++Life::constructed; }
    CountedKey(const CountedKey& o) : k(o.k) { ++Life::constructed; }
    ~CountedKey() {
        ++Life::destroyed;
        Life::log.push_back("k" + std::to_string(k));
    }
    bool operator<(const CountedKey& o) const { return k < o.k; }
};

struct CountedValue {
    int v = -1;
    CString name;
    // v stays -1 unless a test assigns it, so a value that was never set logs "v-1" when it is
    // destroyed.
    CountedValue() { ++Life::constructed; }
    CountedValue(const CountedValue& o) : v(o.v), name(o.name) { ++Life::constructed; }
    CountedValue& operator=(const CountedValue&) = default;
    ~CountedValue() {
        ++Life::destroyed;
        Life::log.push_back("v" + std::to_string(v));
    }
};

class MapLifeTest : public ::testing::Test {
protected:
    void SetUp() override { Life::reset(); }
    // Every key and value built during a test, including those inside maps that went out of scope,
    // must have been destroyed by now.
    void TearDown() override { EXPECT_EQ(Life::constructed, Life::destroyed); }
};

TEST(Map, SmallTreesAndKeyOrder) {
    CMap<std::int32_t, int> m;
    // findOrInsert returns the node, which is inserted if the key was missing.
    auto* n1 = m.findOrInsert(1);
    EXPECT_EQ(m.root(), n1);
    EXPECT_EQ(n1->colour, kBlack);
    EXPECT_EQ(m.count(), 1);
    EXPECT_EQ(n1->value, 0);  // plain values start zeroed
    m.findOrInsert(2);
    m.findOrInsert(3);
    // Inserting 1, 2 and 3 in ascending order forces a rotation, so 2 becomes the black root with
    // two red children.
    ASSERT_EQ(m.root()->key, 2);
    EXPECT_EQ(m.root()->left->colour, kRed);
    EXPECT_EQ(m.root()->right->colour, kRed);
    EXPECT_EQ(m.findOrInsert(1), n1);  // same node, same count
    EXPECT_EQ(m.count(), 3);

    CMap<std::int32_t, int> s;
    // The extreme int32 keys check that 32-bit keys compare as signed values.
    for (int k : {5, -7, 0, 2147483647, -2147483647 - 1}) s[k] = k;
    std::vector<int> order;
    for (auto& node : s) order.push_back(node.key);
    EXPECT_EQ(order, (std::vector<int>{-2147483647 - 1, -7, 0, 5, 2147483647}));

    CMap<std::int64_t, int> w;
    // For 64-bit keys -1 has every bit set, so under the order checked below it sorts after 1 <<
    // 62.
    for (std::int64_t k : {std::int64_t(-1), std::int64_t(3), std::int64_t(1) << 62}) w[k] = 1;
    std::vector<std::int64_t> wide;
    for (auto& node : w) wide.push_back(node.key);
    EXPECT_EQ(wide, (std::vector<std::int64_t>{3, std::int64_t(1) << 62, -1}));  // top bit set orders last

    CMap<const void*, int> p;
    p[reinterpret_cast<const void*>(std::uintptr_t(1) << 63)] = 1;
    p[reinterpret_cast<const void*>(std::uintptr_t(16))] = 2;
    // The pointer with the high bit set sorts after address 16, so first() is the node holding 2.
    EXPECT_EQ(p.first()->value, 2);
}

TEST(Map, StringKeysCompareAcrossWidths) {
    CMap<CString, int> m;
    m[CString("B")] = 1;
    const char32_t wideB[] = {U'B', 0};
    CString wide(wideB);
    ASSERT_TRUE(wide.isWide());
    // The char32_t string holds the same text as the narrow "B", so it finds the same node: the
    // value is overwritten and the count stays 1.
    m[wide] = 2;
    EXPECT_EQ(m.count(), 1);
    EXPECT_EQ(m.find(CString("B"))->value, 2);
    m[CString("a")] = 3;
    // Lowercase 'a' (0x61) sorts after 'B' (0x42), so it is the last key.
    EXPECT_TRUE(m.last()->key == "a");

    CStringMap sm;
    // A second set on the same key replaces the value instead of adding an entry.
    sm.set("key", "value");
    sm.set("key", "other");
    EXPECT_EQ(sm.count(), 1);
    ASSERT_NE(sm.get("key"), nullptr);
    EXPECT_TRUE(*sm.get("key") == "other");
    // get returns null for a missing key, while getOr returns an empty string for it.
    EXPECT_EQ(sm.get("none"), nullptr);
    EXPECT_TRUE(sm.getOr("none").isEmpty());
    CStringMap copy(sm);
    EXPECT_TRUE(copy.getOr("key") == "other");
}

TEST(Map, EraseCases) {
    CMap<int, int> one;
    one[4] = 4;
    // Erasing a missing key returns false and leaves the tree unchanged.
    EXPECT_FALSE(one.erase(5));
    EXPECT_EQ(one.count(), 1);
    EXPECT_TRUE(one.erase(4));
    EXPECT_EQ(one.root(), nullptr);
    EXPECT_EQ(one.count(), 0);

    CMap<int, int> m;
    for (int k = 1; k <= 7; ++k) m[k] = k * 10;
    // Erasing a node with two children puts its successor's node in its place.
    auto* target = m.find(4);
    // With keys 1 to 7 the node holding 4 has two children; this is asserted rather than assumed,
    // because the case below depends on it.
    ASSERT_TRUE(target->left && target->right);
    auto* successor = m.find(5);
    CMapNodeBase* parent = target->parent;
    bool wasRoot = m.root() == target;
    m.erase(4);
    checkTree(m);
    // The successor keeps its address and value, so the node itself is relinked into the erased
    // node's place rather than having its contents copied.
    EXPECT_EQ(m.find(5), successor);
    EXPECT_EQ(successor->value, 50);
    if (wasRoot) {
        EXPECT_EQ(m.root(), successor);
    } else {
        EXPECT_EQ(successor->parent, parent);
    }
    std::vector<int> keys;
    // next() and previous() must both skip the erased key and visit the same six keys in opposite
    // orders.
    for (auto* n = m.first(); n; n = n->next()) keys.push_back(n->key);
    EXPECT_EQ(keys, (std::vector<int>{1, 2, 3, 5, 6, 7}));
    std::vector<int> back;
    for (auto* n = m.last(); n; n = n->previous()) back.push_back(n->key);
    EXPECT_EQ(back, (std::vector<int>{7, 6, 5, 3, 2, 1}));
}

TEST(Map, RandomizedAgainstStdMap) {
    // A fixed seed makes any failure reproducible at the reported step.
    std::mt19937 rng(12345);
    CMap<int, int> m;
    std::map<int, int> shadow;
    std::map<int, CMap<int, int>::Node*> addresses;
    for (int step = 0; step < 6000; ++step) {
        // Keys fall in -200..199, so repeated inserts and erases of the same key are frequent.
        int key = int(rng() % 400) - 200;
        // Inserts have a 2/3 chance in the first 3000 steps and a 1/3 chance afterwards, so the
        // tree grows and then shrinks.
        bool insert = step < 3000 ? rng() % 3 != 0 : rng() % 3 == 0;
        if (insert) {
            auto* node = m.findOrInsert(key);
            if (shadow.count(key)) {
                // A key that is already present must return the node recorded when it was first
                // inserted.
                EXPECT_EQ(node, addresses[key]);
            } else {
                node->value = step;
                shadow[key] = step;
                addresses[key] = node;
            }
        } else {
            // The bool from erase must match whether std::map really held the key.
            EXPECT_EQ(m.erase(key), shadow.erase(key) == 1);
            addresses.erase(key);
        }
        checkTree(m);
        ASSERT_EQ(m.count(), int(shadow.size()));
        // Stops at the first step whose tree checks failed and reports that step, instead of
        // printing thousands of follow-on failures.
        if (::testing::Test::HasFailure()) FAIL() << "at step " << step;
        auto it = shadow.begin();
        for (auto* n = m.first(); n; n = n->next(), ++it) {
            ASSERT_EQ(n->key, it->first);
            ASSERT_EQ(n->value, it->second);
            ASSERT_EQ(n, addresses[n->key]);  // nodes never move
        }
    }
    // The copy must have its own nodes with the same shape and colours, not just the same keys.
    CMap<int, int> copy(m);
    checkTree(copy);
    EXPECT_EQ(copy.count(), m.count());
    expectSameShape<CMap<int, int>>(m.root(), copy.root());
    // Removing the smallest key each time exercises the left-edge erase cases until the tree is
    // empty.
    while (!shadow.empty()) {
        m.erase(shadow.begin()->first);
        shadow.erase(shadow.begin());
        checkTree(m);
    }
    EXPECT_EQ(m.root(), nullptr);
}

TEST_F(MapLifeTest, DestroyNodesPostOrderValueBeforeKey) {
    {
        CMap<CountedKey, CountedValue> m;
        // Keys 1, 2 and 3 give root 2 with children 1 and 3.
        for (int k = 1; k <= 3; ++k) m.findOrInsert(CountedKey(k))->value.v = k;
        // Clearing the log drops the destructions of the temporary keys, so only the map's own
        // destruction is compared.
        Life::log.clear();
    }
    // Destruction is post-order (left subtree, right subtree, then the node), and within each node
    // the value goes before the key.
    EXPECT_EQ(Life::log, (std::vector<std::string>{"v1", "k1", "v3", "k3", "v2", "k2"}));
}

TEST_F(MapLifeTest, EraseClearCopyAndAssignBalanceLives) {
    CMap<CountedKey, CountedValue> m;
    for (int k = 0; k < 50; ++k) {
        auto* node = m.findOrInsert(CountedKey(k));
        node->value.v = k;
        node->value.name = "a value name long enough for a pool block";
    }
    // The key is built before the log is cleared; it is destroyed only at the end of the test, so
    // it adds nothing to the log under test.
    CountedKey ten(10);
    Life::log.clear();
    m.erase(ten);
    // Erasing destroys exactly one value and then its key.
    EXPECT_EQ(Life::log, (std::vector<std::string>{"v10", "k10"}));
    {
        CMap<CountedKey, CountedValue> copy(m);
        expectSameShape<CMap<CountedKey, CountedValue>>(m.root(), copy.root());
        EXPECT_EQ(copy.find(CountedKey(20))->value.v, 20);
        EXPECT_NE(copy.find(CountedKey(20)), m.find(CountedKey(20)));
        CMap<CountedKey, CountedValue> other;
        other.findOrInsert(CountedKey(99));
        // Assignment discards the target's old node for 99 and copies all 49 entries of m.
        other = m;
        EXPECT_EQ(other.count(), 49);
        EXPECT_EQ(other.find(CountedKey(99)), nullptr);
        const auto& sameOther = other;
        other = sameOther;  // self-assignment
        EXPECT_EQ(other.count(), 49);
        CMap<CountedKey, CountedValue> moved(std::move(other));
        // A moved-from map is left empty.
        EXPECT_EQ(other.count(), 0);
        EXPECT_EQ(moved.count(), 49);
    }
    m.clear();
    EXPECT_EQ(m.count(), 0);
}

// An owned polymorphic value whose base is not the start of the object.
struct Process {
    virtual ~Process() = default;
};
struct Extra {
    virtual ~Extra() = default;
    int pad = 0;
};
// Extra comes first, so the Process base lies at a nonzero offset; deleting through a Process
// pointer has to reach the true start of the object.
struct ChildProcess : Extra, Process {
    CountedValue member;
    // The derived destructor logs "child" before its member logs "v-1".
    ~ChildProcess() override { Life::log.push_back("child"); }
};

// A child-process entry: owned child, port list and name.
struct ChildEntry {
    COwnedPtr<Process> child;
    CArray<int> ports;
    CString name;
};

TEST_F(MapLifeTest, OwnedPolymorphicValuesAndEntries) {
    {
        CMap<std::uint64_t, COwnedPtr<Process>> m;
        m[1] = COwnedPtr<Process>(ownedCreate<ChildProcess>());
        m[2].reset(ownedCreate<ChildProcess>());
        m[3];  // a null owned pointer is skipped
        Life::log.clear();
        m.erase(2);
        // Erasing key 2 destroys the ChildProcess through its Process pointer: first the derived
        // body, then its member.
        EXPECT_EQ(Life::log, (std::vector<std::string>{"child", "v-1"}));
    }
    // Leaving the scope destroys key 1's child last, since key 3 holds nothing.
    EXPECT_EQ(Life::log.back(), "v-1");
    {
        CMap<CString, ChildEntry> children;
        ChildEntry& e = children[CString("chorus")];
        // An owned pointer to the derived type is assigned into the COwnedPtr<Process> member.
        e.child = COwnedPtr<ChildProcess>::create();
        for (int i = 0; i < 40; ++i) e.ports.add(i);  // a block
        e.name = "a long process name that takes a pool block";
        // operator[] alone creates an entry with a null child, no ports and an empty name.
        children[CString("empty")];
    }
}

// An undo-style record held through COwnedPtr: a word, a name and a map of
// per-parameter entries, each an owned array of records and a map of elements.
struct UndoEntry {
    COwnedArray<CountedValue> groups;
    std::uint32_t flags = 0;
    CMap<std::int32_t, CountedValue> elements;
    UndoEntry() = default;
    // The copy constructor goes through assign, so copying an entry copies its groups, flags and
    // element map member by member.
    UndoEntry(const UndoEntry& source) { assign(source); }
    void assign(const UndoEntry& source) {
        groups = source.groups;
        flags = source.flags;
        elements = source.elements;
    }
};
struct UndoData {
    std::uint64_t word = 0;
    CString name;
    CMap<CString, UndoEntry> entries;
};

TEST_F(MapLifeTest, NestedRecordsCopyDeepAndDestroyFully) {
    CMap<std::int32_t, COwnedPtr<UndoData>> history;
    for (int i = 0; i < 5; ++i) {
        // operator[] first creates a null owned pointer, which is replaced on the next line.
        auto& data = history[i];
        data = COwnedPtr<UndoData>::create();
        data->name = "undo step name, long enough for a pool block";
        for (int p = 0; p < 4; ++p) {
            UndoEntry& entry = data->entries[CString::fromInt(p)];
            entry.flags = p;
            // Entry p gets p + 1 groups, so entry "3" has 4.
            entry.groups.setCount(p + 1);
            for (int e = 0; e < 3; ++e) entry.elements[e].v = e;
        }
    }
    // The entry maps copy deeply (through UndoEntry::assign).
    CMap<CString, UndoEntry> copy(history.find(2)->value->entries);
    ASSERT_EQ(copy.count(), 4);
    const UndoEntry& c3 = copy.find(CString("3"))->value;
    EXPECT_EQ(c3.flags, 3u);
    EXPECT_EQ(c3.groups.count(), 4);
    EXPECT_EQ(c3.elements.count(), 3);
    // Different value addresses show that the element maps were copied into new nodes and are not
    // shared.
    EXPECT_NE(&c3.elements.find(1)->value, &history.find(2)->value->entries.find(CString("3"))->value.elements.find(1)->value);
    history.erase(0);
    // TearDown then checks that every CountedValue in the nested maps and arrays was destroyed.
    history.clear();
    EXPECT_EQ(history.count(), 0);
}

// A value stored in place that can be neither copied nor moved (it holds
// something like a mutex): built and destroyed inside its node.
struct InPlace {
    CountedValue v;
    CByteBuffer data;
    InPlace() = default;
    // With copying deleted, operator[] must construct the value inside its node and destruction
    // must happen there too.
    InPlace(const InPlace&) = delete;
    InPlace& operator=(const InPlace&) = delete;
};

TEST_F(MapLifeTest, InPlaceValuesAndByteBuffers) {
    CMap<CString, InPlace> m;
    InPlace* a = &m[CString("a")];
    EXPECT_EQ(a->data.size(), 0u);
    // A default-constructed buffer allocates nothing.
    EXPECT_EQ(a->data.data(), nullptr);
    a->data.setSize(1000);
    for (int i = 0; i < 30; ++i) m[CString::fromInt(i)];
    // Thirty further inserts rebalance the tree, but the value keeps its address.
    EXPECT_EQ(&m.find(CString("a"))->value, a);
    m.erase(CString("a"));
    // 31 entries minus the erased "a" leaves 30.
    EXPECT_EQ(m.count(), 30);

    CMap<CString, CByteBuffer> presets;
    presets[CString("gain")].assign("12345678", 8);
    CMap<CString, CByteBuffer> copy(presets);
    // The copy holds its own buffer with the same 8 bytes.
    EXPECT_TRUE(copy.find(CString("gain"))->value == presets.find(CString("gain"))->value);
}

}  // namespace
