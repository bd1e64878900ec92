// SharedVector<T, BITS>: a list whose copies share their storage, for the long lists a world snapshot carries. The
// elements sit in a tree of nodes of 2^BITS, 32 by default (leaves of 32 elements under nodes of 32 children); a
// copy costs one reference count, and a write copies only the nodes on the path to the element it changes while
// another copy holds them (copy on write): a few nodes, whatever the list's length. A holder on another thread
// therefore never sees its copy change. Narrower nodes make a write copy fewer elements of a large type.
//
// Threads: as base::unshare says, only one thread (the owner of the live list) writes and makes new copies.
#pragma once

#include "base/copy_on_write.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

namespace quellix::base {

template <typename T, unsigned BITS = 5>
class SharedVector {
    static_assert(BITS > 0 && BITS < 16);
    static constexpr std::size_t WIDTH = std::size_t { 1 } << BITS;
    static constexpr std::size_t MASK = WIDTH - 1;

    struct Node {
        std::vector<std::shared_ptr<Node>> children;
        std::vector<T> items;
    };

public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T const*;
        using reference = T const&;

        Iterator() = default;
        Iterator(SharedVector const* owner, std::size_t index)
            : m_owner(owner)
            , m_index(index)
            , m_leaf(index < owner->m_size ? owner->leaf(index) : nullptr)
        {
        }
        reference operator*() const { return m_leaf->items[m_index & MASK]; }
        pointer operator->() const { return &**this; }
        Iterator& operator++()
        {
            ++m_index;
            if ((m_index & MASK) == 0)
                m_leaf = m_index < m_owner->m_size ? m_owner->leaf(m_index) : nullptr;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator const before = *this;
            ++*this;
            return before;
        }
        bool operator==(Iterator const& other) const { return m_index == other.m_index; }
        std::size_t index() const { return m_index; }

    private:
        SharedVector const* m_owner { nullptr };
        std::size_t m_index { 0 };
        Node const* m_leaf { nullptr };
    };

    SharedVector() = default;
    SharedVector(std::initializer_list<T> items)
    {
        for (auto const& item : items)
            push_back(item);
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    /// The element at `index` (below size()).
    T const& operator[](std::size_t index) const { return leaf(index)->items[index & MASK]; }
    T const& back() const { return (*this)[m_size - 1]; }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, m_size); }

    /// The element at `index` (below size()) for writing: the nodes on its path are copied first while another
    /// copy holds them.
    T& mut(std::size_t index)
    {
        Node* node = unique(m_root);
        for (unsigned level = m_levels; level > 0; --level)
            node = unique(node->children[(index >> (BITS * level)) & MASK]);
        return node->items[index & MASK];
    }

    void push_back(T item)
    {
        if (!m_root) {
            m_root = std::make_shared<Node>();
            m_levels = 0;
        } else if (m_size == capacity()) {
            auto grown = std::make_shared<Node>();
            grown->children.push_back(std::move(m_root));
            m_root = std::move(grown);
            ++m_levels;
        }
        Node* node = unique(m_root);
        for (unsigned level = m_levels; level > 0; --level) {
            std::size_t const child = (m_size >> (BITS * level)) & MASK;
            if (child == node->children.size())
                node->children.push_back(std::make_shared<Node>());
            node = unique(node->children[child]);
        }
        node->items.push_back(std::move(item));
        ++m_size;
    }

    void pop_back()
    {
        std::size_t const last = m_size - 1;
        Node* path[sizeof(std::size_t) * 8 / BITS + 1] {};
        Node* node = unique(m_root);
        path[m_levels] = node;
        for (unsigned level = m_levels; level > 0; --level) {
            node = unique(node->children[(last >> (BITS * level)) & MASK]);
            path[level - 1] = node;
        }
        node->items.pop_back();
        // Nodes left empty leave their parents.
        for (unsigned level = 0; level < m_levels; ++level) {
            Node* child = path[level];
            if (!child->items.empty() || !child->children.empty())
                break;
            path[level + 1]->children.pop_back();
        }
        --m_size;
        if (m_size == 0) {
            clear();
            return;
        }
        while (m_levels > 0 && m_root->children.size() == 1) {
            auto only = m_root->children.front();
            m_root = std::move(only);
            --m_levels;
        }
    }

    void clear()
    {
        m_root.reset();
        m_size = 0;
        m_levels = 0;
    }

    /// True when both hold the same storage (no write came between them since one was copied from the other).
    bool shares_storage_with(SharedVector const& other) const { return m_root == other.m_root; }

    bool operator==(SharedVector const& other) const
    {
        if (m_size != other.m_size)
            return false;
        if (m_root == other.m_root)
            return true;
        auto theirs = other.begin();
        for (auto const& item : *this) {
            if (!(item == *theirs))
                return false;
            ++theirs;
        }
        return true;
    }

private:
    std::size_t capacity() const { return std::size_t { 1 } << (BITS * (m_levels + 1)); }

    Node const* leaf(std::size_t index) const
    {
        Node const* node = m_root.get();
        for (unsigned level = m_levels; level > 0; --level)
            node = node->children[(index >> (BITS * level)) & MASK].get();
        return node;
    }

    static Node* unique(std::shared_ptr<Node>& node)
    {
        return &unshare(node, [](Node const& shared) {
            // Room for the whole node, so that appending to the copy does not move it again.
            auto copy = std::make_shared<Node>();
            if (shared.children.empty()) {
                copy->items.reserve(WIDTH);
                copy->items.assign(shared.items.begin(), shared.items.end());
            } else {
                copy->children.reserve(WIDTH);
                copy->children.assign(shared.children.begin(), shared.children.end());
            }
            return copy;
        });
    }

    std::shared_ptr<Node> m_root;
    std::size_t m_size { 0 };
    unsigned m_levels { 0 };
};

}
