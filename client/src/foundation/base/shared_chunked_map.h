// SharedChunkedMap: an ordered map split into a fixed number of chunks (std::map each) that copies share, for
// the maps a zone can fill that a world snapshot carries. A copy costs one reference count; a write copies the
// chunk table (CHUNKS references) and the one chunk it changes while another copy holds them (copy on write), so
// a write costs a chunk, never the whole map, and a holder on another thread never sees its copy change.
//
// `ChunkOf` maps a key to its chunk (below CHUNKS). Iteration visits the chunks in order and each chunk in key
// order: the whole map is in key order when ChunkOf never decreases with the key.
//
// Threads: as base::unshare says, only one thread (the owner of the live map) writes and makes new copies.
#pragma once

#include "base/copy_on_write.h"
#include "base/verify.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

namespace quellix::base {

template <typename Key, typename Value, std::size_t CHUNKS, typename ChunkOf, typename Compare = std::less<Key>>
class SharedChunkedMap {
    using Chunk = std::map<Key, Value, Compare>;
    using Table = std::array<std::shared_ptr<Chunk>, CHUNKS>;

public:
    using value_type = typename Chunk::value_type;

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = typename Chunk::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = value_type const*;
        using reference = value_type const&;

        Iterator() = default;
        Iterator(Table const* table, std::size_t chunk)
            : m_table(table)
            , m_chunk(chunk)
        {
            settle();
        }
        reference operator*() const { return *m_position; }
        pointer operator->() const { return &*m_position; }
        Iterator& operator++()
        {
            ++m_position;
            if (m_position == (*m_table)[m_chunk]->end()) {
                ++m_chunk;
                settle();
            }
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator const before = *this;
            ++*this;
            return before;
        }
        bool operator==(Iterator const& other) const
        {
            return m_chunk == other.m_chunk && (m_chunk == CHUNKS || m_position == other.m_position);
        }

    private:
        // Moves to the first element of the first non-empty chunk from m_chunk on, or to the end.
        void settle()
        {
            for (; m_table != nullptr && m_chunk < CHUNKS; ++m_chunk) {
                auto const& chunk = (*m_table)[m_chunk];
                if (chunk && !chunk->empty()) {
                    m_position = chunk->begin();
                    return;
                }
            }
            m_chunk = CHUNKS;
        }

        Table const* m_table { nullptr };
        std::size_t m_chunk { CHUNKS };
        typename Chunk::const_iterator m_position {};
    };

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    Iterator begin() const { return m_table ? Iterator(m_table.get(), 0) : end(); }
    Iterator end() const { return Iterator(nullptr, CHUNKS); }

    /// The value of `key`, or none.
    template <typename K>
    Value const* find(K const& key) const
    {
        auto const* chunk = chunk_of(key);
        if (chunk == nullptr)
            return nullptr;
        auto const found = chunk->find(key);
        return found != chunk->end() ? &found->second : nullptr;
    }
    template <typename K>
    bool contains(K const& key) const
    {
        return find(key) != nullptr;
    }
    template <typename K>
    std::size_t count(K const& key) const
    {
        return contains(key) ? 1 : 0;
    }
    /// The value of `key`, which must be present.
    template <typename K>
    Value const& at(K const& key) const
    {
        auto const* value = find(key);
        QX_VERIFY(value != nullptr);
        return *value;
    }

    /// Calls `visit` with each element of chunk `index` (below CHUNKS), in key order.
    template <typename Visit>
    void for_each_in_chunk(std::size_t index, Visit visit) const
    {
        if (!m_table || !(*m_table)[index])
            return;
        for (auto const& element : *(*m_table)[index])
            visit(element);
    }

    /// The value of `key` for writing, or none; its chunk is copied first while another copy holds it.
    template <typename K>
    Value* find_mut(K const& key)
    {
        if (!contains(key))
            return nullptr;
        auto& chunk = writable_chunk(ChunkOf {}(key));
        return &chunk.find(key)->second;
    }

    /// Stores `value` under `key`, replacing any value there.
    Value& insert_or_assign(Key key, Value value)
    {
        auto& chunk = writable_chunk(ChunkOf {}(key));
        std::size_t const before = chunk.size();
        auto& stored = chunk.insert_or_assign(std::move(key), std::move(value)).first->second;
        m_size += chunk.size() - before;
        return stored;
    }

    /// Removes `key`; 1 when it was there, else 0.
    template <typename K>
    std::size_t erase(K const& key)
    {
        if (!contains(key))
            return 0;
        auto& chunk = writable_chunk(ChunkOf {}(key));
        chunk.erase(chunk.find(key));
        --m_size;
        return 1;
    }

    void clear()
    {
        m_table.reset();
        m_size = 0;
    }

    /// True when both hold the same storage (no write came between them since one was copied from the other).
    bool shares_storage_with(SharedChunkedMap const& other) const { return m_table == other.m_table; }

    /// Equal contents; chunks both copies still share are not looked into.
    bool operator==(SharedChunkedMap const& other) const
    {
        if (m_size != other.m_size)
            return false;
        if (m_table == other.m_table)
            return true;
        if (!m_table || !other.m_table)
            return m_size == 0;
        for (std::size_t chunk = 0; chunk < CHUNKS; ++chunk) {
            auto const& mine = (*m_table)[chunk];
            auto const& theirs = (*other.m_table)[chunk];
            if (mine == theirs)
                continue;
            bool const mine_empty = !mine || mine->empty();
            bool const theirs_empty = !theirs || theirs->empty();
            if (mine_empty || theirs_empty) {
                if (mine_empty != theirs_empty)
                    return false;
                continue;
            }
            if (*mine != *theirs)
                return false;
        }
        return true;
    }

private:
    template <typename K>
    Chunk const* chunk_of(K const& key) const
    {
        return m_table ? (*m_table)[ChunkOf {}(key)].get() : nullptr;
    }

    Chunk& writable_chunk(std::size_t index)
    {
        if (!m_table)
            m_table = std::make_shared<Table>();
        auto& chunk = unshare(m_table)[index];
        if (!chunk)
            chunk = std::make_shared<Chunk>();
        return unshare(chunk);
    }

    std::shared_ptr<Table> m_table;
    std::size_t m_size { 0 };
};

}
