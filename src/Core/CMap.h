#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "Core/CMemPool.h"

// Tree links of a map node; the key and value follow in CMapNode<K,V>.
struct CMapNodeBase {
    static constexpr std::uint32_t kBlack = 0;
    static constexpr std::uint32_t kRed = 1;

    CMapNodeBase* left;
    CMapNodeBase* right;
    CMapNodeBase* parent;
    std::uint32_t colour;

    // In-order neighbours (null past the ends).
    CMapNodeBase* nextNode() const;
    CMapNodeBase* previousNode() const;
};

// Root and count of a map, and the red-black routines that every key and
// value type shares.
class CMapBase {
public:
    static constexpr std::uint32_t kBlack = CMapNodeBase::kBlack;
    static constexpr std::uint32_t kRed = CMapNodeBase::kRed;

    int count() const { return mCount; }
    bool isEmpty() const { return mCount == 0; }
    CMapNodeBase* rootNode() const { return mRoot; }

    // Insertion fix-up: node has just been attached as a red child of parent.
    static void rebalanceAfterInsert(CMapBase& map, CMapNodeBase* node, CMapNodeBase* parent);
    // Takes node out of the tree, rebalancing; the node is neither destroyed
    // nor is the count changed. Other nodes keep their keys and values.
    static void unlinkNode(CMapBase& map, CMapNodeBase* node);
    // Deletion fix-up for a black node without children that is about to be
    // taken out of the tree.
    static void rebalanceAfterUnlink(CMapBase& map, CMapNodeBase* node);

protected:
    static void rotateLeft(CMapBase& map, CMapNodeBase* node);
    static void rotateRight(CMapBase& map, CMapNodeBase* node);

    CMapNodeBase* mRoot = nullptr;
    std::int32_t mCount = 0;
};

// Key order: CString keys by CString::compare (code points), 32-bit and
// narrower integers by value, 64-bit integers and pointers as unsigned
// numbers; other key types by a static compare(a, b) or by operator<.
template <typename K>
inline int mapKeyCompare(const K& a, const K& b) {
    if constexpr (std::is_pointer_v<K>) {
        auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    } else if constexpr (std::is_enum_v<K>) {
        return mapKeyCompare(static_cast<std::underlying_type_t<K>>(a), static_cast<std::underlying_type_t<K>>(b));
    } else if constexpr (std::is_integral_v<K> && sizeof(K) == 8) {
        auto x = static_cast<std::uint64_t>(a), y = static_cast<std::uint64_t>(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    } else if constexpr (std::is_arithmetic_v<K>) {
        return a < b ? -1 : (b < a ? 1 : 0);
    } else if constexpr (requires { K::compare(a, b); }) {
        int c = K::compare(a, b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else {
        return a < b ? -1 : (b < a ? 1 : 0);
    }
}

template <typename K, typename V>
struct CMapNode : CMapNodeBase {
    K key;
    V value;

    explicit CMapNode(const K& k) : key(k), value() {}
    CMapNode(const K& k, const V& v) : key(k), value(v) {}

    CMapNode* next() const { return static_cast<CMapNode*>(nextNode()); }
    CMapNode* previous() const { return static_cast<CMapNode*>(previousNode()); }
};

// Ordered map: a red-black tree whose nodes are single pool blocks holding
// the links, the key and the value. Nodes never move and keys and values are
// never exchanged between nodes, so a pointer to a node, its key or its value
// stays valid until that node is erased or the map destroyed.
template <typename K, typename V>
class CMap : public CMapBase {
public:
    using Node = CMapNode<K, V>;

    class Iterator {
    public:
        explicit Iterator(Node* node) : mNode(node) {}
        Node& operator*() const { return *mNode; }
        Node* operator->() const { return mNode; }
        Iterator& operator++() {
            mNode = mNode->next();
            return *this;
        }
        bool operator==(const Iterator& other) const { return mNode == other.mNode; }
        bool operator!=(const Iterator& other) const { return mNode != other.mNode; }

    private:
        Node* mNode;
    };

    CMap() = default;
    ~CMap() {
        if (mRoot) destroyNodes(root());
    }

    // Deep copy with the source's shape and colours.
    CMap(const CMap& source) {
        if (source.mRoot) mRoot = copyNodes(source.root(), nullptr);
        mCount = source.mCount;
    }
    CMap& operator=(const CMap& source) {
        if (this != &source) {
            CMap copy(source);
            swap(copy);
        }
        return *this;
    }
    CMap(CMap&& source) noexcept { swap(source); }
    CMap& operator=(CMap&& source) noexcept {
        if (this != &source) {
            clear();
            swap(source);
        }
        return *this;
    }

    Node* root() const { return static_cast<Node*>(mRoot); }

    // The node with that key; inserts one with a copy of the key and a
    // default value when there is none.
    Node* findOrInsert(const K& key) {
        if (!mRoot) {
            Node* node = newNode(key);
            node->colour = CMapNodeBase::kBlack;
            mRoot = node;
            mCount = 1;
            return node;
        }
        Node* current = root();
        for (;;) {
            int c = mapKeyCompare(current->key, key);
            if (c == 0) return current;
            Node* child = static_cast<Node*>(c > 0 ? current->left : current->right);
            if (!child) {
                Node* node = newNode(key);
                node->parent = current;
                node->colour = CMapNodeBase::kRed;
                ++mCount;
                if (c > 0) current->left = node;
                else current->right = node;
                rebalanceAfterInsert(*this, node, current);
                return node;
            }
            current = child;
        }
    }

    // The node with that key, or null.
    Node* find(const K& key) const {
        Node* current = root();
        while (current) {
            int c = mapKeyCompare(current->key, key);
            if (c == 0) return current;
            current = static_cast<Node*>(c > 0 ? current->left : current->right);
        }
        return nullptr;
    }

    // The value stored under key, or null.
    V* findValue(const K& key) const {
        Node* node = find(key);
        return node ? &node->value : nullptr;
    }
    bool contains(const K& key) const { return find(key) != nullptr; }

    // The value under key, inserted with its default when missing.
    V& operator[](const K& key) { return findOrInsert(key)->value; }

    // Removes the node with that key, destroying its key and value; a
    // missing key changes nothing. Returns whether a node was removed.
    bool erase(const K& key) {
        Node* node = find(key);
        if (!node) return false;
        eraseNode(node);
        return true;
    }

    // Removes a node of this map, destroying its key and value.
    void eraseNode(Node* node) {
        unlinkNode(*this, node);
        freeNode(node);
        --mCount;
    }

    // Destroys every node.
    void clear() {
        if (mRoot) destroyNodes(root());
        mRoot = nullptr;
        mCount = 0;
    }

    // Leftmost and rightmost nodes (null when empty).
    Node* first() const {
        CMapNodeBase* n = mRoot;
        if (n)
            while (n->left) n = n->left;
        return static_cast<Node*>(n);
    }
    Node* last() const {
        CMapNodeBase* n = mRoot;
        if (n)
            while (n->right) n = n->right;
        return static_cast<Node*>(n);
    }

    Iterator begin() const { return Iterator(first()); }
    Iterator end() const { return Iterator(nullptr); }

    void swap(CMap& other) {
        CMapNodeBase* r = mRoot;
        mRoot = other.mRoot;
        other.mRoot = r;
        std::int32_t c = mCount;
        mCount = other.mCount;
        other.mCount = c;
    }

    // Destroys a whole subtree, post-order: left, right, then the node's
    // value, key and block.
    static void destroyNodes(Node* node) {
        if (node->left) destroyNodes(static_cast<Node*>(node->left));
        if (node->right) destroyNodes(static_cast<Node*>(node->right));
        freeNode(node);
    }

    // Deep copy of a subtree with the same shape and colours.
    static Node* copyNodes(const Node* source, Node* parent) {
        Node* node = ::new (memAlloc(sizeof(Node))) Node(source->key, source->value);
        node->parent = parent;
        node->colour = source->colour;
        node->left = source->left ? copyNodes(static_cast<const Node*>(source->left), node) : nullptr;
        node->right = source->right ? copyNodes(static_cast<const Node*>(source->right), node) : nullptr;
        return node;
    }

private:
    static Node* newNode(const K& key) {
        Node* node = ::new (memAlloc(sizeof(Node))) Node(key);
        node->left = nullptr;
        node->right = nullptr;
        node->parent = nullptr;
        return node;
    }

    // Destroys the value, then the key, then frees the block.
    static void freeNode(Node* node) {
        node->~Node();
        memFree(node);
    }
};
