// Poisonable<T>: a value behind a mutex that a crash poisons. A thread that crashes while it holds the lock
// unwinds through the guard; from then on the value is not trusted and every lock attempt reports it, so the
// holders of the value decide for themselves what to do (skip the work, keep the old value).
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace quellix::base {

template <typename T>
class Poisonable {
public:
    /// The value, locked. Leaving its scope by a crash (an exception unwinding through it) poisons the value.
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : m_lock(std::move(other.m_lock))
            , m_owner(other.m_owner)
            , m_exceptions_at_entry(other.m_exceptions_at_entry)
        {
        }
        Guard& operator=(Guard&&) = delete;
        Guard(Guard const&) = delete;
        Guard& operator=(Guard const&) = delete;
        ~Guard()
        {
            if (m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions_at_entry)
                m_owner->m_poisoned = true;
        }

        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }

    private:
        friend class Poisonable;
        Guard(std::unique_lock<std::mutex> lock, Poisonable* owner)
            : m_lock(std::move(lock))
            , m_owner(owner)
            , m_exceptions_at_entry(std::uncaught_exceptions())
        {
        }

        std::unique_lock<std::mutex> m_lock;
        Poisonable* m_owner;
        int m_exceptions_at_entry;
    };

    Poisonable()
        : m_value()
    {
    }
    explicit Poisonable(T value)
        : m_value(std::move(value))
    {
    }
    Poisonable(Poisonable const&) = delete;
    Poisonable& operator=(Poisonable const&) = delete;

    /// The locked value, or none when a crash poisoned it (the lock is then released at once).
    std::optional<Guard> lock()
    {
        std::unique_lock lock(m_mutex);
        if (m_poisoned)
            return std::nullopt;
        return Guard(std::move(lock), this);
    }

    bool poisoned()
    {
        std::lock_guard lock(m_mutex);
        return m_poisoned;
    }

private:
    std::mutex m_mutex;
    T m_value;
    bool m_poisoned { false };
};

}
