// SharedOrderedSet: an ordered set of unsigned integer keys whose copies share their storage, for the orderings
// a zone can fill that a world snapshot carries (deadlines, say). The keys sit in a treap (a search tree that
// each key's pseudo-random priority keeps balanced); a copy costs one reference count, and a write copies only
// the nodes on its path while another copy holds them (copy on write): about 2 log2(n) small nodes, whatever the
// size. A holder on another thread therefore never sees its copy change.
//
// The priorities are mixed with a seed drawn once per process, so that no choice of keys from outside can make
// the tree deep.
//
// Threads: as base::unshare says, only one thread (the owner of the live set) writes and makes new copies.
#pragma once

#include "base/copy_on_write.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>

namespace quellix::base {

template <std::unsigned_integral Key>
class SharedOrderedSet {
    struct Node {
        Key key {};
        uint64_t priority { 0 };
        std::shared_ptr<Node> left;
        std::shared_ptr<Node> right;
    };
    using Link = std::shared_ptr<Node>;

public:
    bool contains(Key key) const
    {
        Node const* node = m_root.get();
        while (node != nullptr && node->key != key)
            node = key < node->key ? node->left.get() : node->right.get();
        return node != nullptr;
    }

    /// The least key not below `key`, or none.
    std::optional<Key> lower_bound(Key key) const
    {
        std::optional<Key> found;
        for (Node const* node = m_root.get(); node != nullptr;) {
            if (node->key < key) {
                node = node->right.get();
            } else {
                found = node->key;
                node = node->left.get();
            }
        }
        return found;
    }

    /// Adds `key`; false when it was there already (nothing is copied then).
    bool insert(Key key)
    {
        if (contains(key))
            return false;
        auto node = std::make_shared<Node>();
        node->key = key;
        node->priority = priority_of(key);
        insert_node(m_root, std::move(node));
        return true;
    }

    /// Removes `key`; false when it was not there (nothing is copied then).
    bool erase(Key key)
    {
        if (!contains(key))
            return false;
        erase_node(m_root, key);
        return true;
    }

    void clear() { m_root.reset(); }

private:
    static uint64_t priority_of(Key key)
    {
        // A 64-bit finaliser over the key and the process's seed.
        static uint64_t const seed = (uint64_t { std::random_device {}() } << 32) ^ std::random_device {}();
        uint64_t z = static_cast<uint64_t>(key) ^ seed;
        z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBull;
        return z ^ (z >> 31);
    }

    // The node for writing: copied first while another copy holds it.
    static Node* unique(Link& link) { return &unshare(link); }

    // Splits `tree` into the keys below `key` and the others.
    static void split(Link tree, Key key, Link& below, Link& rest)
    {
        if (!tree) {
            below.reset();
            rest.reset();
            return;
        }
        Node* owned = unique(tree);
        if (owned->key < key) {
            Link right = std::move(owned->right);
            split(std::move(right), key, owned->right, rest);
            below = std::move(tree);
        } else {
            Link left = std::move(owned->left);
            split(std::move(left), key, below, owned->left);
            rest = std::move(tree);
        }
    }

    // Joins two trees whose keys are all below (`below`) or all above (`above`) each other.
    static Link merge(Link below, Link above)
    {
        if (!below)
            return above;
        if (!above)
            return below;
        if (below->priority > above->priority) {
            Node* owned = unique(below);
            owned->right = merge(std::move(owned->right), std::move(above));
            return below;
        }
        Node* owned = unique(above);
        owned->left = merge(std::move(below), std::move(owned->left));
        return above;
    }

    static void insert_node(Link& tree, Link node)
    {
        if (!tree || node->priority > tree->priority) {
            split(std::move(tree), node->key, node->left, node->right);
            tree = std::move(node);
            return;
        }
        Node* owned = unique(tree);
        bool const goes_left = node->key < owned->key;
        insert_node(goes_left ? owned->left : owned->right, std::move(node));
    }

    // `key` is in `tree`.
    static void erase_node(Link& tree, Key key)
    {
        if (tree->key == key) {
            Node* owned = unique(tree);
            tree = merge(std::move(owned->left), std::move(owned->right));
            return;
        }
        Node* owned = unique(tree);
        erase_node(key < owned->key ? owned->left : owned->right, key);
    }

    Link m_root;
};

}
