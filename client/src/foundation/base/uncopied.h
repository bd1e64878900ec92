// Uncopied<T>: a value its owner keeps for itself, such as an index over its own data that only the owner's
// writer uses. A copy of the owner starts without it (a world snapshot, which never writes, so pays nothing for
// it), and whoever writes that copy later builds it again from the data first.
#pragma once

#include <optional>
#include <utility>

namespace quellix::base {

template <typename T>
class Uncopied {
public:
    /// Present and default-built: the owner's data starts empty, and so does the index over it.
    Uncopied()
        : m_value(std::in_place)
    {
    }
    Uncopied(Uncopied const&) { }
    Uncopied(Uncopied&&) noexcept = default;
    Uncopied& operator=(Uncopied const& other)
    {
        if (this != &other)
            m_value.reset();
        return *this;
    }
    Uncopied& operator=(Uncopied&&) noexcept = default;
    ~Uncopied() = default;

    /// The value, or none when this was copied and not built again since.
    T* get() { return m_value ? &*m_value : nullptr; }
    T& emplace(T value) { return m_value.emplace(std::move(value)); }
    void reset() { m_value.reset(); }

private:
    std::optional<T> m_value;
};

}
