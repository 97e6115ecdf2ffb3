/*
 * Implements the red-black tree steps that CMap shares across key and value types: in-order
 * stepping, rotations, the insertion fix-up and taking a node out. Links run through left, right
 * and parent, and replaceChild and the rotations rewrite map.mRoot when a moved node had no
 * parent. unlinkNode relinks nodes rather than copying keys, so every node keeps its own key and
 * value. The node count and freeing the node stay with CMap.
 */
#include "Core/CMap.h"

namespace {

inline bool isRed(const CMapNodeBase* node) {
    return node && node->colour == CMapNodeBase::kRed;
}

// Puts replacement where node was under node's parent (or as the root).
inline void replaceChild(CMapNodeBase*& root, CMapNodeBase* node, CMapNodeBase* replacement) {
    // A node without a parent is the root, so the map's root pointer is the link to rewrite.
    CMapNodeBase* parent = node->parent;
    if (!parent) root = replacement;
    else if (parent->left == node) parent->left = replacement;
    else parent->right = replacement;
}

}  // namespace

// The successor is the leftmost node of the right subtree, else the first ancestor reached from a
// left child. With root 2 over 1 and 3, node 1 yields 2, while node 3 climbs past the root and
// yields null.
CMapNodeBase* CMapNodeBase::nextNode() const {
    const CMapNodeBase* node = this;
    if (node->right) {
        node = node->right;
        while (node->left) node = node->left;
        return const_cast<CMapNodeBase*>(node);
    }
    const CMapNodeBase* parent = node->parent;
    while (parent && node == parent->right) {
        node = parent;
        parent = parent->parent;
    }
    return const_cast<CMapNodeBase*>(parent);
}

// Mirror of nextNode: the rightmost node of the left subtree, else the first ancestor reached from
// a right child.
CMapNodeBase* CMapNodeBase::previousNode() const {
    const CMapNodeBase* node = this;
    if (node->left) {
        node = node->left;
        while (node->right) node = node->right;
        return const_cast<CMapNodeBase*>(node);
    }
    const CMapNodeBase* parent = node->parent;
    while (parent && node == parent->left) {
        node = parent;
        parent = parent->parent;
    }
    return const_cast<CMapNodeBase*>(parent);
}

// Needs a right child. The pivot takes node's place and node becomes its left child; in-order
// order holds and colours are untouched.
void CMapBase::rotateLeft(CMapBase& map, CMapNodeBase* node) {
    CMapNodeBase* pivot = node->right;
    node->right = pivot->left;
    if (pivot->left) pivot->left->parent = node;
    pivot->parent = node->parent;
    // replaceChild reads node->parent, so it must run before node->parent is overwritten below.
    replaceChild(map.mRoot, node, pivot);
    pivot->left = node;
    node->parent = pivot;
}

void CMapBase::rotateRight(CMapBase& map, CMapNodeBase* node) {
    CMapNodeBase* pivot = node->left;
    node->left = pivot->right;
    if (pivot->right) pivot->right->parent = node;
    pivot->parent = node->parent;
    replaceChild(map.mRoot, node, pivot);
    pivot->right = node;
    node->parent = pivot;
}

void CMapBase::rebalanceAfterInsert(CMapBase& map, CMapNodeBase* node, CMapNodeBase* parent) {
    while (isRed(parent)) {
        // A red parent is never the root, so the grandparent exists.
        CMapNodeBase* grand = parent->parent;
        if (parent == grand->left) {
            CMapNodeBase* uncle = grand->right;
            // A red uncle means recolouring pushes the red up two levels, and the loop retries
            // there; the root is kept black, which ends it.
            if (isRed(uncle)) {
                parent->colour = kBlack;
                uncle->colour = kBlack;
                grand->colour = grand == map.mRoot ? kBlack : kRed;
                node = grand;
                parent = node->parent;
                continue;
            }
            // An inner child is turned into an outer one by rotating parent, and the names swap so
            // parent is again the red child of grand.
            if (node == parent->right) {
                rotateLeft(map, parent);
                node = parent;
                parent = node->parent;
            }
            parent->colour = kBlack;
            grand->colour = kRed;
            rotateRight(map, grand);
        } else {
            CMapNodeBase* uncle = grand->left;
            if (isRed(uncle)) {
                parent->colour = kBlack;
                uncle->colour = kBlack;
                grand->colour = grand == map.mRoot ? kBlack : kRed;
                node = grand;
                parent = node->parent;
                continue;
            }
            if (node == parent->left) {
                rotateRight(map, parent);
                node = parent;
                parent = node->parent;
            }
            parent->colour = kBlack;
            grand->colour = kRed;
            rotateLeft(map, grand);
        }
        break;
    }
    map.mRoot->colour = kBlack;
}

void CMapBase::unlinkNode(CMapBase& map, CMapNodeBase* node) {
    if (node->left && node->right) {
        // Exchange the node with its in-order successor: positions and
        // colours move, keys and values stay in their nodes.
        CMapNodeBase* next = node->right;
        while (next->left) next = next->left;

        // Colours trade places so each position keeps its colour and black heights hold.
        std::uint32_t colour = node->colour;
        node->colour = next->colour;
        next->colour = colour;

        CMapNodeBase* nodeLeft = node->left;
        CMapNodeBase* nodeRight = node->right;
        CMapNodeBase* nextParent = next->parent;
        CMapNodeBase* nextRight = next->right;  // next has no left child

        replaceChild(map.mRoot, node, next);
        next->parent = node->parent;
        next->left = nodeLeft;
        nodeLeft->parent = next;
        // When the successor is node's own right child, nextParent is node itself, so node hangs
        // directly under next.
        if (next == nodeRight) {
            next->right = node;
            node->parent = next;
        } else {
            next->right = nodeRight;
            nodeRight->parent = next;
            nextParent->left = node;
            node->parent = nextParent;
        }
        // The successor had no left child, so node now has at most its right child.
        node->left = nullptr;
        node->right = nextRight;
        if (nextRight) nextRight->parent = node;
    }

    // The node now has at most one child.
    CMapNodeBase* child = node->left ? node->left : node->right;
    // Taking out a red node leaves every black height unchanged.
    if (node->colour == kBlack) {
        if (isRed(child)) {
            // The red child takes over the node's black.
            child->colour = kBlack;
        } else {
            // A black leaf: fix the tree up while the node still holds its place.
            rebalanceAfterUnlink(map, node);
        }
    }
    replaceChild(map.mRoot, node, child);
    if (child) child->parent = node->parent;
    if (map.mRoot) map.mRoot->colour = kBlack;
    node->left = node->right = node->parent = nullptr;
}

// node marks a path that is one black short once node is gone. Example: removing 1 from black 2
// over black leaves 1 and 3 turns 3 red and moves up to 2, the root, which stays black.
void CMapBase::rebalanceAfterUnlink(CMapBase& map, CMapNodeBase* node) {
    while (node != map.mRoot && node->colour == kBlack) {
        CMapNodeBase* parent = node->parent;
        if (node == parent->left) {
            CMapNodeBase* sibling = parent->right;
            // A red sibling is rotated up, so node gets a black sibling and a red parent.
            if (isRed(sibling)) {
                sibling->colour = kBlack;
                parent->colour = kRed;
                rotateLeft(map, parent);
                sibling = parent->right;
            }
            if (!isRed(sibling->left) && !isRed(sibling->right)) {
                sibling->colour = kRed;
                node = parent;  // a red parent ends the loop and turns black below
                continue;
            }
            if (!isRed(sibling->right)) {
                sibling->left->colour = kBlack;
                sibling->colour = kRed;
                rotateRight(map, sibling);
                sibling = parent->right;
            }
            // Rotating the parent adds a black on node's side while the sibling's side keeps its
            // count, so the loop is done.
            sibling->colour = parent->colour;
            parent->colour = kBlack;
            sibling->right->colour = kBlack;
            rotateLeft(map, parent);
            node = map.mRoot;
        } else {
            CMapNodeBase* sibling = parent->left;
            if (isRed(sibling)) {
                sibling->colour = kBlack;
                parent->colour = kRed;
                rotateRight(map, parent);
                sibling = parent->left;
            }
            if (!isRed(sibling->left) && !isRed(sibling->right)) {
                sibling->colour = kRed;
                node = parent;
                continue;
            }
            if (!isRed(sibling->left)) {
                sibling->right->colour = kBlack;
                sibling->colour = kRed;
                rotateLeft(map, sibling);
                sibling = parent->left;
            }
            sibling->colour = parent->colour;
            parent->colour = kBlack;
            sibling->left->colour = kBlack;
            rotateRight(map, parent);
            node = map.mRoot;
        }
    }
    // A red node where the loop stopped takes up the missing black.
    node->colour = kBlack;
}
